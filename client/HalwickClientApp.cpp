#include "client/HalwickClientApp.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTranslator>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <utility>

#include "client/AboutDlg.h"
#include "client/MainFrame.h"
#include "client/Resource.h"
#include "client/Resources.h"
#include "client/StartPage.h"
#include "platform/browser/BrowserEngine.h"
#include "platform/gdi/CGdiContext.h"

void AfxMessageBox(const QString& text, QWidget* parent) {
  const QString title = LoadString(AFX_IDS_APP_TITLE);
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  // A box sized to a short text would cut the caption: wide enough for the whole title and the
  // title bar's buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int width = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) +
                      4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                  0, 1, grid->columnCount());
  }
  box.exec();
}

void AfxMessageBox(int stringId, QWidget* parent) { AfxMessageBox(LoadString(stringId), parent); }

int CHalwickClientApp::Run(int argc, char* argv[], const StartedHook& started) {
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
  frame->Navigate(ReadStartPage());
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
