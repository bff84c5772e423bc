// The designer as an author uses it: keys and mouse on the page, the property panel, undo and redo,
// saving; and its page compared with the control's preview of the same template and data.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "brevet/device/CalibrationStore.h"
#include "brevet/output/Renderer.h"
#include "platform/codepage/CodePage.h"
#include "tests/tools/brevet/BrevetRun.h"
#include "tools/designer/MainWindow.h"
#include "tools/designer/PageRender.h"
#include "tools/designer/PageView.h"
#include "tools/designer/PropertyPanel.h"

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(BREVET_SOURCE_DIR) / "examples";

std::string ReadBytes(const fs::path& path) { return ReadWholeFile(path); }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class DesignerWindow : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("brevet-designer-ui-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    m_template = m_dir / "receipt-template.xml";
    fs::copy_file(kExamples / "receipt-template.xml", m_template);
    m_window.resize(1400, 900);
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    ASSERT_TRUE(m_window.OpenTemplate(QString::fromStdString(m_template.string())));
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  int LabelNamed(const char* utf8) const {
    const CDesignDocument& document = *m_window.Document();
    for (int i = 0; i < document.LabelCount(); ++i) {
      if (document.Label(i).m_name == platform::Utf8ToCodePage(utf8)) return i;
    }
    ADD_FAILURE() << "no label " << utf8;
    return -1;
  }
  QWidget* Page() const { return m_window.PageView()->viewport(); }
  QAction* ActionNamed(const QString& text) const {
    for (QAction* action : m_window.findChildren<QAction*>()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }
  QPoint Inside(int label) const { return m_window.PageView()->LabelViewRect(label).center().toPoint(); }

  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(Page(), Qt::LeftButton, {}, from);
    // Two steps, as a hand moves.
    QTest::mouseMove(Page(), (from + to) / 2);
    QTest::mouseMove(Page(), to);
    QTest::mouseRelease(Page(), Qt::LeftButton, {}, to);
  }

  fs::path m_dir, m_template;
  CMainWindow m_window;
};

TEST_F(DesignerWindow, KeysMouseAndPanelEditsSaveAsExactlyThoseItems) {
  const std::string original = ReadBytes(m_template);
  CPageView* view = m_window.PageView();
  EXPECT_EQ(QApplication::focusWidget(), view) << "the page has the keyboard focus once a template opens";

  const int payer = LabelNamed("付款单位");  // at 0, 120; 700 x 26; left-aligned without an item for it
  QTest::mouseClick(Page(), Qt::LeftButton, {}, Inside(payer));
  ASSERT_EQ(view->Selection(), std::vector<int>{payer});
  for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_Right);  // left 3
  QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);            // top 130
  Drag(Inside(payer), Inside(payer) + QPoint(20, 4));                // 23, 134 at 100 %
  const QRectF box = view->LabelViewRect(payer);
  const QPoint corner = box.bottomRight().toPoint();
  Drag(corner, corner + QPoint(-100, 6));  // 600 x 32
  EXPECT_TRUE(view->MarkedLabels().empty());

  QComboBox* align = m_window.Panel()->AlignBox();
  align->setFocus();
  QTest::keyClick(align, Qt::Key_Down);  // right-aligned
  EXPECT_EQ(m_window.Document()->Label(payer).m_textAlign, kAlignRight);
  QTest::keyClick(&m_window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(m_window.Document()->Label(payer).m_textAlign, 0);
  QTest::keyClick(&m_window, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(m_window.Document()->Label(payer).m_textAlign, kAlignRight);
  QTest::keyClick(&m_window, Qt::Key_S, Qt::ControlModifier);

  const std::string expected = Replaced(
      original,
      "      <LEFT>0</LEFT>\n      <TOP>120</TOP>\n      <WIDTH>700</WIDTH>\n      <HEIGHT>26</HEIGHT>\n"
      "      <FONT_SET>正文</FONT_SET>\n",
      "      <LEFT>23</LEFT>\n      <TOP>134</TOP>\n      <WIDTH>600</WIDTH>\n      <HEIGHT>32</HEIGHT>\n"
      "      <FONT_SET>正文</FONT_SET>\n      <TEXTALIGN>1</TEXTALIGN>\n");
  EXPECT_EQ(ReadBytes(m_template), expected);
  EXPECT_FALSE(m_window.Document()->IsModified());
}

TEST_F(DesignerWindow, TabWalksTheLabelsInDocumentOrder) {
  CPageView* view = m_window.PageView();
  const int count = m_window.Document()->LabelCount();
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(view->Current(), 0);
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(view->Current(), 1);
  QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(view->Current(), count - 1);
  EXPECT_EQ(QApplication::focusWidget(), view);
}

TEST_F(DesignerWindow, ALabelDraggedOutsideThePrintableAreaIsMarked) {
  CPageView* view = m_window.PageView();
  const int payer = LabelNamed("付款单位");
  // 60 units left of the left margin of 40: 20 units (4 mm) beyond the paper's edge.
  Drag(Inside(payer), Inside(payer) + QPoint(-60, 0));
  ASSERT_EQ(view->MarkedLabels(), std::set<int>{payer});
  // The mark is on the page where the label is: red in its box.
  const QImage shown = view->viewport()->grab().toImage();
  const QRect box = view->LabelViewRect(payer).toRect().intersected(shown.rect());
  int red = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = shown.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
    }
  }
  EXPECT_GT(red, box.width());
  // Dragged back, it is not.
  Drag(Inside(payer), Inside(payer) + QPoint(60, 0));
  EXPECT_TRUE(view->MarkedLabels().empty());
}

