// Data reader, then a fill of the bundled receipt template with what was read; and the streamed
// reader over the same bytes taken as UTF-8 a few at a time, as a data file streams.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "brevet/data/CRecordReader.h"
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
  std::size_t at = 0;
  std::size_t records = 0;
  CRecordReader reader;
  reader.Read(
      [&](char* buffer, int length) {
        const std::size_t n = std::min<std::size_t>({7, static_cast<std::size_t>(length), size - at});
        std::copy(data + at, data + at + n, buffer);
        at += n;
        return static_cast<int>(n);
      },
      size, [&](std::unique_ptr<CRecord>, std::size_t number) { return (records = number) < 1000; });
  if (records != reader.RecordsRead()) __builtin_trap();

  const CLayout& layout = ReceiptTemplate();
  CXMLDataSet dataSet;
  bool loaded = dataSet.Load(std::string(reinterpret_cast<const char*>(data), size));
  if (!loaded) return 0;
  CTicketDocument document;
  document.FillDocument(layout, dataSet);
  if (document.GetPageCount() != dataSet.GetRecordCount()) __builtin_trap();
  return 0;
}
