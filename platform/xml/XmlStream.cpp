#include "platform/xml/XmlStream.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/xml/XmlInternal.h"

namespace platform {
namespace {

// Keeps the first error, which names the cause; later ones follow from it.
void KeepFirstError(void* problem, xmlErrorPtr error) {
  auto& first = *static_cast<std::optional<CXmlProblem>*>(problem);
  if (first || error == nullptr || error->level < XML_ERR_ERROR) return;
  std::string text = error->message ? error->message : "not well-formed";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  first = CXmlProblem{error->line, std::move(text)};
}

// Gives the parser the code-page text as UTF-8 a piece at a time, so that no whole UTF-8 copy of a
// large text is ever made.
class CUtf8Source {
 public:
  explicit CUtf8Source(std::string_view codePageText) : m_rest(codePageText) {}

  static int Read(void* context, char* buffer, int length) {
    return static_cast<CUtf8Source*>(context)->Take(buffer, static_cast<std::size_t>(length));
  }

 private:
  static constexpr std::size_t kPiece = std::size_t(64) << 10;

  int Take(char* buffer, std::size_t length) {
    if (m_taken == m_piece.size()) {
      if (m_rest.empty()) return 0;
      m_piece.clear();
      m_taken = 0;
      AppendCodePageToUtf8(NextPiece(), m_piece);
    }
    const std::size_t count = std::min(length, m_piece.size() - m_taken);
    std::memcpy(buffer, m_piece.data() + m_taken, count);
    m_taken += count;
    return static_cast<int>(count);
  }

  // The next piece of the text, cut where a character starts: before a '<', which is never part of
  // a character of more than one byte in any of the code pages, or else where the code page says.
  std::string_view NextPiece() {
    std::string_view piece = m_rest.substr(0, kPiece);
    if (piece.size() < m_rest.size()) {
      const std::size_t markup = piece.rfind('<');
      piece =
          markup != 0 && markup != std::string_view::npos ? piece.substr(0, markup) : CutText(m_rest, kPiece);
      if (piece.empty()) piece = m_rest.substr(0, CharLength(m_rest, 0));
    }
    m_rest.remove_prefix(piece.size());
    return piece;
  }

  std::string_view m_rest;  // not yet converted
  std::string m_piece;      // converted, given to the parser from m_taken on
  std::size_t m_taken = 0;
};

// Gives the parser a UTF-8 source as a page would hand the same text over: through the code page,
// so that a character the code page lacks is '?' here too, in values as in names, and a streamed
// text reads as the same text held whole does. Bytes that are no UTF-8 reach the parser unchanged,
// which refuses them.
class CThroughCodePage {
 public:
  explicit CThroughCodePage(const CXmlStream::Utf8Source& source) : m_source(source) {}

  int Take(char* buffer, int length) {
    while (m_taken == m_out.size()) {
      m_out.clear();
      m_taken = 0;
      char raw[65536];
      const int n = m_source(raw, sizeof raw);
      if (n < 0) return -1;
      if (n == 0 && m_pending.empty()) return 0;
      m_pending.append(raw, static_cast<std::size_t>(n));
      const std::size_t whole = n == 0 ? m_pending.size() : WholeCharacters(m_pending);
      Convert(std::string_view(m_pending).substr(0, whole));
      m_pending.erase(0, whole);
    }
    const std::size_t count = std::min(static_cast<std::size_t>(length), m_out.size() - m_taken);
    std::memcpy(buffer, m_out.data() + m_taken, count);
    m_taken += count;
    return static_cast<int>(count);
  }

 private:
  // The bytes of text up to a character cut off at its end.
  static std::size_t WholeCharacters(std::string_view text) {
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
      const auto byte = static_cast<unsigned char>(text[text.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
      const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? text.size() - back : text.size();
    }
    return text.size();
  }

  void Convert(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii || GetCodePage() == kCodePageUtf8 || !IsUtf8(utf8)) {
      m_out.append(utf8);
      return;
    }
    AppendCodePageToUtf8(Utf8ToCodePage(utf8), m_out);
  }

