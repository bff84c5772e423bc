// The Qt drawing layer: font substitution and cell heights, character extra, BMP-only loading,
// printer contexts with their device mode, and the offscreen session.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QRegularExpression>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/CGdiContext.h"
#include "platform/gdi/DeviceRect.h"
#include "platform/gdi/FontMapper.h"
#include "tests/platform/gdi/CommandOutput.h"

namespace gdi = platform::gdi;

namespace {

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::EnsureGuiSession();
    m_dir = std::filesystem::path(BREVET_BINARY_DIR) / ("gdi-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string PathOf(const char* name) const { return (m_dir / name).string(); }

  // A PDF file's first page in grey at dpi; null when it cannot be drawn.
  QImage GreyPage(const char* file, int dpi) const {
    const std::string png = PathOf(file) + "-raster";
    const std::string command = "pdftocairo -r " + std::to_string(dpi) + " -gray -png -singlefile '" +
                                PathOf(file) + "' '" + png + "'";
    if (std::system(command.c_str()) != 0) return QImage();
    return QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_Grayscale8);
  }

  // Our PDF writer's page (ours.pdf) against the toolkit's (toolkit.pdf), both drawn by `draw` and
  // rasterised at dpi: they may differ in no more than a few stray pixels.
  void ExpectBothWritersDrawAlike(const std::function<bool(const char*)>& draw, int dpi) {
    ASSERT_TRUE(draw("ours.pdf"));
    ::setenv("PLATFORM_PDF_WRITER", "toolkit", 1);
    const bool toolkitDrew = draw("toolkit.pdf");
    ::unsetenv("PLATFORM_PDF_WRITER");
    ASSERT_TRUE(toolkitDrew);
    const QImage ours = GreyPage("ours.pdf", dpi), toolkit = GreyPage("toolkit.pdf", dpi);
    ASSERT_FALSE(ours.isNull());
    ASSERT_EQ(ours.size(), toolkit.size());
    int different = 0;
    for (int y = 0; y < ours.height(); ++y) {
      for (int x = 0; x < ours.width(); ++x)
        different += std::abs(qGray(ours.pixel(x, y)) - qGray(toolkit.pixel(x, y))) > 64;
    }
    EXPECT_LT(different, 40);
  }

  std::filesystem::path m_dir;
};

TEST_F(GdiTest, TemplateFaceNamesMapToInstalledCjkFaces) {
  struct Case {
    const char* face;
    const char* family;
  };
  for (const Case& c :
       {Case{"宋体", "AR PL UMing CN"}, Case{"新宋体", "AR PL UMing CN"}, Case{"SimSun", "AR PL UMing CN"},
        Case{"NSimSun", "AR PL UMing CN"}, Case{"仿宋", "AR PL UMing CN"}, Case{"楷体", "AR PL UKai CN"},
        Case{"黑体", "Noto Sans Mono CJK SC"}, Case{"SimHei", "Noto Sans Mono CJK SC"},
        Case{"微软雅黑", "Noto Sans CJK SC"}, Case{"MS Shell Dlg", "AR PL UMing CN"},
        Case{"MS Shell Dlg 2", "Noto Sans CJK SC"}, Case{"Arial", "Liberation Sans"},
        Case{"Times New Roman", "Liberation Serif"}, Case{"", "Noto Sans CJK SC"},
        Case{"No Such Face 42", "Noto Sans CJK SC"}}) {
    gdi::CFontSpec spec;
    spec.m_height = 20;
    spec.m_faceName = c.face;
    auto font = gdi::CGdiFont::Create(spec);
    ASSERT_NE(font, nullptr) << c.face;
    EXPECT_EQ(font->ResolvedFamily(), c.family) << c.face;
  }
}

// A widget host (the workstation program) makes its fonts by face name after installing the table;
// every face in the shipped table must land on the family the drawing layer picks for it.
TEST_F(GdiTest, WidgetFontsByFaceNameResolveAsTheDrawingLayerDoes) {
  std::ifstream conf(BREVET_SOURCE_DIR "/platform/gdi/FontSubstitutes.conf");
  ASSERT_TRUE(conf) << "the shipped table";
  gdi::InstallFontSubstitutes();
  int faces = 0;
  for (std::string line; std::getline(conf, line);) {
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string face = line.substr(0, eq);
    face.erase(face.find_last_not_of(' ') + 1);
    gdi::CFontSpec spec;
    spec.m_height = 20;
    spec.m_faceName = face;
    auto font = gdi::CGdiFont::Create(spec);
    ASSERT_NE(font, nullptr) << face;
    EXPECT_EQ(QFontInfo(QFont(QString::fromStdString(face))).family().toStdString(), font->ResolvedFamily())
        << face;
    ++faces;
  }
  EXPECT_GT(faces, 0) << "the table was read";
}

