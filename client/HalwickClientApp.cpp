#include "client/HalwickClientApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "client/AboutDlg.h"
#include "client/MainFrame.h"
#include "client/Resource.h"
#include "client/Resources.h"
#include "client/StartPage.h"
#include "platform/browser/BrowserEngine.h"

namespace {
CHalwickClientApp* g_app = nullptr;
}

CHalwickClientApp* AfxGetApp() { return g_app; }

CHalwickClientApp::CHalwickClientApp() { g_app = this; }

CHalwickClientApp::~CHalwickClientApp() {
  if (g_app == this) g_app = nullptr;
}

void AfxMessageBox(const QString& text, QWidget* parent) {
  QMessageBox box(QMessageBox::Warning, LoadString(AFX_IDS_APP_TITLE), text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.exec();
}

void AfxMessageBox(int stringId, QWidget* parent) { AfxMessageBox(LoadString(stringId), parent); }

CMainFrame* CHalwickClientApp::MainWindow() const { return qobject_cast<CMainFrame*>(m_pMainWnd.data()); }

void CHalwickClientApp::SetMainWindow(CMainFrame* frame) { m_pMainWnd = frame; }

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

  auto* frame = new CMainFrame;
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
  if (m_networking) platform::StopNetworking();
  m_networking = false;
  return 0;
}

void CHalwickClientApp::OnAppAbout() {
  CAboutDlg about(QApplication::activeWindow());
  about.DoModal();
}

void CHalwickClientApp::OnAppExit() {
  if (CMainFrame* frame = MainWindow()) frame->close();
}
