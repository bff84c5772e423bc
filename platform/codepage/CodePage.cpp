/*
 * Converts text between the process code page, UTF-8, UTF-16 and GB18030, and provides code-page
 * aware search, replace and cut. The code page is a process setting, read once from the
 * environment and changeable through SetCodePage, and every conversion reads it when called. For
 * code pages other than UTF-8, text goes through CCodec tables that Codec builds once per code
 * page from iconv and then keeps. A non-ASCII character then costs one table lookup, and ASCII
 * runs are copied unchanged. GB18030 and XML decoding instead open an iconv converter through
 * CIconv on each call.
 */
#include "platform/codepage/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage/Utf16.h"

namespace platform {
namespace {

// Written in place of UTF-8 or GB18030 input that forms no character, and of surrogates that
// cannot go into UTF-8.
constexpr char16_t kReplacement = u'\uFFFD';

bool IsAscii(unsigned char c) { return c < 0x80; }

// Length of the ASCII run at the start of [p, end).
std::size_t AsciiRun(const char* p, const char* end) {
  const char* q = p;
  while (q != end && IsAscii(static_cast<unsigned char>(*q))) ++q;
  return static_cast<std::size_t>(q - p);
}

// Builds the name iconv_open takes: UTF-8 and 936 by name, any other code page as "CP" followed by
// its number, so 1252 gives "CP1252".
std::string IconvName(unsigned codePage) {
  switch (codePage) {
    case kCodePageUtf8:
      return "UTF-8";
    case kCodePageGbk:
      return "CP936";
    default:
      return "CP" + std::to_string(codePage);
  }
}

// Opens and closes one converter to test the code page. Code pages that succeed are remembered
// under the mutex, so later calls skip iconv_open; failing ones are not remembered and are tried
// again on every call.
bool IconvKnows(unsigned codePage) {
  if (codePage == kCodePageUtf8) return true;
  static std::mutex mutex;
  static std::vector<unsigned> known;
  std::lock_guard<std::mutex> lock(mutex);
  for (unsigned k : known) {
    if (k == codePage) return true;
  }
  iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  known.push_back(codePage);
  return true;
}

// Parses the variable as a decimal number. Unset, empty, trailing non-digits ("936x" stops strtoul
// at 'x'), zero, values above 0xFFFF and code pages iconv cannot open all give 936; "65001" gives
// UTF-8.
unsigned CodePageFromEnvironment() {
  const char* value = std::getenv("PLATFORM_CODEPAGE");
  if (value == nullptr || *value == '\0') return kCodePageGbk;
  char* end = nullptr;
  unsigned long parsed = std::strtoul(value, &end, 10);
  if (*end != '\0' || parsed == 0 || parsed > 0xFFFF || !IconvKnows(static_cast<unsigned>(parsed))) {
    return kCodePageGbk;
  }
  return static_cast<unsigned>(parsed);
}

// A function-local static, so the environment is read only on the first call; SetCodePage assigns
// through the returned reference.
unsigned& CodePageSetting() {
  static unsigned codePage = CodePageFromEnvironment();
  return codePage;
}

// Decodes one UTF-8 sequence at p (p < end). Gives the code point and its length; invalid
// sequences (overlong, surrogates, beyond U+10FFFF, truncated) give length 0.
std::size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& cp) {
  unsigned char c = *p;
  std::size_t len;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // Lead bytes C0 and C1 are left out because they could only start overlong two-byte forms.
  // Worked: E4 B8 AD sets len 3 and cp 4, then cp becomes 0x138 and then 0x4E2D, which is at least
  // 0x800, so 3 is returned.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else
    return 0;
  if (static_cast<std::size_t>(end - p) < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // The min test rejects overlong three- and four-byte forms: E0 80 80 decodes to 0, which is
  // below 0x800.
  if (cp < min || cp > 0x10FFFF || IsSurrogate(cp)) return 0;
  return len;
}

// Worked: 0x4E2D is below 0x10000, so it gives 0xE4, then 0xB8 (0x80 | 0x38), then 0xAD (0x80 |
// 0x2D).
void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Valid UTF-8 copied, invalid sequences replaced by U+FFFD.
void AppendSanitizedUtf8(std::string_view text, std::string& out) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  auto end = p + text.size();
  // An invalid sequence costs exactly one byte and writes one U+FFFD, so decoding starts again at
  // the very next byte.
  while (p != end) {
    std::size_t run = AsciiRun(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
    out.append(reinterpret_cast<const char*>(p), run);
    p += run;
    if (p == end) break;
    char32_t cp;
    std::size_t len = DecodeUtf8(p, end, cp);
    if (len == 0) {
      AppendUtf8(kReplacement, out);
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
    }
  }
}

// Only these code pages have lead bytes; in any other, UTF-8 included, every byte is read alone.
bool IsLeadByteIn(unsigned codePage, unsigned char c) {
  switch (codePage) {
    case 936:
    case 949:
    case 950:
      return c >= 0x81 && c <= 0xFE;
    case 932:
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    default:
      return false;
  }
}

// A pair is one character only when this test and IsLeadByteIn both pass.
bool IsTrailByteIn(unsigned codePage, unsigned char c) {
  switch (codePage) {
    case 936:
      return c >= 0x40 && c <= 0xFE && c != 0x7F;
    case 949:
      return c >= 0x41 && c <= 0xFE;
    case 950:
      return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
    case 932:
      return c >= 0x40 && c <= 0xFC && c != 0x7F;
    default:
      return false;
  }
}

// An invalid byte counts as length 1, so callers that walk a text always move forward.
std::size_t Utf8CharLength(std::string_view text, std::size_t pos) {
  char32_t cp;
  auto p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  std::size_t len = DecodeUtf8(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size(), cp);
  return len == 0 ? 1 : len;
}

// The code page's characters as tables, filled once per code page from iconv's own conversion of
// every byte and byte pair: conversions then cost a lookup per character instead of an iconv call.
class CCodec {
 public:
  static constexpr char16_t kNone = 0xFFFF;

  // Converts every single byte from 0x80 up, and every lead and trail pair the range tests accept.
  // If either converter fails to open, the tables stay as they were made: every non-ASCII byte
  // then maps to kNone and every character to 0, so both directions give '?'.
  explicit CCodec(unsigned codePage)
      : m_codePage(codePage), m_toUnicode(0x8000, kNone), m_fromUnicode(0x10000, 0) {
    iconv_t toUtf16 = iconv_open("UTF-16LE", IconvName(codePage).c_str());
    iconv_t fromUtf16 = iconv_open(IconvName(codePage).c_str(), "UTF-16LE");
    if (toUtf16 != reinterpret_cast<iconv_t>(-1) && fromUtf16 != reinterpret_cast<iconv_t>(-1)) {
      for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        if (IsLeadByteIn(codePage, static_cast<unsigned char>(lead))) {
          for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
            if (!IsTrailByteIn(codePage, static_cast<unsigned char>(trail))) continue;
            unsigned char bytes[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            Learn(toUtf16, fromUtf16, bytes, 2, Index(lead, trail));
          }
        } else {
          unsigned char byte = static_cast<unsigned char>(lead);
          Learn(toUtf16, fromUtf16, &byte, 1, Index(lead, 0));
        }
      }
    }
    if (toUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf16);
    if (fromUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf16);
  }

  unsigned CodePage() const { return m_codePage; }

  // The character of a non-ASCII byte (trail 0) or byte pair; kNone when it is none.
  char16_t ToUnicode(unsigned char lead, unsigned char trail) const {
    return m_toUnicode[Index(lead, trail)];
  }
  // The code-page bytes of a character (one byte when below 0x100); 0 when the code page lacks it.
  std::uint16_t FromUnicode(char32_t c) const { return c < 0x10000 ? m_fromUnicode[c] : 0; }

 private:
  // One row per lead byte from 0x80, one column per trail, with trail 0 for single bytes. Worked:
  // lead 0x81 with trail 0x40 is slot 0x140, and 0x8000 slots reach lead 0xFF.
  static std::size_t Index(unsigned lead, unsigned trail) { return ((lead - 0x80) << 8) | trail; }

  void Learn(iconv_t toUtf16, iconv_t fromUtf16, unsigned char* bytes, std::size_t size, std::size_t index) {
    char16_t unit[4];
    char* in = reinterpret_cast<char*>(bytes);
    std::size_t inLeft = size;
    char* out = reinterpret_cast<char*>(unit);
    std::size_t outLeft = sizeof unit;
    // Resetting the converter before each conversion drops any shift state left by the previous
    // byte sequence.
    iconv(toUtf16, nullptr, nullptr, nullptr, nullptr);
    if (iconv(toUtf16, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        sizeof unit - outLeft != 2) {
      return;  // no character, or one outside the basic plane
    }
    char16_t c = unit[0];
    m_toUnicode[index] = c;
    // For a pair the lead byte goes in the high byte, so pair codes are 0x8140 or more, while
    // single bytes from 0x80 stay below 0x100. This is how AppendUtf8ToCodePage tells one byte
    // from two.
    std::uint16_t code = size == 1 ? bytes[0] : static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    // 0 means no code has been learnt yet; ASCII is never learnt, so 0 is never a real code.
    if (m_fromUnicode[c] == 0) {
      m_fromUnicode[c] = code;
      return;
    }
    // Two codes for one character: the way back is the one iconv takes.
    unsigned char back[4];
    in = reinterpret_cast<char*>(&c);
    inLeft = 2;
    out = reinterpret_cast<char*>(back);
    outLeft = sizeof back;
    // The reverse conversion decides which of the byte sequences the character maps back to, so
    // the table agrees with iconv's own output.
    iconv(fromUtf16, nullptr, nullptr, nullptr, nullptr);
    if (iconv(fromUtf16, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) {
      std::size_t n = sizeof back - outLeft;
      if (n == 1) m_fromUnicode[c] = back[0];
      if (n == 2) m_fromUnicode[c] = static_cast<std::uint16_t>((back[0] << 8) | back[1]);
    }
  }

  unsigned m_codePage;
  // Indexed by Index; kNone where the byte or pair is no character.
  std::vector<char16_t> m_toUnicode;
  // Indexed by UTF-16 unit; 0 where the code page has no code.
  std::vector<std::uint16_t> m_fromUnicode;
};

// Built on first use; kept for the life of the process (a few hundred kilobytes per code page used).
const CCodec& Codec(unsigned codePage) {
  // The atomic pointer holds the codec handed out last, so repeated calls for the same code page
  // skip the mutex. On a miss, the built list is searched under the mutex, and a codec is built if
  // none matches.
  static std::atomic<const CCodec*> current{nullptr};
  const CCodec* codec = current.load(std::memory_order_acquire);
  if (codec != nullptr && codec->CodePage() == codePage) return *codec;
  static std::mutex mutex;
  static std::vector<std::unique_ptr<CCodec>> built;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& candidate : built) {
    if (candidate->CodePage() == codePage) codec = candidate.get();
  }
  // codec may still hold the cached codec of another code page here, so its code page is compared,
  // not just tested for null.
  if (codec == nullptr || codec->CodePage() != codePage) {
    built.push_back(std::make_unique<CCodec>(codePage));
    codec = built.back().get();
  }
  current.store(codec, std::memory_order_release);
  return *codec;
}

}  // namespace

unsigned GetCodePage() { return CodePageSetting(); }

// On false the setting keeps its old value; the only test is whether iconv can open the code page.
bool SetCodePage(unsigned codePage) {
  if (!IconvKnows(codePage)) return false;
  CodePageSetting() = codePage;
  return true;
}

bool IsDoubleByteCodePage() {
  unsigned cp = GetCodePage();
  // These are the same code pages that have lead bytes in IsLeadByteIn.
  return cp == 936 || cp == 932 || cp == 949 || cp == 950;
}

namespace {

// Copies ASCII runs as they are and hands each other character to convert (which advances p).
template <typename Convert>
void ConvertText(std::string_view text, std::string& out, unsigned codePage, Convert convert) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const CCodec* codec = nullptr;
  while (p != end) {
    std::size_t run = AsciiRun(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
    out.append(reinterpret_cast<const char*>(p), run);
    p += run;
    if (p == end) break;
    // Built only at the first non-ASCII byte, so all-ASCII text never builds tables. convert must
    // move p forward by at least one byte, or the loop never ends.
    if (codec == nullptr) codec = &Codec(codePage);
    convert(*codec, p, end);
  }
}

}  // namespace

void AppendCodePageToUtf8(std::string_view text, std::string& out) {
  unsigned codePage = GetCodePage();
  if (codePage == kCodePageUtf8) {
    AppendSanitizedUtf8(text, out);
    return;
  }
  // A size hint: a two-byte character becomes at most three UTF-8 bytes.
  out.reserve(out.size() + text.size() + text.size() / 2);
  ConvertText(text, out, codePage,
              [&out, codePage](const CCodec& codec, const unsigned char*& p, const unsigned char* end) {
                char16_t c;
                // A lead byte without a valid trail becomes one '?', and only the lead is skipped,
                // so the following byte is read again as the start of a character.
                if (IsLeadByteIn(codePage, *p)) {
                  if (end - p >= 2 && IsTrailByteIn(codePage, p[1])) {
                    c = codec.ToUnicode(p[0], p[1]);
                    p += 2;
                  } else {
                    c = CCodec::kNone;  // a lead byte without its second byte
                    ++p;
                  }
                } else {
                  // A single non-ASCII byte is looked up in its trail-0 slot.
                  c = codec.ToUnicode(*p, 0);
                  ++p;
                }
                if (c == CCodec::kNone) {
                  out += '?';
                } else {
                  AppendUtf8(c, out);
                }
              });
}

void AppendUtf8ToCodePage(std::string_view text, std::string& out) {
  unsigned codePage = GetCodePage();
  if (codePage == kCodePageUtf8) {
    AppendSanitizedUtf8(text, out);
    return;
  }
  out.reserve(out.size() + text.size());
  ConvertText(text, out, codePage,
              [&out](const CCodec& codec, const unsigned char*& p, const unsigned char* end) {
                char32_t c;
                // Invalid UTF-8 skips one byte and writes '?'. A character the code page lacks,
                // including any above U+FFFF, gets code 0 and also becomes '?'.
                std::size_t len = DecodeUtf8(p, end, c);
                p += len == 0 ? 1 : len;
                std::uint16_t code = len == 0 ? 0 : codec.FromUnicode(c);
                if (code == 0) {
                  out += '?';
                } else if (code < 0x100) {
                  out += static_cast<char>(code);
                } else {
                  out += static_cast<char>(code >> 8);
                  out += static_cast<char>(code & 0xFF);
                }
              });
}

// A file's bytes as a script would hold them: UTF-16 after a byte-order mark, else UTF-8.
std::u16string DecodeScriptText(std::string_view bytes) {
  auto starts = [bytes](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  // The flag tells Utf16FromBytes whether the mark was FF FE.
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) return Utf16FromBytes(bytes.substr(2), starts("\xFF\xFE"));
  if (starts("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return Utf8ToUtf16(bytes);
}

std::string CodePageToUtf8(std::string_view text) {
  std::string out;
  AppendCodePageToUtf8(text, out);
  return out;
}

std::string Utf8ToCodePage(std::string_view text) {
  std::string out;
  AppendUtf8ToCodePage(text, out);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Each input byte yields at most one UTF-16 unit (four bytes give two units), so the reserve is
  // an upper bound.
  out.reserve(text.size());
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  auto end = p + text.size();
  while (p != end) {
    if (*p < 0x80) {
      out += static_cast<char16_t>(*p++);
      continue;
    }
    char32_t cp;
    std::size_t len = DecodeUtf8(p, end, cp);
    if (len == 0) {
      out += kReplacement;
      ++p;
      continue;
    }
    p += len;
    AppendUtf16(cp, out);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = NextCodePoint(text, at);
    // A code point that is still a surrogate is written as U+FFFD, because UTF-8 may not encode
    // surrogates.
    AppendUtf8(IsSurrogate(c) ? kReplacement : c, out);
  }
  return out;
}

// Empty text counts as UTF-8.
bool IsUtf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  auto end = p + text.size();
  while (p != end) {
    char32_t cp;
    const std::size_t len = DecodeUtf8(p, end, cp);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

namespace {

constexpr const char* kGb18030 = "GB18030";

bool IsAsciiText(std::string_view text) {
  return AsciiRun(text.data(), text.data() + text.size()) == text.size();
}

// One iconv conversion for the life of a call.
class CIconv {
 public:
  // When opening fails, m_cd holds (iconv_t)-1; Valid reports this, and the destructor does not
  // close it.
  CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~CIconv() {
    if (Valid()) iconv_close(m_cd);
  }
  CIconv(const CIconv&) = delete;
  CIconv& operator=(const CIconv&) = delete;
  bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // Converts in, appending to out. Stops at a unit that cannot be converted (or is cut short at
  // the end) and returns how much of in was converted.
  std::size_t Convert(std::string_view in, std::string& out) {
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buffer[4096];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, sizeof buffer - outLeft);
      // E2BIG only means the 4096-byte buffer is full: its bytes have been appended, so the loop
      // goes on. Any other failure ends the loop, and the output produced up to that point is
      // kept.
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) break;
    }
    return in.size() - inLeft;
  }

 private:
  iconv_t m_cd;
};

}  // namespace

bool Gb18030Available() {
  // The static keeps the answer of the first call for the rest of the process.
  static const bool available = CIconv("UTF-16LE", kGb18030).Valid();
  return available;
}

std::u16string Gb18030ToUtf16(std::string_view bytes) {
  // ASCII bytes are the same characters in GB18030, so each byte is widened directly without
  // opening iconv; empty input also ends here.
  if (IsAsciiText(bytes)) return std::u16string(bytes.begin(), bytes.end());
  CIconv convert("UTF-16LE", kGb18030);
  if (!convert.Valid()) return Utf8ToUtf16(bytes);
  std::string units;
  std::u16string text;
  while (!bytes.empty()) {
    units.clear();
    const std::size_t done = convert.Convert(bytes, units);
    // The converter writes UTF-16LE, so each unit is put together low byte first.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
      text += static_cast<char16_t>(static_cast<unsigned char>(units[i]) |
                                    (static_cast<unsigned char>(units[i + 1]) << 8));
    }
    bytes.remove_prefix(done);
    // One byte that starts no character becomes one U+FFFD, and conversion resumes at the next
    // byte, so a single bad byte between two letters gives the two letters with U+FFFD between
    // them.
    if (!bytes.empty()) {  // no character starts here
      text += kReplacement;
      bytes.remove_prefix(1);
    }
  }
  return text;
}

