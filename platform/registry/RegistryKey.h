#pragma once
// An open registry key that closes itself, with typed reads: the one key handle of the tree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/Registry.h"

namespace platform {

class CRegistryKey {
 public:
  CRegistryKey() = default;
  // Opened for reading; IsOpen() tells whether it could be.
  CRegistryKey(HKEY parent, std::string_view path) { Open(parent, path, KEY_READ); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;
  ~CRegistryKey() { Close(); }

  LSTATUS Open(HKEY parent, std::string_view path, std::uint32_t access) {
    Close();
    return RegOpenKey(parent, path, access, &m_key);
  }
  LSTATUS Create(HKEY parent, std::string_view path, std::uint32_t options = REG_OPTION_NON_VOLATILE) {
    Close();
    return RegCreateKey(parent, path, options, KEY_ALL_ACCESS, &m_key);
  }
  void Close() {
    if (m_key) RegCloseKey(std::exchange(m_key, nullptr));
  }
  // Creates parent\path (kept open) and sets its default value.
  LSTATUS SetText(std::string_view path, std::string_view utf8) {
    const LSTATUS s = Create(HKEY_CLASSES_ROOT, path);
    return s == ERROR_SUCCESS ? RegSetStringValue(m_key, "", utf8) : s;
  }
  bool IsOpen() const { return m_key != nullptr; }
  operator HKEY() const { return m_key; }

  // A string value (UTF-8); none when absent or of another type.
  std::optional<std::string> String(std::string_view name) const {
    std::string text;
    if (!m_key || RegQueryStringValue(m_key, name, &text) != ERROR_SUCCESS) return std::nullopt;
    return text;
  }
  std::vector<std::string> SubKeyNames() const {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; m_key && RegEnumKey(m_key, i, &name) == ERROR_SUCCESS; ++i)
      names.push_back(name);
    return names;
  }
  // Every REG_DWORD value, by name as stored, in the key's order.
  std::vector<std::pair<std::string, std::uint32_t>> DwordValues() const {
    std::vector<std::pair<std::string, std::uint32_t>> values;
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; m_key && RegEnumValue(m_key, i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
      if (type != REG_DWORD || data.size() != 4) continue;
      values.emplace_back(name, std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                    std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24);
    }
    return values;
  }

 private:
  HKEY m_key = nullptr;
};

}  // namespace platform
