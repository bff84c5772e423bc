#pragma once
// Files that the system reads by name are read only when they are regular files. A FIFO or a
// terminal under a configured name would block the reader for ever, a device could be read without
// end, and a folder is no file; each is refused at once, before any byte is read.
#include <cstddef>
#include <functional>
#include <optional>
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

// One replacement of a file's content: the new content is made whole beside the file and then put
// in its place, so that a reader sees the old content or the new, never a part of either, and two
// writers at once never mix. Every writer that replaces a file others read goes through it.
//
// A link is followed and its target replaced in its own folder; only a regular file, or a new
// name, is replaced (CheckReplaceable's refusals). The new content goes to a temporary beside the
// target, locked while its writer holds it open and named ".<name>.<six letters or
// digits>.partial" (hidden, with a fixed prefix and suffix around the random part, so that no name
// a person gives a file is taken for one): a temporary without a lock is one a killed writer left.
// Commit flushes it to disk and renames it over the target; a replacement that is not committed
// removes its temporary. The file keeps its mode; a new one gets COptions::m_newMode less the umask.
class CFileReplacement {
 public:
  struct COptions {
    unsigned m_newMode = 0666;
    // A mode the file gets whatever it had, the umask not applied (a file shared with others).
    std::optional<unsigned> m_mode;
    // A file without any write permission is kept, for root too, as a read-only attribute binds
    // every writer; otherwise root may replace any file.
    bool m_keepReadOnly = false;
    // The writer opens the temporary by its name (Temporary()). Otherwise it has no name until
    // Commit, where the file system allows, and a writer killed on the way leaves nothing.
    bool m_named = false;
    // Temporaries of the target that killed writers left, and that this accepts (given an open
    // descriptor at their start), are removed first: only those named so, regular, owned by this
    // process's user and not locked by a writer.
    std::function<bool(int fd)> m_leftByKilledWriter;
  };

  CFileReplacement() = default;
  ~CFileReplacement();  // abandons a replacement that was not committed
  CFileReplacement(const CFileReplacement&) = delete;
  CFileReplacement& operator=(const CFileReplacement&) = delete;

  // Makes the temporary for the file at path. Returns 0, or an errno value: those of
  // ReplacementTarget and CheckReplaceable (EACCES for a read-only file only with m_keepReadOnly,
  // or when the process may not write it), or the error of making the temporary.
  int Begin(const std::string& path, const COptions& options);
  int Begin(const std::string& path);
  // The temporary's descriptor, read-write, while the replacement runs; -1 otherwise.
  int Fd() const { return m_fd; }
  // The file that is replaced (links followed), once begun.
  const std::string& Target() const { return m_target; }
  // The temporary's path: empty while it has no name.
  const std::string& Temporary() const { return m_temporary; }
  // Appends bytes to the temporary. Returns 0 or an errno value.
  int Write(std::string_view bytes);
  // Flushes the temporary and renames it over the target, unless the target has meanwhile become
  // something that may not be replaced. Returns 0 or an errno value; the temporary is gone after
  // it either way, and the target unchanged on failure.
  int Commit();
  // Removes the temporary; the target stays as it was.
  void Abandon();

 private:
  std::string m_target;
  std::string m_temporary;
  int m_fd = -1;
  bool m_keepReadOnly = false;
};

// Replaces the content of the file at path with bytes through a CFileReplacement with the default
// options. Returns 0, or an errno value; the target is unchanged on failure.
int ReplaceFile(const std::string& path, std::string_view bytes);

// The file that a write to path replaces: path itself, or the end of the chain of symbolic links
// that starts there (which need not exist yet). Returns 0 or an errno value (ELOOP, ...).
int ReplacementTarget(const std::string& path, std::string& target);

// Whether a file may be written at target (links already followed) now, without writing anything.
// Returns 0, or why not: ENAMETOOLONG (the name or the path), ENOENT (the folder is missing),
// ENOTDIR (the folder is no folder), EISDIR (target is a folder), EINVAL (target is there and is
// not a regular file: a FIFO, a socket, a device), EROFS (a read-only file system), EACCES (the
// folder may not be written, or the file is read-only, for root too).
int CheckReplaceable(const std::string& target);

// Words for an error of the calls above in the interface's language (UTF-8), "不是普通文件" (not a
// regular file) for EINVAL.
std::string FileErrorText(int error);

}  // namespace platform
