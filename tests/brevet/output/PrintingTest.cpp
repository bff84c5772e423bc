// Printer set-up, the paper table, the print scale and the print job, through the recording surface.

#include <gtest/gtest.h>

#include "brevet/output/Printing.h"
#include "platform/codepage/MessageService.h"
#include "tests/brevet/output/CRecordingSurface.h"
#include "tests/brevet/output/DocumentBuilder.h"

namespace gdi = platform::gdi;

namespace {

// The orientation and paper size expected after ApplyPaperSetup for a given page paper size;
// custom marks rows where the paper dimensions and scale come from the page and the call.
struct PaperCase {
  int paperSize;
  std::int16_t orientation;
  std::int16_t size;
  bool custom;
};

// Sizes 1 to 4 keep landscape with a standard sheet; 5 is a user size in landscape; 0 and 7 are
// user sizes in portrait.
TEST(PaperSetup, TableOfPaperSizes) {
  CPageLayout page;
  page.m_width = 1000;
  page.m_height = 500;
  page.m_paperPadding = 30;
  for (const PaperCase& c : {PaperCase{1, gdi::kOrientLandscape, gdi::kPaperA4, false},
                             PaperCase{2, gdi::kOrientLandscape, gdi::kPaperLetter, false},
                             PaperCase{3, gdi::kOrientLandscape, gdi::kPaperA4, false},
                             PaperCase{4, gdi::kOrientLandscape, gdi::kPaperLetter, false},
                             PaperCase{5, gdi::kOrientLandscape, gdi::kPaperUser, true},
                             PaperCase{0, gdi::kOrientPortrait, gdi::kPaperUser, true},
                             PaperCase{7, gdi::kOrientPortrait, gdi::kPaperUser, true}}) {
    // What the dialog returned: landscape, scale 77, two copies.
    gdi::CDeviceMode mode;
    // Preset values show which fields ApplyPaperSetup overwrites and which it keeps.
    mode.m_orientation = gdi::kOrientLandscape;
    mode.m_scale = 77;
    mode.m_copies = 2;
    mode.m_paperWidth = 111;
    mode.m_paperLength = 222;
    page.m_paperSize = c.paperSize;
    ApplyPaperSetup(mode, page, 150, 20);
    EXPECT_EQ(mode.m_orientation, c.orientation) << c.paperSize;
    EXPECT_EQ(mode.m_paperSize, c.size) << c.paperSize;
    // The field mask is the same for every row, and the copies bit stays out of it, so the
    // dialog's copy count is kept but not applied.
    EXPECT_EQ(mode.m_fields, 0x261Fu);
    EXPECT_EQ(mode.m_fields & gdi::kDmCopies, 0u);
    EXPECT_EQ(mode.m_copies, 2);
    if (c.custom) {
      // The values fit twice the page size plus the padding and the last argument for the length:
      // 2 * 1000 = 2000 and 2 * 500 + 30 + 20 = 1050; the scale is the 150 passed in.
      EXPECT_EQ(mode.m_paperWidth, 2000);
      EXPECT_EQ(mode.m_paperLength, 1050);
      EXPECT_EQ(mode.m_scale, 150);
    } else {
      EXPECT_EQ(mode.m_paperWidth, 111);
      EXPECT_EQ(mode.m_paperLength, 222);
      EXPECT_EQ(mode.m_scale, 77);
    }
  }
}

TEST(PaperSetup, SixteenBitArithmeticAndScaleMend) {
  CPageLayout page;
  page.m_width = 20000;  // 40000 does not fit 16 bits
  page.m_height = 100;
  gdi::CDeviceMode mode;
  ApplyPaperSetup(mode, page, 0, -10);
  // 2 * 20000 wraps in the 16-bit field. The length fits 2 * 100 - 10 = 190.
  EXPECT_EQ(mode.m_paperWidth, static_cast<std::int16_t>(40000));
  EXPECT_EQ(mode.m_paperLength, 190);
  EXPECT_EQ(mode.m_scale, 100) << "a Scale of 0 or less asks for 100 %";
  ApplyPaperSetup(mode, page, -20, 0);
  EXPECT_EQ(mode.m_scale, 100);
}

TEST(PrintScale, WholeNumberFactorOfAtLeastOne) {
  // Every scale below 200, including 0 and negatives, gives 200; 250 gives 400. DeviceModeScale
  // passes positive scales through and turns 0 into 100.
  for (const auto& [scale, output] :
       {std::pair{100, 200}, std::pair{150, 200}, std::pair{199, 200}, std::pair{250, 400}, std::pair{0, 200},
        std::pair{99, 200}, std::pair{-500, 200}, std::pair{32767, 32600}}) {
    EXPECT_EQ(PrintOutputScale(scale), output) << scale;
  }
  EXPECT_EQ(DeviceModeScale(150), 150);
  EXPECT_EQ(DeviceModeScale(250), 250);
  EXPECT_EQ(DeviceModeScale(0), 100);
}

// The message handler collects messages as UTF-8. The dialog stub counts calls, keeps the flags,
// names the device "queue", sets three copies and returns m_accept. The printer factory records
// what it got and returns a recording printer unless m_printerWorks is false.
class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = platform::SetMessageHandler([this](std::string_view, std::string_view text) {
      m_messages.push_back(platform::CodePageToUtf8(text));
    });
    m_services.m_printDialog = [this](unsigned flags, gdi::CDeviceNames& names, gdi::CDeviceMode& mode) {
      ++m_dialogs;
      m_flags = flags;
      names.m_deviceName = "queue";
      mode.m_copies = 3;
      return m_accept;
    };
    m_services.m_createPrinter = [this](const gdi::CDeviceNames& names,
                                        const gdi::CDeviceMode& mode) -> std::unique_ptr<CDrawSurface> {
      m_names = names;
      m_mode = mode;
      if (!m_printerWorks) return nullptr;
      auto printer = std::make_unique<CRecordingSurface>(CRecordingSurface::EKind::kPrinter);
      m_printer = printer.get();
      return printer;
    };
  }
  // Restores the previous handler so later tests get their own messages.
  void TearDown() override { platform::SetMessageHandler(std::move(m_previous)); }

  platform::MessageHandler m_previous;
  std::vector<std::string> m_messages;
  CPrintServices m_services;
  int m_dialogs = 0;
  unsigned m_flags = 0;
  bool m_accept = true;
  bool m_printerWorks = true;
  gdi::CDeviceNames m_names;
  gdi::CDeviceMode m_mode;
  CRecordingSurface* m_printer = nullptr;
};

