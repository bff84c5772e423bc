// The registry file reader: any bytes give a tree or a clear error, and whatever the writer makes
// of a tree reads back to the same tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/RegFile.h"

using namespace platform::regfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses whether the header line is given, so that the body gets explored too.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) text = "Windows Registry Editor Version 5.00\n" + text;
  const bool isVolatile = (data[0] & 2) != 0;
  CTree tree;
  std::string error;
  if (!ParseRegText(text, isVolatile, tree, error)) {
    if (error.empty()) __builtin_trap();  // a failure always says why
    return 0;
  }
  const std::string written = WriteRegText(tree, isVolatile);
  CTree again;
  if (!ParseRegText(written, isVolatile, again, error)) __builtin_trap();
  if (WriteRegText(again, isVolatile) != written) __builtin_trap();
  return 0;
}
