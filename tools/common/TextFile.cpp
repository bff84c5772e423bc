/*
 * Reads a template or data file whole and turns its bytes into code-page text. Decoding to UTF-8
 * comes first, and only a text that decodes in full reaches the code-page conversion.
 */
#include "tools/common/TextFile.h"

#include <climits>

#include "platform/codepage/CodePage.h"
#include "platform/file/RegularFile.h"

namespace tools {

bool DecodeTextFile(std::string_view bytes, std::string& codePageText, std::string& why) {
  std::string utf8;
  if (!platform::DecodeXmlFile(bytes, utf8, why)) return false;
  codePageText = platform::Utf8ToCodePage(utf8);
  return true;
}

bool ReadTextFile(const std::string& path, std::string& codePageText, int& readError, std::string& why) {
  // A text longer than this cannot be parsed anyway.
  std::string bytes;
  // On a read failure the function returns before decoding, so why is left as it was and readError
  // alone carries the errno value.
  readError = platform::ReadRegularFile(path, INT_MAX, bytes);
  if (readError != 0) return false;
  return DecodeTextFile(bytes, codePageText, why);
}

}  // namespace tools
