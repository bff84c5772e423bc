// brevet register, and the control created through the registry by brevet print, run as a user runs them.

#include <sys/stat.h>

#include <cstdlib>

#include "../../platform/registry/RegistryFixture.h"
#include "../../tools/brevet/BrevetRun.h"

namespace fs = std::filesystem;

namespace {

class RegisterCli : public CRegistryFixture {
 protected:
  CRun Run(const std::string& args) { return RunBrevet(args, m_root); }
  // Prints the bundled receipt example with the extra options in how (empty for the control linked
  // into brevet, or --progid or --clsid) and returns a fingerprint: the trace text followed by the
  // first page as a grayscale image. Two ways of creating the control can then be compared byte
  // for byte.
  std::string Print(const std::string& name, const std::string& how) {
    const fs::path examples = fs::path(BREVET_SOURCE_DIR) / "examples";
    const fs::path pdf = m_root / (name + ".pdf");
    // The whole command is one shell string, so each path is wrapped in single quotes.
    const CRun run = Run("print " + how + " --template '" + (examples / "receipt-template.xml").string() +
                         "' --data '" + (examples / "receipt-data.xml").string() + "' --pdf '" +
                         pdf.string() + "' --trace '" + (m_root / (name + ".trace")).string() + "'");
    // A failed print is reported with its options and stderr, but the render and comparison still
    // run.
    EXPECT_EQ(run.m_status, 0) << how << run.m_err;
    // The pages as pictures: the PDF's own bytes carry dates.
    const std::string render =
        "pdftoppm -r 40 -gray '" + pdf.string() + "' '" + (m_root / name).string() + "'";
    // pdftoppm names its output after the prefix plus the page number, so page 1 becomes
    // name-1.pgm. At 40 dpi the image stays small.
    EXPECT_EQ(std::system(render.c_str()), 0);
    // Only the first page image is part of the fingerprint.
    return ReadAll(m_root / (name + ".trace")) + ReadAll(m_root / (name + "-1.pgm"));
  }
};

// The module's real path, as the registry records it.
const std::string kModule = fs::canonical(BREVET_MODULE).string();

}  // namespace

// Without a module argument, register uses the installed module kModule and writes to the user
// registry file under m_root.
TEST_F(RegisterCli, RegistersTheInstalledModuleAndReportsResults) {
  CRun run = Run("register");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(run.m_out, "DllRegisterServer in " + kModule + " succeeded.\n");
  // The ProgID turning up in user.reg shows the registration went to the user's part.
  EXPECT_NE(ReadAll(m_root / "registry" / "user.reg").find("BREVET.BrevetCtrl.1"), std::string::npos);

  run = Run("register --unregister '" + kModule + "'");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(run.m_out, "DllUnregisterServer in " + kModule + " succeeded.\n");
  // Nothing is registered any more, so this second unregister fails with exit status 1 and
  // SELFREG_E_TYPELIB.
  run = Run("register --unregister");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_NE(run.m_err.find("failed with error code 0x80040200 (SELFREG_E_TYPELIB)"), std::string::npos)
      << run.m_err;

  // Each row holds the arguments, the expected exit status and a substring expected in stderr. A
  // usage error such as two modules exits with 2, and a load or lookup failure exits with 1.
  const struct {
    std::string args;
    int status;
    std::string error;
  } failures[] = {
      {"register '" + (m_root / "none.so").string() + "'", 1, "failed to load"},
      {"register '" BREVET_BINARY_DIR "/lib/libplatform_core.so'", 1,
       "entry point DllRegisterServer was not found"},
      {"register a.so b.so", 2, "at most one module"},
  };
  for (const auto& f : failures) {
    run = Run(f.args);
    EXPECT_EQ(run.m_status, f.status) << f.args;
    EXPECT_NE(run.m_err.find(f.error), std::string::npos) << run.m_err;
  }
}

// A control created from the ProgID or from the CLSID must give the same trace and page image as
// the linked control.
TEST_F(RegisterCli, ControlCreatedByProgramIdPrintsAsTheLinkedOne) {
  ASSERT_EQ(Run("register").m_status, 0);
  const std::string linked = Print("linked", "");
  // Keeps two empty fingerprints from passing the equality checks below.
  EXPECT_GT(linked.size(), 1000u);
  EXPECT_EQ(Print("progid", "--progid BREVET.BrevetCtrl.1"), linked);
  EXPECT_EQ(Print("clsid", "--clsid '{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}'"), linked);

  const std::string example = "'" BREVET_SOURCE_DIR "/examples/receipt-";
  // A ProgID that was never registered makes print exit with 1 and report CO_E_CLASSSTRING.
  CRun run = Run("print --progid BREVET.Nothing.1 --template " + example + "template.xml' --data " + example +
                 "data.xml' --pdf '" + (m_root / "z.pdf").string() + "'");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_NE(run.m_err.find("0x800401F3 (CO_E_CLASSSTRING)"), std::string::npos) << run.m_err;
}

