#pragma once
#include "client/DialogTemplate.h"

// Dialog 100: the product line, the maker's contact details and its web page.
class CAboutDlg : public CTemplateDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent);

 protected:
  void OnCommand(int id) override;
};

// Opens the maker's web page in a new maximised frame.
void OpenMakerPage();
