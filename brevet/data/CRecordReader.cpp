/*
 * Streams records out of XML without keeping them. Each Read overload gives ReadWith a lambda that
 * runs the XML stream over its own kind of input. ReadWith builds each top-level record element
 * with CXMLDataSet::ReadRecord and hands it to the visitor at once. The result fields are reset at
 * each call and filled at the end, so they describe only the last read.
 */
#include "brevet/data/CRecordReader.h"

#include "brevet/data/CXMLDataSet.h"
#include "platform/codepage/MessageService.h"
#include "platform/xml/XmlStream.h"

using platform::CXmlNode;

template <class ReadChildren>
ERecordsRead CRecordReader::ReadWith(const ReadChildren& readChildren, const Visit& visit) {
  // Clearing every result field first means that after kAll or kStopped they read as zero and
  // empty.
  m_records = 0;
  m_faultLine = 0;
  m_faultText.clear();
  m_columnFault = false;
  m_overLimit = false;
  platform::CXmlStream stream;
  std::int32_t failure = 0;
  if (!stream.Create(failure)) {
    platform::ShowMessage(platform::FailureCodeText(failure));
    return ERecordsRead::kFormat;
  }
  bool columnsComplete = true;
  bool stopped = false;
  const bool wellFormed = readChildren(stream, [&](const CXmlNode& child) {
    // Root children other than record are skipped, and returning true keeps the stream going.
    if (!child.NameIs("record")) return true;
    std::unique_ptr<CRecord> record = CXMLDataSet::ReadRecord(child, &m_faultLine);
    if (!record) {
      columnsComplete = false;
      m_faultText = kColumnWithoutAttributes;
      return false;
    }
    ++m_records;
    if (!visit(std::move(record), m_records)) stopped = true;
    return !stopped;
  });
  m_columnFault = !columnsComplete;
  m_overLimit = !wellFormed && stream.OverLimit() != platform::EXmlLimit::kNone;
  // A column fault has already set its own line and text, so the stream's problem is taken only
  // when there was none.
  if (!wellFormed && !m_columnFault) {
    if (const auto& problem = stream.Problem()) {
      m_faultLine = problem->m_line;
      m_faultText = problem->m_text;
    } else {
      m_faultText = "不是格式正确的 XML";
    }
  }
  // A column fault also stops the stream early, so it gives kFormat whatever the stream returned.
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
