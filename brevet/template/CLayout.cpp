/*
 * Turns template XML into a CLayout. The text is read section by section through the XML layer's
 * streaming reader, and each child of a known section goes to a static reader that fills a fresh
 * page, label, parameter or font set. Load owns the section state shared by its two callbacks and
 * stages everything in a local template, moving the results into this object only after the whole
 * text has parsed. Numbers go through ParseInteger, which clamps instead of overflowing. Label
 * kinds are matched against names converted to the current code page.
 */
#include "brevet/template/CLayout.h"

#include <climits>

#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"
#include "platform/xml/XmlStream.h"

using platform::CXmlNode;

namespace {

// The label kind names in the process code page, cached per code page.
struct CKindNames {
  // Code page the names were last converted for; the names are rebuilt whenever GetCodePage
  // differs from it.
  unsigned m_codePage = 0;
  // Indexed by ELabelKind, 0 to 3.
  std::string m_names[4];
};

// Returns the shared cache and reconverts the four names only when the process code page differs
// from the stored one, so a code-page change between loads is picked up on the next lookup.
const CKindNames& KindNames() {
  static CKindNames names;
  if (names.m_codePage != platform::GetCodePage()) {
    names.m_codePage = platform::GetCodePage();
    names.m_names[kLabelStaticText] = platform::Utf8ToCodePage("静态文本");
    names.m_names[kLabelFieldText] = platform::Utf8ToCodePage("字段文本");
    names.m_names[kLabelAreaLine] = platform::Utf8ToCodePage("区域线条");
    names.m_names[kLabelImage] = platform::Utf8ToCodePage("图像");
  }
  return names;
}

// Every numeric element goes through here, so empty or non-numeric text yields 0 rather than
// failing the load.
int IntegerOf(const CXmlNode& item) { return ParseInteger(item.Text()); }

}  // namespace

// Tries kinds 0 to 3 in order and stops at the first whole-text match; a name with trailing blanks
// matches nothing and keeps the label's current kind.
void ParseLabelKind(std::string_view text, int& kind) {
  const CKindNames& names = KindNames();
  for (int k = kLabelStaticText; k <= kLabelImage; ++k) {
    if (text == names.m_names[k]) {
      kind = k;
      return;
    }
  }
}

// Accumulates into a 64-bit value so that one past INT_MAX still fits. For example, "  -42x" skips
// the blanks, takes the sign and 42, stops at x and returns -42.
int ParseInteger(std::string_view text) {
  std::size_t pos = 0;
  // The same six characters that isspace accepts in the C locale.
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  long long value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10 + (text[pos] - '0');
    // Stopping once past INT_MAX + 1 keeps long digit runs from overflowing the long long, yet
    // still lets "-2147483648" reach exactly INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) break;  // saturates below
  }
  // Clamps: "99999999999" breaks after ten digits at 9999999999 and returns INT_MAX; with a minus
  // sign it returns INT_MIN.
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

CLayout::CLayout() = default;
CLayout::~CLayout() = default;

// Linear scan in load order, so among duplicate names the earliest parameter hides the later ones.
const CParameter* CLayout::FindParameter(std::string_view name) const {
  for (const auto& parameter : m_parameters) {
    if (parameter->m_name == name) return parameter.get();
  }
  return nullptr;
}

// Creates the page on first use and returns the same one afterwards, so calling it at every
// section opening is harmless.
CPageLayout& CLayout::EnsurePage() {
  if (!m_page) m_page = std::make_unique<CPageLayout>();
  return *m_page;
}

// The result reaches this object only at the end, so a failure leaves m_page, m_parameters and
// m_fontSets as they were.
bool CLayout::Load(std::string_view text, bool* overLimit) {
  // Cleared first, so it stays false unless ReadSections fails at a limit of the XML layer.
  if (overLimit) *overLimit = false;
  platform::CXmlStream stream;
  std::int32_t failure = 0;
  if (!stream.Create(failure)) {
    platform::ShowMessage(platform::FailureCodeText(failure));
    return false;
  }
  // Read one item at a time, so that a template of many labels never exists as a whole tree. The
  // items wait in a template of their own until the whole text has proved well-formed.
  CLayout read;
  // Chooses which list the next items go to; it changes only when openSection accepts a section,
  // so items follow the last accepted section.
  enum class ESection { kPage, kLabels, kParameters, kFontSets } section = ESection::kPage;
  // The return value decides whether the reader visits the section's children. The page is created
  // here for both page sections because visitItem dereferences read.m_page for them.
  auto openSection = [&](const CXmlNode& node) {
    if (node.NameIs("LAYOUT")) {
      section = ESection::kPage;
      read.EnsurePage();
    } else if (node.NameIs("LAYOUT_LABEL")) {
      section = ESection::kLabels;
      read.EnsurePage();
    } else if (node.NameIs("PARAMETERS")) {
      section = ESection::kParameters;
    } else if (node.NameIs("FONTSETS")) {
      section = ESection::kFontSets;
    } else {
      return false;  // "DATASOURCE" and anything else: not read
    }
    return true;
  };
  auto visitItem = [&](const CXmlNode& item) {
    switch (section) {
      case ESection::kPage:
        // Each page element overwrites its setting, so a repeated element keeps its last value.
        ReadPageItem(item, *read.m_page);
        break;
      case ESection::kLabels:
        // Every child counts, whatever its name or kind: a comment still gives a label with defaults.
        read.m_page->m_labels.push_back(ReadLabel(item));
        break;
      case ESection::kParameters:
        // Parameters and font sets are appended in document order, duplicates included, and a
        // lookup by name then picks the first.
        read.m_parameters.push_back(ReadParameter(item));
        break;
      case ESection::kFontSets:
        read.m_fontSets.push_back(ReadFontSet(item));
        break;
    }
  };
  // On failure everything read so far is dropped along with the local template.
  if (!stream.ReadSections(text, openSection, visitItem)) {
    if (overLimit) *overLimit = stream.OverLimit() != platform::EXmlLimit::kNone;
    return false;
  }
  // A well-formed text without a page section still yields an empty page, so m_page is non-null
  // after any successful load.
  read.EnsurePage();
  // These moves replace whatever this object held; they do not merge into it.
  m_page = std::move(read.m_page);
  m_parameters = std::move(read.m_parameters);
  m_fontSets = std::move(read.m_fontSets);
  return true;
}

