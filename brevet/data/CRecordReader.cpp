#include "brevet/data/CRecordReader.h"

#include "brevet/data/CXMLDataSet.h"
#include "platform/codepage/MessageService.h"
#include "platform/xml/XmlStream.h"

using platform::CXmlNode;

template <class ReadChildren>
ERecordsRead CRecordReader::ReadWith(const ReadChildren& readChildren, const Visit& visit) {
  m_records = 0;
  m_errorLine = 0;
  m_columnFault = false;
  platform::CXmlStream stream;
  std::int32_t failure = 0;
  if (!stream.Create(failure)) {
    platform::ShowMessage(platform::FailureCodeText(failure));
    return ERecordsRead::kFormat;
  }
  bool columnsComplete = true;
  bool stopped = false;
  const bool wellFormed = readChildren(stream, [&](const CXmlNode& child) {
    if (!child.NameIs("record")) return true;
    std::unique_ptr<CRecord> record = CXMLDataSet::ReadRecord(child);
    if (!record) {
      columnsComplete = false;
      return false;
    }
    ++m_records;
    if (!visit(std::move(record), m_records)) stopped = true;
    return !stopped;
  });
  m_errorLine = stream.ErrorLine();
  m_columnFault = !columnsComplete;
  if (!wellFormed || !columnsComplete) return ERecordsRead::kFormat;
  return stopped ? ERecordsRead::kStopped : ERecordsRead::kAll;
}

ERecordsRead CRecordReader::Read(std::string_view codePageText, const Visit& visit) {
  return ReadWith(
      [&](platform::CXmlStream& stream, const std::function<bool(const CXmlNode&)>& child) {
        return stream.ReadRootChildrenUntil(codePageText, child);
      },
      visit);
}

ERecordsRead CRecordReader::Read(const Utf8Source& source, std::size_t inputBytes, const Visit& visit) {
  return ReadWith(
      [&](platform::CXmlStream& stream, const std::function<bool(const CXmlNode&)>& child) {
        return stream.ReadRootChildrenUntil(source, inputBytes, child);
      },
      visit);
}
