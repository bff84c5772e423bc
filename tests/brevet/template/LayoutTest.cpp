/*
 * Checks how CLayout reads a template given as code-page text: page settings, labels with their
 * defaults and value rules, parameters, font sets and the integer parser. Tests write templates in
 * UTF-8 and convert them before loading. The fixture therefore first selects a code page, then
 * swaps in a message handler that counts every reader message; tear-down restores the old handler
 * and expects the count to be zero. The PrintTo overloads let gtest show whole settings, labels
 * and font sets in failure output, with label and font-set strings turned back into UTF-8.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"

using platform::CodePageToUtf8;
using platform::Utf8ToCodePage;

// Whole page settings in a failure message, field by field.
void PrintTo(const CPageSettings& s, std::ostream* os) {
  *os << "{" << s.m_width << "x" << s.m_height << " margins " << s.m_leftMargin << "," << s.m_rightMargin
      << "," << s.m_topMargin << "," << s.m_bottomMargin << " padding " << s.m_paperPadding << " font '"
      << s.m_fontName << "' " << s.m_fontSize << " back '" << s.m_backImage << "' mode " << s.m_printMode
      << " paper " << s.m_paperSize << "}";
}

// Label fields in the order of the template items; name, text and font set are held in the code
// page and converted so failure messages stay readable.
void PrintTo(const CLayoutLabel& l, std::ostream* os) {
  *os << "{name '" << CodePageToUtf8(l.m_name) << "' kind " << l.m_kind << " text '"
      << CodePageToUtf8(l.m_text) << "' at " << l.m_left << "," << l.m_top << " size " << l.m_labelWidth
      << "x" << l.m_labelHeight << " font set '" << CodePageToUtf8(l.m_fontSet) << "' align " << l.m_textAlign
      << " printable " << l.m_printable << "}";
}

// Font set with its flags; the set and font names are converted from the code page.
void PrintTo(const CFontSet& f, std::ostream* os) {
  *os << "{set '" << CodePageToUtf8(f.m_setName) << "' font '" << CodePageToUtf8(f.m_fontName) << "' "
      << f.m_fontSize << " pad " << f.m_charPad << " bold " << f.m_bold << " underline " << f.m_underline
      << "}";
}

namespace {

// Fixture owning one CLayout per test; its helpers and the tests' Utf8ToCodePage calls run under
// the code page chosen in SetUp.
class Layout : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(platform::SetCodePage(936));
    // No reader message is expected in these tests.
    m_previous = platform::SetMessageHandler([this](std::string_view, std::string_view) { ++m_messages; });
  }
  void TearDown() override {
    // The old handler goes back first, so the lambda holding this is not called once the fixture
    // is gone; the count check follows.
    platform::SetMessageHandler(std::move(m_previous));
    EXPECT_EQ(m_messages, 0);
  }
  // Templates are read as code-page bytes, so the tests' UTF-8 literals are converted first.
  bool Load(const std::string& utf8) { return m_layout.Load(Utf8ToCodePage(utf8)); }
  // at() throws instead of reading past the end when fewer labels were loaded.
  const CLayoutLabel& Label(std::size_t i) { return *m_layout.m_page->m_labels.at(i); }
  // One label from its items.
  const CLayoutLabel& LoadLabel(const std::string& items) {
    // EXPECT instead of ASSERT because the helper returns a reference; a missing label then shows
    // up as the exception from Label.
    EXPECT_TRUE(Load("<T><LAYOUT_LABEL><L>" + items + "</L></LAYOUT_LABEL></T>"));
    EXPECT_EQ(m_layout.m_page->m_labels.size(), 1u);
    return Label(0);
  }
  CLayout m_layout;
  int m_messages = 0;
  platform::MessageHandler m_previous;
};

}  // namespace

// Every page item, including a negative paper padding and a path with a backslash, lands in its
// field.
TEST_F(Layout, ReadsEveryPageSetting) {
  ASSERT_TRUE(
      Load("<T><LAYOUT><WIDTH>1050</WIDTH><HEIGHT>700</HEIGHT><TOP_MARGIN>30</TOP_MARGIN>"
           "<BOTTOM_MARGIN>31</BOTTOM_MARGIN><LEFT_MARGIN>40</LEFT_MARGIN><RIGHT_MARGIN>41</RIGHT_MARGIN>"
           "<FONT_NAME>宋体</FONT_NAME><FONT_SIZE>20</FONT_SIZE><BK_IMAGE>c:\\form.bmp</BK_IMAGE>"
           "<PRINT_MODE>1</PRINT_MODE><PAPER_SIZE>5</PAPER_SIZE><PAPER_PADDING>-12</PAPER_PADDING>"
           "</LAYOUT></T>"));
  const CPageLayout& page = *m_layout.m_page;
  const CPageSettings expected{.m_width = 1050,
                               .m_height = 700,
                               .m_leftMargin = 40,
                               .m_rightMargin = 41,
                               .m_topMargin = 30,
                               .m_bottomMargin = 31,
                               .m_paperPadding = -12,
                               .m_fontName = Utf8ToCodePage("宋体"),
                               .m_fontSize = 20,
                               .m_backImage = "c:\\form.bmp",
                               .m_printMode = 1,
                               .m_paperSize = 5};
  // Compared as the settings base, so the page's labels play no part.
  EXPECT_EQ(static_cast<const CPageSettings&>(page), expected);

  // Clone copies every setting.
  auto copy = page.Clone();
  EXPECT_EQ(static_cast<const CPageSettings&>(*copy), static_cast<const CPageSettings&>(page));
}

// The root's own name is not checked. LAYOUT inside DATASOURCE, the lower-case layout and the
// unknown element are all skipped, yet a page still exists with zero width and font size.
TEST_F(Layout, RecognisedButEmptyTemplateHasADefaultPage) {
  ASSERT_TRUE(Load(
      "<anything><DATASOURCE><LAYOUT><WIDTH>5</WIDTH></LAYOUT></DATASOURCE><layout/><Other/></anything>"));
  ASSERT_TRUE(m_layout.m_page);
  EXPECT_EQ(m_layout.m_page->m_width, 0);
  EXPECT_EQ(m_layout.m_page->m_fontSize, 0);
  EXPECT_TRUE(m_layout.m_page->m_labels.empty());
  EXPECT_TRUE(m_layout.m_parameters.empty());
  EXPECT_TRUE(m_layout.m_fontSets.empty());
}

TEST_F(Layout, NotWellFormedTextLeavesTheTemplateEmpty) {
  // An empty text, an unclosed root and bare text all fail to parse; Load returns false and leaves
  // page, parameters and font sets empty.
  for (const char* text : {"", "<T><LAYOUT><WIDTH>1</WIDTH></LAYOUT>", "LAYOUT"}) {
    CLayout layout;
    EXPECT_FALSE(layout.Load(text)) << text;
    EXPECT_FALSE(layout.m_page);
    EXPECT_TRUE(layout.m_parameters.empty());
    EXPECT_TRUE(layout.m_fontSets.empty());
  }
}

TEST_F(Layout, TextsExpandingFarBeyondTheTemplateAreRefused) {
  // 3,000 references to 100 KB: 300 MB of label text from a 109 KB template.
  std::string refs;
  // 3000 references of 3 bytes plus the 100,000-byte entity make the template about 109 KB.
  for (int i = 0; i < 3000; ++i) refs += "&e;";
  EXPECT_FALSE(Load("<!DOCTYPE T [<!ENTITY e '" + std::string(100000, 'x') +
                    "'>]><T><LAYOUT_LABEL><L><TEXT>" + refs + "</TEXT></L></LAYOUT_LABEL></T>"));
  // A refused template leaves no page behind.
  EXPECT_FALSE(m_layout.m_page);
}

TEST_F(Layout, LabelWithoutItemsHasTheDefaults) {
  // With no items the label is printable static text at 0,0, 60 by 16, with the default font set
  // name and alignment 0.
  const CLayoutLabel& label = LoadLabel("");
  CLayoutLabel expected;
  expected.m_name = "";
  expected.m_kind = kLabelStaticText;
  expected.m_text = "";
  expected.m_left = 0;
  expected.m_top = 0;
  expected.m_labelWidth = 60;
  expected.m_labelHeight = 16;
  expected.m_fontSet = Utf8ToCodePage("默认");
  expected.m_textAlign = 0;
  expected.m_printable = true;
  EXPECT_EQ(label, expected);
  // The default set name alone makes a label use the page font.
  EXPECT_TRUE(label.UsesDefaultFont());
}

TEST_F(Layout, ReadsEveryLabelItemAndClonesAllTen) {
  // All ten items are read, including a negative top and PRINTABLE 0, and Clone carries every one
  // of them.
  const CLayoutLabel& label = LoadLabel(
      "<NAME>合计</NAME><STYLE>字段文本</STYLE><PRINTABLE>0</PRINTABLE><TEXT>￥$F{合计}</TEXT>"
      "<TEXTALIGN>1</TEXTALIGN><LEFT>640</LEFT><TOP>-3</TOP><WIDTH>320</WIDTH><HEIGHT>32</HEIGHT>"
      "<FONT_SET>金额</FONT_SET>");
  CLayoutLabel expected;
  expected.m_name = Utf8ToCodePage("合计");
  expected.m_kind = kLabelFieldText;
  expected.m_printable = false;
  expected.m_text = Utf8ToCodePage("￥$F{合计}");
  expected.m_textAlign = 1;
  expected.m_left = 640;
  expected.m_top = -3;
  expected.m_labelWidth = 320;
  expected.m_labelHeight = 32;
  expected.m_fontSet = Utf8ToCodePage("金额");
  EXPECT_EQ(label, expected);
  EXPECT_EQ(*label.Clone(), expected);
  // Any other set name means the label's font comes from a font set.
  EXPECT_FALSE(label.UsesDefaultFont());
}

// A later valid STYLE replaces an earlier one, but an unknown value, even one with a trailing
// blank, leaves the kind unchanged. PRINTABLE false, no, empty or " 0" all leave the label
// printable. The last TEXT wins, an empty one clears it, and the text inside child elements is
// joined. An empty FONT_SET keeps the earlier name or the default, and lower-case item names are
// ignored.
TEST_F(Layout, LabelItemValueRules) {
  struct Case {
    const char* items;
    int kind;
    bool printable;
    const char* text;
    const char* fontSet;
  } cases[] = {
      {"<STYLE>区域线条</STYLE>", 2, true, "", "默认"},
      {"<STYLE>图像</STYLE>", 3, true, "", "默认"},
      {"<STYLE>字段文本</STYLE><STYLE>静态文本</STYLE>", 0, true, "", "默认"},
      {"<STYLE>字段文本</STYLE><STYLE>字段文本 </STYLE>", 1, true, "", "默认"},  // trailing blank: unchanged
      {"<STYLE>field</STYLE>", 0, true, "", "默认"},
      {"<PRINTABLE>false</PRINTABLE>", 0, true, "", "默认"},
      {"<PRINTABLE>no</PRINTABLE>", 0, true, "", "默认"},
      {"<PRINTABLE></PRINTABLE>", 0, true, "", "默认"},
      {"<PRINTABLE> 0</PRINTABLE>", 0, true, "", "默认"},
      {"<TEXT>a</TEXT><TEXT>b</TEXT>", 0, true, "b", "默认"},
      {"<TEXT>a</TEXT><TEXT/>", 0, true, "", "默认"},
      {"<TEXT>x<b>y</b>z</TEXT>", 0, true, "xyz", "默认"},
      {"<FONT_SET></FONT_SET>", 0, true, "", "默认"},
      {"<FONT_SET>正文</FONT_SET><FONT_SET/>", 0, true, "", "正文"},
      {"<text>lower</text><Style>图像</Style>", 0, true, "", "默认"},
  };
  // Each case loads into its own CLayout, so no earlier case's label can be read back as label 0.
  for (const Case& c : cases) {
    CLayout layout;
    ASSERT_TRUE(layout.Load(
        Utf8ToCodePage(std::string("<T><LAYOUT_LABEL><L>") + c.items + "</L></LAYOUT_LABEL></T>")));
    const CLayoutLabel& label = *layout.m_page->m_labels.at(0);
    EXPECT_EQ(label.m_kind, c.kind) << c.items;
    EXPECT_EQ(label.m_printable, c.printable) << c.items;
    EXPECT_EQ(CodePageToUtf8(label.m_text), c.text) << c.items;
    EXPECT_EQ(CodePageToUtf8(label.m_fontSet), c.fontSet) << c.items;
  }
}

// Leading blanks, tab and newline included, and one sign are skipped, and digits are read up to
// the first other character. A sign followed by a blank, or no digit at all, gives 0. Values
// beyond int stop at its limits: eleven nines become 2147483647, their negative -2147483648.
TEST(ParseInteger, ReadsLeadingDecimalDigitsOnly) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"42", 42},
               {"  -17", -17},
               {"+8", 8},
               {"12mm", 12},
               {"", 0},
               {"abc", 0},
               {"- 5", 0},
               {"true", 0},
               {"\t\n 7", 7},
               {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1},
               {"-2147483648", -2147483647 - 1},
               {"3.9", 3}};
  for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

// Labels from LAYOUT_LABEL sections before and after the LAYOUT sections go to the one page, and
// both LAYOUT sections contribute their settings.
TEST_F(Layout, LabelsBeforeTheLayoutSectionLandOnTheSamePage) {
  ASSERT_TRUE(Load(
      "<T>\n  <LAYOUT_LABEL>\n    <L><NAME>a</NAME></L>\n    <!-- 注释 -->\n    <L><NAME>b</NAME></L>\n  "
      "</LAYOUT_LABEL>\n  <LAYOUT><WIDTH>800</WIDTH></LAYOUT>\n  <LAYOUT><HEIGHT>600</HEIGHT></LAYOUT>"
      "<LAYOUT_LABEL><L><NAME>c</NAME></L></LAYOUT_LABEL></T>"));
  const CPageLayout& page = *m_layout.m_page;
  EXPECT_EQ(page.m_width, 800);
  EXPECT_EQ(page.m_height, 600);
  // The comment yields a label with defaults; the blanks between the elements yield nothing.
  ASSERT_EQ(page.m_labels.size(), 4u);
  EXPECT_EQ(Label(0).m_name, "a");
  // The comment's label carries the defaults: an empty name and width 60.
  EXPECT_EQ(Label(1).m_name, "");
  EXPECT_EQ(Label(1).m_labelWidth, 60);
  EXPECT_EQ(Label(2).m_name, "b");
  EXPECT_EQ(Label(3).m_name, "c");
}

// All three P entries are kept across the two PARAMETERS sections, but lookup returns the first
// with the name. Matching is exact, so a different case, a trailing blank or an empty name finds
// nothing.
TEST_F(Layout, ParametersAndLookupTakeTheFirstOfAName) {
  ASSERT_TRUE(Load(
      "<T><PARAMETERS><P><NAME>TITLE</NAME><DATATYPE>字符串</DATATYPE>"
      "<DEFAULT_VALUE>收款收据</DEFAULT_VALUE></P><P><NAME>TITLE</NAME><DEFAULT_VALUE>second</DEFAULT_VALUE>"
      "</P></PARAMETERS><PARAMETERS><P><NAME>X</NAME></P></PARAMETERS></T>"));
  ASSERT_EQ(m_layout.m_parameters.size(), 3u);
  ASSERT_NE(m_layout.FindParameter("TITLE"), nullptr);
  EXPECT_EQ(CodePageToUtf8(m_layout.FindParameter("TITLE")->m_defaultValue), "收款收据");
  // A parameter without DEFAULT_VALUE has an empty default.
  EXPECT_EQ(m_layout.FindParameter("X")->m_defaultValue, "");
  EXPECT_EQ(m_layout.FindParameter("title"), nullptr);
  EXPECT_EQ(m_layout.FindParameter("TITLE "), nullptr);
  EXPECT_EQ(m_layout.FindParameter(""), nullptr);
}

// Items a set omits default to size 8, padding 0 and an empty font name; FONT_UNDERLINE -2 still
// turns underline on, so the flag is not tied to 1.
TEST_F(Layout, FontSetsWithDefaultsFlagsAndLookup) {
  ASSERT_TRUE(
      Load("<T><FONTSETS>"
           "<F><SETNAME>标题</SETNAME><FONT_NAME>黑体</FONT_NAME><FONT_SIZE>44</FONT_SIZE>"
           "<FONT_BOLD>1</FONT_BOLD><FONT_UNDERLINE>-2</FONT_UNDERLINE><FONT_CHARPAD>24</FONT_CHARPAD></F>"
           "<F><SETNAME>标题</SETNAME><FONT_BOLD>true</FONT_BOLD></F>"
           "<F><SETNAME>默认</SETNAME></F>"
           "</FONTSETS></T>"));
  ASSERT_EQ(m_layout.m_fontSets.size(), 3u);
  const CFontSet& title = *m_layout.m_fontSets[0];
  EXPECT_EQ(title, (CFontSet{.m_setName = Utf8ToCodePage("标题"),
                             .m_fontName = Utf8ToCodePage("黑体"),
                             .m_fontSize = 44,
                             .m_charPad = 24,
                             .m_bold = true,
                             .m_underline = true}));
  // "true" has no leading digits: not bold.
  EXPECT_EQ(*m_layout.m_fontSets[1], (CFontSet{.m_setName = Utf8ToCodePage("标题"),
                                               .m_fontName = "",
                                               .m_fontSize = 8,
                                               .m_charPad = 0,
                                               .m_bold = false,
                                               .m_underline = false}));

  // Two sets share a name, and lookup returns the first.
  EXPECT_EQ(FindFontSet(m_layout.m_fontSets, Utf8ToCodePage("标题")), &title);
  EXPECT_EQ(FindFontSet(m_layout.m_fontSets, "none"), nullptr);
  EXPECT_EQ(*title.Clone(), title);

  // A label naming "默认" uses the page font even though a font set of that name exists.
  CLayoutLabel label;
  label.m_fontSet = Utf8ToCodePage("默认");
  EXPECT_TRUE(label.UsesDefaultFont());
  // A trailing blank makes the name differ from the default, so a font set is used.
  label.m_fontSet = Utf8ToCodePage("默认 ");
  EXPECT_FALSE(label.UsesDefaultFont());
}

// Section names count only as children of the root; the same elements one level deeper leave the
// page width at 0 and add no font sets.
TEST_F(Layout, NestedSectionNamesAreNotSections) {
  ASSERT_TRUE(Load("<T><X><LAYOUT><WIDTH>9</WIDTH></LAYOUT><FONTSETS><F/></FONTSETS></X></T>"));
  EXPECT_EQ(m_layout.m_page->m_width, 0);
  EXPECT_TRUE(m_layout.m_fontSets.empty());
}

TEST_F(Layout, UnderUtf8CodePageTheNamesStillMatch) {
  // Under this code page, code-page strings are UTF-8 themselves, so the font set equals the plain
  // literal and the style and default names still match.
  ASSERT_TRUE(platform::SetCodePage(65001));
  const CLayoutLabel& label = LoadLabel("<STYLE>字段文本</STYLE><FONT_SET/>");
  EXPECT_EQ(label.m_kind, kLabelFieldText);
  EXPECT_EQ(label.m_fontSet, "默认");
  EXPECT_TRUE(label.UsesDefaultFont());
}
