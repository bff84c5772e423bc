#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_set>

#include "platform/codepage/CodePage.h"
#include "platform/codepage/Utf16.h"
#include "platform/file/RegularFile.h"
#include "platform/registry/RegFile.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Where a handle's key lives. The classes view is the user's Software\Classes laid over the
// machine's: reads see the user's key or value first, writes go to the user's part.
enum class CHive { User, Machine, Classes };

}  // namespace
}  // namespace platform

struct platform::CRegKeyHandle {
  CHive m_hive = CHive::User;
  std::string m_path;  // below the hive's root; in the classes view, below both roots
  std::uint32_t m_access = 0;
};

namespace platform {

namespace {

using regfile::CKey;
using regfile::CTree;
using regfile::FoldPath;

CRegKeyHandle g_currentUser{CHive::User, "", KEY_ALL_ACCESS};
CRegKeyHandle g_localMachine{CHive::Machine, "", KEY_ALL_ACCESS};
CRegKeyHandle g_classesRoot{CHive::Classes, "Software\\Classes", KEY_ALL_ACCESS};

constexpr std::size_t kMaxValueBytes = 1 << 20;
// Far beyond any registry within the system's limits; a larger file is not read.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;
constexpr std::size_t kMaxNameBytes = 16383;

thread_local std::string t_lastError;

// One file of the store as last read: its identity, so that an unchanged file is not parsed again.
struct CFileCache {
  bool m_present = false;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
  off_t m_size = 0;
  timespec m_mtime{};
  CTree m_keys;
};

std::mutex g_mutex;  // guards everything below and serialises the threads of this process
std::unordered_set<CRegKeyHandle*> g_handles;
std::map<const CRegKeyHandle*, CRegKeyHandle> g_overrides;  // predefined key -> the key it stands for
std::map<std::string, CFileCache> g_caches;
std::uint64_t g_changes = 0;  // every time a cache takes new content
std::set<std::string> g_reportedDamage;

LSTATUS Fail(LSTATUS status, std::string text) {
  t_lastError = std::move(text);
  return status;
}

std::string Errno() { return std::strerror(errno); }

fs::path AbsoluteSetting(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return {};
  return v;
}

fs::path RegistryFolder() {
  if (const char* v = std::getenv("PLATFORM_REGISTRY"); v && *v) return fs::absolute(v);
  fs::path config = AbsoluteSetting("XDG_CONFIG_HOME");
  if (config.empty()) {
    const fs::path home = AbsoluteSetting("HOME");
    config = home.empty() ? fs::path("/") : home / ".config";
  }
  return config / "platform" / "registry";
}

fs::path MachineRegistryFolder() {
  if (const char* v = std::getenv("PLATFORM_MACHINE_REGISTRY"); v && *v) return fs::absolute(v);
  return "/var/lib/platform/registry";
}

// The folder of the volatile part. Without a runtime directory a private folder in /tmp stands
// in; it must be ours and closed to others, or volatile keys are refused.
bool VolatileFolder(fs::path* folder, std::string* error) {
  const fs::path runtime = AbsoluteSetting("XDG_RUNTIME_DIR");
  if (!runtime.empty()) {
    *folder = runtime / "platform" / "registry";
    return true;
  }
  const fs::path tmp = "/tmp/platform-registry-" + std::to_string(getuid());
  if (mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + tmp.string() + ": " + Errno();
    return false;
  }
  struct stat st {};
  if (lstat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    *error = tmp.string() + " is not a private folder of this user; volatile keys are refused";
    return false;
  }
  *folder = tmp;
  return true;
}

// Each registry folder has a volatile part of its own, named after the folder.
std::string VolatileFileName(const fs::path& registryFolder) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : registryFolder.string()) h = (h ^ c) * 1099511628211ull;
  char name[40];
  std::snprintf(name, sizeof name, "user-%016llx.reg", static_cast<unsigned long long>(h));
  return name;
}

