// Ticket bundles: brevet bundle writes one, and the CUPS filter turns it into the PDF pages of its
// tickets, run exactly as the print system runs a filter (arguments, $PRINTER, the bundle as a file or
// on standard input).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/tools/brevet/PdfReadBack.h"

namespace fs = std::filesystem;

namespace {

const char* const kFilter = BREVET_SOURCE_DIR "/tools/cups/brevet-bundle";
const char* const kBrevet = BREVET_BINARY_DIR "/bin/brevet";

// Texts that must come through the bundle as they were: markup characters, a CDATA end, a carriage
// return, a character of more than one byte.
const char* const kTemplate =
    "<TEMPLATE>\r\n<LAYOUT><WIDTH>500</WIDTH><HEIGHT>300</HEIGHT><FONT_NAME>宋体</FONT_NAME><FONT_SIZE>12</"
    "FONT_SIZE>"
    "</LAYOUT><LAYOUT_LABEL>"
    "<LABEL><STYLE>字段文本</STYLE><TEXT>No $F{N} &amp; &lt;]]&gt;</TEXT><LEFT>100</LEFT><TOP>50</TOP>"
    "<WIDTH>300</WIDTH><HEIGHT>30</HEIGHT></LABEL></LAYOUT_LABEL></TEMPLATE>";
const char* const kData =
    "<T><record><column name='N' value='一'/></record><record><column name='N' value='2'/></record>"
    "<record><column name='N' value='3'/></record></T>";

std::string PageWords(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  return CommandOutput("pdftotext -bbox -f " + n + " -l " + n + " '" + pdf.string() +
                       "' - 2>/dev/null | grep '<word'");
}

class BundleFilter : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("brevet-bundle-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    std::ofstream(m_dir / "t.xml", std::ios::binary) << kTemplate;
    std::ofstream(m_dir / "d.xml", std::ios::binary) << kData;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The filter as CUPS starts it; its standard output into out.
  int Filter(const std::string& arguments, const fs::path& out, const std::string& input = "/dev/null") {
    const std::string command = "cd '" + m_dir.string() + "' && PRINTER=receipts BREVET_PROGRAM='" + kBrevet +
                                "' PLATFORM_REGISTRY='" + (m_dir / "registry").string() +
                                "' PLATFORM_MACHINE_REGISTRY='" + (m_dir / "machine").string() + "' '" +
                                kFilter + "' " + arguments + " <'" + input + "' >'" + out.string() + "' 2>'" +
                                (m_dir / "filter-stderr").string() + "'";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  fs::path m_dir;
};

}  // namespace

TEST_F(BundleFilter, PrintsEveryTicketOfTheBundleAsBrevetPrintsThem) {
  const CRun bundle = RunBrevet(
      "bundle --template '" + (m_dir / "t.xml").string() + "' --data '" + (m_dir / "d.xml").string() + "'",
      m_dir);
  ASSERT_EQ(bundle.m_status, 0) << bundle.m_err;
  ASSERT_TRUE(
      bundle.m_out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ticketBundle version=\"1\">"));
  std::ofstream(m_dir / "b.xml", std::ios::binary) << bundle.m_out;

  const CRun direct =
      RunBrevet("print --template '" + (m_dir / "t.xml").string() + "' --data '" +
                    (m_dir / "d.xml").string() + "' --pdf '" + (m_dir / "direct.pdf").string() + "' --all",
                m_dir);
  ASSERT_EQ(direct.m_status, 0) << direct.m_err;
  ASSERT_NE(PageWords(m_dir / "direct.pdf", 1).find(">&amp;</word>"), std::string::npos);

  // The bundle named as the job's file, and on standard input.
  ASSERT_EQ(Filter("7 someone title 1 ''", m_dir / "from-stdin.pdf", (m_dir / "b.xml").string()), 0);
  ASSERT_EQ(Filter("7 someone title 1 '' '" + (m_dir / "b.xml").string() + "'", m_dir / "from-file.pdf"), 0)
      << ReadWholeFile(m_dir / "filter-stderr");
  for (const char* out : {"from-file.pdf", "from-stdin.pdf"}) {
    ASSERT_EQ(ReadPdfInfo(m_dir / out).m_pages, 3) << out;
    for (int page = 1; page <= 3; ++page) {
      EXPECT_EQ(PageWords(m_dir / out, page), PageWords(m_dir / "direct.pdf", page))
          << out << " page " << page;
    }
  }
}

