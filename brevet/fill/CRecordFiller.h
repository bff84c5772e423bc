#pragma once
// Fills one page per record as records arrive one at a time (from a CRecordReader): each record is
// made the current record of a data set of its own, its page filled and the record freed, so a
// fill of any number of tickets holds one record at a time.

#include <memory>

#include "brevet/data/CXMLDataSet.h"
#include "brevet/fill/CTicketDocument.h"

class CRecordFiller {
 public:
  // Starts the fill of document (its copies of layout's font sets and page settings). layout and
  // document must outlive the filler; pages refer to document's page settings.
  CRecordFiller(const CLayout& layout, CTicketDocument& document);

  // The page of record.
  std::unique_ptr<CPreparedLayout> Fill(std::unique_ptr<CRecord> record);

 private:
  const CLayout& m_layout;
  CTicketDocument& m_document;
  CXMLDataSet m_dataSet;  // holds the record being filled
};