bool MakeFolder(const fs::path& folder, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The machine part's folders are made open to every reader whatever the umask of the writer.
bool MakeSharedFolder(const fs::path& folder, std::string* error) {
  fs::path done;
  for (const fs::path& part : folder) {
    done /= part;
    if (mkdir(done.c_str(), 0755) == 0) {
      chmod(done.c_str(), 0755);
    } else if (errno != EEXIST) {
      *error = "cannot create " + done.string() + ": " + Errno();
      return false;
    }
  }
  return true;
}

bool IsDenied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Reads one file into its cache unless it is unchanged since the last read.
LSTATUS Load(const fs::path& file, bool isVolatile, CFileCache** out, std::string_view root) {
  CFileCache& cache = g_caches[file.string()];
  *out = &cache;
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    if (cache.m_present) ++g_changes;
    if (errno != ENOENT) return Fail(ERROR_CANTREAD, "cannot read " + file.string() + ": " + Errno());
    cache = CFileCache{};
    return ERROR_SUCCESS;
  }
  if (cache.m_present && cache.m_dev == st.st_dev && cache.m_ino == st.st_ino && cache.m_size == st.st_size &&
      cache.m_mtime.tv_sec == st.st_mtim.tv_sec && cache.m_mtime.tv_nsec == st.st_mtim.tv_nsec) {
    return ERROR_SUCCESS;
  }
  ++g_changes;
  std::string text;
  if (const int error = ReadRegularFile(file.string(), kMaxFileBytes, text); error != 0) {
    return Fail(ERROR_CANTREAD, "cannot read " + file.string() + ": " + FileErrorText(error));
  }
  CTree keys;
  std::string error;
  if (!regfile::ParseRegText(text, isVolatile, keys, error, root)) {
    cache = CFileCache{};
    std::string message = "the registry file " + file.string() + " is damaged (" + error +
                          "); it is kept as it is and the registry cannot be used until it is "
                          "repaired or moved away";
    if (g_reportedDamage.insert(file.string()).second)
      std::fprintf(stderr, "platform: %s\n", message.c_str());
    return Fail(ERROR_BADDB, std::move(message));
  }
  cache.m_present = true;
  cache.m_dev = st.st_dev;
  cache.m_ino = st.st_ino;
  cache.m_size = st.st_size;
  cache.m_mtime = st.st_mtim;
  cache.m_keys = std::move(keys);
  return ERROR_SUCCESS;
}

// Why a registry file cannot be replaced, as the registry answers it.
LSTATUS Refused(const fs::path& file, int error) {
  if (error == EISDIR || error == EINVAL)
    return Fail(ERROR_CANTWRITE, "cannot write " + file.string() + ": not a regular file");
  struct stat st {};
  if (IsDenied(error) && stat(file.c_str(), &st) == 0)
    return Fail(ERROR_ACCESS_DENIED, "cannot write " + file.string() + ": it is read-only");
  return Fail(ERROR_CANTWRITE, "cannot write " + file.string() + ": " + FileErrorText(error));
}

// Refuses, before anything is written, a file that may not be replaced. A missing folder is made
// when the file is written.
LSTATUS CheckWritable(const fs::path& file) {
  std::string target;
  int error = ReplacementTarget(file.string(), target);
  if (error == 0) error = CheckReplaceable(target);
  if (error == 0 || error == ENOENT) return ERROR_SUCCESS;
  return Refused(target, error);
}