TEST_F(GdiTest, HeightIsTheCellHeightAndBoldIsWeight700) {
  auto bitmap = gdi::CGdiBitmap::Create(10, 10);
  auto dc = gdi::CGdiContext::CreateForBitmap(*bitmap);
  for (int height : {12, 16, 22, 44, 88}) {
    for (const char* face : {"宋体", "黑体", "Arial"}) {
      gdi::CFontSpec spec;
      spec.m_height = height;
      spec.m_faceName = face;
      auto font = gdi::CGdiFont::Create(spec);
      dc->SelectFont(font.get());
      EXPECT_NEAR(dc->GetTextExtent("X").cy, height, 1) << face << " " << height;
      dc->SelectFont(gdi::CGdiFont::StockSystemFont());
    }
  }
  gdi::CFontSpec bold;
  bold.m_height = 20;
  bold.m_weight = 700;
  bold.m_faceName = "黑体";
  EXPECT_EQ(QFontInfo(gdi::MakeQFont(bold, 96)).weight(), QFont::Bold);
  gdi::CFontSpec automatic;  // height 0: the device's default
  EXPECT_EQ(QFontMetrics(gdi::MakeQFont(automatic, 96)).height() > 10, true);
}

// A height is the named face's cell: the family drawn in its place gets the named face's em for it
// (one em a Chinese character, half an em a digit of the Chinese faces; the Latin faces' em is
// their cell over their own ratio), whatever the drawn family's own cell is.
TEST_F(GdiTest, SubstitutesDrawTheNamedFacesEm) {
  auto bitmap = gdi::CGdiBitmap::Create(10, 10);
  auto dc = gdi::CGdiContext::CreateForBitmap(*bitmap);
  struct Case {
    const char* face;
    int height;
    const char* text;
    int width;
  };
  for (const Case& c : {Case{"宋体", 88, "收款单位", 4 * 88}, Case{"宋体", 88, "1234567890", 10 * 44},
                        Case{"新宋体", 88, "收款", 2 * 88}, Case{"新宋体", 88, "09", 88},
                        Case{"黑体", 88, "收款", 2 * 88}, Case{"黑体", 88, "1234567890", 10 * 44},
                        Case{"楷体", 88, "收款", 2 * 88}, Case{"楷体", 88, "1234567890", 10 * 44},
                        Case{"仿宋", 88, "收款", 2 * 88}, Case{"仿宋", 88, "1234567890", 10 * 44},
                        // Arial's cell is 1.117 em, its digits 0.556 em.
                        Case{"Arial", 1117, "0000", 4 * 556}}) {
    gdi::CFontSpec spec;
    spec.m_height = c.height;
    spec.m_faceName = c.face;
    auto font = gdi::CGdiFont::Create(spec);
    dc->SelectFont(font.get());
    const gdi::CSize size = dc->GetTextExtent(c.text);
    EXPECT_NEAR(size.cx, c.width, c.width * 0.01 + 1) << c.face << " " << c.text;
    EXPECT_EQ(size.cy, c.height) << c.face;
    dc->SelectFont(gdi::CGdiFont::StockSystemFont());
  }
}

TEST_F(GdiTest, CharacterExtraGoesAfterEveryCharacterInTextAndExtent) {
  auto bitmap = gdi::CGdiBitmap::Create(400, 60);
  auto dc = gdi::CGdiContext::CreateForBitmap(*bitmap);
  gdi::CFontSpec spec;
  spec.m_height = 24;
  spec.m_faceName = "宋体";
  auto font = gdi::CGdiFont::Create(spec);
  dc->SelectFont(font.get());
  const gdi::CSize plain = dc->GetTextExtent("票据AB");
  dc->SetTextCharacterExtra(7);
  const gdi::CSize spaced = dc->GetTextExtent("票据AB");
  EXPECT_EQ(spaced.cx, plain.cx + 4 * 7);
  EXPECT_EQ(spaced.cy, plain.cy);

  // Drawn text is clipped to its rectangle.
  dc->SetBkMode(gdi::BackgroundMode::Transparent);
  gdi::CRect box{20, 10, 60, 40};
  dc->DrawText("票据票据票据票据", box, gdi::kTextWordBreak);
  dc.reset();
  int inked = 0, outside = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (bitmap->Pixel(x, y) == gdi::Rgb(255, 255, 255)) continue;
      (x >= 20 && x < 60 && y >= 10 && y < 40) ? ++inked : ++outside;
    }
  }
  EXPECT_GT(inked, 20);
  EXPECT_EQ(outside, 0);
}

