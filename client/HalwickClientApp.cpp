#include "client/HalwickClientApp.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "client/AboutDlg.h"
#include "client/MainFrame.h"
#include "client/Resource.h"
#include "client/Resources.h"
#include "client/StartPage.h"
#include "client/TemplateDialog.h"
#include "client/WebBrowserView.h"
#include "platform/browser/BrowserEngine.h"
#include "platform/gdi/CGdiContext.h"

namespace {

// The first start, before any settings file: a page of the program's own that says how to set the
// server's address, instead of the engine's error for a server the built-in address does not reach.
QString FirstStartPageHtml() {
  return QStringLiteral(
             "<!doctype html><html><head><meta charset=\"utf-8\"><title>首次使用</title></head><body>"
             "<h1>欢迎使用 HALWICK 工作站</h1>"
             "<p>还没有设置服务器地址。请打开菜单 <b>工具 → "
             "客户端设置</b>，在“首页”中输入应用服务器的首页地址"
             "（例如 "
             "http://erp.example.com:8080/bpm/portal/login.jsp），保留“加入信任站点”的勾选，然后按“确定”。</"
             "p>"
             "<p>设置保存在 <code>%1</code> 中，以后每次启动都直接打开该首页。</p></body></html>")
      .arg(QDir::toNativeSeparators(SettingsFilePath()).toHtmlEscaped());
}

const char kUsage[] =
    "usage: halwick-client [--help | --version]\n"
    "The workstation program of the HALWICK enterprise application platform. It opens the start page\n"
    "stored in halwick.ini in the current folder (section [Halwick], key StartPage); set it with\n"
    "工具 → 客户端设置 in the program. It needs a display: start it on a desktop, or without one\n"
    "under xvfb-run -a.\n";

// The toolkit aborts with advice to reinstall when it has no display to open: say what is missing
// instead. Only the window systems that need a server are checked; offscreen and the like need none.
bool HasDisplay(std::string& missing) {
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  const std::string platform =
      platformName ? std::string(platformName).substr(0, std::string(platformName).find(':')) : "";
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasX = display != nullptr && *display != '\0';
  const bool hasWayland = wayland != nullptr && *wayland != '\0';
  if (platform.empty() && !hasX && !hasWayland) {
    missing = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  if ((platform == "xcb" || (platform.empty() && !hasWayland)) && !hasX) {
    missing = "DISPLAY is not set";
    return false;
  }
  if (platform == "wayland" && !hasWayland) {
    missing = "WAYLAND_DISPLAY is not set";
    return false;
  }
  // A local X display ":N" is a socket of the X server; one that is not there has no server.
  if (hasX && (platform.empty() || platform == "xcb") && !hasWayland && display[0] == ':') {
    const std::string number = std::string(display + 1).substr(0, std::string(display + 1).find('.'));
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + QString::fromStdString(number);
    if (!QFileInfo::exists(socket)) {
      missing = std::string("no X server answers on DISPLAY=") + display;
      return false;
    }
  }
  return true;
}

QtMessageHandler g_toolkitMessages = nullptr;

// The page setup dialog works with the PDF printer that a machine without printers has; the
// toolkit's warning that it cannot is no news to the user and stays off stderr.
void DropToolkitNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg &&
      message.startsWith(QLatin1String("QPageSetupDialog: Cannot be used on non-native")))
    return;
  if (g_toolkitMessages != nullptr) g_toolkitMessages(type, context, message);
}

}  // namespace

