/*
 * Keeps a template as editable text and as the CLayout parsed from that text. Every edit runs
 * through Change, which takes a UTF-8 snapshot, edits the text's nodes, parses again with Reload,
 * and then either keeps the snapshot as one undo step or puts it back. Labels, font sets and
 * parameters are compared as lists of item name and text pairs built by LabelItems, FontSetItems
 * and ParameterItems, so only items whose text differs are written. Save compares the file on disk
 * with the bytes last read or written before it replaces the file.
 */
#include "tools/designer/DesignDocument.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "brevet/fill/PrepareTicket.h"
#include "platform/codepage/CodePage.h"
#include "platform/file/RegularFile.h"
#include "tools/designer/TemplateEdits.h"

namespace {

// The STYLE value for label kinds 0 to 3, indexed only after LabelItems has clamped the kind.
const char* const kKindNames[] = {"静态文本", "字段文本", "区域线条", "图像"};

std::string Utf8Of(const std::string& codePage) { return platform::CodePageToUtf8(codePage); }

// The first match wins. A name that is not in the list gives an empty string.
std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& items, const std::string& name) {
  for (const auto& [item, value] : items) {
    if (item == name) return value;
  }
  return {};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> LabelItems(const CLayoutLabel& label) {
  // A kind outside 0 to 3 is clamped so kKindNames is never indexed out of range: kind 7 is
  // written with kind 3's name, and -1 with kind 0's.
  const int kind = std::clamp(label.m_kind, 0, 3);
  // SetLabels compares two of these lists position by position, so both must come from this
  // function in this fixed order.
  return {{"NAME", Utf8Of(label.m_name)},
          {"STYLE", kKindNames[kind]},
          {"TEXT", Utf8Of(label.m_text)},
          {"LEFT", std::to_string(label.m_left)},
          {"TOP", std::to_string(label.m_top)},
          {"WIDTH", std::to_string(label.m_labelWidth)},
          {"HEIGHT", std::to_string(label.m_labelHeight)},
          {"FONT_SET", Utf8Of(label.m_fontSet)},
          {"TEXTALIGN", std::to_string(label.m_textAlign)},
          {"PRINTABLE", label.m_printable ? "1" : "0"}};
}

std::vector<std::pair<std::string, std::string>> FontSetItems(const CFontSet& f) {
  return {{"SETNAME", Utf8Of(f.m_setName)},
          {"FONT_NAME", Utf8Of(f.m_fontName)},
          {"FONT_SIZE", std::to_string(f.m_fontSize)},
          {"FONT_BOLD", f.m_bold ? "1" : "0"},
          {"FONT_UNDERLINE", f.m_underline ? "1" : "0"},
          {"FONT_CHARPAD", std::to_string(f.m_charPad)}};
}

std::vector<std::pair<std::string, std::string>> ParameterItems(const CParameter& p) {
  return {{"NAME", Utf8Of(p.m_name)}, {"DEFAULT_VALUE", Utf8Of(p.m_defaultValue)}};
}

CDesignDocument::CDesignDocument() : m_layout(std::make_unique<CLayout>()) {}
CDesignDocument::~CDesignDocument() = default;

bool CDesignDocument::Open(const std::string& path, std::string& error) {
  std::string bytes;
  // The whole file is read, up to INT_MAX bytes, and a nonzero errno value becomes the message.
  if (const int e = platform::ReadRegularFile(path, INT_MAX, bytes); e != 0) {
    error = "无法读取 " + path + "：" + platform::FileErrorText(e);
    return false;
  }
  CTemplateText text;
  // A file that does not decode is refused before any member is assigned, so the document still
  // holds what it held before.
  if (!text.Decode(bytes, error)) return false;
  m_path = path;
  // The raw bytes are kept for Save's test of whether the file changed on disk.
  m_diskBytes = std::move(bytes);
  m_text = std::move(text);
  // The undo and redo history belong to the previous text and are dropped. m_savedText is set so
  // that IsModified is false right after opening.
  m_undo.clear();
  m_redo.clear();
  m_savedText = m_text.Utf8();
  return Reload(error);
}

std::string CDesignDocument::CodePageText() const { return platform::Utf8ToCodePage(m_text.Utf8()); }

bool CDesignDocument::Reload(std::string& error) {
  // The text is parsed into a fresh layout, so a failed parse leaves m_layout as it was.
  auto layout = std::make_unique<CLayout>();
  // overLimit tells a size-limit refusal apart from text that is not well-formed XML, and each
  // gets its own message.
  if (bool overLimit = false; !layout->Load(CodePageText(), &overLimit)) {
    error = overLimit ? platform::CodePageToUtf8(TicketMessageText(ETicketMessage::kTemplateOverLimit))
                      : "模板不是格式正确的 XML";
    return false;
  }
  m_layout = std::move(layout);
  const std::vector<int> nodes = LabelNodes();
  // The reason is cleared first and set again only on a mismatch. While it is set, Change and
  // IsEditable refuse every edit.
  m_readOnlyReason.clear();
  if (nodes.size() != m_layout->m_page->m_labels.size()) {
    // Entities of a document type, say, can make labels the text does not show as elements.
    m_readOnlyReason = "模板中的标签与其文本对不上，只能查看";
  }
  return true;
}

std::vector<int> CDesignDocument::LabelNodes() const { return SectionItems(m_text, "LAYOUT_LABEL"); }

bool CDesignDocument::IsEditable(int index) const {
  // Bounds are checked against both the parsed labels and the text's label nodes before either is
  // indexed.
  if (!m_readOnlyReason.empty() || index < 0 || index >= LabelCount()) return false;
  const std::vector<int> nodes = LabelNodes();
  if (static_cast<std::size_t>(index) >= nodes.size()) return false;
  const int node = nodes[static_cast<std::size_t>(index)];
  return m_text.Nodes()[static_cast<std::size_t>(node)].m_kind == CXmlSpan::kElement;
}

template <class Edit>
bool CDesignDocument::Change(Edit&& edit) {
  if (!m_readOnlyReason.empty()) return false;
  // The snapshot is put back when the edit reports failure part-way or changes nothing, so a
  // half-done edit never remains in the text.
  std::string before = m_text.Utf8();
  if (!edit() || m_text.Utf8() == before) {
    m_text.SetUtf8(std::move(before));
    return false;
  }
  std::string error;
  // When the edited text is no template, the snapshot is restored and parsed again so that
  // m_layout and the text agree.
  if (!Reload(error)) {
    m_text.SetUtf8(std::move(before));
    Reload(error);
    return false;
  }
  // Only a change that parsed becomes an undo step. A new step clears redo, because the redone
  // texts no longer follow from the current one.
  m_undo.push_back(std::move(before));
  m_redo.clear();
  return true;
}

bool CDesignDocument::SetLabels(const std::vector<std::pair<int, CLayoutLabel>>& labels) {
  return Change([&] {
    for (const auto& [index, label] : labels) {
      // A single index that cannot be edited fails the whole edit, and Change then restores the
      // text.
      if (!IsEditable(index)) return false;
      const auto now = LabelItems(Label(index));
      const auto wanted = LabelItems(label);
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Items whose text already matches are skipped, so an unchanged label writes nothing.
        if (wanted[i].second == now[i].second) continue;
        // The node index is taken from LabelNodes again for every write, after any earlier
        // SetItem.
        const int node = LabelNodes()[static_cast<std::size_t>(index)];
        SetItem(m_text, node, wanted[i].first, wanted[i].second);
      }
    }
    return true;
  });
}

