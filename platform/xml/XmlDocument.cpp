/*
 * Parses XML text with libxml2 behind two size guards and exposes the tree through CXmlNode.
 * Before parsing, CMarkupBounds scans the raw UTF-8 byte by byte and refuses texts whose pieces,
 * names or attribute counts pass their limits; after parsing, CExpansionMeter refuses a tree whose
 * entity references add more bytes than the input holds. CXmlNode walks the tree, skipping blank
 * text, and returns names, text and attribute values in the code page. LoadXmlUtf8 and
 * FindXmlProblem share the options and guards; the latter only reports the first error.
 */
#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/codepage/CodePage.h"
#include "platform/xml/XmlInternal.h"

namespace platform {
namespace detail {

// No entity, DTD or schema is ever read from a file or URL.
xmlParserInputPtr DenyExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void InitialiseLibrary() {
  // call_once runs the global setup once even when several threads parse at the same time, and the
  // entity loader is in place before any document can ask for one.
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(DenyExternalEntity);
  });
}

// Strict and safe: no recovery, no network, no entity substitution, no DTD loading or validation,
// no XInclude, default size limits. Blank text between elements is dropped at parse time; the
// walker skips any that remain.
extern const int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR |
                                 XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

bool IsBlank(const xmlChar* text) {
  // Only space, tab, newline and carriage return are blank; null content counts as blank too, so a
  // text node without content is skipped.
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  }
  return true;
}

// Whitespace-only text nodes are not nodes.
bool IsSkipped(xmlNodePtr node) { return node->type == XML_TEXT_NODE && IsBlank(node->content); }

namespace {

std::size_t SaturatingAdd(std::size_t a, std::size_t b) {
  // Sums stop at half of SIZE_MAX instead of wrapping: once either operand reaches the cap, or the
  // sum would pass it, the result is the cap, so a total only grows.
  constexpr std::size_t kMax = SIZE_MAX / 2;
  return a >= kMax || b >= kMax - a ? kMax : a + b;
}

std::size_t ContentBytes(const xmlChar* content) {
  return content != nullptr ? std::strlen(reinterpret_cast<const char*>(content)) : 0;
}

}  // namespace

bool CExpansionMeter::Add(xmlNodePtr node) {
  // Without countText the document's own text adds nothing; only entity references add their
  // replacement size. With the meter made from the input length, as the callers make it, a
  // 1000-byte text using a 100-byte entity 20 times totals 2000 and is refused.
  m_total = SaturatingAdd(m_total, SubtreeBytes(node, false));
  return m_total <= m_limit;
}

bool CExpansionMeter::AddAttributes(xmlNodePtr element) {
  m_total = SaturatingAdd(m_total, AttributeBytes(element, false));
  return m_total <= m_limit;
}

std::size_t CExpansionMeter::AttributeBytes(xmlNodePtr element, bool countText) {
  std::size_t bytes = 0;
  // Attribute values are stored as child nodes, text and entity references, so references inside
  // values are counted like any others.
  for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
    for (xmlNodePtr child = attr->children; child != nullptr; child = child->next)
      bytes = SaturatingAdd(bytes, SubtreeBytes(child, countText));
  }
  return bytes;
}

// The bytes a subtree gives its readers: with countText, all its text (the subtree is an entity's
// replacement); without, only what its references add to the document's own text.
std::size_t CExpansionMeter::SubtreeBytes(xmlNodePtr node, bool countText) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return countText ? ContentBytes(node->content) : 0;
    case XML_ENTITY_REF_NODE:
      // The entity sits in the reference's children; each reference adds the entity's full size,
      // so one used n times adds n times its size.
      return EntityBytes(reinterpret_cast<xmlEntityPtr>(node->children));
    case XML_ELEMENT_NODE: {
      std::size_t bytes = AttributeBytes(node, countText);
      for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
        bytes = SaturatingAdd(bytes, SubtreeBytes(child, countText));
      return bytes;
    }
    default:
      return 0;
  }
}

