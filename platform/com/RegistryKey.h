#pragma once
// A registry key handle that closes itself, for the registration code of this layer.
#include <string>
#include <string_view>
#include <utility>

#include "platform/registry/Registry.h"

namespace platform {

class CRegistryKey {
 public:
  CRegistryKey() = default;
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;
  ~CRegistryKey() { Close(); }

  LSTATUS Open(HKEY parent, std::string_view path, std::uint32_t access) {
    Close();
    return RegOpenKey(parent, path, access, &m_key);
  }
  LSTATUS Create(HKEY parent, std::string_view path) {
    Close();
    return RegCreateKey(parent, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &m_key);
  }
  void Close() {
    if (m_key) RegCloseKey(std::exchange(m_key, nullptr));
  }
  // Creates parent\path (kept open) and sets its default value.
  LSTATUS SetText(std::string_view path, std::string_view utf8) {
    const LSTATUS s = Create(HKEY_CLASSES_ROOT, path);
    return s == ERROR_SUCCESS ? RegSetStringValue(m_key, "", utf8) : s;
  }
  operator HKEY() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

}  // namespace platform
