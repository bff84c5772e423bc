#pragma once
// The registry's text files: parsing and writing the registry export format.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regfile {

struct CValue {
  std::string m_name;  // "" for the default value
  std::uint32_t m_type = 0;
  std::vector<std::uint8_t> m_data;
};

struct CKey {
  std::string m_path;  // below the hive's root, original case; "" is the root
  bool m_volatile = false;
  std::vector<CValue> m_values;
};

// Keys by FoldPath of their path: ASCII letters lower-cased and "\" mapped below every other
// character, so that a key's subtree follows it directly in the map.
using CTree = std::map<std::string, CKey>;

std::string FoldPath(std::string_view path);
std::string FoldName(std::string_view name);
// The same name but for the case of ASCII letters (no allocation: values are looked up often).
bool SameName(std::string_view a, std::string_view b);

// String data as the registry holds it: UTF-16LE with a terminating null.
std::vector<std::uint8_t> StringData(std::u16string_view text);

// True when text is well-formed UTF-8 without control characters other than tab.
bool IsCleanUtf8(std::string_view text);

// The limits of the system's registry: a key lies at most 512 levels below its hive's root, and a
// key's name is at most 255 characters (UTF-16 units).
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxKeyNameChars = 255;

// One component of a key path: not empty, clean UTF-8 without tabs, at most kMaxKeyNameChars.
bool ValidKeyName(std::string_view name);
// The number of components of a key path ("" has none).
std::size_t KeyDepth(std::string_view path);

// The first line of every file that the writer makes.
inline constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// The names of the two hives' roots in the files; HKEY_CLASSES_ROOT in either file stands for
// the hive's Software\Classes.
inline constexpr std::string_view kUserRoot = "HKEY_CURRENT_USER";
inline constexpr std::string_view kMachineRoot = "HKEY_LOCAL_MACHINE";

// Adds the keys of one file (marked volatile or not) to tree. Keys present already stay as they
// are. On a syntax error returns false with "line N: what" in error and leaves tree unchanged.
// root is the name the file's keys start with.
bool ParseRegText(std::string_view text, bool isVolatile, CTree& tree, std::string& error,
                  std::string_view root = kUserRoot);

// The keys of tree whose volatile mark equals isVolatile, as file text.
std::string WriteRegText(const CTree& tree, bool isVolatile, std::string_view root = kUserRoot);

}  // namespace platform::regfile
