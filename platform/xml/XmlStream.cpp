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
  return Read(codePageText, visit, nullptr);
}

bool CXmlStream::ReadSections(std::string_view codePageText,
                              const std::function<bool(const CXmlNode&)>& openSection,
                              const std::function<void(const CXmlNode&)>& visitItem) {
  return Read(
      codePageText,
      [&](const CXmlNode& item) {
        visitItem(item);
        return true;
      },
      openSection);
}

// Visits the root's children whole, or, inside a section that openSection opens, the section's
// children whole.
bool CXmlStream::Read(std::string_view codePageText, const std::function<bool(const CXmlNode&)>& visit,
                      const std::function<bool(const CXmlNode&)>& openSection) {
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
  bool inSection = false;  // between the start and the end of an opened section
  detail::CExpansionMeter meter(utf8.size());
  while (status == 1) {
    const int depth = xmlTextReaderDepth(reader);
    if (inSection && depth == 1) {  // the section's end
      inSection = false;
      status = xmlTextReaderRead(reader);
      continue;
    }
    if (depth != (inSection ? 2 : 1)) {
      status = xmlTextReaderRead(reader);
      continue;
    }
    if (!inSection && openSection && xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
      xmlNodePtr start = xmlTextReaderCurrentNode(reader);
      if (start == nullptr) {
        status = -1;
        break;
      }
      if (visiting && openSection(CXmlNode(start))) {
        if (!meter.AddAttributes(start)) {
          refused = true;
          break;
        }
        inSection = xmlTextReaderIsEmptyElement(reader) == 0;
        status = xmlTextReaderRead(reader);  // to its first child, or past it when it is empty
        continue;
      }
    }
    if (visiting) {
      // An entity reference has no subtree of its own to read (its children are the entity's).
      xmlNodePtr node = xmlTextReaderNodeType(reader) == XML_READER_TYPE_ENTITY_REFERENCE
                            ? xmlTextReaderCurrentNode(reader)
                            : xmlTextReaderExpand(reader);
      if (node == nullptr) {
        status = -1;
        break;
      }
      if (!meter.Add(node)) {
        refused = true;
        break;
      }
      // With sections, only their items are visited; the root's other children are passed over.
      const bool wanted = inSection || !openSection;
      if (wanted && !detail::IsSkipped(node) && !visit(CXmlNode(node))) visiting = false;
    }
    status = xmlTextReaderNext(reader);  // frees the subtree just read
  }
  xmlTextReaderClose(reader);  // the UTF-8 copy goes now; the reader may read again
  return rootSeen && status == 0 && !refused;
}

}  // namespace platform
