#pragma once
// A PDF file written as it is made, in memory that does not grow with its pages: every object
// goes out when it is complete, its offset goes to a scratch file (read back once, in order, for
// the cross-reference table), and the page tree is written in nodes of a bounded size as pages
// complete. Objects may be numbered before they are written (a font used on the first page and
// written at the end).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gdi {

class CPdfFile {
 public:
  CPdfFile() = default;
  ~CPdfFile();
  CPdfFile(const CPdfFile&) = delete;
  CPdfFile& operator=(const CPdfFile&) = delete;

  // Starts the file on fd (written from its start; not closed here). The offsets go to an unlinked
  // scratch file in scratchDir, or in the temporary folder when that fails.
  bool Open(int fd, const std::string& scratchDir);

  // A number for an object to be written later.
  std::uint32_t Reserve();
  // Writes object n (reserved) with the given body (a dictionary, an array, ...).
  void WriteObject(std::uint32_t n, std::string_view body);
  // Writes object n as a stream: the dictionary's entries (without << >> and /Length) and the data;
  // compressed with Flate when asked.
  void WriteStream(std::uint32_t n, std::string_view entries, std::string_view data, bool compress);

  // Adds a page (its object number reserved by the caller) at the end of the page tree and returns
  // the number of its /Parent.
  std::uint32_t AddPage(std::uint32_t page);
  std::uint64_t PageCount() const { return m_pages; }

  // Ends the file: the rest of the page tree, the catalogue, an information dictionary with the
  // title (UTF-8), the cross-reference table and the trailer. False when anything could not be
  // written (then, as after any failed write, the file is not whole).
  bool Finish(const std::string& title);
  bool Failed() const { return m_failed; }

 private:
  struct CNode {
    std::uint32_t m_number = 0;  // 0: not started
    std::vector<std::uint32_t> m_kids;
    std::uint64_t m_count = 0;
  };
  void Write(std::string_view bytes);
  void Flush();
  void NoteOffset(std::uint32_t n);
  void FlushOffsets();
  std::uint32_t NodeOf(std::size_t level);
  void CloseNode(std::size_t level);

  int m_fd = -1;
  int m_scratch = -1;
  bool m_failed = false;
  std::string m_buffer;
  std::uint64_t m_written = 0;  // bytes of the file before m_buffer
  std::uint32_t m_next = 1;     // next object number
  std::uint32_t m_root = 0;     // the page tree's root
  std::uint64_t m_pages = 0;
  // Offsets waiting to go to the scratch file: a run of consecutive numbers.
  std::uint32_t m_offsetsFirst = 0;
  std::vector<std::uint64_t> m_offsets;
  // Page tree nodes being filled: [0] holds pages, [1] holds nodes of [0]; the root holds nodes
  // of [1], one for every 65,536 pages.
  CNode m_levels[2];
  std::vector<std::uint32_t> m_rootKids;
};

// A PDF string literal of bytes: (...) with the delimiters escaped.
std::string PdfLiteral(std::string_view bytes);
// A number as PDF writes it: an integer where it is one, otherwise up to three decimals.
void AppendPdfNumber(std::string& out, double v);

}  // namespace platform::gdi
