/*
 * Reuses one data set, emptied for each record, and has the document fill that record's page.
 */
#include "brevet/fill/CRecordFiller.h"

CRecordFiller::CRecordFiller(const CLayout& layout, CTicketDocument& document)
    : m_layout(layout), m_document(document) {
  m_document.StartFill(layout);
}

std::unique_ptr<CPreparedLayout> CRecordFiller::Fill(std::unique_ptr<CRecord> record) {
  m_dataSet.Clear();
  m_dataSet.AddRecord(std::move(record));
  // MoveFirst then MoveNext makes the record current, as the document's own fill loop does.
  m_dataSet.MoveFirst();
  m_dataSet.MoveNext();
  return m_document.FillPage(m_layout, m_dataSet);
}
