#include "platform/ui/DialogOwner.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <cstdlib>

namespace platform::ui {
namespace {

// Room for a component's call with its dialogs; only the pages it touches take memory.
constexpr std::size_t kTaskStackBytes = std::size_t(16) << 20;

struct CTask {
  std::function<void()> m_work;
  ucontext_t m_context{};
  ucontext_t m_resumer{};  // where the task goes when it waits or ends
  void* m_stack = nullptr;
  bool m_done = false;
  QPointer<QWidget> m_owner;
};

// The task running now; null on the program's own stack.
CTask* t_task = nullptr;

void TaskEntry() {
  CTask* task = t_task;
  task->m_work();
  task->m_work = nullptr;
  task->m_done = true;
  setcontext(&task->m_resumer);
}

void Resume(CTask* task) {
  CTask* const outer = t_task;
  t_task = task;
  swapcontext(&task->m_resumer, &task->m_context);
  t_task = outer;
  if (task->m_done) {
    munmap(task->m_stack, kTaskStackBytes);
    delete task;
  }
}

// A guarded pointer: the owner may close while a dialog of a component is still being set up.
QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return t_task != nullptr ? t_task->m_owner : owner;
}

}  // namespace

void RunAsTask(std::function<void()> work) {
  void* stack = mmap(nullptr, kTaskStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    work();  // no room for a stack: the call runs here, its dialogs with loops of their own
    return;
  }
  // The lowest page stays unmapped for use: an overflow faults instead of writing past the stack.
  mprotect(stack, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
  auto* task = new CTask;
  task->m_work = std::move(work);
  task->m_stack = stack;
  getcontext(&task->m_context);
  task->m_context.uc_stack.ss_sp = stack;
  task->m_context.uc_stack.ss_size = kTaskStackBytes;
  task->m_context.uc_link = nullptr;
  makecontext(&task->m_context, TaskEntry, 0);
  Resume(task);
}

QWidget* DialogOwner() {
  QWidget* owner = Owner().data();
  return owner != nullptr ? owner->window() : nullptr;
}

CDialogOwnerScope::CDialogOwnerScope(QWidget* owner) : m_previous(Owner().data()) { Owner() = owner; }

CDialogOwnerScope::~CDialogOwnerScope() { Owner() = m_previous; }

int RunDialog(QDialog* dialog) {
  if (dialog->parentWidget() != nullptr) dialog->setWindowModality(Qt::WindowModal);
  const QPointer<QDialog> guard = dialog;
  CTask* const task = t_task;
  if (task == nullptr) {
    const int result = dialog->exec();
    delete guard.data();
    return result;
  }
  // The task waits; the event loop it came from goes on, and wakes it once the dialog has closed
  // (or gone with its parent).
  int result = QDialog::Rejected;
  bool closed = false;
  const auto wake = [task, &closed] {
    if (closed) return;
    closed = true;
    QMetaObject::invokeMethod(
        qApp, [task] { Resume(task); }, Qt::QueuedConnection);
  };
  const QMetaObject::Connection finished =
      QObject::connect(dialog, &QDialog::finished, [&result, wake](int r) {
        result = r;
        wake();
      });
  const QMetaObject::Connection gone = QObject::connect(dialog, &QObject::destroyed, wake);
  dialog->open();
  while (!closed) swapcontext(&task->m_context, &task->m_resumer);
  QObject::disconnect(finished);
  QObject::disconnect(gone);
  delete guard.data();
  return result;
}

}  // namespace platform::ui