TEST_F(PrintingTest, SetupPrinterOutcomes) {
  std::unique_ptr<CDrawSurface> printerDC;
  CTicketDocument unfilled;
  // An unfilled document fails before any dialog is shown.
  EXPECT_FALSE(SetupPrinter(unfilled, 100, 0, printerDC, m_services));
  EXPECT_EQ(m_messages, (std::vector<std::string>{"请先打开文档再设置打印机！"}));
  EXPECT_EQ(m_dialogs, 0);

  CDocumentBuilder b(1000, 500);
  b.Settings().m_paperPadding = 30;
  b.AddPages(1);
  m_messages.clear();
  ASSERT_TRUE(SetupPrinter(b.Document(), 250, 20, printerDC, m_services));
  // The expected dialog flags are compared as a whole value.
  EXPECT_EQ(m_flags, 0x100000u | 0x40000u | 0x8u | 0x4u);
  EXPECT_EQ(m_names.m_deviceName, "queue");
  // Paper values follow ApplyPaperSetup: 2 * 1000 and 2 * 500 + 30 + 20.
  EXPECT_EQ(m_mode.m_paperWidth, 2000);
  EXPECT_EQ(m_mode.m_paperLength, 1050);
  EXPECT_EQ(m_mode.m_scale, 250);
  EXPECT_EQ(m_mode.m_copies, 3) << "kept but not in the mask";
  EXPECT_EQ(printerDC.get(), m_printer);
  EXPECT_TRUE(m_messages.empty());

  // A cancelled dialog leaves the earlier printer in place; a failed printer creation clears it
  // and reports a message.
  CDrawSurface* kept = printerDC.get();
  m_accept = false;
  EXPECT_FALSE(SetupPrinter(b.Document(), 100, 0, printerDC, m_services));
  EXPECT_EQ(printerDC.get(), kept) << "a cancelled dialog changes nothing";
  EXPECT_TRUE(m_messages.empty());

  m_accept = true;
  m_printerWorks = false;
  EXPECT_FALSE(SetupPrinter(b.Document(), 100, 0, printerDC, m_services));
  EXPECT_EQ(printerDC, nullptr);
  EXPECT_EQ(m_messages, (std::vector<std::string>{"设置打印机失败！"}));
}

// PrintDocument narrows the range to the first page. Scale 100 gives a factor of 2, so a 20-point
// page font is created at 40. The document name carries the range, and print mode 0 draws no
// frame.
TEST_F(PrintingTest, PrintDocumentPrintsTheFirstPageOnly) {
  CDocumentBuilder b(400, 300);
  b.Settings().m_fontName = Cp("宋体");
  b.Settings().m_fontSize = 20;
  b.AddPages(5);
  CRecordingSurface printer(CRecordingSurface::EKind::kPrinter);
  PrintDocument(b.Document(), &printer, 100);
  EXPECT_EQ(b.Document().FirstPage(), 0);
  EXPECT_EQ(b.Document().LastPage(), 0);
  const auto docs = printer.Recorder().Find("StartDoc");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]->Text("docName"), Cp("Quillmark 票据打印(1-1页))"));
  EXPECT_EQ(printer.m_pages, 1);
  ASSERT_EQ(printer.Recorder().Find("DrawText").size(), 1u);
  EXPECT_EQ(printer.Recorder().Find("DrawText")[0]->Text("text"), "P1");
  EXPECT_EQ(printer.Recorder().Find("CreateFont")[0]->Int("height"), 40)
      << "page font times the scale factor";
  EXPECT_EQ(printer.Recorder().Find("EndDoc").size(), 1u);
  EXPECT_TRUE(printer.Recorder().Find("Draw3dRect").empty()) << "no frame in print mode 0";
}

