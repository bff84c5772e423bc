/*
 * Routes the message service to warning boxes owned by the current dialog owner. The static
 * initializer installs the handler once per process; a call made before a QApplication exists
 * returns false without touching it, so a later call can still install it.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"
#include "platform/ui/DialogOwner.h"

namespace platform::ui {

bool InstallMessageBoxes() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  static const bool installed = [] {
    SetMessageHandler([](std::string_view caption, std::string_view text) {
      const std::string c = CodePageToUtf8(caption), t = CodePageToUtf8(text);
      RunDialog(new QMessageBox(QMessageBox::Warning, QString::fromUtf8(c.data(), qsizetype(c.size())),
                                QString::fromUtf8(t.data(), qsizetype(t.size())), QMessageBox::Ok,
                                DialogOwner()));
    });
    return true;
  }();
  return installed;
}

}  // namespace platform::ui
