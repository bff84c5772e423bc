#include "platform/xml/XmlStream.h"

#include <libxml/xmlreader.h>

#include <climits>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/xml/XmlInternal.h"

namespace platform {
namespace {

void IgnoreError(void*, xmlErrorPtr) {}

}  // namespace

struct CXmlStream::CImpl {
  xmlTextReaderPtr m_reader = nullptr;
  ~CImpl() {
    if (m_reader != nullptr) xmlFreeTextReader(m_reader);
  }
};

CXmlStream::CXmlStream() : m_impl(std::make_unique<CImpl>()) {}

CXmlStream::~CXmlStream() = default;

bool CXmlStream::Create(std::int32_t& failureCode) {
  detail::InitialiseLibrary();
  if (m_impl->m_reader == nullptr) {
    // Made on a placeholder; each text is then given to the same reader.
    static const char kPlaceholder[] = "<x/>";
    m_impl->m_reader = xmlReaderForMemory(kPlaceholder, 4, nullptr, "UTF-8", detail::kParseOptions);
  }
  if (m_impl->m_reader == nullptr) {
    failureCode = kFailureOutOfMemory;
    return false;
  }
  return true;
}

bool CXmlStream::ReadRootChildren(std::string_view codePageText,
                                  const std::function<bool(const CXmlNode&)>& visit) {
  xmlTextReaderPtr reader = m_impl->m_reader;
  if (reader == nullptr) return false;
  std::string utf8 = CodePageToUtf8(codePageText);
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX) ||
      xmlReaderNewMemory(reader, utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                         detail::kParseOptions) != 0) {
    return false;
  }
  xmlTextReaderSetStructuredErrorHandler(reader, IgnoreError, nullptr);

  // To the root element.
  int status;
  while ((status = xmlTextReaderRead(reader)) == 1 &&
         xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
  }
  const bool rootSeen = status == 1;
  if (status == 1 && xmlTextReaderIsEmptyElement(reader) == 0) status = xmlTextReaderRead(reader);
  bool visiting = true;
  bool refused = false;
  detail::CExpansionMeter meter(utf8.size());
  while (status == 1) {
    if (xmlTextReaderDepth(reader) != 1) {
      status = xmlTextReaderRead(reader);
      continue;
    }
    if (visiting) {
      xmlNodePtr node = xmlTextReaderExpand(reader);
      if (node == nullptr) {
        status = -1;
        break;
      }
      if (!meter.Add(node)) {
        refused = true;
        break;
      }
      if (!detail::IsSkipped(node) && !visit(CXmlNode(node))) visiting = false;
    }
    status = xmlTextReaderNext(reader);  // frees the subtree just read
  }
  xmlTextReaderClose(reader);  // the UTF-8 copy goes now; the reader may read again
  return rootSeen && status == 0 && !refused;
}

}  // namespace platform
