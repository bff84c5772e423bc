#pragma once
// Edits of a template's text in the format's own terms: sections, their items, and the named
// values inside an item. Each keeps the text around it as it was and writes what it adds in the
// style of its neighbours (indentation, one item a line or all on one line).

#include <string>
#include <string_view>
#include <vector>

#include "tools/designer/TemplateText.h"

// The child nodes of every child of the root named section, in document order: the nodes of
// which the reader makes one label, font set or parameter each.
std::vector<int> SectionItems(const CTemplateText& text, std::string_view section);
// The children of the root named section, in document order.
std::vector<int> Sections(const CTemplateText& text, std::string_view section);
// The last element child of owner named name (the reader keeps the last), or -1.
int LastChild(const CTemplateText& text, int owner, std::string_view name);
// The node that begins at offset, or -1.
int NodeAt(const CTemplateText& text, std::size_t begin);

// Sets the value of the item named name of the element owner (utf8Value is plain text; it is
// escaped here). An item that owner lacks is added after its last element, on a line of its own
// when that one has a line of its own.
void SetItem(CTemplateText& text, int owner, std::string_view name, std::string_view utf8Value);
// Sets a page item: in the last section named section that has it, else added to the last
// section of that name, else in a new section at the start of the root. False when the text has
// no root.
bool SetSectionItem(CTemplateText& text, std::string_view section, std::string_view name,
                    std::string_view utf8Value);
// Inserts after the node after an element shaped like the element style: its tags and, of its
// items, the last of each name listed in keep, empty. Returns the new element's node, or -1.
int InsertLike(CTemplateText& text, int style, int after, const std::vector<std::string>& keep);
// Inserts a new element <name></name> as the last child of owner, indented as owner's children
// are (or one step in from owner). Returns the new node.
int AppendElement(CTemplateText& text, int owner, std::string_view name);
// Removes a node with the blanks before it, so that its line goes with it.
void RemoveNode(CTemplateText& text, int node);
