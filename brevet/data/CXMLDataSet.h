#pragma once
// A data set read from ticket data XML:
//   <any><record><column name=".." value=".."/><subrecord>...</subrecord></record>...</any>

#include <memory>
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

  // Reads a record element with its columns and sub-records; nullptr when a column lacks "name" or
  // "value" (and then that column's line in faultLine, if given).
  static std::unique_ptr<CRecord> ReadRecord(const platform::CXmlNode& element, int* faultLine = nullptr);

 private:
  static bool ReadColumn(const platform::CXmlNode& element, CRecord& record);
};
