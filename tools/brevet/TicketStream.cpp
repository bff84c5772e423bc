/*
 * Reads a template and its ticket data and hands each record, filled into the layout, to a
 * caller's callback within a ticket range. Open or OpenBundle must succeed before Run, since Run
 * uses the layout and filler they create. UTF-8 data streams from a descriptor, with its first
 * 4096 bytes read ahead to learn the encoding. Any other encoding, and every bundle, is decoded
 * whole and parsed from memory. A signal handler installed by CatchInterrupts sets a flag that the
 * record visitor and the byte source both poll. CProgressLine redraws one status line on a
 * terminal's standard error.
 */
#include "tools/brevet/TicketStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "brevet/data/CRecordReader.h"
#include "brevet/fill/PrepareTicket.h"
#include "platform/codepage/CodePage.h"
#include "platform/file/RegularFile.h"
#include "tools/brevet/Bundle.h"
#include "tools/brevet/Cli.h"
#include "tools/brevet/Diagnosis.h"

namespace cli {
namespace {

// Written only by the signal handler and polled between records and between reads; volatile
// sig_atomic_t makes that access well defined.
volatile std::sig_atomic_t g_interrupted = 0;

// The control's message, then where the file is wrong.
void Refuse(ETicketMessage message, const std::string& path, std::string_view codePageText) {
  ShowMessage(TicketMessageText(message));
  ExplainRefusal(message, path, codePageText);
}

void OnInterrupt(int) { g_interrupted = 1; }

// The data file is read in UTF-8 as it streams; a file in any other encoding (a UTF-16 byte-order
// mark, or a declaration naming another encoding) is read whole, as a single ticket's is.
bool StreamsAsUtf8(std::string_view head) {
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) return false;
  // A UTF-8 byte-order mark is skipped so that a declaration after it is still recognised.
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  // Data without an XML declaration is taken as UTF-8.
  if (!head.starts_with("<?xml")) return true;
  // If "?>" is not in the head, find gives npos and the whole head is searched.
  const std::string declaration(head.substr(0, head.find("?>")));
  static const std::regex kEncoding(R"(encoding\s*=\s*["']([^"']*)["'])");
  std::smatch m;
  if (!std::regex_search(declaration, m, kEncoding)) return true;
  std::string name = m[1];
  // Compared in lower case: "UTF-8" streams, "ISO-8859-1" is read whole.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "utf-8" || name == "utf8";
}

}  // namespace

CTicketRange ParseTicketRange(const std::string& text, const char* option) {
  // At most 18 digits, so std::stoull cannot overflow. The whole text must match: "3-7" gives 3 to
  // 7, while "5", "0-5" and "7-3" all throw the usage error.
  static const std::regex kRange("([0-9]{1,18})-([0-9]{1,18})");
  std::smatch m;
  CTicketRange range;
  if (std::regex_match(text, m, kRange)) {
    range.m_first = std::stoull(m[1]);
    range.m_last = std::stoull(m[2]);
    if (range.m_first >= 1 && range.m_first <= range.m_last) return range;
  }
  throw CUsageError{std::string("--") + option +
                    " takes A-B, ticket numbers from 1 with A no greater than B"};
}

CTicketStream::CTicketStream() = default;

CTicketStream::~CTicketStream() {
  // m_fd is -1 until Open succeeds in opening the data, so only an opened descriptor is closed.
  if (m_fd >= 0) ::close(m_fd);
}

bool CTicketStream::LoadLayout(const std::string& templateText, const std::string& templatePath) {
  m_layout = std::make_unique<CLayout>();
  // overLimit separates a template too large from one that is malformed, which get different
  // messages.
  if (bool overLimit = false; !m_layout->Load(templateText, &overLimit)) {
    Refuse(overLimit ? ETicketMessage::kTemplateOverLimit : ETicketMessage::kTemplateFormat, templatePath,
           templateText);
    return false;
  }
  return true;
}

