// Calibration and the printable-area check through real CUPS queues (see CupsQueue.h): where the
// labels and the calibration sheet's crosses land in the PDF that cups-pdf writes.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/tools/brevet/CupsQueue.h"

namespace fs = std::filesystem;

namespace {

// Three labels far apart on a custom paper of 160 x 120 mm (one unit is 0.2 mm).
const char* const kTemplate = R"(<TEMPLATE>
  <LAYOUT><WIDTH>800</WIDTH><HEIGHT>600</HEIGHT><FONT_NAME>Arial</FONT_NAME><FONT_SIZE>14</FONT_SIZE></LAYOUT>
  <LAYOUT_LABEL>
    <LABEL><NAME>first</NAME><STYLE>静态文本</STYLE><TEXT>Alpha</TEXT><LEFT>100</LEFT><TOP>100</TOP><WIDTH>200</WIDTH><HEIGHT>30</HEIGHT></LABEL>
    <LABEL><NAME>second</NAME><STYLE>静态文本</STYLE><TEXT>Beta</TEXT><LEFT>150</LEFT><TOP>450</TOP><WIDTH>200</WIDTH><HEIGHT>30</HEIGHT></LABEL>
    <LABEL><NAME>third</NAME><STYLE>静态文本</STYLE><TEXT>Gamma</TEXT><LEFT>550</LEFT><TOP>250</TOP><WIDTH>200</WIDTH><HEIGHT>30</HEIGHT></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";
const char* const kData = R"(<T><record><column name="a" value="1"/></record></T>)";

constexpr double kPointsPerTenth = 72.0 / 254.0;

class CupsCalibration : public CCupsTest {
 protected:
  void SetUp() override {
    CCupsTest::SetUp();
    if (IsSkipped()) return;
    std::ofstream(m_dir / "t.xml") << kTemplate;
    std::ofstream(m_dir / "d.xml") << kData;
  }
  std::string Env() const {
    return "PLATFORM_REGISTRY='" + (m_dir / "registry").string() + "' PLATFORM_MACHINE_REGISTRY='" +
           (m_dir / "machine").string() + "'";
  }
  CRun Brevet(const std::string& args) const { return RunBrevet(args, m_dir, Env()); }
  std::string Files(const std::string& templateFile = "t.xml") const {
    return "--template '" + (m_dir / templateFile).string() + "' --data '" + (m_dir / "d.xml").string() + "'";
  }
  // Runs a brevet command that prints one job on queue and gives the PDF of that job.
  fs::path PrintJob(const std::string& args, CRun* run = nullptr, const char* queue = kQueue) {
    const int before = LastJobId();
    const CRun done = Brevet(args);
    if (run) *run = done;
    EXPECT_EQ(done.m_status, 0) << args << "\n" << done.m_err;
    const fs::path pdf = WaitForJobPdf(m_out, queue, before);
    EXPECT_FALSE(pdf.empty()) << "no PDF from cups-pdf in " << m_out;
    if (pdf.empty()) return {};
    const fs::path kept = m_dir / ("job-" + std::to_string(++m_jobs) + ".pdf");
    fs::rename(pdf, kept);
    return kept;
  }
  // Words in reading order; cups-pdf keeps their places but not their text.
  std::vector<CPdfWord> Words(const fs::path& pdf) {
    auto words = ReadPdfWords(pdf);
    std::sort(words.begin(), words.end(),
              [](const CPdfWord& a, const CPdfWord& b) { return a.m_yMin < b.m_yMin; });
    return words;
  }
  int m_jobs = 0;
};

// The centre of the cross near (x, y), tenths of a millimetre: the page rendered at 254 dpi (a
// pixel is 0.1 mm) around it, and the centre of the darkest row and column bands.
std::pair<double, double> FindCross(const fs::path& pdf, int x, int y, const fs::path& dir) {
  const int x0 = x - 200, y0 = y - 200, side = 400;
  const fs::path image = dir / "cross";
  const std::string command = "pdftoppm -r 254 -gray -singlefile -x " + std::to_string(x0) + " -y " +
                              std::to_string(y0) + " -W " + std::to_string(side) + " -H " +
                              std::to_string(side) + " '" + pdf.string() + "' '" + image.string() +
                              "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {-1, -1};
  const std::string pgm = ReadWholeFile(image.string() + ".pgm");
  // "P5\n<w> <h>\n255\n" and the pixels.
  std::size_t at = 0;
  for (int lines = 0; lines < 3 && at < pgm.size(); ++at) {
    if (pgm[at] == '\n') ++lines;
  }
  if (pgm.size() < at + static_cast<std::size_t>(side * side)) return {-1, -1};
  std::vector<double> rows(side), columns(side);
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      const double dark = 255 - static_cast<unsigned char>(pgm[at + r * side + c]);
      rows[r] += dark;
      columns[c] += dark;
    }
  }
  // The arm across is the only band dark over 20 mm; half its darkness keeps the text out.
  auto centre = [](const std::vector<double>& profile) {
    const double peak = *std::max_element(profile.begin(), profile.end());
    double sum = 0, weight = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
      if (profile[i] > peak / 2) {
        sum += (i + 0.5) * profile[i];
        weight += profile[i];
      }
    }
    return weight > 0 ? sum / weight : -1;
  };
  return {x0 + centre(columns), y0 + centre(rows)};
}

