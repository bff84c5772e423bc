// The machine's part of the registry and the classes view laid over both parts.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "RegistryFixture.h"
#include "platform/registry/Registry.h"

using namespace platform;

namespace {

class ClassesRootTest : public CRegistryFixture {};

// One key, and optionally one string value on it, to put below a hive's Software\Classes.
struct CEntry {
  const char* m_path;  // below Software\Classes
  const char* m_name;  // nullptr: the key only
  const char* m_text;
};

// An empty m_name sets the key's default value. The key is closed even when setting the value
// fails, because EXPECT does not return.
void Put(HKEY hive, const CEntry& e) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(hive, std::string("Software\\Classes\\") + e.m_path, 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS)
      << RegLastErrorText();
  if (e.m_name) {
    EXPECT_EQ(RegSetStringValue(key, e.m_name, std::string_view(e.m_text)), ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

// The text of a value as the classes view shows it; nullopt when the key or value is missing.
std::optional<std::string> Seen(std::string_view path, std::string_view name) {
  HKEY key = nullptr;
  // Reads through HKEY_CLASSES_ROOT, so the merged view of both hives answers, not one hive on its
  // own.
  if (RegOpenKey(HKEY_CLASSES_ROOT, path, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::string text;
  const LSTATUS s = RegQueryStringValue(key, name, &text);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS) return std::nullopt;
  return text;
}

// Enumerates by index until a call fails. A key that cannot be opened gives an empty list, so a
// missing key looks the same as one without subkeys.
std::vector<std::string> Subkeys(HKEY parent, std::string_view path) {
  HKEY key = nullptr;
  std::vector<std::string> names;
  if (RegOpenKey(parent, path, KEY_READ, &key) != ERROR_SUCCESS) return names;
  std::string name;
  for (std::uint32_t i = 0; RegEnumKey(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  RegCloseKey(key);
  return names;
}

// Lists value names the same way, always through the classes view.
std::vector<std::string> Values(std::string_view path) {
  HKEY key = nullptr;
  std::vector<std::string> names;
  if (RegOpenKey(HKEY_CLASSES_ROOT, path, KEY_READ, &key) != ERROR_SUCCESS) return names;
  std::string name;
  for (std::uint32_t i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  RegCloseKey(key);
  return names;
}

using Strings = std::vector<std::string>;

}  // namespace

// Each case starts with Software\Classes cleared in both hives. Lookups ignore letter case, so "a"
// finds the machine's "A". A user value of the same name wins even when it is empty, a user key
// without that value lets the machine's value show, and a machine key deeper than any user key is
// still reachable.
TEST_F(ClassesRootTest, UserKeysAndValuesLieOverTheMachines) {
  const struct {
    const char* what;
    std::vector<CEntry> user, machine;
    const char* path;
    const char* name;
    std::optional<std::string> seen;
  } cases[] = {
      {"user only", {{"A", "", "user"}}, {}, "A", "", "user"},
      {"machine only", {}, {{"A", "", "machine"}}, "a", "", "machine"},
      {"neither", {{"B", "", "user"}}, {{"C", "", "machine"}}, "A", "", std::nullopt},
      {"both, the user's value wins", {{"A", "v", "user"}}, {{"A", "V", "machine"}}, "A", "v", "user"},
      {"both, each value seen", {{"A", "u", "user"}}, {{"A", "m", "machine"}}, "A", "m", "machine"},
      {"a user key hides no machine value", {{"A", nullptr, ""}}, {{"A", "", "machine"}}, "A", "", "machine"},
      {"an empty user value still wins", {{"A", "", ""}}, {{"A", "", "machine"}}, "A", "", ""},
      {"deep machine key under a user key",
       {{"A", "", "user"}},
       {{"A\\B\\C", "x", "deep"}},
       "A\\B\\C",
       "x",
       "deep"},
  };
  for (const auto& c : cases) {
    // The status is ignored because a hive may have nothing to delete.
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\Classes");
    RegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\Classes");
    for (const CEntry& e : c.user) Put(HKEY_CURRENT_USER, e);
    for (const CEntry& e : c.machine) Put(HKEY_LOCAL_MACHINE, e);
    EXPECT_EQ(Seen(c.path, c.name), c.seen) << c.what;
  }
}

// Subkey names from both hives are merged once each and sorted by name, with the user's spelling
// kept for a name both share. For values, the expected list gives the user's names in their own
// order ("shared", "mine") followed by the machine-only "theirs". The machine's "SHARED" merges
// into the user's "shared".
TEST_F(ClassesRootTest, EnumerationShowsEachNameOnceInNameOrder) {
  for (const CEntry& e :
       std::vector<CEntry>{{"Both", "shared", "u"}, {"Both", "mine", "u"}, {"User", nullptr, ""}})
    Put(HKEY_CURRENT_USER, e);
  for (const CEntry& e : std::vector<CEntry>{{"BOTH", "theirs", "m"},
                                             {"Both", "SHARED", "m"},
                                             {"Both\\Sub", nullptr, ""},
                                             {"Machine", nullptr, ""},
                                             {"AMachine", nullptr, ""}})
    Put(HKEY_LOCAL_MACHINE, e);
  // A name both parts have is spelt as the user's part spells it.
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, ""), (Strings{"AMachine", "Both", "Machine", "User"}));
  // The lowercase "both" reaches the merged key, and "Sub" comes only from the machine's hive.
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, "both"), Strings{"Sub"});
  EXPECT_EQ(Values("Both"), (Strings{"shared", "mine", "theirs"}));
  EXPECT_EQ(Seen("Both", "Shared"), "u");
  // The hives themselves stay apart.
  EXPECT_EQ(Subkeys(HKEY_CURRENT_USER, "Software\\Classes"), (Strings{"Both", "User"}));
  EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE, "Software\\Classes"), (Strings{"AMachine", "BOTH", "Machine"}));
}

