#include "platform/file/RegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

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

namespace {

// Links are followed as open follows them, at most this deep.
constexpr int kMaxLinks = 40;

// The file that a write to path replaces: path itself, or the end of the chain of links that
// starts there (which need not exist yet). Returns 0 or an errno value.
int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int depth = 0; depth <= kMaxLinks; ++depth) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::string link(std::size_t(PATH_MAX), '\0');
    const ssize_t n = readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == link.size()) return ENAMETOOLONG;
    link.resize(static_cast<std::size_t>(n));
    if (link.front() == '/') {
      target = link;
    } else {
      const std::size_t slash = target.rfind('/');
      target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
  }
  return ELOOP;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr std::string_view kTemporarySuffix = ".partial";
constexpr std::size_t kRandomLetters = 6;

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside target that no file has yet, for O_EXCL creation or a link.
std::string TemporaryName(const std::string& target) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  const std::size_t slash = target.rfind('/');
  std::string name =
      target.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." + BaseName(target) + ".";
  for (std::size_t i = 0; i < kRandomLetters; ++i) name += kLetters[pick(random)];
  name += kTemporarySuffix;
  return name;
}

constexpr int kNameAttempts = 100;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether fileName is one of targetName's temporaries.
bool IsTemporaryName(std::string_view fileName, std::string_view targetName) {
  const std::size_t size = 1 + targetName.size() + 1 + kRandomLetters + kTemporarySuffix.size();
  if (fileName.size() != size || fileName[0] != '.' || fileName.substr(1, targetName.size()) != targetName ||
      fileName[1 + targetName.size()] != '.' ||
      fileName.substr(size - kTemporarySuffix.size()) != kTemporarySuffix) {
    return false;
  }
  const std::string_view random = fileName.substr(2 + targetName.size(), kRandomLetters);
  for (const char c : random) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Creates a new temporary for target with mode (umask applied) and returns its descriptor, locked
// for as long as it is open, or -1 with errno set. temporary receives the path.
int CreateTemporary(const std::string& target, unsigned mode, std::string& temporary) {
  temporary.clear();
  // Made unnamed and locked first where the file system allows, so that the name never shows an
  // unlocked file to a cleaner.
  const int unnamed =
      open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
  if (unnamed >= 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    if (flock(unnamed, LOCK_EX | LOCK_NB) == 0) {
      for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = TemporaryName(target);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
          return unnamed;
        if (errno != EEXIST) break;
      }
    }
    const int error = errno;
    close(unnamed);
    temporary.clear();
    if (error != ENOENT && error != EPERM && error != EOPNOTSUPP) {
      errno = error;
      return -1;
    }
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = TemporaryName(target);
    const int fd = open(temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    flock(fd, LOCK_EX | LOCK_NB);
    return fd;
  }
  temporary.clear();
  return -1;
}

// Removes the temporaries of target that killed writers left (see COptions::m_leftByKilledWriter).
void RemoveStaleTemporaries(const std::string& target, const std::function<bool(int fd)>& looksWritten) {
  const std::string folder = FolderOf(target);
  const std::string name = BaseName(target);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    // A writer at work holds the lock; taking it here keeps a new writer of that name away too.
    const bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 && (!looksWritten || looksWritten(fd));
    if (stale) unlink(path.c_str());
    close(fd);
  }
  closedir(dir);
}

