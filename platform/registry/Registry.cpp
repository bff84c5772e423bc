#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_set>

#include "platform/codepage/CodePage.h"
#include "platform/registry/RegFile.h"

namespace fs = std::filesystem;

struct platform::CRegKeyHandle {
  std::string m_path;  // below HKEY_CURRENT_USER
  std::uint32_t m_access = 0;
};

namespace platform {

namespace {

using regfile::CKey;
using regfile::CTree;
using regfile::FoldPath;

CRegKeyHandle g_currentUser{"", KEY_ALL_ACCESS};
CRegKeyHandle g_classesRoot{"Software\\Classes", KEY_ALL_ACCESS};

constexpr std::size_t kMaxValueBytes = 1 << 20;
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
std::map<std::string, CFileCache> g_caches;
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

// Reads one file into its cache unless it is unchanged since the last read.
LSTATUS Load(const fs::path& file, bool isVolatile, CFileCache** out) {
  CFileCache& cache = g_caches[file.string()];
  *out = &cache;
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) return Fail(ERROR_CANTREAD, "cannot read " + file.string() + ": " + Errno());
    cache = CFileCache{};
    return ERROR_SUCCESS;
  }
  if (cache.m_present && cache.m_dev == st.st_dev && cache.m_ino == st.st_ino && cache.m_size == st.st_size &&
      cache.m_mtime.tv_sec == st.st_mtim.tv_sec && cache.m_mtime.tv_nsec == st.st_mtim.tv_nsec) {
    return ERROR_SUCCESS;
  }
  std::string text;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) return Fail(ERROR_CANTREAD, "cannot read " + file.string());
  } else {
    return Fail(ERROR_CANTREAD, "cannot read " + file.string() + ": " + Errno());
  }
  CTree keys;
  std::string error;
  if (!regfile::ParseRegText(text, isVolatile, keys, error)) {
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

// Replaces file with text: a temporary file in the same folder, flushed, then renamed over it.
LSTATUS WriteAtomically(const fs::path& file, const std::string& text) {
  std::string error;
  if (!MakeFolder(file.parent_path(), &error)) return Fail(ERROR_CANTWRITE, error);
  std::string temp = file.string() + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Fail(ERROR_CANTWRITE, "cannot write in " + file.parent_path().string() + ": " + Errno());
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  const std::string why = ok ? std::string() : Errno();
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
    const std::string reason = why.empty() ? Errno() : why;
    unlink(temp.c_str());
    return Fail(ERROR_CANTWRITE, "cannot write " + file.string() + ": " + reason);
  }
  return ERROR_SUCCESS;
}

