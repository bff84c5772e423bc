#pragma once
// A data set read from ticket data XML:
//   <any><record><column name=".." value=".."/><subrecord>...</subrecord></record>...</any>

#include <string_view>

#include "brevet/data/CDataSet.h"

namespace platform {
class CXmlNode;
}

class CXMLDataSet : public CDataSet {
 public:
  CXMLDataSet();
  ~CXMLDataSet() override;

  // Appends the records of a code-page text. False when the XML parser could not be created (a
  // message box was shown), the text is not well-formed, or a column lacks "name" or "value";
  // records completed before such a column stay.
  bool Load(std::string_view text) override;

 private:
  // Reads a record into parent's sub-records, or into records when there is no parent.
  bool ReadRecord(const platform::CXmlNode& element, CRecord* parent, CRecordList& records);
  static bool ReadColumn(const platform::CXmlNode& element, CRecord& record);
};
