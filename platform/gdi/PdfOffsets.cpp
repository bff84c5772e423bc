/*
 * Repairs in place a PDF file whose cross-reference offsets and startxref were stored with only
 * their low 32 bits. Each wrapped value is turned back into the first offset with the same low 32
 * bits at which the expected text is found. The table is then rewritten forwards through
 * CRewriter, which writes behind where it reads, and the file is cut after the new end. The
 * trailer dictionary is kept; only the startxref number changes.
 */
#include "platform/gdi/PdfOffsets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::gdi {
namespace {

// Wrapped offsets repeat every 2^32 bytes, so Unwrap tries candidates this far apart.
constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
constexpr std::uint64_t kMaxOffset = 9'999'999'999;  // the ten digits of a table entry
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kLongestRow = 64;  // a table row is 20 characters, 21 when wrapped
// Rest refuses more than 64 KiB after the table, keeping the trailer read bounded.
constexpr std::uint64_t kLongestTrailer = 1 << 16;

// Loops over short reads; false at end of file or on any error other than EINTR.
bool ReadExactly(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteExactly(int fd, std::uint64_t offset, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The true offset of a wrapped one: the first with the same low 32 bits at which the file holds
// what belongs there.
bool Unwrap(int fd, std::uint64_t size, long long wrapped, const std::string& expected,
            std::uint64_t& offset) {
  // A negative wrapped value cast to unsigned and taken mod 2^32 gives back the low bits:
  // -2,147,483,000 becomes 2,147,484,296. Candidates then rise by 2^32 while the expected text
  // fits inside the file.
  std::string found;
  for (std::uint64_t at = static_cast<std::uint64_t>(wrapped) % kWrap; at + expected.size() <= size;
       at += kWrap) {
    if (ReadExactly(fd, at, expected.size(), found) && found == expected) {
      offset = at;
      return true;
    }
  }
  return false;
}

// The file read forwards a line at a time, and rewritten behind the reading: a rewritten line is
// never longer than the line it replaces, so nothing is overwritten before it was read.
class CRewriter {
 public:
  // Reading and writing both start at the table's true offset.
  CRewriter(int fd, std::uint64_t from, std::uint64_t size)
      : m_fd(fd), m_read(from), m_write(from), m_size(size) {}

  bool NextLine(std::string& line) {
    for (;;) {
      const std::size_t end = m_buffer.find('\n', m_taken);
      if (end != std::string::npos) {
        line.assign(m_buffer, m_taken, end - m_taken);
        m_taken = end + 1;
        return true;
      }
      // A partial line longer than kLongestRow cannot be a table row, and an unfinished line at
      // end of file ends the table too; otherwise taken bytes are dropped and up to 1 MiB more is
      // read.
      if (m_buffer.size() - m_taken > kLongestRow || m_read == m_size) return false;
      m_buffer.erase(0, m_taken);
      m_taken = 0;
      std::string chunk;
      if (!ReadExactly(m_fd, m_read,
                       static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, m_size - m_read)), chunk)) {
        return false;
      }
      m_read += chunk.size();
      m_buffer += chunk;
    }
  }

  // Everything after the lines taken, to the end of the file.
  bool Rest(std::string& rest) {
    if (m_size - m_read > kLongestTrailer) return false;
    std::string more;
    if (!ReadExactly(m_fd, m_read, static_cast<std::size_t>(m_size - m_read), more)) return false;
    m_read = m_size;
    rest = m_buffer.substr(m_taken) + more;
    m_buffer.clear();
    m_taken = 0;
    return true;
  }

  // Pending text reaches no further than the lines already taken, whose bytes are already in the
  // buffer, so flushing it overwrites nothing still needed.
  bool Put(const std::string& text) {
    m_pending += text;
    return m_pending.size() < kChunk || Flush();
  }

  // Writes what is pending and cuts the file after it.
  bool Close() { return Flush() && ::ftruncate(m_fd, static_cast<off_t>(m_write)) == 0; }

 private:
  bool Flush() {
    if (!WriteExactly(m_fd, m_write, m_pending)) return false;
    m_write += m_pending.size();
    m_pending.clear();
    return true;
  }

  int m_fd;
  std::uint64_t m_read;   // the next byte to read into the buffer
  std::uint64_t m_write;  // where the pending text goes
  std::uint64_t m_size;
  std::string m_buffer;
  std::size_t m_taken = 0;
  std::string m_pending;
};

}  // namespace

bool RestoreWrappedPdfOffsets(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Up to INT_MAX bytes no offset wrapped, so the file stays as it is.
  if (size <= static_cast<std::uint64_t>(INT_MAX)) return true;

  std::string tail;
  if (!ReadExactly(fd, size - 64, 64, tail)) return false;
  const std::size_t mark = tail.rfind("startxref\n");
  if (mark == std::string::npos) return false;
  const char* number = tail.c_str() + mark + 10;
  char* numberEnd = nullptr;
  // The number may be negative; Unwrap finds where "xref\n0 " really starts.
  const long long wrappedTable = std::strtoll(number, &numberEnd, 10);
  std::uint64_t table = 0;
  if (numberEnd == number || !Unwrap(fd, size, wrappedTable, "xref\n0 ", table) || table > kMaxOffset)
    return false;

  CRewriter file(fd, table, size);
  std::string line;
  // "xref" and the subsection line are copied back unchanged; only a single subsection from object
  // 0 is accepted.
  if (!file.NextLine(line) || line != "xref" || !file.NextLine(line) || !file.Put("xref\n" + line + "\n")) {
    return false;
  }
  char* countEnd = nullptr;
  const long long count = std::strtoll(line.c_str() + 2, &countEnd, 10);
  if (line.compare(0, 2, "0 ") != 0 || countEnd == line.c_str() + 2 || count <= 0) return false;

  // Free rows keep their number. A used row is unwrapped by searching for "N 0 obj\n" with its own
  // object number N. The rewritten row is 20 bytes, one less than a negative wrapped row, which
  // keeps the writing behind the reading.
  for (long long object = 0; object < count; ++object) {
    if (!file.NextLine(line)) return false;
    char* at = nullptr;
    const long long wrapped = std::strtoll(line.c_str(), &at, 10);
    char* genEnd = nullptr;
    const long generation = std::strtol(at, &genEnd, 10);
    if (genEnd == at || *genEnd != ' ' || (genEnd[1] != 'n' && genEnd[1] != 'f')) return false;
    std::uint64_t offset = 0;
    if (genEnd[1] == 'f') {
      if (wrapped < 0) return false;
      offset = static_cast<std::uint64_t>(wrapped);
    } else if (!Unwrap(fd, size, wrapped, std::to_string(object) + " 0 obj\n", offset) ||
               offset > kMaxOffset) {
      return false;
    }
    char row[32];
    std::snprintf(row, sizeof row, "%010llu %05ld %c \n", static_cast<unsigned long long>(offset), generation,
                  genEnd[1]);
    if (!file.Put(row)) return false;
  }

  std::string rest;
  if (!file.Rest(rest)) return false;
  // Everything up to the last "startxref\n" is kept; the true table offset and a new %%EOF follow
  // it.
  const std::size_t trailerEnd = rest.rfind("startxref\n");
  if (rest.compare(0, 7, "trailer") != 0 || trailerEnd == std::string::npos) return false;
  // Close cuts off the bytes the shorter rows freed.
  return file.Put(rest.substr(0, trailerEnd + 10) + std::to_string(table) + "\n%%EOF\n") && file.Close();
}

}  // namespace platform::gdi