// The path of a key below a handle's key: components must be non-empty, at most 255 bytes,
// clean UTF-8 and free of control characters.
LSTATUS JoinPath(const CRegKeyHandle& base, std::string_view sub, std::string* out) {
  *out = base.m_path;
  if (sub.empty()) return ERROR_SUCCESS;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = sub.find('\\', start);
    const std::string_view part = sub.substr(start, end == std::string_view::npos ? sub.npos : end - start);
    if (part.empty()) return Fail(ERROR_BAD_PATHNAME, "empty key name in \"" + std::string(sub) + "\"");
    if (part.size() > 255 || !regfile::IsCleanUtf8(part) || part.find('\t') != part.npos) {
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

// One call's view of the registry: both files merged, under the lock.
class CTransaction {
 public:
  explicit CTransaction(bool write) : m_write(write) {}
  ~CTransaction() {
    if (m_lockFd >= 0) close(m_lockFd);  // releases the lock
  }

  LSTATUS Begin() {
    m_folder = RegistryFolder();
    m_file = m_folder / "user.reg";
    std::string error;
    fs::path volatileFolder;
    m_volatileUsable = VolatileFolder(&volatileFolder, &m_volatileError);
    if (m_volatileUsable) m_volatileFile = volatileFolder / VolatileFileName(m_folder);
    const fs::path lockFile = m_folder / "user.reg.lock";
    if (m_write && !MakeFolder(m_folder, &error)) return Fail(ERROR_CANTWRITE, error);
    m_lockFd = open(lockFile.c_str(), (m_write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0600);
    if (m_lockFd < 0 && (m_write || errno != ENOENT)) {
      return Fail(m_write ? ERROR_CANTWRITE : ERROR_CANTREAD,
                  "cannot open " + lockFile.string() + ": " + Errno());
    }
    if (m_lockFd >= 0) {
      while (flock(m_lockFd, m_write ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) return Fail(ERROR_CANTREAD, "cannot lock " + lockFile.string() + ": " + Errno());
      }
    }
    CFileCache* persistent = nullptr;
    if (LSTATUS s = Load(m_file, false, &persistent); s != ERROR_SUCCESS) return s;
    m_tree = persistent->m_keys;
    if (m_volatileUsable) {
      CFileCache* vol = nullptr;
      if (LSTATUS s = Load(m_volatileFile, true, &vol); s != ERROR_SUCCESS) return s;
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
      if (LSTATUS s = WriteAtomically(m_file, regfile::WriteRegText(m_tree, false)); s != ERROR_SUCCESS)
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
  bool VolatileUsable() const { return m_volatileUsable; }
  const std::string& VolatileError() const { return m_volatileError; }

 private:
  bool m_write;
  fs::path m_folder, m_file, m_volatileFile;
  bool m_volatileUsable = false;
  std::string m_volatileError;
  int m_lockFd = -1;
  CTree m_tree;
  bool m_dirty[2] = {false, false};
};

LSTATUS CheckHandle(HKEY key, std::uint32_t access) {
  if (key != &g_currentUser && key != &g_classesRoot && g_handles.count(key) == 0) {
    return Fail(ERROR_INVALID_HANDLE, "not an open registry key");
  }
  if ((key->m_access & access) != access)
    return Fail(ERROR_ACCESS_DENIED, "the key was not opened for this access");
  return ERROR_SUCCESS;
}

// Runs body on a fresh view of the registry; commits when body succeeds and write is set.
template <class Body>
LSTATUS Run(bool write, Body&& body) {
  std::lock_guard lock(g_mutex);
  t_lastError.clear();
  CTransaction tx(write);
  if (LSTATUS s = tx.Begin(); s != ERROR_SUCCESS) return s;
  const LSTATUS s = body(tx);
  if (s != ERROR_SUCCESS || !write) return s;
  return tx.Commit();
}

HKEY NewHandle(std::string path, std::uint32_t access) {
  auto* h = new CRegKeyHandle{std::move(path), access};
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

}  // namespace

HKEY const HKEY_CURRENT_USER = &g_currentUser;
HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;

fs::path RegistryFile() { return RegistryFolder() / "user.reg"; }

fs::path RegistryVolatileFile() {
  fs::path folder;
  std::string error;
  if (!VolatileFolder(&folder, &error)) return {};
  return folder / VolatileFileName(RegistryFolder());
}

std::string RegLastErrorText() { return t_lastError; }

LSTATUS RegOpenKey(HKEY parent, std::string_view subKey, std::uint32_t access, HKEY* result) {
  if (!result) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  *result = nullptr;
  return Run(false, [&](CTransaction& tx) {
    if (LSTATUS s = CheckHandle(parent, 0); s != ERROR_SUCCESS) return s;
    std::string path;
    if (LSTATUS s = JoinPath(*parent, subKey, &path); s != ERROR_SUCCESS) return s;
    if (!tx.Exists(path)) return Fail(ERROR_FILE_NOT_FOUND, "no key \"" + path + "\"");
    *result = NewHandle(path, access);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCreateKey(HKEY parent, std::string_view subKey, std::uint32_t options, std::uint32_t access,
                     HKEY* result, std::uint32_t* disposition) {
  if (!result) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  *result = nullptr;
  std::string path;
  const LSTATUS s = Run(true, [&](CTransaction& tx) {
    if (LSTATUS st = CheckHandle(parent, 0); st != ERROR_SUCCESS) return st;
    if (LSTATUS st = JoinPath(*parent, subKey, &path); st != ERROR_SUCCESS) return st;
    const bool makeVolatile = (options & REG_OPTION_VOLATILE) != 0;
    if (makeVolatile && !tx.VolatileUsable()) return Fail(ERROR_ACCESS_DENIED, tx.VolatileError());
    bool created = false;
    bool aboveVolatile = false;
    std::size_t pos = 0;
    while (true) {
      pos = path.find('\\', pos);
      const std::string prefix = path.substr(0, pos);
      if (tx.Exists(prefix)) {
        const CKey* key = tx.Find(prefix);
        aboveVolatile = key->m_volatile;
      } else {
        if (aboveVolatile && !makeVolatile) {
          return Fail(ERROR_CHILD_MUST_BE_VOLATILE,
                      "\"" + prefix + "\" would be a lasting key under a volatile one");
        }
        CKey& key = tx.Tree()[FoldPath(prefix)];
        key.m_path = prefix;
        key.m_volatile = makeVolatile;
        aboveVolatile = makeVolatile;
        created = true;
        tx.Changed(makeVolatile);
      }
      if (pos == std::string::npos) break;
      ++pos;
    }
    if (!created && path.empty()) tx.Find(path);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
  if (s == ERROR_SUCCESS) {
    std::lock_guard lock(g_mutex);
    *result = NewHandle(path, access);
  }
  return s;
}

LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard lock(g_mutex);
  if (key == &g_currentUser || key == &g_classesRoot) return ERROR_SUCCESS;
  if (g_handles.erase(key) == 0) return Fail(ERROR_INVALID_HANDLE, "not an open registry key");
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValue(HKEY key, std::string_view name, std::uint32_t type, const void* data, std::size_t size) {
  if (size > kMaxValueBytes) return Fail(ERROR_INVALID_PARAMETER, "value data too long");
  if (size > 0 && !data) return Fail(ERROR_INVALID_PARAMETER, "no data");
  if (LSTATUS s = CheckValueName(name); s != ERROR_SUCCESS) return s;
  return Run(true, [&](CTransaction& tx) {
    if (LSTATUS s = CheckHandle(key, KEY_SET_VALUE); s != ERROR_SUCCESS) return s;
    CKey* k = tx.Find(key->m_path);
    if (!k) return KeyDeleted(key->m_path);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    regfile::CValue value{std::string(name), type, std::vector<std::uint8_t>(bytes, bytes + size)};
    tx.Changed(k->m_volatile);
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
  return Run(false, [&](CTransaction& tx) {
    if (LSTATUS s = CheckHandle(key, KEY_QUERY_VALUE); s != ERROR_SUCCESS) return s;
    if (!tx.Exists(key->m_path)) return KeyDeleted(key->m_path);
    const CKey* k = tx.Find(key->m_path);
    for (const auto& v : k->m_values) {
      if (regfile::SameName(v.m_name, name)) {
        if (type) *type = v.m_type;
        if (data) *data = v.m_data;
        return ERROR_SUCCESS;
      }
    }
    return Fail(ERROR_FILE_NOT_FOUND, "no value \"" + std::string(name) + "\" in \"" + key->m_path + "\"");
  });
}

LSTATUS RegDeleteValue(HKEY key, std::string_view name) {
  return Run(true, [&](CTransaction& tx) {
    if (LSTATUS s = CheckHandle(key, KEY_SET_VALUE); s != ERROR_SUCCESS) return s;
    CKey* k = tx.Exists(key->m_path) ? tx.Find(key->m_path) : nullptr;
    if (!k) return KeyDeleted(key->m_path);
    for (auto it = k->m_values.begin(); it != k->m_values.end(); ++it) {
      if (regfile::SameName(it->m_name, name)) {
        k->m_values.erase(it);
        tx.Changed(k->m_volatile);
        return ERROR_SUCCESS;
      }
    }
    return Fail(ERROR_FILE_NOT_FOUND, "no value \"" + std::string(name) + "\"");
  });
}

LSTATUS RegDeleteKey(HKEY parent, std::string_view subKey) {
  return Run(true, [&](CTransaction& tx) {
    if (LSTATUS s = CheckHandle(parent, 0); s != ERROR_SUCCESS) return s;
    std::string path;
    if (LSTATUS s = JoinPath(*parent, subKey, &path); s != ERROR_SUCCESS) return s;
    if (path.empty()) return Fail(ERROR_ACCESS_DENIED, "the hive's root cannot be deleted");
    const std::string folded = FoldPath(path);
    if (!tx.Exists(path)) return Fail(ERROR_FILE_NOT_FOUND, "no key \"" + path + "\"");
    if (HasSubkeys(tx.Tree(), folded)) return Fail(ERROR_ACCESS_DENIED, "\"" + path + "\" has subkeys");
    tx.Changed(tx.Tree()[folded].m_volatile);
    tx.Tree().erase(folded);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteTree(HKEY parent, std::string_view subKey) {
  return Run(true, [&](CTransaction& tx) {
    if (LSTATUS s = CheckHandle(parent, 0); s != ERROR_SUCCESS) return s;
    std::string path;
    if (LSTATUS s = JoinPath(*parent, subKey, &path); s != ERROR_SUCCESS) return s;
    if (!tx.Exists(path)) return Fail(ERROR_FILE_NOT_FOUND, "no key \"" + path + "\"");
    const std::string folded = FoldPath(path);
    tx.Changed(false);
    tx.Changed(true);
    if (subKey.empty()) {
      // The key stays; its values and subkeys go.
      if (CKey* k = tx.Find(path)) k->m_values.clear();
      CTree& tree = tx.Tree();
      const std::string prefix = folded.empty() ? std::string() : folded + '\x01';
      for (auto it = tree.upper_bound(folded); it != tree.end() && it->first.rfind(prefix, 0) == 0;) {
        it = tree.erase(it);
      }
      return ERROR_SUCCESS;
    }
    EraseSubtree(tx.Tree(), folded);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKey(HKEY key, std::uint32_t index, std::string* name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  return Run(false, [&](CTransaction& tx) {
    if (LSTATUS s = CheckHandle(key, KEY_ENUMERATE_SUB_KEYS); s != ERROR_SUCCESS) return s;
    if (!tx.Exists(key->m_path)) return KeyDeleted(key->m_path);
    const std::string folded = FoldPath(key->m_path);
    const std::string prefix = folded.empty() ? std::string() : folded + '\x01';
    std::uint32_t n = 0;
    const CTree& tree = tx.Tree();
    for (auto it = tree.upper_bound(folded); it != tree.end() && it->first.rfind(prefix, 0) == 0; ++it) {
      if (it->first.find('\x01', prefix.size()) != std::string::npos) continue;
      if (n++ == index) {
        *name = it->second.m_path.substr(key->m_path.empty() ? 0 : key->m_path.size() + 1);
        return ERROR_SUCCESS;
      }
    }
    return Fail(ERROR_NO_MORE_ITEMS, "no more subkeys");
  });
}

LSTATUS RegEnumValue(HKEY key, std::uint32_t index, std::string* name, std::uint32_t* type,
                     std::vector<std::uint8_t>* data) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, "no place for the result");
  return Run(false, [&](CTransaction& tx) {
    if (LSTATUS s = CheckHandle(key, KEY_QUERY_VALUE); s != ERROR_SUCCESS) return s;
    if (!tx.Exists(key->m_path)) return KeyDeleted(key->m_path);
    const CKey* k = tx.Find(key->m_path);
    if (index >= k->m_values.size()) return Fail(ERROR_NO_MORE_ITEMS, "no more values");
    const auto& v = k->m_values[index];
    *name = v.m_name;
    if (type) *type = v.m_type;
    if (data) *data = v.m_data;
    return ERROR_SUCCESS;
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
  text->clear();
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (u == 0) break;  // the text ends at its first null
    *text += u;
  }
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