TEST_F(CupsCalibration, AnOffsetMovesEveryLabelAndADamagedValueIsNoCalibration) {
  // A damaged calibration prints as none, with a line on stderr.
  fs::create_directories(m_dir / "registry");
  std::ofstream(m_dir / "registry" / "user.reg")
      << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brevet\\Calibration\\"
      << kQueue
      << "]\n\"OffsetX\"=dword:00000032\n\"OffsetY\"=\"-30\"\n\"StretchX\"=dword:00002710\n"
         "\"StretchY\"=dword:00002710\n";
  CRun run;
  const fs::path plain = PrintJob(
      "print " + Files() + " --printer " + kQueue + " --trace '" + (m_dir / "plain.trace").string() + "'",
      &run);
  EXPECT_NE(run.m_err.find("is damaged and is not used: OffsetY is not a REG_DWORD"), std::string::npos)
      << run.m_err;

  ASSERT_EQ(Brevet("calibrate --printer " + std::string(kQueue) + " --offset 5.0,-3.0").m_status, 0);
  const fs::path moved = PrintJob(
      "print " + Files() + " --printer " + kQueue + " --trace '" + (m_dir / "moved.trace").string() + "'",
      &run);
  EXPECT_EQ(run.m_err, "");

  const auto before = Words(plain), after = Words(moved);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(after[i].m_xMin - before[i].m_xMin, 50 * kPointsPerTenth, kPointsPerTenth) << i;
    EXPECT_NEAR(after[i].m_yMin - before[i].m_yMin, -30 * kPointsPerTenth, kPointsPerTenth) << i;
    EXPECT_NEAR(after[i].m_xMax - before[i].m_xMax, 50 * kPointsPerTenth, kPointsPerTenth) << i;
  }
  // Without a calibration the job draws what it always drew; with one, the same and the transform.
  const std::string plainTrace = ReadWholeFile(m_dir / "plain.trace");
  std::string movedTrace;
  std::istringstream lines(ReadWholeFile(m_dir / "moved.trace"));
  int transforms = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"op\":\"SetPaperTransform\"") != std::string::npos) {
      ++transforms;
      EXPECT_NE(line.find("\"offsetX\":50,\"offsetY\":-30,\"stretchX\":10000,\"stretchY\":10000"),
                std::string::npos)
          << line;
    } else {
      movedTrace += line + "\n";
    }
  }
  EXPECT_EQ(transforms, 1);
  EXPECT_EQ(plainTrace.find("SetPaperTransform"), std::string::npos);
  EXPECT_EQ(movedTrace, plainTrace);
}