bool CTicketStream::Open(const std::string& templatePath, const std::string& dataPath) {
  const bool standardInput = IsStandardStream(dataPath);
  m_dataPath = dataPath;
  std::string templateText, error;
  bool undecodable = false;
  if (!ReadTextFile(templatePath, templateText, error, &undecodable)) {
    ShowHostError(error);
    if (undecodable) ShowMessage(TicketMessageText(ETicketMessage::kTemplateFormat));
    return false;
  }
  // Standard input is duplicated so the destructor closes the copy, not descriptor 0 itself.
  m_fd = standardInput ? ::dup(STDIN_FILENO) : platform::OpenRegularFile(dataPath);
  if (m_fd < 0) {
    ShowHostError("无法读取 " + (standardInput ? std::string("标准输入") : dataPath) + "：" +
                  platform::FileErrorText(errno));
    return false;
  }
  struct stat status {};
  // Only a regular file has a known size; a pipe leaves m_fileSize at 0, and Progress then reports
  // 0.
  if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode))
    m_fileSize = static_cast<std::size_t>(status.st_size);

  // The checks of a single ticket, in their order: the template, then the data.
  if (templateText.empty()) {
    Refuse(ETicketMessage::kNoTemplate, templatePath, templateText);
    return false;
  }
  // The head of the data tells its encoding; the parser is given it before the rest.
  m_head.resize(4096);
  std::size_t got = 0;
  // read may return fewer bytes than asked, so it loops until 4096 bytes or end of file, retrying
  // on EINTR.
  while (got < m_head.size()) {
    const ssize_t n = ::read(m_fd, m_head.data() + got, m_head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ShowHostError("无法读取 " + FileLabel(dataPath) + "：" + platform::FileErrorText(errno));
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  m_head.resize(got);
  m_bytesRead = got;
  // A data file that is empty or only a UTF-8 byte-order mark holds no data.
  if (m_head.empty() || m_head == "\xEF\xBB\xBF") {
    Refuse(ETicketMessage::kNoData, dataPath, {});
    return false;
  }
  if (!LoadLayout(templateText, templatePath)) return false;
  // A data file whose path is given is re-read whole by ReadTextFile; m_fd stays open but Run does
  // not read from it.
  if (!StreamsAsUtf8(m_head)) {
    m_whole = true;
    if (standardInput) {
      // Standard input cannot be read twice: the rest joins the head, decoded as a file is.
      std::string bytes = std::move(m_head);
      char buffer[65536];
      ssize_t n;
      // Loops through EINTR; any other read error simply ends the loop with the bytes gathered so
      // far.
      while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
      }
      std::string utf8, why;
      if (!platform::DecodeXmlFile(bytes, utf8, why)) {
        ShowHostError("无法读取标准输入：" + why);
        ShowMessage(TicketMessageText(ETicketMessage::kDataFormat));
        return false;
      }
      m_wholeText = platform::Utf8ToCodePage(utf8);
    } else if (!ReadTextFile(dataPath, m_wholeText, error, &undecodable)) {
      ShowHostError(error);
      if (undecodable) ShowMessage(TicketMessageText(ETicketMessage::kDataFormat));
      return false;
    }
  }
  // The mark is removed only after StreamsAsUtf8 has inspected the head, so the stream parser
  // never sees it.
  if (m_head.starts_with("\xEF\xBB\xBF")) m_head.erase(0, 3);
  m_filler = std::make_unique<CRecordFiller>(*m_layout, m_document);
  return true;
}

bool CTicketStream::OpenBundle(const std::string& bundlePath) {
  std::string templateText, error;
  if (!ReadBundle(bundlePath, templateText, m_wholeText, error)) {
    ShowHostError(error);
    return false;
  }
  m_dataPath = bundlePath;
  if (templateText.empty()) {
    Refuse(ETicketMessage::kNoTemplate, bundlePath, templateText);
    return false;
  }
  // An empty data part is refused like an empty data file, after the template check, keeping the
  // single-ticket order.
  if (m_wholeText.empty()) {
    Refuse(ETicketMessage::kNoData, bundlePath, m_wholeText);
    return false;
  }
  if (!LoadLayout(templateText, bundlePath)) return false;
  m_whole = true;
  m_fileSize = m_wholeText.size();
  m_filler = std::make_unique<CRecordFiller>(*m_layout, m_document);
  return true;
}

