#pragma once
// The values that travel through dispatch interfaces: the automation types the controls use.
#include <cstdint>
#include <string>
#include <variant>

#include "platform/com/Dispatch.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

namespace platform {

// Variant type tags; VT_VOID and VT_HRESULT only describe results in type information.
enum VARTYPE : std::uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_VOID = 24,
  VT_HRESULT = 25,
};

// Name of a type tag as type information shows it: "short", "long", "BSTR", "void", ...
const char* VarTypeName(VARTYPE vt);

class CVariant {
 public:
  struct Null {};

  CVariant() = default;
  CVariant(Null) : m_value(Null{}) {}
  CVariant(bool b) : m_value(b) {}
  CVariant(std::int16_t v) : m_value(v) {}
  CVariant(std::int32_t v) : m_value(v) {}
  CVariant(double v) : m_value(v) {}
  CVariant(std::u16string s) : m_value(std::move(s)) {}
  CVariant(const char16_t* s) : m_value(std::u16string(s)) {}
  CVariant(CRefPtr<IDispatch> d) : m_value(std::move(d)) {}
  CVariant(const char*) = delete;  // would silently become a bool

  VARTYPE Type() const;
  bool IsEmpty() const { return m_value.index() == 0; }

  // Accessors for the held type; asking for another type is a programming error (checked).
  bool Bool() const { return std::get<bool>(m_value); }
  std::int16_t I2() const { return std::get<std::int16_t>(m_value); }
  std::int32_t I4() const { return std::get<std::int32_t>(m_value); }
  double R8() const { return std::get<double>(m_value); }
  const std::u16string& Str() const { return std::get<std::u16string>(m_value); }
  IDispatch* Dispatch() const { return std::get<CRefPtr<IDispatch>>(m_value).Get(); }

  friend bool operator==(const CVariant& a, const CVariant& b);

 private:
  std::variant<std::monostate, Null, bool, std::int16_t, std::int32_t, double, std::u16string,
               CRefPtr<IDispatch>>
      m_value;
};

// Converts as automation does when a member receives an argument of another type: numbers to
// numbers (DISP_E_OVERFLOW when out of range; fractions round half to even), numbers and booleans
// to and from text (DISP_E_TYPEMISMATCH for text that is not a number), empty to zero or "".
// VT_VARIANT accepts anything unchanged.
HRESULT VariantChangeType(const CVariant& in, VARTYPE vt, CVariant* out);

// A script's number as automation passes it: a whole number that a long holds is VT_I4, anything
// else (fractions, larger magnitudes, infinities, NaN) VT_R8.
CVariant VariantOfNumber(double value);

}  // namespace platform