TEST_F(CupsCalibration, AStretchLengthensTheDistanceBetweenLabels) {
  const fs::path plain = PrintJob("print " + Files() + " --printer " + kQueue);
  ASSERT_EQ(Brevet("calibrate --printer " + std::string(kQueue) + " --stretch 10100,10100").m_status, 0);
  const fs::path stretched = PrintJob("print " + Files() + " --printer " + kQueue);
  const auto before = Words(plain), after = Words(stretched);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  // Reading order: Alpha (top), Gamma, Beta (bottom). Across from Beta to Gamma, down from Alpha to Beta.
  const double across = before[1].m_xMin - before[2].m_xMin, down = before[2].m_yMin - before[0].m_yMin;
  EXPECT_NEAR(after[1].m_xMin - after[2].m_xMin, across * 1.01, kPointsPerTenth);
  EXPECT_NEAR(after[2].m_yMin - after[0].m_yMin, down * 1.01, kPointsPerTenth);
  EXPECT_GT(across, 100 * kPointsPerTenth * 7) << "the labels are 80 mm apart across";
}

TEST_F(CupsCalibration, TheSheetsCrossesLandAndMeasuredCrossesCorrectTheNextSheet) {
  const std::string printer = " --printer " + std::string(kQueue);
  CRun run;
  const fs::path first = PrintJob("calibrate" + printer + " --sheet", &run);
  EXPECT_NE(run.m_out.find("crosses at 20.0, 20.0 mm and 190.0, 277.0 mm"), std::string::npos) << run.m_out;
  std::smatch number;
  ASSERT_TRUE(std::regex_search(run.m_out, number, std::regex("sheet number ([0-9]{6})"))) << run.m_out;
  const std::string sheet = " --sheet-number " + number[1].str();
  EXPECT_NEAR(ReadPdfInfo(first).m_width, 595, 1) << "A4 without a template";
  const int intended[2][2] = {{200, 200}, {1900, 2770}};
  double readings[2][2];
  // A made-up printer that puts everything 1.5 mm right and 2.0 mm up, 0.4 % wider and 0.3 % shorter.
  const auto printerX = [](double x) { return 15 + 1.004 * x; };
  const auto printerY = [](double y) { return -20 + 0.997 * y; };
  for (int i = 0; i < 2; ++i) {
    const auto [x, y] = FindCross(first, intended[i][0], intended[i][1], m_dir);
    EXPECT_NEAR(x, intended[i][0], 1.0) << "cross " << i;
    EXPECT_NEAR(y, intended[i][1], 1.0) << "cross " << i;
    readings[i][0] = printerX(intended[i][0]) / 10;
    readings[i][1] = printerY(intended[i][1]) / 10;
  }
  char measured[128];
  std::snprintf(measured, sizeof measured, "%.2f,%.2f,%.2f,%.2f", readings[0][0], readings[0][1],
                readings[1][0], readings[1][1]);
  run = Brevet("calibrate" + printer + " --measured " + measured + sheet);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(run.m_out.find("stored offset -1.5 mm, +2.0 mm; stretch 9960, 10030"), std::string::npos)
      << run.m_out;
  // The same readings again would correct twice: that sheet no longer matches.
  run = Brevet("calibrate" + printer + " --measured " + measured + sheet);
  EXPECT_EQ(run.m_status, 2) << run.m_out;
  EXPECT_NE(run.m_err.find("was not printed with the calibration in force now"), std::string::npos)
      << run.m_err;
  EXPECT_NE(Brevet("calibrate" + printer).m_out.find("offset -1.5 mm, +2.0 mm; stretch 9960, 10030"),
            std::string::npos);

  // On the made-up printer the second sheet's crosses land where they belong.
  const fs::path second = PrintJob("calibrate" + printer + " --sheet");
  for (int i = 0; i < 2; ++i) {
    const auto [x, y] = FindCross(second, intended[i][0], intended[i][1], m_dir);
    EXPECT_NEAR(printerX(x), intended[i][0], 1.0) << "cross " << i;
    EXPECT_NEAR(printerY(y), intended[i][1], 1.0) << "cross " << i;
  }
}

