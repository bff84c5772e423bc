#pragma once
// The registry: keys holding named values, kept as text files in the registry export format.
// HKEY_CURRENT_USER is the user's hive, HKEY_LOCAL_MACHINE the machine's. HKEY_CLASSES_ROOT is
// the user's Software\Classes laid over the machine's: a key exists in it when either part has
// it, and a value of the user's key wins over the machine's value of the same name; subkeys and
// values of both are enumerated, each name once. Changes through HKEY_CLASSES_ROOT go to the
// user's part; changing or deleting what only the machine's part has is ERROR_ACCESS_DENIED
// there (map HKEY_CLASSES_ROOT to HKEY_LOCAL_MACHINE\Software\Classes with RegOverridePredefKey
// to register for the whole machine).
//
// Files: <PLATFORM_REGISTRY>/user.reg (default folder $XDG_CONFIG_HOME/platform/registry, or
// ~/.config/platform/registry) holds the persistent keys; keys created with REG_OPTION_VOLATILE
// live in a file under $XDG_RUNTIME_DIR/platform/registry and vanish at log-off. Every change is
// one read-modify-write under a file lock and replaces the file by rename, so concurrent writers
// in other processes lose nothing. A damaged file makes every call fail with ERROR_BADDB (see
// RegLastErrorText) and is never overwritten.
//
// The machine's part is <PLATFORM_MACHINE_REGISTRY>/machine.reg (default folder
// /var/lib/platform/registry), locked and replaced the same way. Everyone may read it; writing it
// needs write access to its folder (root only, in the default folder), else ERROR_ACCESS_DENIED.
// It keeps no volatile keys.
//
// Key paths and value names are UTF-8, components separated by "\", compared without regard to
// the case of ASCII letters. String data (REG_SZ, REG_EXPAND_SZ) is UTF-16LE with its terminating
// null, as the raw value calls take and give it; the String calls convert.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CRegKeyHandle;
using HKEY = CRegKeyHandle*;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_CLASSES_ROOT;

using LSTATUS = long;
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_BADDB = 1009;
inline constexpr LSTATUS ERROR_CANTREAD = 1012;
inline constexpr LSTATUS ERROR_CANTWRITE = 1013;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;
inline constexpr LSTATUS ERROR_CHILD_MUST_BE_VOLATILE = 1021;
inline constexpr LSTATUS ERROR_UNSUPPORTED_TYPE = 1630;

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

inline constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr std::uint32_t REG_OPTION_VOLATILE = 1;

inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

// Opens an existing key. subKey may be empty (another handle to parent).
LSTATUS RegOpenKey(HKEY parent, std::string_view subKey, std::uint32_t access, HKEY* result);
// Opens or creates a key, and missing keys above it, with the options given.
// A non-volatile key cannot be created under a volatile one (ERROR_CHILD_MUST_BE_VOLATILE).
LSTATUS RegCreateKey(HKEY parent, std::string_view subKey, std::uint32_t options, std::uint32_t access,
                     HKEY* result, std::uint32_t* disposition = nullptr);
// Predefined root keys may be closed too; that does nothing.
LSTATUS RegCloseKey(HKEY key);
// Makes the predefined key stand for newKey (an open key, which may be closed afterwards) in every
// call of this process, until it is mapped back with newKey nullptr. Keys opened through it
// meanwhile stay where they were opened.
LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey);

// name "" is the key's default value.
LSTATUS RegSetValue(HKEY key, std::string_view name, std::uint32_t type, const void* data, std::size_t size);
LSTATUS RegQueryValue(HKEY key, std::string_view name, std::uint32_t* type, std::vector<std::uint8_t>* data);
LSTATUS RegDeleteValue(HKEY key, std::string_view name);

// One value of a key, as RegChangeKey hands it over.
struct CRegValue {
  std::string m_name;  // "" for the default value
  std::uint32_t m_type = 0;
  std::vector<std::uint8_t> m_data;
};
// Reads, changes and writes one key as one change: under the registry's write lock, change is
// given the values of subKey (none when the key is missing) and may edit them; when it returns
// ERROR_SUCCESS the key (made when missing, non-volatile) gets exactly those values in one
// replacement of the file, so that no reader sees a part of the change and no concurrent writer's
// change is lost. Any other status leaves the registry as it was and is returned. change must not
// call the registry.
LSTATUS RegChangeKey(HKEY parent, std::string_view subKey,
                     const std::function<LSTATUS(std::vector<CRegValue>& values)>& change);
// Every value of subKey, read at one moment (ERROR_FILE_NOT_FOUND when there is no such key).
LSTATUS RegQueryKeyValues(HKEY parent, std::string_view subKey, std::vector<CRegValue>* values);

// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise).
LSTATUS RegDeleteKey(HKEY parent, std::string_view subKey);
// Deletes subKey with everything under it; with an empty subKey, the subkeys and values of parent.
LSTATUS RegDeleteTree(HKEY parent, std::string_view subKey);

// Subkeys in name order, values in the order they were first set; ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumKey(HKEY key, std::uint32_t index, std::string* name);
LSTATUS RegEnumValue(HKEY key, std::uint32_t index, std::string* name, std::uint32_t* type = nullptr,
                     std::vector<std::uint8_t>* data = nullptr);

// Typed shorthands. The string forms set REG_SZ and read REG_SZ or REG_EXPAND_SZ
// (ERROR_UNSUPPORTED_TYPE for another type); UTF-8 or UTF-16 text.
LSTATUS RegSetStringValue(HKEY key, std::string_view name, std::u16string_view text);
LSTATUS RegSetStringValue(HKEY key, std::string_view name, std::string_view utf8);
LSTATUS RegSetDwordValue(HKEY key, std::string_view name, std::uint32_t value);
LSTATUS RegQueryStringValue(HKEY key, std::string_view name, std::u16string* text);
LSTATUS RegQueryStringValue(HKEY key, std::string_view name, std::string* utf8);
LSTATUS RegQueryDwordValue(HKEY key, std::string_view name, std::uint32_t* value);

// Why the last call on this thread failed, in words (UTF-8); empty after a success.
std::string RegLastErrorText();

// A number that changes whenever the registry's content may have (a write of this process or of
// another, the volatile part gone at log-off): a reader that keeps what it read asks again and
// reads anew when the number differs from the one it read at.
std::uint64_t RegChangeCount();

// Where the registry lives now (the settings are read at every call).
std::filesystem::path RegistryFile();
std::filesystem::path MachineRegistryFile();
std::filesystem::path RegistryVolatileFile();

}  // namespace platform