// --machine writes its keys under HKEY_LOCAL_MACHINE into machine/machine.reg and never creates
// user.reg. A print by ProgID is still served from the machine's keys.
TEST_F(RegisterCli, AMachineRegistrationServesUsersWhoRegisteredNothing) {
  const fs::path machineFile = m_root / "machine" / "machine.reg";
  CRun run = Run("register --machine");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(run.m_out, "DllRegisterServer in " + kModule + " succeeded.\n");
  EXPECT_NE(ReadAll(machineFile).find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\BREVET.BrevetCtrl.1]"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(m_root / "registry" / "user.reg"));
  EXPECT_EQ(Print("linked", ""), Print("machine", "--progid BREVET.BrevetCtrl.1"));

  // Only root changes the machine's part; anyone else is told so and changes nothing.
  const std::string before = ReadAll(machineFile);
  std::string env;
  // As root, the refusal is tested by dropping to nobody with setpriv, and m_root is opened to
  // 0755 so that user can reach it. As any other user, the lock file and the machine directory are
  // made read-only instead.
  if (geteuid() == 0) {
    fs::permissions(m_root, fs::perms(0755));
    env = "setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent";
  } else {
    fs::permissions(machineFile.string() + ".lock", fs::perms(0444));
    fs::permissions(machineFile.parent_path(), fs::perms(0555));
  }
  for (const char* args : {"register --machine", "register --machine --unregister"}) {
    // The trailing space keeps env apart from the brevet command. When env is empty, only the
    // space is added.
    run = RunBrevet(args, m_root, env + " ");
    EXPECT_EQ(run.m_status, 1) << args;
    EXPECT_NE(run.m_err.find("registering for every user of the machine needs root"), std::string::npos)
        << run.m_err;
  }
  // Write access comes back before the file is compared and before the unregister below, which
  // must write it.
  fs::permissions(machineFile.parent_path(), fs::perms(0755));
  fs::permissions(machineFile.string() + ".lock", fs::perms(0644));
  EXPECT_EQ(ReadAll(machineFile), before);

  // Unregistering leaves no key of the module; the two categories stay, as they do for a user.
  run = Run("register --machine --unregister");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  const std::string after = ReadAll(machineFile);
  // Each of these strings would appear in any key the module left behind.
  for (const char* gone : {"BREVET", "{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}", "TypeLib\\", "Interface\\"})
    EXPECT_EQ(after.find(gone), std::string::npos) << gone << "\n" << after;
  EXPECT_NE(after.find("Component Categories"), std::string::npos) << after;
}

// Each bad path must be refused with "failed to load: " and its own reason, and none of them may
// leave a registration.
TEST_F(RegisterCli, AModuleFileIsCheckedBeforeItIsLoaded) {
  const std::string module = ReadAll(kModule);
  ASSERT_GT(module.size(), 100000u);
  const fs::path dir = m_root / "modules";
  fs::create_directories(dir);
  const auto file = [&](const std::string& name, const std::string& bytes) {
    WriteAll(dir / name, bytes);
    return dir / name;
  };
  std::string otherType = module;
  // Offset 16 is e_type in the ELF header. Only this byte differs from the real module, so the
  // refusal comes from the type check.
  otherType[16] = 2;  // ET_EXEC: a program, not a shared library
  const struct {
    fs::path path;
    const char* says;
  } cases[] = {
      {dir / "none.so", "文件或文件夹不存在"},
      {dir, "这是一个文件夹，不是文件"},
      {[&] {
         // The FIFO is made while the array is built. A loader that opened it for reading would
         // block, which is why the runs below are bounded by timeout.
         mkfifo((dir / "fifo.so").c_str(), 0600);
         return dir / "fifo.so";
       }(),
       "不是普通文件"},
      {file("empty.so", ""), "too short"},
      {file("text.so", std::string(200, 'x')), "no ELF header"},
      {file("half.so", module.substr(0, module.size() / 2)), "cut short"},
      {file("headers.so", module.substr(0, 200)), "cut short"},
      {file("program.so", otherType), "not a shared library"},
      // A whole module under a name that is no UTF-8 would be stored mangled.
      {file("bad-\xff-name.so", module), "not valid in the file system's encoding"},
  };
  for (const auto& c : cases) {
    // A module that hangs or kills the program fails here instead of the whole test run.
    const CRun run = RunBrevet("register '" + c.path.string() + "'", m_root, "timeout 20 env");
    EXPECT_EQ(run.m_status, 1) << c.path;
    EXPECT_NE(run.m_err.find("failed to load: "), std::string::npos) << run.m_err;
    EXPECT_NE(run.m_err.find(c.says), std::string::npos) << run.m_err;
  }
  EXPECT_FALSE(fs::exists(m_root / "registry" / "user.reg"));

  // A registration whose module was replaced by a FIFO: hosts creating the class say so at once.
  ASSERT_EQ(Run("register").m_status, 0);
  std::string text = ReadAll(m_root / "registry" / "user.reg");
  // Every copy of the module path in user.reg is rewritten to the FIFO. Each search resumes where
  // the last replacement began.
  for (std::size_t at = text.find(kModule); at != std::string::npos; at = text.find(kModule, at)) {
    text.replace(at, kModule.size(), (dir / "fifo.so").string());
  }
  WriteAll(m_root / "registry" / "user.reg", text);
  const std::string example = "'" BREVET_SOURCE_DIR "/examples/receipt-";
  const CRun run =
      RunBrevet("print --progid BREVET.BrevetCtrl.1 --template " + example + "template.xml' --data " +
                    example + "data.xml' --pdf '" + (m_root / "z.pdf").string() + "'",
                m_root, "timeout 20 env");
  EXPECT_EQ(run.m_status, 1) << run.m_err;
  // The host refuses at once with the same not-a-regular-file reason that register gives, instead
  // of blocking on the FIFO.
  EXPECT_NE(run.m_err.find("不是普通文件"), std::string::npos) << run.m_err;
}
