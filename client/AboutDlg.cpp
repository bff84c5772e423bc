#include "client/AboutDlg.h"

#include "client/HalwickClientApp.h"
#include "client/MainFrame.h"
#include "client/Resource.h"
#include "client/Resources.h"

CAboutDlg::CAboutDlg(CHalwickClientApp& app, QWidget* parent)
    : CTemplateDialog(IDD_ABOUTBOX, parent), m_app(app) {}

void CAboutDlg::OnCommand(int id) {
  if (id != IDC_ONLINE_CONSULT) return;
  OpenMakerPage(m_app);
  OnCancel();
}

void OpenMakerPage(CHalwickClientApp& app) {
  CMainFrame* frame = app.CreateFrame(CMainFrame::kOverlappedWindow | CMainFrame::kAddToTitle);
  if (frame == nullptr) return;
  frame->setWindowState(Qt::WindowMaximized);
  frame->setWindowTitle(Maker().caption);
  frame->show();
  frame->Navigate(Maker().webSite);
}
