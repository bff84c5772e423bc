#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/codepage/Utf16.h"

using namespace platform;

namespace {

// Runs a test body under a given code page and restores the previous one.
class CodePageScope {
 public:
  explicit CodePageScope(unsigned codePage) : m_previous(GetCodePage()) {
    EXPECT_TRUE(SetCodePage(codePage));
  }
  ~CodePageScope() { SetCodePage(m_previous); }

 private:
  unsigned m_previous;
};

// "收款" in GBK.
const std::string kShouKuanGbk = "\xCA\xD5\xBF\xEE";

}  // namespace

TEST(CodePage, GbkRoundTripsThroughUtf8AndUtf16) {
  CodePageScope scope(936);
  EXPECT_EQ(Utf8ToCodePage("收款 No.7"), kShouKuanGbk + " No.7");
  EXPECT_EQ(CodePageToUtf8(kShouKuanGbk + " No.7"), "收款 No.7");
  EXPECT_EQ(CodePageToUtf16(kShouKuanGbk), u"收款");
  EXPECT_EQ(Utf16ToCodePage(u"收款￥"), kShouKuanGbk + "\xA3\xA4");
  EXPECT_EQ(CodePageToUtf8(""), "");
  EXPECT_EQ(Utf8ToCodePage("€"), "\x80");  // the one single-byte character above ASCII
  EXPECT_EQ(CodePageToUtf8("\x80"), "€");
}

TEST(CodePage, CharactersTheCodePageLacksBecomeQuestionMarks) {
  CodePageScope scope(936);
  // Hangul and an emoji (a surrogate pair: one character, one '?') are not in GBK.
  EXPECT_EQ(Utf16ToCodePage(u"a한b\U0001F600c"), "a?b?c");
  EXPECT_EQ(Utf8ToCodePage("收\xF0\x9F\x98\x80款"), "\xCA\xD5?\xBF\xEE");
  // Bytes that are no GBK character: a lone lead byte at the end, a lead byte before a blank.
  EXPECT_EQ(CodePageToUtf8("ab\xCA"), "ab?");
  EXPECT_EQ(CodePageToUtf8("\xCA x"), "? x");
  // Invalid UTF-8 on the way in.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
}

TEST(CodePage, Utf8CodePageKeepsEveryCharacter) {
  CodePageScope scope(65001);
  EXPECT_EQ(Utf8ToCodePage("한글 收款 😀"), "한글 收款 😀");
  EXPECT_EQ(Utf16ToCodePage(u"한글 😀"), "한글 😀");
  EXPECT_EQ(CodePageToUtf8("a\xC0\xAF"
                           "b"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");  // overlong form rejected
  EXPECT_EQ(CharLength("收", 0), 3u);
  EXPECT_FALSE(IsDoubleByteCodePage());
}

TEST(CodePage, UnknownCodePageIsRefused) {
  unsigned before = GetCodePage();
  EXPECT_FALSE(SetCodePage(4242));
  EXPECT_EQ(GetCodePage(), before);
}

TEST(CodePage, CharLengthFollowsGbkLeadAndTrailBytes) {
  CodePageScope scope(936);
  struct Case {
    std::string text;
    std::size_t pos;
    std::size_t length;
  } cases[] = {
      {"a", 0, 1},          {kShouKuanGbk, 0, 2},
      {kShouKuanGbk, 2, 2}, {"\x81{", 0, 2},  // '{' is a valid second byte
      {"\x81\x7F", 0, 1},                     // 0x7F is not
      {"\x81", 0, 1},                         // lead byte at the end
      {"ab", 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CharLength(c.text, c.pos), c.length) << c.text;
  EXPECT_TRUE(IsLeadByte(0xCA));
  EXPECT_FALSE(IsLeadByte('{'));
}

TEST(CodePage, FindNeverMatchesInsideADoubleByteCharacter) {
  CodePageScope scope(936);
  // "\x81}" is one character whose second byte is '}'; "\x81\\" likewise with '\'.
  std::string text = "$F{\x81}x}";
  EXPECT_EQ(FindText(text, "}"), 6u);
  EXPECT_EQ(FindText("\x81[\x81[[", "["), 4u);
  EXPECT_EQ(FindText("\x81\\", "\\"), std::string::npos);
  EXPECT_EQ(FindText("abcabc", "bc", 2), 4u);
  EXPECT_EQ(FindText("abc", ""), 0u);
  EXPECT_EQ(FindText("abc", "abcd"), std::string::npos);
}

TEST(CodePage, ReplaceAllScansOnceFromTheLeft) {
  CodePageScope scope(936);
  struct Case {
    std::string text, what, with, expected;
    std::size_t count;
  } cases[] = {
      {"$F{A}/$F{A}", "$F{A}", "7", "7/7", 2},
      {"aaa", "aa", "a", "aa", 1},              // no overlapping occurrences
      {"x{y}", "{y}", "{y}{y}", "x{y}{y}", 1},  // inserted text is not scanned again
      {"\x81}}", "}", "!", "\x81}!", 1},        // trail byte '}' untouched
      {"abc", "", "z", "abc", 0},
      {"abc", "q", "z", "abc", 0},
  };
  for (Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.what, c.with), c.count) << c.expected;
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(CodePage, CutKeepsDoubleByteCharactersWhole) {
  CodePageScope scope(936);
  std::string text = "ab" + kShouKuanGbk;
  EXPECT_EQ(CutText(text, 3), "ab");
  EXPECT_EQ(CutText(text, 4), "ab\xCA\xD5");
  EXPECT_EQ(CutText(text, 100), text);
  EXPECT_EQ(CutText(text, 0), "");
}

TEST(CodePage, LongMixedTextConvertsBothWays) {
  CodePageScope scope(936);
  std::string utf8;
  for (int i = 0; i < 2000; ++i) utf8 += "第" + std::to_string(i) + "行：品名<规格>&金额;";
  std::string gbk = Utf8ToCodePage(utf8);
  EXPECT_LT(gbk.size(), utf8.size());
  EXPECT_EQ(CodePageToUtf8(gbk), utf8);
}

TEST(CodePage, ScriptTextIsUtf16AfterAMarkElseUtf8) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"a\xE6\x94\xB6", u"a收"},
      {"\xEF\xBB\xBF"
       "a",
       u"a"},
      {std::string("\xFF\xFE"
                   "a\0\x36\x65",
                   6),
       u"a收"},
      {std::string("\xFE\xFF\0a\x65\x36", 6), u"a收"},
      {std::string("\xFF\xFE"
                   "a\0b",
                   5),
       u"a"},  // an odd last byte is no character
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeScriptText(c.bytes), c.text);
}

