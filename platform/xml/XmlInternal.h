#pragma once
// Shared by the document and the stream reader of this layer only.

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/xml/XmlDocument.h"

namespace platform::detail {

// Process-wide libxml2 set-up: parser initialised, external entity loader that loads nothing.
void InitialiseLibrary();
// Strict and safe parser options.
extern const int kParseOptions;
bool IsBlank(const xmlChar* text);
bool IsSkipped(xmlNodePtr node);

// Counts the bytes that entity references add to the texts of a document, so that a small text
// cannot make the readers build huge ones: references are not substituted at parse time, and each
// one would otherwise be expanded again wherever its text is read.
class CExpansionMeter {
 public:
  // A document may grow by this factor of its own size, plus a fixed allowance.
  static constexpr std::size_t kFactor = 10;
  static constexpr std::size_t kAllowance = std::size_t(4) << 20;

  explicit CExpansionMeter(std::size_t inputBytes) : m_limit(inputBytes * kFactor + kAllowance) {}
  // Adds the expansion of every reference in node and its subtree (attribute values included);
  // false once the document's total passes the limit.
  bool Add(xmlNodePtr node);
  // Adds the expansion of the references in an element's attribute values only.
  bool AddAttributes(xmlNodePtr element);

 private:
  std::size_t EntityBytes(xmlEntityPtr entity);
  std::size_t SubtreeBytes(xmlNodePtr node, bool countText);
  std::size_t AttributeBytes(xmlNodePtr element, bool countText);
  std::size_t m_limit;
  std::size_t m_total = 0;
  std::unordered_map<xmlEntityPtr, std::size_t> m_entityBytes;  // memo: text bytes of each entity
};

// Watches the UTF-8 text on its way to the parser, one piece after another, for what the parser
// would take more than linear time over, and for the sizes it refuses. The parser compares each
// attribute of an element with the ones before it, so one element of many attributes costs their
// square; every other count of the text costs it linear time (entities are bounded by
// CExpansionMeter). Its size bounds (kMaxXmlPieceBytes, kMaxXmlNameBytes) are met here a little
// before the parser meets its own, so that the reason is known.
class CMarkupBounds {
 public:
  // More attributes on one element make the text refused as malformed.
  static constexpr std::size_t kMaxAttributesPerElement = 512;

  // False once the text so far holds an element beyond the bounds (and from then on).
  bool Feed(std::string_view utf8Piece);
  // After a refusal: the size bound passed, or kNone when it was the attribute count.
  EXmlLimit OverLimit() const { return m_overLimit; }

 private:
  // The parts whose sizes are bounded: a text, a tag with its attributes, a comment, a CDATA
  // section, an instruction, a declaration.
  enum class EPart { kText, kTag, kComment, kCData, kInstruction, kDeclaration };

  enum class EState {
    kText,
    kOpen,
    kBang,
    kStartTag,
    kQuoted,
    kComment,
    kCData,
    kInstruction,
    kDeclaration,
    kDeclarationQuoted,
    kDeclarationComment,
    kEndTag
  };
  static EPart PartOf(EState state);
  std::size_t PassOver(std::string_view piece, std::size_t pos);
  void Refuse(EXmlLimit limit);
  void CountSizes(char c);

  EState m_state = EState::kText;
  char m_quote = 0;
  std::string m_bang;     // what follows "<!" until its kind is known
  unsigned m_recent = 0;  // the last bytes, for the ends of comments, sections and instructions
  std::size_t m_attributes = 0;
  int m_depth = 0;  // brackets of a declaration's internal subset
  bool m_refused = false;
  EXmlLimit m_overLimit = EXmlLimit::kNone;
  std::size_t m_partBytes = 0;
  std::size_t m_nameBytes = 0;  // of the name being read, in markup or after '&'
  bool m_inReference = false;   // after '&' in a text or a quoted value
};

}  // namespace platform::detail
