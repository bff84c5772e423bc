#include "platform/codepage/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsAscii(unsigned char c) { return c < 0x80; }

// Length of the ASCII run at the start of [p, end).
std::size_t AsciiRun(const char* p, const char* end) {
    const char* q = p;
    while (q != end && IsAscii(static_cast<unsigned char>(*q))) ++q;
    return static_cast<std::size_t>(q - p);
}

std::string IconvName(unsigned codePage) {
    switch (codePage) {
        case kCodePageUtf8: return "UTF-8";
        case kCodePageGbk: return "CP936";
        default: return "CP" + std::to_string(codePage);
    }
}

bool IconvKnows(unsigned codePage) {
    if (codePage == kCodePageUtf8) return true;
    iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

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

unsigned& CodePageSetting() {
    static unsigned codePage = CodePageFromEnvironment();
    return codePage;
}

// One iconv descriptor per direction, reopened only when the code page changes.
class CConverter {
public:
    CConverter(bool toUtf8) : m_toUtf8(toUtf8) {}
    ~CConverter() { Close(); }

    iconv_t Get(unsigned codePage) {
        if (m_cd != reinterpret_cast<iconv_t>(-1) && m_codePage == codePage) {
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            return m_cd;
        }
        Close();
        std::string name = IconvName(codePage);
        m_cd = m_toUtf8 ? iconv_open("UTF-8", name.c_str()) : iconv_open(name.c_str(), "UTF-8");
        m_codePage = codePage;
        return m_cd;
    }

private:
    void Close() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
        m_cd = reinterpret_cast<iconv_t>(-1);
    }
    bool m_toUtf8;
    unsigned m_codePage = 0;
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

thread_local CConverter t_toUtf8(true);
thread_local CConverter t_fromUtf8(false);

// Decodes one UTF-8 sequence at p (p < end). Gives the code point and its length; invalid
// sequences (overlong, surrogates, beyond U+10FFFF, truncated) give length 0.
std::size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    unsigned char c = *p;
    std::size_t len;
    char32_t min;
    if (c < 0x80) { cp = c; return 1; }
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (static_cast<std::size_t>(end - p) < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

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

// Runs iconv over a non-ASCII span, writing '?' (or U+003F in UTF-8) for what cannot be converted.
// skipInvalid gives the number of input bytes to skip at an unconvertible position.
template <typename Skip>
void ConvertSpan(iconv_t cd, const char* p, std::size_t size, std::string& out, Skip skipInvalid) {
    char* in = const_cast<char*>(p);
    std::size_t inLeft = size;
    while (inLeft > 0) {
        std::size_t old = out.size();
        std::size_t room = inLeft * 4 + 8;
        out.resize(old + room);
        char* outPtr = out.data() + old;
        std::size_t outLeft = room;
        std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.resize(old + (room - outLeft));
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a truncated character at the end): one '?' for the bad character.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out += '?';
        std::size_t skip = skipInvalid(in, inLeft);
        in += skip;
        inLeft -= skip;
    }
}

bool IsLeadByteIn(unsigned codePage, unsigned char c) {
    switch (codePage) {
        case 936:
        case 949:
        case 950: return c >= 0x81 && c <= 0xFE;
        case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        default: return false;
    }
}

bool IsTrailByteIn(unsigned codePage, unsigned char c) {
    switch (codePage) {
        case 936: return c >= 0x40 && c <= 0xFE && c != 0x7F;
        case 949: return c >= 0x41 && c <= 0xFE;
        case 950: return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
        case 932: return c >= 0x40 && c <= 0xFC && c != 0x7F;
        default: return false;
    }
}

std::size_t Utf8CharLength(std::string_view text, std::size_t pos) {
    char32_t cp;
    auto p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    std::size_t len = DecodeUtf8(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size(), cp);
    return len == 0 ? 1 : len;
}

}  // namespace

unsigned GetCodePage() { return CodePageSetting(); }

bool SetCodePage(unsigned codePage) {
    if (!IconvKnows(codePage)) return false;
    CodePageSetting() = codePage;
    return true;
}

bool IsDoubleByteCodePage() {
    unsigned cp = GetCodePage();
    return cp == 936 || cp == 932 || cp == 949 || cp == 950;
}

void AppendCodePageToUtf8(std::string_view text, std::string& out) {
    unsigned codePage = GetCodePage();
    if (codePage == kCodePageUtf8) {
        AppendSanitizedUtf8(text, out);
        return;
    }
    out.reserve(out.size() + text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    iconv_t cd = nullptr;
    while (p != end) {
        std::size_t run = AsciiRun(p, end);
        out.append(p, run);
        p += run;
        if (p == end) break;
        // The non-ASCII span ends at an ASCII byte that is not the trail byte of a character.
        const char* q = p;
        while (q != end && !IsAscii(static_cast<unsigned char>(*q))) {
            q += CharLength(std::string_view(q, static_cast<std::size_t>(end - q)), 0);
        }
        if (cd == nullptr) cd = t_toUtf8.Get(codePage);
        ConvertSpan(cd, p, static_cast<std::size_t>(q - p), out, [codePage](const char* at, std::size_t left) {
            auto c = static_cast<unsigned char>(at[0]);
            if (left >= 2 && IsLeadByteIn(codePage, c) && IsTrailByteIn(codePage, static_cast<unsigned char>(at[1]))) {
                return std::size_t{2};
            }
            return std::size_t{1};
        });
        p = q;
    }
}

void AppendUtf8ToCodePage(std::string_view text, std::string& out) {
    unsigned codePage = GetCodePage();
    if (codePage == kCodePageUtf8) {
        AppendSanitizedUtf8(text, out);
        return;
    }
    out.reserve(out.size() + text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    iconv_t cd = nullptr;
    while (p != end) {
        std::size_t run = AsciiRun(p, end);
        out.append(p, run);
        p += run;
        if (p == end) break;
        const char* q = p;
        while (q != end && !IsAscii(static_cast<unsigned char>(*q))) ++q;
        if (cd == nullptr) cd = t_fromUtf8.Get(codePage);
        ConvertSpan(cd, p, static_cast<std::size_t>(q - p), out, [](const char* at, std::size_t left) {
            char32_t cp;
            auto u = reinterpret_cast<const unsigned char*>(at);
            std::size_t len = DecodeUtf8(u, u + left, cp);
            return len == 0 ? std::size_t{1} : len;
        });
        p = q;
    }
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
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;  // lone surrogate
        }
        AppendUtf8(c, out);
    }
    return out;
}

std::u16string CodePageToUtf16(std::string_view text) { return Utf8ToUtf16(CodePageToUtf8(text)); }

std::string Utf16ToCodePage(std::u16string_view text) {
    std::string utf8 = Utf16ToUtf8(text);
    if (GetCodePage() != kCodePageUtf8) return Utf8ToCodePage(utf8);
    return utf8;
}

bool IsLeadByte(unsigned char byte) { return IsLeadByteIn(GetCodePage(), byte); }

std::size_t CharLength(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return 1;
    unsigned codePage = GetCodePage();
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