// Temporary files left by writers that were killed before their rename: empty, or holding
// registry text.
bool LooksLikeRegistryText(int fd) {
  struct stat st {};
  std::string head(regfile::kHeader.size(), '\0');
  return fstat(fd, &st) == 0 &&
         (st.st_size == 0 || (read(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                              head == regfile::kHeader));
}

// Replaces file with text (a link's target for a link). The file keeps its mode, a new one is
// the user's alone; a shared file is made readable by everyone. Called under the lock.
LSTATUS WriteAtomically(const fs::path& file, const std::string& text, bool shared = false) {
  std::string target;
  if (const int error = ReplacementTarget(file.string(), target); error != 0) return Refused(file, error);
  std::string why;
  if (!MakeFolder(fs::path(target).parent_path(), &why)) return Fail(ERROR_CANTWRITE, why);
  CFileReplacement::COptions options;
  options.m_newMode = 0600;
  if (shared) options.m_mode = 0644;
  options.m_keepReadOnly = true;
  options.m_leftByKilledWriter = LooksLikeRegistryText;
  CFileReplacement replacement;
  int error = replacement.Begin(target, options);
  if (error == 0) error = replacement.Write(text);
  if (error == 0) error = replacement.Commit();
  return error == 0 ? ERROR_SUCCESS : Refused(target, error);
}

// The path of a key below a handle's key: components must be non-empty, at most 255 characters,
// clean UTF-8 and free of control characters, and the key at most 512 levels below the root.
LSTATUS JoinPath(const CRegKeyHandle& base, std::string_view sub, std::string* out) {
  *out = base.m_path;
  if (sub.empty()) return ERROR_SUCCESS;
  if (regfile::KeyDepth(base.m_path) + regfile::KeyDepth(sub) > regfile::kMaxKeyDepth) {
    return Fail(ERROR_INVALID_PARAMETER, "the key would lie deeper than 512 levels");
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = sub.find('\\', start);
    const std::string_view part = sub.substr(start, end == std::string_view::npos ? sub.npos : end - start);
    if (part.empty()) return Fail(ERROR_BAD_PATHNAME, "empty key name in \"" + std::string(sub) + "\"");
    if (!regfile::ValidKeyName(part)) {
      return Fail(ERROR_INVALID_PARAMETER, "invalid key name \"" + std::string(part) + "\"");
    }
    if (!out->empty()) *out += '\\';
    *out += part;
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

bool IsClassesRoot(const std::string& folded) { return folded == FoldPath(g_classesRoot.m_path); }
bool IsAlwaysPresent(const std::string& folded) {
  return folded.empty() || folded == "software" || IsClassesRoot(folded);
}

// One part of the registry as one call sees it, under the part's lock: the user's (its
// persistent and volatile files merged) or the machine's.
class CPart {
 public:
  CPart() = default;
  CPart(const CPart&) = delete;
  CPart& operator=(const CPart&) = delete;
  ~CPart() {
    if (m_lockFd >= 0) close(m_lockFd);  // releases the lock
  }

  LSTATUS Begin(bool machine, bool write) {
    m_machine = machine;
    m_write = write;
    m_folder = machine ? MachineRegistryFolder() : RegistryFolder();
    m_file = m_folder / (machine ? "machine.reg" : "user.reg");
    std::string error;
    fs::path volatileFolder;
    if (machine) {
      m_volatileError = "the machine part of the registry keeps no volatile keys";
    } else {
      m_volatileUsable = VolatileFolder(&volatileFolder, &m_volatileError);
      if (m_volatileUsable) m_volatileFile = volatileFolder / VolatileFileName(m_folder);
    }
    const fs::path lockFile = m_file.string() + ".lock";
    if (m_write && !(machine ? MakeSharedFolder(m_folder, &error) : MakeFolder(m_folder, &error))) {
      return WriteRefused(ERROR_CANTWRITE, error);
    }
    // Not blocking on the way: a FIFO in the lock's place must not hang every program.
    m_lockFd = open(lockFile.c_str(), (m_write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NONBLOCK,
                    machine ? 0644 : 0600);
    if (m_lockFd < 0 && (m_write || errno != ENOENT)) {
      const std::string why = "cannot open " + lockFile.string() + ": " + Errno();
      return m_write ? WriteRefused(ERROR_CANTWRITE, why) : Fail(ERROR_CANTREAD, why);
    }
    if (m_lockFd >= 0 && machine && m_write) fchmod(m_lockFd, 0644);  // readers lock it too
    if (m_lockFd >= 0) {
      while (flock(m_lockFd, m_write ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) return Fail(ERROR_CANTREAD, "cannot lock " + lockFile.string() + ": " + Errno());
      }
    }
    CFileCache* persistent = nullptr;
    if (LSTATUS s = Load(m_file, false, &persistent, Root()); s != ERROR_SUCCESS) return s;
    m_tree = persistent->m_keys;
    if (m_volatileUsable) {
      CFileCache* vol = nullptr;
      if (LSTATUS s = Load(m_volatileFile, true, &vol, Root()); s != ERROR_SUCCESS) return s;
      for (const auto& [folded, key] : vol->m_keys) {
        if (!folded.empty()) m_tree.emplace(folded, key);
      }
    }
    for (auto& [folded, key] : m_tree) {
      if (IsAlwaysPresent(folded)) key.m_volatile = false;
    }
    return ERROR_SUCCESS;
  }

  // Writes the files whose part changed.
  LSTATUS Commit() {
    if (!m_write) return ERROR_SUCCESS;
    // Both files may change in one call: a refusal of the second must not follow a write of the first.
    if (m_dirty[0]) {
      if (LSTATUS s = CheckWritable(m_file); s != ERROR_SUCCESS) return s;
    }
    // Without a usable volatile folder no volatile key was read or made: nothing to write there.
    if (m_dirty[1] && m_volatileUsable) {
      bool anyVolatile = false;
      for (const auto& [folded, key] : m_tree)
        anyVolatile = anyVolatile || (key.m_volatile && !folded.empty());
      if (!anyVolatile) {
        if (unlink(m_volatileFile.c_str()) != 0 && errno != ENOENT) {
          return Fail(ERROR_CANTWRITE, "cannot remove " + m_volatileFile.string() + ": " + Errno());
        }
      } else if (LSTATUS s = WriteAtomically(m_volatileFile, regfile::WriteRegText(m_tree, true));
                 s != ERROR_SUCCESS) {
        return s;
      }
    }
    if (m_dirty[0]) {
      if (LSTATUS s = WriteAtomically(m_file, regfile::WriteRegText(m_tree, false, Root()), m_machine);
          s != ERROR_SUCCESS)
        return s;
    }
    return ERROR_SUCCESS;
  }

  CTree& Tree() { return m_tree; }
  // Marks the persistent or the volatile part as changed.
  void Changed(bool isVolatile) { m_dirty[isVolatile ? 1 : 0] = true; }
  bool Exists(const std::string& path) const {
    const std::string folded = FoldPath(path);
    return IsAlwaysPresent(folded) || m_tree.count(folded) != 0;
  }
  // The key's record, made when it is one of the keys that always exist.
  CKey* Find(const std::string& path) {
    const std::string folded = FoldPath(path);
    auto it = m_tree.find(folded);
    if (it != m_tree.end()) return &it->second;
    if (!IsAlwaysPresent(folded)) return nullptr;
    if (!folded.empty() && folded != "software") Find("Software");
    CKey& key = m_tree[folded];
    key.m_path = path;
    Changed(false);
    return &key;
  }
  // Makes path and the keys above it that are missing; true in created when one was made.
  LSTATUS Create(const std::string& path, bool makeVolatile, bool* created) {
    if (makeVolatile && !m_volatileUsable) return Fail(ERROR_ACCESS_DENIED, m_volatileError);
    bool aboveVolatile = false;
    std::size_t pos = 0;
    while (true) {
      pos = path.find('\\', pos);
      const std::string prefix = path.substr(0, pos);
      if (Exists(prefix)) {
        aboveVolatile = Find(prefix)->m_volatile;
      } else {
        if (aboveVolatile && !makeVolatile) {
          return Fail(ERROR_CHILD_MUST_BE_VOLATILE,
                      "\"" + prefix + "\" would be a lasting key under a volatile one");
        }
        CKey& key = m_tree[FoldPath(prefix)];
        key.m_path = prefix;
        key.m_volatile = makeVolatile;
        aboveVolatile = makeVolatile;
        *created = true;
        Changed(makeVolatile);
      }
      if (pos == std::string::npos) break;
      ++pos;
    }
    if (path.empty()) Find(path);
    return ERROR_SUCCESS;
  }

 private:
  std::string_view Root() const { return m_machine ? regfile::kMachineRoot : regfile::kUserRoot; }
  // Someone other than root writing the machine part is denied access, and told why.
  LSTATUS WriteRefused(LSTATUS status, const std::string& error) const {
    if (!m_machine || !IsDenied(errno)) return Fail(status, error);
    return Fail(ERROR_ACCESS_DENIED,
                error + "; the machine part of the registry can be changed by root only");
  }

  bool m_machine = false;
  bool m_write = false;
  fs::path m_folder, m_file, m_volatileFile;
  bool m_volatileUsable = false;
  std::string m_volatileError;
  int m_lockFd = -1;
  CTree m_tree;
  bool m_dirty[2] = {false, false};
};

// One call's view of the registry: the parts that the handle's hive needs. The user's part is
// always locked before the machine's, so that two processes cannot wait for each other.
class CTransaction {
 public:
  LSTATUS Begin(CHive hive, bool write) {
    m_hive = hive;
    if (hive != CHive::Machine) {
      if (LSTATUS s = m_user.Begin(false, write); s != ERROR_SUCCESS) return s;
    }
    if (hive != CHive::User) {
      if (LSTATUS s = m_machine.Begin(true, write && hive == CHive::Machine); s != ERROR_SUCCESS) return s;
    }
    return ERROR_SUCCESS;
  }
  LSTATUS Commit() { return Writable().Commit(); }

  // The part that writes go to.
  CPart& Writable() { return m_hive == CHive::Machine ? m_machine : m_user; }
  // The parts that reads consult, in the order they win.
  std::vector<CPart*> Readable() {
    switch (m_hive) {
      case CHive::User:
        return {&m_user};
      case CHive::Machine:
        return {&m_machine};
      case CHive::Classes:
        break;
    }
    return {&m_user, &m_machine};
  }
  bool Exists(const std::string& path) {
    for (CPart* part : Readable())
      if (part->Exists(path)) return true;
    return false;
  }
  // The key's records in the order they win; the first belongs to the writable part if that
  // part has the key.
  std::vector<CKey*> Layers(const std::string& path) {
    std::vector<CKey*> keys;
    for (CPart* part : Readable())
      if (part->Exists(path)) keys.push_back(part->Find(path));
    return keys;
  }

 private:
  CHive m_hive = CHive::User;
  CPart m_user, m_machine;
};

bool IsPredefined(const CRegKeyHandle* key) {
  return key == &g_currentUser || key == &g_localMachine || key == &g_classesRoot;
}

// The handle a call works on: a predefined key stands for the key it was mapped to, if any.
LSTATUS CheckHandle(HKEY key, std::uint32_t access, const CRegKeyHandle** resolved) {
  if (!IsPredefined(key) && g_handles.count(key) == 0) {
    return Fail(ERROR_INVALID_HANDLE, "not an open registry key");
  }
  if (auto it = g_overrides.find(key); it != g_overrides.end()) key = &it->second;
  if ((key->m_access & access) != access)
    return Fail(ERROR_ACCESS_DENIED, "the key was not opened for this access");
  *resolved = key;
  return ERROR_SUCCESS;
}

// Runs body on a fresh view of the parts of the registry that key needs; commits when body
// succeeds and write is set.
template <class Body>
LSTATUS Run(HKEY key, std::uint32_t access, bool write, Body&& body) {
  std::lock_guard lock(g_mutex);
  t_lastError.clear();
  const CRegKeyHandle* h = nullptr;
  if (LSTATUS s = CheckHandle(key, access, &h); s != ERROR_SUCCESS) return s;
  CTransaction tx;
  if (LSTATUS s = tx.Begin(h->m_hive, write); s != ERROR_SUCCESS) return s;
  const LSTATUS s = body(tx, *h);
  if (s != ERROR_SUCCESS || !write) return s;
  return tx.Commit();
}

HKEY NewHandle(CHive hive, std::string path, std::uint32_t access) {
  auto* h = new CRegKeyHandle{hive, std::move(path), access};
  g_handles.insert(h);
  return h;
}

LSTATUS CheckValueName(std::string_view name) {
  if (name.size() > kMaxNameBytes || !regfile::IsCleanUtf8(name) || name.find('\t') != name.npos) {
    return Fail(ERROR_INVALID_PARAMETER, "invalid value name \"" + std::string(name) + "\"");
  }
  return ERROR_SUCCESS;
}

LSTATUS KeyDeleted(const std::string& path) {
  return Fail(ERROR_KEY_DELETED, "the key \"" + path + "\" has been deleted");
}

// A change asked of the classes view where only the machine has the key or value.
LSTATUS MachineOnly(const std::string& what) {
  return Fail(ERROR_ACCESS_DENIED,
              what + " belongs to the machine part of the registry; only root can change it");
}

// Removes the key at folded and everything below it.
void EraseSubtree(CTree& tree, const std::string& folded) {
  auto it = tree.lower_bound(folded);
  while (it != tree.end() && (it->first == folded || it->first.rfind(folded + '\x01', 0) == 0)) {
    it = tree.erase(it);
  }
}

bool HasSubkeys(const CTree& tree, const std::string& folded) {
  const std::string prefix = folded.empty() ? std::string() : folded + '\x01';
  auto it = tree.upper_bound(folded);
  return it != tree.end() && it->first.rfind(prefix, 0) == 0;
}

// The writable part's record of a key that the view shows, made there when only the machine
// has it, so that the classes view can take a value the user's part does not hold yet.
LSTATUS WritableKey(CTransaction& tx, const std::string& path, CKey** key) {
  CPart& part = tx.Writable();
  *key = part.Exists(path) ? part.Find(path) : nullptr;
  if (*key) return ERROR_SUCCESS;
  if (!tx.Exists(path)) return KeyDeleted(path);
  bool created = false;
  if (LSTATUS s = part.Create(path, false, &created); s != ERROR_SUCCESS) return s;
  *key = part.Find(path);
  return ERROR_SUCCESS;
}

const regfile::CValue* FindValue(const CKey& key, std::string_view name) {
  for (const auto& v : key.m_values)
    if (regfile::SameName(v.m_name, name)) return &v;
  return nullptr;
}

}  // namespace

HKEY const HKEY_CURRENT_USER = &g_currentUser;
HKEY const HKEY_LOCAL_MACHINE = &g_localMachine;
HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;

fs::path RegistryFile() { return RegistryFolder() / "user.reg"; }

fs::path MachineRegistryFile() { return MachineRegistryFolder() / "machine.reg"; }

fs::path RegistryVolatileFile() {
  fs::path folder;
  std::string error;
  if (!VolatileFolder(&folder, &error)) return {};
  return folder / VolatileFileName(RegistryFolder());
}

std::string RegLastErrorText() { return t_lastError; }

std::uint64_t RegChangeCount() {
  std::lock_guard lock(g_mutex);
  // Reading both parts brings every cache up to date; a part that cannot be read counts as a change.
  CTransaction tx;
  if (tx.Begin(CHive::Classes, false) != ERROR_SUCCESS) ++g_changes;
  return g_changes;
}

LSTATUS RegOpenKey(HKEY parent, std::string_view subKey, std::uint32_t access, HKEY* result) {
  if (!result) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  *result = nullptr;
  return Run(parent, 0, false, [&](CTransaction& tx, const CRegKeyHandle& h) {
    std::string path;
    if (LSTATUS s = JoinPath(h, subKey, &path); s != ERROR_SUCCESS) return s;
    if (!tx.Exists(path)) return Fail(ERROR_FILE_NOT_FOUND, "no key \"" + path + "\"");
    *result = NewHandle(h.m_hive, path, access);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCreateKey(HKEY parent, std::string_view subKey, std::uint32_t options, std::uint32_t access,
                     HKEY* result, std::uint32_t* disposition) {
  if (!result) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  *result = nullptr;
  std::string path;
  CHive hive = CHive::User;
  const LSTATUS s = Run(parent, 0, true, [&](CTransaction& tx, const CRegKeyHandle& h) {
    hive = h.m_hive;
    if (LSTATUS st = JoinPath(h, subKey, &path); st != ERROR_SUCCESS) return st;
    const bool existed = tx.Exists(path);
    bool created = false;
    if (LSTATUS st = tx.Writable().Create(path, (options & REG_OPTION_VOLATILE) != 0, &created);
        st != ERROR_SUCCESS)
      return st;
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  });
  if (s == ERROR_SUCCESS) {
    std::lock_guard lock(g_mutex);
    *result = NewHandle(hive, path, access);
  }
  return s;
}

LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard lock(g_mutex);
  if (IsPredefined(key)) return ERROR_SUCCESS;
  if (g_handles.erase(key) == 0) return Fail(ERROR_INVALID_HANDLE, "not an open registry key");
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey) {
  std::lock_guard lock(g_mutex);
  t_lastError.clear();
  if (!IsPredefined(key)) return Fail(ERROR_INVALID_HANDLE, "not a predefined registry key");
  if (!newKey) {
    g_overrides.erase(key);
    return ERROR_SUCCESS;
  }
  const CRegKeyHandle* target = nullptr;
  if (LSTATUS s = CheckHandle(newKey, 0, &target); s != ERROR_SUCCESS) return s;
  const CRegKeyHandle copy = *target;
  g_overrides[key] = copy;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValue(HKEY key, std::string_view name, std::uint32_t type, const void* data, std::size_t size) {
  if (size > kMaxValueBytes) return Fail(ERROR_INVALID_PARAMETER, "value data too long");
  if (size > 0 && !data) return Fail(ERROR_INVALID_PARAMETER, "no data");
  if (LSTATUS s = CheckValueName(name); s != ERROR_SUCCESS) return s;
  return Run(key, KEY_SET_VALUE, true, [&](CTransaction& tx, const CRegKeyHandle& h) {
    CKey* k = nullptr;
    if (LSTATUS s = WritableKey(tx, h.m_path, &k); s != ERROR_SUCCESS) return s;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    regfile::CValue value{std::string(name), type, std::vector<std::uint8_t>(bytes, bytes + size)};
    tx.Writable().Changed(k->m_volatile);
    for (auto& v : k->m_values) {
      if (regfile::SameName(v.m_name, name)) {
        v.m_type = type;
        v.m_data = std::move(value.m_data);
        return ERROR_SUCCESS;
      }
    }
    k->m_values.push_back(std::move(value));
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValue(HKEY key, std::string_view name, std::uint32_t* type, std::vector<std::uint8_t>* data) {
  return Run(key, KEY_QUERY_VALUE, false, [&](CTransaction& tx, const CRegKeyHandle& h) {
    const std::vector<CKey*> layers = tx.Layers(h.m_path);
    if (layers.empty()) return KeyDeleted(h.m_path);
    for (const CKey* k : layers) {
      if (const regfile::CValue* v = FindValue(*k, name)) {
        if (type) *type = v->m_type;
        if (data) *data = v->m_data;
        return ERROR_SUCCESS;
      }
    }
    return Fail(ERROR_FILE_NOT_FOUND, "no value \"" + std::string(name) + "\" in \"" + h.m_path + "\"");
  });
}

LSTATUS RegDeleteValue(HKEY key, std::string_view name) {
  return Run(key, KEY_SET_VALUE, true, [&](CTransaction& tx, const CRegKeyHandle& h) {
    const std::vector<CKey*> layers = tx.Layers(h.m_path);
    if (layers.empty()) return KeyDeleted(h.m_path);
    CPart& part = tx.Writable();
    if (part.Exists(h.m_path)) {
      CKey* k = part.Find(h.m_path);
      for (auto it = k->m_values.begin(); it != k->m_values.end(); ++it) {
        if (regfile::SameName(it->m_name, name)) {
          k->m_values.erase(it);
          part.Changed(k->m_volatile);
          return ERROR_SUCCESS;
        }
      }
    }
    for (const CKey* k : layers)
      if (FindValue(*k, name)) return MachineOnly("the value \"" + std::string(name) + "\"");
    return Fail(ERROR_FILE_NOT_FOUND, "no value \"" + std::string(name) + "\"");
  });
}

LSTATUS RegChangeKey(HKEY parent, std::string_view subKey,
                     const std::function<LSTATUS(std::vector<CRegValue>& values)>& change) {
  if (!change) return Fail(ERROR_INVALID_PARAMETER, "no change");
  return Run(parent, 0, true, [&](CTransaction& tx, const CRegKeyHandle& h) {
    std::string path;
    if (LSTATUS s = JoinPath(h, subKey, &path); s != ERROR_SUCCESS) return s;
    std::vector<CRegValue> values;
    const std::vector<CKey*> layers = tx.Layers(path);
    if (!layers.empty()) {
      for (const regfile::CValue& v : layers.front()->m_values)
        values.push_back({v.m_name, v.m_type, v.m_data});
    }
    if (LSTATUS s = change(values); s != ERROR_SUCCESS) return s;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (LSTATUS s = CheckValueName(values[i].m_name); s != ERROR_SUCCESS) return s;
      if (values[i].m_data.size() > kMaxValueBytes)
        return Fail(ERROR_INVALID_PARAMETER, "value data too long");
      for (std::size_t j = 0; j < i; ++j) {
        if (regfile::SameName(values[i].m_name, values[j].m_name))
          return Fail(ERROR_INVALID_PARAMETER, "the value \"" + values[i].m_name + "\" is given twice");
      }
    }
    bool created = false;
    if (LSTATUS s = tx.Writable().Create(path, false, &created); s != ERROR_SUCCESS) return s;
    CKey* k = tx.Writable().Find(path);
    k->m_values.clear();
    for (CRegValue& v : values) k->m_values.push_back({std::move(v.m_name), v.m_type, std::move(v.m_data)});
    tx.Writable().Changed(k->m_volatile);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryKeyValues(HKEY parent, std::string_view subKey, std::vector<CRegValue>* values) {
  if (!values) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  values->clear();
  return Run(parent, 0, false, [&](CTransaction& tx, const CRegKeyHandle& h) {
    std::string path;
    if (LSTATUS s = JoinPath(h, subKey, &path); s != ERROR_SUCCESS) return s;
    const std::vector<CKey*> layers = tx.Layers(path);
    if (layers.empty()) return Fail(ERROR_FILE_NOT_FOUND, "no key \"" + path + "\"");
    for (const CKey* k : layers) {
      for (const regfile::CValue& v : k->m_values) {
        const bool shadowed = std::any_of(values->begin(), values->end(), [&](const CRegValue& seen) {
          return regfile::SameName(seen.m_name, v.m_name);
        });
        if (!shadowed) values->push_back({v.m_name, v.m_type, v.m_data});
      }
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKey(HKEY parent, std::string_view subKey) {
  return Run(parent, 0, true, [&](CTransaction& tx, const CRegKeyHandle& h) {
    std::string path;
    if (LSTATUS s = JoinPath(h, subKey, &path); s != ERROR_SUCCESS) return s;
    if (path.empty()) return Fail(ERROR_ACCESS_DENIED, "the hive's root cannot be deleted");
    const std::string folded = FoldPath(path);
    CPart& part = tx.Writable();
    if (!part.Exists(path)) {
      return tx.Exists(path) ? MachineOnly("the key \"" + path + "\"")
                             : Fail(ERROR_FILE_NOT_FOUND, "no key \"" + path + "\"");
    }
    if (HasSubkeys(part.Tree(), folded)) return Fail(ERROR_ACCESS_DENIED, "\"" + path + "\" has subkeys");
    part.Changed(part.Tree()[folded].m_volatile);
    part.Tree().erase(folded);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteTree(HKEY parent, std::string_view subKey) {
  return Run(parent, 0, true, [&](CTransaction& tx, const CRegKeyHandle& h) {
    std::string path;
    if (LSTATUS s = JoinPath(h, subKey, &path); s != ERROR_SUCCESS) return s;
    CPart& part = tx.Writable();
    if (!part.Exists(path)) {
      return tx.Exists(path) ? MachineOnly("the key \"" + path + "\"")
                             : Fail(ERROR_FILE_NOT_FOUND, "no key \"" + path + "\"");
    }
    const std::string folded = FoldPath(path);
    part.Changed(false);
    part.Changed(true);
    if (subKey.empty()) {
      // The key stays; its values and subkeys go.
      if (CKey* k = part.Find(path)) k->m_values.clear();
      CTree& tree = part.Tree();
      const std::string prefix = folded.empty() ? std::string() : folded + '\x01';
      for (auto it = tree.upper_bound(folded); it != tree.end() && it->first.rfind(prefix, 0) == 0;) {
        it = tree.erase(it);
      }
      return ERROR_SUCCESS;
    }
    EraseSubtree(part.Tree(), folded);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKey(HKEY key, std::uint32_t index, std::string* name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  return Run(key, KEY_ENUMERATE_SUB_KEYS, false, [&](CTransaction& tx, const CRegKeyHandle& h) {
    if (!tx.Exists(h.m_path)) return KeyDeleted(h.m_path);
    const std::string folded = FoldPath(h.m_path);
    const std::string prefix = folded.empty() ? std::string() : folded + '\x01';
    const std::size_t cut = h.m_path.empty() ? 0 : h.m_path.size() + 1;
    // The subkeys of every part, in name order; a name the user's part has is spelt as there.
    std::map<std::string_view, std::string_view> merged;
    const std::vector<CPart*> parts = tx.Readable();
    for (CPart* part : parts) {
      const CTree& tree = part->Tree();
      std::uint32_t n = 0;
      for (auto it = tree.upper_bound(folded); it != tree.end() && it->first.rfind(prefix, 0) == 0; ++it) {
        if (it->first.find('\x01', prefix.size()) != std::string::npos) continue;
        if (parts.size() > 1) {
          merged.emplace(std::string_view(it->first).substr(prefix.size()),
                         std::string_view(it->second.m_path).substr(cut));
        } else if (n++ == index) {
          *name = it->second.m_path.substr(cut);
          return ERROR_SUCCESS;
        }
      }
    }
    if (index < merged.size() && parts.size() > 1) {
      *name = std::next(merged.begin(), index)->second;
      return ERROR_SUCCESS;
    }
    return Fail(ERROR_NO_MORE_ITEMS, "no more subkeys");
  });
}

LSTATUS RegEnumValue(HKEY key, std::uint32_t index, std::string* name, std::uint32_t* type,
                     std::vector<std::uint8_t>* data) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  return Run(key, KEY_QUERY_VALUE, false, [&](CTransaction& tx, const CRegKeyHandle& h) {
    const std::vector<CKey*> layers = tx.Layers(h.m_path);
    if (layers.empty()) return KeyDeleted(h.m_path);
    // The values of the winning key first, then those of the keys below it that it does not hide.
    std::uint32_t n = 0;
    for (std::size_t l = 0; l < layers.size(); ++l) {
      for (const auto& v : layers[l]->m_values) {
        bool hidden = false;
        for (std::size_t above = 0; above < l && !hidden; ++above)
          hidden = FindValue(*layers[above], v.m_name);
        if (hidden || n++ != index) continue;
        *name = v.m_name;
        if (type) *type = v.m_type;
        if (data) *data = v.m_data;
        return ERROR_SUCCESS;
      }
    }
    return Fail(ERROR_NO_MORE_ITEMS, "no more values");
  });
}

LSTATUS RegSetStringValue(HKEY key, std::string_view name, std::u16string_view text) {
  const std::vector<std::uint8_t> data = regfile::StringData(text);
  return RegSetValue(key, name, REG_SZ, data.data(), data.size());
}

LSTATUS RegSetStringValue(HKEY key, std::string_view name, std::string_view utf8) {
  return RegSetStringValue(key, name, std::u16string_view(Utf8ToUtf16(utf8)));
}

LSTATUS RegSetDwordValue(HKEY key, std::string_view name, std::uint32_t value) {
  const std::uint8_t data[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value >> 16),
                                static_cast<std::uint8_t>(value >> 24)};
  return RegSetValue(key, name, REG_DWORD, data, sizeof data);
}

LSTATUS RegQueryStringValue(HKEY key, std::string_view name, std::u16string* text) {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  if (LSTATUS s = RegQueryValue(key, name, &type, &data); s != ERROR_SUCCESS) return s;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return Fail(ERROR_UNSUPPORTED_TYPE, "the value is not a text");
  *text = Utf16FromBytes(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), true);
  text->resize(std::min(text->size(), text->find(u'\0')));  // the text ends at its first null
  return ERROR_SUCCESS;
}

LSTATUS RegQueryStringValue(HKEY key, std::string_view name, std::string* utf8) {
  std::u16string text;
  const LSTATUS s = RegQueryStringValue(key, name, &text);
  if (s == ERROR_SUCCESS) *utf8 = Utf16ToUtf8(text);
  return s;
}

LSTATUS RegQueryDwordValue(HKEY key, std::string_view name, std::uint32_t* value) {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  if (LSTATUS s = RegQueryValue(key, name, &type, &data); s != ERROR_SUCCESS) return s;
  if (type != REG_DWORD || data.size() != 4) return Fail(ERROR_UNSUPPORTED_TYPE, "the value is not a dword");
  *value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
  return ERROR_SUCCESS;
}

}  // namespace platform
