#include "brevet/fill/PrepareTicket.h"

#include <algorithm>
#include <climits>

#include "brevet/data/CRecordReader.h"
#include "brevet/fill/CRecordFiller.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"

namespace {

// templateOwned and dataOwned, when given, are the strings that hold the texts; each is freed
// once its text has been read.
std::optional<ETicketMessage> Prepare(std::string_view templetXml, std::string_view ticketXmlData,
                                      std::string* templateOwned, std::string* dataOwned,
                                      std::unique_ptr<CLayout>& layout, CTicketDocument& document,
                                      std::size_t pagesToPrepare) {
  auto release = [](std::string* owned) {
    if (owned) std::string().swap(*owned);
  };
  if (templetXml.empty()) return ETicketMessage::kNoTemplate;
  if (ticketXmlData.empty()) return ETicketMessage::kNoData;
  if (!layout) {
    layout = std::make_unique<CLayout>();
    const bool read = layout->Load(templetXml);
    release(templateOwned);
    if (!read) {
      layout.reset();
      return ETicketMessage::kTemplateFormat;
    }
  }
  release(templateOwned);
  // Filled aside: the document keeps what it shows until the whole data has proved readable.
  CTicketDocument filled;
  CRecordFiller filler(*layout, filled);
  CPageList pages;
  CRecordReader reader;
  const ERecordsRead read = reader.Read(ticketXmlData, [&](std::unique_ptr<CRecord> record, std::size_t) {
    if (pages.size() < pagesToPrepare) pages.push_back(filler.Fill(std::move(record)));
    return true;
  });
  release(dataOwned);
  if (read != ERecordsRead::kAll) return ETicketMessage::kDataFormat;
  document.ResetPages();
  document.m_fontSets = std::move(filled.m_fontSets);
  document.m_pageSettings = std::move(filled.m_pageSettings);  // the pages' settings, moved whole
  document.SetPages(std::move(pages), static_cast<int>(std::min<std::size_t>(reader.RecordsRead(), INT_MAX)));
  return std::nullopt;
}

}  // namespace

std::string TicketMessageText(ETicketMessage message) {
  switch (message) {
    case ETicketMessage::kNoTemplate:
      return platform::Utf8ToCodePage("对不起，打印模板未设置！");
    case ETicketMessage::kNoData:
      return platform::Utf8ToCodePage("对不起，打印数据为空！");
    case ETicketMessage::kTemplateFormat:
      return platform::Utf8ToCodePage("对不起，模板格式错误！");
    case ETicketMessage::kDataFormat:
      return platform::Utf8ToCodePage("对不起，打印数据格式错误！");
  }
  return {};
}

std::optional<ETicketMessage> PrepareTicket(const std::string& templetXml, const std::string& ticketXmlData,
                                            std::unique_ptr<CLayout>& layout, CTicketDocument& document,
                                            std::size_t pagesToPrepare) {
  return Prepare(templetXml, ticketXmlData, nullptr, nullptr, layout, document, pagesToPrepare);
}

std::optional<ETicketMessage> PrepareTicket(std::string&& templetXml, std::string&& ticketXmlData,
                                            std::unique_ptr<CLayout>& layout, CTicketDocument& document) {
  return Prepare(templetXml, ticketXmlData, &templetXml, &ticketXmlData, layout, document,
                 std::numeric_limits<std::size_t>::max());
}
