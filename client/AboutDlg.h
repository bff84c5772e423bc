#pragma once
#include "client/TemplateDialog.h"

class CHalwickClientApp;

// Dialog 100: the product line, the maker's contact details and its web page.
class CAboutDlg : public CTemplateDialog {
  Q_OBJECT

 public:
  CAboutDlg(CHalwickClientApp& app, QWidget* parent);

 protected:
  void OnCommand(int id) override;

 private:
  CHalwickClientApp& m_app;
};

// Opens the maker's web page in a new maximised frame of the application.
void OpenMakerPage(CHalwickClientApp& app);
