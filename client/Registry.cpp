/*
 * Writes DWORD and string values under the root key given at construction. Each setter splits its
 * path into a key path and a value name, opens that key or creates it, writes the value and closes
 * the key's handle again; a failure at any step returns false. The root handle is closed when the
 * object goes.
 */
#include "client/Registry.h"

namespace {
// Splits "key\value" at the last backslash.
bool SplitPath(const QString& path, QString& key, QString& value) {
  // The last backslash divides them: "A\B\C" gives key "A\B" and name "C". A path without any
  // backslash fails, so a value directly under the root cannot be set.
  const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
  if (slash < 0) return false;
  key = path.left(slash);
  value = path.mid(slash + 1);
  return true;
}
}  // namespace

CRegistry::~CRegistry() {
  // The object takes over the root handle it was given; copying is deleted so that it is closed
  // once.
  if (m_hRootKey != nullptr) platform::RegCloseKey(m_hRootKey);
}

platform::HKEY CRegistry::OpenOrCreate(const QString& keyPath) {
  const std::string key = keyPath.toStdString();
  platform::HKEY handle = nullptr;
  // An existing key is opened as it is; creation is tried only when opening fails, and null means
  // both failed.
  if (platform::RegOpenKey(m_hRootKey, key, platform::KEY_ALL_ACCESS, &handle) == platform::ERROR_SUCCESS) {
    return handle;
  }
  if (platform::RegCreateKey(m_hRootKey, key, platform::REG_OPTION_VOLATILE, platform::KEY_ALL_ACCESS,
                             &handle) == platform::ERROR_SUCCESS) {
    return handle;
  }
  return nullptr;
}

bool CRegistry::SetDWordValue(const QString& path, quint32 value) {
  QString key, name;
  if (!SplitPath(path, key, name)) return false;
  platform::HKEY handle = OpenOrCreate(key);
  if (handle == nullptr) return false;
  const bool set = platform::RegSetDwordValue(handle, name.toStdString(), value) == platform::ERROR_SUCCESS;
  // Closed whatever the write returned, which is why the result is kept first.
  platform::RegCloseKey(handle);
  return set;
}

bool CRegistry::SetStringValue(const QString& path, const QString& text) {
  QString key, name;
  if (!SplitPath(path, key, name)) return false;
  platform::HKEY handle = OpenOrCreate(key);
  if (handle == nullptr) return false;
  const bool set = platform::RegSetStringValue(handle, name.toStdString(), text.toStdU16String()) ==
                   platform::ERROR_SUCCESS;
  platform::RegCloseKey(handle);
  return set;
}
