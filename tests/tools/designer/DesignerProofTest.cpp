// A proof from the designer is the ticket that brevet print prints, on the same queue with the
// same calibration: the same labels in the same places on paper.

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <tuple>

#include "brevet/output/Calibration.h"
#include "platform/codepage/CodePage.h"
#include "tests/tools/brevet/BrevetRun.h"
#include "tests/tools/brevet/CupsQueue.h"
#include "tools/designer/MainWindow.h"
#include "tools/designer/PageView.h"

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(BREVET_SOURCE_DIR) / "examples";

class DesignerProof : public CCupsTest {
 protected:
  void SetUp() override {
    CCupsTest::SetUp();
    if (IsSkipped()) return;
    // The calibrations of this test only, for brevet and for the designer in this process.
    m_env = "PLATFORM_REGISTRY='" + (m_dir / "registry").string() + "'";
    ::setenv("PLATFORM_REGISTRY", (m_dir / "registry").c_str(), 1);
  }

  fs::path TakeJob(int before) {
    const fs::path pdf = WaitForJobPdf(m_out, kQueue, before);
    EXPECT_FALSE(pdf.empty()) << "no PDF from cups-pdf in " << m_out;
    if (pdf.empty()) return {};
    const fs::path kept = m_dir / ("job-" + std::to_string(++m_jobs) + ".pdf");
    fs::rename(pdf, kept);
    return kept;
  }

  std::string m_env;
  int m_jobs = 0;
};

TEST_F(DesignerProof, AProofIsWhatBrevetPrintPrintsWithTheCalibration) {
  ASSERT_EQ(
      RunBrevet("calibrate --printer " + std::string(kQueue) + " --offset 3.0,-2.0", m_dir, m_env).m_status,
      0);
  // The sample's second ticket is the first of the data without its first.
  const std::string data = ReadWholeFile(kExamples / "receipt-data.xml");
  const std::size_t first = data.find("  <record>"), second = data.find("  <record>", first + 1);
  ASSERT_NE(second, std::string::npos);
  const fs::path rest = m_dir / "rest.xml";
  std::ofstream(rest, std::ios::binary) << data.substr(0, first) + data.substr(second);

  CMainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_TRUE(window.OpenTemplate(QString::fromStdString((kExamples / "receipt-template.xml").string())));
  ASSERT_TRUE(window.OpenSampleData(QString::fromStdString((kExamples / "receipt-data.xml").string())));
  window.SetPrinter(QString::fromUtf8(kQueue));
  // A message box would wait for a user: it fails the test instead.
  QString message;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      message = modal->windowTitle();
      modal->close();
    }
  });
  watch.start(100);

  const struct {
    int m_scale, m_padding, m_record;
    fs::path m_data;
  } cases[] = {
      {100, 0, 0, kExamples / "receipt-data.xml"},
      // A longer paper, scaled by the printer, with the second ticket.
      {150, 60, 1, rest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_scale);
    int before = LastJobId();
    const CRun printed =
        RunBrevet("print --template '" + (kExamples / "receipt-template.xml").string() + "' --data '" +
                      c.m_data.string() + "' --printer " + kQueue + " --scale " + std::to_string(c.m_scale) +
                      " --bottom-padding " + std::to_string(c.m_padding),
                  m_dir, m_env);
    ASSERT_EQ(printed.m_status, 0) << printed.m_err;
    const fs::path byBrevet = TakeJob(before);

    window.SetPrintSetup(c.m_scale, c.m_padding);
    window.SetSampleRecord(c.m_record);
    before = LastJobId();
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    const fs::path byDesigner = TakeJob(before);
    ASSERT_FALSE(byBrevet.empty());
    ASSERT_FALSE(byDesigner.empty());

    auto words = [](const fs::path& pdf) {
      std::vector<std::tuple<std::string, std::vector<double>>> words;
      for (const CPdfWord& w : ReadPdfWords(pdf))
        words.emplace_back(w.m_text, std::vector<double>{w.m_xMin, w.m_yMin, w.m_xMax, w.m_yMax});
      std::sort(words.begin(), words.end());
      return words;
    };
    const auto expected = words(byBrevet), proof = words(byDesigner);
    EXPECT_GT(expected.size(), 10u);
    ASSERT_EQ(proof.size(), expected.size());
    for (std::size_t i = 0; i < proof.size(); ++i) {
      EXPECT_EQ(std::get<0>(proof[i]), std::get<0>(expected[i])) << i;
      for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(std::get<1>(proof[i])[k], std::get<1>(expected[i])[k], 0.01) << i;
    }
    const CPdfInfo info = ReadPdfInfo(byDesigner), brevets = ReadPdfInfo(byBrevet);
    EXPECT_EQ(info.m_pages, 1);
    EXPECT_NEAR(info.m_width, brevets.m_width, 0.5);
    EXPECT_NEAR(info.m_height, brevets.m_height, 0.5);
    // The padding lengthens the paper: 140 mm and 6 mm more.
    EXPECT_NEAR(info.m_height, (140 + c.m_padding / 10.0) / 25.4 * 72, 1.5);
  }
}

