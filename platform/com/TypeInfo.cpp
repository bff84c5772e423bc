/*
 * Holds type information built from descriptions. CTypeLib::Create copies a library description
 * and wraps each of its type descriptions in a CTypeInfo. Lookups scan members or types linearly,
 * comparing ids exactly and names with NamesEqual, and the first match in declaration order wins.
 */
#include "platform/com/TypeInfo.h"

namespace platform {

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    // Only ASCII A to Z are folded: "Value" and "VALUE" match, but other letters must match
    // exactly, case included.
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

CRefPtr<CTypeInfo> CTypeInfo::Create(CTypeDesc desc) {
  return CRefPtr<CTypeInfo>(new CTypeInfo(std::move(desc)));
}

const CTypeMember* CTypeInfo::FindMember(DISPID id) const {
  for (const auto& m : m_desc.m_members) {
    // With duplicate ids the first declared member is returned; the name lookup below behaves the
    // same way.
    if (m.m_dispId == id) return &m;
  }
  return nullptr;
}

const CTypeMember* CTypeInfo::FindMember(std::u16string_view name) const {
  for (const auto& m : m_desc.m_members) {
    if (NamesEqual(m.m_name, name)) return &m;
  }
  return nullptr;
}

HRESULT CTypeInfo::GetIDOfName(std::u16string_view name, DISPID* id) const {
  if (!id) return E_POINTER;
  const CTypeMember* m = FindMember(name);
  *id = m ? m->m_dispId : DISPID_UNKNOWN;
  return m ? S_OK : DISP_E_UNKNOWNNAME;
}

CRefPtr<CTypeLib> CTypeLib::Create(CTypeLibDesc desc) {
  CRefPtr<CTypeLib> lib(new CTypeLib());
  lib->m_guid = desc.m_guid;
  lib->m_name = std::move(desc.m_name);
  lib->m_major = desc.m_majorVersion;
  lib->m_minor = desc.m_minorVersion;
  lib->m_lcid = desc.m_lcid;
  lib->m_helpString = std::move(desc.m_helpString);
  // Each type description is moved into its own CTypeInfo in order, which is the order FindType
  // searches.
  for (auto& type : desc.m_types) lib->m_types.push_back(CTypeInfo::Create(std::move(type)));
  return lib;
}

HRESULT CTypeLib::FindType(const GUID& guid, CRefPtr<CTypeInfo>* info) const {
  if (!info) return E_POINTER;
  for (const auto& t : m_types) {
    if (t->Desc().m_guid == guid) {
      *info = t;
      return S_OK;
    }
  }
  *info = nullptr;
  // On a miss the out pointer has been cleared, so no type from an earlier call is left in it.
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CTypeLib::FindType(std::u16string_view name, CRefPtr<CTypeInfo>* info) const {
  if (!info) return E_POINTER;
  for (const auto& t : m_types) {
    if (NamesEqual(t->Desc().m_name, name)) {
      *info = t;
      return S_OK;
    }
  }
  *info = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;
}

}  // namespace platform
