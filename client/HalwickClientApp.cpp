#include "client/HalwickClientApp.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>

#include "client/AboutDlg.h"
#include "client/MainFrame.h"
#include "client/Resource.h"
#include "client/Resources.h"
#include "client/StartPage.h"
#include "platform/browser/BrowserEngine.h"

void AfxMessageBox(const QString& text, QWidget* parent) {
  QMessageBox box(QMessageBox::Warning, LoadString(AFX_IDS_APP_TITLE), text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.exec();
}

void AfxMessageBox(int stringId, QWidget* parent) { AfxMessageBox(LoadString(stringId), parent); }

int CHalwickClientApp::Run(int argc, char* argv[], const StartedHook& started) {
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
  frame->Navigate(ReadStartPage());
  return true;
}

int CHalwickClientApp::ExitInstance() {
  CloseAllFrames();
  if (m_networking) platform::StopNetworking();
  m_networking = false;
  return 0;
}

void CHalwickClientApp::OnAppAbout(QWidget* parent) {
  CAboutDlg about(*this, parent);
  about.DoModal();
}

void CHalwickClientApp::OnAppExit() {
  if (CMainFrame* frame = MainWindow()) frame->close();
}
