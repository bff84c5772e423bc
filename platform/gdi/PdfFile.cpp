/*
 * Writes a PDF file in one pass. Bytes collect in a buffer that goes to the descriptor once it
 * reaches 256 KiB, and each object's offset is noted as it starts and kept in an unlinked scratch
 * file until Finish reads the offsets back in number order for the cross-reference table. Pages
 * join a two-level page tree whose nodes are written as they fill, so memory holds only the open
 * nodes and the root's kids. Open comes first, then Reserve, WriteObject, WriteStream and AddPage
 * in any mix, then Finish once. A failed write sets a flag that stops later writes and makes
 * Finish return false.
 */
#include "platform/gdi/PdfFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::gdi {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;
// Kids per page tree node: with two levels under the root, each root kid covers 256 × 256 = 65,536
// pages.
constexpr std::size_t kNodeKids = 256;
// Offsets in the table take ten digits.
constexpr std::uint64_t kLargestOffset = 9'999'999'999ULL;

// Loops because write may take fewer bytes than asked; EINTR is retried, and any other error or a
// zero-byte write ends with false rather than looping.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// As WriteAll, but at an explicit offset that advances with each partial write; the descriptor's
// own position is untouched.
bool PwriteAll(int fd, const char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// Tries an unnamed O_TMPFILE in dir first; otherwise makes a named file under TMPDIR or /tmp and
// unlinks it at once, so its space goes when the descriptor closes. Returns -1 when both fail.
int OpenScratch(const std::string& dir) {
#ifdef O_TMPFILE
  if (!dir.empty()) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
#endif
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pdf-offsets-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

// 24 characters hold the 20 digits of the largest 64-bit value.
void AppendUnsigned(std::string& out, std::uint64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// A text string for the information dictionary: UTF-16BE with its byte-order mark, in hex.
std::string PdfTextString(const std::string& utf8) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  const auto unit = [&out](unsigned u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
  };
  // One UTF-8 sequence per pass, its length taken from the lead byte. A continuation byte or an
  // invalid lead byte gives U+FFFD and uses one byte; a sequence cut short by the end of the
  // string gives U+FFFD and uses the rest.
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    unsigned cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      if (i + len <= utf8.size()) {
        // Keeps the lead byte's payload bits: 0x7F >> len is 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        cp = c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      } else {
        len = utf8.size() - i;
      }
    }
    i += len;
    // Above U+FFFF a surrogate pair is written: for U+1F600, 0xF600 remains, giving D83D and DE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      unit(0xD800 | (cp >> 10));
      unit(0xDC00 | (cp & 0x3FF));
    } else {
      // A four-byte lead byte can decode up to 0x1FFFFF; anything past U+10FFFF is written as
      // U+FFFD.
      unit(cp > 0x10FFFF ? 0xFFFD : cp);
    }
  }
  return out + ">";
}

}  // namespace

// Escapes the three delimiters and writes a carriage return as \r, since a bare one in a literal
// would be read as an end of line; all other bytes go in unchanged.
std::string PdfLiteral(std::string_view bytes) {
  std::string out = "(";
  for (const char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + ")";
}

// Non-finite values become 0. A value within 0.0005 of an integer is written as that integer
// (2.9996 gives 3). Otherwise it is written fixed with three decimals and trailing zeros and point
// trimmed (1.250 gives 1.25). The 1e15 bound keeps the cast to long long in range.
void AppendPdfNumber(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  const double rounded = std::round(v);
  if (std::fabs(v - rounded) < 0.0005 && std::fabs(rounded) < 1e15) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(rounded)).ptr;
    out.append(digits, end);
    return;
  }
  char digits[64];
  auto end = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 3).ptr;
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  out.append(digits, end);
}

// Only the scratch file is closed; the output descriptor stays the caller's.
CPdfFile::~CPdfFile() {
  if (m_scratch >= 0) ::close(m_scratch);
}

// The file is truncated and written from offset zero, so the offsets noted later are file
// positions. The first number reserved, 1, is the page tree root, written at Finish once its kids
// are known.
bool CPdfFile::Open(int fd, const std::string& scratchDir) {
  m_fd = fd;
  m_scratch = OpenScratch(scratchDir);
  if (m_scratch < 0 || ::lseek(fd, 0, SEEK_SET) != 0 || ::ftruncate(fd, 0) != 0) {
    m_failed = true;
    return false;
  }
  m_buffer.reserve(kBufferBytes + 4096);
  // A binary file, as the comment of high bytes tells transfer programs.
  Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  m_root = Reserve();
  return true;
}