TEST_F(CupsCalibration, CheckNamesTheLabelsInTheQueuesMargins) {
  if (!QueueExists(kMarginsQueue)) GTEST_SKIP() << "no queue " << kMarginsQueue;
  std::ofstream(m_dir / "a4.xml") << R"(<TEMPLATE>
  <LAYOUT><WIDTH>1050</WIDTH><HEIGHT>1485</HEIGHT><FONT_NAME>Arial</FONT_NAME><FONT_SIZE>14</FONT_SIZE><PAPER_SIZE>1</PAPER_SIZE></LAYOUT>
  <LAYOUT_LABEL>
    <LABEL><NAME>corner</NAME><STYLE>静态文本</STYLE><TEXT>A</TEXT><LEFT>10</LEFT><TOP>10</TOP><WIDTH>100</WIDTH><HEIGHT>30</HEIGHT></LABEL>
    <LABEL><NAME>middle</NAME><STYLE>静态文本</STYLE><TEXT>B</TEXT><LEFT>400</LEFT><TOP>600</TOP><WIDTH>100</WIDTH><HEIGHT>30</HEIGHT></LABEL>
    <LABEL><NAME>foot</NAME><STYLE>静态文本</STYLE><TEXT>C</TEXT><LEFT>900</LEFT><TOP>1410</TOP><WIDTH>110</WIDTH><HEIGHT>30</HEIGHT></LABEL>
    <LABEL><NAME>hidden</NAME><STYLE>静态文本</STYLE><TEXT>D</TEXT><LEFT>0</LEFT><TOP>0</TOP><WIDTH>10</WIDTH><HEIGHT>10</HEIGHT><PRINTABLE>0</PRINTABLE></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";
  const std::string margins = " --printer " + std::string(kMarginsQueue);
  CRun run = Brevet("check " + Files("a4.xml") + margins + " --json");
  EXPECT_EQ(run.m_status, 1) << run.m_err;
  const auto result = nlohmann::json::parse(run.m_out);
  EXPECT_NEAR(result["printable"]["left"].get<double>(), 5.0, 0.11);
  EXPECT_NEAR(result["printable"]["top"].get<double>(), 10.0, 0.11);
  EXPECT_NEAR(result["printable"]["right"].get<double>(), 205.1, 0.11);
  EXPECT_NEAR(result["printable"]["bottom"].get<double>(), 287.0, 0.11);
  const auto outside = nlohmann::json::parse(R"([
    {"page":1,"label":"corner","edge":"left","mm":3.0}, {"page":1,"label":"corner","edge":"top","mm":8.0},
    {"page":1,"label":"foot","edge":"bottom","mm":1.0}])");
  EXPECT_EQ(result["outside"], outside) << run.m_out;

  // A calibration 8 mm right and 10 mm down brings the corner in and pushes the foot further out.
  ASSERT_EQ(Brevet("calibrate" + margins + " --offset 8.0,10.0").m_status, 0);
  run = Brevet("check " + Files("a4.xml") + margins);
  EXPECT_EQ(run.m_status, 1);
  EXPECT_NE(run.m_out.find("page 1, label \"foot\": 11.0 mm beyond the bottom edge\n"), std::string::npos)
      << run.m_out;
  EXPECT_NE(run.m_out.find("page 1, label \"foot\": 4.9 mm beyond the right edge\n"), std::string::npos)
      << run.m_out;
  EXPECT_EQ(run.m_out.find("corner"), std::string::npos) << run.m_out;

  // The print says so on one line, and prints anyway.
  const fs::path pdf = PrintJob("print " + Files("a4.xml") + margins, &run, kMarginsQueue);
  EXPECT_EQ(
      run.m_err,
      "brevet: labels outside the printable area of brevet-cups-margins, printed anyway: page 1, label "
      "\"foot\": 4.9 mm beyond the right edge; page 1, label \"foot\": 11.0 mm beyond the bottom edge\n");
  EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 1);

  // On the queue without margins, and without a calibration there, everything fits.
  run = Brevet("check " + Files("a4.xml") + " --printer " + kQueue);
  EXPECT_EQ(run.m_status, 0) << run.m_out;
  EXPECT_NE(run.m_out.find("every printable label of page 1 fits"), std::string::npos) << run.m_out;
}

}  // namespace

