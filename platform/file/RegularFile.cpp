#include "platform/file/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

int OpenRegularFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return errno;
  int error = 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    error = EFBIG;
  } else {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // The file may grow while it is read; the limit holds all the same.
    char buffer[65536];
    while (true) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
        error = EFBIG;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  if (error != 0) {
    bytes.clear();
    bytes.shrink_to_fit();
  }
  return error;
}

std::string FileErrorText(int error) {
  if (error == EINVAL) return "not a regular file";
  if (error == EFBIG) return "too large";
  return std::strerror(error);
}

}  // namespace platform