// The measuring draw leaves the character extra out on every context: the right-alignment rule
// adds the extra itself, so counting it here too moved printed amounts off their boxes.
TEST_F(GdiTest, MeasuringDrawLeavesTheCharacterExtraOut) {
  auto bitmap = gdi::CGdiBitmap::Create(600, 100);
  auto window = gdi::CGdiContext::CreateForBitmap(*bitmap);
  auto memory = window->CreateCompatible();
  auto selected = gdi::CGdiBitmap::Create(600, 100);
  memory->SelectBitmap(selected.get());
  gdi::CDeviceNames names;
  names.m_outputFile = PathOf("measure.pdf");
  auto printer = gdi::CGdiContext::CreatePrinter(names, gdi::CDeviceMode{});
  ASSERT_NE(printer, nullptr);
  struct Case {
    const char* context;
    gdi::CGdiContext* dc;
    int height;
    int extra;
  } cases[] = {
      {"window", window.get(), 24, 6},
      {"memory", memory.get(), 24, 6},
      {"printer", printer.get(), 48, 33},  // a padding of 6 at output scale 200: 6 x 200 / 36
  };
  for (const Case& c : cases) {
    for (const char* face : {"宋体", "Arial"}) {
      gdi::CFontSpec spec;
      spec.m_height = c.height;
      spec.m_faceName = face;
      auto font = gdi::CGdiFont::Create(spec);
      c.dc->SelectFont(font.get());
      c.dc->SetTextCharacterExtra(0);
      const gdi::CSize plain = c.dc->GetTextExtent("AB12");
      c.dc->SetTextCharacterExtra(c.extra);
      EXPECT_EQ(c.dc->GetTextExtent("AB12").cx, plain.cx + 4 * c.extra) << c.context << " " << face;
      gdi::CRect calc{400, 5, 401, 6};
      c.dc->DrawText("AB12", calc, gdi::kTextCalcRect);
      EXPECT_NEAR(calc.Width(), plain.cx, 1) << c.context << " " << face;
      EXPECT_EQ(calc.left, 400);
      EXPECT_EQ(calc.top, 5);
      EXPECT_EQ(c.dc->GetTextCharacterExtra(), c.extra) << "measuring keeps the context's extra";
      std::printf("%s %s: text width %d, extra %d, measured %d\n", c.context, face, plain.cx, c.extra,
                  calc.Width());
      c.dc->SelectFont(gdi::CGdiFont::StockSystemFont());
    }
  }
  memory->SelectBitmap(nullptr);
}

// A context keeps the texts it laid out: a text seen before in another box, mode, font or spacing
// must come out as a context that never saw it draws and measures it.
TEST_F(GdiTest, ATextLaidOutBeforeComesOutAsAFreshContextDrawsIt) {
  gdi::CFontSpec spec;
  spec.m_height = 24;
  spec.m_faceName = "宋体";
  auto small = gdi::CGdiFont::Create(spec);
  spec.m_height = 36;
  auto large = gdi::CGdiFont::Create(spec);
  struct Case {
    int width;
    unsigned format;
    const gdi::CGdiFont* font;
    int extra;
  };
  const Case cases[] = {
      {300, gdi::kTextWordBreak, small.get(), 0},
      {70, gdi::kTextWordBreak, small.get(), 0},  // wraps at other places
      {300, gdi::kTextCenter, small.get(), 0},
      {200, gdi::kTextCenter, small.get(), 0},  // centred elsewhere
      {300, gdi::kTextTopLeft, small.get(), 0},
      {300, gdi::kTextTopLeft, small.get(), 6},
      {300, gdi::kTextTopLeft, large.get(), 0},
      {300, gdi::kTextCalcRect, small.get(), 6},  // measured without the extra
      {70, gdi::kTextCalcRect | gdi::kTextWordBreak, small.get(), 0},
  };
  struct Result {
    int height = 0;
    gdi::CRect rect;
    gdi::CSize extent;
    std::vector<gdi::ColorRef> pixels;
  };
  const auto draw = [](gdi::CGdiContext& dc, const Case& c) {
    auto bitmap = gdi::CGdiBitmap::Create(320, 130);
    dc.SelectBitmap(bitmap.get());
    dc.SelectFont(c.font);
    dc.SetTextCharacterExtra(c.extra);
    dc.SetBkMode(gdi::BackgroundMode::Transparent);
    Result r;
    r.rect = gdi::CRect{10, 10, 10 + c.width, 125};
    r.height = dc.DrawText("票据 票据 AB 票据", r.rect, c.format);
    r.extent = dc.GetTextExtent("票据 票据 AB 票据");
    dc.SelectBitmap(nullptr);
    for (int y = 0; y < bitmap->Height(); ++y) {
      for (int x = 0; x < bitmap->Width(); ++x) r.pixels.push_back(bitmap->Pixel(x, y));
    }
    return r;
  };
  auto window = gdi::CGdiBitmap::Create(10, 10);
  auto host = gdi::CGdiContext::CreateForBitmap(*window);
  auto seasoned = host->CreateCompatible();
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      const Result again = draw(*seasoned, c);
      const Result fresh = draw(*host->CreateCompatible(), c);
      const std::string what = "width " + std::to_string(c.width) + ", format " + std::to_string(c.format) +
                               ", extra " + std::to_string(c.extra) + ", pass " + std::to_string(pass);
      EXPECT_EQ(again.height, fresh.height) << what;
      EXPECT_EQ(again.rect.right, fresh.rect.right) << what;
      EXPECT_EQ(again.rect.bottom, fresh.rect.bottom) << what;
      EXPECT_EQ(again.extent.cx, fresh.extent.cx) << what;
      EXPECT_TRUE(again.pixels == fresh.pixels) << what;
    }
  }
  // The cases differ where it counts: the narrow box wraps, the wide one does not.
  EXPECT_GT(draw(*seasoned, cases[1]).height, draw(*seasoned, cases[0]).height);
  EXPECT_GT(draw(*seasoned, cases[5]).extent.cx, draw(*seasoned, cases[4]).extent.cx);
}

