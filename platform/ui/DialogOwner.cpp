#include "platform/ui/DialogOwner.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace platform::ui {
namespace {
// A guarded pointer: the owner may close while a dialog of a component is still being set up.
QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
}
}  // namespace

QWidget* DialogOwner() {
  QWidget* owner = Owner().data();
  return owner != nullptr ? owner->window() : nullptr;
}

CDialogOwnerScope::CDialogOwnerScope(QWidget* owner) : m_previous(Owner().data()) { Owner() = owner; }

CDialogOwnerScope::~CDialogOwnerScope() { Owner() = m_previous; }

int RunDialog(QDialog* dialog) {
  if (dialog->parentWidget() != nullptr) dialog->setWindowModality(Qt::WindowModal);
  const QPointer<QDialog> guard = dialog;
  const int result = dialog->exec();
  delete guard.data();
  return result;
}

}  // namespace platform::ui
