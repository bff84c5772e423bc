/*
 * Holds a template's raw bytes, their UTF-8 decoding, and a flat index of nodes over that UTF-8.
 * Decode picks the encoding from a byte-order mark or the XML declaration, converts the bytes with
 * iconv, and scans the result. Each Replace or SetUtf8 rescans the whole text, so node indices
 * hold only until the next change. Encode returns the original bytes while the text still equals
 * what was decoded; otherwise it converts back and restores the byte-order mark.
 */
#include "tools/designer/TemplateText.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Converts with iconv; false when the input does not convert whole.
bool Convert(const char* from, const char* to, std::string_view in, std::string& out) {
  // iconv_open takes the target name first and the source second, the reverse of this function's
  // parameter order.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char buffer[4096];
  bool ok = true;
  // E2BIG only means the 4096-byte buffer is full, so the loop appends what was written and goes
  // on. Any other error, such as an invalid or incomplete sequence, fails the whole conversion.
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

// kUtf8 and kUtf8Bom both convert as UTF-8; the mark of kUtf8Bom is cut and restored by Decode and
// Encode.
const char* IconvName(ETextEncoding encoding) {
  switch (encoding) {
    case ETextEncoding::kUtf16Le:
      return "UTF-16LE";
    case ETextEncoding::kUtf16Be:
      return "UTF-16BE";
    case ETextEncoding::kGbk:
      return "GBK";
    case ETextEncoding::kGb18030:
      return "GB18030";
    default:
      return "UTF-8";
  }
}

// The encoding named by an XML declaration at the start of an 8-bit text, lower case; empty when
// there is none.
std::string DeclaredEncoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return {};
  const std::size_t end = text.find("?>");
  // When "?>" is missing, find returns npos and substr keeps the whole text.
  const std::string_view decl = text.substr(0, end);
  std::size_t pos = decl.find("encoding");
  if (pos == std::string_view::npos) return {};
  pos = decl.find_first_of("\"'", pos);
  if (pos == std::string_view::npos) return {};
  // The value ends at the next quote of the kind it opened with, so encoding='GBK' and
  // encoding="GBK" both give "gbk".
  const std::size_t close = decl.find(decl[pos], pos + 1);
  if (close == std::string_view::npos) return {};
  std::string name(decl.substr(pos + 1, close - pos - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

bool CTemplateText::Decode(std::string bytes, std::string& error) {
  m_bytes = std::move(bytes);
  std::string_view body(m_bytes);
  // Marks are checked before the declaration is read. The mark is cut from body but stays in
  // m_bytes for Encode.
  if (body.starts_with("\xFF\xFE")) {
    m_encoding = ETextEncoding::kUtf16Le;
    body.remove_prefix(2);
  } else if (body.starts_with("\xFE\xFF")) {
    m_encoding = ETextEncoding::kUtf16Be;
    body.remove_prefix(2);
  } else if (body.starts_with("\xEF\xBB\xBF")) {
    m_encoding = ETextEncoding::kUtf8Bom;
    body.remove_prefix(3);
  } else {
    const std::string declared = DeclaredEncoding(body);
    if (declared.empty() || declared == "utf-8" || declared == "utf8") {
      m_encoding = ETextEncoding::kUtf8;
    } else if (declared == "gbk" || declared == "gb2312" || declared == "cp936" ||
               declared == "windows-936") {
      m_encoding = ETextEncoding::kGbk;
    } else if (declared == "gb18030") {
      m_encoding = ETextEncoding::kGb18030;
    } else {
      // Any other declared encoding is refused at load time, because Encode could not write the
      // text back in it.
      error = "模板的编码 " + declared + " 无法写回（可用 UTF-8、UTF-16、GBK、GB18030）";
      return false;
    }
  }
  std::string utf8;
  if (!Convert(IconvName(m_encoding), "UTF-8", body, utf8)) {
    error = std::string("文件不能按 ") + IconvName(m_encoding) + " 解码";
    return false;
  }
  // m_decoded exists only so Encode can tell whether the text changed. An undo back to the loaded
  // text counts as unchanged, and the original bytes are written.
  m_decoded = utf8;
  m_utf8 = std::move(utf8);
  Scan();
  return true;
}

bool CTemplateText::Encode(std::string& bytes, std::string& error) const {
  if (m_utf8 == m_decoded) {
    bytes = m_bytes;
    return true;
  }
  std::string body;
  if (!Convert("UTF-8", IconvName(m_encoding), m_utf8, body)) {
    error = std::string("模板中有 ") + IconvName(m_encoding) + " 无法表示的字符";
    return false;
  }
  switch (m_encoding) {
    case ETextEncoding::kUtf16Le:
      // iconv writes UTF-16LE and UTF-16BE without a mark, so the mark found at Decode is put back
      // here.
      bytes = "\xFF\xFE" + body;
      break;
    case ETextEncoding::kUtf16Be:
      bytes = "\xFE\xFF" + body;
      break;
    case ETextEncoding::kUtf8Bom:
      bytes = "\xEF\xBB\xBF" + body;
      break;
    default:
      bytes = std::move(body);
  }
  return true;
}

void CTemplateText::SetUtf8(std::string utf8) {
  m_utf8 = std::move(utf8);
  Scan();
}

std::string_view CTemplateText::Slice(std::size_t begin, std::size_t end) const {
  // Offsets are clamped to the text, and end is kept at or after begin, so Slice(5, 3) or an
  // offset past the end gives an empty view.
  begin = std::min(begin, m_utf8.size());
  end = std::clamp(end, begin, m_utf8.size());
  return std::string_view(m_utf8).substr(begin, end - begin);
}

void CTemplateText::Replace(std::size_t begin, std::size_t end, std::string_view utf8) {
  begin = std::min(begin, m_utf8.size());
  end = std::clamp(end, begin, m_utf8.size());
  m_utf8.replace(begin, end - begin, utf8);
  Scan();
}

std::string_view CTemplateText::BlanksBefore(std::size_t pos) const {
  pos = std::min(pos, m_utf8.size());
  std::size_t begin = pos;
  while (begin > 0 && IsBlank(m_utf8[begin - 1])) --begin;
  return std::string_view(m_utf8).substr(begin, pos - begin);
}

void CTemplateText::Scan() {
  m_nodes.clear();
  m_root = -1;
  const std::string& s = m_utf8;
  const std::size_t n = s.size();
  int open = -1;  // the element whose content is being read
  // Links each node to the element currently open, so nesting follows the order of start and end
  // tags.
  auto add = [&](CXmlSpan span) {
    span.m_parent = open;
    const int id = static_cast<int>(m_nodes.size());
    m_nodes.push_back(std::move(span));
    if (open >= 0) m_nodes[static_cast<std::size_t>(open)].m_children.push_back(id);
    return id;
  };
  auto after = [&](std::size_t from, std::string_view what) {
    const std::size_t p = s.find(what, std::min(from, n));
    // A construct whose terminator is never found runs to the end of the text.
    return p == std::string::npos ? n : p + what.size();
  };
  auto leaf = [&](CXmlSpan::EKind kind, std::size_t begin, std::size_t end) {
    // Text, comments, CDATA and processing instructions outside every element, such as the XML
    // declaration, get no node.
    if (open < 0) return;
    CXmlSpan span;
    span.m_kind = kind;
    span.m_begin = begin;
    span.m_end = end;
    add(std::move(span));
  };
  std::size_t i = 0;
  while (i < n) {
    if (s[i] != '<') {
      std::size_t j = s.find('<', i);
      if (j == std::string::npos) j = n;
      // Runs of blanks between tags make no node; the edit helpers read layout through
      // BlanksBefore instead.
      if (std::any_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(j),
                      [](char c) { return !IsBlank(c); })) {
        leaf(CXmlSpan::kText, i, j);
      }
      i = j;
    } else if (s.compare(i, 4, "<!--") == 0) {
      const std::size_t e = after(i + 4, "-->");
      leaf(CXmlSpan::kComment, i, e);
      i = e;
    } else if (s.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t e = after(i + 9, "]]>");
      leaf(CXmlSpan::kCData, i, e);
      i = e;
    } else if (s.compare(i, 2, "<?") == 0) {
      const std::size_t e = after(i + 2, "?>");
      leaf(CXmlSpan::kPi, i, e);
      i = e;
    } else if (s.compare(i, 2, "<!") == 0) {
      // The document type: to its '>' outside quotes and the internal subset.
      std::size_t j = i + 2;
      int depth = 0;
      char quote = 0;
      for (; j < n; ++j) {
        const char c = s[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']') {
          --depth;
        } else if (c == '>' && depth <= 0) {
          ++j;
          break;
        }
      }
      // The document type is only skipped and makes no node.
      i = std::min(j, n);
    } else if (s.compare(i, 2, "</") == 0) {
      const std::size_t e = after(i + 2, ">");
      // An end tag closes whichever element is open, whatever name it carries; a stray end tag at
      // top level is skipped.
      if (open >= 0) {
        CXmlSpan& element = m_nodes[static_cast<std::size_t>(open)];
        element.m_contentEnd = i;
        element.m_end = e;
        open = element.m_parent;
      }
      i = e;
    } else {
      std::size_t j = i + 1;
      while (j < n && !IsBlank(s[j]) && s[j] != '/' && s[j] != '>') ++j;
      CXmlSpan element;
      element.m_kind = CXmlSpan::kElement;
      element.m_name = s.substr(i + 1, j - i - 1);
      char quote = 0;
      // The tag ends at the first '>' outside a quoted attribute value, so a '>' inside quotes
      // does not end it.
      for (; j < n; ++j) {
        const char c = s[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      // Self-closing is read from the character before '>', as in <X/> or <X a="1" />. Such an
      // element keeps contentBegin = contentEnd = end and is never opened.
      element.m_selfClosing = j < n && s[j - 1] == '/';
      const std::size_t tagEnd = std::min(j + 1, n);
      element.m_begin = i;
      element.m_end = element.m_contentBegin = element.m_contentEnd = tagEnd;
      const bool selfClosing = element.m_selfClosing;
      const int id = add(std::move(element));
      // The first element at top level is the root. Later top-level elements are indexed with
      // parent -1 but never become the root.
      if (open < 0 && m_root < 0) m_root = id;
      if (!selfClosing) open = id;
      i = tagEnd;
    }
  }
  // Elements left open (a text that is not well-formed) end with the text.
  while (open >= 0) {
    CXmlSpan& element = m_nodes[static_cast<std::size_t>(open)];
    element.m_contentEnd = element.m_end = n;
    open = element.m_parent;
  }
}
