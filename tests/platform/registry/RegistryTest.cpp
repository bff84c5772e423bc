/*
 * Tests the registry emulation through the user's hive in the fixture's folders. The areas covered
 * are text-file round trips, the classes-root mapping, deletion, argument and size limits,
 * volatile keys, reading exports written elsewhere, and damaged files. The rest are concurrent
 * writers, file modes, symlinks, leftover temporaries and non-regular files. SetDword opens or
 * creates a key and sets one DWORD, and Subkeys lists child key names. Many tests check both the
 * status codes and the exact bytes or names left on disk.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "RegistryFixture.h"
#include "platform/registry/Registry.h"

using namespace platform;

namespace {

class RegistryTest : public CRegistryFixture {};

// Opens or, failing that, creates a key as the workstation program does, and sets one value.
LSTATUS SetDword(std::string_view path, std::string_view name, std::uint32_t value, std::uint32_t options) {
  HKEY key = nullptr;
  LSTATUS s = RegOpenKey(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &key);
  if (s != ERROR_SUCCESS) s = RegCreateKey(HKEY_CURRENT_USER, path, options, KEY_ALL_ACCESS, &key);
  if (s != ERROR_SUCCESS) return s;
  s = RegSetDwordValue(key, name, value);
  RegCloseKey(key);
  return s;
}

// A key that cannot be opened gives an empty list, so a missing key and an empty one look alike.
std::vector<std::string> Subkeys(HKEY parent, std::string_view path) {
  HKEY key = nullptr;
  std::vector<std::string> names;
  if (RegOpenKey(parent, path, KEY_READ, &key) != ERROR_SUCCESS) return names;
  std::string name;
  for (std::uint32_t i = 0; RegEnumKey(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  RegCloseKey(key);
  return names;
}

}  // namespace

// The expected text shows each parent key as its own empty section and the default value written
// as "@". Quotes and backslashes in strings are escaped, and the DWORD is written in eight hex
// digits. The string with CR and LF is stored as typed hex of its UTF-16LE bytes including the
// terminating zero. The later "count" overwrites "Count" but keeps the first spelling. Reads
// ignore case, a string asked for as a DWORD gives ERROR_UNSUPPORTED_TYPE, and enumeration keeps
// the order of creation.
TEST_F(RegistryTest, KeysAndValuesRoundTripThroughTheTextFile) {
  HKEY key = nullptr;
  std::uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Corvane\\Test", REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegSetStringValue(key, "", u"默认 \"quoted\" C:\\path"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetDwordValue(key, "Count", 0x20191), ERROR_SUCCESS);
  EXPECT_EQ(RegSetStringValue(key, "Lines", u"one\r\ntwo"), ERROR_SUCCESS);
  const std::uint8_t blob[] = {0, 1, 2, 0xFF};
  EXPECT_EQ(RegSetValue(key, "Blob", REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  EXPECT_EQ(RegSetDwordValue(key, "count", 7), ERROR_SUCCESS);  // same value: names ignore case
  RegCloseKey(key);

  EXPECT_EQ(ReadAll(RegistryFile()),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Corvane]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Corvane\\Test]\n"
            "@=\"默认 \\\"quoted\\\" C:\\\\path\"\n"
            "\"Count\"=dword:00000007\n"
            "\"Lines\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,00,00\n"
            "\"Blob\"=hex:00,01,02,ff\n\n");

  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\corvane\\TEST", KEY_READ, &key), ERROR_SUCCESS);
  std::u16string text;
  EXPECT_EQ(RegQueryStringValue(key, "", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"默认 \"quoted\" C:\\path");
  EXPECT_EQ(RegQueryStringValue(key, "lines", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"one\r\ntwo");
  std::uint32_t number = 0;
  EXPECT_EQ(RegQueryDwordValue(key, "COUNT", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 7u);
  EXPECT_EQ(RegQueryDwordValue(key, "Lines", &number), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(RegQueryDwordValue(key, "Missing", &number), ERROR_FILE_NOT_FOUND);
  std::string name;
  std::vector<std::string> names;
  for (std::uint32_t i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "Count", "Lines", "Blob"}));
  EXPECT_EQ(RegSetDwordValue(key, "x", 1), ERROR_ACCESS_DENIED);  // opened for reading
  RegCloseKey(key);
}

// Keys created under HKEY_CLASSES_ROOT are stored below HKEY_CURRENT_USER\Software\Classes, can be
// found there in any letter case, and keep their created spelling when the view's root is listed.
TEST_F(RegistryTest, ClassesRootIsTheUsersClassesKey) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "BREVET.Test.1\\CLSID", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetStringValue(key, "", "{00000000-0000-0000-0000-000000000001}"), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Classes\\brevet.test.1\\clsid", KEY_READ, &key),
            ERROR_SUCCESS);
  std::string text;
  EXPECT_EQ(RegQueryStringValue(key, "", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "{00000000-0000-0000-0000-000000000001}");
  RegCloseKey(key);
  EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, ""), std::vector<std::string>{"BREVET.Test.1"});
}

// A key that still has a subkey cannot be deleted with RegDeleteKey, while RegDeleteTree removes
// everything beneath. A handle opened before the tree went away then gets ERROR_KEY_DELETED, and a
// second delete finds nothing.
TEST_F(RegistryTest, DeletingKeysAndTrees) {
  ASSERT_EQ(SetDword("A\\B\\C", "v", 1, 0), ERROR_SUCCESS);
  ASSERT_EQ(SetDword("A\\D", "v", 2, 0), ERROR_SUCCESS);
  HKEY b = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "A\\B", KEY_ALL_ACCESS, &b), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A\\B"), ERROR_ACCESS_DENIED);  // has a subkey
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "A"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetDwordValue(b, "v", 3), ERROR_KEY_DELETED);
  RegCloseKey(b);
  EXPECT_TRUE(Subkeys(HKEY_CURRENT_USER, "").empty());
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "A"), ERROR_FILE_NOT_FOUND);
}

// Leading, doubled or trailing backslashes give ERROR_BAD_PATHNAME. A control character or a byte
// sequence that is not valid UTF-8 gives ERROR_INVALID_PARAMETER, and the out handle stays null on
// every failure. A 256-character name is over the name limit.
TEST_F(RegistryTest, BadArgumentsAreRefused) {
  HKEY key = nullptr;
  struct Case {
    const char* path;
    LSTATUS status;
  };
  for (const Case& c :
       {Case{"\\A", ERROR_BAD_PATHNAME}, Case{"A\\\\B", ERROR_BAD_PATHNAME}, Case{"A\\", ERROR_BAD_PATHNAME},
        Case{"A\nB", ERROR_INVALID_PARAMETER}, Case{"\xC3", ERROR_INVALID_PARAMETER}}) {
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, c.path, 0, KEY_ALL_ACCESS, &key), c.status) << c.path;
    EXPECT_EQ(key, nullptr);
  }
  EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, std::string(256, 'x'), 0, KEY_ALL_ACCESS, &key),
            ERROR_INVALID_PARAMETER);
  // The address of a local variable cast to a handle is none the registry issued, so both set and
  // close report ERROR_INVALID_HANDLE.
  CRegKeyHandle* bogus = reinterpret_cast<CRegKeyHandle*>(&key);
  EXPECT_EQ(RegSetDwordValue(bogus, "v", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetDwordValue(key, "line\nbreak", 1), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Missing", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(RegLastErrorText().find("Missing"), std::string::npos);
}

// A new volatile key goes to the volatile file in the runtime folder, and a non-volatile child
// under it is refused. Listing merges both files' keys in name order. Removing the volatile file
// drops only volatile keys. The zone key already exists when 1004 is set, so SetDword opens it,
// the volatile option is never used, and the value lands in the lasting file.
TEST_F(RegistryTest, VolatileKeysLiveInTheRuntimeFolderUntilLogOff) {
  const std::string zone = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2";
  ASSERT_EQ(SetDword(zone, "1001", 0, REG_OPTION_NON_VOLATILE), ERROR_SUCCESS);
  const std::string domain =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\example.com";
  ASSERT_EQ(SetDword(domain, "http", 2, REG_OPTION_VOLATILE), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(zone, "1004", 3, REG_OPTION_VOLATILE), ERROR_SUCCESS);  // existing key: stays lasting

  const std::string lasting = ReadAll(RegistryFile());
  const std::string passing = ReadAll(RegistryVolatileFile());
  EXPECT_TRUE(RegistryVolatileFile().string().starts_with((m_root / "run").string()));
  EXPECT_NE(lasting.find("\"1004\"=dword:00000003"), std::string::npos);
  EXPECT_EQ(lasting.find("ZoneMap"), std::string::npos);
  EXPECT_NE(passing.find("[HKEY_CURRENT_USER\\" + domain + "]\n\"http\"=dword:00000002"), std::string::npos);

  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, domain + "\\www", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key),
            ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_EQ(Subkeys(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
            (std::vector<std::string>{"ZoneMap", "Zones"}));

  std::filesystem::remove(RegistryVolatileFile());  // what log-off does
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, domain, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  std::uint32_t value = 0;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, zone, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDwordValue(key, "1001", &value), ERROR_SUCCESS);
  RegCloseKey(key);
}

// The export in the user's file may use the classes root. A backslash ending a comment does not
// continue it, hex continuation lines are joined, and "dword:1f" with fewer than eight digits
// still reads as 0x1F.
TEST_F(RegistryTest, ReadsExportsOfTheOtherPlatform) {
  // UTF-16LE with a byte order mark, CRLF line ends, the class view's root, wrapped hex data.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "; exported, data as =hex \\\r\n"  // a comment never runs on into the next line
      "[HKEY_CLASSES_ROOT\\BREVET.BrevetCtrl.1]\r\n"
      "@=\"Corvane Brevet Control\"\r\n"
      "\"Multi\"=hex(7):61,00,00,00,\\\r\n"
      "  62,00,00,00,00,00\r\n"
      "\"Small\"=dword:1f\r\n";
  std::string utf16 = "\xFF\xFE";
  // Following each byte with a zero gives UTF-16LE only because every character of the text is
  // ASCII.
  for (char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  WriteAll(RegistryFile(), utf16);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "brevet.brevetctrl.1", KEY_READ, &key), ERROR_SUCCESS)
      << RegLastErrorText();
  std::string name;
  EXPECT_EQ(RegQueryStringValue(key, "", &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "Corvane Brevet Control");
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  EXPECT_EQ(RegQueryValue(key, "Multi", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}));
  std::uint32_t small = 0;
  EXPECT_EQ(RegQueryDwordValue(key, "Small", &small), ERROR_SUCCESS);
  EXPECT_EQ(small, 0x1Fu);
  RegCloseKey(key);
}

// Each damaged text replaces the good file, and both the read and the write must fail with
// ERROR_BADDB. The error text must name the file, the word "damaged" and the case's reason, and
// the file must stay byte for byte. Nine hex digits overflow a DWORD, and the last case ends on a
// continuation backslash with no next line. Once the good text is back, writing works again, so no
// failure state is left behind.
TEST_F(RegistryTest, DamagedFileGivesAClearErrorAndIsKept) {
  ASSERT_EQ(SetDword("Software\\Corvane", "first", 1, 0), ERROR_SUCCESS);
  ASSERT_EQ(SetDword("Software\\Corvane", "second", 2, 0), ERROR_SUCCESS);
  const std::string good = ReadAll(RegistryFile());
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {good.substr(0, good.size() / 2), "cut short"},  // truncated in the middle of a line
      {good.substr(0, good.find("\"second\"") + 4) + "\n", "unterminated"},
      {"", "empty"},
      {"[HKEY_CURRENT_USER\\X]\n", "no header"},
      {good + "[HKEY_LOCAL_MACHINE\\X]\n", "outside"},
      {good + "\"v\"=dword:123456789\n", "dword"},
      {good + "\"v\"=hex:00,\\\n", "cut short"},
  };
  for (const auto& c : cases) {
    WriteAll(RegistryFile(), c.text);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Corvane", KEY_READ, &key), ERROR_BADDB) << c.why;
    EXPECT_EQ(SetDword("Software\\Corvane", "third", 3, 0), ERROR_BADDB) << c.why;
    const std::string error = RegLastErrorText();
    EXPECT_NE(error.find(RegistryFile().string()), std::string::npos) << error;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(ReadAll(RegistryFile()), c.text) << c.why;  // kept exactly as it was
  }
  WriteAll(RegistryFile(), good);
  EXPECT_EQ(SetDword("Software\\Corvane", "third", 3, 0), ERROR_SUCCESS);
}

// Two forked children block on a pipe read that returns 0 only once every write end is closed,
// which happens when the parent closes its copy after forking both. Each child then writes 500
// distinct names into one key. The parent expects all 1000 names, so a writer that saved without
// the other's latest changes would lose some. Exit code 1 means a write failed and 3 means the
// pipe gave data instead of end of file.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kPerProcess = 500;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      // Each child closes its own write end; otherwise its copy would keep the pipe open and its
      // read would never see end of file.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(3);  // both start when the pipe closes
      for (int i = 0; i < kPerProcess; ++i) {
        // Both processes write into the same key, so a lost update would lose values.
        const std::string name = std::string(1, static_cast<char>('a' + p)) + std::to_string(i);
        if (SetDword("Software\\Shared", name, static_cast<std::uint32_t>(i), 0) != ERROR_SUCCESS) _exit(1);
      }
      _exit(0);
    }
  }
  close(go[0]);
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Shared", KEY_READ, &key), ERROR_SUCCESS);
  std::string name;
  std::set<std::string> names;
  for (std::uint32_t i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.insert(name);
  RegCloseKey(key);
  EXPECT_EQ(names.size(), 2u * kPerProcess);
  EXPECT_TRUE(names.count("a499") && names.count("b0"));
}

namespace {

// count components below the root, each name of the given characters.
std::string DeepPath(std::size_t count, const std::string& name) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i ? "\\" : "") + name;
  return path;
}

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace

// A path of 512 components is accepted and one of 513 refused. A name may hold 255 UTF-16 units
// whatever its byte length. A character beyond 0xFFFF takes two units, so 127 of them plus "x" is
// 255 and passes, while 128 is 256 and fails. A file holding a key deeper than 512 levels counts
// as damaged.
TEST_F(RegistryTest, KeysKeepTheSystemsDepthAndNameLimits) {
  const struct {
    std::string m_path;
    LSTATUS m_status;
  } cases[] = {
      {DeepPath(512, "k"), ERROR_SUCCESS},
      {DeepPath(513, "k"), ERROR_INVALID_PARAMETER},
      {Repeat("收", 255), ERROR_SUCCESS},  // 255 characters, 765 bytes
      {Repeat("收", 256), ERROR_INVALID_PARAMETER},
      {Repeat("\xF0\x9F\x98\x80", 127) + "x", ERROR_SUCCESS},  // a character beyond 0xFFFF counts two
      {Repeat("\xF0\x9F\x98\x80", 128), ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, c.m_path, 0, KEY_ALL_ACCESS, &key), c.m_status)
        << c.m_path.size();
    if (key) RegCloseKey(key);
  }
  // The depth counts from the root, whatever key a path starts at.
  HKEY deep = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, DeepPath(500, "k"), 0, KEY_ALL_ACCESS, &deep), ERROR_SUCCESS);
  HKEY key = nullptr;
  // 500 levels to the handle plus 12 more is 512, at the limit; 13 more would be 513.
  EXPECT_EQ(RegCreateKey(deep, DeepPath(12, "k"), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegCreateKey(deep, DeepPath(13, "k"), 0, KEY_ALL_ACCESS, &key), ERROR_INVALID_PARAMETER);
  // The classes view sits below Software\Classes, so 511 components there are 513 below the root
  // and are refused.
  EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, DeepPath(511, "k"), KEY_READ, &key), ERROR_INVALID_PARAMETER);
  RegCloseKey(deep);

  // The deepest key reads back; a file holding a deeper one is damaged.
  EXPECT_EQ(SetDword(DeepPath(512, "k"), "v", 7, 0), ERROR_SUCCESS);
  std::uint32_t value = 0;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, DeepPath(512, "k"), KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDwordValue(key, "v", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  RegCloseKey(key);
  WriteAll(RegistryFile(),
           "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + DeepPath(513, "k") + "]\n");
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "k", KEY_READ, &key), ERROR_BADDB);
  EXPECT_NE(RegLastErrorText().find("deeper than 512 levels"), std::string::npos) << RegLastErrorText();
}

// A 0444 file refuses every write with ERROR_ACCESS_DENIED and "read-only" in the error text,
// keeps its content and mode, and can still be read. After a chmod to 0640 a write succeeds and
// the file keeps 0640, so replacing the file carries its mode over.
TEST_F(RegistryTest, AReadOnlyFileRefusesWritesAndKeepsItsMode) {
  ASSERT_EQ(SetDword("Software\\Corvane", "first", 1, 0), ERROR_SUCCESS);
  const std::string before = ReadAll(RegistryFile());
  ASSERT_EQ(chmod(RegistryFile().c_str(), 0444), 0);
  EXPECT_EQ(SetDword("Software\\Corvane", "second", 2, 0), ERROR_ACCESS_DENIED);
  EXPECT_NE(RegLastErrorText().find("read-only"), std::string::npos) << RegLastErrorText();
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\New", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Corvane"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll(RegistryFile()), before);
  struct stat st {};
  ASSERT_EQ(stat(RegistryFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  std::uint32_t value = 0;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Corvane", KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDwordValue(key, "first", &value), ERROR_SUCCESS);  // reading goes on
  RegCloseKey(key);

  // A writable file keeps its own mode through a write.
  ASSERT_EQ(chmod(RegistryFile().c_str(), 0640), 0);
  EXPECT_EQ(SetDword("Software\\Corvane", "second", 2, 0), ERROR_SUCCESS);
  ASSERT_EQ(stat(RegistryFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The registry file is a relative symlink, and the target is resolved against the link's folder.
// Writes go to the target and the link stays a link. Afterwards only the target, the link and its
// lock file remain, so no temporary is left behind.
TEST_F(RegistryTest, ALinkedFileIsWrittenWhereTheLinkPoints) {
  const auto store = m_root / "store" / "real.reg";
  std::filesystem::create_directories(store.parent_path());
  std::filesystem::create_directories(RegistryFile().parent_path());
  std::filesystem::create_symlink("../store/real.reg", RegistryFile());  // relative to the link's folder
  ASSERT_EQ(SetDword("Software\\Corvane", "first", 1, 0), ERROR_SUCCESS);
  ASSERT_EQ(SetDword("Software\\Corvane", "second", 2, 0), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_symlink(RegistryFile()));
  EXPECT_NE(ReadAll(store).find("\"second\"=dword:00000002"), std::string::npos) << ReadAll(store);
  // Nothing else is left in either folder.
  std::vector<std::string> names;
  for (const auto& folder : {store.parent_path(), RegistryFile().parent_path()}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"real.reg", "user.reg", "user.reg.lock"}));
}

// As the cases show, a leftover is removed only when its name is ".user.reg." plus six letters or
// digits plus ".partial". It must also be a regular file that no one holds a lock on, and its
// content must be empty or begin with the header. ".user.reg.notes1.partial" fits the name but
// holds other text, so it stays, as do the five-character name, the extra suffix, the other file's
// prefix and the folder.
TEST_F(RegistryTest, OnlyTemporariesOfKilledWritersAreRemovedByTheNextWrite) {
  ASSERT_EQ(SetDword("Software\\Corvane", "first", 1, 0), ERROR_SUCCESS);
  const auto folder = RegistryFile().parent_path();
  const std::string header = "Windows Registry Editor Version 5.00\n";
  struct Case {
    const char* name;
    std::string content;
    bool removed;
  };
  const Case cases[] = {
      // Left by writers killed before and while writing.
      {".user.reg.a1B2c3.partial", "", true},
      {".user.reg.Zz9x0Q.partial", header + "\n[HKEY_CURRENT_USER\\Soft", true},
      // The user's own files, whatever they hold.
      {"user.reg.backup", header, false},
      {"user.reg.orig01", header, false},
      {"user.reg.a1B2c3", "", false},
      {".user.reg.a1B2c3", header, false},
      {".user.reg.a1B2c.partial", header, false},
      {".user.reg.a1B2c3.partial.old", header, false},
      {".user.reg.notes1.partial", "my own notes", false},
      {".other.reg.a1B2c3.partial", header, false},
  };
  for (const Case& c : cases) WriteAll(folder / c.name, c.content);
  std::filesystem::create_directory(folder / ".user.reg.folder.partial");
  // A writer still at work holds a lock on its temporary.
  const std::string busy = (folder / ".user.reg.busy01.partial").string();
  WriteAll(busy, header);
  // The exclusive flock stands for a writer still at work; it is held through the next write and
  // released only by the close below.
  const int busyFd = open(busy.c_str(), O_RDONLY);
  ASSERT_EQ(flock(busyFd, LOCK_EX), 0);

  ASSERT_EQ(SetDword("Software\\Corvane", "second", 2, 0), ERROR_SUCCESS);
  for (const Case& c : cases) EXPECT_EQ(!std::filesystem::exists(folder / c.name), c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".user.reg.folder.partial"));
  EXPECT_TRUE(std::filesystem::exists(busy));
  close(busyFd);
}

// A FIFO or a folder in place of the registry file makes both reading and writing fail with
// ERROR_CANTREAD, and the FIFO is left in place rather than replaced.
TEST_F(RegistryTest, AFileThatIsNoRegularFileIsNeitherReadNorReplaced) {
  std::filesystem::create_directories(RegistryFile().parent_path());
  alarm(30);  // a reader that waits on the FIFO fails here instead of hanging
  for (const char* kind : {"fifo", "folder"}) {
    // remove_all also clears the folder a previous iteration created, which plain remove of a
    // non-empty path would not.
    std::filesystem::remove_all(RegistryFile());
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(mkfifo(RegistryFile().c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(RegistryFile());
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software", KEY_READ, &key), ERROR_CANTREAD) << kind;
    EXPECT_EQ(SetDword("Software\\Corvane", "v", 1, 0), ERROR_CANTREAD) << kind;
    EXPECT_EQ(std::string(kind) == "fifo", std::filesystem::is_fifo(RegistryFile())) << kind;
  }
  alarm(0);
}