std::size_t CExpansionMeter::EntityBytes(xmlEntityPtr entity) {
  if (entity == nullptr) return 0;
  // The memo saves walking an entity again on its next reference; its slot holds 0 from before the
  // walk starts.
  auto [slot, added] = m_entityBytes.emplace(entity, 0);
  if (!added) return slot->second;  // known, or being counted (a loop the parser refuses anyway)
  std::size_t bytes = 0;
  // An entity whose replacement was not parsed into nodes is measured by its raw content;
  // otherwise all its text counts, nested references included through SubtreeBytes.
  if (entity->children == nullptr) {
    bytes = ContentBytes(entity->content);
  } else {
    for (xmlNodePtr child = entity->children; child != nullptr; child = child->next)
      bytes = SaturatingAdd(bytes, SubtreeBytes(child, true));
  }
  m_entityBytes[entity] = bytes;
  return bytes;
}

}  // namespace detail

namespace {

using detail::InitialiseLibrary;
using detail::IsSkipped;
using detail::kParseOptions;

xmlNodePtr SkipBlanks(xmlNodePtr node) {
  while (node != nullptr && IsSkipped(node)) node = node->next;
  return node;
}

xmlNodePtr ChildrenOf(xmlNodePtr node) {
  if (node->type == XML_ENTITY_REF_NODE) {
    // The children of an entity reference are the nodes of the entity's replacement text.
    auto entity = reinterpret_cast<xmlEntityPtr>(node->children);
    return entity != nullptr ? entity->children : nullptr;
  }
  // Elements, the document and entity declarations give their children; attributes, text and every
  // other node give none.
  if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE || node->type == XML_ENTITY_DECL) {
    return node->children;
  }
  return nullptr;
}

// The name as the DOM gives it: qualified name for elements, entity references and processing
// instructions, "#text" and the like for the rest.
void AppendNodeName(xmlNodePtr node, std::string& out) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
      if (node->ns != nullptr && node->ns->prefix != nullptr) {
        out += reinterpret_cast<const char*>(node->ns->prefix);
        out += ':';
      }
      out += reinterpret_cast<const char*>(node->name);
      return;
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
      out += reinterpret_cast<const char*>(node->name);
      return;
    case XML_TEXT_NODE:
      out += "#text";
      return;
    case XML_CDATA_SECTION_NODE:
      out += "#cdata-section";
      return;
    case XML_COMMENT_NODE:
      out += "#comment";
      return;
    default:
      out += "#document";
      return;
  }
}

bool QualifiedNameIs(const xmlNs* ns, const xmlChar* name, std::string_view wanted) {
  std::string_view local(reinterpret_cast<const char*>(name));
  // An unprefixed name compares the local name alone; a prefixed one must be given as prefix,
  // colon, local name: "a:b" matches prefix "a" and local "b" since 3 == 1 + 1 + 1 and both parts
  // agree, while "b" alone does not.
  if (ns == nullptr || ns->prefix == nullptr) return local == wanted;
  std::string_view prefix(reinterpret_cast<const char*>(ns->prefix));
  return wanted.size() == prefix.size() + 1 + local.size() && wanted.substr(0, prefix.size()) == prefix &&
         wanted[prefix.size()] == ':' && wanted.substr(prefix.size() + 1) == local;
}

// Text of a node and its descendants in document order; comments and processing instructions
// inside an element do not count.
void AppendText(xmlNodePtr node, std::string& out) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      // Blank text nodes add nothing even in mixed content, but CDATA is kept even when blank, as
      // IsSkipped checks text nodes only.
      if (!IsSkipped(node) && node->content != nullptr) out += reinterpret_cast<const char*>(node->content);
      return;
    case XML_ELEMENT_NODE:
    case XML_ENTITY_REF_NODE:
      for (xmlNodePtr child = ChildrenOf(node); child != nullptr; child = child->next) {
        // Comments and processing instructions below the node add nothing, yet asked for directly
        // (the case below) they give their own content.
        if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) AppendText(child, out);
      }
      return;
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      if (node->content != nullptr) out += reinterpret_cast<const char*>(node->content);
      return;
    default:
      return;
  }
}

