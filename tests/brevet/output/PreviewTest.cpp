// The preview's buffer, page stack, captions, summary line and label order, through the recording surface.

#include <gtest/gtest.h>

#include "brevet/output/Preview.h"
#include "tests/brevet/output/CRecordingSurface.h"
#include "tests/brevet/output/DocumentBuilder.h"

namespace {

// Large enough that every page in these tests reaches the window, so the buffer covers the whole
// stack.
const CRect kLargeWindow{0, 0, 5000, 30000};

// The window owns the recorder, and the memory buffer the preview creates shares its trace, so Ops
// sees operations on both.
struct CPreviewRun {
  CRecordingSurface window;
  CBasicView view;
  const CSurfaceRecorder& Ops() { return window.Recorder(); }
};

// Page frames are drawn with Draw3dRect, so their tops give page positions in drawing order.
std::vector<long long> FrameTops(const CSurfaceRecorder& r) {
  std::vector<long long> tops;
  for (const CSurfaceOp* op : r.Find("Draw3dRect")) tops.push_back(op->Int("top"));
  return tops;
}

// A 400 x 300 page stacks with a pitch of 320 from y 50, so three pages need 3 * 320 + 100 = 1060
// rows and 400 + 10 = 410 columns.
TEST(Preview, ThreePagesStackWithCaptionsSummaryAndRule) {
  CDocumentBuilder b(400, 300);
  b.AddPages(3);
  CPreviewRun run;
  DrawPreview(b.Document(), run.window, kLargeWindow, run.view);

  const auto bitmaps = run.Ops().Find("CreateCompatibleBitmap");
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(bitmaps[0]->Int("width"), 410);
  EXPECT_EQ(bitmaps[0]->Int("height"), 3 * 320 + 100);
  // Tops are 50 + 320 * i: 50, 370, 690.
  EXPECT_EQ(FrameTops(run.Ops()), (std::vector<long long>{50, 370, 690}));
  for (const CSurfaceOp* frame : run.Ops().Find("Draw3dRect")) {
    EXPECT_EQ(frame->Int("right"), 400);
    EXPECT_EQ(frame->Int("bottom") - frame->Int("top"), 300);
    EXPECT_EQ(frame->Int("topLeft"), Rgb(100, 0, 0));
    EXPECT_EQ(frame->Int("bottomRight"), Rgb(0, 100, 100));
  }

  const auto texts = run.Ops().Find("TextOut");
  // One summary line plus one caption per page.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0]->Text("text"), Cp("预览显示 1 至 3 页，文档共有 3 页"));
  // The summary sits at (30, 20); each caption sits at x 10, three pixels below its frame's top.
  EXPECT_EQ(texts[0]->Int("x"), 30);
  EXPECT_EQ(texts[0]->Int("y"), 20);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(texts[i]->Text("text"), Cp(("第 " + std::to_string(i) + " 页").c_str()));
    EXPECT_EQ(texts[i]->Int("x"), 10);
    EXPECT_EQ(texts[i]->Int("y"), FrameTops(run.Ops())[i - 1] + 3);
  }
  // The summary is red; the caption grey on grey in the stock font.
  const auto colours = run.Ops().Find("SetTextColor");
  ASSERT_FALSE(colours.empty());
  // The first colour set belongs to the summary.
  EXPECT_EQ(colours[0]->Int("color"), Rgb(192, 0, 0));

  const auto pens = run.Ops().Find("CreatePen");
  ASSERT_EQ(pens.size(), 1u);
  EXPECT_EQ(pens[0]->Int("style"), static_cast<int>(EPenStyle::kDashDotDot));
  EXPECT_EQ(pens[0]->Int("color"), Rgb(192, 0, 0));
  // One dash-dot-dot rule at the top of the stack (y 50), running to the page's right edge at x
  // 400.
  ASSERT_EQ(run.Ops().Find("LineTo").size(), 1u);
  EXPECT_EQ(run.Ops().Find("MoveTo")[0]->Int("y"), 50);
  EXPECT_EQ(run.Ops().Find("LineTo")[0]->Int("x"), 400);