TEST(CodePage, Gb18030ReadsEveryGbkFileAndWritesEveryCharacter) {
  CodePageScope scope(kCodePageUtf8);  // whatever the process code page
  ASSERT_TRUE(Gb18030Available());
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"k=" + kShouKuanGbk, u"k=收款"},
      {"\xA2\xE3", u"€"},                   // two bytes in GB18030, none in GBK
      {"\x95\x32\x82\x36", u"\U00020000"},  // four bytes, outside the basic plane
      {"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Gb18030ToUtf16(c.bytes), c.text);
    EXPECT_EQ(Utf16ToGb18030(c.text), c.bytes);
  }
  // Bytes that form no character, also one cut short at the end.
  EXPECT_EQ(Gb18030ToUtf16("a\x80\xFF"
                           "b\xCA"),
            u"a\uFFFD\uFFFDb\uFFFD");
  EXPECT_EQ(Utf16ToGb18030(u"a\xD800"
                           "b\xDC00"),
            "a?b?");
}

TEST(CodePage, Utf8IsRecognisedStrictly) {
  EXPECT_TRUE(IsUtf8("a收\U00020000"));
  EXPECT_TRUE(IsUtf8(""));
  for (const char* bad :
       {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE6\x94", "\x80", kShouKuanGbk.c_str()}) {
    EXPECT_FALSE(IsUtf8(bad)) << bad;
  }
}

TEST(Utf16, PairsCodeOneCharacterAndLoneSurrogatesStandForThemselves) {
  struct Case {
    std::u16string text;
    std::u32string characters;
    bool lone;
  };
  const Case cases[] = {
      {u"a收", U"a收", false},
      {u"\U0001F5A8x", U"\U0001F5A8x", false},
      {u"\xD83D", U"\xD83D", true},                                    // a high half at the end
      {std::u16string(u"\xD83D") + u"x", U"\xD83Dx", true},            // a high half before no low half
      {std::u16string(u"\xDDA8") + u"\xD83D", U"\xDDA8\xD83D", true},  // the halves the wrong way round
      {u"", U"", false},
  };
  for (const Case& c : cases) {
    std::u32string characters;
    for (std::size_t at = 0; at < c.text.size();) characters += NextCodePoint(c.text, at);
    EXPECT_EQ(characters, c.characters);
    EXPECT_EQ(HasLoneSurrogate(c.text), c.lone);
    std::u16string again;
    if (!c.lone) {
      for (const char32_t character : characters) AppendUtf16(character, again);
      EXPECT_EQ(again, c.text);
    }
  }
  // A lone half becomes U+FFFD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\xD83D") + u"b"), "a\uFFFDb");
}

TEST(Utf16, BytesInEitherOrder) {
  const std::u16string text = u"a收\U0001F5A8";
  const std::string little("a\0\x36\x65\x3D\xD8\xA8\xDD", 8);
  const std::string big("\0a\x65\x36\xD8\x3D\xDD\xA8", 8);
  EXPECT_EQ(Utf16ToBytes(text, true), little);
  EXPECT_EQ(Utf16ToBytes(text, false), big);
  EXPECT_EQ(Utf16FromBytes(little, true), text);
  EXPECT_EQ(Utf16FromBytes(big, false), text);
  EXPECT_EQ(Utf16FromBytes(little + "x", true), text);  // an odd last byte is no unit
}
