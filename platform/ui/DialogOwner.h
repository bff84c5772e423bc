#pragma once
// The window that owns the dialogs a component shows (message boxes, the print dialog, its about
// box and property page). A host sets it around every call it makes into a component, so that those
// dialogs are modal to the host's window instead of floating free. Null: no owner.
#include <functional>

class QDialog;
class QWidget;

namespace platform::ui {

QWidget* DialogOwner();

// Sets the owner for its lifetime and restores the previous one afterwards (calls nest).
class CDialogOwnerScope {
 public:
  explicit CDialogOwnerScope(QWidget* owner);
  ~CDialogOwnerScope();
  CDialogOwnerScope(const CDialogOwnerScope&) = delete;
  CDialogOwnerScope& operator=(const CDialogOwnerScope&) = delete;

 private:
  QWidget* m_previous;
};

// Runs a dialog made with new modally and deletes it. A dialog with a parent is modal to the parent's
// window only, so other windows stay usable. A parent that goes away while the dialog is open takes
// the dialog with it; the result is then QDialog::Rejected. Inside a task (RunAsTask) only the task
// waits for the answer; elsewhere the dialog runs an event loop of its own.
int RunDialog(QDialog* dialog);

// Runs work as a task on a stack of its own, until it ends or waits for a dialog; a waiting task
// goes on from the event loop once its own dialog closes. Dialogs of tasks do not nest: each task
// returns when its own dialog is answered, whatever dialogs other tasks opened since, where dialogs
// with event loops of their own could only close last in, first out. Each task has its own dialog
// owner (CDialogOwnerScope).
void RunAsTask(std::function<void()> work);

}  // namespace platform::ui