// Rectangles at the ends of the int range reach Qt with a width and height that fit in an int (its
// inclusive right edge is right - 1, which at the smallest int would overflow), an empty one stays
// empty, and each is drawn where it meets the device.
TEST_F(GdiTest, RectanglesAtTheEndsOfTheIntRangeSaturate) {
  constexpr int kFar = gdi::kFarthestDeviceEdge;
  struct Case {
    const char* what;
    gdi::CRect rect;
    QRect device;
  } conversions[] = {
      {"ordinary", {10, 5, 20, 15}, QRect(10, 5, 10, 10)},
      {"right and bottom at the smallest int",
       {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
       QRect(-kFar, -kFar, 0, 0)},
      {"the whole int range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, QRect(-kFar, -kFar, 2 * kFar, 2 * kFar)},
      {"far right, beyond every device", {INT_MAX - 10, 0, INT_MAX, 10}, QRect(kFar, 0, 0, 10)},
      {"far left, reaching the device", {-2000000000, 0, 30, 10}, QRect(-kFar, 0, kFar + 30, 10)},
  };
  for (const Case& c : conversions) {
    const QRect q = gdi::ToQRect(c.rect);
    EXPECT_EQ(q, c.device) << c.what;
    if (c.rect.IsEmpty()) {
      EXPECT_TRUE(q.isEmpty()) << c.what;
    }
  }

  // Each call on a 40 x 20 bitmap of its own: the pixels it paints.
  struct Draw {
    const char* what;
    gdi::CRect rect;
    int filled;      // FillSolidRect
    bool textShown;  // DrawText on an opaque background, whose box starts at the top-left corner
    int framed;      // Draw3dRect
  } draws[] = {
      {"ordinary", {10, 5, 20, 15}, 100, true, 36},
      {"the whole int range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 800, false, 0},
      {"given the other way round", {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, 800, false, 0},
      {"right at the smallest int", {INT_MIN, 0, INT_MIN, 10}, 0, false, 0},
      {"far out on the right", {INT_MAX - 10, 0, INT_MAX, 20}, 0, false, 0},
      {"from the corner to the largest int", {0, 0, INT_MAX, INT_MAX}, 800, true, 59},
      {"from far left to far right", {-2000000000, 0, 2000000000, 10}, 400, false, 80},
  };
  gdi::CFontSpec spec;
  spec.m_height = 12;
  spec.m_faceName = "宋体";
  auto font = gdi::CGdiFont::Create(spec);
  const auto painted = [](const gdi::CGdiBitmap& bitmap) {
    int count = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 40; ++x) count += bitmap.Pixel(x, y) != gdi::Rgb(255, 255, 255);
    }
    return count;
  };
  for (const Draw& c : draws) {
    auto filled = gdi::CGdiBitmap::Create(40, 20);
    auto text = gdi::CGdiBitmap::Create(40, 20);
    auto framed = gdi::CGdiBitmap::Create(40, 20);
    {
      auto dc = gdi::CGdiContext::CreateForBitmap(*filled);
      dc->FillSolidRect(c.rect, gdi::Rgb(255, 0, 0));
    }
    {
      auto dc = gdi::CGdiContext::CreateForBitmap(*text);
      dc->SelectFont(font.get());
      dc->SetBkMode(gdi::BackgroundMode::Opaque);
      dc->SetBkColor(gdi::Rgb(0, 0, 255));
      gdi::CRect box = c.rect;
      dc->DrawText("票", box, gdi::kTextTopLeft);
      dc->SelectFont(gdi::CGdiFont::StockSystemFont());
    }
    {
      auto dc = gdi::CGdiContext::CreateForBitmap(*framed);
      dc->Draw3dRect(c.rect, gdi::Rgb(0, 255, 0), gdi::Rgb(0, 128, 0));
    }
    EXPECT_EQ(painted(*filled), c.filled) << c.what;
    EXPECT_EQ(painted(*text) > 0, c.textShown) << c.what;
    EXPECT_EQ(painted(*framed), c.framed) << c.what;
  }
}

TEST_F(GdiTest, OnlyBmpContentLoads) {
  const std::string bmp = PathOf("ok.bmp");
  {
    const unsigned char data[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,    0,    54,   0,    0,    0,    40,
                                  0,   0,   0,  1, 0, 0, 0, 1, 0,    0,    0,    1,    0,    24,   0,
                                  0,   0,   0,  0, 4, 0, 0, 0, 0x13, 0x0B, 0,    0,    0x13, 0x0B, 0,
                                  0,   0,   0,  0, 0, 0, 0, 0, 0,    0x10, 0x20, 0x30, 0};
    std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(data), sizeof data);
  }
  auto loaded = gdi::CGdiBitmap::LoadBmpFile(bmp);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width(), 1);
  EXPECT_EQ(loaded->Height(), 1);
  EXPECT_EQ(loaded->Pixel(0, 0), gdi::Rgb(0x30, 0x20, 0x10));

  // A PNG, even named .bmp, a truncated BMP, an empty name and a missing file all fail.
  auto png = gdi::CGdiBitmap::Create(2, 2);
  ASSERT_TRUE(png->SavePng(PathOf("picture.png")));
  std::filesystem::copy_file(PathOf("picture.png"), PathOf("png.bmp"));
  std::ofstream(PathOf("short.bmp"), std::ios::binary) << "BM\x10";
  for (const std::string& path : {PathOf("png.bmp"), PathOf("picture.png"), PathOf("short.bmp"),
                                  std::string(), PathOf("missing.bmp")}) {
    EXPECT_EQ(gdi::CGdiBitmap::LoadBmpFile(path), nullptr) << path;
  }
}