// A write through the view to a key only the machine has creates a user copy and leaves the
// machine file untouched. Deleting through the view removes that copy and uncovers the machine's
// value. What only the machine has cannot be deleted (ERROR_ACCESS_DENIED), while missing names
// give ERROR_FILE_NOT_FOUND.
TEST_F(ClassesRootTest, ChangesGoToTheUsersPartAndCannotRemoveTheMachines) {
  Put(HKEY_LOCAL_MACHINE, {"CLSID\\{1}\\InprocServer32", "", "/usr/lib/m.so"});
  Put(HKEY_LOCAL_MACHINE, {"CLSID\\{1}", "", "machine name"});
  const std::string machineFile = ReadAll(MachineRegistryFile());

  // A value set through the view on a key only the machine has lands in a new user key.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetStringValue(key, "", std::string_view("/home/u/m.so")), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Seen("CLSID\\{1}\\InprocServer32", ""), "/home/u/m.so");
  EXPECT_EQ(ReadAll(MachineRegistryFile()), machineFile);
  EXPECT_NE(ReadAll(RegistryFile()).find("/home/u/m.so"), std::string::npos);

  // Deleting the user's copy uncovers the machine's.
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{1}"), ERROR_SUCCESS);
  EXPECT_EQ(Seen("CLSID\\{1}\\InprocServer32", ""), "/usr/lib/m.so");
  // What only the machine has cannot be deleted through the view.
  const struct {
    const char* what;
    LSTATUS status;
  } denied[] = {
      {"tree", RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{1}")},
      {"key", RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32")},
  };
  for (const auto& d : denied) EXPECT_EQ(d.status, ERROR_ACCESS_DENIED) << d.what;
  EXPECT_NE(RegLastErrorText(), "");
  ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "CLSID\\{1}", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(key, "missing"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadAll(MachineRegistryFile()), machineFile);
  EXPECT_EQ(Seen("CLSID\\{1}", ""), "machine name");
}

// RegOverridePredefKey maps HKEY_CLASSES_ROOT onto the machine's Software\Classes, so the
// registration writes go to the machine file. Each pass deletes and re-creates the key, so only
// the second CLSID remains. Passing nullptr restores the usual mapping, and the user's file is
// never created. The expected text also shows every parent key written as its own empty section.
TEST_F(ClassesRootTest, AMachineRegistrationWritesTheMachinesPart) {
  HKEY machineClasses = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes", 0, KEY_ALL_ACCESS, &machineClasses),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, machineClasses), ERROR_SUCCESS);
  // Closing this handle does not end the override; the creates below still land in the machine's
  // part.
  RegCloseKey(machineClasses);
  for (const char* clsid : {"{1}", "{2}"}) {
    RegDeleteTree(HKEY_CLASSES_ROOT, "BREVET.Test.1");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "BREVET.Test.1\\CLSID", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetStringValue(key, "", std::string_view(clsid)), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);

  EXPECT_EQ(ReadAll(MachineRegistryFile()),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\BREVET.Test.1]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\BREVET.Test.1\\CLSID]\n"
            "@=\"{2}\"\n\n");
  EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
  EXPECT_EQ(Seen("BREVET.Test.1\\CLSID", ""), "{2}");
  EXPECT_EQ(RegOverridePredefKey(machineClasses, nullptr), ERROR_INVALID_HANDLE);  // not predefined
  HKEY key = nullptr;
  // A volatile key is refused in the machine's part.
  EXPECT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Run", REG_OPTION_VOLATILE, KEY_ALL_ACCESS, &key),
            ERROR_ACCESS_DENIED);
}