TEST_F(DesignerWindow, ThePageIsTheControlsPreviewInTheLabelArea) {
  const fs::path data = kExamples / "receipt-data.xml";
  const fs::path png = m_dir / "preview.png";
  const CRun run = RunBrevet("preview --template '" + m_template.string() + "' --data '" + data.string() +
                                 "' --out '" + png.string() + "'",
                             m_dir);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  const QImage preview = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(preview.isNull());

  ASSERT_TRUE(m_window.OpenSampleData(QString::fromStdString(data.string())));
  const QImage page = m_window.PageView()->PageImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(page.isNull());

  // Every label of the first ticket, where the preview draws its first page: 50 pixels down.
  std::string problem;
  const auto document =
      PrepareDesignPage(CloneLayout(m_window.Document()->Layout()), m_window.Document()->CodePageText(),
                        platform::Utf8ToCodePage(ReadBytes(data)), 0, problem);
  ASSERT_TRUE(problem.empty()) << problem;
  const CPageLayout& settings = *document->m_pageSettings;
  const QRect inside(1, 1, settings.m_width - 2, settings.m_height - 2);
  long long compared = 0, differing = 0;
  for (const CLayoutLabel& label : document->m_pages.front()->m_labels) {
    const CRect r = LabelRect(label, settings, 100, 0);
    const QRect area = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)).intersected(inside);
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        ++compared;
        if (page.pixel(x, y) != preview.pixel(x, y + 50)) ++differing;
      }
    }
  }
  EXPECT_GT(compared, 100000);
  EXPECT_EQ(differing, 0);
  // And the labels are there to compare: the first ticket's number in black.
  int dark = 0;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 80;
  }
  EXPECT_GT(dark, 1000);
}

TEST_F(DesignerWindow, TheChosenSampleTicketFillsThePage) {
  const std::string data = ReadBytes(kExamples / "receipt-data.xml");
  // The same data without its first ticket: its first page is the sample's second ticket.
  const std::size_t first = data.find("  <record>"), second = data.find("  <record>", first + 1);
  ASSERT_NE(second, std::string::npos);
  const fs::path rest = m_dir / "rest.xml";
  std::ofstream(rest, std::ios::binary) << data.substr(0, first) + data.substr(second);
  ASSERT_TRUE(m_window.OpenSampleData(QString::fromStdString(rest.string())));
  const QImage secondAlone = m_window.PageView()->PageImage();

  ASSERT_TRUE(m_window.OpenSampleData(QString::fromStdString((kExamples / "receipt-data.xml").string())));
  EXPECT_EQ(m_window.PageView()->SampleRecordCount(), 3);
  const QImage firstTicket = m_window.PageView()->PageImage();
  EXPECT_NE(firstTicket, secondAlone);
  m_window.SetSampleRecord(1);
  EXPECT_EQ(m_window.PageView()->PageImage(), secondAlone);
  // Opening a sample again starts at its first ticket.
  ASSERT_TRUE(m_window.OpenSampleData(QString::fromStdString((kExamples / "receipt-data.xml").string())));
  EXPECT_EQ(m_window.PageView()->PageImage(), firstTicket);
}

