#pragma once
// The text of a template file as the designer edits it: decoded once, changed only by replacing the
// bytes of what an edit touches, and encoded back as it came. Everything else (the declaration,
// comments, items this system does not read, attribute order and quoting, line breaks, indentation)
// stays byte for byte, which a tree written out anew could not promise.
//
// The index is a scan of the text that the XML layer has already accepted as well-formed; the
// designer checks that its items agree with the template the reader made before it edits.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class ETextEncoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be, kGbk, kGb18030 };

// One node of the text: an element, a run of character data that is not blank, a comment, a
// processing instruction or a CDATA section.
struct CXmlSpan {
  enum EKind { kElement, kText, kComment, kPi, kCData };
  EKind m_kind = kElement;
  std::size_t m_begin = 0, m_end = 0;                // the whole node
  std::size_t m_contentBegin = 0, m_contentEnd = 0;  // elements: between the tags (empty for <X/>)
  bool m_selfClosing = false;
  std::string m_name;  // elements: the tag name (UTF-8)
  int m_parent = -1;
  std::vector<int> m_children;
};

class CTemplateText {
 public:
  // Decodes the bytes of a file: by a UTF-16 or UTF-8 byte-order mark, else by the declaration's
  // encoding (UTF-8, GBK, GB2312, CP936, GB18030; UTF-8 when it names none). False, with error
  // (UTF-8), for bytes that do not decode or an encoding the designer cannot write back.
  bool Decode(std::string bytes, std::string& error);
  // The text in the encoding it came in. While the text is as it was decoded, the bytes read.
  // False, with error, when an edit put in a character the encoding cannot hold.
  bool Encode(std::string& bytes, std::string& error) const;

  const std::string& Utf8() const { return m_utf8; }
  ETextEncoding Encoding() const { return m_encoding; }
  // Puts a text back (undo, redo) and indexes it again.
  void SetUtf8(std::string utf8);

  const std::vector<CXmlSpan>& Nodes() const { return m_nodes; }
  int Root() const { return m_root; }  // -1 when the text has no element
  std::string_view Slice(std::size_t begin, std::size_t end) const;

  // Replaces [begin, end) of the text and indexes it again.
  void Replace(std::size_t begin, std::size_t end, std::string_view utf8);
  // The run of blanks (spaces, tabs, line breaks) that ends at pos.
  std::string_view BlanksBefore(std::size_t pos) const;

 private:
  void Scan();

  std::string m_bytes;  // as read
  std::string m_decoded;
  std::string m_utf8;
  ETextEncoding m_encoding = ETextEncoding::kUtf8;
  std::vector<CXmlSpan> m_nodes;
  int m_root = -1;
};
