#pragma once
// Dispatch interfaces: members are reached by dispatch id; scripts first turn names into ids.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/com/Unknown.h"

namespace platform {

class CVariant;
class CTypeInfo;

using DISPID = std::int32_t;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

// Invoke flags. A property get may also be asked as DISPATCH_METHOD | DISPATCH_PROPERTYGET,
// as script engines do when they cannot tell a call from a read.
inline constexpr std::uint16_t DISPATCH_METHOD = 0x1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 0x4;

class IDispatch : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{00020400-0000-0000-C000-000000000046}");

  // The type information of the object's dispatch interface (E_NOTIMPL when it has none).
  virtual HRESULT GetTypeInfo(CRefPtr<CTypeInfo>* info) = 0;
  // Member name to dispatch id; names compare without regard to letter case.
  // DISP_E_UNKNOWNNAME when there is no such member.
  virtual HRESULT GetIDOfName(std::u16string_view name, DISPID* id) = 0;
  // args in call order; for a property put the new value is the last argument.
  // result may be null when the caller wants none. Errors: DISP_E_MEMBERNOTFOUND (no such id, or
  // the member does not support the asked kind of access), DISP_E_BADPARAMCOUNT,
  // DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW (an argument that cannot be converted).
  virtual HRESULT Invoke(DISPID id, std::uint16_t flags, std::span<const CVariant> args,
                         CVariant* result) = 0;

 protected:
  ~IDispatch() = default;
};

// Host-side shorthands by member name.
HRESULT DispGetProperty(IDispatch* object, std::u16string_view name, CVariant* value);
HRESULT DispPutProperty(IDispatch* object, std::u16string_view name, const CVariant& value);
HRESULT DispCall(IDispatch* object, std::u16string_view name, std::span<const CVariant> args = {},
                 CVariant* result = nullptr);

}  // namespace platform

#include "platform/com/Variant.h"