int CDesignDocument::AddLabels(const std::vector<CLayoutLabel>& labels, int style) {
  // The labels are appended after the last one, so the count before the edit is the index of the
  // first new label. With 5 labels, adding 2 returns 5, and the new labels are 5 and 6.
  const int first = LabelCount();
  const bool added = Change([&] {
    for (const CLayoutLabel& label : labels) {
      std::vector<int> nodes = LabelNodes();
      int styleNode = -1;
      // An explicit style index names the label node to copy. Otherwise the last label node that
      // is an element is used.
      if (style >= 0 && style < static_cast<int>(nodes.size())) {
        styleNode = nodes[static_cast<std::size_t>(style)];
      } else {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
          if (m_text.Nodes()[static_cast<std::size_t>(*it)].m_kind == CXmlSpan::kElement) {
            styleNode = *it;
            break;
          }
        }
      }
      std::vector<int> sections = Sections(m_text, "LAYOUT_LABEL");
      int node = -1;
      // With no LAYOUT_LABEL section, one is made under the root. A text without a root fails the
      // edit.
      if (sections.empty()) {
        if (m_text.Root() < 0) return false;
        const int section = AppendElement(m_text, m_text.Root(), "LAYOUT_LABEL");
        if (section < 0) return false;
        node = AppendElement(m_text, section, "LABEL");
      } else if (styleNode < 0 ||
                 m_text.Nodes()[static_cast<std::size_t>(sections.back())].m_children.empty()) {
        node = AppendElement(m_text, sections.back(), "LABEL");
      } else {
        std::vector<std::string> keep;
        for (const auto& item : LabelItems(label)) keep.push_back(item.first);
        const int after = m_text.Nodes()[static_cast<std::size_t>(sections.back())].m_children.back();
        node = InsertLike(m_text, styleNode, after, keep);
      }
      if (node < 0) return false;
      // Items the style has are written; others only where the label differs from the default.
      const auto defaults = LabelItems(CLayoutLabel());
      // An item the new node already has, such as one copied from the style, is always set. A
      // missing item is added only when its text differs from a default-constructed label's.
      for (const auto& [item, value] : LabelItems(label)) {
        if (LastChild(m_text, node, item) >= 0 || value != ValueOf(defaults, item))
          SetItem(m_text, node, item, value);
      }
    }
    return true;
  });
  return added ? first : -1;
}

