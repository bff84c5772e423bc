/*
 * Implements the component categories manager as a reference-counted object over
 * HKEY_CLASSES_ROOT, together with helpers that get it through CoCreateInstance, make one call and
 * release it. A category is a key under Component Categories\{catid} with one value per locale. A
 * class's membership is a subkey under CLSID\{clsid}\Implemented Categories, and IsClassOfCategory
 * tests it by opening that subkey.
 */
#include "platform/com/ComCat.h"

#include <cstdio>

#include "platform/codepage/Utf16.h"
#include "platform/com/Com.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/RegistryKey.h"

namespace platform {

namespace {

// Value names are lowercase hex without leading zeros: locale 0x409 becomes "409".
std::string LocaleName(std::uint32_t lcid) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(lcid));
  return text;
}

HRESULT RegistryFailure(const std::string& what) {
  SetComLastErrorText(what + ": " + RegLastErrorText());
  return E_FAIL;
}

class CComCatManager : public CUnknownImpl<ICatRegister> {
 public:
  // Stops at the first category that fails; the categories before it stay registered.
  HRESULT RegisterCategories(std::span<const CATEGORYINFO> categories) override {
    for (const auto& c : categories) {
      std::u16string description;
      // The fixed array is read up to its first null; a description that fills all 128 units
      // without one is taken whole.
      for (char16_t ch : c.m_description) {
        if (ch == 0) break;
        description += ch;
      }
      CRegistryKey key;
      const std::string path = "Component Categories\\" + GuidToString(c.m_catid);
      LSTATUS s = key.Create(HKEY_CLASSES_ROOT, path);
      if (s == ERROR_SUCCESS)
        s = RegSetStringValue(key, LocaleName(c.m_lcid), std::u16string_view(description));
      if (s != ERROR_SUCCESS)
        return RegistryFailure("cannot register the category " + GuidToString(c.m_catid));
    }
    return S_OK;
  }
  HRESULT UnRegisterCategories(std::span<const CATID> categories) override {
    for (const auto& catid : categories) {
      const LSTATUS s = RegDeleteTree(HKEY_CLASSES_ROOT, "Component Categories\\" + GuidToString(catid));
      // A category that is already missing counts as removed.
      if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return RegistryFailure("cannot remove a category");
    }
    return S_OK;
  }
  HRESULT RegisterClassImplCategories(const CLSID& clsid, std::span<const CATID> categories) override {
    for (const auto& catid : categories) {
      CRegistryKey key;
      if (key.Create(HKEY_CLASSES_ROOT, ImplementedKey(clsid) + "\\" + GuidToString(catid)) !=
          ERROR_SUCCESS) {
        return RegistryFailure("cannot mark the class " + GuidToString(clsid));
      }
    }
    return S_OK;
  }
  HRESULT UnRegisterClassImplCategories(const CLSID& clsid, std::span<const CATID> categories) override {
    const std::string implemented = ImplementedKey(clsid);
    for (const auto& catid : categories) {
      const LSTATUS s = RegDeleteTree(HKEY_CLASSES_ROOT, implemented + "\\" + GuidToString(catid));
      if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return RegistryFailure("cannot unmark the class");
    }
    // An emptied "Implemented Categories" key goes too.
    CRegistryKey key;
    std::string any;
    // If index 0 returns ERROR_NO_MORE_ITEMS, the key has no subkeys left.
    if (key.Open(HKEY_CLASSES_ROOT, implemented, KEY_READ) == ERROR_SUCCESS &&
        RegEnumKey(key, 0, &any) == ERROR_NO_MORE_ITEMS) {
      key.Close();
      // The result is ignored: a failed cleanup does not fail the call, since the categories are
      // already removed.
      RegDeleteKey(HKEY_CLASSES_ROOT, implemented);
    }
    return S_OK;
  }

 private:
  static std::string ImplementedKey(const CLSID& clsid) {
    return "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories";
  }
};

// CoCreateInstance reaches the built-in factory for this class, so no module is loaded.
CRefPtr<ICatRegister> CreateManager(HRESULT* hr) {
  CRefPtr<ICatRegister> manager;
  *hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, ICatRegister::kIid, manager.Receive());
  return manager;
}

}  // namespace

HRESULT CreateComponentCategoriesManager(const IID& iid, void** object) {
  // manager drops its reference on return, so the object lives on only through the reference
  // QueryInterface adds to object.
  CRefPtr<ICatRegister> manager(new CComCatManager());
  return manager->QueryInterface(iid, object);
}

HRESULT CreateComponentCategory(const CATID& catid, std::uint32_t lcid, std::u16string_view description) {
  HRESULT hr = S_OK;
  CRefPtr<ICatRegister> manager = CreateManager(&hr);
  if (Failed(hr)) return hr;
  CATEGORYINFO info;
  info.m_catid = catid;
  info.m_lcid = lcid;
  // Example: 130 units with a high surrogate at index 126; length 127 < 130 and unit 126 is a high
  // surrogate, so length becomes 126.
  std::size_t length = std::min<std::size_t>(description.size(), 127);
  if (length > 0 && length < description.size() && IsHighSurrogate(description[length - 1])) {
    --length;  // never keep half of a surrogate pair
  }
  description.copy(info.m_description, length);
  // length is at most 127, so the terminator always falls inside the 128-unit array.
  info.m_description[length] = 0;
  return manager->RegisterCategories(std::span<const CATEGORYINFO>(&info, 1));
}

HRESULT RegisterCLSIDInCategory(const CLSID& clsid, const CATID& catid) {
  HRESULT hr = S_OK;
  CRefPtr<ICatRegister> manager = CreateManager(&hr);
  if (Failed(hr)) return hr;
  return manager->RegisterClassImplCategories(clsid, std::span<const CATID>(&catid, 1));
}

HRESULT UnRegisterCLSIDInCategory(const CLSID& clsid, const CATID& catid) {
  HRESULT hr = S_OK;
  CRefPtr<ICatRegister> manager = CreateManager(&hr);
  if (Failed(hr)) return hr;
  return manager->UnRegisterClassImplCategories(clsid, std::span<const CATID>(&catid, 1));
}

// Only the existence of the key counts; nothing in it is read.
bool IsClassOfCategory(const CLSID& clsid, const CATID& catid) {
  CRegistryKey key;
  return key.Open(HKEY_CLASSES_ROOT,
                  "CLSID\\" + GuidToString(clsid) + "\\Implemented Categories\\" + GuidToString(catid),
                  KEY_READ) == ERROR_SUCCESS;
}

}  // namespace platform
