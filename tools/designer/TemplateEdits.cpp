/*
 * Edits a CTemplateText in place, working by node index. Helpers read the blanks and tags around a
 * node and build new text that copies its neighbours' line breaks and indentation, then apply it
 * through Replace. Replace rescans the whole text, so every node index and CXmlSpan reference
 * taken before a change is stale after it. For that reason, each function copies the offsets it
 * still needs before replacing, and finds new nodes afterwards by their start offset with NodeAt.
 * SetSectionItem builds on SetItem, which falls back to AppendElement when the item must be
 * created.
 */
#include "tools/designer/TemplateEdits.h"

#include <algorithm>

#include "platform/xml/XmlText.h"

namespace {

const CXmlSpan& At(const CTemplateText& text, int node) {
  return text.Nodes()[static_cast<std::size_t>(node)];
}

bool IsElement(const CTemplateText& text, int node, std::string_view name) {
  const CXmlSpan& span = At(text, node);
  return span.m_kind == CXmlSpan::kElement && span.m_name == name;
}

std::vector<int> ElementChildren(const CTemplateText& text, int owner) {
  std::vector<int> elements;
  for (int child : At(text, owner).m_children) {
    if (At(text, child).m_kind == CXmlSpan::kElement) elements.push_back(child);
  }
  return elements;
}

// Writes the item on one line with its value escaped and no blanks around it; callers add the
// separator themselves.
std::string ItemText(std::string_view name, std::string_view utf8Value) {
  std::string item = "<";
  item.append(name);
  item += '>';
  item += platform::EscapeXmlText(utf8Value);
  item += "</";
  item.append(name);
  item += '>';
  return item;
}

// The start tag of an element written as an open tag ("<LABEL/>" gives "<LABEL>").
std::string OpenTag(const CTemplateText& text, int node) {
  const CXmlSpan& span = At(text, node);
  if (!span.m_selfClosing) return std::string(text.Slice(span.m_begin, span.m_contentBegin));
  // m_end - 2 drops the closing "/>", and trailing blanks are stripped too, so "<LABEL a="1" />"
  // becomes "<LABEL a="1">".
  std::string tag(text.Slice(span.m_begin, span.m_end - 2));
  while (!tag.empty() &&
         (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\n' || tag.back() == '\r'))
    tag.pop_back();
  return tag + ">";
}

// One indentation step: the difference between a child's and its parent's indentation, else two
// spaces.
std::string IndentStep(const CTemplateText& text, int owner) {
  const std::string_view own = text.BlanksBefore(At(text, owner).m_begin);
  for (int child : At(text, owner).m_children) {
    const std::string_view inner = text.BlanksBefore(At(text, child).m_begin);
    // Only a child that starts on a line of its own counts. The owner's indentation is whatever
    // follows its last line break, or all of its blanks when there is no break. Example: an owner
    // after "\n  " and a child after "\n    " give the step "  ".
    const std::size_t ownLine = own.rfind('\n'), innerLine = inner.rfind('\n');
    if (innerLine == std::string_view::npos) continue;
    const std::string_view ownIndent = ownLine == std::string_view::npos ? own : own.substr(ownLine + 1);
    const std::string_view innerIndent = inner.substr(innerLine + 1);
    if (innerIndent.size() > ownIndent.size() && innerIndent.starts_with(ownIndent))
      return std::string(innerIndent.substr(ownIndent.size()));
  }
  return "  ";
}

// Where a node's line starts: the line break and indentation before it, or "" when it shares a line.
std::string LineBefore(const CTemplateText& text, int node) {
  const std::string_view blanks = text.BlanksBefore(At(text, node).m_begin);
  const std::size_t line = blanks.rfind('\n');
  if (line == std::string_view::npos) return {};
  std::size_t start = line;
  // A preceding '\r' is kept so CRLF texts get CRLF breaks: blanks "\r\n    " come back whole, not
  // as "\n    ".
  if (start > 0 && blanks[start - 1] == '\r') --start;
  return std::string(blanks.substr(start));
}

}  // namespace

std::vector<int> Sections(const CTemplateText& text, std::string_view section) {
  std::vector<int> sections;
  if (text.Root() < 0) return sections;
  for (int child : At(text, text.Root()).m_children) {
    if (IsElement(text, child, section)) sections.push_back(child);
  }
  return sections;
}

std::vector<int> SectionItems(const CTemplateText& text, std::string_view section) {
  std::vector<int> items;
  for (int s : Sections(text, section)) {
    const auto& children = At(text, s).m_children;
    // Takes every child node, including comments and text, not only elements.
    items.insert(items.end(), children.begin(), children.end());
  }
  return items;
}

int LastChild(const CTemplateText& text, int owner, std::string_view name) {
  int last = -1;
  for (int child : At(text, owner).m_children) {
    if (IsElement(text, child, name)) last = child;
  }
  return last;
}

int NodeAt(const CTemplateText& text, std::size_t begin) {
  const auto& nodes = text.Nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].m_begin == begin) return static_cast<int>(i);
  }
  return -1;
}

