#include "platform/gdi/PdfJobFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/gdi/PdfOffsets.h"

namespace platform::gdi {

namespace {

bool ReadAt(int fd, off_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  return offset >= 0 && pread(fd, out.data(), size, offset) == static_cast<ssize_t>(size);
}

// A writer may not learn of a failed write (the toolkit's reports none). A file finished whole ends
// with its trailer, the trailer names where the cross-reference table starts, and the table gives
// every object's offset: bytes lost anywhere (a full disk, the file size limit) leave one of them
// wrong.
bool IsWholePdf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 32) return false;
  std::string tail;
  const off_t tailSize = std::min<off_t>(st.st_size, 64);
  if (!ReadAt(fd, st.st_size - tailSize, static_cast<std::size_t>(tailSize), tail)) return false;
  const std::size_t mark = tail.rfind("startxref\n");
  if (mark == std::string::npos || tail.find("%%EOF", mark) == std::string::npos) return false;
  const long long xref = std::atoll(tail.c_str() + mark + 10);
  std::string header;
  if (xref <= 0 || xref >= st.st_size || !ReadAt(fd, xref, std::min<off_t>(32, st.st_size - xref), header) ||
      header.compare(0, 7, "xref\n0 ") != 0) {
    return false;
  }
  const long long count = std::atoll(header.c_str() + 7);
  const std::size_t first = header.find('\n', 7);
  if (count <= 0 || first == std::string::npos) return false;
  const off_t entries = xref + static_cast<off_t>(first) + 1;
  std::string entry, object, trailer;
  for (long long i = 0; i < count; ++i) {
    if (!ReadAt(fd, entries + 20 * i, 20, entry)) return false;
    if (entry[17] != 'n') continue;
    const std::string expected = std::to_string(i) + " 0 obj";
    if (!ReadAt(fd, std::atoll(entry.c_str()), expected.size(), object) || object != expected) return false;
  }
  return ReadAt(fd, entries + 20 * count, 7, trailer) && trailer == "trailer";
}

// A job's file that a killed job left: empty, or the start of a PDF file.
bool LooksLikePdfJob(int fd) {
  struct stat st {};
  std::string head;
  return fstat(fd, &st) == 0 && (st.st_size == 0 || (ReadAt(fd, 0, 5, head) && head == "%PDF-"));
}

}  // namespace

// Why a PDF file cannot be written at target, in the interface's language (UTF-8).
std::string CannotWritePdf(const std::string& target, int error) {
  const std::string head = "无法写入 " + target + "：";
  switch (error) {
    case EISDIR:
      return head + "这是一个文件夹，不是文件";
    case EINVAL:
      return head + "这不是普通文件（管道、套接字或设备），不会被替换";
    case ENOENT:
      return head + "文件夹不存在";
    case ENOTDIR:
      return head + "路径中的文件夹不是文件夹";
    case EACCES:
    case EPERM:
      return head + "没有写入权限（文件或其所在文件夹是只读的）";
    case EROFS:
      return head + "文件系统是只读的";
    case ENAMETOOLONG:
      return head + "文件名太长";
    case ELOOP:
      return head + "符号链接太多";
    case ENOSPC:
    case EDQUOT:
      return head + "磁盘已满";
    default:
      return head + FileErrorText(error);
  }
}

// Moves a job's file into place when it is whole; removes it otherwise.
// The toolkit's own PDF writer counts offsets in 32 bits (repairWrapped); ours does not.
bool FinishPdfJob(CFileReplacement& job, bool ended, bool repairWrapped, std::string& why) {
  if (!(ended && (!repairWrapped || RestoreWrappedPdfOffsets(job.Fd())) && IsWholePdf(job.Fd()))) {
    job.Abandon();
    why = "无法写入 " + job.Target() + "：文件没有写完整（磁盘已满，或文件超过了允许的大小？）";
    return false;
  }
  if (const int error = job.Commit(); error != 0) {
    why = CannotWritePdf(job.Target(), error);
    return false;
  }
  return true;
}

// The job's file: beside the target, so that the rename stays on one file system, and named, as
// the printer opens it by its name.
bool BeginPdfJob(CFileReplacement& job, const std::string& target, std::string& why) {
  CFileReplacement::COptions options;
  options.m_named = true;
  options.m_keepReadOnly = true;
  options.m_leftByKilledWriter = LooksLikePdfJob;
  if (const int error = job.Begin(target, options); error != 0) {
    why = CannotWritePdf(target, error);
    return false;
  }
  return true;
}

}  // namespace platform::gdi
