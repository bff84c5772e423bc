#pragma once
// A print template: page settings with labels, parameters and font sets.

#include <memory>
#include <string_view>
#include <vector>

#include "brevet/template/CFontSet.h"
#include "brevet/template/CPageLayout.h"
#include "brevet/template/CParameter.h"

namespace platform {
class CXmlNode;
}

using CParameterList = std::vector<std::unique_ptr<CParameter>>;

class CLayout {
 public:
  CLayout();
  ~CLayout();
  CLayout(const CLayout&) = delete;
  CLayout& operator=(const CLayout&) = delete;

  std::unique_ptr<CPageLayout> m_page;  // present once a template has been loaded
  CParameterList m_parameters;
  CFontSetList m_fontSets;

  // Reads template XML (code-page text) into this new, empty template. False when the text is not
  // well-formed XML, or when the XML parser could not be created (then a message box was shown);
  // overLimit, when given, is set to whether the text passed a size limit of the XML layer.
  bool Load(std::string_view text, bool* overLimit = nullptr);

  // The first parameter whose m_name equals name exactly; nullptr when none does.
  const CParameter* FindParameter(std::string_view name) const;

 private:
  CPageLayout& EnsurePage();
  static void ReadPageItem(const platform::CXmlNode& item, CPageLayout& page);
  static std::unique_ptr<CLayoutLabel> ReadLabel(const platform::CXmlNode& node);
  static std::unique_ptr<CParameter> ReadParameter(const platform::CXmlNode& node);
  static std::unique_ptr<CFontSet> ReadFontSet(const platform::CXmlNode& node);
};

// "静态文本" 0, "字段文本" 1, "区域线条" 2, "图像" 3 (code-page texts, compared whole);
// any other text leaves kind unchanged.
void ParseLabelKind(std::string_view text, int& kind);
// Decimal conversion as the C library's atoi does it: leading blanks, optional sign, digits; 0 without
// digits.
int ParseInteger(std::string_view text);
