#pragma once
// A named font that labels choose by name.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CFontSet {
 public:
  std::string m_setName;   // name by which labels choose this set
  std::string m_fontName;  // face name
  int m_fontSize = 8;      // cell height, template units
  int m_charPad = 0;       // extra space between characters
  bool m_bold = false;     // weight 700 when true
  bool m_underline = false;

  std::unique_ptr<CFontSet> Clone() const;
  bool operator==(const CFontSet&) const = default;
};

using CFontSetList = std::vector<std::unique_ptr<CFontSet>>;

// The first font set of the list whose m_setName equals name exactly; nullptr when none does.
const CFontSet* FindFontSet(const CFontSetList& fontSets, std::string_view name);
