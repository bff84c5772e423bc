// Label geometry, fonts and text placement of the renderer, checked through the recording surface.

#include <gtest/gtest.h>

#include "brevet/output/Renderer.h"
#include "tests/brevet/output/CRecordingSurface.h"
#include "tests/brevet/output/DocumentBuilder.h"

namespace {

using Kind = CRecordingSurface::EKind;

// Splits the recorded DrawText calls by their kDtCalcRect bit: with calc true only the measuring
// calls are returned, otherwise only the calls that put text on the surface, each list in recorded
// order.
std::vector<const CSurfaceOp*> TextOps(const CSurfaceRecorder& recorder, bool calc = false) {
  std::vector<const CSurfaceOp*> out;
  for (const CSurfaceOp* op : recorder.Find("DrawText")) {
    if (((op->Int("format") & kDtCalcRect) != 0) == calc) out.push_back(op);
  }
  return out;
}

// One expected label rectangle per output scale; scale 100 maps template units one to one, and 200
// doubles them.
struct RectCase {
  int scale;
  CRect expected;
};

TEST(LabelRect, ScalesPositionMarginsAndSize) {
  CPageLayout page;
  page.m_leftMargin = 40;
  page.m_topMargin = 30;
  CLayoutLabel label;
  label.m_left = 15;
  label.m_top = 7;
  label.m_labelWidth = 101;
  label.m_labelHeight = 33;
  // At scale 100 the label's left 15 plus margin 40 gives 55, its top 7 + 30 = 37, its right 55 +
  // 101 = 156 and its bottom 37 + 33 = 70; scales 200 and 400 multiply every edge by 2 and by 4.
  for (const RectCase& c : {RectCase{100, {55, 37, 156, 70}}, RectCase{200, {110, 74, 312, 140}},
                            RectCase{400, {220, 148, 624, 280}}}) {
    EXPECT_EQ(LabelRect(label, page, c.scale, 0), c.expected) << "scale " << c.scale;
  }
  // The preview adds the canvas offset to the top; odd products truncate toward zero.
  label.m_left = -3;
  // With left -3 the horizontal edges become -3 + 40 = 37 and 37 + 101 = 138, while the offset 250
  // moves only the vertical ones: 37 + 250 = 287 and 287 + 33 = 320.
  EXPECT_EQ(LabelRect(label, page, 100, 250), (CRect{37, 287, 138, 320}));
  // 150 percent of -3 is -4.5 and of 3 is 4.5; both drop the half toward zero, giving -4 and 4,
  // not a floor of -5.
  EXPECT_EQ(ScaleLength(150, -3), -4);
  EXPECT_EQ(ScaleLength(150, 3), 4);
}

// Margin, position and width at the int maximum, scaled by 4, would far exceed int; the
// expectations require both edges to stop at 2147483647 instead of wrapping.
TEST(LabelRect, HugeTemplateNumbersDoNotOverflow) {
  CPageLayout page;
  page.m_leftMargin = 2147483647;
  CLayoutLabel label;
  label.m_left = 2147483647;
  label.m_labelWidth = 2147483647;
  const CRect r = LabelRect(label, page, 400, 0);
  EXPECT_EQ(r.left, 2147483647);
  EXPECT_EQ(r.right, 2147483647);
}

// One right-aligned text with its font set's padding, and the left edge its drawn rectangle must
// start at.
struct AlignCase {
  const char* text;
  int charPad;
  int expectedLeft;  // rectangle 100..300
};

TEST(DrawPreviewLabel, RightAlignmentMovesTheLeftEdge) {
  // Recording metrics: cell 16, a single-byte character 8 wide, plus the character extra, which is
  // the padding x 100 / 36 at scale 100 (as on paper).
  for (const AlignCase& c : {AlignCase{"ABCD", 0, 300 - 32},
                             // extra 3 x 100 / 36 = 8: w = (4 x (8 + 8) + 4 x 8 - 8/2) - 0 = 92
                             AlignCase{"ABCD", 3, 300 - 92},
                             // a text wider than the rectangle keeps the rectangle
                             AlignCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 100},
                             // double-byte characters: 2 x 16 wide, extra 2 x 100 / 36 = 5, len counts bytes:
                             // (2 x (16 + 5) + 4 x 5 - 5/2) = 60
                             AlignCase{"票据", 2, 300 - 60}}) {
    // A fresh builder and surface per case, so the font set, page and recorded calls of one case
    // never reach the next.
    CDocumentBuilder b;
    b.AddFontSet("F", "宋体", 16, c.charPad);
    CLabelSpec spec;
    spec.m_text = c.text;
    spec.m_left = 100;
    spec.m_width = 200;
    spec.m_fontSet = "F";
    spec.m_align = kAlignRight;
    CLayoutLabel& label = b.AddLabel(b.AddPage(), spec);
    CRecordingSurface dc;
    RenderCanvas canvas;
    DrawPreviewLabel(b.Document(), label, canvas, dc, b.Settings(), 100);
    // Right alignment first measures the text with a call whose format is exactly kDtCalcRect,
    // then draws once from the derived left edge to the fixed right edge 300.
    const auto calc = TextOps(dc.Recorder(), true);
    ASSERT_EQ(calc.size(), 1u) << c.text;
    EXPECT_EQ(calc[0]->Int("format"), static_cast<long long>(kDtCalcRect));
    const auto drawn = TextOps(dc.Recorder());
    ASSERT_EQ(drawn.size(), 1u);
    // "ABCD" without padding measures 4 x 8 = 32, so left is 268; the 26 letters measure 26 x 8 =
    // 208, more than the 200 available, so left stays at 100.
    EXPECT_EQ(drawn[0]->Int("left"), c.expectedLeft) << c.text << " pad " << c.charPad;
    EXPECT_EQ(drawn[0]->Int("right"), 300);
    EXPECT_EQ(drawn[0]->Int("format"), static_cast<long long>(kDtTopLeftWordBreak));
  }
}

