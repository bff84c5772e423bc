#pragma once
// Reads ticket data one top-level record at a time: each record is built, handed on and freed before
// the next one is read, so data of any size is never held whole, neither as text nor as records.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "brevet/data/CRecord.h"

// What a user is told of a column without its "name" or "value" (UTF-8).
inline constexpr const char* kColumnWithoutAttributes = "<column> 须同时有 name 和 value 两个属性";

// How a read of records ended.
enum class ERecordsRead {
  kAll,      // the whole text was read and is well-formed
  kStopped,  // the visitor asked to stop; everything before was well-formed
  kFormat,   // not well-formed, over a size limit, a column without "name" or "value", or no parser
             // (a message was shown)
};

class CRecordReader {
 public:
  // Takes a complete record (with its sub-records) and its number, counted from 1; false stops reading.
  using Visit = std::function<bool(std::unique_ptr<CRecord> record, std::size_t number)>;
  // Fills buffer with up to length bytes of UTF-8 text; returns how many, 0 at the end, -1 on failure.
  using Utf8Source = std::function<int(char* buffer, int length)>;

  // Reads the records of a code-page text.
  ERecordsRead Read(std::string_view codePageText, const Visit& visit);
  // Reads the records of a UTF-8 text given a piece at a time; inputBytes is its size as far as it is
  // known (it bounds entity expansion).
  ERecordsRead Read(const Utf8Source& source, std::size_t inputBytes, const Visit& visit);

  // The records handed on by the last read. After kFormat the fault lies in the record after them
  // (or after the last record).
  std::size_t RecordsRead() const { return m_records; }
  // After kFormat: where the data breaks, as a user mending it needs to know: the line (from 1; 0 when
  // unknown) and what is wrong there (UTF-8). Records before a line where the XML breaks may not have
  // been handed on, as the parser reads ahead.
  int FaultLine() const { return m_faultLine; }
  const std::string& FaultText() const { return m_faultText; }
  // After kFormat: true when record RecordsRead() + 1 has a column without "name" or "value".
  bool ColumnFault() const { return m_columnFault; }
  // After kFormat: true when the text passed a size limit of the XML layer (FaultText names it).
  bool OverLimit() const { return m_overLimit; }

 private:
  template <class ReadChildren>
  ERecordsRead ReadWith(const ReadChildren& readChildren, const Visit& visit);

  std::size_t m_records = 0;
  int m_faultLine = 0;
  std::string m_faultText;
  bool m_columnFault = false;
  bool m_overLimit = false;
};