EStreamEnd CTicketStream::Run(const CTicketRange& range,
                              const std::function<void(const CPreparedLayout&, std::size_t)>& page) {
  // Records before m_first are parsed but not filled. Returning false stops reading after m_last
  // or on interrupt. For range 3-5, records 1 and 2 are skipped, 3 to 5 become pages, and reading
  // stops after 5.
  const CRecordReader::Visit visit = [&](std::unique_ptr<CRecord> record, std::size_t number) {
    if (g_interrupted) return false;
    if (number >= range.m_first) page(*m_filler->Fill(std::move(record)), number);
    return number < range.m_last;
  };
  CRecordReader reader;
  ERecordsRead read;
  if (m_whole) {
    read = reader.Read(m_wholeText, visit);
    // The whole text was already in memory, so progress is set to full.
    m_bytesRead = m_fileSize;
  } else {
    std::size_t headTaken = 0;
    // Serves the read-ahead head first, then reads the descriptor. It returns -1 on a read error
    // or interrupt, and 0 at end of file.
    const CRecordReader::Utf8Source source = [&](char* buffer, int length) -> int {
      if (g_interrupted) return -1;
      if (headTaken < m_head.size()) {
        const std::size_t n = std::min(m_head.size() - headTaken, static_cast<std::size_t>(length));
        std::memcpy(buffer, m_head.data() + headTaken, n);
        headTaken += n;
        return static_cast<int>(n);
      }
      ssize_t n;
      do {
        n = ::read(m_fd, buffer, static_cast<std::size_t>(length));
      } while (n < 0 && errno == EINTR && !g_interrupted);
      if (n < 0) return -1;
      m_bytesRead += static_cast<std::size_t>(n);
      return static_cast<int>(n);
    };
    read = reader.Read(source, m_fileSize, visit);
  }
  // An interrupt is reported as such, whatever the reader returned.
  if (g_interrupted) return EStreamEnd::kInterrupted;
  if (read == ERecordsRead::kFormat) {
    ShowMessage(
        TicketMessageText(reader.OverLimit() ? ETicketMessage::kDataOverLimit : ETicketMessage::kDataFormat));
    std::string what = reader.FaultText();
    // When m_nameRecords is set and a column is at fault, the faulty record is named:
    // RecordsRead() counts complete records, so the next one, + 1, is the faulty one.
    if (m_nameRecords && reader.ColumnFault())
      what += "（第 " + std::to_string(reader.RecordsRead() + 1) + " 条记录）";
    SayAt(m_dataPath, reader.FaultLine(), what);
    return EStreamEnd::kFailed;
  }
  return EStreamEnd::kDone;
}

double CTicketStream::Progress() const {
  if (m_fileSize == 0) return 0;
  // Capped at 1.0, since bytes read can pass the size taken at open.
  return std::min(1.0, static_cast<double>(m_bytesRead) / static_cast<double>(m_fileSize));
}

void CTicketStream::CatchInterrupts() {
  // sa_flags stays zero, without SA_RESTART, so a blocked read returns EINTR and the read loops
  // see the flag.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

CProgressLine::CProgressLine(const char* verb)
    : m_verb(verb),
      m_terminal(::isatty(STDERR_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()),
      m_lastShown(m_start) {}

CProgressLine::~CProgressLine() { EndLine(); }

void CProgressLine::EndLine() {
  // A newline follows only a drawn line, so later output starts on a fresh line.
  if (m_shown) std::fputs("\n", stderr);
  m_shown = false;
}

void CProgressLine::Update(std::size_t tickets, double progress) {
  if (!m_terminal) return;
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most four times a second.
  if (now - m_lastShown < std::chrono::milliseconds(250)) return;
  m_lastShown = now;
  const double seconds = std::chrono::duration<double>(now - m_start).count();
  const double rate = seconds > 0 ? static_cast<double>(tickets) / seconds : 0;
  char text[160];
  // Below 0.1% the estimate is omitted; it would be unreliable, and streaming from a pipe always
  // gives 0.
  if (progress > 0.001) {
    // The remaining time scales elapsed time by the share still to read. After 30 s at progress
    // 0.25 it is 30 * 0.75 / 0.25 = 90 s, shown as "1:30 left".
    const long left = std::lround(seconds * (1 - progress) / progress);
    std::snprintf(text, sizeof text, "%zu tickets %s, %.0f a second, about %ld:%02ld left", tickets, m_verb,
                  rate, left / 60, left % 60);
  } else {
    std::snprintf(text, sizeof text, "%zu tickets %s, %.0f a second", tickets, m_verb, rate);
  }
  Show(text);
}

void CProgressLine::Finish(std::size_t tickets) {
  // The final line ignores the 250 ms limit, so it is always drawn on a terminal.
  if (!m_terminal) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  char text[160];
  std::snprintf(text, sizeof text, "%zu tickets %s in %.1f s", tickets, m_verb, seconds);
  Show(text);
}

void CProgressLine::Show(const std::string& text) {
  // Back to the line's start and cleared to its end, so a shorter text leaves nothing behind.
  std::fprintf(stderr, "\rbrevet: %s\x1b[K", text.c_str());
  std::fflush(stderr);
  m_shown = true;
}

}  // namespace cli