// Only alignment value 5 adds kDtCenter; 0 and 3 draw with the plain top-left word-break format,
// and none of the three measures first.
TEST(DrawPreviewLabel, FormatsByAlignment) {
  for (const auto& [align, format] :
       {std::pair{0, kDtTopLeftWordBreak}, std::pair{5, kDtTopLeftWordBreak | kDtCenter},
        std::pair{3, kDtTopLeftWordBreak}}) {
    CDocumentBuilder b;
    CLabelSpec spec;
    spec.m_text = "X";
    spec.m_align = align;
    CLayoutLabel& label = b.AddLabel(b.AddPage(), spec);
    CRecordingSurface dc;
    RenderCanvas canvas;
    DrawPreviewLabel(b.Document(), label, canvas, dc, b.Settings(), 100);
    ASSERT_EQ(TextOps(dc.Recorder()).size(), 1u);
    EXPECT_EQ(TextOps(dc.Recorder())[0]->Int("format"), static_cast<long long>(format)) << align;
    EXPECT_TRUE(dc.Recorder().Find("DrawText").size() == 1) << "no measuring unless right-aligned";
    // The text is drawn over what lies below it, with a transparent background.
    EXPECT_EQ(dc.m_bkMode, EBkMode::kTransparent);
  }
}

// The set named like the default, a name with no font set, and "f", which differs from the set "F"
// only in case, all fall back to the page font.
TEST(LabelFont, DefaultAndUnknownSetsUseThePageFontAndResetTheExtra) {
  CDocumentBuilder b;
  b.AddFontSet("默认", "黑体", 40, 9);  // a set named like the default is never used
  b.AddFontSet("F", "黑体", 40, 9);
  CPreparedLayout& page = b.AddPage();
  for (const char* set : {"默认", "nosuch", "f"}) {
    CLabelSpec spec;
    spec.m_text = "X";
    spec.m_fontSet = set;
    CLayoutLabel& label = b.AddLabel(page, spec);
    CRecordingSurface dc;
    // Preset to 7 so that the later zero proves the renderer clears the character extra rather
    // than leaving it.
    dc.SetTextCharacterExtra(7);
    RenderCanvas canvas;
    DrawPreviewLabel(b.Document(), label, canvas, dc, b.Settings(), 100);
    EXPECT_TRUE(dc.Recorder().Find("CreateFont").empty()) << set;
    EXPECT_TRUE(dc.Recorder().Find("SelectFont").empty()) << set;
    EXPECT_EQ(dc.m_charExtra, 0) << set;
  }
}

// One output target and scale, with the font height and character extra it must produce from a set
// of size 22 and padding 24.
struct FontCase {
  bool printing;
  int scale;
  int expectedHeight;
  int expectedExtra;
};

