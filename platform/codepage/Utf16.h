#pragma once
// UTF-16 as the automation strings, the registry's texts and the files of other programs hold it:
// a character beyond the basic plane is a pair of surrogates, high then low. A surrogate without
// its other half is no character; each reader decides what stands in its place, but all of them
// find it by the same rule.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The character that starts at text[at], at moved past it: a pair gives the character it codes,
// a lone surrogate gives itself (IsSurrogate of the result tells), one unit in either case.
char32_t NextCodePoint(std::u16string_view text, std::size_t& at);
// True when some surrogate of text lacks its other half.
bool HasLoneSurrogate(std::u16string_view text);
// Appends a character (at most U+10FFFF, no surrogate) as one unit or a pair.
void AppendUtf16(char32_t character, std::u16string& out);

// Units from bytes in the given byte order, two bytes a unit; an odd last byte is no unit.
std::u16string Utf16FromBytes(std::string_view bytes, bool littleEndian);
// The units as bytes in the given byte order.
std::string Utf16ToBytes(std::u16string_view text, bool littleEndian);

}  // namespace platform
