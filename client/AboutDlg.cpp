/*
 * Builds the about dialog from its template and turns its consult button into a new maximised
 * browser frame showing the maker's web site.
 */
#include "client/AboutDlg.h"

#include "client/Resource.h"
#include "client/Resources.h"

CAboutDlg::CAboutDlg(IFrameOwner& owner, QWidget* parent)
    : CTemplateDialog(IDD_ABOUTBOX, parent), m_owner(owner) {}

void CAboutDlg::OnCommand(int id) {
  // Every other button id is ignored here.
  if (id != IDC_ONLINE_CONSULT) return;
  OpenMakerPage(m_owner);
  // The dialog closes itself after the page opens.
  OnCancel();
}

void OpenMakerPage(IFrameOwner& owner) {
  CMainFrame* frame = owner.CreateFrame(CMainFrame::kOverlappedWindow | CMainFrame::kAddToTitle);
  // When no frame can be created, nothing is shown.
  if (frame == nullptr) return;
  frame->setWindowState(Qt::WindowMaximized);
  frame->setWindowTitle(Maker().caption);
  frame->show();
  frame->Navigate(Maker().webSite);
}
