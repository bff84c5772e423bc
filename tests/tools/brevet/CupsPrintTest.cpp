// Printing end to end through a real CUPS queue with the cups-pdf backend (see CupsQueue.h); the
// PDF that cups-pdf writes is read back with poppler.

#include <algorithm>
#include <cstdio>

#include "brevet/control/CBrevetCtrl.h"
#include "platform/codepage/CodePage.h"
#include "platform/gdi/CGdiContext.h"
#include "platform/ui/PrintDialog.h"
#include "tests/tools/brevet/CupsQueue.h"

namespace fs = std::filesystem;

namespace {

using CupsPrint = CCupsTest;

const char* const kTemplate = R"(<TEMPLATE>
  <LAYOUT><WIDTH>500</WIDTH><HEIGHT>300</HEIGHT><LEFT_MARGIN>20</LEFT_MARGIN><TOP_MARGIN>10</TOP_MARGIN>
    <FONT_NAME>Arial</FONT_NAME><FONT_SIZE>14</FONT_SIZE><PAPER_PADDING>30</PAPER_PADDING></LAYOUT>
  <LAYOUT_LABEL>
    <LABEL><STYLE>静态文本</STYLE><TEXT>Beta</TEXT><LEFT>100</LEFT><TOP>50</TOP><WIDTH>200</WIDTH><HEIGHT>30</HEIGHT></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";
const char* const kData = R"(<T><record><column name="a" value="1"/></record></T>)";

double Points(double units) { return units * 2 / 254.0 * 72.0; }

// The same ticket printed straight to PDF: where its word ends.
double ReferenceWordEnd(const fs::path& dir) {
  std::ofstream(dir / "t.xml") << kTemplate;
  std::ofstream(dir / "d.xml") << kData;
  const CRun run =
      RunBrevet("print --template '" + (dir / "t.xml").string() + "' --data '" + (dir / "d.xml").string() +
                    "' --pdf '" + (dir / "reference.pdf").string() + "'",
                dir);
  const auto words = ReadPdfWords(dir / "reference.pdf");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(words.size(), 1u);
  if (words.size() != 1) return 0;
  EXPECT_NEAR(words[0].m_xMin, Points(120), 1.0);
  return words[0].m_xMax;
}

void ExpectTicketPage(const fs::path& pdf, double wordEnd) {
  const CPdfInfo info = ReadPdfInfo(pdf);
  EXPECT_EQ(info.m_pages, 1);
  // Custom paper: 2 x 500 by 2 x 300 + 20 + 30 tenths of a millimetre (the driver rounds to points).
  EXPECT_NEAR(info.m_width, 100.0 / 25.4 * 72, 1.5);
  EXPECT_NEAR(info.m_height, 65.0 / 25.4 * 72, 1.5);
  // The backend re-encodes the font: the words' text does not survive, nor does the first glyph
  // of a page in poppler's reading; where the word ends and its line do.
  const auto words = ReadPdfWords(pdf);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_NEAR(words[0].m_xMax, wordEnd, 1.5);
  EXPECT_GT(words[0].m_xMin, Points(120) - 1.5);
  EXPECT_LT(words[0].m_yMin, Points(90));
  EXPECT_GT(words[0].m_yMax, Points(60));
}

TEST_F(CupsPrint, BrevetPrintReachesTheQueueWithItsPaperAndName) {
  const double wordEnd = ReferenceWordEnd(m_dir);
  const int before = LastJobId();
  const CRun run =
      RunBrevet("print --template '" + (m_dir / "t.xml").string() + "' --data '" +
                    (m_dir / "d.xml").string() + "' --printer " + kQueue + " --bottom-padding 20",
                m_dir);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  const auto fresh = WaitForPdfs(m_out, before, 1);
  ASSERT_EQ(fresh.size(), 1u) << "no PDF from cups-pdf in " << m_out;
  ExpectTicketPage(fresh[0], wordEnd);
  EXPECT_EQ(LastJobTitle(), "Quillmark 票据打印(1-1页))");
  fs::remove(fresh[0]);
}

// A page rasterised in grey (pdftoppm's PGM), and the bands of rows with ink on it: each a line of
// the ticket, with its left and right ends.
struct CGreyPage {
  int m_width = 0, m_height = 0;
  std::string m_pixels;
};

CGreyPage Rasterise(const fs::path& pdf, int page, const fs::path& dir) {
  const fs::path out = dir / ("page-" + std::to_string(page));
  CGreyPage grey;
  if (std::system(("pdftoppm -r 150 -gray -singlefile -f " + std::to_string(page) + " -l " +
                   std::to_string(page) + " '" + pdf.string() + "' '" + out.string() + "' 2>/dev/null")
                      .c_str()) != 0) {
    return grey;
  }
  std::ifstream in(out.string() + ".pgm", std::ios::binary);
  std::string magic;
  int depth = 0;
  in >> magic >> grey.m_width >> grey.m_height >> depth;
  in.get();
  grey.m_pixels.resize(static_cast<std::size_t>(grey.m_width) * grey.m_height);
  in.read(grey.m_pixels.data(), static_cast<std::streamsize>(grey.m_pixels.size()));
  if (magic != "P5" || depth != 255 || !in) grey = {};
  return grey;
}

struct CInkBand {
  int m_top, m_bottom, m_left, m_right;
};

std::vector<CInkBand> InkBands(const CGreyPage& page) {
  std::vector<CInkBand> bands;
  bool open = false;
  for (int y = 0; y < page.m_height; ++y) {
    int left = page.m_width, right = -1;
    for (int x = 0; x < page.m_width; ++x) {
      if (static_cast<unsigned char>(page.m_pixels[static_cast<std::size_t>(y) * page.m_width + x]) < 128) {
        left = std::min(left, x);
        right = x + 1;
      }
    }
    if (right < 0) {
      open = false;
    } else if (!open) {
      bands.push_back({y, y + 1, left, right});
      open = true;
    } else {
      bands.back() = {bands.back().m_top, y + 1, std::min(bands.back().m_left, left),
                      std::max(bands.back().m_right, right)};
    }
  }
  return bands;
}

// A batch on a printer is the document its PDF file is: what the queue received draws the same
// pixels, and on the printed pages (re-rendered by the backend, which redraws the glyphs) each line
// of every ticket stays where it was, on the template's paper rather than the queue's A4.
TEST_F(CupsPrint, BatchOnThePrinterIsItsPdfFile) {
  const fs::path examples = fs::path(BREVET_SOURCE_DIR) / "examples";
  const std::string files = "--template '" + (examples / "receipt-template.xml").string() + "' --data '" +
                            (examples / "receipt-data.xml").string() + "' --all";
  const CRun reference =
      RunBrevet("print " + files + " --pdf '" + (m_dir / "reference.pdf").string() + "'", m_dir);
  ASSERT_EQ(reference.m_status, 0) << reference.m_err;
  const int before = LastJobId();
  const CRun run = RunBrevet("print " + files + " --printer " + kQueue, m_dir);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  const fs::path printed = WaitForJobPdf(m_out, kQueue, before);
  ASSERT_FALSE(printed.empty()) << "no PDF from cups-pdf in " << m_out;

  const CPdfInfo paper = ReadPdfInfo(printed);
  EXPECT_EQ(paper.m_pages, 3);
  // 2 x 1050 by 2 x 700 tenths of a millimetre.
  EXPECT_NEAR(paper.m_width, 210.0 / 25.4 * 72, 1.5);
  EXPECT_NEAR(paper.m_height, 140.0 / 25.4 * 72, 1.5);

  // The scheduler keeps a job's document (d<job>-001) while it keeps the job's history.
  const std::string name = printed.filename().string();
  const std::string id = name.substr(name.rfind("job_") + 4, name.size() - name.rfind("job_") - 8);
  char document[32];
  std::snprintf(document, sizeof document, "d%05d-001", std::stoi(id));
  const fs::path received = fs::path("/var/spool/cups") / document;
  ASSERT_TRUE(fs::exists(received)) << received << ": the scheduler keeps no job files";
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const CGreyPage want = Rasterise(m_dir / "reference.pdf", page, m_dir);
    ASSERT_GT(want.m_width, 0);
    const CGreyPage sent = Rasterise(received, page, m_dir);
    EXPECT_EQ(sent.m_width, want.m_width);
    EXPECT_EQ(sent.m_height, want.m_height);
    EXPECT_TRUE(sent.m_pixels == want.m_pixels) << "the document sent draws other pixels";

    // The backend's page is up to a point shorter (it rounds the paper down), the lines keep their
    // distance from the top: within 2 pixels at 150 dpi (a third of a millimetre).
    const auto wantBands = InkBands(want);
    const auto gotBands = InkBands(Rasterise(printed, page, m_dir));
    ASSERT_GE(wantBands.size(), 8u);
    ASSERT_EQ(gotBands.size(), wantBands.size());
    for (std::size_t i = 0; i < wantBands.size(); ++i) {
      EXPECT_NEAR(gotBands[i].m_top, wantBands[i].m_top, 2) << "line " << i;
      EXPECT_NEAR(gotBands[i].m_bottom, wantBands[i].m_bottom, 2) << "line " << i;
      EXPECT_NEAR(gotBands[i].m_left, wantBands[i].m_left, 2) << "line " << i;
      EXPECT_NEAR(gotBands[i].m_right, wantBands[i].m_right, 2) << "line " << i;
    }
  }
  fs::remove(printed);
}