TEST_F(DesignerWindow, MarksFollowTheScaleAndBottomPaddingOfAPrint) {
  CPageView* view = m_window.PageView();
  CDesignDocument& document = *m_window.Document();
  const int payer = LabelNamed("付款单位");
  const CPageLayout& page = *document.Layout().m_page;
  // 2 mm beyond the paper's bottom edge: a longer custom paper holds it.
  CLayoutLabel label = document.Label(payer);
  label.m_top = page.m_height - page.m_topMargin - label.m_labelHeight + 10;
  ASSERT_TRUE(document.SetLabel(payer, label));
  view->Refresh();
  const struct {
    int m_scale, m_padding;
    bool m_payerMarked;
    std::size_t m_atLeast;
  } cases[] = {
      {100, 0, true, 1},
      {100, 40, false, 0},  // 4 mm more paper
      {150, 40, true, 2},   // the device scale stretches the page beyond the paper
      {250, 40, true, 2},   // and so does the output scale 400
  };
  for (const auto& c : cases) {
    m_window.SetPrintSetup(c.m_scale, c.m_padding);
    EXPECT_EQ(view->MarkedLabels().count(payer) == 1, c.m_payerMarked) << c.m_scale << " " << c.m_padding;
    EXPECT_GE(view->MarkedLabels().size(), c.m_atLeast) << c.m_scale << " " << c.m_padding;
    if (!c.m_payerMarked) {
      EXPECT_TRUE(view->MarkedLabels().empty()) << c.m_scale << " " << c.m_padding;
    }
  }
}

TEST_F(DesignerWindow, TheUnderlayBecomesTheBackgroundAsABitmapTheRendererDraws) {
  // The scan at 100 dpi: the table's top rule runs 38 mm down, from 8 to 202 mm across.
  ASSERT_TRUE(m_window.OpenUnderlay(QString::fromStdString((kExamples / "receipt-form.png").string()), 100));
  auto ruleAt = [](const QImage& page, int x) {
    for (int y = 180; y < 200; ++y) {
      const QColor c = page.pixelColor(x, y);
      if (c.red() > c.green() + 40) return true;
    }
    return false;
  };
  EXPECT_FALSE(ruleAt(m_window.PageView()->PageImage(), 500)) << "an underlay is not the page";
  const fs::path bitmap = m_dir / "form.bmp";
  ASSERT_TRUE(m_window.MakeUnderlayBackground(QString::fromStdString(bitmap.string())));
  EXPECT_EQ(QImage(QString::fromStdString(bitmap.string())).size(), QSize(1050, 700));
  EXPECT_TRUE(ruleAt(m_window.PageView()->PageImage(), 500));
  QTest::keyClick(&m_window, Qt::Key_S, Qt::ControlModifier);
  const std::string original = ReadBytes(kExamples / "receipt-template.xml");
  EXPECT_EQ(ReadBytes(m_template),
            Replaced(original, "<BK_IMAGE></BK_IMAGE>", "<BK_IMAGE>" + bitmap.string() + "</BK_IMAGE>"));
}

