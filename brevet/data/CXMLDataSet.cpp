/*
 * Builds records from ticket XML. Load parses a whole text and collects each record element as
 * ReadRecord turns it into a CRecord tree. The records reach AddRecord only after the parse has
 * succeeded. ReadRecord recurses into subrecord elements, and ReadColumn turns one column element
 * into a name/value pair.
 */
#include "brevet/data/CXMLDataSet.h"

#include "platform/codepage/MessageService.h"
#include "platform/xml/XmlStream.h"

using platform::CXmlNode;

CXMLDataSet::CXMLDataSet() = default;

CXMLDataSet::~CXMLDataSet() = default;

bool CXMLDataSet::Load(std::string_view text) {
  platform::CXmlStream stream;
  std::int32_t failure = 0;
  if (!stream.Create(failure)) {
    platform::ShowMessage(platform::FailureCodeText(failure));
    return false;
  }
  // Records wait here until the whole text has proved well-formed: a text that is not
  // well-formed gives no record at all, a column without its attributes keeps those before it.
  CRecordList records;
  bool columnsComplete = true;
  bool wellFormed = stream.ReadRootChildren(text, [&](const CXmlNode& child) {
    if (!child.NameIs("record")) return true;
    std::unique_ptr<CRecord> record = ReadRecord(child);
    if (!record) {
      columnsComplete = false;
      return false;
    }
    records.push_back(std::move(record));
    return true;
  });
  if (!wellFormed) return false;
  for (auto& record : records) AddRecord(std::move(record));
  // The records before a faulty column have been added, yet the result is still false.
  return columnsComplete;
}

std::unique_ptr<CRecord> CXMLDataSet::ReadRecord(const CXmlNode& element, int* faultLine) {
  auto record = std::make_unique<CRecord>();
  std::size_t columns = 0;
  // This first pass only counts the columns, so the vector is allocated once at its exact size: a
  // record with 3 column elements reserves 3.
  for (CXmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    if (child.NameIs("column")) ++columns;
  }
  record->m_columns.reserve(columns);  // no room to spare in millions of records
  for (CXmlNode child = element.FirstChild(); child; child = child.NextSibling()) {
    if (child.NameIs("column")) {
      if (!ReadColumn(child, *record)) {
        // The faulty column's own line is recorded; for a column inside a subrecord the recursive
        // call sets it, because faultLine is passed down.
        if (faultLine != nullptr) *faultLine = child.Line();
        return nullptr;
      }
    } else if (child.NameIs("subrecord")) {
      std::unique_ptr<CRecord> subRecord = ReadRecord(child, faultLine);
      // A fault at any depth discards the whole top-level record. Elements other than column and
      // subrecord are ignored.
      if (!subRecord) return nullptr;
      record->m_subRecords.push_back(std::move(subRecord));
    }
  }
  return record;
}

bool CXMLDataSet::ReadColumn(const CXmlNode& element, CRecord& record) {
  std::string name;
  std::string value;
  // Both attributes are read before anything is added, so a column lacking either leaves the
  // record unchanged.
  if (!element.GetAttribute("name", name) || !element.GetAttribute("value", value)) return false;
  record.AddColumn(std::move(name), std::move(value));
  return true;
}
