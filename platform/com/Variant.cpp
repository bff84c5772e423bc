/*
 * Names variant type tags, compares variants and converts them between types as automation does
 * for arguments. VariantChangeType sends each numeric and boolean target through AsNumber, which
 * reads numbers, booleans and number-like text into a double; ToInteger then rounds and
 * range-checks for the integer targets, while text targets are formatted straight from the held
 * value. VariantOfNumber picks a long or a double for a script number.
 */
#include "platform/com/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace platform {

const char* VarTypeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
      return "empty";
    case VT_NULL:
      return "null";
    case VT_I2:
      return "short";
    case VT_I4:
      return "long";
    case VT_R8:
      return "double";
    case VT_BSTR:
      return "BSTR";
    case VT_DISPATCH:
      return "IDispatch*";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_VARIANT:
      return "VARIANT";
    case VT_VOID:
      return "void";
    case VT_HRESULT:
      return "HRESULT";
  }
  // Tags without a case, the ones not in the enum, get "?", which TypeFromName never accepts.
  return "?";
}

VARTYPE CVariant::Type() const {
  static constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_BOOL, VT_I2, VT_I4, VT_R8, VT_BSTR, VT_DISPATCH};
  // Maps the held alternative's index to its tag, so kTypes must list the tags in the order of
  // m_value's alternatives.
  return kTypes[m_value.index()];
}

bool operator==(const CVariant& a, const CVariant& b) {
  // Values of different types are never equal, even 5 as a short and 5 as a long.
  if (a.m_value.index() != b.m_value.index()) return false;
  if (a.Type() == VT_NULL || a.Type() == VT_EMPTY) return true;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, CVariant::Null>) {
          return true;
        } else {
          return x == std::get<T>(b.m_value);
        }
      },
      a.m_value);
}

namespace {

// A number written in text: blanks around it, a sign, digits with an optional fraction and exponent.
bool ParseNumber(const std::u16string& text, double* value) {
  std::string ascii;
  for (char16_t c : text) {
    // Any character above 0x7F makes the text not a number.
    if (c > 0x7F) return false;
    ascii += static_cast<char>(c);
  }
  const auto first = ascii.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const auto last = ascii.find_last_not_of(" \t");
  ascii = ascii.substr(first, last - first + 1);
  // from_chars takes a minus sign but not a plus, so one leading plus is dropped: " +2.5\t" gives
  // 2.5.
  if (!ascii.empty() && ascii.front() == '+') ascii.erase(0, 1);
  double v = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  // Trailing text such as "2x" fails, and so do the inf and nan spellings that from_chars accepts.
  if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The value as a double, for conversions to numbers and booleans.
HRESULT AsNumber(const CVariant& in, double* value) {
  switch (in.Type()) {
    case VT_EMPTY:
      *value = 0;
      return S_OK;
    case VT_BOOL:
      *value = in.Bool() ? -1 : 0;
      return S_OK;
    case VT_I2:
      *value = in.I2();
      return S_OK;
    case VT_I4:
      *value = in.I4();
      return S_OK;
    case VT_R8:
      *value = in.R8();
      return S_OK;
    case VT_BSTR: {
      // Only these exact spellings are booleans; "TRUE" goes on to the number parser and fails.
      if (in.Str() == u"True" || in.Str() == u"true") {
        *value = -1;
        return S_OK;
      }
      if (in.Str() == u"False" || in.Str() == u"false") {
        *value = 0;
        return S_OK;
      }
      return ParseNumber(in.Str(), value) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToInteger(double v, double lo, double hi, double* rounded) {
  if (!std::isfinite(v)) return DISP_E_OVERFLOW;
  const double r = std::nearbyint(v);  // default rounding mode: half to even
  // The range is checked after rounding: 32767.4 gives 32767, while 32767.5 rounds to 32768 and
  // overflows a short.
  if (r < lo || r > hi) return DISP_E_OVERFLOW;
  *rounded = r;
  return S_OK;
}

// to_string and snprintf of numbers write ASCII only, so widening each byte keeps the text.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

HRESULT VariantChangeType(const CVariant& in, VARTYPE vt, CVariant* out) {
  if (!out) return E_POINTER;
  if (vt == VT_VARIANT || vt == in.Type()) {
    *out = in;
    return S_OK;
  }
  double number = 0;
  switch (vt) {
    // Any value converts to empty.
    case VT_EMPTY:
      *out = CVariant();
      return S_OK;
    case VT_I2:
    case VT_I4: {
      HRESULT hr = AsNumber(in, &number);
      if (Failed(hr)) return hr;
      const bool shortInt = vt == VT_I2;
      double r = 0;
      hr = ToInteger(
          number,
          shortInt ? std::numeric_limits<std::int16_t>::min() : std::numeric_limits<std::int32_t>::min(),
          shortInt ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::int32_t>::max(), &r);
      if (Failed(hr)) return hr;
      *out = shortInt ? CVariant(static_cast<std::int16_t>(r)) : CVariant(static_cast<std::int32_t>(r));
      return S_OK;
    }
    case VT_R8: {
      const HRESULT hr = AsNumber(in, &number);
      if (Failed(hr)) return hr;
      *out = CVariant(number);
      return S_OK;
    }
    case VT_BOOL: {
      const HRESULT hr = AsNumber(in, &number);
      if (Failed(hr)) return hr;
      *out = CVariant(number != 0);
      return S_OK;
    }
    case VT_BSTR:
      switch (in.Type()) {
        case VT_EMPTY:
          *out = CVariant(std::u16string());
          return S_OK;
        case VT_BOOL:
          *out = CVariant(in.Bool() ? u"True" : u"False");
          return S_OK;
        case VT_I2:
          *out = CVariant(Ascii(std::to_string(in.I2())));
          return S_OK;
        case VT_I4:
          *out = CVariant(Ascii(std::to_string(in.I4())));
          return S_OK;
        case VT_R8: {
          char text[32];
          // %.15g keeps 15 significant digits and drops trailing zeros: 0.1 gives "0.1", 1e20
          // gives "1e+20".
          std::snprintf(text, sizeof text, "%.15g", in.R8());
          *out = CVariant(Ascii(text));
          return S_OK;
        }
        default:
          return DISP_E_TYPEMISMATCH;
      }
    case VT_DISPATCH:
      // Only empty becomes a null dispatch pointer; no other value converts to an object.
      if (in.Type() == VT_EMPTY) {
        *out = CVariant(CRefPtr<IDispatch>());
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    // Other targets such as VT_VOID or VT_HRESULT give DISP_E_BADVARTYPE; VT_NULL does too unless
    // the value already is null.
    default:
      return DISP_E_BADVARTYPE;
  }
}

CVariant VariantOfNumber(double value) {
  // In range before the cast: casting a double that does not fit is undefined.
  if (value >= -2147483648.0 && value <= 2147483647.0) {
    const auto whole = static_cast<std::int32_t>(value);
    // Whole numbers only: 3.0 gives a long 3, while 3.5 and 2147483648.0 give doubles; NaN fails
    // both range comparisons and stays a double.
    if (static_cast<double>(whole) == value) return CVariant(whole);
  }
  return CVariant(value);
}

}  // namespace platform