std::string Utf16ToGb18030(std::u16string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    return std::string(text.begin(), text.end());
  }
  CIconv convert(kGb18030, "UTF-16LE");
  if (!convert.Valid()) return Utf16ToUtf8(text);
  std::string units;
  units.reserve(text.size() * 2);
  // The units are written low byte first to match the "UTF-16LE" source name.
  for (char16_t c : text) {
    units += static_cast<char>(c & 0xFF);
    units += static_cast<char>(c >> 8);
  }
  std::string out;
  std::string_view rest = units;
  while (!rest.empty()) {
    rest.remove_prefix(convert.Convert(rest, out));
    if (!rest.empty()) {  // a lone surrogate
      out += '?';
      // The whole two-byte unit is dropped for a single '?'.
      rest.remove_prefix(2);
    }
  }
  return out;
}

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return lower;
}

// The encoding named by the XML declaration at the start of an 8-bit text, or empty.
std::string DeclaredEncoding(std::string_view bytes) {
  // Looks only at the text before the first "?>", or at the whole text if there is none. Worked:
  // in <?xml version="1.0" encoding = 'GBK'?> the spaces and '=' are skipped, the quote is ', and
  // the text up to the matching ' gives GBK. A missing or unmatched quote gives an empty name.
  if (!bytes.starts_with("<?xml")) return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() &&
         (declaration[at] == ' ' || declaration[at] == '\t' || declaration[at] == '\r' ||
          declaration[at] == '\n' || declaration[at] == '=')) {
    ++at;
  }
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  const std::size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return {};
  return std::string(declaration.substr(at + 1, end - at - 1));
}