TEST_F(BundleFilter, WhatIsNoBundleFailsTheJobWithItsReason) {
  const struct {
    const char* name;
    std::string text;
    std::string says;
  } cases[] = {
      {"no XML", "%PDF-1.4", "not well-formed XML"},
      {"another root", "<T/>", "its root is not <ticketBundle>"},
      {"no data", "<ticketBundle><template>x</template></ticketBundle>",
       "it needs a <template> and a <data>"},
      {"an empty template", "<ticketBundle><template/><data>&lt;d/&gt;</data></ticketBundle>",
       "对不起，打印模板未设置！"},
  };
  for (const auto& c : cases) {
    std::ofstream(m_dir / "b.xml", std::ios::binary) << c.text;
    EXPECT_EQ(Filter("7 someone title 1 '' b.xml", m_dir / "out.pdf"), 1) << c.name;
    EXPECT_NE(ReadWholeFile(m_dir / "filter-stderr").find(c.says), std::string::npos)
        << c.name << ": " << ReadWholeFile(m_dir / "filter-stderr");
    EXPECT_EQ(ReadWholeFile(m_dir / "out.pdf"), "") << c.name;
  }
  EXPECT_EQ(Filter("7 someone title", m_dir / "out.pdf"), 1);  // not as CUPS starts a filter
}

TEST_F(BundleFilter, DrawsTheTicketsWithTheQueuesCalibration) {
  const std::string files =
      "--template '" + (m_dir / "t.xml").string() + "' --data '" + (m_dir / "d.xml").string() + "'";
  const CRun bundle = RunBrevet("bundle " + files, m_dir);
  ASSERT_EQ(bundle.m_status, 0) << bundle.m_err;
  std::ofstream(m_dir / "b.xml", std::ios::binary) << bundle.m_out;
  const std::string env = "PLATFORM_REGISTRY='" + (m_dir / "registry").string() +
                          "' PLATFORM_MACHINE_REGISTRY='" + (m_dir / "machine").string() + "'";
  ASSERT_EQ(Filter("7 someone title 1 '' b.xml", m_dir / "plain.pdf"), 0)
      << ReadWholeFile(m_dir / "filter-stderr");

  // The print server's calibration of the queue: 5 mm right, 3 mm up.
  const CRun calibrate =
      RunBrevet("calibrate --printer receipts --machine --force --offset 5.0,-3.0", m_dir, env);
  ASSERT_EQ(calibrate.m_status, 0) << calibrate.m_err;
  ASSERT_EQ(Filter("7 someone title 1 '' b.xml", m_dir / "moved.pdf"), 0)
      << ReadWholeFile(m_dir / "filter-stderr");
  EXPECT_EQ(ReadWholeFile(m_dir / "filter-stderr"), "");

  const auto before = ReadPdfWords(m_dir / "plain.pdf"), after = ReadPdfWords(m_dir / "moved.pdf");
  ASSERT_EQ(before.size(), 12u);  // "No", the number, "&" and "<]]>" on each of three pages
  ASSERT_EQ(after.size(), before.size());
  constexpr double kPointsPerTenth = 72.0 / 254.0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].m_text, before[i].m_text);
    EXPECT_NEAR(after[i].m_xMin - before[i].m_xMin, 50 * kPointsPerTenth, kPointsPerTenth) << i;
    EXPECT_NEAR(after[i].m_yMin - before[i].m_yMin, -30 * kPointsPerTenth, kPointsPerTenth) << i;
  }

  // Calibrations belong to printers: a PDF for a printer and a printer of its own are both refused.
  const CRun both =
      RunBrevet("print " + files + " --printer receipts --calibration-of receipts --all", m_dir, env);
  EXPECT_EQ(both.m_status, 2) << both.m_err;
  EXPECT_NE(both.m_err.find("--calibration-of is for --pdf"), std::string::npos) << both.m_err;
}
