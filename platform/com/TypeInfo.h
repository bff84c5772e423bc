#pragma once
// Type information: what a host learns about a component without calling it: its dispatch
// interfaces with every member's dispatch id, kind, type and help string, and its classes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace platform {

enum class TypeKind { Dispatch, CoClass };
enum class MemberKind { Property, Method };

// Type flags of a class.
inline constexpr std::uint32_t TYPEFLAG_FCANCREATE = 0x2;
inline constexpr std::uint32_t TYPEFLAG_FCONTROL = 0x20;

struct CTypeMember {
  DISPID m_dispId = DISPID_UNKNOWN;
  std::u16string m_name;
  MemberKind m_kind = MemberKind::Method;
  VARTYPE m_type = VT_VOID;       // the property's type, or the method's result
  std::vector<VARTYPE> m_params;  // method parameters in call order
  bool m_readOnly = false;        // properties only
  std::u16string m_helpString;    // empty when the member has none

  bool operator==(const CTypeMember&) const = default;
};

// An interface that a class implements: its default one and its default event source.
struct CImplementedType {
  IID m_iid;
  bool m_default = false;
  bool m_source = false;

  bool operator==(const CImplementedType&) const = default;
};

struct CTypeDesc {
  GUID m_guid;
  std::u16string m_name;
  TypeKind m_kind = TypeKind::Dispatch;
  std::u16string m_helpString;
  std::uint32_t m_flags = 0;                  // TYPEFLAG_* (classes)
  std::vector<CTypeMember> m_members;         // dispatch interfaces
  std::vector<CImplementedType> m_implTypes;  // classes

  bool operator==(const CTypeDesc&) const = default;
};

class CTypeInfo : public CUnknownImpl<IUnknown> {
 public:
  static CRefPtr<CTypeInfo> Create(CTypeDesc desc);

  const CTypeDesc& Desc() const { return m_desc; }
  const CTypeMember* FindMember(DISPID id) const;
  // Case-insensitive, as script names are.
  const CTypeMember* FindMember(std::u16string_view name) const;
  HRESULT GetIDOfName(std::u16string_view name, DISPID* id) const;

 private:
  explicit CTypeInfo(CTypeDesc desc) : m_desc(std::move(desc)) {}
  CTypeDesc m_desc;
};

struct CTypeLibDesc {
  GUID m_guid;
  std::u16string m_name;
  std::uint16_t m_majorVersion = 1;
  std::uint16_t m_minorVersion = 0;
  std::uint32_t m_lcid = 0;
  std::u16string m_helpString;
  std::vector<CTypeDesc> m_types;
};

class CTypeLib : public CUnknownImpl<IUnknown> {
 public:
  static CRefPtr<CTypeLib> Create(CTypeLibDesc desc);

  const GUID& Guid() const { return m_guid; }
  const std::u16string& Name() const { return m_name; }
  std::uint16_t MajorVersion() const { return m_major; }
  std::uint16_t MinorVersion() const { return m_minor; }
  std::uint32_t Lcid() const { return m_lcid; }
  const std::u16string& HelpString() const { return m_helpString; }

  std::size_t TypeCount() const { return m_types.size(); }
  CRefPtr<CTypeInfo> TypeAt(std::size_t index) const { return m_types.at(index); }
  // TYPE_E_ELEMENTNOTFOUND when the library has no such type.
  HRESULT FindType(const GUID& guid, CRefPtr<CTypeInfo>* info) const;
  HRESULT FindType(std::u16string_view name, CRefPtr<CTypeInfo>* info) const;

 private:
  CTypeLib() = default;
  GUID m_guid;
  std::u16string m_name;
  std::uint16_t m_major = 1;
  std::uint16_t m_minor = 0;
  std::uint32_t m_lcid = 0;
  std::u16string m_helpString;
  std::vector<CRefPtr<CTypeInfo>> m_types;
};

// ASCII letters compared without case; other characters exactly (member and type names).
bool NamesEqual(std::u16string_view a, std::u16string_view b);

}  // namespace platform
