/*
 * Keeps top-level records in insertion order with a cursor. MoveFirst points the cursor at index
 * 0. Each MoveNext makes that record current and advances, dropping the cursor after the last
 * record. GetValue and the sub-record queries then read the current record.
 */
#include "brevet/data/CDataSet.h"

void CRecord::AddColumn(std::string name, std::string value) {
  m_columns.push_back(CColumn{std::move(name), std::move(value)});
  ++m_columnCount;
}

CDataSet::CDataSet() = default;

CDataSet::~CDataSet() = default;

void CDataSet::AddRecord(std::unique_ptr<CRecord> record) { m_records.push_back(std::move(record)); }

// For example, with three records after MoveFirst, the calls return true for indexes 0, 1 and 2,
// and the third call resets the cursor. A fourth call returns false, and record 2 stays current.
bool CDataSet::MoveNext() {
  if (GetRecordCount() <= 0 || !m_cursor || *m_cursor >= m_records.size()) return false;
  m_current = m_records[*m_cursor].get();
  std::size_t next = *m_cursor + 1;
  if (next < m_records.size()) {
    m_cursor = next;
  } else {
    m_cursor.reset();
  }
  return true;
}

void CDataSet::MoveFirst() {
  if (m_records.empty()) {
    m_cursor.reset();
  } else {
    m_cursor = 0;
  }
}

std::string CDataSet::GetValue(std::string_view name, const CRecord* record) const {
  if (record == nullptr) return std::string();
  for (const auto& column : record->m_columns) {
    if (column.m_name == name) return column.m_value;
  }
  return std::string();
}

std::string CDataSet::GetValue(std::string_view name) const { return GetValue(name, m_current); }

bool CDataSet::HasSubRecords() const { return m_current != nullptr && !m_current->m_subRecords.empty(); }

const CRecordList* CDataSet::GetSubRecords() const {
  return m_current != nullptr ? &m_current->m_subRecords : nullptr;
}

int CDataSet::GetRecordCount() const { return static_cast<int>(m_records.size()); }

void CDataSet::Clear() {
  m_records.clear();
  m_cursor.reset();
  m_current = nullptr;
}
