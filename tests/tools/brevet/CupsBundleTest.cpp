// A ticket bundle given to a CUPS queue with lp prints every ticket through the queue (see
// CupsQueue.h): the filter and the MIME rules of bundles are put where the scheduler looks for them,
// as the package puts them, for the time of the test.

#include <fstream>

#include "tests/tools/brevet/CupsQueue.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFilter = "/usr/lib/cups/filter/brevet-bundle";
const fs::path kMime = "/usr/share/cups/mime";
const char* const kWrapperMark = "# brevet test: the filter of this build";

const char* const kTemplate = R"(<TEMPLATE>
  <LAYOUT><WIDTH>500</WIDTH><HEIGHT>300</HEIGHT><FONT_NAME>Arial</FONT_NAME><FONT_SIZE>14</FONT_SIZE></LAYOUT>
  <LAYOUT_LABEL>
    <LABEL><STYLE>字段文本</STYLE><TEXT>No $F{N}</TEXT><LEFT>100</LEFT><TOP>50</TOP><WIDTH>200</WIDTH><HEIGHT>30</HEIGHT></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";
const char* const kData =
    R"(<T><record><column name="N" value="1"/></record><record><column name="N" value="2"/></record>)"
    R"(<record><column name="N" value="3"/></record></T>)";

bool InstalledByThisTest() {
  std::ifstream filter(kFilter);
  std::string first, second;
  std::getline(filter, first);
  std::getline(filter, second);
  return second == kWrapperMark;
}

class CupsBundle : public CCupsTest {
 protected:
  // Before the scheduler starts, so that it reads the rules; a scheduler that already runs is told to
  // read them again.
  static void SetUpTestSuite() {
    if (::geteuid() == 0 && (!fs::exists(kFilter) || InstalledByThisTest())) {
      // The filter reads the calibrations of the suite's own registry: the print server's, as the test
      // sets them.
      fs::create_directories(s_registry);
      std::ofstream(kFilter) << "#!/bin/sh\n"
                             << kWrapperMark << "\nPLATFORM_REGISTRY='" << (s_registry / "user").string()
                             << "' PLATFORM_MACHINE_REGISTRY='" << (s_registry / "machine").string()
                             << "' BREVET_PROGRAM='" BREVET_BINARY_DIR "/bin/brevet' exec '" BREVET_SOURCE_DIR
                                "/tools/cups/brevet-bundle' \"$@\"\n";
      fs::permissions(kFilter, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
      for (const char* rules : {"brevet.types", "brevet.convs"}) {
        fs::copy_file(fs::path(BREVET_SOURCE_DIR) / "tools/cups" / rules, kMime / rules,
                      fs::copy_options::overwrite_existing);
      }
      s_installed = true;
      if (SchedulerRunning()) {
        std::system("kill -HUP $(pidof cupsd) 2>/dev/null");
        for (int i = 0; i < 50; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (SchedulerRunning() && QueueExists(kQueue)) break;
        }
      }
    }
    CCupsTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    CCupsTest::TearDownTestSuite();
    if (s_installed) {
      fs::remove(kFilter);
      for (const char* rules : {"brevet.types", "brevet.convs"}) fs::remove(kMime / rules);
      fs::remove_all(s_registry);
    }
  }
  void SetUp() override {
    CCupsTest::SetUp();
    if (IsSkipped()) return;
    if (!InstalledByThisTest()) GTEST_SKIP() << kFilter << " is not this build's (the set-up needs root)";
  }

  // The bundle of tickets numbered 1 to 3, in m_dir.
  fs::path WriteBundle(const char* templateText = kTemplate) {
    std::ofstream(m_dir / "t.xml") << templateText;
    std::ofstream(m_dir / "d.xml") << kData;
    const CRun bundle = RunBrevet(
        "bundle --template '" + (m_dir / "t.xml").string() + "' --data '" + (m_dir / "d.xml").string() + "'",
        m_dir);
    EXPECT_EQ(bundle.m_status, 0) << bundle.m_err;
    std::ofstream(m_dir / "tickets.xml") << bundle.m_out;
    return m_dir / "tickets.xml";
  }
  // lp of file on the queue; the PDF of that job, or empty.
  fs::path Lp(const fs::path& file) {
    const int before = LastJobId();
    const std::string command = "lp -d " + std::string(kQueue) + " '" + file.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return WaitForJobPdf(m_out, kQueue, before);
  }

  inline static bool s_installed = false;
  inline static const fs::path s_registry =
      fs::temp_directory_path() / ("brevet-cups-bundle-registry-" + std::to_string(::getpid()));
};

}  // namespace

TEST_F(CupsBundle, LpOfABundlePrintsEveryTicketThroughTheQueue) {
  const fs::path pdf = Lp(WriteBundle());
  ASSERT_FALSE(pdf.empty()) << "no PDF from the queue; see /var/log/cups/error_log";
  // One page a ticket, each with its label drawn (cups-pdf re-encodes the font, so poppler reads
  // neither the words' text nor, always, where one ends).
  EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 3);
  for (int page = 1; page <= 3; ++page) {
    const std::string n = std::to_string(page);
    const std::string words = CommandOutput("pdftotext -bbox -f " + n + " -l " + n + " '" + pdf.string() +
                                            "' - 2>/dev/null | grep -c '<word'");
    EXPECT_NE(words, "0\n") << "page " << page;
    EXPECT_FALSE(words.empty()) << "page " << page;
  }
  fs::remove(pdf);
}

TEST_F(CupsBundle, TheQueuesCalibrationMovesEveryTicket) {
  // Paper taller than wide: the print system turns a landscape page, and its shift with it.
  std::string portrait = kTemplate;
  portrait.replace(portrait.find("<WIDTH>500</WIDTH><HEIGHT>300</HEIGHT>"), 38,
                   "<WIDTH>300</WIDTH><HEIGHT>500</HEIGHT>");
  const fs::path bundle = WriteBundle(portrait.c_str());
  const fs::path plain = Lp(bundle);
  ASSERT_FALSE(plain.empty()) << "no PDF from the queue; see /var/log/cups/error_log";
  const auto before = ReadPdfWords(plain);
  fs::remove(plain);

  // The server's calibration of the queue (the machine's: the filter runs as the print system's user).
  const CRun calibrate =
      RunBrevet("calibrate --printer " + std::string(kQueue) + " --machine --offset 5.0,-3.0", m_dir,
                "PLATFORM_REGISTRY='" + (s_registry / "user").string() + "' PLATFORM_MACHINE_REGISTRY='" +
                    (s_registry / "machine").string() + "'");
  ASSERT_EQ(calibrate.m_status, 0) << calibrate.m_err;
  const fs::path moved = Lp(bundle);
  fs::remove_all(s_registry / "machine");
  ASSERT_FALSE(moved.empty()) << "no PDF from the queue; see /var/log/cups/error_log";
  const auto after = ReadPdfWords(moved);
  fs::remove(moved);

  // Every word of every page 5 mm right and 3 mm up (cups-pdf keeps where words are, not their text).
  constexpr double kPointsPerTenth = 72.0 / 254.0;
  ASSERT_GE(before.size(), 3u);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(after[i].m_xMin - before[i].m_xMin, 50 * kPointsPerTenth, kPointsPerTenth) << i;
    EXPECT_NEAR(after[i].m_yMin - before[i].m_yMin, -30 * kPointsPerTenth, kPointsPerTenth) << i;
  }
}
