#pragma once
// How the programs read template and data files: decoded by the file's byte-order mark or XML
// declaration (UTF-8 without either), then converted to the code page. A file that is no text in
// its encoding is refused, never read with substitutes.

#include <string>
#include <string_view>

namespace tools {

// False with why (UTF-8 words) when bytes do not decode whole.
bool DecodeTextFile(std::string_view bytes, std::string& codePageText, std::string& why);

// The same of a file read whole. False with readError set (an errno value) when it cannot be read,
// or with readError 0 and why set when it does not decode.
bool ReadTextFile(const std::string& path, std::string& codePageText, int& readError, std::string& why);

}  // namespace tools