bool CDesignDocument::DeleteLabels(std::vector<int> indices) {
  // Indices are sorted and duplicates dropped, so a label chosen twice is removed once.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return Change([&] {
    // Removal runs from the highest index down, so each removal leaves the lower indices still to
    // come in place. Deleting 2 and 5 removes 5 first.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
      if (!IsEditable(*it)) return false;
      RemoveNode(m_text, LabelNodes()[static_cast<std::size_t>(*it)]);
    }
    return true;
  });
}

bool CDesignDocument::SetPageSettings(const CPageSettings& s) {
  // now is read only inside the edit lambda, which runs before Change's Reload replaces m_layout.
  const CPageSettings& now = *m_layout->m_page;
  return Change([&] {
    // Each entry holds the item's name, its current value and the wanted value. Only numbers that
    // differ are written into the LAYOUT section.
    const std::tuple<const char*, int, int> numbers[] = {
        {"WIDTH", now.m_width, s.m_width},
        {"HEIGHT", now.m_height, s.m_height},
        {"TOP_MARGIN", now.m_topMargin, s.m_topMargin},
        {"BOTTOM_MARGIN", now.m_bottomMargin, s.m_bottomMargin},
        {"LEFT_MARGIN", now.m_leftMargin, s.m_leftMargin},
        {"RIGHT_MARGIN", now.m_rightMargin, s.m_rightMargin},
        {"FONT_SIZE", now.m_fontSize, s.m_fontSize},
        {"PRINT_MODE", now.m_printMode, s.m_printMode},
        {"PAPER_SIZE", now.m_paperSize, s.m_paperSize},
        {"PAPER_PADDING", now.m_paperPadding, s.m_paperPadding}};
    for (const auto& [item, was, wanted] : numbers) {
      // If a single item cannot be set, the edit fails and Change restores the text.
      if (was != wanted && !SetSectionItem(m_text, "LAYOUT", item, std::to_string(wanted))) return false;
    }
    if (now.m_fontName != s.m_fontName &&
        !SetSectionItem(m_text, "LAYOUT", "FONT_NAME", Utf8Of(s.m_fontName)))
      return false;
    if (now.m_backImage != s.m_backImage &&
        !SetSectionItem(m_text, "LAYOUT", "BK_IMAGE", Utf8Of(s.m_backImage)))
      return false;
    return true;
  });
}

bool CDesignDocument::EditSectionItems(const char* section, const char* element,
                                       const std::vector<CItemValues>& current,
                                       const std::vector<std::pair<int, CItemValues>>& rows,
                                       const CItemValues& defaults) {
  // current must match the text's count of items in the section. Otherwise the edit is refused
  // outright and leaves no undo step.
  if (SectionItems(m_text, section).size() != current.size()) return false;
  return Change([&] {
    // node looks up the section's items again on each call, because removals and insertions change
    // that list.
    auto node = [&](int index) { return SectionItems(m_text, section)[static_cast<std::size_t>(index)]; };
    auto isElement = [&](int n) {
      return m_text.Nodes()[static_cast<std::size_t>(n)].m_kind == CXmlSpan::kElement;
    };
    // kept marks the existing items that some row names. Every item left unmarked is removed
    // below.
    std::vector<bool> kept(current.size(), false);
    for (const auto& [index, values] : rows) {
      // New rows, those with index -1, wait for the third pass.
      if (index < 0) continue;
      if (index >= static_cast<int>(current.size()) || !isElement(node(index))) return false;
      kept[static_cast<std::size_t>(index)] = true;
      const CItemValues& was = current[static_cast<std::size_t>(index)];
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].second != was[i].second)
          SetItem(m_text, node(index), values[i].first, values[i].second);
      }
    }
    // Removal runs from the back so that the indices still to be removed stay valid. It happens
    // before any insertion, so node(index) still refers to the original items.
    for (int index = static_cast<int>(current.size()) - 1; index >= 0; --index) {
      if (!kept[static_cast<std::size_t>(index)]) RemoveNode(m_text, node(index));
    }
    for (const auto& [index, values] : rows) {
      if (index >= 0) continue;
      std::vector<int> sections = Sections(m_text, section);
      int style = -1;
      // The style to copy is the last item that is an element, the same fallback AddLabels uses.
      for (int item : SectionItems(m_text, section)) {
        if (isElement(item)) style = item;
      }
      int added = -1;
      if (sections.empty()) {
        if (m_text.Root() < 0) return false;
        const int created = AppendElement(m_text, m_text.Root(), section);
        if (created < 0) return false;
        added = AppendElement(m_text, created, element);
      } else if (style < 0 || m_text.Nodes()[static_cast<std::size_t>(sections.back())].m_children.empty()) {
        added = AppendElement(m_text, sections.back(), element);
      } else {
        std::vector<std::string> keep;
        for (const auto& item : values) keep.push_back(item.first);
        const int after = m_text.Nodes()[static_cast<std::size_t>(sections.back())].m_children.back();
        added = InsertLike(m_text, style, after, keep);
      }
      if (added < 0) return false;
      // The same rule as for labels: an item the node already has is always set, and a missing
      // item is added only when it differs from the defaults.
      for (const auto& [item, value] : values) {
        if (LastChild(m_text, added, item) >= 0 || value != ValueOf(defaults, item))
          SetItem(m_text, added, item, value);
      }
    }
    return true;
  });
}