TEST_F(CupsCalibration, ABatchNamesTheLabelsInTheQueuesMarginsOnceAtTheirFirstTicket) {
  if (!QueueExists(kMarginsQueue)) GTEST_SKIP() << "no queue " << kMarginsQueue;
  // A corner outside on every ticket; item rows that reach the bottom margin only on a ticket of
  // many items (a row is 6 mm; the printable area ends 1.0 mm below the first row).
  std::ofstream(m_dir / "a4.xml") << R"(<TEMPLATE>
  <LAYOUT><WIDTH>1050</WIDTH><HEIGHT>1485</HEIGHT><FONT_NAME>Arial</FONT_NAME><FONT_SIZE>14</FONT_SIZE><PAPER_SIZE>1</PAPER_SIZE></LAYOUT>
  <LAYOUT_LABEL>
    <LABEL><NAME>corner</NAME><STYLE>静态文本</STYLE><TEXT>A</TEXT><LEFT>10</LEFT><TOP>10</TOP><WIDTH>100</WIDTH><HEIGHT>30</HEIGHT></LABEL>
    <LABEL><NAME>row</NAME><STYLE>字段文本</STYLE><TEXT>$FR{n}</TEXT><LEFT>400</LEFT><TOP>1400</TOP><WIDTH>100</WIDTH><HEIGHT>30</HEIGHT></LABEL>
  </LAYOUT_LABEL></TEMPLATE>)";
  const auto rows = [](int n) {
    std::string record = "<record>";
    for (int i = 0; i < n; ++i)
      record += "<subrecord><column name='n' value='" + std::to_string(i) + "'/></subrecord>";
    return record + "</record>";
  };
  std::ofstream(m_dir / "rows.xml") << "<T>" + rows(1) + rows(3) + rows(2) + "</T>";
  const std::string files =
      "--template '" + (m_dir / "a4.xml").string() + "' --data '" + (m_dir / "rows.xml").string() + "'";

  CRun run;
  const fs::path pdf = PrintJob("print " + files + " --all --printer " + kMarginsQueue, &run, kMarginsQueue);
  EXPECT_EQ(run.m_err,
            "brevet: labels outside the printable area of brevet-cups-margins, printed anyway: page 1, label "
            "\"corner\": 3.0 mm beyond the left edge; page 1, label \"corner\": 8.0 mm beyond the top edge; "
            "page 2, label \"row\": 11.0 mm beyond the bottom edge\n");
  EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 3);

  // The calibration of the queue counts, as for a single ticket: 8 mm right and 10 mm down.
  ASSERT_EQ(Brevet("calibrate --printer " + std::string(kMarginsQueue) + " --offset 8.0,10.0").m_status, 0);
  PrintJob("print " + files + " --range 1-1 --printer " + kMarginsQueue, &run, kMarginsQueue);
  EXPECT_EQ(run.m_err,
            "brevet: labels outside the printable area of brevet-cups-margins, printed anyway: page 1, label "
            "\"row\": 9.0 mm beyond the bottom edge\n");
}
