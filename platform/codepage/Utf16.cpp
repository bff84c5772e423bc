/*
 * Converts between UTF-16 units, code points and byte streams of either order. NextCodePoint holds
 * the one pairing rule: HasLoneSurrogate walks the text with it, and a surrogate it returns marks
 * a half without its partner.
 */
#include "platform/codepage/Utf16.h"

namespace platform {

char32_t NextCodePoint(std::u16string_view text, std::size_t& at) {
  const char32_t unit = text[at++];
  if (IsHighSurrogate(unit) && at < text.size() && IsLowSurrogate(text[at])) {
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and at moves past both
    // units.
    return 0x10000 + ((unit - 0xD800) << 10) + (text[at++] - 0xDC00);
  }
  return unit;
}

bool HasLoneSurrogate(std::u16string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (IsSurrogate(NextCodePoint(text, at))) return true;
  }
  return false;
}

void AppendUtf16(char32_t character, std::u16string& out) {
  if (character < 0x10000) {
    out += static_cast<char16_t>(character);
    return;
  }
  // Example: U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten
  // bits 0x200 give DE00.
  character -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (character >> 10));
  out += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
}

std::u16string Utf16FromBytes(std::string_view bytes, bool littleEndian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // The test i + 1 < size stops before an odd trailing byte, which is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    text += static_cast<char16_t>(littleEndian ? first | (second << 8) : (first << 8) | second);
  }
  return text;
}

std::string Utf16ToBytes(std::u16string_view text, bool littleEndian) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}

}  // namespace platform
