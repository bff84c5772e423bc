// The preview on the real drawing surface: colours at their pixels, the background in every
// page, and a small window showing exactly the corner of the full picture.

#include <gtest/gtest.h>

#include <cstdio>

#include "brevet/device/CGdiSurface.h"
#include "brevet/output/Preview.h"
#include "tests/brevet/output/DocumentBuilder.h"

namespace gdi = platform::gdi;

namespace {

// Renders into a fresh bitmap of the given size, white-filled first so any area the preview leaves
// untouched reads as white. The context and surface are destroyed at the end of the inner block,
// before the bitmap is returned.
std::unique_ptr<gdi::CGdiBitmap> RenderPreview(CTicketDocument& document, int width, int height) {
  auto window = gdi::CGdiBitmap::Create(width, height);
  {
    auto context = gdi::CGdiContext::CreateForBitmap(*window);
    CGdiSurface surface(*context);
    surface.FillSolidRect(CRect{0, 0, width, height}, Rgb(255, 255, 255));
    CBasicView view;
    DrawPreview(document, surface, CRect{0, 0, width, height}, view);
  }
  return window;
}

TEST(PreviewPixels, FrameAndShadowColours) {
  gdi::EnsureGuiSession();
  CDocumentBuilder b(300, 200);
  b.AddPages(2);
  const CSize size = PreviewBufferSize(b.Document());
  auto picture = RenderPreview(b.Document(), size.cx, size.cy);
  // The expected geometry: the first page starts at x 0, 50 down, and is 300 wide by 200 tall. The
  // second page starts 220 further down, so y = 50 + 200 + 20 + 50 = 320 lies on its left edge.
  const int top = 50, h = 200, w = 300;
  EXPECT_EQ(picture->Pixel(0, top + 100), Rgb(100, 0, 0)) << "left edge";
  EXPECT_EQ(picture->Pixel(150, top), Rgb(100, 0, 0)) << "top edge";
  EXPECT_EQ(picture->Pixel(w - 1, top + 100), Rgb(0, 100, 100)) << "right edge";
  EXPECT_EQ(picture->Pixel(150, top + h - 1), Rgb(0, 100, 100)) << "bottom edge";
  EXPECT_EQ(picture->Pixel(150, top + h + 2), Rgb(200, 200, 200)) << "bottom shadow";
  // The grey shadow runs along the bottom and right edges, but starts 5 pixels in from the page
  // corner. So x 2 below the page is still white while x 150 is grey.
  EXPECT_EQ(picture->Pixel(2, top + h + 2), Rgb(255, 255, 255)) << "the shadow starts 5 in";
  EXPECT_EQ(picture->Pixel(w + 2, top + 100), Rgb(200, 200, 200)) << "right shadow";
  EXPECT_EQ(picture->Pixel(w + 2, top + 2), Rgb(255, 255, 255)) << "the shadow starts 5 down";
  EXPECT_EQ(picture->Pixel(0, top + h + 20 + 50), Rgb(100, 0, 0)) << "second page";
  EXPECT_EQ(picture->Pixel(150, top + 150), Rgb(255, 255, 255)) << "inside the page";
}

TEST(PreviewPixels, BackgroundIsStretchedIntoEveryPage) {
  gdi::EnsureGuiSession();
  const std::string path = std::string(BREVET_BINARY_DIR) + "/pixel-test-background.bmp";
  // A 4x3 solid blue bitmap, stretched to fill each 300x200 page.
  WriteBmp(path, 4, 3, 0, 0, 255);
  CDocumentBuilder b(300, 200);
  b.Settings().m_backImage = path;
  b.AddPages(3);
  const CSize size = PreviewBufferSize(b.Document());
  auto picture = RenderPreview(b.Document(), size.cx, size.cy);
  for (int page = 0; page < 3; ++page) {
    // Pages are 220 apart (200 tall plus a 20 gap). The pixel at (298, top + 198) checks that the
    // stretch reaches the page's bottom-right corner.
    const int top = 50 + page * 220;
    EXPECT_EQ(picture->Pixel(150, top + 150), Rgb(0, 0, 255)) << page;
    EXPECT_EQ(picture->Pixel(298, top + 198), Rgb(0, 0, 255)) << page;
    EXPECT_EQ(picture->Pixel(0, top + 100), Rgb(100, 0, 0)) << "the frame over it";
  }
  // y 260 falls in the 20-pixel gap below the first page.
  EXPECT_EQ(picture->Pixel(150, 50 + 200 + 10), Rgb(255, 255, 255)) << "between pages";

  // Anything but a BMP is no background: a file named .bmp holding other bytes.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("\x89PNG\r\n\x1a\n not a bitmap", f);
  std::fclose(f);
  // The same document is rendered again after the file changed, and the page interior is now
  // white. The file's contents are therefore taken at render time.
  picture = RenderPreview(b.Document(), size.cx, size.cy);
  EXPECT_EQ(picture->Pixel(150, 200), Rgb(255, 255, 255));
  std::remove(path.c_str());
}

TEST(PreviewPixels, SmallWindowShowsTheCornerOfTheFullPicture) {
  gdi::EnsureGuiSession();
  CDocumentBuilder b(400, 300);
  b.Settings().m_fontName = Cp("宋体");
  b.Settings().m_fontSize = 18;
  b.AddFontSet("T", "黑体", 30, 6);
  for (int i = 0; i < 4; ++i) {
    CPreparedLayout& page = b.AddPage();
    b.AddLabel(page, CLabelSpec{.m_text = "收款收据",
                                .m_left = 100,
                                .m_top = 10,
                                .m_width = 200,
                                .m_height = 40,
                                .m_fontSet = "T",
                                .m_align = kAlignCenter});
    b.AddLabel(page, CLabelSpec{.m_text = "金额 1,470.00",
                                .m_left = 200,
                                .m_top = 250,
                                .m_width = 180,
                                .m_height = 60,
                                .m_align = kAlignRight});
    // A label hanging past the page's top-left corner and marked not printable, so the comparison
    // also covers content outside the page.
    b.AddLabel(page, CLabelSpec{.m_text = "预览对位",
                                .m_left = -30,
                                .m_top = -40,
                                .m_width = 150,
                                .m_height = 400,
                                .m_printable = false});
  }
  const CSize size = PreviewBufferSize(b.Document());
  auto full = RenderPreview(b.Document(), size.cx, size.cy);
  // Each window must match the top-left corner of the full picture pixel for pixel, so the
  // window's size must not change scale or layout. The sizes are narrower and taller than a page,
  // wider than the 400-wide page, and smaller than one page.
  for (const auto& [w, h] : {std::pair{250, 400}, std::pair{410, 700}, std::pair{120, 90}}) {
    auto part = RenderPreview(b.Document(), w, h);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
      // Each inequality adds 1 for a differing pixel and 0 otherwise.
      for (int x = 0; x < w; ++x) differing += part->Pixel(x, y) != full->Pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << w << "x" << h;
  }
}

}  // namespace