void SetItem(CTemplateText& text, int owner, std::string_view name, std::string_view utf8Value) {
  if (const int item = LastChild(text, owner, name); item >= 0) {
    const CXmlSpan& span = At(text, item);
    // A self-closing item is rewritten whole as open tag, escaped value and end tag, which keeps
    // its attributes. Otherwise only the content between the tags is replaced.
    if (span.m_selfClosing) {
      text.Replace(span.m_begin, span.m_end,
                   OpenTag(text, item) + platform::EscapeXmlText(utf8Value) + "</" + span.m_name + ">");
    } else {
      text.Replace(span.m_contentBegin, span.m_contentEnd, platform::EscapeXmlText(utf8Value));
    }
    return;
  }
  const std::vector<int> elements = ElementChildren(text, owner);
  // When there is no element to copy the layout from, or the owner is written as <X/>, the item is
  // appended first. The recursive call then finds it as an empty open element and fills its
  // content.
  if (elements.empty() || At(text, owner).m_selfClosing) {
    if (AppendElement(text, owner, name) >= 0) SetItem(text, owner, name, utf8Value);
    return;
  }
  const int last = elements.back();
  // Reusing the blanks before the last element puts the new item on its own line at the same
  // indentation when that element has one, and on the same line when it does not.
  const std::string separator(text.BlanksBefore(At(text, last).m_begin));
  const std::size_t at = At(text, last).m_end;
  text.Replace(at, at, separator + ItemText(name, utf8Value));
}

bool SetSectionItem(CTemplateText& text, std::string_view section, std::string_view name,
                    std::string_view utf8Value) {
  if (text.Root() < 0) return false;
  std::vector<int> sections = Sections(text, section);
  // Sections are tried from last to first, so when several hold the item, the copy in the last of
  // them is set.
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    if (LastChild(text, *it, name) >= 0) {
      SetItem(text, *it, name, utf8Value);
      return true;
    }
  }
  int owner = sections.empty() ? -1 : sections.back();
  if (owner < 0) {
    // A new section as the root's first child.
    const CXmlSpan& root = At(text, text.Root());
    if (root.m_children.empty() || root.m_selfClosing) {
      owner = AppendElement(text, text.Root(), section);
    } else {
      const int first = root.m_children.front();
      const std::string line = LineBefore(text, first);
      const std::size_t at = At(text, first).m_begin;
      // The new section goes in front of the root's first child, followed by that child's line
      // break and indentation. The blanks that already stood before the child now precede the
      // section, and the child moves to a fresh line at its old indentation.
      const std::string element = "<" + std::string(section) + "></" + std::string(section) + ">";
      text.Replace(at, at, element + (line.empty() ? std::string() : line));
      owner = NodeAt(text, at);
    }
  }
  if (owner < 0) return false;
  SetItem(text, owner, name, utf8Value);
  return true;
}

int InsertLike(CTemplateText& text, int style, int after, const std::vector<std::string>& keep) {
  const CXmlSpan& span = At(text, style);
  std::string element = OpenTag(text, style);
  const std::vector<int> elements = ElementChildren(text, style);
  for (int child : elements) {
    const std::string& name = At(text, child).m_name;
    // Items not listed in keep, and every copy of a repeated name except the last, are left out.
    if (std::find(keep.begin(), keep.end(), name) == keep.end() || LastChild(text, style, name) != child)
      continue;
    element += text.BlanksBefore(At(text, child).m_begin);
    element += ItemText(name, "");
  }
  // The blanks before the style's end tag give the new end tag the same indentation. An element
  // with no element children closes on the same line.
  if (!elements.empty()) element += text.BlanksBefore(span.m_contentEnd);
  element += "</" + span.m_name + ">";
  const std::string separator(text.BlanksBefore(At(text, after).m_begin));
  const std::size_t at = At(text, after).m_end;
  text.Replace(at, at, separator + element);
  return NodeAt(text, at + separator.size());
}

int AppendElement(CTemplateText& text, int owner, std::string_view name) {
  const std::string element = "<" + std::string(name) + "></" + std::string(name) + ">";
  const CXmlSpan& span = At(text, owner);
  if (span.m_selfClosing) {
    // begin is copied first because span points into the index that Replace rebuilds.
    const std::size_t begin = span.m_begin;
    text.Replace(span.m_begin, span.m_end, OpenTag(text, owner) + element + "</" + span.m_name + ">");
    const int node = NodeAt(text, begin);
    // After the rescan, the owner is found again by its unchanged start offset, and its last child
    // is the element just added.
    return node < 0 ? -1 : At(text, node).m_children.empty() ? -1 : At(text, node).m_children.back();
  }
  if (!span.m_children.empty()) {
    const int last = span.m_children.back();
    const std::string separator(text.BlanksBefore(At(text, last).m_begin));
    const std::size_t at = At(text, last).m_end;
    text.Replace(at, at, separator + element);
    return NodeAt(text, at + separator.size());
  }
  const std::string line = LineBefore(text, owner);
  // Example: an owner written as "\n  <SEC></SEC>" has line "\n  " and, with no children, the step
  // "  ", so it becomes "<SEC>\n    <X></X>\n  </SEC>".
  const std::string before = line.empty() ? std::string() : line + IndentStep(text, owner);
  const std::size_t at = span.m_contentBegin;
  // Blank content before the end tag stays where it is: after the new element.
  text.Replace(at, at, before + element + (text.Slice(at, span.m_contentEnd).empty() ? line : std::string()));
  return NodeAt(text, at + before.size());
}

void RemoveNode(CTemplateText& text, int node) {
  const CXmlSpan& span = At(text, node);
  // The start moves back over the blanks before the node, so the line break and indentation
  // leading to it go too and no blank line is left.
  const std::size_t begin = span.m_begin - text.BlanksBefore(span.m_begin).size();
  text.Replace(begin, span.m_end, "");
}