// Unrecognised element names are ignored; text-valued settings take the element text unchanged.
void CLayout::ReadPageItem(const CXmlNode& item, CPageLayout& page) {
  if (item.NameIs("WIDTH"))
    page.m_width = IntegerOf(item);
  else if (item.NameIs("HEIGHT"))
    page.m_height = IntegerOf(item);
  else if (item.NameIs("TOP_MARGIN"))
    page.m_topMargin = IntegerOf(item);
  else if (item.NameIs("BOTTOM_MARGIN"))
    page.m_bottomMargin = IntegerOf(item);
  else if (item.NameIs("LEFT_MARGIN"))
    page.m_leftMargin = IntegerOf(item);
  else if (item.NameIs("RIGHT_MARGIN"))
    page.m_rightMargin = IntegerOf(item);
  else if (item.NameIs("FONT_NAME"))
    page.m_fontName = item.Text();
  else if (item.NameIs("FONT_SIZE"))
    page.m_fontSize = IntegerOf(item);
  else if (item.NameIs("BK_IMAGE"))
    page.m_backImage = item.Text();
  else if (item.NameIs("PRINT_MODE"))
    page.m_printMode = IntegerOf(item);
  else if (item.NameIs("PAPER_SIZE"))
    page.m_paperSize = IntegerOf(item);
  else if (item.NameIs("PAPER_PADDING"))
    page.m_paperPadding = IntegerOf(item);
}

// Starts from the constructor defaults (default font set, 60 by 16, printable), and each known
// child overwrites one field, the last duplicate winning.
std::unique_ptr<CLayoutLabel> CLayout::ReadLabel(const CXmlNode& node) {
  auto label = std::make_unique<CLayoutLabel>();
  for (CXmlNode item = node.FirstChild(); item; item = item.NextSibling()) {
    if (item.NameIs("NAME")) {
      label->m_name = item.Text();
    } else if (item.NameIs("STYLE")) {
      ParseLabelKind(item.Text(), label->m_kind);
    } else if (item.NameIs("PRINTABLE")) {
      // Only the exact text 0 hides a label; an empty PRINTABLE, " 0" or "false" leaves it
      // printable.
      label->m_printable = item.Text() != "0";
    } else if (item.NameIs("TEXT")) {
      label->m_text = item.Text();
    } else if (item.NameIs("TEXTALIGN")) {
      label->m_textAlign = IntegerOf(item);
    } else if (item.NameIs("LEFT")) {
      label->m_left = IntegerOf(item);
    } else if (item.NameIs("TOP")) {
      label->m_top = IntegerOf(item);
    } else if (item.NameIs("WIDTH")) {
      label->m_labelWidth = IntegerOf(item);
    } else if (item.NameIs("HEIGHT")) {
      label->m_labelHeight = IntegerOf(item);
    } else if (item.NameIs("FONT_SET")) {
      // An empty FONT_SET keeps the default font-set name instead of clearing it, so the label
      // still uses the page font.
      std::string fontSet = item.Text();
      if (!fontSet.empty()) label->m_fontSet = std::move(fontSet);
    }
  }
  return label;
}

// Children other than NAME and DEFAULT_VALUE are skipped; a parameter without NAME keeps an empty
// name.
std::unique_ptr<CParameter> CLayout::ReadParameter(const CXmlNode& node) {
  auto parameter = std::make_unique<CParameter>();
  for (CXmlNode item = node.FirstChild(); item; item = item.NextSibling()) {
    if (item.NameIs("NAME"))
      parameter->m_name = item.Text();
    else if (item.NameIs("DEFAULT_VALUE"))
      parameter->m_defaultValue = item.Text();
    // "DATATYPE" is recognised and has no field.
  }
  return parameter;
}

// Starts from a font size of 8. Bold and underline are set by any non-zero integer, so "1" and
// "-1" set them, while "yes" parses as 0 and clears them.
std::unique_ptr<CFontSet> CLayout::ReadFontSet(const CXmlNode& node) {
  auto fontSet = std::make_unique<CFontSet>();
  for (CXmlNode item = node.FirstChild(); item; item = item.NextSibling()) {
    if (item.NameIs("SETNAME"))
      fontSet->m_setName = item.Text();
    else if (item.NameIs("FONT_NAME"))
      fontSet->m_fontName = item.Text();
    else if (item.NameIs("FONT_SIZE"))
      fontSet->m_fontSize = IntegerOf(item);
    else if (item.NameIs("FONT_BOLD"))
      fontSet->m_bold = IntegerOf(item) != 0;
    else if (item.NameIs("FONT_UNDERLINE"))
      fontSet->m_underline = IntegerOf(item) != 0;
    else if (item.NameIs("FONT_CHARPAD"))
      fontSet->m_charPad = IntegerOf(item);
  }
  return fontSet;
}
