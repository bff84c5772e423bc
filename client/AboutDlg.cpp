#include "client/AboutDlg.h"

#include "client/MainFrame.h"
#include "client/Resource.h"
#include "client/Resources.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CTemplateDialog(IDD_ABOUTBOX, parent) {}

void CAboutDlg::OnCommand(int id) {
  if (id != IDC_ONLINE_CONSULT) return;
  OpenMakerPage();
  OnCancel();
}

void OpenMakerPage() {
  auto* frame = new CMainFrame;
  if (!frame->LoadFrame(IDR_MAINFRAME, CMainFrame::kOverlappedWindow | CMainFrame::kAddToTitle)) {
    delete frame;
    return;
  }
  frame->setWindowState(Qt::WindowMaximized);
  frame->setWindowTitle(Maker().caption);
  frame->show();
  frame->Navigate(Maker().webSite);
}
