/*
 * Builds prepared ticket documents by hand for the output tests. The constructor creates the page
 * layout that every page added later points to. AddPage also resets the output range to cover all
 * pages. AddLabel fills a label from a CLabelSpec, whose defaults give a printable 60 x 16 static
 * text in the named font set. WriteBmp writes a small solid bitmap file for tests that load a
 * background image.
 */
#pragma once
// Hand-made prepared documents for the output tests.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "brevet/fill/CTicketDocument.h"
#include "platform/codepage/CodePage.h"

// Converts the UTF-8 literals in test sources to the document's code page, so they compare equal
// with the text the surfaces record.
inline std::string Cp(const char* utf8) { return platform::Utf8ToCodePage(utf8); }

// Tests fill this with designated initialisers, so those initialisers must follow the member order
// declared here.
struct CLabelSpec {
  const char* m_text = "";
  int m_left = 0, m_top = 0, m_width = 60, m_height = 16;
  const char* m_fontSet = "默认";
  int m_align = 0;
  bool m_printable = true;
  int m_kind = kLabelStaticText;
};

class CDocumentBuilder {
 public:
  // Every page shares this one layout; AddPage stores a pointer to it rather than a copy.
  explicit CDocumentBuilder(int width = 400, int height = 300) {
    m_document.m_pageSettings = std::make_unique<CPageLayout>();
    m_document.m_pageSettings->m_width = width;
    m_document.m_pageSettings->m_height = height;
  }
  CPageLayout& Settings() { return *m_document.m_pageSettings; }

  CFontSet& AddFontSet(const char* name, const char* face, int size, int charPad = 0) {
    auto set = std::make_unique<CFontSet>();
    set->m_setName = Cp(name);
    set->m_fontName = Cp(face);
    set->m_fontSize = size;
    set->m_charPad = charPad;
    m_document.m_fontSets.push_back(std::move(set));
    return *m_document.m_fontSets.back();
  }
  CPreparedLayout& AddPage() {
    auto page = std::make_unique<CPreparedLayout>();
    page->m_pageSettings = m_document.m_pageSettings.get();
    m_document.m_pages.push_back(std::move(page));
    // Each added page resets the range to all pages, so a test that wants a narrower range must
    // call SetOutputRange after its last AddPage. With three pages the range becomes 0 to 2.
    m_document.SetOutputRange(0, m_document.GetPageCount() - 1);
    return *m_document.m_pages.back();
  }
  CLayoutLabel& AddLabel(CPreparedLayout& page, const CLabelSpec& spec) {
    // Valid until the next label is added to the page.
    CLayoutLabel& label = page.m_labels.emplace_back();
    // Text and font set name pass through Cp so callers can write plain UTF-8.
    label.m_text = Cp(spec.m_text);
    label.m_left = spec.m_left;
    label.m_top = spec.m_top;
    label.m_labelWidth = spec.m_width;
    label.m_labelHeight = spec.m_height;
    label.m_fontSet = Cp(spec.m_fontSet);
    label.m_textAlign = spec.m_align;
    label.m_printable = spec.m_printable;
    label.m_kind = spec.m_kind;
    return label;
  }
  // count pages, each with one label naming its page.
  void AddPages(int count) {
    for (int i = 0; i < count; ++i) {
      // Labels read "P1", "P2" and so on. The string lives only for one iteration, which is enough
      // because AddLabel converts it before the iteration ends.
      const std::string text = "P" + std::to_string(i + 1);
      CLabelSpec spec;
      spec.m_text = text.c_str();
      AddLabel(AddPage(), spec);
    }
  }
  CTicketDocument& Document() { return m_document; }

 private:
  CTicketDocument m_document;
};

// A solid 24-bit BMP of the given size and colour.
inline void WriteBmp(const std::string& path, int w, int h, int r, int g, int b) {
  // Rows are padded to four bytes: a width of 3 gives 9 bytes, padded to 12.
  const int row = (w * 3 + 3) & ~3;
  // 54 is the 14-byte file header plus the 40-byte information header.
  const int size = 54 + row * h;
  unsigned char header[54] = {'B', 'M'};
  auto le32 = [&](int at, int v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
  };
  le32(2, size);
  le32(10, 54);
  le32(14, 40);
  le32(18, w);
  le32(22, h);
  // One plane and 24 bits per pixel, which makes it an uncompressed BGR bitmap.
  header[26] = 1;
  header[28] = 24;
  le32(34, row * h);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A file that cannot be opened is skipped silently; tests then see only a failed load.
  if (!f) return;
  std::fwrite(header, 1, sizeof header, f);
  std::vector<unsigned char> line(row, 0);
  // Pixels are stored blue, green, red, and the padding bytes stay zero.
  for (int x = 0; x < w; ++x) {
    line[x * 3] = static_cast<unsigned char>(b);
    line[x * 3 + 1] = static_cast<unsigned char>(g);
    line[x * 3 + 2] = static_cast<unsigned char>(r);
  }
  // Every row is the same, so row order does not matter.
  for (int y = 0; y < h; ++y) std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}
