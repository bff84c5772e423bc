// Printing end to end through a real CUPS queue with the cups-pdf backend. The set-up starts the
// scheduler when it is not running and adds the queue when it is missing (both need root); the PDF
// that cups-pdf writes is read back with poppler.

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "brevet/control/CBrevetCtrl.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/PrintDialog.h"
#include "tests/tools/brevet/PdfReadBack.h"

namespace fs = std::filesystem;

namespace {

const char* const kQueue = "brevet-cups-test";

bool SchedulerRunning() { return std::system("lpstat -r 2>/dev/null | grep -q 'is running'") == 0; }

// Where cups-pdf puts a job of this user: the "Out" setting, ${HOME} being the user's home.
fs::path CupsPdfOutput() {
  std::string out = "${HOME}/PDF";
  std::ifstream conf("/etc/cups/cups-pdf.conf");
  std::string line;
  while (std::getline(conf, line)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex("\\s*Out\\s+(\\S+)\\s*"))) out = m[1];
  }
  const passwd* user = ::getpwuid(::getuid());
  const std::string home = user ? user->pw_dir : "/root";
  const auto at = out.find("${HOME}");
  if (at != std::string::npos) out.replace(at, 7, home);
  return out;
}

int LastJobId() {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs(&jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
  int last = 0;
  for (int i = 0; i < n; ++i) last = std::max(last, jobs[i].id);
  cupsFreeJobs(n, jobs);
  return last;
}

// The PDFs of the jobs after afterJob, once count of them are complete. cups-pdf ends a file's
// name with "job_<id>.pdf".
std::vector<fs::path> WaitForPdfs(const fs::path& dir, int afterJob, std::size_t count) {
  const std::regex name(".*job_([0-9]+)\\.pdf");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<fs::path> fresh;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      std::smatch m;
      const std::string file = entry.path().filename().string();
      if (std::regex_match(file, m, name) && std::stoi(m[1]) > afterJob &&
          ReadPdfInfo(entry.path()).m_pages > 0) {
        fresh.push_back(entry.path());
      }
    }
    if (fresh.size() >= count) return fresh;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

std::string LastJobTitle() {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs(&jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
  std::string title;
  int newest = -1;
  for (int i = 0; i < n; ++i) {
    if (jobs[i].id > newest) {
      newest = jobs[i].id;
      title = jobs[i].title ? jobs[i].title : "";
    }
  }
  cupsFreeJobs(n, jobs);
  return title;
}

class CupsPrint : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SchedulerRunning() && ::geteuid() == 0) {
      s_scheduler = ::fork();
      if (s_scheduler == 0) {
        ::execlp("cupsd", "cupsd", "-f", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int i = 0; i < 100 && !SchedulerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (SchedulerRunning() &&
        std::system((std::string("lpstat -p ") + kQueue + " >/dev/null 2>&1").c_str()) != 0 &&
        ::geteuid() == 0) {
      std::system((std::string("lpadmin -p ") + kQueue +
                   " -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >/dev/null 2>&1")
                      .c_str());
    }
  }
  static void TearDownTestSuite() {
    if (s_scheduler > 0) {
      ::kill(s_scheduler, SIGTERM);
      ::waitpid(s_scheduler, nullptr, 0);
      s_scheduler = -1;
    }
  }
  void SetUp() override {
    if (!SchedulerRunning() ||
        std::system((std::string("lpstat -p ") + kQueue + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << "no CUPS scheduler with the queue " << kQueue << " (the set-up needs root)";
    }
    m_dir = fs::temp_directory_path() / ("brevet-cups-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    m_out = CupsPdfOutput();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  static pid_t s_scheduler;
  fs::path m_dir, m_out;
};
pid_t CupsPrint::s_scheduler = -1;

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

}  // namespace