  // Shadows: below at (5, y+h), right at (w, y+5).
  const auto fills = run.Ops().Find("FillSolidRect");
  bool bottomShadow = false, rightShadow = false;
  for (const CSurfaceOp* f : fills) {
    if (f->Int("color") != Rgb(200, 200, 200)) continue;
    // The bottom shadow of the first page is offset 5: left 5, top 50 + 300 = 350, right 405,
    // bottom 355.
    bottomShadow |=
        f->Int("left") == 5 && f->Int("top") == 350 && f->Int("right") == 405 && f->Int("bottom") == 355;
    // The right shadow runs from 5 below the page top to the shadow's bottom: x 400 to 405, y 55
    // to 355.
    rightShadow |=
        f->Int("left") == 400 && f->Int("top") == 55 && f->Int("right") == 405 && f->Int("bottom") == 355;
  }
  EXPECT_TRUE(bottomShadow);
  EXPECT_TRUE(rightShadow);

  // The whole buffer is copied to the window once.
  const auto copies = run.Ops().Find("BitBlt");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]->Int("width"), 410);
  EXPECT_EQ(copies[0]->Int("height"), 1060);
}

// A 200 x 100 page has a pitch of 120. Of 25 pages only 20 are shown and the document's last page
// is clamped to index 19, so the last top is 50 + 19 * 120 = 2330 and the buffer is 20 * 120 + 100
// = 2500 tall.
TEST(Preview, TwentyFivePagesShowTwentyAndKeepTheClamp) {
  CDocumentBuilder b(200, 100);
  b.AddPages(25);
  CPreviewRun run;
  DrawPreview(b.Document(), run.window, kLargeWindow, run.view);
  EXPECT_EQ(b.Document().LastPage(), 19);
  EXPECT_EQ(FrameTops(run.Ops()).size(), 20u);
  EXPECT_EQ(FrameTops(run.Ops()).back(), 50 + 19 * 120);
  EXPECT_EQ(run.Ops().Find("CreateCompatibleBitmap")[0]->Int("height"), 20 * 120 + 100);
  EXPECT_EQ(run.Ops().Find("TextOut")[0]->Text("text"), Cp("预览显示 1 至 20 页，文档共有 25 页"));
}

// Range 2 to 4 shows pages 3 to 5 in the summary, while captions count from 1 within the range;
// the labels drawn are P3 to P5.
TEST(Preview, CaptionsCountWithinTheRange) {
  CDocumentBuilder b(200, 100);
  b.AddPages(6);
  b.Document().SetOutputRange(2, 4);
  CPreviewRun run;
  DrawPreview(b.Document(), run.window, kLargeWindow, run.view);
  const auto texts = run.Ops().Find("TextOut");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0]->Text("text"), Cp("预览显示 3 至 5 页，文档共有 6 页"));
  EXPECT_EQ(texts[1]->Text("text"), Cp("第 1 页"));
  EXPECT_EQ(texts[3]->Text("text"), Cp("第 3 页"));
  std::vector<std::string> labels;
  for (const CSurfaceOp* op : run.Ops().Find("DrawText")) labels.push_back(op->Text("text"));
  EXPECT_EQ(labels, (std::vector<std::string>{"P3", "P4", "P5"}));
}

