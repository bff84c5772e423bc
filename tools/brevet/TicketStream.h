#pragma once
// Every ticket of a data file, one at a time, for the batch verbs: the template is read once, the
// data file a piece at a time as the parser needs it, and each record is filled, handed on and
// freed before the next one is read. Memory does not grow with the number of tickets.

#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "brevet/fill/CRecordFiller.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"

namespace cli {

// Tickets from first to last, counted from 1, last included.
struct CTicketRange {
  std::size_t m_first = 1;
  std::size_t m_last = std::numeric_limits<std::size_t>::max();
};
// "A-B" (1 <= A <= B), or a usage error naming option.
CTicketRange ParseTicketRange(const std::string& text, const char* option);

enum class EStreamEnd {
  kDone,         // every ticket of the range was handed on
  kInterrupted,  // Ctrl+C (or a termination request) arrived; the caller discards its output
  kFailed,       // a message was shown (host error, the control's message, a bad record)
};

class CTicketStream {
 public:
  CTicketStream();
  ~CTicketStream();

  // Reads the template and checks that the data file ("-": standard input) can be read; false after the
  // message (a file that cannot be read, the control's message for an empty or unreadable template or for
  // empty data). On success the document holds the template's page settings and font sets.
  bool Open(const std::string& templatePath, const std::string& dataPath);
  // The same for a ticket bundle (see Bundle.h), which is read whole.
  bool OpenBundle(const std::string& bundlePath);
  CTicketDocument& Document() { return m_document; }

  // Reads the data's records, fills the page of each record in range and calls page(page, number)
  // for it, in order. A record that cannot be read stops the stream: the control's format message is
  // shown, then "FILE:LINE: what" (for a column without its attributes, with the record's number
  // after NameRecords), and nothing after it is handed on.
  EStreamEnd Run(const CTicketRange& range,
                 const std::function<void(const CPreparedLayout&, std::size_t)>& page);

  void NameRecords() { m_nameRecords = true; }

  // The share of the data file read so far, from 0 to 1.
  double Progress() const;

  // From now on, SIGINT and SIGTERM ask a running stream to stop (Run returns kInterrupted).
  static void CatchInterrupts();

 private:
  // Reads the template, or says why not (its format, or a size limit) and returns false.
  bool LoadLayout(const std::string& templateText, const std::string& templatePath);

  std::string m_dataPath;
  std::unique_ptr<CLayout> m_layout;
  CTicketDocument m_document;
  std::unique_ptr<CRecordFiller> m_filler;
  int m_fd = -1;
  std::size_t m_fileSize = 0;
  std::size_t m_bytesRead = 0;
  bool m_nameRecords = false;
  bool m_whole = false;  // a data file not in UTF-8: read whole and converted
  std::string m_head;    // the first bytes of the data, read before the parser starts
  std::string m_wholeText;
};

// One line on stderr, rewritten in place, while a batch runs: tickets done, their rate and the time
// left (from the share of the data read). Shows nothing when stderr is not a terminal.
class CProgressLine {
 public:
  explicit CProgressLine(const char* verb);
  ~CProgressLine();
  void Update(std::size_t tickets, double progress);
  // Ends the line with the count and the time taken.
  void Finish(std::size_t tickets);
  // Ends a line that was shown, so that what is said next starts a line of its own.
  void EndLine();

 private:
  void Show(const std::string& text);
  const char* m_verb;
  bool m_terminal;
  bool m_shown = false;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastShown;
};

}  // namespace cli
