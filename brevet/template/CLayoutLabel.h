#pragma once
// One printed item of a template; the same class holds the filled copies on prepared pages.

#include <memory>
#include <string>

enum ELabelKind : int {
  kLabelStaticText = 0,
  kLabelFieldText = 1,
  kLabelAreaLine = 2,
  kLabelImage = 3,
};

enum ETextAlign : int {
  kAlignRight = 1,
  kAlignCenter = 5,  // any other value is left-aligned
};

// The default font-set name "默认" in the process code page: a label with it uses the page font.
const std::string& DefaultFontSetName();

class CLayoutLabel {
 public:
  CLayoutLabel();

  std::string m_name;
  int m_kind = kLabelStaticText;
  std::string m_text;
  int m_left = 0;
  int m_top = 0;
  int m_labelWidth = 60;
  int m_labelHeight = 16;
  std::string m_fontSet;  // DefaultFontSetName() unless the template names a font set
  int m_textAlign = 0;
  bool m_printable = true;

  std::string GetText() const { return m_text; }
  void SetText(std::string text) { m_text = std::move(text); }
  std::string GetFontSet() const { return m_fontSet; }
  // True when m_fontSet is exactly the default font-set name.
  bool UsesDefaultFont() const;

  std::unique_ptr<CLayoutLabel> Clone() const;
  bool operator==(const CLayoutLabel&) const = default;
};
