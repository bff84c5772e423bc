#pragma once
#include <QString>

#include "platform/registry/Registry.h"

// A registry writer bound to one root key. Paths are "key path\value name" under the root;
// a key that cannot be opened is created volatile, with any missing keys above it.
class CRegistry {
 public:
  explicit CRegistry(platform::HKEY rootKey) : m_hRootKey(rootKey) {}
  ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  bool SetDWordValue(const QString& path, quint32 value);
  bool SetStringValue(const QString& path, const QString& text);

 private:
  platform::HKEY OpenOrCreate(const QString& keyPath);

  platform::HKEY m_hRootKey;
};
