// Preparing a ticket: which message wins, what happens to the template and the document after each.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "brevet/fill/CTicketDocument.h"
#include "brevet/fill/PrepareTicket.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"

namespace {

// Converts test text from UTF-8 into the current code page, as PrepareTicket expects.
std::string Cp(const std::string& utf8) { return platform::Utf8ToCodePage(utf8); }

const std::string kTemplate =
    "<T><LAYOUT><WIDTH>300</WIDTH></LAYOUT><LAYOUT_LABEL><L><STYLE>字段文本</STYLE>"
    "<TEXT>号$F{NO}</TEXT></L></LAYOUT_LABEL></T>";
const std::string kOtherTemplate = "<T><LAYOUT><WIDTH>999</WIDTH></LAYOUT></T>";
const std::string kData =
    "<d><record><column name='NO' value='1'/></record>"
    "<record><column name='NO' value='2'/></record></d>";
const std::string kEarlierData = "<d><record><column name='NO' value='7'/></record></d>";
// An unclosed element, so it fails to load both as a template and as data.
const std::string kBad = "<T><LAYOUT>";

class PrepareTicketTest : public testing::Test {
 protected:
  // Any message shown counts in m_shown, and TearDown expects none. PrepareTicket may only return
  // its message, never show it. The previous handler is put back after each test.
  void SetUp() override {
    ASSERT_TRUE(platform::SetCodePage(936));
    // The step only names its message; showing it is the host's part.
    m_previous = platform::SetMessageHandler([this](std::string_view, std::string_view) { ++m_shown; });
  }
  void TearDown() override {
    platform::SetMessageHandler(std::move(m_previous));
    EXPECT_EQ(m_shown, 0);
  }

  int m_shown = 0;
  platform::MessageHandler m_previous;
};

}  // namespace

