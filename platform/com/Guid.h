/*
 * Defines the 128-bit identifier as four fields that are compared member by member. ParseGuid
 * reads its braced text form at run time or at compile time, and a std::hash specialization lets
 * it key unordered containers. ParseGuid reads 16 bytes in text order and builds the first three
 * fields from them most significant byte first, so the fields read the same as the text.
 * GuidLiteral runs the parse in a consteval context, and GuidToString produces the reverse form.
 */
#pragma once
// Globally unique identifiers in their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct GUID {
  std::uint32_t m_data1 = 0;
  std::uint16_t m_data2 = 0;
  std::uint16_t m_data3 = 0;
  std::array<std::uint8_t, 8> m_data4{};

  // The defaulted comparisons go field by field in declaration order, so ordering compares m_data1
  // first.
  friend constexpr bool operator==(const GUID&, const GUID&) = default;
  friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;

inline constexpr GUID GUID_NULL{};

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is not a hex digit, and callers test for a negative result.
  return -1;
}
}  // namespace detail

// Parses "{8-4-4-4-12}" (braces required, hex digits of either case); nothing else is accepted.
constexpr std::optional<GUID> ParseGuid(std::string_view text) {
  // 38 characters are two braces, 32 hex digits and four dashes.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::uint8_t bytes[16] = {};
  std::size_t pos = 1;
  for (int i = 0; i < 16; ++i) {
    // The dashes sit at fixed positions after 8, 12, 16 and 20 digits. Counting the opening brace,
    // these are positions 9, 14, 19 and 24.
    if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int hi = detail::HexDigit(text[pos]);
    const int lo = detail::HexDigit(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Example: the pair "A0" gives 10 * 16 + 0 = 160.
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  if (pos != 37) return std::nullopt;
  GUID g;
  // Bytes 0 to 3 become m_data1 with the most significant byte first: text beginning "{12345678"
  // gives 0x12345678.
  g.m_data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.m_data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.m_data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.m_data4[i] = bytes[8 + i];
  return g;
}

// For fixed identifiers in source: a malformed literal fails to compile.
consteval GUID GuidLiteral(std::string_view text) {
  const auto g = ParseGuid(text);
  // A throw evaluated in a consteval call is not a constant expression, so a malformed literal
  // stops compilation.
  if (!g) throw "malformed GUID literal";
  return *g;
}

// Upper-case registry form with braces.
std::string GuidToString(const GUID& guid);

}  // namespace platform

template <>
struct std::hash<platform::GUID> {
  std::size_t operator()(const platform::GUID& g) const noexcept {
    // Mixes the three leading fields at different shifts, then folds in each m_data4 byte by
    // multiplying by 131 and adding it.
    std::size_t h = g.m_data1 ^ (std::size_t{g.m_data2} << 16) ^ (std::size_t{g.m_data3} << 32);
    for (auto b : g.m_data4) h = h * 131 + b;
    return h;
  }
};
