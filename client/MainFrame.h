#pragma once
#include <QMainWindow>
#include <QPointer>
#include <vector>

#include "client/Resources.h"
#include "client/WebBrowserView.h"

class CMainFrame;

// What a frame asks of the program that made it.
class IFrameOwner {
 public:
  virtual bool IsMainWindow(const CMainFrame& frame) const = 0;
  // A new frame loaded from the frame resource with the given CMainFrame::Style flags; null
  // when it cannot be loaded. Never the main window.
  virtual CMainFrame* CreateFrame(unsigned style) = 0;
  virtual void OnAppAbout(QWidget* parent) = 0;
  virtual void OnAppExit() = 0;

 protected:
  ~IFrameOwner() = default;
};

// Every window of the program: a menu over one browser view.
class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  enum Style : unsigned {
    kVisible = 0x1,
    kOverlappedWindow = 0x2,
    kAddToTitle = 0x4,
  };

  // Frames are made by the application, which lists them; number counts them from 1.
  CMainFrame(IFrameOwner& owner, int number);
  ~CMainFrame() override;

  // Menu, accelerators, icon and title from the resource. Visible at once with kVisible.
  bool LoadFrame(int resourceId, unsigned style);

  int Number() const { return m_number; }

  CWebBrowserView& View() { return *m_wndView; }
  void Navigate(const QString& url) { m_wndView->Browser().Navigate(url); }
  void SetOpenerView(CWebBrowserView* view) { m_pOpenerView = view; }
  bool IsMainWindow() const;

  void OnCommand(int command);

  // Runs code that may open modal dialogs of this frame (commands, questions of the browser).
  // A close asked for meanwhile ends those dialogs and waits until the code has returned: a
  // frame goes away only once none of its code is on the stack.
  template <class Code>
  void RunModal(Code&& code) {
    ++m_modalDepth;
    code();
    if (--m_modalDepth == 0 && m_closePending != PendingClose::None) FinishPendingClose();
  }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildMenu(int resourceId);
  void OnClientSettings();
  void DestroyWindow();
  void EndOwnDialogs();
  void FinishPendingClose();

  IFrameOwner& m_owner;
  const int m_number;
  CWebBrowserView* m_wndView = nullptr;
  QPointer<CWebBrowserView> m_pOpenerView;
  std::vector<AcceleratorResource> m_accelerators;
  int m_modalDepth = 0;
  int m_windowsCreated = 0;
  enum class PendingClose { None, Close, Destroy } m_closePending = PendingClose::None;
};
