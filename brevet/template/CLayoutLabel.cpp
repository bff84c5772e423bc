#include "brevet/template/CLayoutLabel.h"

#include "platform/codepage/CodePage.h"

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

CLayoutLabel::CLayoutLabel() : m_fontSet(DefaultFontSetName()) {}

bool CLayoutLabel::UsesDefaultFont() const { return m_fontSet == DefaultFontSetName(); }

std::unique_ptr<CLayoutLabel> CLayoutLabel::Clone() const { return std::make_unique<CLayoutLabel>(*this); }
