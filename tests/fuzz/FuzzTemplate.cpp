// Template reader, then a fill of the read template with fixed ticket data.

#include <cstddef>
#include <cstdint>
#include <string>

#include "brevet/data/CXMLDataSet.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"

// The template is read from the fuzz input, but the data it is filled with never changes, so any
// failure after a successful load comes from the template.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two top-level records, the second empty; the first has one column and two subrecords, one
  // holding raw non-ASCII bytes.
  static const std::string kData =
      "<d><record><column name='NO' value='A17'/><subrecord><column name='N' value='x'/></subrecord>"
      "<subrecord><column name='N' value='\xCA\xD5'/></subrecord></record><record/></d>";
  CLayout layout;
  if (!layout.Load(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  CXMLDataSet dataSet;
  if (!dataSet.Load(kData)) __builtin_trap();
  CTicketDocument document;
  document.FillDocument(layout, dataSet);
  // Whatever template loaded, the fill must give one page per record, two here, and LastPage must
  // return 1.
  if (document.GetPageCount() != 2 || document.LastPage() != 1) __builtin_trap();
  return 0;
}
