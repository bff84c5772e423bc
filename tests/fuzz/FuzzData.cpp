// Data reader, then a fill of the bundled receipt template with what was read.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "brevet/data/CXMLDataSet.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"

namespace {

const CLayout& ReceiptTemplate() {
  static CLayout layout;
  static bool loaded = [] {
    std::ifstream file(BREVET_SOURCE_DIR "/examples/receipt-template.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return layout.Load(platform::Utf8ToCodePage(text));
  }();
  if (!loaded) __builtin_trap();
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CLayout& layout = ReceiptTemplate();
  CXMLDataSet dataSet;
  bool loaded = dataSet.Load(std::string(reinterpret_cast<const char*>(data), size));
  if (!loaded) return 0;
  CTicketDocument document;
  document.FillDocument(layout, dataSet);
  if (document.GetPageCount() != dataSet.GetRecordCount()) __builtin_trap();
  return 0;
}
