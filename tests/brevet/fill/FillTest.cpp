/*
 * Checks CTicketDocument::FillDocument. It builds one prepared page per record, with the
 * document's own copies of the page settings and font sets. Labels that name a row or column field
 * are copied once per sub-record, stepping down by the label height or right by its width. All
 * other labels keep template order and their unresolved references. The Fill fixture always clears
 * pages with ResetPages before filling, so a second FillOnce shows what a refill keeps.
 */
#include <vector>

#include "FillFixture.h"

namespace {

// One record with three direct sub-records. The second holds a nested sub-record, which the
// expansions never reach ("deep" appears in no expected text). The third has no NAME, so its row
// copy comes out empty.
const char* kThreeSubRecords =
    "<record><column name='NO' value='1'/>"
    "<subrecord><column name='NAME' value='水泥'/><column name='QTY' value='20'/></subrecord>"
    "<subrecord><column name='NAME' value='钢筋'/><column name='QTY' value='3'/>"
    "<subrecord><column name='NAME' value='deep'/></subrecord></subrecord>"
    "<subrecord><column name='QTY' value='15'/></subrecord></record>";

class Fill : public FillFixture {
 protected:
  void FillOnce() {
    m_document.ResetPages();
    m_document.FillDocument(m_layout, m_data);
  }
  // at() throws on a page index past the filled pages instead of reading past the end.
  const CPreparedLabelList& Labels(std::size_t page) { return m_document.m_pages.at(page)->m_labels; }
  std::vector<std::string> Texts(std::size_t page) {
    std::vector<std::string> texts;
    for (const auto& label : Labels(page)) texts.push_back(Text(label));
    return texts;
  }
  CTicketDocument m_document;
};

}  // namespace

TEST(TicketDocument, NewDocumentIsEmpty) {
  CTicketDocument document;
  EXPECT_TRUE(document.m_pages.empty());
  EXPECT_TRUE(document.m_fontSets.empty());
  EXPECT_FALSE(document.PageCursor());
  EXPECT_FALSE(document.m_pageSettings);
  EXPECT_EQ(document.FirstPage(), 0);
  EXPECT_EQ(document.LastPage(), 0);
  EXPECT_EQ(document.GetPageCount(), 0);
  document.StartPageWalk();
  EXPECT_EQ(document.NextPage(), nullptr);
}

TEST_F(Fill, OnePagePerRecordInRecordOrderWithTheInvariants) {
  // Two font sets share the name 标题, and only the second sets size 9. The lookup at the end
  // returns size 8, so it does not land on the second duplicate.
  LoadTemplate(FieldLabel("No. $F{NO}") + "<L><TEXT>static $F{NO}</TEXT></L>",
               "<FONTSETS><F><SETNAME>标题</SETNAME></F><F><SETNAME>标题</SETNAME><FONT_SIZE>9</FONT_SIZE></"
               "F></FONTSETS>");
  LoadData(
      "<record><column name='NO' value='1'/></record><record><column name='NO' value='2'/></record>"
      "<record><column name='NO' value='3'/></record>");
  FillOnce();
  ASSERT_EQ(m_document.GetPageCount(), 3);
  EXPECT_EQ(m_document.FirstPage(), 0);
  EXPECT_EQ(m_document.LastPage(), 2);
  EXPECT_EQ(m_document.PageCursor(), std::optional<std::size_t>(0));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m_document.m_pages[i]->m_pageSettings, m_document.m_pageSettings.get());
    // The second label has no field-text style, so its $F{NO} stays as written on every page.
    EXPECT_EQ(Texts(i), (std::vector<std::string>{"No. " + std::to_string(i + 1), "static $F{NO}"}));
  }
  EXPECT_EQ(m_document.m_pageSettings->m_width, 1050);
  // The document's page settings hold no labels; each page carries its own.
  EXPECT_TRUE(m_document.m_pageSettings->m_labels.empty());
  // The copies do not point into the template.
  EXPECT_NE(m_document.m_pageSettings.get(), m_layout.m_page.get());
  ASSERT_EQ(m_document.m_fontSets.size(), 2u);
  EXPECT_NE(m_document.m_fontSets[0].get(), m_layout.m_fontSets[0].get());
  // The name is converted to the code page because the font sets are stored in it.
  EXPECT_EQ(FindFontSet(m_document.m_fontSets, platform::Utf8ToCodePage("标题"))->m_fontSize, 8);

  // The page walk gives the pages in order.
  m_document.StartPageWalk();
  std::vector<CPreparedLayout*> walked;
  while (CPreparedLayout* page = m_document.NextPage()) walked.push_back(page);
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[2], m_document.m_pages[2].get());
}