TEST_F(GdiTest, PdfPrinterAppliesOnlyMaskedFieldsAndPrintsAtTenthsOfAMillimetre) {
  gdi::CDeviceNames names;
  names.m_outputFile = PathOf("job.pdf");
  gdi::CDeviceMode mode;
  mode.m_paperSize = gdi::kPaperUser;
  mode.m_paperWidth = 2000;
  mode.m_paperLength = 1050;
  mode.m_scale = 150;
  mode.m_copies = 4;
  mode.m_fields = 0x261F;
  auto printer = gdi::CGdiContext::CreatePrinter(names, mode);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(printer->DpiY(), 254);
  ASSERT_GT(printer->StartDoc("Quillmark 票据打印(1-1页))"), 0);
  ASSERT_GT(printer->StartPage(), 0);
  printer->FillSolidRect({0, 0, 100, 100}, gdi::Rgb(0, 0, 0));
  gdi::CFontSpec spec;
  spec.m_height = 60;
  spec.m_faceName = "Arial";
  auto font = gdi::CGdiFont::Create(spec);
  printer->SelectFont(font.get());
  gdi::CRect box{1000, 100, 1900, 300};
  printer->DrawText("MARK", box, gdi::kTextWordBreak);
  printer->EndPage();
  EXPECT_GT(printer->EndDoc(), 0);
  printer.reset();

  // Read back: 200 x 105 mm, one page, the document name as its title.
  const std::string info = PathOf("info.txt");
  ASSERT_EQ(std::system(("pdfinfo '" + names.m_outputFile + "' > '" + info + "'").c_str()), 0);
  std::ifstream in(info);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Page size:       567 x 298 pts"), std::string::npos) << text;
  EXPECT_NE(text.find("Pages:           1"), std::string::npos) << text;
  EXPECT_NE(text.find("Quillmark 票据打印(1-1页))"), std::string::npos) << text;

  // The device-mode scale applies as a transform: x 1000 printer pixels = 100 mm, times 1.5.
  const std::string words = PathOf("words.html");
  ASSERT_EQ(std::system(("pdftotext -bbox '" + names.m_outputFile + "' '" + words + "'").c_str()), 0);
  std::ifstream win(words);
  const std::string bbox((std::istreambuf_iterator<char>(win)), std::istreambuf_iterator<char>());
  const auto at = bbox.find("xMin=\"");
  ASSERT_NE(at, std::string::npos) << bbox;
  EXPECT_NEAR(std::stod(bbox.substr(at + 6)), 150.0 / 25.4 * 72, 1.0);
  EXPECT_NE(bbox.find(">MARK<"), std::string::npos);
}