TEST_F(DesignerWindow, TheUnderlaysTwoPointsAreClickedOnThePage) {
  ASSERT_TRUE(m_window.OpenUnderlay(QString::fromStdString((kExamples / "receipt-form.png").string()), 100));
  CPageView* view = m_window.PageView();
  const QTransform atDpi = view->UnderlayToUnits();
  QAction* scale = ActionNamed(QStringLiteral("底图比例(&K)..."));
  ASSERT_NE(scale, nullptr);
  scale->trigger();
  auto* dialog = m_window.findChild<QDialog*>(QStringLiteral("underlayScale"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  const auto spin = [&](int point, int i) {
    return dialog->findChild<QDoubleSpinBox*>(QStringLiteral("point%1_%2").arg(point).arg(i));
  };
  // Two places of the scan, clicked where the page shows them; a click without a pick selects.
  const QPointF clicked[] = {QPointF(100, 100), QPointF(900, 600)};
  for (int point = 1; point <= 2; ++point) {
    dialog->findChild<QPushButton*>(QStringLiteral("pick%1").arg(point))->click();
    EXPECT_TRUE(view->IsPicking());
    QTest::mouseClick(Page(), Qt::LeftButton, {}, view->UnitToView(clicked[point - 1]).toPoint());
    EXPECT_FALSE(view->IsPicking());
    // The pixel of the scan under the click, as the page shows it at 100 dpi.
    const QPointF pixel = atDpi.inverted().map(clicked[point - 1]);
    EXPECT_NEAR(spin(point, 1)->value(), pixel.x(), 1.0);
    EXPECT_NEAR(spin(point, 2)->value(), pixel.y(), 1.0);
  }
  EXPECT_TRUE(view->Selection().empty()) << "a pick is no selection";
  // Those places belong 10 mm and 190 mm across, 10 mm and 130 mm down on the form.
  spin(1, 3)->setValue(10);
  spin(1, 4)->setValue(10);
  spin(2, 3)->setValue(190);
  spin(2, 4)->setValue(130);
  const QPointF pixel1(spin(1, 1)->value(), spin(1, 2)->value()),
      pixel2(spin(2, 1)->value(), spin(2, 2)->value());
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  QApplication::processEvents();
  const QTransform placed = view->UnderlayToUnits();
  EXPECT_NEAR(placed.map(pixel1).x(), 50, 1e-6);
  EXPECT_NEAR(placed.map(pixel1).y(), 50, 1e-6);
  EXPECT_NEAR(placed.map(pixel2).x(), 950, 1e-6);
  EXPECT_NEAR(placed.map(pixel2).y(), 650, 1e-6);
  EXPECT_EQ(m_window.findChild<QDialog*>(QStringLiteral("underlayScale")), nullptr) << "closed once placed";
}

TEST_F(DesignerWindow, EscapeGivesUpAPick) {
  ASSERT_TRUE(m_window.OpenUnderlay(QString::fromStdString((kExamples / "receipt-form.png").string()), 100));
  CPageView* view = m_window.PageView();
  bool picked = false;
  QObject::connect(view, &CPageView::PointPicked, [&] { picked = true; });
  view->PickPoint();
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->IsPicking());
  const int payer = LabelNamed("付款单位");
  QTest::mouseClick(Page(), Qt::LeftButton, {}, Inside(payer));
  EXPECT_FALSE(picked);
  EXPECT_EQ(view->Selection(), std::vector<int>{payer});
}

TEST_F(DesignerWindow, MeasuredCrossesOfTheSheetBecomeThePrintersCalibrationOnce) {
  ::setenv("PLATFORM_REGISTRY", (m_dir / "registry").c_str(), 1);
  const int uncalibrated = CalibrationSheetNumber({});
  QString said;
  EXPECT_FALSE(m_window.StoreMeasuredCalibration({uncalibrated, {21, 20, 191, 120}}, said)) << "no printer";
  const char* const printer = "designer-test-printer";
  m_window.SetPrinter(QString::fromUtf8(printer));
  // On the receipt's 210 x 140 mm paper the crosses belong at 20, 20 and 190, 120 mm: swapped
  // crosses, or the number of no sheet printed with the calibration in force, change nothing.
  EXPECT_FALSE(m_window.StoreMeasuredCalibration({uncalibrated, {190, 120, 20, 20}}, said));
  EXPECT_FALSE(m_window.StoreMeasuredCalibration({uncalibrated + 1, {21, 20, 191, 120}}, said));
  EXPECT_FALSE(ReadCalibration(printer).m_source.has_value());
  // Both found 1 mm to the right: every ticket goes 1 mm left from now on.
  EXPECT_TRUE(m_window.StoreMeasuredCalibration({uncalibrated, {21, 20, 191, 120}}, said))
      << said.toStdString();
  const CCalibration once{-10, 0, 10000, 10000};
  EXPECT_EQ(ReadCalibration(printer).m_calibration, once);
  EXPECT_EQ(ReadCalibration(printer).m_source, ECalibrationPart::kUser);
  // The same sheet's readings again would move tickets 2 mm: refused, the calibration stays.
  EXPECT_FALSE(m_window.StoreMeasuredCalibration({uncalibrated, {21, 20, 191, 120}}, said));
  EXPECT_TRUE(said.contains(QString::number(uncalibrated))) << said.toStdString();
  EXPECT_EQ(ReadCalibration(printer).m_calibration, once);
  // A sheet printed with it, found where it belongs, keeps it.
  EXPECT_TRUE(m_window.StoreMeasuredCalibration({CalibrationSheetNumber(once), {20, 20, 190, 120}}, said));
  EXPECT_EQ(ReadCalibration(printer).m_calibration, once);
  ::unsetenv("PLATFORM_REGISTRY");
}

TEST_F(DesignerWindow, TheReadingsDialogAsksForTheSheetNumber) {
  ::setenv("PLATFORM_REGISTRY", (m_dir / "registry").c_str(), 1);
  const char* const printer = "designer-test-printer";
  m_window.SetPrinter(QString::fromUtf8(printer));
  QAction* enter = ActionNamed(QStringLiteral("输入校准页测量值(&M)..."));
  ASSERT_NE(enter, nullptr);
  bool okEnabledWithoutNumber = true;
  QString told;
  // The dialog is modal: it is filled in once it shows, and the message after it read and closed.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    okEnabledWithoutNumber = ok->isEnabled();
    dialog->findChild<QLineEdit*>(QStringLiteral("sheetNumber"))
        ->setText(QString::number(CalibrationSheetNumber({})));
    const double readings[] = {21, 20, 191, 120};
    for (int i = 0; i < 4; ++i)
      dialog->findChild<QDoubleSpinBox*>(QStringLiteral("reading%1").arg(i + 1))->setValue(readings[i]);
    ok->click();
  });
  // What the designer tells after it is read and closed.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      told = box->text();
      box->accept();
    }
  });
  watch.start(50);
  enter->trigger();
  EXPECT_FALSE(okEnabledWithoutNumber);
  EXPECT_TRUE(told.contains(QStringLiteral("校准已保存"))) << told.toStdString();
  EXPECT_EQ(ReadCalibration(printer).m_calibration, (CCalibration{-10, 0, 10000, 10000}));
  ::unsetenv("PLATFORM_REGISTRY");
}

