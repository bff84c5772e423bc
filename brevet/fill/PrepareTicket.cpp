/*
 * Runs the checks of preparing a ticket in a fixed order. Only when both template and data read
 * through does it move the filled pages, font sets and page settings into the caller's document.
 * Records are read one at a time and filled into a separate document through a CRecordFiller until
 * pagesToPrepare pages exist. Later records are only counted. The message texts and the split of
 * messages into template and data messages sit beside these checks.
 */
#include "brevet/fill/PrepareTicket.h"

#include <algorithm>
#include <climits>

#include "brevet/data/CRecordReader.h"
#include "brevet/fill/CRecordFiller.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"
#include "platform/xml/XmlDocument.h"

namespace {

// templateOwned and dataOwned, when given, are the strings that hold the texts; each is freed
// once its text has been read.
std::optional<ETicketMessage> Prepare(std::string_view templetXml, std::string_view ticketXmlData,
                                      std::string* templateOwned, std::string* dataOwned,
                                      std::unique_ptr<CLayout>& layout, CTicketDocument& document,
                                      std::size_t pagesToPrepare) {
  auto release = [](std::string* owned) {
    // Swapping with an empty string frees the buffer, which clear would keep.
    if (owned) std::string().swap(*owned);
  };
  if (templetXml.empty()) return ETicketMessage::kNoTemplate;
  if (ticketXmlData.empty()) return ETicketMessage::kNoData;
  if (!layout) {
    layout = std::make_unique<CLayout>();
    bool overLimit = false;
    // overLimit tells whether a failure came from a size limit, which chooses between the two
    // template messages.
    const bool read = layout->Load(templetXml, &overLimit);
    release(templateOwned);
    if (!read) {
      layout.reset();
      return overLimit ? ETicketMessage::kTemplateOverLimit : ETicketMessage::kTemplateFormat;
    }
  }
  // Also frees the template text when a held layout meant it was never read.
  release(templateOwned);
  // Filled aside: the document keeps what it shows until the whole data has proved readable.
  CTicketDocument filled;
  CRecordFiller filler(*layout, filled);
  CPageList pages;
  CRecordReader reader;
  const ERecordsRead read = reader.Read(ticketXmlData, [&](std::unique_ptr<CRecord> record, std::size_t) {
    // Records beyond pagesToPrepare are still read, so format and limit errors are found anywhere
    // in the data. With the default limit, every record gets a page.
    if (pages.size() < pagesToPrepare) pages.push_back(filler.Fill(std::move(record)));
    return true;
  });
  release(dataOwned);
  if (read != ERecordsRead::kAll) {
    // Any outcome short of reading every record gives one of the two data messages, with document
    // still untouched.
    return reader.OverLimit() ? ETicketMessage::kDataOverLimit : ETicketMessage::kDataFormat;
  }
  document.ResetPages();
  document.m_fontSets = std::move(filled.m_fontSets);
  document.m_pageSettings = std::move(filled.m_pageSettings);  // the pages' settings, moved whole
  // The count is clamped to INT_MAX to fit GetPageCount. For example, 10 records with
  // pagesToPrepare 3 give 3 pages and 7 counted only.
  document.SetPages(std::move(pages), static_cast<int>(std::min<std::size_t>(reader.RecordsRead(), INT_MAX)));
  return std::nullopt;
}

// The limits a text that the page hands over may pass, named whichever it passed.
std::string SizeLimitsWords() {
  return platform::XmlLimitWords(platform::EXmlLimit::kPiece) + "，" +
         platform::XmlLimitWords(platform::EXmlLimit::kName);
}

}  // namespace

std::string TicketMessageText(ETicketMessage message) {
  // Each enumerator returns its own text. The final empty string is reached only by a value
  // outside the enum.
  switch (message) {
    case ETicketMessage::kNoTemplate:
      return platform::Utf8ToCodePage("对不起，打印模板未设置！");
    case ETicketMessage::kNoData:
      return platform::Utf8ToCodePage("对不起，打印数据为空！");
    case ETicketMessage::kTemplateFormat:
      return platform::Utf8ToCodePage("对不起，模板格式错误！");
    case ETicketMessage::kDataFormat:
      return platform::Utf8ToCodePage("对不起，打印数据格式错误！");
    case ETicketMessage::kTemplateOverLimit:
      return platform::Utf8ToCodePage("对不起，打印模板超过大小上限：" + SizeLimitsWords() + "！");
    case ETicketMessage::kDataOverLimit:
      return platform::Utf8ToCodePage("对不起，打印数据超过大小上限：" + SizeLimitsWords() + "！");
  }
  return {};
}

bool ConcernsTemplate(ETicketMessage message) {
  return message == ETicketMessage::kNoTemplate || message == ETicketMessage::kTemplateFormat ||
         message == ETicketMessage::kTemplateOverLimit;
}

std::optional<ETicketMessage> PrepareTicket(const std::string& templetXml, const std::string& ticketXmlData,
                                            std::unique_ptr<CLayout>& layout, CTicketDocument& document,
                                            std::size_t pagesToPrepare) {
  // The strings are only borrowed, so nothing is freed.
  return Prepare(templetXml, ticketXmlData, nullptr, nullptr, layout, document, pagesToPrepare);
}

std::optional<ETicketMessage> PrepareTicket(std::string&& templetXml, std::string&& ticketXmlData,
                                            std::unique_ptr<CLayout>& layout, CTicketDocument& document) {
  // Both texts are freed once read, and every record is filled.
  return Prepare(templetXml, ticketXmlData, &templetXml, &ticketXmlData, layout, document,
                 std::numeric_limits<std::size_t>::max());
}