// Non-printable labels are drawn first, in grey; area lines and images issue no DrawText. The loop
// keeps the last SetTextColor seen before each DrawText.
TEST(Preview, NonPrintableLabelsAreGreyAndBeneath) {
  CDocumentBuilder b;
  CPreparedLayout& page = b.AddPage();
  b.AddLabel(page, CLabelSpec{.m_text = "first"});
  b.AddLabel(page, CLabelSpec{.m_text = "grey", .m_printable = false});
  b.AddLabel(page, CLabelSpec{.m_text = "line", .m_kind = kLabelAreaLine});
  b.AddLabel(page, CLabelSpec{.m_text = "image", .m_kind = kLabelImage});
  CPreviewRun run;
  DrawPreview(b.Document(), run.window, kLargeWindow, run.view);
  std::vector<std::string> order;
  ColorRef greyColour = 0;
  ColorRef current = Rgb(0, 0, 0);
  for (const CSurfaceOp& op : run.Ops().m_ops) {
    if (op.m_name == "SetTextColor") current = static_cast<ColorRef>(op.Int("color"));
    if (op.m_name == "DrawText") {
      order.push_back(op.Text("text"));
      if (op.Text("text") == "grey") greyColour = current;
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"grey", "first"}));
  EXPECT_EQ(greyColour, Rgb(200, 200, 200));
}

// The page font is created at the settings' size with weight 0. The stock font is asked for once,
// by the caption. When font creation fails, the page font falls back to stock too, and the label
// is still drawn.
TEST(Preview, PageFontWithFallbackToTheStockFont) {
  CDocumentBuilder b;
  b.Settings().m_fontName = Cp("宋体");
  b.Settings().m_fontSize = 20;
  b.AddPages(1);
  {
    CPreviewRun run;
    DrawPreview(b.Document(), run.window, kLargeWindow, run.view);
    const auto fonts = run.Ops().Find("CreateFont");
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0]->Int("height"), 20);
    EXPECT_EQ(fonts[0]->Int("weight"), 0);
    EXPECT_EQ(fonts[0]->Text("faceName"), Cp("宋体"));
    EXPECT_EQ(run.Ops().Find("StockSystemFont").size(), 1u) << "only the caption's";
  }
  {
    CPreviewRun run;
    run.window.m_failFonts = true;
    DrawPreview(b.Document(), run.window, kLargeWindow, run.view);
    EXPECT_EQ(run.Ops().Find("StockSystemFont").size(), 2u) << "page font and caption";
    EXPECT_EQ(run.Ops().Find("DrawText").size(), 1u);
  }
}

// Without page settings nothing is recorded at all. With an empty range the buffer request fails
// (recorded result 0) and nothing is copied to the window.
TEST(Preview, NothingWithoutPageSettingsAndNoCopyForAnEmptyRange) {
  CTicketDocument empty;
  CPreviewRun run;
  DrawPreview(empty, run.window, kLargeWindow, run.view);
  EXPECT_TRUE(run.Ops().m_ops.empty());

  CDocumentBuilder b;
  b.Document().SetOutputRange(0, -1);  // a fill without records
  CPreviewRun none;
  DrawPreview(b.Document(), none.window, kLargeWindow, none.view);
  EXPECT_EQ(none.Ops().Find("CreateCompatibleBitmap")[0]->Int("result"), 0);
  EXPECT_TRUE(none.Ops().Find("BitBlt").empty());
}

// A 250 x 500 window limits the buffer to its size. Page tops are 50, 370, 690; the third starts
// below 500, so only two pages get frames and labels. The range is still clamped to 20 pages.
TEST(Preview, HoldsOnlyTheWindowAndSkipsWhatCannotReachIt) {
  CDocumentBuilder b(400, 300);
  b.AddPages(20);
  CPreviewRun run;
  DrawPreview(b.Document(), run.window, CRect{0, 0, 250, 500}, run.view);
  const auto bitmaps = run.Ops().Find("CreateCompatibleBitmap");
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(bitmaps[0]->Int("width"), 250);
  EXPECT_EQ(bitmaps[0]->Int("height"), 500);
  // Pages from the third on start below the window: no frames, captions or labels for them.
  EXPECT_EQ(FrameTops(run.Ops()), (std::vector<long long>{50, 370}));
  EXPECT_EQ(run.Ops().Find("DrawText").size(), 2u);
  const auto copies = run.Ops().Find("BitBlt");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]->Int("width"), 250);
  EXPECT_EQ(copies[0]->Int("height"), 500);
  EXPECT_EQ(b.Document().LastPage(), 19);
}