TEST_F(DesignerWindow, DuplicateAndDeleteThroughTheirShortcutsAreEditsToUndo) {
  const std::string original = ReadBytes(m_template);
  CPageView* view = m_window.PageView();
  CDesignDocument& document = *m_window.Document();
  const int count = document.LabelCount();
  const int payer = LabelNamed("付款单位");
  view->SetSelection({payer});
  const CLayoutLabel before = document.Label(payer);
  QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(document.LabelCount(), count + 1);
  // The copy is selected, a little below and to the right, and otherwise the same label.
  ASSERT_EQ(view->Selection().size(), 1u);
  const int copy = view->Current();
  EXPECT_NE(copy, payer);
  CLayoutLabel expected = before;
  expected.m_left += 10;
  expected.m_top += 10;
  EXPECT_EQ(LabelItems(document.Label(copy)), LabelItems(expected));
  // Delete removes the selected copy; undo brings it back, redo takes it away again.
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(document.LabelCount(), count);
  EXPECT_TRUE(view->Selection().empty());
  m_window.UndoAction()->trigger();
  EXPECT_EQ(document.LabelCount(), count + 1);
  m_window.RedoAction()->trigger();
  EXPECT_EQ(document.LabelCount(), count);
  // Deleting the original too, and undoing both, gives the template back byte for byte.
  view->SetSelection({payer});
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(document.LabelCount(), count - 1);
  for (int i = 0; i < document.LabelCount(); ++i)
    EXPECT_NE(document.Label(i).m_name, platform::Utf8ToCodePage("付款单位"));
  m_window.UndoAction()->trigger();
  m_window.UndoAction()->trigger();
  m_window.UndoAction()->trigger();
  EXPECT_EQ(document.LabelCount(), count);
  QTest::keyClick(&m_window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadBytes(m_template), original);
}

TEST_F(DesignerWindow, AnUntouchedTemplateSavesAsItWas) {
  const std::string original = ReadBytes(m_template);
  CPageView* view = m_window.PageView();
  // Selected, moved and moved back: the same text again.
  QTest::keyClick(view, Qt::Key_Tab);
  QTest::keyClick(view, Qt::Key_Right);
  QTest::keyClick(view, Qt::Key_Left);
  QTest::keyClick(&m_window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadBytes(m_template), original);
}

}  // namespace

int main(int argc, char** argv) {
  // Listing the tests needs no display either; a display is used only when one is asked for.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