TEST(LabelFont, FontSetHeightWeightUnderlineAndExtraByTarget) {
  // The extra is padding x scale / 36 in integer steps: 24 x 100 / 36 = 66, 24 x 200 / 36 = 133,
  // 24 x 600 / 36 = 400. The preview keeps the height at 22 at 100 and 200 alike, while printing
  // scales it: 22 x 200 / 100 = 44, 88 at 400 and 132 at 600.
  for (const FontCase& c :
       {FontCase{false, 100, 22, 66}, FontCase{false, 200, 22, 133}, FontCase{true, 200, 44, 133},
        FontCase{true, 400, 88, 266}, FontCase{true, 600, 132, 400}}) {
    CDocumentBuilder b;
    CFontSet& set = b.AddFontSet("F", "黑体", 22, 24);
    set.m_bold = true;
    set.m_underline = true;
    CPreparedLayout& page = b.AddPage();
    CLabelSpec spec;
    spec.m_text = "AB";
    spec.m_fontSet = "F";
    CLayoutLabel& label = b.AddLabel(page, spec);
    CRecordingSurface dc(c.printing ? Kind::kPrinter : Kind::kWindow);
    // Captured before drawing; the surface must end up holding this same font again.
    const CSurfaceFont* before = dc.m_font;
    RenderCanvas canvas;
    if (c.printing) {
      PrintPage(dc, &page, canvas, b.Document(), false, c.scale);
    } else {
      DrawPreviewLabel(b.Document(), label, canvas, dc, b.Settings(), c.scale);
    }
    const auto created = dc.Recorder().Find("CreateFont");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->Int("height"), c.expectedHeight);
    // Bold sets weight 700, and underline sets the flag to 1.
    EXPECT_EQ(created[0]->Int("weight"), 700);
    EXPECT_EQ(created[0]->Int("underline"), 1);
    EXPECT_EQ(created[0]->Text("faceName"), Cp("黑体"));
    const auto extra = dc.Recorder().Find("SetTextCharacterExtra");
    ASSERT_FALSE(extra.empty());
    EXPECT_EQ(extra[0]->Int("extra"), c.expectedExtra);
    EXPECT_EQ(dc.m_font, before) << "the previous font is selected again";
  }
}

// The face name is limited to 31 bytes. 30 letters plus a two-byte character would need 32, so
// that character is dropped whole; 29 + 2 = 31 fits and is kept; 40 single bytes are cut to 31.
TEST(LabelFont, FaceNameIsCutAtACharacterBoundary) {
  const std::string thirty(30, 'a');
  EXPECT_EQ(CutFaceName(thirty + Cp("宋体")), thirty);  // byte 31 would split 宋
  EXPECT_EQ(CutFaceName(std::string(29, 'a') + Cp("宋体")), std::string(29, 'a') + Cp("宋"));
  EXPECT_EQ(CutFaceName(std::string(40, 'b')), std::string(31, 'b'));
  EXPECT_EQ(CutFaceName(Cp("宋体")), Cp("宋体"));
}

// When the font cannot be created the label is still drawn in the surface's current font, and the
// padding still yields an extra of 5 x 100 / 36 = 13.
TEST(LabelFont, CreationFailureKeepsTheCurrentFontButSetsTheExtra) {
  CDocumentBuilder b;
  b.AddFontSet("F", "黑体", 22, 5);
  CLabelSpec spec;
  spec.m_text = "A";
  spec.m_fontSet = "F";
  CLayoutLabel& label = b.AddLabel(b.AddPage(), spec);
  CRecordingSurface dc;
  dc.m_failFonts = true;
  RenderCanvas canvas;
  EXPECT_TRUE(DrawPreviewLabel(b.Document(), label, canvas, dc, b.Settings(), 100));
  EXPECT_TRUE(dc.Recorder().Find("SelectFont").empty());
  EXPECT_EQ(dc.m_charExtra, 5 * 100 / 36);
  EXPECT_EQ(TextOps(dc.Recorder()).size(), 1u);
}