// A window showing a part further down or right of the stack (a control scrolled into a tall
// element) gets that part at its corner, as much of it as the stack has.
TEST(Preview, AWindowOnAPartOfTheStackGetsThatPart) {
  // Twenty pages: 410 x 6500.
  const struct {
    // The window rect in stack coordinates.
    CRect window;
    int heldWidth, heldHeight;  // the buffer held: up to the window's right and bottom edges
    int sourceX, sourceY, width, height;
    std::vector<long long> frames;  // the pages drawn: those reaching the window only
  } cases[] = {
      {CRect{0, 1000, 250, 1500}, 250, 1500, 0, 1000, 250, 500, {1010, 1330}},
      {CRect{100, 1000, 600, 1500}, 410, 1500, 100, 1000, 310, 500, {1010, 1330}},
      {CRect{0, 6300, 250, 6800}, 250, 6500, 0, 6300, 250, 200, {6130}},
  };
  // Stack: 410 wide and 20 * 320 + 100 = 6500 tall. Case one: pages at 1010 and 1330 reach y 1000
  // to 1500, while the page at 690 ends at 990 and the one at 1650 starts below. Case two: the
  // stack is narrower than the window's right edge of 600, so 410 is held and 410 - 100 = 310
  // copied. Case three: the stack ends at 6500, so 200 rows are copied, and only the page at 6130
  // (bottom 6430) reaches 6300.
  for (const auto& c : cases) {
    // Labels failures with the window's top so the failing case is identifiable.
    SCOPED_TRACE(c.window.top);
    CDocumentBuilder b(400, 300);
    b.AddPages(20);
    CPreviewRun run;
    DrawPreview(b.Document(), run.window, c.window, run.view);
    const auto bitmaps = run.Ops().Find("CreateCompatibleBitmap");
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_EQ(bitmaps[0]->Int("width"), c.heldWidth);
    EXPECT_EQ(bitmaps[0]->Int("height"), c.heldHeight);
    const auto copies = run.Ops().Find("BitBlt");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->Int("x"), 0);
    EXPECT_EQ(copies[0]->Int("y"), 0);
    EXPECT_EQ(copies[0]->Int("sourceX"), c.sourceX);
    EXPECT_EQ(copies[0]->Int("sourceY"), c.sourceY);
    EXPECT_EQ(copies[0]->Int("width"), c.width);
    EXPECT_EQ(copies[0]->Int("height"), c.height);
    EXPECT_EQ(FrameTops(run.Ops()), c.frames);
  }
}

// Print mode 0 still shows the background in the preview. The 3 x 2 file is loaded once and
// stretched onto each 200 x 100 page at tops 50, 170 and 290.
TEST(Preview, BackgroundIsLoadedOncePerPassWhateverThePrintMode) {
  const std::string path = std::string(BREVET_BINARY_DIR) + "/preview-test-background.bmp";
  WriteBmp(path, 3, 2, 0, 0, 0);
  CDocumentBuilder b(200, 100);
  b.Settings().m_backImage = path;
  b.Settings().m_printMode = 0;
  b.AddPages(3);
  CPreviewRun run;
  DrawPreview(b.Document(), run.window, kLargeWindow, run.view);
  EXPECT_EQ(run.Ops().Find("LoadBitmapFile").size(), 1u);
  const auto stretches = run.Ops().Find("StretchBlt");
  ASSERT_EQ(stretches.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stretches[i]->Int("y"), 50 + 120 * static_cast<long long>(i));
    EXPECT_EQ(stretches[i]->Int("width"), 200);
    EXPECT_EQ(stretches[i]->Int("height"), 100);
    EXPECT_EQ(stretches[i]->Int("sourceWidth"), 3);
    EXPECT_EQ(stretches[i]->Int("sourceHeight"), 2);
  }
  // Removes the file so later runs start without it.
  std::remove(path.c_str());
}

}  // namespace