// A context prints job after job (the control's every Print): each job is a whole file of its own.
TEST_F(GdiTest, SecondJobOnAContextIsAWholeFile) {
  gdi::CDeviceNames names;
  names.m_outputFile = PathOf("again.pdf");
  auto printer = gdi::CGdiContext::CreatePrinter(names, gdi::CDeviceMode{});
  ASSERT_NE(printer, nullptr);
  for (const std::string word : {"FIRST", "SECOND"}) {
    ASSERT_GT(printer->StartDoc(word), 0);
    ASSERT_GT(printer->StartPage(), 0);
    gdi::CRect box{100, 100, 1900, 300};
    printer->DrawText(word, box, 0);
    printer->EndPage();
    ASSERT_GT(printer->EndDoc(), 0) << word << ": " << gdi::LastPrintError();
    const std::string text = PathOf("again.txt");
    ASSERT_EQ(std::system(("pdftotext '" + names.m_outputFile + "' '" + text + "' 2>/dev/null").c_str()), 0)
        << word;
    std::ifstream in(text);
    const std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(words.substr(0, words.find('\n')), word);
  }
}

// On paper, too, a text stops at its box: the part that overflows (a line too long, lines below the
// box) is cut, whether the text is plain or bold, and a text with room to spare comes out whole.
TEST_F(GdiTest, PrintedTextIsCutAtItsBox) {
  gdi::CDeviceNames names;
  names.m_outputFile = PathOf("cut.pdf");
  auto printer = gdi::CGdiContext::CreatePrinter(names, gdi::CDeviceMode{});
  ASSERT_NE(printer, nullptr);
  ASSERT_GT(printer->StartDoc("cut"), 0);
  ASSERT_GT(printer->StartPage(), 0);
  gdi::CFontSpec spec;
  spec.m_height = 60;
  spec.m_faceName = "宋体";
  auto plain = gdi::CGdiFont::Create(spec);
  spec.m_weight = 700;
  spec.m_faceName = "黑体";
  auto bold = gdi::CGdiFont::Create(spec);
  struct Case {
    gdi::CRect box;
    const gdi::CGdiFont* font;
    unsigned format;
    const char* text;
  };
  const Case cases[] = {
      {{100, 100, 400, 160}, plain.get(), gdi::kTextTopLeft, "票据票据票据票据票据票据"},    // too long
      {{100, 200, 400, 260}, plain.get(), gdi::kTextWordBreak, "票据票据票据票据票据票据"},  // lines below
      {{100, 300, 400, 360}, bold.get(), gdi::kTextCenter, "票据票据票据票据票据票据"},  // out on both sides
      {{100, 420, 500, 520}, plain.get(), gdi::kTextTopLeft, "票据 No. 12"},             // room to spare
      {{100, 560, 500, 660}, bold.get(), gdi::kTextTopLeft, "票据 No. 12"},
  };
  printer->SetBkMode(gdi::BackgroundMode::Transparent);
  for (const Case& c : cases) {
    printer->SelectFont(c.font);
    gdi::CRect box = c.box;
    printer->DrawText(c.text, box, c.format);
  }
  printer->SelectFont(gdi::CGdiFont::StockSystemFont());
  printer->EndPage();
  ASSERT_GT(printer->EndDoc(), 0);
  printer.reset();

  // One pixel of the picture per printer pixel. The rasteriser may take the pixel at a clip's edge
  // in, so ink counts as the box's up to a pixel beyond it.
  const std::string picture = PathOf("cut");
  ASSERT_EQ(std::system(("pdftoppm -r 254 -gray -png -singlefile -W 700 -H 700 '" + names.m_outputFile +
                         "' '" + picture + "'")
                            .c_str()),
            0);
  const QImage image(QString::fromStdString(picture + ".png"));
  ASSERT_FALSE(image.isNull());
  std::vector<int> inked(std::size(cases), 0);
  int outside = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) == 255) continue;
      bool in = false;
      for (std::size_t i = 0; i < std::size(cases); ++i) {
        const gdi::CRect& b = cases[i].box;
        if (x >= b.left - 1 && x <= b.right && y >= b.top - 1 && y <= b.bottom) {
          ++inked[i];
          in = true;
        }
      }
      if (!in) ++outside;
    }
  }
  EXPECT_EQ(outside, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_GT(inked[i], 500) << cases[i].text;
}

