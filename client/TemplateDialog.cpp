/*
 * Builds a modal Qt dialog from a numbered dialog template and sends each button id to a virtual:
 * IDOK to OnOK, IDCANCEL to OnCancel, any other id to OnCommand, so subclasses override these
 * instead of connecting signals. DoModal runs OnInitDialog before the event loop starts and turns
 * the dialog's result into IDOK or IDCANCEL. The message-box helpers show a warning box captioned
 * with the application title string.
 */
#include "client/TemplateDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>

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
  // Any ending other than accept, including the window's close button, comes back as IDCANCEL.
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void AfxMessageBox(const QString& text, QWidget* parent) {
  const QString title = LoadString(AFX_IDS_APP_TITLE);
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  // A box sized to a short text would cut the caption: wide enough for the whole title and the
  // title bar's buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int width = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) +
                      4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The spacer goes in a new row under the existing ones and spans every column, so only its
    // width counts; its height is zero.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                  0, 1, grid->columnCount());
  }
  box.exec();
}

void AfxMessageBox(int stringId, QWidget* parent) { AfxMessageBox(LoadString(stringId), parent); }