bool CDesignDocument::SetFontSets(const std::vector<std::pair<int, CFontSet>>& rows) {
  // Both lists go through FontSetItems, so current and the rows compare in the same item order.
  std::vector<CItemValues> current;
  for (const auto& fontSet : m_layout->m_fontSets) current.push_back(FontSetItems(*fontSet));
  std::vector<std::pair<int, CItemValues>> wanted;
  for (const auto& [index, fontSet] : rows) wanted.emplace_back(index, FontSetItems(fontSet));
  return EditSectionItems("FONTSETS", "FONTSET", current, wanted, FontSetItems(CFontSet()));
}

bool CDesignDocument::SetParameters(const std::vector<std::pair<int, CParameter>>& rows) {
  std::vector<CItemValues> current;
  for (const auto& parameter : m_layout->m_parameters) current.push_back(ParameterItems(*parameter));
  std::vector<std::pair<int, CItemValues>> wanted;
  for (const auto& [index, parameter] : rows) wanted.emplace_back(index, ParameterItems(parameter));
  return EditSectionItems("PARAMETERS", "PARAMETER", current, wanted, ParameterItems(CParameter()));
}

bool CDesignDocument::Undo() {
  // The current text goes onto redo and the last snapshot becomes the text. The result is
  // Reload's.
  if (m_undo.empty()) return false;
  m_redo.push_back(m_text.Utf8());
  m_text.SetUtf8(std::move(m_undo.back()));
  m_undo.pop_back();
  std::string error;
  return Reload(error);
}

bool CDesignDocument::Redo() {
  if (m_redo.empty()) return false;
  // This mirrors Undo: the current text goes onto undo and the last redo text is applied.
  m_undo.push_back(m_text.Utf8());
  m_text.SetUtf8(std::move(m_redo.back()));
  m_redo.pop_back();
  std::string error;
  return Reload(error);
}

CDesignDocument::ESave CDesignDocument::Save(std::string& error, bool overwrite, const std::string& path) {
  const std::string target = path.empty() ? m_path : path;
  // The on-disk check runs only when writing back to the opened path without overwrite.
  if (target == m_path && !overwrite) {
    std::string onDisk;
    const int e = platform::ReadRegularFile(target, INT_MAX, onDisk);
    // A file that reads but differs from m_diskBytes counts as changed, and so does any read error
    // other than ENOENT. A file that has been deleted counts as unchanged and is written again.
    if ((e == 0 && onDisk != m_diskBytes) || (e != 0 && e != ENOENT)) {
      error = target + " 在打开之后已被改动";
      return ESave::kChangedOnDisk;
    }
  }
  std::string bytes;
  // When encoding fails, Encode has set error, and nothing is written.
  if (!m_text.Encode(bytes, error)) return ESave::kFailed;
  if (const int e = platform::ReplaceFile(target, bytes); e != 0) {
    error = "无法写入 " + target + "：" + platform::FileErrorText(e);
    return ESave::kFailed;
  }
  // The path follows the target, so saving under a new name switches the document to that file.
  // m_diskBytes and m_savedText are updated so the next Save compares against this write and
  // IsModified is false.
  m_path = target;
  m_diskBytes = std::move(bytes);
  m_savedText = m_text.Utf8();
  return ESave::kSaved;
}
