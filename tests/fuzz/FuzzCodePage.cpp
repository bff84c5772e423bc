// Code-page conversions and the double-byte-aware string functions. The first byte picks the code
// page and a length; the rest is the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/codepage/CodePage.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const unsigned kCodePages[] = {936, 65001, 1252, 932, 950};
  SetCodePage(kCodePages[data[0] % 5]);
  std::size_t cut = data[1];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::string utf8 = CodePageToUtf8(text);
  std::u16string utf16 = CodePageToUtf16(text);
  if (Utf16ToUtf8(utf16) != utf8) __builtin_trap();
  std::string back = Utf8ToCodePage(utf8);
  // What the code page can hold survives a second round trip unchanged.
  if (Utf8ToCodePage(CodePageToUtf8(back)) != back) __builtin_trap();
  if (Utf16ToCodePage(Utf8ToUtf16(text)) != Utf8ToCodePage(text)) __builtin_trap();

  // GB18030 holds every character: what was read from it is written back and read again unchanged.
  const std::u16string fromGb18030 = Gb18030ToUtf16(text);
  if (Gb18030ToUtf16(Utf16ToGb18030(fromGb18030)) != fromGb18030) __builtin_trap();
  if (IsUtf8(text) && Utf16ToUtf8(Utf8ToUtf16(text)) != text) __builtin_trap();

  std::string_view prefix = CutText(text, cut);
  if (prefix.size() > cut || text.compare(0, prefix.size(), prefix) != 0) __builtin_trap();
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = CharLength(text, pos);
    if (length == 0 || pos + length > text.size()) __builtin_trap();
    pos += length;
  }
  std::string what = text.substr(0, cut % 4);
  std::size_t found = FindText(text, "}");
  if (found != std::string::npos && text[found] != '}') __builtin_trap();
  std::string replaced = text;
  std::size_t count = ReplaceAll(replaced, what, "$F{x}");
  if (what.empty() && (count != 0 || replaced != text)) __builtin_trap();
  return 0;
}