// The spool files of this process in folder: open descriptors of files there, named or not.
int SpoolFilesIn(const fs::path& folder) {
  int open = 0;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.starts_with(folder.string() + "/")) ++open;
  }
  return open;
}

int JobsOn(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs(&jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  cupsFreeJobs(n, jobs);
  return n;
}

// A job without pages sends nothing; a job the queue refuses at its end fails with the reason and
// leaves no job; neither leaves its spool file open.
TEST_F(CupsPrint, PrinterJobThatCannotBeSentFailsAndLeavesNothing) {
  const std::string queue = "brevet-cups-refusing-" + std::to_string(::getpid());
  ASSERT_EQ(
      std::system(
          ("lpadmin -p " + queue + " -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd").c_str()),
      0);
  platform::gdi::EnsureGuiSession();
  const fs::path spool = m_dir / "spool";
  fs::create_directories(spool);
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string previousTmp = tmpdir ? tmpdir : "";
  ::setenv("TMPDIR", spool.c_str(), 1);
  platform::gdi::CDeviceNames names;
  names.m_deviceName = queue;
  auto printer = platform::gdi::CGdiContext::CreatePrinter(names, platform::gdi::CDeviceMode{});
  ASSERT_NE(printer, nullptr);

  EXPECT_GT(printer->StartDoc("nothing"), 0);
  EXPECT_GT(printer->EndDoc(), 0);
  EXPECT_EQ(JobsOn(queue), 0) << "a job without pages was sent";

  EXPECT_GT(printer->StartDoc("refused"), 0);
  EXPECT_GT(printer->StartPage(), 0);
  CRect box{100, 100, 900, 300};
  printer->DrawText("Beta", box, 0);
  EXPECT_GT(printer->EndPage(), 0);
  EXPECT_GE(SpoolFilesIn(spool), 1) << "the job's pages go to the spool folder";
  ASSERT_EQ(std::system(("cupsreject " + queue).c_str()), 0);
  EXPECT_LT(printer->EndDoc(), 0);
  const std::string why = platform::gdi::LastPrintError();
  EXPECT_EQ(why.rfind("无法打印到 " + queue + "：打印系统没有接受打印作业（", 0), 0u) << why;
  EXPECT_EQ(SpoolFilesIn(spool), 0);
  EXPECT_TRUE(fs::is_empty(spool));
  EXPECT_EQ(JobsOn(queue), 0);

  printer.reset();
  if (previousTmp.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", previousTmp.c_str(), 1);
  }
  std::system(("lpadmin -x " + queue).c_str());
}

TEST_F(CupsPrint, PrintTwiceAsksForThePrinterOnce) {
  const double wordEnd = ReferenceWordEnd(m_dir);
  platform::gdi::EnsureGuiSession();
  int dialogs = 0;
  auto previous = platform::ui::SetPrintDialogHandler(
      [&](unsigned flags, platform::gdi::CDeviceNames& names, platform::gdi::CDeviceMode& mode) {
        ++dialogs;
        return platform::ui::FixedPrintDialogAnswer(std::string(kQueue), std::nullopt)(flags, names, mode);
      });
  const int before = LastJobId();
  {
    auto control = CBrevetCtrl::Create();
    control->SetTempletXml(platform::Utf8ToUtf16(kTemplate));
    control->SetTicketXmlData(platform::Utf8ToUtf16(kData));
    control->ShowTicket();
    control->SetPageBottomPadding(20);
    control->Print();
    control->Print();
  }
  platform::ui::SetPrintDialogHandler(std::move(previous));
  EXPECT_EQ(dialogs, 1);
  const auto fresh = WaitForPdfs(m_out, before, 2);
  ASSERT_EQ(fresh.size(), 2u);
  for (const fs::path& pdf : fresh) {
    ExpectTicketPage(pdf, wordEnd);
    fs::remove(pdf);
  }
}

// Each cause is said once, the same way by every verb, with what to do; the control is not asked
// to print where nothing can be printed.
TEST_F(CupsPrint, PrinterProblemsAreSaidOncePerCause) {
  std::ofstream(m_dir / "t.xml") << kTemplate;
  std::ofstream(m_dir / "d.xml") << kData;
  std::ofstream(m_dir / "none.xml") << "<T></T>";
  const std::string files =
      "--template '" + (m_dir / "t.xml").string() + "' --data '" + (m_dir / "d.xml").string() + "'";
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"print " + files + " --printer brevet-no-such-queue", 2,
       "brevet: 打印系统中没有名为 brevet-no-such-queue 的打印机；它的打印机有："},
      {"check " + files + " --printer brevet-no-such-queue", 2,
       "brevet: 打印系统中没有名为 brevet-no-such-queue 的打印机；它的打印机有："},
      {"calibrate --printer brevet-no-such-queue --sheet", 2,
       "brevet: 打印系统中没有名为 brevet-no-such-queue 的打印机；它的打印机有："},
      {"calibrate --printer brevet-no-such-queue --offset 1,1", 2,
       "brevet: 打印系统中没有名为 brevet-no-such-queue 的打印机；它的打印机有："},
      {"print " + files + " --printer " + kDisabledQueue, 1,
       std::string("brevet: 打印机 ") + kDisabledQueue + " 已停用"},
      {"calibrate --printer " + std::string(kDisabledQueue) + " --sheet", 1,
       std::string("请用 sudo cupsenable ") + kDisabledQueue + " 启用它"},
      {"print --template '" + (m_dir / "t.xml").string() + "' --data '" + (m_dir / "none.xml").string() +
           "' --printer " + kQueue,
       1, std::string("brevet: 没有打印到打印机 ") + kQueue + " 上：数据中没有记录"},
  };
  const auto heldJobs = [] {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs(&jobs, kDisabledQueue, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return n;
  };
  const int held = heldJobs();
  for (const auto& c : cases) {
    const CRun run = RunBrevet(c.args, m_dir);
    EXPECT_EQ(run.m_status, c.status) << c.args << "\n" << run.m_err;
    EXPECT_NE(run.m_err.find(c.says), std::string::npos) << c.args << "\n" << run.m_err;
    EXPECT_EQ(std::count(run.m_err.begin(), run.m_err.end(), '\n'), 1) << run.m_err;
    if (c.status == 2) {
      EXPECT_NE(run.m_err.find(std::string(" ") + kQueue), std::string::npos) << "the queues there are";
    }
  }
  EXPECT_EQ(heldJobs(), held) << "no job waits on the disabled queue";
}

}  // namespace
