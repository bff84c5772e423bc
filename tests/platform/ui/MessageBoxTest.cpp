// In a widget application the message service shows a modal box: exclamation icon, OK, the title.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"
#include "platform/ui/MessageBox.h"

namespace {

TEST(MessageBoxes, ModalExclamationOkWithTheTitle) {
  int argc = 1;
  char name[] = "ui_gui_test";
  char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Installing routes platform::ShowMessage to a modal QMessageBox.
  ASSERT_TRUE(platform::ui::InstallMessageBoxes());
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  // A zero-delay timer fires once the modal box runs its own event loop. It reads the box that is
  // open and accepts it, which lets ShowMessage return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = static_cast<int>(box->standardButtons());
    box->accept();
  });
  // ShowMessage takes text in the current code page, so the UTF-8 literal is converted first; the
  // box shows it again as Unicode.
  platform::ShowMessage(platform::Utf8ToCodePage("对不起，打印数据为空！"));
  EXPECT_EQ(title, QStringLiteral("Brevet"));
  EXPECT_EQ(text, QStringLiteral("对不起，打印数据为空！"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(buttons, static_cast<int>(QMessageBox::Ok));
  // Clearing the handler keeps later tests in the process from opening boxes.
  platform::SetMessageHandler({});
}

}  // namespace
