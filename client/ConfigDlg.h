#pragma once
#include "client/TemplateDialog.h"

// Dialog 131: the start page and whether its server becomes a trusted site.
class CConfigDlg : public CTemplateDialog {
  Q_OBJECT

 public:
  explicit CConfigDlg(QWidget* parent);

  QString m_strStartPage;
  bool m_bTrustedSite = true;

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  void DoDataExchange(bool saveAndValidate);
};