TEST_F(DesignerProof, TheMenusCalibrationSheetIsBrevetsSheetWithItsNumberSaid) {
  const fs::path templatePath = kExamples / "receipt-template.xml";
  ASSERT_EQ(
      RunBrevet("calibrate --printer " + std::string(kQueue) + " --offset 2.0,1.0", m_dir, m_env).m_status,
      0);
  int before = LastJobId();
  const CRun sheet = RunBrevet(
      "calibrate --sheet --printer " + std::string(kQueue) + " --template '" + templatePath.string() + "'",
      m_dir, m_env);
  ASSERT_EQ(sheet.m_status, 0) << sheet.m_err;
  const fs::path byBrevet = TakeJob(before);

  CMainWindow window;
  ASSERT_TRUE(window.OpenTemplate(QString::fromStdString(templatePath.string())));
  window.SetPrinter(QString::fromUtf8(kQueue));
  QAction* print = nullptr;
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->text() == QStringLiteral("打印校准页(&C)...")) print = action;
  }
  ASSERT_NE(print, nullptr);
  QString told;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      told = box->text();
      box->accept();
    }
  });
  watch.start(50);
  before = LastJobId();
  print->trigger();
  const fs::path byDesigner = TakeJob(before);
  ASSERT_FALSE(byBrevet.empty());
  ASSERT_FALSE(byDesigner.empty());
  // The number the readings dialog asks for is the one the sheet carries (brevet says it; the
  // PDF's glyphs carry no text to read it back by).
  const std::string number = std::to_string(CalibrationSheetNumber({20, 10, 10000, 10000}));
  EXPECT_TRUE(told.contains(QString::fromStdString(number))) << told.toStdString();
  EXPECT_NE(sheet.m_out.find("number " + number), std::string::npos) << sheet.m_out;

  // The same words in the same places: rulers, crosses and texts on the template's paper.
  auto words = [](const fs::path& pdf) {
    std::vector<std::tuple<std::string, long, long>> words;
    for (const CPdfWord& w : ReadPdfWords(pdf))
      words.emplace_back(w.m_text, std::lround(w.m_xMin * 100), std::lround(w.m_yMin * 100));
    std::sort(words.begin(), words.end());
    return words;
  };
  const auto expected = words(byBrevet);
  EXPECT_GT(expected.size(), 10u);
  EXPECT_EQ(words(byDesigner), expected);
  const CPdfInfo info = ReadPdfInfo(byDesigner);
  EXPECT_EQ(info.m_pages, 1);
  EXPECT_NEAR(info.m_width, ReadPdfInfo(byBrevet).m_width, 0.5);
  EXPECT_NEAR(info.m_height, ReadPdfInfo(byBrevet).m_height, 0.5);
  // The receipt's paper, 210 x 140 mm, not A4.
  EXPECT_NEAR(info.m_height, 140 / 25.4 * 72, 2);
}

TEST_F(DesignerProof, MarksFollowTheChosenPrintersMargins) {
  if (!QueueExists(kMarginsQueue)) GTEST_SKIP() << "no queue " << kMarginsQueue;
  CMainWindow window;
  ASSERT_TRUE(window.OpenTemplate(QString::fromStdString((kExamples / "receipt-template.xml").string())));
  CDesignDocument& document = *window.Document();
  int payer = -1;
  for (int i = 0; i < document.LabelCount(); ++i) {
    if (document.Label(i).m_name == platform::Utf8ToCodePage("付款单位")) payer = i;
  }
  ASSERT_GE(payer, 0);
  // 4 mm from the paper's left edge: on the paper, but where that queue cannot print (5 mm).
  CLayoutLabel label = document.Label(payer);
  label.m_left = -20;
  ASSERT_TRUE(document.SetLabel(payer, label));
  window.PageView()->Refresh();
  EXPECT_TRUE(window.PageView()->MarkedLabels().empty());
  window.SetPrinter(QString::fromUtf8(kMarginsQueue));
  // And the title, 6 mm from the top edge where that queue leaves 10 mm.
  EXPECT_EQ(window.PageView()->MarkedLabels(), (std::set<int>{0, payer}));
  window.SetPrinter(QString::fromUtf8(kQueue));
  EXPECT_TRUE(window.PageView()->MarkedLabels().empty());
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