// Even under umask 077 the machine file is written 0644 and its folder 0755. A forked child must
// then still read the value but be refused creating a key and setting a value through a key it can
// open. It runs as "nobody" when the test runs as root, or otherwise with the lock file and folder
// made read-only. Exit codes 10 to 15 name the step that failed.
TEST_F(ClassesRootTest, EveryoneReadsTheMachinesPartAndOnlyItsOwnerWrites) {
  // Whatever the writer's umask, the folder and the file are open to readers.
  const mode_t oldMask = umask(077);
  Put(HKEY_LOCAL_MACHINE, {"A", "", "machine"});
  umask(oldMask);
  struct stat st {};
  ASSERT_EQ(stat(MachineRegistryFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(MachineRegistryFile().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const std::string before = ReadAll(MachineRegistryFile());

  // Someone else reads it and is refused writing, as a user is in the system's folder.
  std::filesystem::permissions(m_root, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
  const passwd* nobody = getpwnam("nobody");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_NE(nobody, nullptr);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) _exit(10);
    if (!root) {  // what root owns in the system's folder
      std::filesystem::permissions(MachineRegistryFile().string() + ".lock", std::filesystem::perms(0444));
      std::filesystem::permissions(MachineRegistryFile().parent_path(), std::filesystem::perms(0555));
    }
    // Pointing the user registry and runtime folder at missing paths keeps the child away from the
    // parent's user files, while the inherited machine path still points at the real machine part.
    setenv("PLATFORM_REGISTRY", "/nonexistent/registry", 1);
    setenv("XDG_RUNTIME_DIR", "/nonexistent/run", 1);
    if (Seen("A", "") != "machine") _exit(11);
    HKEY key = nullptr;
    if (RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\B", 0, KEY_ALL_ACCESS, &key) !=
        ERROR_ACCESS_DENIED)
      _exit(12);
    if (RegLastErrorText().find("root only") == std::string::npos) _exit(13);
    if (RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\A", KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
      _exit(14);
    if (RegSetStringValue(key, "", std::string_view("changed")) != ERROR_ACCESS_DENIED) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child's permission change applies to the shared filesystem, so the folder is made writable
  // again before TearDown removes the tree.
  std::filesystem::permissions(MachineRegistryFile().parent_path(), std::filesystem::perms(0755));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  EXPECT_EQ(ReadAll(MachineRegistryFile()), before);
}

// A machine file with a section outside HKEY_LOCAL_MACHINE makes every classes-view open fail with
// ERROR_BADDB, and the error text names the file and the reason. The user's hive still opens
// directly.
TEST_F(ClassesRootTest, ADamagedMachineFileStopsTheClassesViewButNotTheUsersHive) {
  Put(HKEY_CURRENT_USER, {"A", "", "user"});
  WriteAll(MachineRegistryFile(), "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\X]\n");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "A", KEY_READ, &key), ERROR_BADDB);
  EXPECT_NE(RegLastErrorText().find(MachineRegistryFile().string()), std::string::npos);
  EXPECT_NE(RegLastErrorText().find("outside HKEY_LOCAL_MACHINE"), std::string::npos) << RegLastErrorText();
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Classes\\A", KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}
