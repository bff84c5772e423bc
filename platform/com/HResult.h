/*
 * Defines result codes as signed 32-bit values built from their unsigned bit patterns, so every
 * code with the top bit set is negative, which is the condition Succeeded and Failed test. It also
 * maps system error codes into the same space and declares a formatter that prints a code together
 * with its name.
 */
#pragma once
// Result codes of the component layer. The numeric values are the established ones, so that
// a code printed by our tools means the same as on the platform these components come from.
#include <cstdint>
#include <string>

namespace platform {

using HRESULT = std::int32_t;

// In C++20 this conversion is modular, so the bit pattern is kept: 0x80004005 becomes a negative
// int32, and its high bit becomes the sign.
constexpr HRESULT MakeHResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
// S_FALSE is also a success, because Succeeded(S_FALSE) is true. Callers that need S_OK exactly
// must compare with it.
inline constexpr HRESULT S_FALSE = 1;

// General failures, each with the top bit set, so Failed is true for all of them.
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);

// Dispatch errors, as returned by Invoke and GetIDOfName.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);

// Type library errors, such as the TYPE_E_ELEMENTNOTFOUND that a type lookup returns when nothing
// matches.
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHResult(0x8002801C);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHResult(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
inline constexpr HRESULT TYPE_E_INVALIDSTATE = MakeHResult(0x80028029);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHResult(0x80029C4A);

// Class-factory, registration and module-loading errors.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = MakeHResult(0x80040152);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = MakeHResult(0x80040181);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);

// A system error code (such as a registry status) carried as a result code.
constexpr HRESULT HResultFromSystemError(long code) {
  // Zero and negative codes pass through unchanged. A positive code keeps its low 16 bits under
  // the 0x8007 prefix: 5 gives 0x80070005, the value of E_ACCESSDENIED, and 0x12345 gives
  // 0x80072345.
  return code <= 0 ? static_cast<HRESULT>(code)
                   : MakeHResult((static_cast<std::uint32_t>(code) & 0xFFFF) | 0x80070000u);
}

// Any non-negative value counts as success, so S_FALSE and other positive codes pass.
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// "0x80040200" and, for the codes above, their name: "0x80040200 (SELFREG_E_TYPELIB)".
std::string HResultToString(HRESULT hr);

}  // namespace platform
