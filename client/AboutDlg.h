#pragma once
#include "client/MainFrame.h"
#include "client/TemplateDialog.h"

// Dialog 100: the product line, the maker's contact details and its web page.
class CAboutDlg : public CTemplateDialog {
  Q_OBJECT

 public:
  CAboutDlg(IFrameOwner& owner, QWidget* parent);

 protected:
  void OnCommand(int id) override;

 private:
  IFrameOwner& m_owner;
};

// Opens the maker's web page in a new maximised frame of the application.
void OpenMakerPage(IFrameOwner& owner);