// The text of an attribute value's node: its text, blanks included, and the replacement text of
// its entity references.
void AppendValueText(xmlNodePtr node, std::string& out) {
  if (node->type == XML_TEXT_NODE) {
    if (node->content != nullptr) out += reinterpret_cast<const char*>(node->content);
  } else if (node->type == XML_ENTITY_REF_NODE) {
    auto entity = reinterpret_cast<xmlEntityPtr>(node->children);
    if (entity == nullptr) return;
    if (entity->children == nullptr) {
      if (entity->content != nullptr) out += reinterpret_cast<const char*>(entity->content);
      return;
    }
    for (xmlNodePtr child = entity->children; child != nullptr; child = child->next)
      AppendValueText(child, out);
  }
}

}  // namespace

// ---- CXmlNode ----

CXmlNode CXmlNode::FirstChild() const {
  if (m_node == nullptr) return CXmlNode();
  // FirstChild and NextSibling both pass through SkipBlanks, so callers never meet whitespace-only
  // nodes; a null node gives a null node.
  return CXmlNode(SkipBlanks(ChildrenOf(static_cast<xmlNodePtr>(m_node))));
}

CXmlNode CXmlNode::NextSibling() const {
  if (m_node == nullptr) return CXmlNode();
  return CXmlNode(SkipBlanks(static_cast<xmlNodePtr>(m_node)->next));
}

bool CXmlNode::IsElement() const {
  return m_node != nullptr && static_cast<xmlNodePtr>(m_node)->type == XML_ELEMENT_NODE;
}

bool CXmlNode::NameIs(std::string_view utf8Name) const {
  if (m_node == nullptr) return false;
  auto node = static_cast<xmlNodePtr>(m_node);
  if (node->type == XML_ELEMENT_NODE) return QualifiedNameIs(node->ns, node->name, utf8Name);
  std::string name;
  AppendNodeName(node, name);
  return name == utf8Name;
}

int CXmlNode::Line() const {
  if (m_node == nullptr) return 0;
  const long line = xmlGetLineNo(static_cast<xmlNodePtr>(m_node));
  // xmlGetLineNo gives -1 when it knows no line; that, and a line too large for int, become 0.
  return line > 0 && line <= INT_MAX ? static_cast<int>(line) : 0;
}

std::string CXmlNode::Name() const {
  if (m_node == nullptr) return std::string();
  std::string name;
  AppendNodeName(static_cast<xmlNodePtr>(m_node), name);
  // Names and text leave the parser in UTF-8 and are converted to the code page on the way out.
  return Utf8ToCodePage(name);
}

std::string CXmlNode::Text() const {
  if (m_node == nullptr) return std::string();
  std::string utf8;
  AppendText(static_cast<xmlNodePtr>(m_node), utf8);
  return Utf8ToCodePage(utf8);
}

bool CXmlNode::GetAttribute(std::string_view utf8Name, std::string& value) const {
  if (m_node == nullptr) return false;
  auto node = static_cast<xmlNodePtr>(m_node);
  if (node->type != XML_ELEMENT_NODE) return false;
  for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
    if (!QualifiedNameIs(attr->ns, attr->name, utf8Name)) continue;
    // value is cleared only on a match, so a missing attribute leaves the caller's string as it
    // was; the first attribute with the name wins, and one with no value nodes is present and
    // empty.
    value.clear();
    xmlNodePtr children = attr->children;
    if (children == nullptr) return true;
    if (children->next == nullptr && children->type == XML_TEXT_NODE) {
      // The common case: one text node, converted without a temporary.
      if (children->content != nullptr) {
        AppendUtf8ToCodePage(reinterpret_cast<const char*>(children->content), value);
      }
      return true;
    }
    // Entity references in the value, expanded in one pass.
    std::string utf8;
    for (xmlNodePtr child = children; child != nullptr; child = child->next) AppendValueText(child, utf8);
    AppendUtf8ToCodePage(utf8, value);
    return true;
  }
  return false;
}

// ---- CXmlDocument ----

struct CXmlDocument::CImpl {
  xmlParserCtxtPtr m_context = nullptr;
  xmlDocPtr m_document = nullptr;

  ~CImpl() {
    if (m_document != nullptr) xmlFreeDoc(m_document);
    if (m_context != nullptr) xmlFreeParserCtxt(m_context);
  }
};