int CHalwickClientApp::Run(int argc, char* argv[], const StartedHook& started) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::printf("halwick-client %s\n", BREVET_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  if (std::string missing; !HasDisplay(missing)) {
    std::fprintf(stderr,
                 "halwick-client: no display to open its windows on (%s); start it on a desktop, or without "
                 "one under xvfb-run -a\n",
                 missing.c_str());
    return 1;
  }
  g_toolkitMessages = qInstallMessageHandler(DropToolkitNoise);
  platform::PrepareBrowserEngine("halwick-client");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  // The toolkit's own dialogs (print preview, page setup) and the engine's texts (context menu)
  // speak the user's language.
  QTranslator toolkitTexts, engineTexts;
  for (auto [translator, name] :
       {std::pair{&toolkitTexts, "qtbase"}, std::pair{&engineTexts, "qtwebengine"}}) {
    if (translator->load(QLocale::system(), QString::fromLatin1(name), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QApplication::installTranslator(translator);
    }
  }
  // Face names of the dialog templates resolve as the control's fonts do.
  platform::gdi::InstallFontSubstitutes();

  CHalwickClientApp app;
  int status = 1;
  if (app.InitInstance()) {
    const std::unique_ptr<QObject> extra = started ? started(app) : nullptr;
    status = QApplication::exec();
  }
  const int exitCode = app.ExitInstance();
  return status != 0 ? status : exitCode;
}

CHalwickClientApp::~CHalwickClientApp() { CloseAllFrames(); }

CMainFrame* CHalwickClientApp::NewFrame() {
  auto* frame = new CMainFrame(*this, ++m_framesMade);
  m_frames.push_back(frame);
  QObject::connect(frame, &QObject::destroyed, [this, frame] {
    std::erase(m_frames, frame);
    if (m_pMainWnd == frame) m_pMainWnd = nullptr;
  });
  return frame;
}

CMainFrame* CHalwickClientApp::MainWindow() const { return m_pMainWnd; }

CMainFrame* CHalwickClientApp::CreateFrame(unsigned style) {
  CMainFrame* frame = NewFrame();
  if (!frame->LoadFrame(IDR_MAINFRAME, style)) {
    delete frame;
    return nullptr;
  }
  return frame;
}

void CHalwickClientApp::CloseAllFrames() {
  // Their pages go before the engine does.
  while (!m_frames.empty()) delete m_frames.back();
}

bool CHalwickClientApp::InitInstance() {
  // The widget classes come with the application object; without a style there is none.
  if (QApplication::style() == nullptr) return false;
  QApplication::setQuitOnLastWindowClosed(false);

  if (!platform::StartNetworking()) {
    AfxMessageBox(IDP_SOCKETS_INIT_FAILED);
    return false;
  }
  m_networking = true;

  if (!platform::InitBrowserHosting()) {
    AfxMessageBox(IDP_OLE_INIT_FAILED);
    return false;
  }

  // A file that a page offers, or a page to be saved: the user chooses where it goes.
  QObject::connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested,
                   [this](QWebEngineDownloadRequest* request) { OnDownloadRequested(request); });

  QCoreApplication::setOrganizationName(QStringLiteral("CorvaneSystem"));
  QCoreApplication::setApplicationName(LoadString(AFX_IDS_APP_TITLE));

  // The main window is chosen before its window exists.
  CMainFrame* frame = NewFrame();
  m_pMainWnd = frame;
  if (!frame->LoadFrame(IDR_MAINFRAME, CMainFrame::kOverlappedWindow | CMainFrame::kAddToTitle)) {
    delete frame;
    return false;
  }
  frame->setWindowState(Qt::WindowMaximized);
  frame->show();
  if (SettingsFileExists()) {
    frame->Navigate(ReadStartPage());
  } else {
    frame->View().Browser().View()->setHtml(FirstStartPageHtml());
  }
  return true;
}

int CHalwickClientApp::ExitInstance() {
  CloseAllFrames();
  if (m_networking) platform::StopNetworking();
  m_networking = false;
  return 0;
}

void CHalwickClientApp::OnDownloadRequested(QWebEngineDownloadRequest* request) {
  CMainFrame* owner = nullptr;
  for (CMainFrame* frame : m_frames) {
    if (frame->View().Browser().View()->page() == request->page()) owner = frame;
  }
  const QString suggested = QDir(request->downloadDirectory()).filePath(request->downloadFileName());
  QString path;
  const auto ask = [&] { path = QFileDialog::getSaveFileName(owner, QString(), suggested); };
  if (owner != nullptr) {
    owner->RunModal(ask);
  } else {
    ask();
  }
  if (path.isEmpty()) {
    request->cancel();
    return;
  }
  const QFileInfo target(path);
  request->setDownloadDirectory(target.absolutePath());
  request->setDownloadFileName(target.fileName());
  request->accept();
}

void CHalwickClientApp::OnAppAbout(QWidget* parent) {
  CAboutDlg about(*this, parent);
  about.DoModal();
}

void CHalwickClientApp::OnAppExit() {
  if (CMainFrame* frame = MainWindow()) frame->close();
}
