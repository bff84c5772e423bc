#include "client/TemplateDialog.h"

#include "client/Resource.h"
#include "client/Resources.h"
#include "platform/ui/DialogTemplate.h"

CTemplateDialog::CTemplateDialog(int templateId, QWidget* parent) : QDialog(parent) {
  platform::ui::BuildDialog(*this, LoadDialog(templateId), LoadIconPixmap, [this](int id) {
    if (id == IDOK) {
      OnOK();
    } else if (id == IDCANCEL) {
      OnCancel();
    } else {
      OnCommand(id);
    }
  });
}

QWidget* CTemplateDialog::GetDlgItem(int id) const { return platform::ui::GetDlgItem(*this, id); }

int CTemplateDialog::DoModal() {
  OnInitDialog();
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