  const CXmlStream::Utf8Source& m_source;
  std::string m_pending;  // read, not yet converted: the start of a character cut off
  std::string m_out;      // converted, given to the parser from m_taken on
  std::size_t m_taken = 0;
};

}  // namespace

struct CXmlStream::CImpl {
  xmlTextReaderPtr m_reader = nullptr;
  std::optional<CXmlProblem> m_problem;
  EXmlLimit m_overLimit = EXmlLimit::kNone;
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

namespace {

// A source on its way to the parser, watched for the bounds of the text.
struct CBoundedSource {
  const CXmlStream::Utf8Source& m_source;
  detail::CMarkupBounds m_bounds;
};

// The parser's input callback over a bounded source.
int ReadSource(void* context, char* buffer, int length) {
  auto& bounded = *static_cast<CBoundedSource*>(context);
  const int count = bounded.m_source(buffer, length);
  if (count > 0 && !bounded.m_bounds.Feed(std::string_view(buffer, static_cast<std::size_t>(count)))) {
    return -1;  // the parser fails as on a malformed text
  }
  return count;
}

int CloseSource(void*) { return 0; }

CXmlStream::Utf8Source CodePageSource(CUtf8Source& source) {
  return [&source](char* buffer, int length) { return CUtf8Source::Read(&source, buffer, length); };
}

}  // namespace

const std::optional<CXmlProblem>& CXmlStream::Problem() const { return m_impl->m_problem; }

EXmlLimit CXmlStream::OverLimit() const { return m_impl->m_overLimit; }

bool CXmlStream::ReadRootChildren(std::string_view codePageText,
                                  const std::function<bool(const CXmlNode&)>& visit) {
  if (codePageText.empty()) return false;
  CUtf8Source source(codePageText);
  return Read(CodePageSource(source), codePageText.size(), false, visit, nullptr);
}

bool CXmlStream::ReadRootChildrenUntil(const Utf8Source& source, std::size_t inputBytes,
                                       const std::function<bool(const CXmlNode&)>& visit) {
  CThroughCodePage through(source);
  return Read([&through](char* buffer, int length) { return through.Take(buffer, length); }, inputBytes, true,
              visit, nullptr);
}

bool CXmlStream::ReadRootChildrenUntil(std::string_view codePageText,
                                       const std::function<bool(const CXmlNode&)>& visit) {
  if (codePageText.empty()) return false;
  CUtf8Source source(codePageText);
  return Read(CodePageSource(source), codePageText.size(), true, visit, nullptr);
}

bool CXmlStream::ReadSections(std::string_view codePageText,
                              const std::function<bool(const CXmlNode&)>& openSection,
                              const std::function<void(const CXmlNode&)>& visitItem) {
  if (codePageText.empty()) return false;
  CUtf8Source source(codePageText);
  return Read(
      CodePageSource(source), codePageText.size(), false,
      [&](const CXmlNode& item) {
        visitItem(item);
        return true;
      },
      openSection);
}

// Visits the root's children whole, or, inside a section that openSection opens, the section's
// children whole.
bool CXmlStream::Read(const Utf8Source& source, std::size_t inputBytes, bool stopEarly,
                      const std::function<bool(const CXmlNode&)>& visit,
                      const std::function<bool(const CXmlNode&)>& openSection) {
  xmlTextReaderPtr reader = m_impl->m_reader;
  if (reader == nullptr) return false;
  // The parser holds the callback's context, alive for the whole read.
  CBoundedSource bounded{source, {}};
  m_impl->m_problem.reset();
  m_impl->m_overLimit = EXmlLimit::kNone;
  if (xmlReaderNewIO(reader, ReadSource, CloseSource, &bounded, nullptr, "UTF-8",
                     detail::kParseOptions | XML_PARSE_BIG_LINES) != 0) {
    xmlTextReaderClose(reader);
    return false;
  }
  xmlTextReaderSetStructuredErrorHandler(reader, KeepFirstError, &m_impl->m_problem);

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
  detail::CExpansionMeter meter(inputBytes);
  bool stopped = false;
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
      if (wanted && !detail::IsSkipped(node) && !visit(CXmlNode(node))) {
        visiting = false;
        if (stopEarly) {
          stopped = true;
          break;
        }
      }
    }
    status = xmlTextReaderNext(reader);  // frees the subtree just read
  }
  if (refused && !m_impl->m_problem)
    m_impl->m_problem = CXmlProblem{0, "its entity references expand too far"};
  if (bounded.m_bounds.OverLimit() != EXmlLimit::kNone) {
    // The parser only saw its input fail; the bound says why.
    m_impl->m_overLimit = bounded.m_bounds.OverLimit();
    m_impl->m_problem = CXmlProblem{0, XmlLimitWords(m_impl->m_overLimit)};
  }
  xmlTextReaderClose(reader);  // done with source; the reader may read again
  return rootSeen && (status == 0 || stopped) && !refused;
}

}  // namespace platform
