// halwick-client: the workstation program.
#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "client/Automation.h"
#include "client/HalwickClientApp.h"
#include "client/MainFrame.h"
#include "platform/browser/BrowserEngine.h"

int main(int argc, char* argv[]) {
  platform::PrepareBrowserEngine("halwick-client");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  // The toolkit's own dialogs (print preview, page setup) speak the user's language.
  QTranslator toolkitTexts;
  if (toolkitTexts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&toolkitTexts);
  }
  // Dialog fonts of the templates, on this system's CJK faces.
  QFont::insertSubstitutions(QStringLiteral("宋体"),
                             {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
  QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                             {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});

  CHalwickClientApp theApp;
  int status = 1;
  if (theApp.InitInstance()) {
    CAutomation automation;
    automation.Start();
    status = QApplication::exec();
  }
  // Frames that pages opened go with the program; their pages before the engine.
  QList<QPointer<CMainFrame>> frames;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* frame = qobject_cast<CMainFrame*>(widget)) frames << frame;
  }
  for (const QPointer<CMainFrame>& frame : frames) delete frame.data();
  const int exitCode = theApp.ExitInstance();
  return status != 0 ? status : exitCode;
}