// Strict conversion to UTF-8: false at the first unit that is no character.
bool IconvToUtf8(const char* from, std::string_view bytes, std::string& utf8) {
  CIconv convert("UTF-8", from);
  if (!convert.Valid()) return false;
  utf8.clear();
  utf8.reserve(bytes.size() + bytes.size() / 2);
  // True only when every byte was converted, so one bad unit, or a unit cut off at the end, fails
  // the whole text.
  return convert.Convert(bytes, utf8) == bytes.size();
}

}  // namespace

bool DecodeXmlFile(std::string_view bytes, std::string& utf8, std::string& why) {
  utf8.clear();
  const char* iconvName = nullptr;
  std::string name;
  // Byte-order marks are removed. Without a mark, "<?" written with zero bytes shows the UTF-16
  // byte order. Only 8-bit text has its declaration read, and a declaration naming UTF-16 is
  // refused because such text would contain zero bytes. why is written only on failure.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    name = "utf-8";
  } else if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    name = "utf-16le";
  } else if (bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
    name = "utf-16be";
  } else if (bytes.starts_with(std::string_view("<\0?\0", 4))) {
    name = "utf-16le";
  } else if (bytes.starts_with(std::string_view("\0<\0?", 4))) {
    name = "utf-16be";
  } else {
    name = Lower(DeclaredEncoding(bytes));
    if (name.empty()) name = "utf-8";
    if (name.starts_with("utf-16")) {
      why = "the file declares " + name + " but is 8-bit text";
      return false;
    }
  }
  if (name == "utf-8" || name == "utf8" || name == "ascii" || name == "us-ascii") {
    // An ASCII-named file must pass both tests; text that passes is copied unchanged.
    if (!IsUtf8(bytes) || ((name == "ascii" || name == "us-ascii") && !IsAsciiText(bytes))) {
      why = "the file is not " + std::string(name.starts_with("utf") ? "UTF-8" : "ASCII") + " text";
      return false;
    }
    utf8.assign(bytes);
    return true;
  }
  if (name == "utf-16le" || name == "utf-16be" || name == "utf-16") {
    iconvName = name == "utf-16be" ? "UTF-16BE" : "UTF-16LE";
  } else if (name == "gbk" || name == "gb2312" || name == "cp936" || name == "x-gbk") {
    // The GBK and GB2312 names are all read with iconv's GBK converter.
    iconvName = "GBK";
  } else if (name == "gb18030") {
    iconvName = kGb18030;
  } else {
    why =
        "the file's encoding \"" + name + "\" is not one that is read (UTF-8, UTF-16, GBK, GB2312, GB18030)";
    return false;
  }
  if (!IconvToUtf8(iconvName, bytes, utf8)) {
    // A failed conversion can leave a partial result, so utf8 is cleared.
    utf8.clear();
    why = std::string("the file is not ") + iconvName + " text";
    return false;
  }
  return true;
}

