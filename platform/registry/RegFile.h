#pragma once
// The registry's text files: parsing and writing the registry export format.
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