// At scale 200 size 8 gives 8 x 2 = 16 per cell, a single-byte character takes half of that, and
// padding 18 gives 18 x 200 / 36 = 100 of extra.
TEST(PrintPage, SpacedTextKeepsDoubleByteCharactersWhole) {
  CDocumentBuilder b;
  b.AddFontSet("F", "宋体", 8, 18);  // printing at 200: cell 16, extra 100
  CPreparedLayout& page = b.AddPage();
  CLabelSpec spec;
  spec.m_text = "票A据";
  spec.m_left = 10;
  spec.m_width = 500;
  spec.m_fontSet = "F";
  b.AddLabel(page, spec);
  CRecordingSurface dc(Kind::kPrinter);
  RenderCanvas canvas;
  ASSERT_TRUE(PrintPage(dc, &page, canvas, b.Document(), false, 200));
  const auto drawn = TextOps(dc.Recorder());
  // Padded printing draws one call per character and never splits a two-byte character, so the
  // three characters become three calls.
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0]->Text("text"), Cp("票"));
  EXPECT_EQ(drawn[1]->Text("text"), "A");
  EXPECT_EQ(drawn[2]->Text("text"), Cp("据"));
  // Left 10 at scale 200 starts at 20. Each next start adds the previous width plus the extra: 20
  // + 16 + 100 = 136, then 136 + 8 + 100 = 244.
  EXPECT_EQ(drawn[0]->Int("left"), 20);
  EXPECT_EQ(drawn[1]->Int("left"), 20 + 16 + 100);
  EXPECT_EQ(drawn[2]->Int("left"), 20 + 16 + 100 + 8 + 100);
  // Every character keeps the label's right edge, (10 + 500) x 2 = 1020, so only the left edge
  // advances.
  for (const CSurfaceOp* op : drawn) EXPECT_EQ(op->Int("right"), 1020);  // fixed right edge
}

TEST(PrintPage, CentredPaddedLabelStartsWhereTheWholeTextIsCentred) {
  CDocumentBuilder b;
  b.AddFontSet("F", "黑体", 8, 18);  // cell 16, extra 100 at output scale 200
  CPreparedLayout& page = b.AddPage();
  CLabelSpec spec;
  spec.m_text = "收款";
  spec.m_width = 500;  // 1000 printer pixels
  spec.m_fontSet = "F";
  spec.m_align = kAlignCenter;
  b.AddLabel(page, spec);
  CRecordingSurface dc(Kind::kPrinter);
  RenderCanvas canvas;
  ASSERT_TRUE(PrintPage(dc, &page, canvas, b.Document(), false, 200));
  const auto drawn = TextOps(dc.Recorder());
  ASSERT_EQ(drawn.size(), 2u);
  // Two characters of 16 plus 100 extra each measure 232, so the first starts at (1000 - 232) / 2
  // = 384 and the second 116 further on, at 500.
  const int measured = 2 * (16 + 100);
  EXPECT_EQ(drawn[0]->Int("left"), (1000 - measured) / 2);
  EXPECT_EQ(drawn[1]->Int("left"), (1000 - measured) / 2 + 116);
  for (const CSurfaceOp* op : drawn)
    EXPECT_EQ(op->Int("format") & kDtCenter, 0) << "no per-character centring";
}

// Non-printable, area-line and image labels are left out of printing, so only the field label is
// drawn.
TEST(PrintPage, SkipsNonPrintableAreaLineAndImageLabels) {
  CDocumentBuilder b;
  CPreparedLayout& page = b.AddPage();
  b.AddLabel(page, CLabelSpec{.m_text = "hidden", .m_printable = false});
  b.AddLabel(page, CLabelSpec{.m_text = "line", .m_kind = kLabelAreaLine});
  b.AddLabel(page, CLabelSpec{.m_text = "image", .m_kind = kLabelImage});
  b.AddLabel(page, CLabelSpec{.m_text = "field", .m_kind = kLabelFieldText});
  CRecordingSurface dc(Kind::kPrinter);
  RenderCanvas canvas;
  ASSERT_TRUE(PrintPage(dc, &page, canvas, b.Document(), false, 200));
  const auto drawn = TextOps(dc.Recorder());
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->Text("text"), "field");

  // The preview ignores the printable flag but draws no text for area lines and images, so
  // "hidden" and "field" give two calls.
  CRecordingSurface preview;
  for (const auto& label : page.m_labels)
    DrawPreviewLabel(b.Document(), label, canvas, preview, b.Settings(), 100);
  EXPECT_EQ(TextOps(preview.Recorder()).size(), 2u) << "static/field text only, printable or not";
}

TEST(PrintPage, NullPageAndRefusedPageDrawNothing) {
  CDocumentBuilder b;
  b.AddPages(1);
  CRecordingSurface dc(Kind::kPrinter);
  RenderCanvas canvas;
  // A null page fails at once and draws nothing.
  EXPECT_FALSE(PrintPage(dc, nullptr, canvas, b.Document(), false, 200));
  // A start-page result of 0 makes printing give up before any drawing and without ending a page.
  dc.m_startPageResult = 0;
  EXPECT_FALSE(PrintPage(dc, b.Document().m_pages[0].get(), canvas, b.Document(), false, 200));
  EXPECT_TRUE(dc.Recorder().Find("EndPage").empty());
  EXPECT_TRUE(TextOps(dc.Recorder()).empty());
}

}  // namespace