// Numbers start at 1, as 0 is the table's free head and marks an unstarted node. Finish reads an
// offset for every number below m_next, so each reserved number needs its object written.
std::uint32_t CPdfFile::Reserve() { return m_next++; }

// A body larger than the threshold still goes out whole in one flush.
void CPdfFile::Write(std::string_view bytes) {
  m_buffer.append(bytes);
  if (m_buffer.size() >= kBufferBytes) Flush();
}

// m_written grows even after a failure, so later offsets still match the intended layout.
void CPdfFile::Flush() {
  if (m_buffer.empty()) return;
  if (!m_failed && !WriteAll(m_fd, m_buffer.data(), m_buffer.size())) m_failed = true;
  m_written += m_buffer.size();
  m_buffer.clear();
}

// Offsets are kept as a run of consecutive numbers. A number that does not continue the run
// flushes it first and starts a new one: after 5, 6, 7, a note for 3 writes those three and starts
// at 3. Offsets past ten digits fail the file, as a table entry cannot hold them.
void CPdfFile::NoteOffset(std::uint32_t n) {
  const std::uint64_t offset = m_written + m_buffer.size();
  if (offset > kLargestOffset) m_failed = true;
  if (!m_offsets.empty() && n != m_offsetsFirst + m_offsets.size()) FlushOffsets();
  if (m_offsets.empty()) m_offsetsFirst = n;
  m_offsets.push_back(offset);
  if (m_offsets.size() >= 4096) FlushOffsets();
}

// Each offset goes as 8 native bytes at number × 8 in the scratch file, so runs may arrive in any
// order and Finish reads them by position; slot 0 is never written.
void CPdfFile::FlushOffsets() {
  if (m_offsets.empty()) return;
  if (!m_failed && !PwriteAll(m_scratch, reinterpret_cast<const char*>(m_offsets.data()),
                              m_offsets.size() * sizeof(std::uint64_t),
                              static_cast<off_t>(m_offsetsFirst) * sizeof(std::uint64_t))) {
    m_failed = true;
  }
  m_offsets.clear();
}

// The offset is noted before the header, so the table points at "n 0 obj".
void CPdfFile::WriteObject(std::uint32_t n, std::string_view body) {
  NoteOffset(n);
  std::string head;
  AppendUnsigned(head, n);
  head += " 0 obj\n";
  Write(head);
  Write(body);
  Write("\nendobj\n");
}

// /Length must be the stored size, so when compressing it is the packed length.
void CPdfFile::WriteStream(std::uint32_t n, std::string_view entries, std::string_view data, bool compress) {
  std::string packed;
  if (compress) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    packed.resize(size);
    // The fastest level: a page's stream is small and repetitive, and the default level took a
    // sixth more of a batch's time for an eighth less file.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_SPEED) != Z_OK) {
      m_failed = true;
      size = 0;
    }
    // On a zlib error the flag is set and the stream is written empty.
    packed.resize(size);
    data = packed;
  }
  NoteOffset(n);
  std::string head;
  AppendUnsigned(head, n);
  head += " 0 obj\n<<";
  head += entries;
  if (compress) head += " /Filter /FlateDecode";
  head += " /Length ";
  AppendUnsigned(head, data.size());
  head += ">>\nstream\n";
  Write(head);
  Write(data);
  Write("\nendstream\nendobj\n");
}

// Node numbers are reserved only when a level first needs one; 0 means none yet.
std::uint32_t CPdfFile::NodeOf(std::size_t level) {
  if (m_levels[level].m_number == 0) m_levels[level].m_number = Reserve();
  return m_levels[level].m_number;
}

