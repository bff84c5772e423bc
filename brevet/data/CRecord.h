#pragma once
// A record (one ticket) or a sub-record: columns and sub-records, each in document order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brevet/data/CColumn.h"

class CRecord;
// Columns are held by value: a data set of a million tickets holds tens of millions of them.
using CColumnList = std::vector<CColumn>;
using CRecordList = std::vector<std::unique_ptr<CRecord>>;

class CRecord {
 public:
  int m_columnCount = 0;  // always m_columns.size()
  CColumnList m_columns;
  CRecordList m_subRecords;

  // Appends a column with copies of both texts (moved in when the caller gives them up).
  void AddColumn(std::string name, std::string value);
};
