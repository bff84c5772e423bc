#pragma once
// The abstract data set: top-level records with a cursor, read through its virtual operations.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brevet/data/CRecord.h"

class CDataSet {
 public:
  CDataSet();
  CDataSet(const CDataSet&) = delete;
  CDataSet& operator=(const CDataSet&) = delete;

  CRecordList m_records;
  std::optional<std::size_t> m_cursor;  // index in m_records of the record MoveNext fetches next
  CRecord* m_current = nullptr;         // the record fetched last

  // The virtual operations, in their slot order.
  virtual ~CDataSet();
  virtual void AddRecord(std::unique_ptr<CRecord> record);
  // Makes the record at the cursor current and advances; false (current unchanged) when none is left.
  virtual bool MoveNext();
  // Cursor to the first record; the current record stays.
  virtual void MoveFirst();
  // Value of the first column of record named name exactly; empty when none or no record.
  virtual std::string GetValue(std::string_view name, const CRecord* record) const;
  virtual std::string GetValue(std::string_view name) const;
  virtual bool HasSubRecords() const;
  // The current record's sub-records (still owned by it); nullptr when there is no current record.
  virtual const CRecordList* GetSubRecords() const;
  virtual int GetRecordCount() const;
  // Appends the records of text; false when it cannot be read.
  virtual bool Load(std::string_view text) = 0;
  virtual void Clear();
};
