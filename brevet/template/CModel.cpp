/*
 * Defines the out-of-line members of the template model: the default font-set name cached per code
 * page, label construction and comparison against that name, whole-object clones of labels and
 * font sets, the font-set lookup, and a page clone that copies settings but not labels.
 */
#include "brevet/template/CFontSet.h"
#include "brevet/template/CLayoutLabel.h"
#include "brevet/template/CPageLayout.h"
#include "platform/codepage/CodePage.h"

// Converts the default name once per code page; the returned reference stays valid, but its text
// changes if the code page later changes.
const std::string& DefaultFontSetName() {
  // Cached per code page: the process code page may be changed by a host before it starts.
  static unsigned codePage = 0;
  static std::string name;
  if (codePage != platform::GetCodePage()) {
    codePage = platform::GetCodePage();
    name = platform::Utf8ToCodePage("默认");
  }
  return name;
}

// Every new label starts on the default font set, which is why ReadLabel can skip an empty
// FONT_SET and still leave the page font in use.
CLayoutLabel::CLayoutLabel() : m_fontSet(DefaultFontSetName()) {}

bool CLayoutLabel::UsesDefaultFont() const { return m_fontSet == DefaultFontSetName(); }

std::unique_ptr<CLayoutLabel> CLayoutLabel::Clone() const { return std::make_unique<CLayoutLabel>(*this); }

std::unique_ptr<CFontSet> CFontSet::Clone() const { return std::make_unique<CFontSet>(*this); }

const CFontSet* FindFontSet(const CFontSetList& fontSets, std::string_view name) {
  for (const auto& fontSet : fontSets) {
    if (fontSet->m_setName == name) return fontSet.get();
  }
  return nullptr;
}

// Copies each of the twelve settings field by field into a fresh page; m_labels stays empty.
std::unique_ptr<CPageLayout> CPageLayout::Clone() const {
  auto copy = std::make_unique<CPageLayout>();
  copy->m_width = m_width;
  copy->m_height = m_height;
  copy->m_leftMargin = m_leftMargin;
  copy->m_rightMargin = m_rightMargin;
  copy->m_topMargin = m_topMargin;
  copy->m_bottomMargin = m_bottomMargin;
  copy->m_paperPadding = m_paperPadding;
  copy->m_fontName = m_fontName;
  copy->m_fontSize = m_fontSize;
  copy->m_backImage = m_backImage;
  copy->m_printMode = m_printMode;
  copy->m_paperSize = m_paperSize;
  return copy;
}
