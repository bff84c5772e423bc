#pragma once
// Files that the system reads by name are read only when they are regular files. A FIFO or a
// terminal under a configured name would block the reader for ever, a device could be read without
// end, and a folder is no file; each is refused at once, before any byte is read.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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

// Replaces the content of the file at path with bytes, so that a reader sees the old content or
// the new, never a part of either. A link is followed and its target replaced in its own folder;
// the file keeps its mode, a new one gets 0666 less the umask. The bytes go to an unnamed file in
// the target's folder (a named temporary, below, on a file system without unnamed files), are
// flushed to disk, and the file is then renamed over the target. Returns 0, or an errno value:
// EISDIR for a folder, EINVAL for another kind of file that is not regular, EACCES for a file that
// may not be written, or the error of the step that failed. The target is unchanged on failure.
int ReplaceFile(const std::string& path, std::string_view bytes);

// The file that a write to path replaces: path itself, or the end of the chain of symbolic links
// that starts there (which need not exist yet). Returns 0 or an errno value (ELOOP, ...).
int ReplacementTarget(const std::string& path, std::string& target);

// Whether a file may be written at target (links already followed) now, without writing anything.
// Returns 0, or why not: ENAMETOOLONG (the name or the path), ENOENT (the folder is missing),
// ENOTDIR (the folder is no folder), EISDIR (target is a folder), EINVAL (target is there and is
// not a regular file: a FIFO, a socket, a device), EROFS (a read-only file system), EACCES (the
// folder may not be written, or the file is read-only).
int CheckReplaceable(const std::string& target);

// Temporaries beside a file that is being replaced are named ".<name>.<six letters or
// digits>.partial": hidden, and with a fixed prefix and suffix around the random part, so that no
// name a person gives a file is taken for one. The writer holds an exclusive lock on its
// temporary while it is open, so a temporary without a lock is one its writer left behind.
bool IsTemporaryName(std::string_view fileName, std::string_view targetName);
// Creates a new temporary for target with mode (umask applied) and returns its descriptor, locked
// for as long as it is open, or -1 with errno set. temporary receives the path.
int CreateTemporary(const std::string& target, unsigned mode, std::string& temporary);
// Removes the temporaries of target that killed writers left: named so, regular, owned by this
// process's user, not locked by a writer, and (given an open descriptor at their start) accepted
// by looksWritten. A file that fails any test stays.
void RemoveStaleTemporaries(const std::string& target, const std::function<bool(int fd)>& looksWritten);

// Words for an error of the calls above (UTF-8), "not a regular file" for EINVAL.
std::string FileErrorText(int error);

}  // namespace platform