TEST_F(Fill, NoRecordsGiveNoPagesButTheCopies) {
  // With no records there are no pages and LastPage is -1, but the settings and font-set copies
  // are still made.
  LoadTemplate(FieldLabel("$F{NO}"), "<FONTSETS><F/></FONTSETS>");
  LoadData("");
  FillOnce();
  EXPECT_EQ(m_document.GetPageCount(), 0);
  EXPECT_EQ(m_document.LastPage(), -1);
  EXPECT_EQ(m_document.FirstPage(), 0);
  EXPECT_FALSE(m_document.PageCursor());
  EXPECT_TRUE(m_document.m_pageSettings);
  EXPECT_EQ(m_document.m_fontSets.size(), 1u);
}

TEST_F(Fill, TemplateWithoutLabelsGivesEmptyPages) {
  LoadTemplate("");
  LoadData("<record/><record/>");
  FillOnce();
  ASSERT_EQ(m_document.GetPageCount(), 2);
  EXPECT_TRUE(Labels(0).empty());
}

// The row label sits at top 100 with height 16, so its copies land at 100, 116 and 132. The column
// label sits at left 10 with width 60, so its copies land at 10, 70 and 130. Row copies keep the
// font set, alignment, printable flag and kind of their template label.
TEST_F(Fill, RowsGoDownAndColumnsGoRightPerSubRecord) {
  LoadTemplate(
      "<L><STYLE>字段文本</STYLE><TEXT>$FR{NAME}</TEXT><LEFT>10</LEFT><TOP>100</TOP><WIDTH>60</WIDTH>"
      "<HEIGHT>16</HEIGHT><FONT_SET>正文</FONT_SET><TEXTALIGN>1</TEXTALIGN><PRINTABLE>0</PRINTABLE></L>"
      "<L><STYLE>字段文本</STYLE><TEXT>$FD{QTY}件</TEXT><LEFT>10</LEFT><TOP>50</TOP><WIDTH>60</WIDTH></L>");
  LoadData(kThreeSubRecords);
  FillOnce();
  const CPreparedLabelList& labels = Labels(0);
  ASSERT_EQ(labels.size(), 6u);
  // All row copies come before all column copies, in template order. The third sub-record has no
  // NAME, so its row text is empty.
  EXPECT_EQ(Texts(0), (std::vector<std::string>{"水泥", "钢筋", "", "20件", "3件", "15件"}));
  for (int n = 0; n < 3; ++n) {
    const CLayoutLabel& row = labels[n];
    EXPECT_EQ(row.m_top, 100 + 16 * n);
    EXPECT_EQ(row.m_left, 10);
    EXPECT_EQ(row.m_labelWidth, 60);
    EXPECT_EQ(row.m_labelHeight, 16);
    EXPECT_EQ(platform::CodePageToUtf8(row.m_fontSet), "正文");
    EXPECT_EQ(row.m_textAlign, 1);
    EXPECT_FALSE(row.m_printable);
    EXPECT_EQ(row.m_kind, kLabelFieldText);
    const CLayoutLabel& column = labels[3 + n];
    EXPECT_EQ(column.m_left, 10 + 60 * n);
    EXPECT_EQ(column.m_top, 50);
  }
}

