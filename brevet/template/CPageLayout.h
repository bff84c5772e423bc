#pragma once
// The page settings of a template and its labels.

#include <memory>
#include <string>
#include <vector>

#include "brevet/template/CLayoutLabel.h"

using CLabelList = std::vector<std::unique_ptr<CLayoutLabel>>;

// The settings of a page: a plain value, copied whole.
struct CPageSettings {
  int m_width = 0;
  int m_height = 0;
  int m_leftMargin = 0;
  int m_rightMargin = 0;
  int m_topMargin = 0;
  int m_bottomMargin = 0;
  int m_paperPadding = 0;   // tenths of a millimetre added to the custom paper length
  std::string m_fontName;   // page font: used by labels with the default font set
  int m_fontSize = 0;       // 0 lets the system choose
  std::string m_backImage;  // BMP file drawn stretched over the page
  int m_printMode = 0;      // not 0: print jobs also print the background image
  int m_paperSize = 0;  // 1 A4, 2 Letter, 3 A4 landscape, 4 Letter landscape, 5 custom landscape, else custom

  bool operator==(const CPageSettings&) const = default;
};

class CPageLayout : public CPageSettings {
 public:
  CLabelList m_labels;  // drawing order

  // Every setting copied, no labels.
  std::unique_ptr<CPageLayout> Clone() const;
};