// The checks run in this order: missing template, missing data, template format, data format. Data
// holding only spaces is not taken as missing and fails as a data format error. On any failure the
// document keeps the earlier ticket's single page and its width of 999.
TEST_F(PrepareTicketTest, ChecksInTheirOrderAndTheDocumentAfterEach) {
  struct Case {
    const char* name;
    std::string templetXml, ticketXmlData;
    std::optional<ETicketMessage> message;
    bool templateKept;
  } cases[] = {
      {"both empty", "", "", ETicketMessage::kNoTemplate, false},
      {"data empty, template unread", kBad, "", ETicketMessage::kNoData, false},
      {"template before data", kBad, kBad, ETicketMessage::kTemplateFormat, false},
      {"data text wrong", kTemplate, kBad, ETicketMessage::kDataFormat, true},
      {"whitespace data goes to the reader", kTemplate, "  ", ETicketMessage::kDataFormat, true},
      {"both fine", kTemplate, kData, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // A document holding an earlier ticket, and no template read yet.
    CTicketDocument document;
    std::unique_ptr<CLayout> earlier;
    // First fills the document from another template (width 999) and one record, so a failure can
    // be seen to leave it untouched.
    ASSERT_EQ(PrepareTicket(Cp(kOtherTemplate), Cp(kEarlierData), earlier, document), std::nullopt);
    const CPreparedLayout* earlierPage = document.m_pages.at(0).get();

    std::unique_ptr<CLayout> layout;
    EXPECT_EQ(PrepareTicket(Cp(c.templetXml), Cp(c.ticketXmlData), layout, document), c.message) << c.name;
    EXPECT_EQ(layout != nullptr, c.templateKept) << c.name;
    if (c.message) {
      ASSERT_EQ(document.GetPageCount(), 1) << c.name;
      EXPECT_EQ(document.m_pages[0].get(), earlierPage) << c.name;
      EXPECT_EQ(document.m_pageSettings->m_width, 999) << c.name;
    } else {
      ASSERT_EQ(document.GetPageCount(), 2) << c.name;
      EXPECT_EQ(document.m_pageSettings->m_width, 300);
      EXPECT_EQ(document.m_pages[1]->m_labels.at(0).m_text, Cp("号2"));
      EXPECT_EQ(document.LastPage(), 1);
    }
  }
}

// A failed template read leaves layout null, so the next call reads the template again. Once a
// template is held, later template text is ignored: the width stays 300 while the new data gives
// 号7. An empty template text is still refused, and the held template is kept.
TEST_F(PrepareTicketTest, ATemplateReadIsKeptAndAFailedOneIsReadAgain) {
  CTicketDocument document;
  std::unique_ptr<CLayout> layout;
  EXPECT_EQ(PrepareTicket(Cp(kBad), Cp(kData), layout, document), ETicketMessage::kTemplateFormat);
  EXPECT_EQ(PrepareTicket(Cp(kTemplate), Cp(kData), layout, document), std::nullopt);
  const CLayout* read = layout.get();
  ASSERT_NE(read, nullptr);

  // A later template text does not reach the template read, but an empty one is still refused.
  EXPECT_EQ(PrepareTicket(Cp(kOtherTemplate), Cp(kEarlierData), layout, document), std::nullopt);
  EXPECT_EQ(layout.get(), read);
  EXPECT_EQ(document.m_pageSettings->m_width, 300);
  EXPECT_EQ(document.m_pages.at(0)->m_labels.at(0).m_text, Cp("号7"));
  EXPECT_EQ(PrepareTicket(std::string(), Cp(kData), layout, document), ETicketMessage::kNoTemplate);
  EXPECT_EQ(layout.get(), read);
}

// Texts passed as rvalues are emptied once read. When the template fails, the data text keeps its
// contents because it is never read. Texts passed as lvalues are left as they were.
TEST_F(PrepareTicketTest, GivenTextsAreFreedOnceRead) {
  struct Case {
    std::string templetXml, ticketXmlData;
    std::optional<ETicketMessage> message;
    bool templateFreed, dataFreed;
  } cases[] = {
      {kTemplate, kData, std::nullopt, true, true},
      {kTemplate, kBad, ETicketMessage::kDataFormat, true, true},
      {kBad, kData, ETicketMessage::kTemplateFormat, true, false},  // the data is never read
  };
  for (const Case& c : cases) {
    CTicketDocument document;
    std::unique_ptr<CLayout> layout;
    std::string templetXml = Cp(c.templetXml), ticketXmlData = Cp(c.ticketXmlData);
    EXPECT_EQ(PrepareTicket(std::move(templetXml), std::move(ticketXmlData), layout, document), c.message);
    EXPECT_EQ(templetXml.empty(), c.templateFreed) << c.templetXml;
    EXPECT_EQ(ticketXmlData.empty(), c.dataFreed) << c.ticketXmlData;
  }

  // Texts the caller keeps stay as they were.
  CTicketDocument document;
  std::unique_ptr<CLayout> layout;
  const std::string templetXml = Cp(kTemplate), ticketXmlData = Cp(kData);
  EXPECT_EQ(PrepareTicket(templetXml, ticketXmlData, layout, document), std::nullopt);
  EXPECT_EQ(templetXml, Cp(kTemplate));
  EXPECT_EQ(ticketXmlData, Cp(kData));
}

// The last argument caps the pages built, but GetPageCount and LastPage count every record. For
// example, 25 records with a cap of 20 give 20 pages, a count of 25 and LastPage 24, and the last
// page built reads 号20.
TEST_F(PrepareTicketTest, FillsOnlyThePagesAskedForAndCountsEveryRecord) {
  auto data = [](int records, const std::string& last) {
    std::string text = "<d>";
    for (int i = 1; i <= records; ++i)
      text += "<record><column name='NO' value='" + std::to_string(i) + "'/></record>";
    return text + last + "</d>";
  };
  const struct {
    const char* name;
    int records;
    std::size_t toPrepare;
    std::size_t prepared;
  } cases[] = {
      {"more records than pages", 25, 20, 20},
      {"fewer records than pages", 3, 20, 3},
      {"none", 0, 20, 0},
  };
  for (const auto& c : cases) {
    CTicketDocument document;
    std::unique_ptr<CLayout> layout;
    ASSERT_EQ(PrepareTicket(Cp(kTemplate), Cp(data(c.records, "")), layout, document, c.toPrepare),
              std::nullopt);
    EXPECT_EQ(document.m_pages.size(), c.prepared) << c.name;
    EXPECT_EQ(document.GetPageCount(), c.records) << c.name;
    EXPECT_EQ(document.LastPage(), c.records - 1) << c.name;
    if (c.prepared > 0) {
      EXPECT_EQ(document.m_pages.back()->m_labels.at(0).m_text, Cp("号" + std::to_string(c.prepared)));
    }
  }

  // A record past the prepared pages is still read: its fault is the data's, and the document keeps
  // what it held.
  CTicketDocument document;
  std::unique_ptr<CLayout> layout;
  // Primes the document with one page reading 号7. Both failures below then have to leave that page
  // in place.
  ASSERT_EQ(PrepareTicket(Cp(kTemplate), Cp(kEarlierData), layout, document, 20), std::nullopt);
  // The faulty record comes after the 25 good ones, past the cap of 20, yet it still fails the
  // whole data.
  EXPECT_EQ(PrepareTicket(Cp(kTemplate), Cp(data(25, "<record><column name='NO'/></record>")), layout,
                          document, 20),
            ETicketMessage::kDataFormat);
  EXPECT_EQ(PrepareTicket(Cp(kTemplate), Cp(data(25, "<record>")), layout, document, 20),
            ETicketMessage::kDataFormat);
  ASSERT_EQ(document.GetPageCount(), 1);
  EXPECT_EQ(document.m_pages.at(0)->m_labels.at(0).m_text, Cp("号7"));
}