CXmlDocument::CXmlDocument() : m_impl(std::make_unique<CImpl>()) {}

CXmlDocument::~CXmlDocument() = default;

namespace detail {

namespace {

// The bytes that may stand in a name (every byte of a character beyond ASCII included).
constexpr std::array<bool, 256> kNameBytes = [] {
  // Every byte starts as a name byte and only the listed delimiters are cleared, so a name's size
  // is counted in UTF-8 bytes.
  std::array<bool, 256> table{};
  table.fill(true);
  for (const unsigned char c : std::string_view(" \t\r\n=<>/\"'[];&%?!")) table[c] = false;
  return table;
}();

}  // namespace

inline CMarkupBounds::EPart CMarkupBounds::PartOf(EState state) {
  // States fold into parts; sizes restart only when the part changes, so a start tag and its
  // quoted values count as one tag piece.
  switch (state) {
    case EState::kText:
      return EPart::kText;
    case EState::kOpen:
    case EState::kStartTag:
    case EState::kQuoted:
    case EState::kEndTag:
      return EPart::kTag;
    case EState::kComment:
      return EPart::kComment;
    case EState::kCData:
      return EPart::kCData;
    case EState::kInstruction:
      return EPart::kInstruction;
    case EState::kBang:
    case EState::kDeclaration:
    case EState::kDeclarationQuoted:
    case EState::kDeclarationComment:
      return EPart::kDeclaration;
  }
  return EPart::kText;
}

inline void CMarkupBounds::Refuse(EXmlLimit limit) {
  m_refused = true;
  m_overLimit = limit;
}

// Counts c, read in the state before it, into its part and into the name it continues.
inline void CMarkupBounds::CountSizes(char c) {
  // Every byte, markup included, counts toward its part; the first byte past kMaxXmlPieceBytes
  // refuses.
  if (++m_partBytes > kMaxXmlPieceBytes) return Refuse(EXmlLimit::kPiece);
  // Names: those of markup, and of references in texts and values.
  switch (m_state) {
    case EState::kText:
    case EState::kQuoted:
    case EState::kDeclarationQuoted:
      // In text and quoted values only a reference's name counts: '&' starts it at zero length and
      // the first non-name byte, normally ';', ends it.
      if (c == '&') {
        m_inReference = true;
        m_nameBytes = 0;
        return;
      }
      if (!m_inReference) return;
      break;
    case EState::kOpen:
    case EState::kStartTag:
    case EState::kEndTag:
    case EState::kDeclaration:
      break;
    default:
      return;
  }
  // In tags and declarations every run of name bytes counts from zero; a delimiter such as '=' or
  // a space restarts the count.
  if (kNameBytes[static_cast<unsigned char>(c)]) {
    if (++m_nameBytes > kMaxXmlNameBytes) Refuse(EXmlLimit::kName);
  } else {
    m_nameBytes = 0;
    m_inReference = false;
  }
}

// Passes over the bytes from pos on that change nothing but the sizes and the last bytes seen: in a
// text or a quoted value outside a reference, those before the next markup, quote or '&' (at
// memchr's speed); in a tag, a name. Returns where reading byte by byte goes on; refuses as that
// reading would have.
std::size_t CMarkupBounds::PassOver(std::string_view piece, std::size_t pos) {
  std::size_t next = pos;
  bool inName = false;
  if (!m_inReference && (m_state == EState::kText || m_state == EState::kQuoted)) {
    const std::string_view rest = piece.substr(pos);
    // In text the run ends at the next '<', in a quoted value at the closing quote, and in both at
    // the next '&', which must be read byte by byte to start a reference; min turns npos into the
    // end of the piece.
    const std::size_t stop = std::min(rest.find(m_state == EState::kText ? '<' : m_quote), rest.size());
    next = pos + std::min(rest.substr(0, stop).find('&'), stop);
  } else if (m_state == EState::kStartTag || m_state == EState::kEndTag) {
    while (next < piece.size() && kNameBytes[static_cast<unsigned char>(piece[next])]) ++next;
    inName = true;
  }
  if (next == pos) return pos;
  const std::size_t run = next - pos;
  const std::size_t toPieceBound = kMaxXmlPieceBytes - m_partBytes;
  const std::size_t toNameBound =
      inName ? kMaxXmlNameBytes - std::min(m_nameBytes, kMaxXmlNameBytes) : SIZE_MAX;
  // Reading byte by byte would refuse at whichever bound comes first, the piece bound on a tie
  // since CountSizes checks it first: 10 bytes to the piece bound and 20 to the name bound, a run
  // of 30 refuses for the piece.
  if (run > toPieceBound && toPieceBound <= toNameBound) {
    Refuse(EXmlLimit::kPiece);
  } else if (run > toNameBound) {
    Refuse(EXmlLimit::kName);
  }
  m_partBytes += run;
  if (inName) m_nameBytes += run;
  // Only the run's last four bytes go into m_recent, the most any terminator check looks back, so
  // a long run costs no more.
  for (std::size_t k = next - std::min<std::size_t>(run, 4); k < next; ++k) {
    m_recent = (m_recent << 8) | static_cast<unsigned char>(piece[k]);
  }
  return next;
}

bool CMarkupBounds::Feed(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (m_refused) break;
    // PassOver skips bytes that change no state; the byte it stops at is read normally, and the
    // loop's increment moves past it.
    i = PassOver(piece, i);
    if (m_refused || i == piece.size()) break;
    const char c = piece[i];
    const EState before = m_state;
    CountSizes(c);
    if (m_refused) break;
    m_recent = (m_recent << 8) | static_cast<unsigned char>(c);
    const unsigned last2 = m_recent & 0xFFFFu, last3 = m_recent & 0xFFFFFFu;
    switch (m_state) {
      case EState::kText:
        if (c == '<') m_state = EState::kOpen;
        break;
      case EState::kOpen:
        if (c == '!') {
          m_state = EState::kBang;
          m_bang.clear();
        } else if (c == '?') {
          m_state = EState::kInstruction;
          // m_recent is cleared on entering an instruction, comment or CDATA section so the bytes
          // that opened it cannot close it: in "<?>" the '>' finds no '?' before it and the
          // instruction stays open, as does a comment in "<!-->".
          m_recent = 0;
        } else if (c == '/') {
          m_state = EState::kEndTag;
        } else {
          m_state = EState::kStartTag;
          m_attributes = 0;
        }
        break;
      case EState::kBang:
        m_bang += c;
        if (m_bang == "--") {
          m_state = EState::kComment;
          m_recent = 0;
        } else if (m_bang == "[CDATA[") {
          m_state = EState::kCData;
          m_recent = 0;
        } else if (std::string_view("[CDATA[").substr(0, m_bang.size()) != m_bang &&
                   std::string_view("--").substr(0, std::min<std::size_t>(m_bang.size(), 2)) != m_bang) {
          m_state = EState::kDeclaration;
          m_depth = 0;
          if (c == '[') ++m_depth;
          if (c == '"' || c == '\'') {
            m_quote = c;
            m_state = EState::kDeclarationQuoted;
          }
          if (c == '>') m_state = EState::kText;
        }
        break;
      case EState::kStartTag:
        if (c == '"' || c == '\'') {
          m_quote = c;
          m_state = EState::kQuoted;
        } else if (c == '=') {
          // Each '=' outside quotes counts one attribute; going past the maximum refuses without
          // naming a limit, which is how FindXmlProblem tells this case from the size limits.
          m_refused = ++m_attributes > kMaxAttributesPerElement;
        } else if (c == '>') {
          m_state = EState::kText;
        }
        break;
      case EState::kQuoted:
        if (c == m_quote) m_state = EState::kStartTag;
        break;
      case EState::kEndTag:
        if (c == '>') m_state = EState::kText;
        break;
      case EState::kComment:
        if (last3 == 0x2D2D3Eu) m_state = EState::kText;  // "-->"
        break;
      case EState::kCData:
        if (last3 == 0x5D5D3Eu) m_state = EState::kText;  // "]]>"
        break;
      case EState::kInstruction:
        if (last2 == 0x3F3Eu) m_state = EState::kText;  // "?>"
        break;
      case EState::kDeclaration:
        // A document type's internal subset: declarations with quoted literals, comments, brackets.
        if (c == '"' || c == '\'') {
          m_quote = c;
          m_state = EState::kDeclarationQuoted;
        } else if (c == '[') {
          // m_depth counts the internal subset's brackets, so a '>' closing a declaration inside
          // "[ ... ]" does not end the document type; a stray ']' never takes it below zero.
          ++m_depth;
        } else if (c == ']') {
          m_depth = std::max(0, m_depth - 1);
        } else if (c == '-' && (m_recent & 0xFFFFFF00u) == 0x3C212D00u) {  // "<!-" then "-"
          m_state = EState::kDeclarationComment;
          m_recent = 0;
        } else if (c == '>' && m_depth == 0) {
          m_state = EState::kText;
        }
        break;
      case EState::kDeclarationQuoted:
        if (c == m_quote) m_state = EState::kDeclaration;
        break;
      case EState::kDeclarationComment:
        if (last3 == 0x2D2D3Eu) m_state = EState::kDeclaration;  // "-->"
        break;
    }
    // Moving between states of one part keeps counting; entering a new part restarts the piece and
    // name counts and ends any reference.
    if (m_state != before && PartOf(m_state) != PartOf(before)) {
      m_partBytes = 0;
      m_nameBytes = 0;
      m_inReference = false;
    }
  }
  return !m_refused;
}

}  // namespace detail

