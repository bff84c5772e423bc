#pragma once
// Files that the system reads by name are read only when they are regular files. A FIFO or a
// terminal under a configured name would block the reader for ever, a device could be read without
// end, and a folder is no file; each is refused at once, before any byte is read.
#include <cstddef>
#include <string>

namespace platform {

// Opens path for reading when it is a regular file, without waiting on the way (opened
// non-blocking, then checked with fstat). Returns a blocking, close-on-exec descriptor that the
// caller closes, or -1 with errno set: EISDIR for a folder, EINVAL for another kind of file, or
// the error of open itself (ENOENT, EACCES, ...).
int OpenRegularFile(const std::string& path);

// Reads a whole regular file into bytes. Returns 0, or an errno value: those of OpenRegularFile,
// EFBIG when the file holds more than maxBytes, or the error of a failed read. bytes is
// cleared on failure.
int ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

// Words for an error of the two calls above (UTF-8), "not a regular file" for EINVAL.
std::string FileErrorText(int error);

}  // namespace platform
