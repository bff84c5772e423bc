#pragma once
// Private profile (ini) files with the system functions' semantics:
// - section and key names compare case-insensitively, the first match wins;
// - blanks around names and values are dropped, one pair of matching quotes around a value too;
// - a read copies into a caller's buffer of `size` characters, always terminated, and returns
//   the number of characters copied (size - 1 when cut, size - 2 for a cut name list);
// - a write rewrites only the line it concerns and keeps the rest of the file as it was.
// A file name may use backslashes; a relative name is taken from the current directory,
// so ".\halwick.ini" is ./halwick.ini. Files in UTF-16 (with BOM), UTF-8 or GB18030 are read,
// and a rewritten file keeps its encoding and its line endings; a new file is UTF-8.
#include <cstdint>

namespace platform {

// appName null: the section names; keyName null: the key names of the section.
// Either list is a run of terminated names followed by one more terminator.
std::uint32_t GetPrivateProfileString(const char16_t* appName, const char16_t* keyName,
                                      const char16_t* defaultValue, char16_t* returned, std::uint32_t size,
                                      const char16_t* fileName);

// value null deletes the key, keyName null the whole section.
// Returns false when the file cannot be read or written, or appName or fileName is null.
bool WritePrivateProfileString(const char16_t* appName, const char16_t* keyName, const char16_t* value,
                               const char16_t* fileName);

}  // namespace platform