bool CXmlDocument::Create(std::int32_t& failureCode) {
  InitialiseLibrary();
  // Release drops any document but keeps an existing context, which is made only once; failureCode
  // is written only on failure.
  Release();
  if (m_impl->m_context == nullptr) m_impl->m_context = xmlNewParserCtxt();
  if (m_impl->m_context == nullptr) {
    failureCode = kFailureOutOfMemory;
    return false;
  }
  return true;
}

bool CXmlDocument::LoadXml(std::string_view codePageText) {
  // The UTF-8 copy lives only while the parser reads it.
  return LoadXmlUtf8(CodePageToUtf8(codePageText));
}

bool CXmlDocument::LoadXmlUtf8(std::string_view utf8Text) {
  // Release runs first, so a failed load leaves no document rather than the previous one.
  Release();
  m_overLimit = EXmlLimit::kNone;
  // The size check comes before the size is cast to int for libxml2.
  if (utf8Text.size() > kMaxXmlTextBytes) {
    m_overLimit = EXmlLimit::kText;
    return false;
  }
  // No context, that is no successful Create, or empty text fails without naming a limit.
  if (m_impl->m_context == nullptr || utf8Text.empty()) return false;
  if (detail::CMarkupBounds bounds; !bounds.Feed(utf8Text)) {
    m_overLimit = bounds.OverLimit();
    return false;
  }
  // Validity remarks on DTD declarations would otherwise go to stderr.
  m_impl->m_context->vctxt.error = nullptr;
  m_impl->m_context->vctxt.warning = nullptr;
  // The bytes are already UTF-8, so the encoding is given as UTF-8 and XML_PARSE_IGNORE_ENC makes
  // the parser disregard the text's own encoding declaration.
  xmlDocPtr document = xmlCtxtReadMemory(m_impl->m_context, utf8Text.data(),
                                         static_cast<int>(utf8Text.size()), nullptr, "UTF-8", kParseOptions);
  bool wellFormed = m_impl->m_context->wellFormed != 0;
  if (wellFormed && document != nullptr && xmlDocGetRootElement(document) != nullptr) {
    detail::CExpansionMeter meter(utf8Text.size());
    wellFormed = meter.Add(xmlDocGetRootElement(document));
  }
  // A document is kept only when it exists, the parser found it well-formed, it has a root element
  // and the expansion check passed; otherwise it is freed.
  if (document == nullptr || !wellFormed || xmlDocGetRootElement(document) == nullptr) {
    if (document != nullptr) xmlFreeDoc(document);
    return false;
  }
  m_impl->m_document = document;
  return true;
}