// Our PDF writer against the toolkit's on the same page: rectangles, pens of every kind, bitmaps
// copied and stretched, an opaque text background and texts, plain and through a paper transform
// with the device mode's scale. Rasterised, the two differ in no more than a few stray pixels.
TEST_F(GdiTest, PdfPagesLookAsTheToolkitsWriterDrawsThem) {
  auto bitmap = gdi::CGdiBitmap::Create(40, 30);
  ASSERT_NE(bitmap, nullptr);
  auto source = gdi::CGdiContext::CreateForBitmap(*bitmap);
  source->FillSolidRect({0, 0, 20, 15}, gdi::Rgb(200, 0, 0));
  source->FillSolidRect({20, 15, 40, 30}, gdi::Rgb(0, 0, 160));
  gdi::CFontSpec spec;
  spec.m_height = 50;
  spec.m_faceName = "宋体";
  auto font = gdi::CGdiFont::Create(spec);
  spec.m_faceName = "Nimbus Sans";  // a Type 1 font: no tables to read its glyphs from
  auto type1 = gdi::CGdiFont::Create(spec);
  const gdi::CGdiPen pens[] = {{gdi::CGdiPen::Solid, 1, gdi::Rgb(0, 0, 0)},
                               {gdi::CGdiPen::Solid, 6, gdi::Rgb(0, 128, 0)},
                               {gdi::CGdiPen::DashDotDot, 1, gdi::Rgb(0, 0, 0)},
                               {gdi::CGdiPen::DashDotDot, 4, gdi::Rgb(0, 0, 200)}};
  const auto draw = [&](const char* file, const gdi::CPaperTransform& paper, int scale) {
    gdi::CDeviceNames names;
    names.m_outputFile = PathOf(file);
    gdi::CDeviceMode mode;
    mode.m_paperSize = gdi::kPaperUser;
    mode.m_paperWidth = 1200;
    mode.m_paperLength = 800;
    mode.m_scale = scale;
    mode.m_fields = 0x261F;
    auto printer = gdi::CGdiContext::CreatePrinter(names, mode);
    if (!printer || printer->StartDoc("shapes") <= 0 || printer->StartPage() <= 0) return false;
    printer->SetPaperTransform(paper);
    printer->FillSolidRect({50, 50, 350, 120}, gdi::Rgb(255, 200, 0));
    printer->Draw3dRect({400, 50, 700, 150}, gdi::Rgb(0, 0, 0), gdi::Rgb(128, 128, 128));
    for (int i = 0; i < 4; ++i) {
      printer->SelectPen(&pens[i]);
      printer->MoveTo(50, 200 + 40 * i);
      printer->LineTo(700, 200 + 40 * i);
      printer->MoveTo(750 + 30 * i, 50);
      printer->LineTo(750 + 30 * i, 400);
    }
    printer->SelectPen(nullptr);
    printer->BitBlt(50, 400, 40, 30, *source, 0, 0);
    printer->StretchBlt(150, 400, 200, 120, *source, 0, 0, 40, 30);
    printer->SelectFont(font.get());
    printer->SetBkMode(gdi::BackgroundMode::Opaque);
    printer->SetBkColor(gdi::Rgb(180, 230, 255));
    gdi::CRect box{400, 420, 1000, 480};
    printer->DrawText("票据 No. 12", box, gdi::kTextTopLeft);
    printer->SetBkMode(gdi::BackgroundMode::Transparent);
    printer->TextOut(400, 520, "TextOut 收款");
    printer->SelectFont(type1.get());
    printer->TextOut(50, 600, "Type 1 text");
    printer->SelectFont(font.get());
    gdi::CRect cut{400, 600, 560, 640};
    printer->DrawText("票据票据票据票据", cut, gdi::kTextTopLeft);
    printer->EndPage();
    return printer->EndDoc() > 0;
  };
  gdi::CPaperTransform moved;
  moved.m_offsetX = 37;
  moved.m_offsetY = -21;
  moved.m_stretchX = 1.1;
  moved.m_stretchY = 0.9;
  const struct {
    gdi::CPaperTransform m_paper;
    int m_scale;
  } cases[] = {{gdi::CPaperTransform{}, 100}, {moved, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_scale);
    ASSERT_NO_FATAL_FAILURE(
        ExpectBothWritersDrawAlike([&](const char* file) { return draw(file, c.m_paper, c.m_scale); }, 150));
    EXPECT_EQ(std::system(("pdftotext '" + PathOf("ours.pdf") + "' - | grep -q 'Type 1 text'").c_str()), 0);
  }
}

