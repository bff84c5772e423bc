#pragma once
// Component categories: named class groups (such as "safe for scripting") that hosts check
// before they script a control. The platform's manager is an in-process class of its own.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

namespace platform {

inline constexpr CLSID CLSID_StdComponentCategoriesMgr =
    GuidLiteral("{0002E005-0000-0000-C000-000000000046}");
inline constexpr CATID CATID_SafeForScripting = GuidLiteral("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
inline constexpr CATID CATID_SafeForInitializing = GuidLiteral("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");

// One category description: identifier, locale, and a description of at most 127 characters
// plus its terminating null.
struct CATEGORYINFO {
  CATID m_catid;
  std::uint32_t m_lcid = 0;
  char16_t m_description[128] = {};
};

class ICatRegister : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{0002E012-0000-0000-C000-000000000046}");
  virtual HRESULT RegisterCategories(std::span<const CATEGORYINFO> categories) = 0;
  virtual HRESULT UnRegisterCategories(std::span<const CATID> categories) = 0;
  virtual HRESULT RegisterClassImplCategories(const CLSID& clsid, std::span<const CATID> categories) = 0;
  virtual HRESULT UnRegisterClassImplCategories(const CLSID& clsid, std::span<const CATID> categories) = 0;

 protected:
  ~ICatRegister() = default;
};

// The registration helpers a module uses: each creates the manager, makes one call and releases
// it, and returns the manager's result.
//
// The description is cut to 127 UTF-16 units (126 when the cut would split a surrogate pair).
HRESULT CreateComponentCategory(const CATID& catid, std::uint32_t lcid, std::u16string_view description);
HRESULT RegisterCLSIDInCategory(const CLSID& clsid, const CATID& catid);
HRESULT UnRegisterCLSIDInCategory(const CLSID& clsid, const CATID& catid);

// Whether the registry marks the class as implementing the category (hosts ask before they trust a
// control, e.g. with CATID_SafeForScripting). Unregistered classes implement nothing.
bool IsClassOfCategory(const CLSID& clsid, const CATID& catid);

// Creates the manager object (the built-in class behind CLSID_StdComponentCategoriesMgr).
HRESULT CreateComponentCategoriesManager(const IID& iid, void** object);

}  // namespace platform