// CheckReplaceable; a file without write permission is refused to root too with keepReadOnly.
int Replaceability(const std::string& target, bool keepReadOnly) {
  if (target.empty()) return ENOENT;
  if (target.size() >= PATH_MAX) return ENAMETOOLONG;
  const std::string folder = FolderOf(target);
  const std::string name = BaseName(target);
  // The temporary's name is the longest name written there.
  if (name.size() + 2 + kRandomLetters + kTemporarySuffix.size() > NAME_MAX) return ENAMETOOLONG;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // No write permission at all binds root too, as a read-only attribute does.
    if (keepReadOnly && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (access(target.c_str(), W_OK) != 0) return errno;
  } else if (errno != ENOENT) {
    return errno;
  }
  struct stat fs {};
  if (stat(folder.c_str(), &fs) != 0) return errno;
  if (!S_ISDIR(fs.st_mode)) return ENOTDIR;
  if (access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

}  // namespace

CFileReplacement::~CFileReplacement() { Abandon(); }

int CFileReplacement::Begin(const std::string& path, const COptions& options) {
  Abandon();
  m_keepReadOnly = options.m_keepReadOnly;
  if (const int error = FollowLinks(path, m_target); error != 0) return error;
  if (const int error = Replaceability(m_target, m_keepReadOnly); error != 0) return error;
  if (options.m_leftByKilledWriter) RemoveStaleTemporaries(m_target, options.m_leftByKilledWriter);
  struct stat st {};
  const bool exists = stat(m_target.c_str(), &st) == 0;
  std::optional<mode_t> mode = options.m_mode;
  if (!mode && exists) mode = st.st_mode & 07777;
  // Until it has its mode, the new content is readable by its owner only.
  const mode_t createMode = mode ? 0600 : static_cast<mode_t>(options.m_newMode);

  if (!options.m_named) {
    m_fd = open(FolderOf(m_target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, createMode);
    if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    // Marks the file as a writer's at work, for whoever clears the temporaries of killed writers.
    if (m_fd >= 0) flock(m_fd, LOCK_EX | LOCK_NB);
  }
  if (m_fd < 0) m_fd = CreateTemporary(m_target, createMode, m_temporary);
  if (m_fd < 0) return errno;
  if (mode && fchmod(m_fd, *mode) != 0) {
    const int error = errno;
    Abandon();
    return error;
  }
  return 0;
}

int CFileReplacement::Begin(const std::string& path) { return Begin(path, COptions{}); }

int CFileReplacement::Write(std::string_view bytes) {
  if (m_fd < 0) return EBADF;
  return WriteAll(m_fd, bytes) ? 0 : errno;
}

int CFileReplacement::Commit() {
  if (m_fd < 0) return EBADF;
  int error = fsync(m_fd) == 0 ? 0 : errno;
  // What took the target's place meanwhile is not replaced either.
  if (error == 0) error = Replaceability(m_target, m_keepReadOnly);
  if (error == 0 && m_temporary.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = TemporaryName(m_target);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_temporary = name;
        break;
      }
      error = errno;
      if (error != EEXIST) break;
    }
    if (!m_temporary.empty()) error = 0;
  }
  // Renamed while still open, and so locked: no cleaner takes it for a killed writer's meanwhile.
  if (error == 0 && rename(m_temporary.c_str(), m_target.c_str()) == 0) {
    m_temporary.clear();
  } else if (error == 0) {
    error = errno;
  }
  Abandon();
  return error;
}

void CFileReplacement::Abandon() {
  if (!m_temporary.empty()) unlink(m_temporary.c_str());
  m_temporary.clear();
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

int ReplaceFile(const std::string& path, std::string_view bytes) {
  CFileReplacement replacement;
  if (const int error = replacement.Begin(path); error != 0) return error;
  if (const int error = replacement.Write(bytes); error != 0) return error;
  return replacement.Commit();
}

int ReplacementTarget(const std::string& path, std::string& target) { return FollowLinks(path, target); }

int CheckReplaceable(const std::string& target) { return Replaceability(target, true); }

std::string FileErrorText(int error) {
  switch (error) {
    case EINVAL:
      return "不是普通文件";
    case EFBIG:
      return "文件太大";
    case ENOENT:
      return "文件或文件夹不存在";
    case EISDIR:
      return "这是一个文件夹，不是文件";
    case ENOTDIR:
      return "路径中的文件夹不是文件夹";
    case EACCES:
    case EPERM:
      return "没有权限";
    case EROFS:
      return "文件系统是只读的";
    case ENAMETOOLONG:
      return "文件名太长";
    case ELOOP:
      return "符号链接太多";
    case ENOSPC:
      return "磁盘已满";
    case EDQUOT:
      return "超出磁盘配额";
    case EIO:
      return "读写设备出错";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case ENOMEM:
      return "内存不足";
    case EEXIST:
      return "文件已存在";
    case EBUSY:
    case ETXTBSY:
      return "文件正在使用中";
    case EPIPE:
      return "读取的一方已关闭";
    default:
      // An error without words of ours keeps the system's, after its number.
      return "系统错误 " + std::to_string(error) + "（" + std::strerror(error) + "）";
  }
}

}  // namespace platform
