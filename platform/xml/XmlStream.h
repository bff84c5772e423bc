#pragma once
// Reads a large document one child of the root at a time, with the same parser settings and node
// view as CXmlDocument: each child is built as a subtree, handed to the caller and freed before the
// next one is read, so a data text of any size never exists as a whole tree. The text is converted
// to UTF-8 a piece at a time as the parser asks for it, never as a whole copy.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/xml/XmlDocument.h"

namespace platform {

class CXmlStream {
 public:
  CXmlStream();
  ~CXmlStream();
  CXmlStream(const CXmlStream&) = delete;
  CXmlStream& operator=(const CXmlStream&) = delete;

  // Creates the parser. On failure gives the failure code (an HRESULT value) and returns false.
  bool Create(std::int32_t& failureCode);
  // Parses a code-page text to its end and calls visit for every child node of the root element
  // (blank text excepted), in document order; the node and its subtree are valid during the call
  // only. Once visit returns false no further child is visited, but the text is still read to its
  // end. Returns true when the whole text is well-formed XML; false also as soon as the entity
  // references of the children read so far expand too far (see CXmlDocument).
  bool ReadRootChildren(std::string_view codePageText, const std::function<bool(const CXmlNode&)>& visit);
  // Reads a text whose root holds sections of many items, one item at a time. Each element child of
  // the root is shown to openSection at its start (its name and attributes; its content is not read
  // yet). When openSection returns true, visitItem is called for each child node of that section
  // (blank text excepted), in document order, each with its subtree and valid during the call only;
  // otherwise the section is read and passed over, as are the root's other children. Returns as
  // ReadRootChildren does.
  bool ReadSections(std::string_view codePageText, const std::function<bool(const CXmlNode&)>& openSection,
                    const std::function<void(const CXmlNode&)>& visitItem);

  // A text given a piece at a time: fills buffer with up to length bytes of UTF-8 and returns how
  // many, 0 at the end of the text, or -1 when it cannot be read further.
  using Utf8Source = std::function<int(char* buffer, int length)>;
  // As ReadRootChildren, for a UTF-8 text read from source as the parser needs it, so that a text of
  // any size is never held whole. The text goes through the code page on its way, as a page's text
  // does: a character the code page lacks reads as '?' (in a name too, which then is no name). inputBytes,
  // the text's size as far as it is known, bounds the expansion of entity references. Unlike
  // ReadRootChildren, reading stops as soon as visit returns false: the rest of the text is neither read nor
  // checked, and the result says whether what was read is well-formed so far.
  bool ReadRootChildrenUntil(const Utf8Source& source, std::size_t inputBytes,
                             const std::function<bool(const CXmlNode&)>& visit);
  // The same for a code-page text.
  bool ReadRootChildrenUntil(std::string_view codePageText,
                             const std::function<bool(const CXmlNode&)>& visit);
  // Where the last read found the text not well-formed, as the parser says it (see FindXmlProblem);
  // nothing when it did not. The parser reads ahead of the children it hands out, so children before
  // that line may not have been visited.
  const std::optional<CXmlProblem>& Problem() const;
  // After a read that failed: the size limit the text passed (see kMaxXmlPieceBytes), else kNone.
  EXmlLimit OverLimit() const;

 private:
  bool Read(const Utf8Source& source, std::size_t inputBytes, bool stopEarly,
            const std::function<bool(const CXmlNode&)>& visit,
            const std::function<bool(const CXmlNode&)>& openSection);

  struct CImpl;
  std::unique_ptr<CImpl> m_impl;
};

}  // namespace platform
