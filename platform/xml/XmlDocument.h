#pragma once
// A small XML DOM over libxml2 with just what the two readers need: load from a code-page string,
// the root element, children in document order, node name, text content and attribute lookup.
//
// The text is converted to UTF-8 and parsed as UTF-8 whatever its XML declaration says. Parsing is
// strict (no recovery) and safe: no network, no DTD loading or validation, no XInclude, no external
// entity is ever read. Internal entities are expanded, but a text whose references would add more
// than ten times its own size plus 4 MB to its texts is refused like a text that is not well-formed.
// Whitespace-only text nodes are not nodes. Names are compared in the document's UTF-8; the
// readers' names are ASCII, so this is the same as comparing the code-page texts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Sizes beyond which a text is refused whatever it holds, counted in bytes of its UTF-8 form. They
// lie a little inside the parser's own bounds, so that a text is refused with its reason.
// One text between two tags, one tag with all its attributes, one comment, CDATA section,
// instruction or declaration:
constexpr std::size_t kMaxXmlPieceBytes = std::size_t(8) << 20;
// One name (of an element, an attribute, an entity):
constexpr std::size_t kMaxXmlNameBytes = std::size_t(32) << 10;
// A whole text read at once (a file the command-line host reads, a ticket bundle):
constexpr std::size_t kMaxXmlTextBytes = 0x7FFFFFFF;

enum class EXmlLimit { kNone, kPiece, kName, kText };
// The limit in the users' words (UTF-8), such as "一段文字或一个标签（连同其属性）最多 8 MB".
std::string XmlLimitWords(EXmlLimit limit);

class CXmlNode {
 public:
  CXmlNode() = default;

  explicit operator bool() const { return m_node != nullptr; }

  // First child / next sibling in document order, skipping whitespace-only text nodes.
  CXmlNode FirstChild() const;
  CXmlNode NextSibling() const;

  bool IsElement() const;
  // Exact comparison of the whole node name (with its prefix, if any). Nodes other than
  // elements have names such as "#comment" that match nothing the readers look for.
  bool NameIs(std::string_view utf8Name) const;
  // The node name in the code page.
  std::string Name() const;
  // The line of the document where the node starts (from 1); 0 when unknown.
  int Line() const;
  // Text of the node and all its descendants, entity references decoded, in the code page.
  std::string Text() const;
  // Looks up an attribute by its whole name; false when the node has none of that name.
  // The value (entity and character references decoded) is stored in the code page.
  bool GetAttribute(std::string_view utf8Name, std::string& value) const;

 private:
  friend class CXmlDocument;
  friend class CXmlStream;
  explicit CXmlNode(void* node) : m_node(node) {}
  void* m_node = nullptr;
};

class CXmlDocument {
 public:
  CXmlDocument();
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // Creates the parser. On failure gives the failure code (an HRESULT value) and returns false.
  bool Create(std::int32_t& failureCode);
  // Parses a code-page text (or a UTF-8 text) into a fresh tree; false when it is not well-formed
  // XML (empty text included), its entity references expand too far, or the parser was not created.
  bool LoadXml(std::string_view codePageText);
  bool LoadXmlUtf8(std::string_view utf8Text);
  // After a load that failed: the size limit the text passed, kNone when it failed otherwise.
  EXmlLimit OverLimit() const { return m_overLimit; }
  // The root element; none before a successful load.
  CXmlNode DocumentElement() const;
  // Frees the tree now (nodes taken from it become invalid).
  void Release();

 private:
  struct CImpl;
  std::unique_ptr<CImpl> m_impl;
  EXmlLimit m_overLimit = EXmlLimit::kNone;
};

// Where a text is not well-formed XML, as the parser says it: the line (from 1, 0 when the parser
// names none) and its words (UTF-8). For tools that tell a user where to look; the readers only
// learn that a text is refused.
struct CXmlProblem {
  int m_line = 0;
  std::string m_text;
};
// The first problem of a code-page text read as the readers read it; nothing when it is well-formed.
// A text over a size limit gives the limit's words, with overLimit set when given.
std::optional<CXmlProblem> FindXmlProblem(std::string_view codePageText, EXmlLimit* overLimit = nullptr);

// The text the system gives for a failure code: a known text, else "IDispatch error #%d" for
// 0x80040201..0x8004FFFF (code - 0x80040200), else "Unknown error 0x%0lX". Code-page text.
std::string FailureCodeText(std::int32_t code);

constexpr std::int32_t kFailureOutOfMemory = static_cast<std::int32_t>(0x8007000EU);

}  // namespace platform