CXmlNode CXmlDocument::DocumentElement() const {
  if (m_impl->m_document == nullptr) return CXmlNode();
  return CXmlNode(xmlDocGetRootElement(m_impl->m_document));
}

void CXmlDocument::Release() {
  if (m_impl->m_document != nullptr) {
    xmlFreeDoc(m_impl->m_document);
    m_impl->m_document = nullptr;
  }
}

namespace {

// The parser's first error, which names the cause; later ones follow from it.
thread_local std::optional<CXmlProblem> t_firstProblem;

void KeepFirstError(void*, xmlErrorPtr error) {
  // Warnings are dropped and only the first error is kept, its message trimmed of trailing
  // newlines and spaces.
  if (error == nullptr || error->level < XML_ERR_ERROR || t_firstProblem) return;
  std::string text = error->message ? error->message : "not well-formed";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  t_firstProblem = CXmlProblem{error->line, std::move(text)};
}

}  // namespace

std::optional<CXmlProblem> FindXmlProblem(std::string_view codePageText, EXmlLimit* overLimit) {
  InitialiseLibrary();
  if (overLimit) *overLimit = EXmlLimit::kNone;
  const std::string utf8 = CodePageToUtf8(codePageText);
  const auto over = [&](EXmlLimit limit) {
    if (overLimit) *overLimit = limit;
    return CXmlProblem{0, XmlLimitWords(limit)};
  };
  // Checks run from cheapest to dearest: empty text, total size, the byte scan, then the parse and
  // the expansion check.
  if (utf8.empty()) return CXmlProblem{0, "the text is empty"};
  if (utf8.size() > kMaxXmlTextBytes) return over(EXmlLimit::kText);
  if (detail::CMarkupBounds bounds; !bounds.Feed(utf8)) {
    if (bounds.OverLimit() != EXmlLimit::kNone) return over(bounds.OverLimit());
    return CXmlProblem{0, "an element has more than " +
                              std::to_string(detail::CMarkupBounds::kMaxAttributesPerElement) +
                              " attributes"};
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) return std::nullopt;
  context->vctxt.error = nullptr;
  context->vctxt.warning = nullptr;
  // The error callback and the cleared thread-local slot must be in place before parsing, or a
  // problem from an earlier call on this thread would be reported.
  context->sax->serror = KeepFirstError;
  t_firstProblem.reset();
  xmlDocPtr document = xmlCtxtReadMemory(context, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                         "UTF-8", kParseOptions | XML_PARSE_BIG_LINES);
  std::optional<CXmlProblem> problem;
  if (document == nullptr || context->wellFormed == 0) {
    problem = t_firstProblem ? *t_firstProblem : CXmlProblem{0, "not well-formed"};
  } else if (detail::CExpansionMeter meter(utf8.size()); !meter.Add(xmlDocGetRootElement(document))) {
    problem = CXmlProblem{0, "its entity references expand too far"};
  }
  if (document != nullptr) xmlFreeDoc(document);
  xmlFreeParserCtxt(context);
  return problem;
}

std::string XmlLimitWords(EXmlLimit limit) {
  switch (limit) {
    case EXmlLimit::kPiece:
      return "一段文字或一个标签（连同其属性）最多 " + std::to_string(kMaxXmlPieceBytes >> 20) + " MB";
    case EXmlLimit::kName:
      return "一个名称最多 " + std::to_string(kMaxXmlNameBytes >> 10) + " KB";
    case EXmlLimit::kText:
      return "整个文本须小于 2 GB";
    case EXmlLimit::kNone:
      break;
  }
  return {};
}

std::string FailureCodeText(std::int32_t code) {
  if (code == kFailureOutOfMemory) return Utf8ToCodePage("内存资源不足，无法完成此操作。");
  auto value = static_cast<std::uint32_t>(code);
  char buffer[64];
  if (value >= 0x80040201U && value <= 0x8004FFFFU) {
    // Codes in the range are numbered from 0x80040200, so 0x80040205 reads "IDispatch error #5";
    // all others are printed in hex.
    std::snprintf(buffer, sizeof buffer, "IDispatch error #%d", static_cast<int>(value - 0x80040200U));
  } else {
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX", static_cast<unsigned long>(value));
  }
  return buffer;
}

}  // namespace platform
