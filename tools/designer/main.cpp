// brevet-designer: places the labels of a ticket template on a picture of its form.

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/gdi/CGdiContext.h"
#include "tools/designer/MainWindow.h"

// Starts the designer: it sets up the application, installs font substitutes and the Chinese
// toolkit translation when that file is found, then reads the command line. The window is created
// and shown first, because the template, sample data and underlay named on the command line are
// loaded into it, in that order. If any of these loads fails, the program exits with 1 before the
// event loop starts. More than one positional argument prints help and exits with 2. The
// underlay's scale comes from --dpi, which defaults to 300. The printer is only passed to the
// window, and its result is not checked.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("brevet-designer"));
  QApplication::setApplicationVersion(QStringLiteral(BREVET_VERSION));
  platform::gdi::InstallFontSubstitutes();
  // The designer speaks Chinese whatever the locale, so the toolkit's buttons (OK, Cancel, Yes) do too.
  QTranslator toolkitTexts;
  if (toolkitTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&toolkitTexts);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("票据模板设计器"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("TEMPLATE"), QStringLiteral("要打开的模板"));
  const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("样例票据数据"),
                                QStringLiteral("FILE"));
  const QCommandLineOption underlay(QStringLiteral("underlay"),
                                    QStringLiteral("表单扫描件（BMP、PNG、JPEG）"), QStringLiteral("IMAGE"));
  const QCommandLineOption dpi(QStringLiteral("dpi"), QStringLiteral("扫描件的分辨率"), QStringLiteral("N"),
                               QStringLiteral("300"));
  const QCommandLineOption printer(QStringLiteral("printer"), QStringLiteral("打印机"),
                                   QStringLiteral("NAME"));
  parser.addOptions({data, underlay, dpi, printer});
  parser.process(app);

  CMainWindow window;
  window.show();
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) parser.showHelp(2);
  if (!positional.isEmpty() && !window.OpenTemplate(positional.front())) return 1;
  if (parser.isSet(data) && !window.OpenSampleData(parser.value(data))) return 1;
  if (parser.isSet(underlay) && !window.OpenUnderlay(parser.value(underlay), parser.value(dpi).toDouble()))
    return 1;
  if (parser.isSet(printer)) window.SetPrinter(parser.value(printer));
  return app.exec();
}