// A face without TrueType outlines goes in as fonts of its glyphs' outlines, 255 glyphs a font: six
// hundred different characters take three, switched within a line, and still read and look the same.
TEST_F(GdiTest, ManyGlyphsOfAnOutlineFaceSpanSeveralFonts) {
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c) text += QString::fromUcs4(&c, 1).toStdString();
  gdi::CFontSpec spec;
  spec.m_height = 40;
  spec.m_faceName = "黑体";
  auto font = gdi::CGdiFont::Create(spec);
  const auto draw = [&](const char* file) {
    gdi::CDeviceNames names;
    names.m_outputFile = PathOf(file);
    auto printer = gdi::CGdiContext::CreatePrinter(names, gdi::CDeviceMode{});
    if (!printer || printer->StartDoc("glyphs") <= 0 || printer->StartPage() <= 0) return false;
    printer->SelectFont(font.get());
    gdi::CRect box{100, 100, 1900, 2800};
    printer->DrawText(text, box, gdi::kTextWordBreak);
    printer->EndPage();
    return printer->EndDoc() > 0;
  };
  ASSERT_NO_FATAL_FAILURE(ExpectBothWritersDrawAlike(draw, 100));
  EXPECT_EQ(CommandOutput("pdffonts '" + PathOf("ours.pdf") + "' | grep -c 'Type 3'"), "3\n");
  const auto words = [&](const char* file) {
    QString all = QString::fromStdString(CommandOutput("pdftotext '" + PathOf(file) + "' -"));
    return all.remove(QRegularExpression("\\s")).toStdString();
  };
  // Each glyph reads as the character it was drawn for, not as a radical that shares it (the
  // toolkit's writer reads 一 as ⼀). Compared as booleans: six hundred characters are no message.
  EXPECT_TRUE(words("ours.pdf") == text);
}

// Characters that no installed face has are drawn as a face's missing-glyph mark, and that mark
// reads as none of them: not as the first one drawn with it.
TEST_F(GdiTest, TheMissingGlyphReadsAsNoCharacter) {
  gdi::CFontSpec spec;
  spec.m_height = 40;
  spec.m_faceName = "宋体";
  auto font = gdi::CGdiFont::Create(spec);
  gdi::CDeviceNames names;
  names.m_outputFile = PathOf("missing.pdf");
  auto printer = gdi::CGdiContext::CreatePrinter(names, gdi::CDeviceMode{});
  ASSERT_NE(printer, nullptr);
  ASSERT_GT(printer->StartDoc("missing"), 0);
  ASSERT_GT(printer->StartPage(), 0);
  printer->SelectFont(font.get());
  gdi::CRect box{100, 100, 1900, 300};
  printer->DrawText("收\U00020000款\U0010FFFD付", box, gdi::kTextTopLeft);
  printer->EndPage();
  ASSERT_GT(printer->EndDoc(), 0);
  QString words = QString::fromStdString(CommandOutput("pdftotext '" + PathOf("missing.pdf") + "' -"));
  words.remove(QRegularExpression("\\s"));
  EXPECT_EQ(words.toStdString(), "收款付");
}

TEST_F(GdiTest, PrinterContextFailures) {
  gdi::CDeviceNames unknown;
  unknown.m_deviceName = "no-such-queue-brevet";
  EXPECT_EQ(gdi::CGdiContext::CreatePrinter(unknown, gdi::CDeviceMode{}), nullptr);

  gdi::CDeviceNames pdf;
  pdf.m_outputFile = PathOf("x.pdf");
  gdi::CDeviceMode negative;
  negative.m_paperSize = gdi::kPaperUser;
  negative.m_paperWidth = -25536;
  negative.m_paperLength = 100;
  negative.m_fields = 0x261F;
  EXPECT_EQ(gdi::CGdiContext::CreatePrinter(pdf, negative), nullptr) << "paper of negative width";

  gdi::CDeviceNames unwritable;
  unwritable.m_outputFile = PathOf("no/such/dir/x.pdf");
  auto printer = gdi::CGdiContext::CreatePrinter(unwritable, gdi::CDeviceMode{});
  ASSERT_NE(printer, nullptr);
  EXPECT_LT(printer->StartDoc("x"), 0);
}

}  // namespace
