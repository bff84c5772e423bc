// Dialog templates: dialog units to pixels at the dialog font, and the Qt dialog built from a template.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <climits>
#include <memory>
#include <vector>

#include "platform/gdi/CGdiContext.h"
#include "platform/ui/DialogTemplate.h"

namespace ui = platform::ui;
using Kind = ui::CDialogItem::Kind;

namespace {

class DialogTemplateTest : public ::testing::Test {
 protected:
  // Qt reads QT_QPA_PLATFORM when the application starts, so the offscreen platform is chosen only
  // where none is set, which lets the test run on a host without a display.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
  }
  void TearDown() override { m_app.reset(); }

  // QApplication keeps references to argc and argv for its whole life, so they are fixture members
  // that outlive m_app rather than locals of SetUp.
  int m_argc = 1;
  // Twenty letters plus the terminating null make 21 chars.
  char m_name[21] = "dialog_template_test";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
};

// Each of x, y, width and height is converted on its own. With base {6, 12}, {1, 4, 3, 1} gives
// left 1.5 → 2 and width 4.5 → 5, so the right edge is 7 rather than the 6 that converting 4
// dialog units would give.
QRect Pixels(ui::CDialogRect dlu, ui::CDialogBaseUnits base) {
  const platform::gdi::CRect r = ui::DialogUnitsToPixels(dlu, base);
  return QRect(r.left, r.top, r.Width(), r.Height());
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  // Each case is number * numerator / denominator rounded half away from zero. A result that does
  // not fit an int, such as INT_MAX * 2, and a zero denominator both give -1.
  for (const Case& c :
       {Case{1, 6, 4, 2},                                                                // 1.5
        Case{-1, 6, 4, -2}, Case{1, -6, 4, -2}, Case{-1, -6, -4, -2}, Case{3, 7, 4, 5},  // 5.25
        Case{7, 17, 8, 15},                                                              // 14.875
        Case{8, 96, 72, 11},                       // 10.67: 8 points at 96 dots per inch
        Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        Case{INT_MAX, 2, 1, -1}, Case{5, 1, 0, -1}}) {
    EXPECT_EQ(ui::MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
  }
}

// The base units are those of the installed faces the table picks (AR PL UMing for both, whose
// letters are half-width as 宋体's: 6 x 12 for a 12-pixel font, as 宋体 gives).
TEST_F(DialogTemplateTest, DialogUnitsToPixelsAtTheDialogFont) {
  struct Case {
    const char* face;
    int pointSize, dpi;
    ui::CDialogBaseUnits base;
    ui::CDialogRect dlu;
    QRect pixels;
  };
  // x and width are scaled by base.m_x / 4 and y and height by base.m_y / 8. For example, 242 * 6
  // / 4 = 363 and 47 * 11 / 8 = 64.625 → 65.
  for (const Case& c : {
           // 9 points at 96 dpi: a 12-pixel font
           Case{"宋体", 9, 96, {6, 12}, {242, 7, 50, 16}, QRect(363, 11, 75, 24)},
           Case{"宋体", 9, 96, {6, 12}, {0, 0, 299, 83}, QRect(0, 0, 449, 125)},
           Case{"宋体", 9, 96, {6, 12}, {1, 4, 3, 1}, QRect(2, 6, 5, 2)},
           // 8 points at 96 dpi: an 11-pixel font; halves round away from zero
           Case{"MS Shell Dlg", 8, 96, {6, 11}, {142, 47, 50, 14}, QRect(213, 65, 75, 19)},
           Case{"MS Shell Dlg", 8, 96, {6, 11}, {1, 1, 3, 1}, QRect(2, 1, 5, 1)},
           Case{"MS Shell Dlg", 8, 96, {6, 11}, {-2, -1, 0, 0}, QRect(-3, -1, 0, 0)},
           // a finer screen: a 15-pixel font
           Case{"宋体", 9, 120, {8, 15}, {242, 7, 50, 16}, QRect(484, 13, 100, 30)},
       }) {
    // The font's pixel height is its point size scaled from 72 to dpi: 9 at 96 gives 12, 8 at 96
    // gives 10.67 → 11, and 9 at 120 gives 15.
    const ui::CDialogBaseUnits base = ui::DialogBaseUnits(c.face, c.pointSize, c.dpi);
    EXPECT_EQ(base, c.base) << c.face << " " << c.pointSize << " at " << c.dpi << ": " << base.m_x << " x "
                            << base.m_y;
    // The conversion uses the table's base rather than the one just measured, so a wrong font
    // measurement fails only the line above.
    EXPECT_EQ(Pixels(c.dlu, c.base), c.pixels) << c.face << " " << c.dlu.m_x << "," << c.dlu.m_y;
  }
}

TEST_F(DialogTemplateTest, BuildsEveryControlKindAtItsConvertedRectFoundById) {
  const ui::CDialogTemplate dialogTemplate{42,
                                           "标题 Caption",
                                           "MS Shell Dlg",
                                           8,
                                           200,
                                           100,
                                           false,
                                           {
                                               {Kind::Icon, -1, "", {5, 5, 20, 20}, 7},
                                               {Kind::Static, -1, "文字：", {30, 5, 60, 8}},
                                               {Kind::DefPushButton, 1, "确定", {140, 5, 50, 14}},
                                               {Kind::PushButton, 2, "取消", {140, 22, 50, 14}},
                                               {Kind::PushButton, 1002, "更多", {140, 39, 50, 14}},
                                               {Kind::Edit, 1000, "", {30, 20, 100, 14}},
                                               {Kind::AutoCheckBox, 1001, "勾选", {30, 40, 64, 10}},
                                           }};
  std::vector<int> iconsAsked;
  // The loader records each icon number it is asked for and answers with a 32 x 32 pixmap, which
  // is larger than the icon's 20 x 20 dialog units.
  const ui::IconLoader icons = [&](int icon) {
    iconsAsked.push_back(icon);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::blue);
    return pixmap;
  };
  auto dialog = ui::CreateDialogFromTemplate(dialogTemplate, nullptr, icons);
  // The dialog is built at the screen's vertical dpi, so the expected pixels use the base units of
  // that dpi rather than a fixed 96.
  const ui::CDialogBaseUnits base = ui::DialogBaseUnits("MS Shell Dlg", 8, ui::ScreenDpiY());

  // The template's numeric id becomes the dialog's object name in decimal.
  EXPECT_EQ(dialog->objectName(), "42");
  EXPECT_EQ(dialog->windowTitle(), "标题 Caption");
  EXPECT_EQ(dialog->windowType(), Qt::Dialog);
  EXPECT_EQ(dialog->size(), Pixels({0, 0, 200, 100}, base).size());
  // Equal minimum and maximum sizes mean the user cannot resize the dialog.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "fixed size";
  // The face name stays the requested family; it resolves as the drawing layer resolves it.
  EXPECT_EQ(dialog->font().family(), "MS Shell Dlg");
  platform::gdi::CFontSpec spec;
  spec.m_faceName = "MS Shell Dlg";
  EXPECT_EQ(QFontInfo(dialog->font()).family().toStdString(),
            platform::gdi::CGdiFont::Create(spec)->ResolvedFamily());

  struct Control {
    int id;
    const char* className;
    const char* text;
    ui::CDialogRect dlu;
  };
  // Only controls with an id are listed; the icon and the static text carry -1 and are checked
  // after this loop.
  for (const Control& c : {Control{1, "QPushButton", "确定", {140, 5, 50, 14}},
                           Control{2, "QPushButton", "取消", {140, 22, 50, 14}},
                           Control{1002, "QPushButton", "更多", {140, 39, 50, 14}},
                           Control{1000, "QLineEdit", "", {30, 20, 100, 14}},
                           Control{1001, "QCheckBox", "勾选", {30, 40, 64, 10}}}) {
    QWidget* control = ui::GetDlgItem(*dialog, c.id);
    ASSERT_NE(control, nullptr) << c.id;
    EXPECT_STREQ(control->metaObject()->className(), c.className) << c.id;
    EXPECT_EQ(control->geometry(), Pixels(c.dlu, base)) << c.id;
    EXPECT_EQ(control->property("dlgCtrlId").toInt(), c.id);
    // Only buttons are checked for their text; the edit's text is empty in the template.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), c.text) << c.id;
    }
  }
  EXPECT_TRUE(qobject_cast<QPushButton*>(ui::GetDlgItem(*dialog, 1))->isDefault());
  EXPECT_FALSE(qobject_cast<QPushButton*>(ui::GetDlgItem(*dialog, 1002))->isDefault());
  auto* check = qobject_cast<QCheckBox*>(ui::GetDlgItem(*dialog, 1001));
  // An auto check box changes its own state on a click, with no handler involved.
  check->click();
  EXPECT_TRUE(check->isChecked()) << "ticks itself";
  EXPECT_EQ(ui::GetDlgItem(*dialog, 999), nullptr);
  EXPECT_EQ(ui::GetDlgItem(*dialog, -1), nullptr) << "controls without an id are not found by id";

  // The controls without an id: the text, and the icon at its own size.
  QLabel* text = nullptr;
  QLabel* icon = nullptr;
  // The dialog holds exactly two labels. The one without a pixmap is the text, and the other is
  // the icon.
  for (QLabel* label : dialog->findChildren<QLabel*>()) (label->pixmap().isNull() ? text : icon) = label;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "文字：");
  EXPECT_EQ(text->geometry(), Pixels({30, 5, 60, 8}, base));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(iconsAsked, std::vector<int>{7});
  // The icon keeps its template position but takes the pixmap's own size instead of its converted
  // rect.
  EXPECT_EQ(icon->geometry(), QRect(Pixels({5, 5, 20, 20}, base).topLeft(), QSize(32, 32)));

  // Without a command handler OK accepts and Cancel rejects; another button does nothing.
  qobject_cast<QPushButton*>(ui::GetDlgItem(*dialog, 1002))->click();
  EXPECT_EQ(dialog->result(), 0);
  qobject_cast<QPushButton*>(ui::GetDlgItem(*dialog, 1))->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  qobject_cast<QPushButton*>(ui::GetDlgItem(*dialog, 2))->click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);

  // With one, every button reports its id and the dialog stays open.
  QDialog handled;
  std::vector<int> commands;
  // BuildDialog fills a dialog that already exists. The handler receives each button's id in click
  // order instead of the dialog accepting or rejecting.
  ui::BuildDialog(handled, dialogTemplate, icons, [&](int id) { commands.push_back(id); });
  for (int id : {1, 2, 1002}) qobject_cast<QPushButton*>(ui::GetDlgItem(handled, id))->click();
  EXPECT_EQ(commands, (std::vector<int>{1, 2, 1002}));
  EXPECT_EQ(handled.result(), 0);
}

TEST_F(DialogTemplateTest, AChildTemplateMakesAPageWithoutCaption) {
  // The true flag marks a child template; it has no caption and no items.
  const ui::CDialogTemplate page{200, "", "宋体", 9, 250, 62, true, {}};
  QWidget host;
  auto dialog = ui::CreateDialogFromTemplate(page, &host);
  // With a parent and the child flag, the result is embedded in the host as a page rather than
  // shown as a top-level window.
  EXPECT_FALSE(dialog->isWindow()) << "a child of its parent, not a dialog window";
  EXPECT_TRUE(dialog->windowTitle().isEmpty());
  EXPECT_EQ(dialog->size(), Pixels({0, 0, 250, 62}, ui::DialogBaseUnits("宋体", 9, ui::ScreenDpiY())).size());
}

}  // namespace
