#pragma once
// The system's 8-bit code page: a process setting (PLATFORM_CODEPAGE, default 936 = GBK;
// 65001 = UTF-8 also works) and the code-page aware string functions the pipeline needs.
// Texts of the module are std::string holding bytes in this code page; std::u16string is the
// automation-string type of the scripting boundary.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr unsigned kCodePageGbk = 936;
constexpr unsigned kCodePageUtf8 = 65001;

// The process code page. Read from PLATFORM_CODEPAGE on first use; an unusable value falls back to 936.
unsigned GetCodePage();
// Changes the process code page (hosts and tests). Returns false, changing nothing, when iconv
// has no converter for it.
bool SetCodePage(unsigned codePage);
// True for the double-byte code pages (936, 932, 949, 950).
bool IsDoubleByteCodePage();

// Conversions. Characters that the target lacks become '?' (as the system conversion does);
// bytes that form no character of the code page become '?' as well (U+FFFD for UTF-8 input).
std::u16string CodePageToUtf16(std::string_view text);
std::string Utf16ToCodePage(std::u16string_view text);
std::string CodePageToUtf8(std::string_view text);
std::string Utf8ToCodePage(std::string_view text);
// Appending forms, for readers that build many small texts without temporaries.
void AppendCodePageToUtf8(std::string_view text, std::string& out);
void AppendUtf8ToCodePage(std::string_view text, std::string& out);

// A file's bytes taken as a page script would hold them: UTF-16 (either byte order) after a
// byte-order mark, otherwise UTF-8 (a UTF-8 byte-order mark is dropped).
std::u16string DecodeScriptText(std::string_view bytes);

// UTF-8 <-> UTF-16 (no code page involved). Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// True when text is well-formed UTF-8 (no overlong forms, surrogates or truncated sequences).
bool IsUtf8(std::string_view text);

// GB18030, the Chinese national encoding (a superset of GBK in which every character has a code),
// whatever the process code page; what older programs wrote in files. Bytes that form no
// character become U+FFFD; a lone surrogate becomes '?'. False from Gb18030Available when iconv
// lacks the encoding; the conversions then give UTF-8 (and take it) instead.
bool Gb18030Available();
std::u16string Gb18030ToUtf16(std::string_view bytes);
std::string Utf16ToGb18030(std::u16string_view text);

// Decodes the bytes of an XML file to UTF-8 by their byte-order mark (UTF-8, UTF-16) or, without
// one, by the encoding their XML declaration names (UTF-8, UTF-16, GBK, GB2312 read as GBK, its
// superset, GB18030, ASCII); without either, UTF-8. False, with why (UTF-8 words), for another
// encoding or for bytes that are no text in theirs: nothing is ever replaced by a substitute.
bool DecodeXmlFile(std::string_view bytes, std::string& utf8, std::string& why);
// True when the byte starts a double-byte character of the process code page.
bool IsLeadByte(unsigned char byte);
// Number of bytes (at least 1) of the character that starts at pos; 0 when pos is at or past the end.
// A lead byte without a valid second byte counts as a character of its own.
std::size_t CharLength(std::string_view text, std::size_t pos);
// First occurrence of what at or after from, starting on a character boundary only (a byte inside a
// double-byte character never matches); std::string_view::npos when there is none. from must be
// a character boundary. An empty what matches at from.
std::size_t FindText(std::string_view text, std::string_view what, std::size_t from = 0);
// Replaces every occurrence of what, scanning from the left, occurrences not overlapping; inserted
// texts are not scanned again. Returns the number of replacements. An empty what replaces nothing.
std::size_t ReplaceAll(std::string& text, std::string_view what, std::string_view with);
// The longest prefix of text of at most maxBytes bytes that ends on a character boundary.
std::string_view CutText(std::string_view text, std::size_t maxBytes);

}  // namespace platform