// Each label is expanded once, by its first row name. The third copy's top, 40 + 2 * 16 = 72,
// shows copies step 16 down even though the label gives no HEIGHT.
TEST_F(Fill, ExpansionDetails) {
  struct Case {
    const char* text;
    std::vector<std::string> texts;
  } cases[] = {
      // Only the first name is replaced; the other reference prints as written.
      {"$FR{NAME}/$FR{QTY}", {"水泥/$FR{QTY}", "钢筋/$FR{QTY}", "/$FR{QTY}"}},
      // A parameter reference prints as written in every copy.
      {"$P{U} $FR{QTY}", {"$P{U} 20", "$P{U} 3", "$P{U} 15"}},
      // Rows win over columns; the column reference stays.
      {"$FD{QTY}:$FR{NAME}", {"$FD{QTY}:水泥", "$FD{QTY}:钢筋", "$FD{QTY}:"}},
  };
  for (const Case& c : cases) {
    CLayout layout;
    ASSERT_TRUE(layout.Load(platform::Utf8ToCodePage(
        "<T><PARAMETERS><P><NAME>U</NAME><DEFAULT_VALUE>元</DEFAULT_VALUE></P></PARAMETERS><LAYOUT_LABEL>" +
        FieldLabel(c.text, 5, 40) + "</LAYOUT_LABEL></T>")));
    CXMLDataSet data;
    ASSERT_TRUE(data.Load(platform::Utf8ToCodePage(std::string("<d>") + kThreeSubRecords + "</d>")));
    CTicketDocument document;
    document.FillDocument(layout, data);
    std::vector<std::string> texts;
    for (const auto& label : document.m_pages.at(0)->m_labels) texts.push_back(Text(label));
    EXPECT_EQ(texts, c.texts) << c.text;
    EXPECT_EQ(document.m_pages[0]->m_labels[2].m_top, 40 + 2 * 16) << c.text;
    EXPECT_EQ(document.m_pages[0]->m_labels[2].m_left, 5) << c.text;
  }
}

TEST_F(Fill, RowLabelWithoutSubRecordsStaysOnceEmpty) {
  // A row label on a record with no sub-records gives one empty copy at the template's own
  // position.
  LoadTemplate(FieldLabel("$FR{NAME}", 7, 100));
  LoadData("<record><column name='NAME' value='x'/></record>");
  FillOnce();
  ASSERT_EQ(Labels(0).size(), 1u);
  EXPECT_EQ(Text(Labels(0)[0]), "");
  EXPECT_EQ(Labels(0)[0].m_top, 100);
  EXPECT_EQ(Labels(0)[0].m_left, 7);
}

TEST_F(Fill, LabelsKeepTemplateOrderAroundExpansions) {
  // Expanded copies are spliced in where their template label stood. Area-line and image labels
  // keep their references as written.
  LoadTemplate(
      FieldLabel("head $F{NO}") + FieldLabel("$FR{NAME}") + FieldLabel("$FR{QTY}") +
      "<L><STYLE>区域线条</STYLE><TEXT>$FR{NAME}</TEXT></L><L><STYLE>图像</STYLE><TEXT>$F{NO}</TEXT></L>");
  LoadData(kThreeSubRecords);
  FillOnce();
  EXPECT_EQ(Texts(0),
            (std::vector<std::string>{"head 1", "水泥", "钢筋", "", "20", "3", "15", "$FR{NAME}", "$F{NO}"}));
}

TEST_F(Fill, FarOffCopiesSaturateInsteadOfOverflowing) {
  // 2147483000 + 1000 would pass INT_MAX (2147483647), so the second copy's top is clamped to
  // INT_MAX rather than wrapping negative.
  LoadTemplate(
      "<L><STYLE>字段文本</STYLE><TEXT>$FR{NAME}</TEXT><TOP>2147483000</TOP><HEIGHT>1000</HEIGHT></L>");
  LoadData(kThreeSubRecords);
  FillOnce();
  ASSERT_EQ(Labels(0).size(), 3u);
  EXPECT_EQ(Labels(0)[0].m_top, 2147483000);
  EXPECT_EQ(Labels(0)[1].m_top, 2147483647);
}

TEST_F(Fill, RefillingKeepsOneSetOfCopiesAndResetKeepsThem) {
  LoadTemplate(FieldLabel("$F{NO}"), "<FONTSETS><F/><F/></FONTSETS>");
  LoadData("<record><column name='NO' value='1'/></record>");
  FillOnce();
  // A second fill does not append another set of font-set copies.
  FillOnce();
  EXPECT_EQ(m_document.m_fontSets.size(), 2u);
  EXPECT_EQ(m_document.GetPageCount(), 1);
  m_document.ResetPages();
  EXPECT_EQ(m_document.GetPageCount(), 0);
  EXPECT_FALSE(m_document.PageCursor());
  EXPECT_EQ(m_document.m_fontSets.size(), 2u);
  EXPECT_TRUE(m_document.m_pageSettings);
  // After a reset LastPage is 0, unlike the -1 left by a fill with no records.
  EXPECT_EQ(m_document.LastPage(), 0);
}
