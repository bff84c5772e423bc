// Printing end to end through a real CUPS queue with the cups-pdf backend (see CupsQueue.h); the
// PDF that cups-pdf writes is read back with poppler.

#include <algorithm>

#include "brevet/control/CBrevetCtrl.h"
#include "platform/codepage/CodePage.h"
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