// Writes the node with its parent's number (reserving it if needed; level 1's parent is the root),
// then hands the node to its parent, closing that too at 256 kids. Page 65,537 closes the leaf
// holding pages 65,281 to 65,536, which fills level 1 and closes it, adding the first root kid.
void CPdfFile::CloseNode(std::size_t level) {
  CNode& node = m_levels[level];
  if (node.m_number == 0) return;
  const std::uint32_t parent = level + 1 < std::size(m_levels) ? NodeOf(level + 1) : m_root;
  std::string body = "<</Type /Pages /Parent ";
  AppendUnsigned(body, parent);
  body += " 0 R /Count ";
  AppendUnsigned(body, node.m_count);
  body += " /Kids [";
  for (const std::uint32_t kid : node.m_kids) {
    AppendUnsigned(body, kid);
    body += " 0 R ";
  }
  body += "]>>";
  WriteObject(node.m_number, body);
  // The level is reset to number 0 so that its next use reserves a new node.
  const CNode closed = std::exchange(node, CNode{});
  if (level + 1 < std::size(m_levels)) {
    CNode& up = m_levels[level + 1];
    up.m_kids.push_back(closed.m_number);
    up.m_count += closed.m_count;
    if (up.m_kids.size() >= kNodeKids) CloseNode(level + 1);
  } else {
    m_rootKids.push_back(closed.m_number);
  }
}

// A full leaf is closed only when a further page arrives; Finish closes the last partial one.
// Returns the leaf's number for the page's /Parent.
std::uint32_t CPdfFile::AddPage(std::uint32_t page) {
  if (m_levels[0].m_kids.size() >= kNodeKids) CloseNode(0);
  const std::uint32_t parent = NodeOf(0);
  m_levels[0].m_kids.push_back(page);
  ++m_levels[0].m_count;
  ++m_pages;
  return parent;
}

// The leaf is closed before level 1, because closing it adds it to level 1. With no pages neither
// level has a number, and the root gets /Count 0 and no kids.
bool CPdfFile::Finish(const std::string& title) {
  CloseNode(0);
  CloseNode(1);
  std::string body = "<</Type /Pages /Count ";
  AppendUnsigned(body, m_pages);
  body += " /Kids [";
  for (const std::uint32_t kid : m_rootKids) {
    AppendUnsigned(body, kid);
    body += " 0 R ";
  }
  body += "]>>";
  WriteObject(m_root, body);
  const std::uint32_t catalog = Reserve();
  body = "<</Type /Catalog /Pages ";
  AppendUnsigned(body, m_root);
  body += " 0 R>>";
  WriteObject(catalog, body);
  const std::uint32_t info = Reserve();
  WriteObject(info, "<</Title " + PdfTextString(title) + " /Producer (brevet)>>");
  // Every offset, including those of the root, catalogue and information dictionary, must be in
  // the scratch file before the read-back.
  FlushOffsets();

  // The table, from the offsets in number order.
  const std::uint64_t table = m_written + m_buffer.size();
  if (table > kLargestOffset) m_failed = true;
  // The table covers objects 0 to m_next - 1; entry 0 heads the free list with generation 65535.
  std::string text = "xref\n0 ";
  AppendUnsigned(text, m_next);
  text += "\n0000000000 65535 f \n";
  Write(text);
  std::vector<std::uint64_t> chunk(4096);
  // Reads offsets back 4096 at a time. A short read, as when the highest numbers have no offset,
  // fails the file. After any failure the loop stops.
  for (std::uint32_t first = 1; first < m_next && !m_failed; first += chunk.size()) {
    const std::size_t count = std::min<std::size_t>(chunk.size(), m_next - first);
    const std::size_t bytes = count * sizeof(std::uint64_t);
    const ssize_t got =
        ::pread(m_scratch, chunk.data(), bytes, static_cast<off_t>(first) * sizeof(std::uint64_t));
    if (got != static_cast<ssize_t>(bytes)) {
      m_failed = true;
      break;
    }
    text.clear();
    char entry[24];
    for (std::size_t i = 0; i < count; ++i) {
      // Each entry is exactly 20 bytes (ten digits, space, 00000, space, n, space, newline); the
      // snprintf terminator is left out.
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(chunk[i]));
      text.append(entry, 20);
    }
    Write(text);
  }
  // /Size is one more than the highest number, which is m_next; startxref gives the offset taken
  // before the table was written.
  text = "trailer\n<</Size ";
  AppendUnsigned(text, m_next);
  text += " /Root ";
  AppendUnsigned(text, catalog);
  text += " 0 R /Info ";
  AppendUnsigned(text, info);
  text += " 0 R>>\nstartxref\n";
  AppendUnsigned(text, table);
  text += "\n%%EOF\n";
  Write(text);
  // The result covers every write, including this last flush; fd is not closed.
  Flush();
  return !m_failed;
}

}  // namespace platform::gdi
