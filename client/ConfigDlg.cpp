/*
 * Edits the start page and the trusted-site flag through the template's edit and checkbox, and
 * refuses OK while the start page is empty.
 */
#include "client/ConfigDlg.h"

#include <QCheckBox>
#include <QLineEdit>

#include "client/Resource.h"

CConfigDlg::CConfigDlg(QWidget* parent) : CTemplateDialog(IDD_CONFIG, parent) {}

// With false, copies the members into the controls; with true, reads the controls back into the
// members.
void CConfigDlg::DoDataExchange(bool saveAndValidate) {
  auto* edit = static_cast<QLineEdit*>(GetDlgItem(IDC_START_PAGE));
  auto* check = static_cast<QCheckBox*>(GetDlgItem(IDC_TRUSTED_SITE));
  if (saveAndValidate) {
    m_strStartPage = edit->text();
    m_bTrustedSite = check->isChecked();
  } else {
    edit->setText(m_strStartPage);
    check->setChecked(m_bTrustedSite);
  }
}

void CConfigDlg::OnInitDialog() {
  // The length cap is set before the exchange, so a longer stored start page is cut to 1024
  // characters when it is shown.
  static_cast<QLineEdit*>(GetDlgItem(IDC_START_PAGE))->setMaxLength(1024);
  DoDataExchange(false);
  GetDlgItem(IDC_START_PAGE)->setFocus();
}

void CConfigDlg::OnOK() {
  DoDataExchange(true);
  // The dialog stays open, but the member already holds the empty text.
  if (m_strStartPage.isEmpty()) {
    AfxMessageBox(QStringLiteral("请输入服务器地址！"), this);
    return;
  }
  accept();
}
