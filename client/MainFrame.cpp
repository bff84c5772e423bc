#include "client/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "client/ConfigDlg.h"
#include "client/Resource.h"
#include "client/Resources.h"
#include "client/StartPage.h"
#include "client/TrustedSite.h"

CMainFrame::CMainFrame(IFrameOwner& owner, int number) : m_owner(owner), m_number(number) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("CMainFrame"));
}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::IsMainWindow() const { return m_owner.IsMainWindow(*this); }

bool CMainFrame::LoadFrame(int resourceId, unsigned style) {
  // Screen-sized at the system's default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) resize(screen->size());
  setWindowIcon(LoadAppIcon());
  setWindowTitle(LoadString(resourceId));
  m_wndView = new CWebBrowserView(this, [this](CWebBrowserView& opener) -> CWebBrowserView* {
    CMainFrame* frame = m_owner.CreateFrame(kVisible | kOverlappedWindow | kAddToTitle);
    if (frame == nullptr) return nullptr;
    frame->SetOpenerView(&opener);
    return &frame->View();
  });
  connect(m_wndView, &CWebBrowserView::TitleChanged, this, [this](const QString& title) {
    setWindowTitle(QStringLiteral("%1 - %2").arg(title, LoadString(AFX_IDS_APP_TITLE)));
  });
  connect(m_wndView, &CWebBrowserView::CloseRequested, this, &QWidget::close, Qt::QueuedConnection);
  setCentralWidget(m_wndView);
  BuildMenu(resourceId);

  if (!IsMainWindow()) {
    for (QAction* action : findChildren<QAction*>()) {
      if (action->data().toInt() == ID_APP_EXIT) {
        action->setText(QStringLiteral("关闭(&C)"));
        action->setData(ID_FILE_CLOSE);
      }
    }
  }
  if ((style & kVisible) != 0) show();
  return true;
}

void CMainFrame::BuildMenu(int resourceId) {
  for (const MenuResource& popup : LoadMenu(resourceId)) {
    QMenu* menu = menuBar()->addMenu(popup.text);
    for (const MenuItemResource& item : popup.items) {
      if (item.text.isEmpty()) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(item.text);
      action->setData(item.command);
      connect(action, &QAction::triggered, this, [this, action] { OnCommand(action->data().toInt()); });
    }
  }
  // Accelerators are looked at only for keys that reach the frame: the browser is given every
  // key first, and passes on only those that its page does not use.
  m_accelerators = LoadAccelerators(resourceId);
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  const QKeySequence keys(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
  for (const AcceleratorResource& accelerator : m_accelerators) {
    if (accelerator.keys == keys) {
      event->accept();
      OnCommand(accelerator.command);
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

void CMainFrame::OnCommand(int command) {
  RunModal([this, command] {
    switch (command) {
      case ID_FILE_PAGE_SETUP:
        m_wndView->Browser().ExecWB(platform::OLECMDID_PAGESETUP, platform::OLECMDEXECOPT_PROMPTUSER);
        break;
      case ID_FILE_PRINT_PREVIEW:
        m_wndView->Browser().ExecWB(platform::OLECMDID_PRINTPREVIEW, platform::OLECMDEXECOPT_PROMPTUSER);
        break;
      case ID_FILE_CLOSE:
        DestroyWindow();
        break;
      case ID_APP_EXIT:
        m_owner.OnAppExit();
        break;
      case ID_CLIENT_SETTINGS:
        OnClientSettings();
        break;
      case ID_APP_ABOUT:
        m_owner.OnAppAbout(this);
        break;
      default:
        break;
    }
  });
}

void CMainFrame::DestroyWindow() {
  // At once, without the close handling; still only once no dialog of this frame runs.
  if (m_modalDepth > 1) {
    m_closePending = PendingClose::Destroy;
    EndOwnDialogs();
    return;
  }
  hide();
  deleteLater();
}

void CMainFrame::EndOwnDialogs() {
  std::vector<QPointer<QDialog>> dialogs;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog == nullptr || !dialog->isVisible()) continue;
    for (QWidget* owner = dialog->parentWidget(); owner != nullptr; owner = owner->parentWidget()) {
      if (owner == this) {
        dialogs.emplace_back(dialog);
        break;
      }
    }
  }
  // Questions first, answered as Escape would: a rejected message box counts for none of its
  // buttons, and a question such as "overwrite the file?" takes that for a yes.
  std::stable_partition(dialogs.begin(), dialogs.end(),
                        [](const QPointer<QDialog>& d) { return qobject_cast<QMessageBox*>(d) != nullptr; });
  for (const QPointer<QDialog>& dialog : dialogs) {
    if (dialog == nullptr || !dialog->isVisible()) continue;
    if (qobject_cast<QMessageBox*>(dialog) != nullptr) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(dialog, &escape);
    }
    if (dialog != nullptr && dialog->isVisible()) dialog->reject();
  }
}

void CMainFrame::FinishPendingClose() {
  const PendingClose pending = m_closePending;
  m_closePending = PendingClose::None;
  // Queued: the caller of the code that just returned is still on the stack.
  if (pending == PendingClose::Destroy) {
    QMetaObject::invokeMethod(this, &CMainFrame::DestroyWindow, Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void CMainFrame::OnClientSettings() {
  CConfigDlg dialog(this);
  dialog.m_strStartPage = ReadStartPage();
  dialog.m_bTrustedSite = true;
  if (dialog.DoModal() != IDOK) return;
  if (!WriteStartPage(dialog.m_strStartPage)) {
    // The page still opens now; the user learns that the next start will not remember it.
    AfxMessageBox(QStringLiteral("无法保存设置：文件“%1”不能写入（文件夹可能是只读的）。\n"
                                 "本次仍打开该首页，但下次启动时不会记住它。")
                      .arg(QDir::toNativeSeparators(SettingsFilePath())),
                  this);
  }
  if (dialog.m_bTrustedSite && !RegisterTrustedSite(dialog.m_strStartPage)) {
    AfxMessageBox(TrustedSiteFailureText(dialog.m_strStartPage), this);
  }
  m_wndView->Browser().Navigate(AddClientMark(dialog.m_strStartPage));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_modalDepth > 0) {
    event->ignore();
    if (m_closePending == PendingClose::None) m_closePending = PendingClose::Close;
    EndOwnDialogs();
    return;
  }
  if (!IsMainWindow() && m_pOpenerView) {
    // The opener's page may have been covered by this frame.
    m_pOpenerView->Browser().update();
    m_pOpenerView->Browser().repaint();
  }
  event->accept();
  if (IsMainWindow()) QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool CMainFrame::event(QEvent* event) {
  // The browser's page view draws through the toolkit's GPU path, and the toolkit re-creates a
  // shown window once it first holds such a view; the new window would forget that it is
  // maximised (under a window manager it opens screen-sized at the manager's position).
  if (event->type() == QEvent::PlatformSurface &&
      static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceCreated) {
    if (m_windowsCreated++ > 0 && windowHandle() != nullptr) windowHandle()->setWindowStates(windowState());
  }
  return QMainWindow::event(event);
}