// Scale 0 still prints at factor 2: left 10 becomes 20, width 50 becomes 100 (so right is 120),
// and height 10 becomes 20.
TEST_F(PrintingTest, ZeroScaleStillPrintsReadableLabels) {
  CDocumentBuilder b(400, 300);
  CPreparedLayout& page = b.AddPage();
  b.AddLabel(page, CLabelSpec{.m_text = "X", .m_left = 10, .m_top = 20, .m_width = 50, .m_height = 10});
  CRecordingSurface printer(CRecordingSurface::EKind::kPrinter);
  PrintDocument(b.Document(), &printer, 0);
  const auto drawn = printer.Recorder().Find("DrawText");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->Int("left"), 20);
  EXPECT_EQ(drawn[0]->Int("right"), 120);
  EXPECT_EQ(drawn[0]->Int("bottom") - drawn[0]->Int("top"), 20);
}

// An empty range still starts and ends the job but starts no page.
TEST_F(PrintingTest, JobsWithoutPagesAndRefusedJobs) {
  CDocumentBuilder b;
  b.Document().SetOutputRange(0, -1);
  CRecordingSurface printer(CRecordingSurface::EKind::kPrinter);
  PrintDocument(b.Document(), &printer, 100);
  EXPECT_EQ(printer.Recorder().Find("StartDoc").size(), 1u);
  EXPECT_TRUE(printer.Recorder().Find("StartPage").empty());
  EXPECT_EQ(printer.Recorder().Find("EndDoc").size(), 1u);

  b.AddPages(1);
  CRecordingSurface refusing(CRecordingSurface::EKind::kPrinter);
  // A refused StartDoc stops the job before any page or EndDoc; a null printer fails as well.
  refusing.m_startDocResult = -1;
  RenderCanvas canvas;
  EXPECT_FALSE(PrintPages(canvas, "x", b.Document(), &refusing, 200));
  EXPECT_TRUE(refusing.Recorder().Find("StartPage").empty());
  EXPECT_TRUE(refusing.Recorder().Find("EndDoc").empty());
  EXPECT_FALSE(PrintPages(canvas, "x", b.Document(), nullptr, 200));

  // A job whose end fails has lost its output: that is no success.
  CRecordingSurface failing(CRecordingSurface::EKind::kPrinter);
  failing.m_endDocResult = -1;
  EXPECT_FALSE(PrintDocument(b.Document(), &failing, 100));
  EXPECT_EQ(failing.Recorder().Find("EndPage").size(), 1u);
}

// Print mode 0 never loads the background. Mode 1 loads it and, when it loads, draws the frame and
// stretches the image to the page times 2: 800 x 600. A missing file is still tried once but gets
// no frame.
TEST_F(PrintingTest, BackgroundAndFrameOnlyInPrintModeWithALoadableBitmap) {
  const std::string path = std::string(BREVET_BINARY_DIR) + "/printing-test-background.bmp";
  WriteBmp(path, 1, 1, 255, 0, 0);
  for (const auto& [printMode, image, framed] : {std::tuple{0, path, false}, std::tuple{1, path, true},
                                                 std::tuple{1, std::string("/nonexistent.bmp"), false}}) {
    CDocumentBuilder b(400, 300);
    b.Settings().m_backImage = image;
    b.Settings().m_printMode = printMode;
    b.AddPages(1);
    CRecordingSurface printer(CRecordingSurface::EKind::kPrinter);
    PrintDocument(b.Document(), &printer, 100);
    EXPECT_EQ(printer.Recorder().Find("LoadBitmapFile").size(), printMode ? 1u : 0u);
    EXPECT_EQ(printer.Recorder().Find("Draw3dRect").size(), framed ? 1u : 0u) << printMode << image;
    if (framed) {
      const auto stretch = printer.Recorder().Find("StretchBlt");
      ASSERT_EQ(stretch.size(), 1u);
      EXPECT_EQ(stretch[0]->Int("width"), 800);
      EXPECT_EQ(stretch[0]->Int("height"), 600);
    }
  }
  std::remove(path.c_str());
}

}  // namespace