// Goes through UTF-8, so the '?' and U+FFFD replacements of both steps apply.
std::u16string CodePageToUtf16(std::string_view text) { return Utf8ToUtf16(CodePageToUtf8(text)); }

std::string Utf16ToCodePage(std::u16string_view text) {
  std::string utf8 = Utf16ToUtf8(text);
  // When the code page is UTF-8, the UTF-8 text is already the result.
  if (GetCodePage() != kCodePageUtf8) return Utf8ToCodePage(utf8);
  return utf8;
}

bool IsLeadByte(unsigned char byte) { return IsLeadByteIn(GetCodePage(), byte); }

std::size_t CharLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return 1;
  unsigned codePage = GetCodePage();
  // Under UTF-8 the length is that of the UTF-8 sequence; an invalid byte counts as 1.
  if (codePage == kCodePageUtf8) return Utf8CharLength(text, pos);
  if (IsLeadByteIn(codePage, c) && pos + 1 < text.size() &&
      IsTrailByteIn(codePage, static_cast<unsigned char>(text[pos + 1]))) {
    return 2;
  }
  return 1;
}

std::size_t FindText(std::string_view text, std::string_view what, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  if (what.empty()) return from;
  if (!IsDoubleByteCodePage()) {
    // UTF-8 is self-synchronising and single-byte pages have no inner bytes: a byte search
    // only ever matches on character boundaries (what itself starts on one).
    return text.find(what, from);
  }
  // Worked under 936: text B0 A1 B0 A1 holds two characters. Searching for A1 B0 finds a byte
  // match at 1. pos walks from 0 by 2 to 2, which is past 1, so there is no match there. The
  // search from 2 finds nothing and returns npos.
  std::size_t pos = from;
  while (pos + what.size() <= text.size()) {
    std::size_t hit = text.find(what, pos);
    if (hit == std::string_view::npos) return hit;
    // Walk characters from pos to the hit; a hit inside a character is no match.
    while (pos < hit) pos += CharLength(text, pos);
    if (pos == hit) return hit;
    // pos is now past the hit, on a boundary; search again from there.
  }
  return std::string_view::npos;
}

std::size_t ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // Each search resumes after the replaced occurrence in the original text. Searching "aaa" for
  // "aa" makes one replacement, and inserted text is never searched. When there is no match, text
  // is left untouched.
  if (what.empty()) return 0;
  std::size_t count = 0;
  std::size_t pos = FindText(text, what, 0);
  if (pos == std::string::npos) return 0;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  while (pos != std::string::npos) {
    out.append(text, done, pos - done);
    out.append(with);
    done = pos + what.size();
    ++count;
    pos = FindText(text, what, done);
  }
  out.append(text, done, std::string::npos);
  text.swap(out);
  return count;
}

std::string_view CutText(std::string_view text, std::size_t maxBytes) {
  // Worked under 936 with maxBytes 3: for "a" followed by B0 A1 B0 A1, pos moves to 1, then to 3.
  // The next character would end at 5, so the first 3 bytes are returned. With maxBytes 2, only
  // "a" is returned.
  if (text.size() <= maxBytes) return text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = CharLength(text, pos);
    if (pos + len > maxBytes) break;
    pos += len;
  }
  return text.substr(0, pos);
}

}  // namespace platform
