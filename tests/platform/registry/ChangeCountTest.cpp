// The registry's change count: what a reader that keeps what it read asks before it reads again.
#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryKey.h"
#include "tests/platform/registry/RegistryFixture.h"

using namespace platform;

namespace {

class ChangeCountTest : public CRegistryFixture {
 protected:
  // Opens or creates root\path with the given options and stores the DWORD value "v". A failed
  // ASSERT only leaves this helper, so the calling test goes on.
  static void Set(HKEY root, std::string_view path, std::uint32_t options, std::uint32_t value) {
    CRegistryKey key;
    ASSERT_EQ(key.Create(root, path, options), ERROR_SUCCESS) << RegLastErrorText();
    ASSERT_EQ(RegSetDwordValue(key, "v", value), ERROR_SUCCESS) << RegLastErrorText();
  }
};

// Only equality of RegChangeCount between calls is checked, never its value. It must stay the same
// when nothing changes, and it must move after a persistent write, after a volatile write, after
// the file is replaced by another writer, and after the volatile file disappears.
TEST_F(ChangeCountTest, ChangesWithEveryPartAndOnlyThen) {
  Set(HKEY_CURRENT_USER, "Software\\A", REG_OPTION_NON_VOLATILE, 1);
  const std::uint64_t start = RegChangeCount();
  EXPECT_EQ(RegChangeCount(), start) << "nothing changed";

  // Written by this process: the user's part, then its volatile part.
  Set(HKEY_CURRENT_USER, "Software\\A", REG_OPTION_NON_VOLATILE, 2);
  const std::uint64_t afterWrite = RegChangeCount();
  EXPECT_NE(afterWrite, start);
  Set(HKEY_CURRENT_USER, "Software\\Volatile", REG_OPTION_VOLATILE, 1);
  const std::uint64_t afterVolatile = RegChangeCount();
  EXPECT_NE(afterVolatile, afterWrite);

  // Written by another process: its file is replaced behind this one's back.
  const std::filesystem::path file = RegistryFile();
  const std::string text = ReadAll(file);
  // Removing the file and writing back the same text gives a new file with identical bytes, so
  // only the replacement itself can move the count.
  std::filesystem::remove(file);
  WriteAll(file, text);
  const std::uint64_t afterOther = RegChangeCount();
  EXPECT_NE(afterOther, afterVolatile);

  // The volatile part gone at log-off.
  std::filesystem::remove(RegistryVolatileFile());
  const std::uint64_t afterLogOff = RegChangeCount();
  EXPECT_NE(afterLogOff, afterOther);
  EXPECT_EQ(RegChangeCount(), afterLogOff) << "nothing changed since";
}

// CRegistryKey reads typed values. A DWORD asked for as a string gives nullopt, and a key that
// failed to open reports IsOpen false and empty results rather than errors.
TEST_F(ChangeCountTest, TheKeyReadsTypedValues) {
  Set(HKEY_CURRENT_USER, "Software\\T\\Sub1", REG_OPTION_NON_VOLATILE, 7);
  Set(HKEY_CURRENT_USER, "Software\\T\\Sub2", REG_OPTION_NON_VOLATILE, 8);
  {
    CRegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\T\\Sub1", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(RegSetStringValue(key, "s", std::string_view("文字")), ERROR_SUCCESS);
  }
  const CRegistryKey parent(HKEY_CURRENT_USER, "Software\\T");
  EXPECT_EQ(parent.SubKeyNames(), (std::vector<std::string>{"Sub1", "Sub2"}));
  const CRegistryKey sub(HKEY_CURRENT_USER, "Software\\T\\Sub1");
  EXPECT_EQ(sub.DwordValues(), (std::vector<std::pair<std::string, std::uint32_t>>{{"v", 7}}));
  EXPECT_EQ(sub.String("s"), std::optional<std::string>("文字"));
  EXPECT_EQ(sub.String("v"), std::nullopt) << "a DWORD is no string";
  const CRegistryKey missing(HKEY_CURRENT_USER, "Software\\Missing");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_TRUE(missing.SubKeyNames().empty());
  EXPECT_EQ(missing.String("s"), std::nullopt);
}

}  // namespace
