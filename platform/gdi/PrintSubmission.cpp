/*
 * Sends a finished spool file to CUPS as a print job. The job is created with the given options,
 * the file is streamed in 64 KiB pieces as its single document, and on any failure the job is
 * cancelled and why is filled with the reason. Spool files are unnamed in TMPDIR or /tmp, or
 * unlinked at once, so none is left behind.
 */
#include "platform/gdi/PrintSubmission.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform::gdi {

// An empty TMPDIR counts as unset.
std::string SpoolFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

int OpenSpoolFile() {
  const std::string folder = SpoolFolder();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only the errors that mean unnamed files are unsupported fall through to a named file; other
  // failures return -1 with errno.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = folder + "/brevet-spool-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

namespace {

std::string CupsReason() {
  const char* reason = cupsLastErrorString();
  return reason && *reason ? reason : "原因不明";
}

// Streams the file to the document being sent; false when a read or a write fails.
bool SendFile(int fd) {
  // pread from offset 0 means the descriptor's own position does not matter.
  std::vector<char> buffer(64 * 1024);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer.data(), static_cast<std::size_t>(n)) !=
        HTTP_STATUS_CONTINUE) {
      return false;
    }
    offset += n;
  }
}

}  // namespace

bool SubmitPrintJob(const std::string& queue, const std::string& title, int fd, const CJobOptions& options,
                    std::string& why) {
  const std::string head = "无法打印到 " + queue + "：";
  cups_option_t* cupsOptions = nullptr;
  int count = 0;
  for (const auto& [name, value] : options)
    count = cupsAddOption(name.c_str(), value.c_str(), count, &cupsOptions);
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), title.c_str(), count, cupsOptions);
  cupsFreeOptions(count, cupsOptions);
  if (job <= 0) {
    why = head + "打印系统没有接受打印作业（" + CupsReason() + "）";
    return false;
  }
  // The final 1 marks this as the job's last document, so the job is complete once it is finished.
  bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), job, title.c_str(), CUPS_FORMAT_AUTO, 1) ==
              HTTP_STATUS_CONTINUE;
  if (sent) {
    const bool streamed = SendFile(fd);
    // The document is ended either way: the connection is left ready for the cancellation.
    sent = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) == IPP_STATUS_OK && streamed;
  }
  if (!sent) {
    why = head + "无法把打印作业送到打印系统（" + CupsReason() + "）";
    // The job already exists on the server, so it is cancelled rather than left incomplete.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0);
    return false;
  }
  return true;
}

}  // namespace platform::gdi
