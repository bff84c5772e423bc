#pragma once
#include <QMainWindow>
#include <QPointer>

#include "client/WebBrowserView.h"

class CHalwickClientApp;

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
  CMainFrame(CHalwickClientApp& app, int number);
  ~CMainFrame() override;

  // Menu, accelerators, icon and title from the resource. Visible at once with kVisible.
  bool LoadFrame(int resourceId, unsigned style);

  CHalwickClientApp& App() const { return m_app; }
  int Number() const { return m_number; }

  CWebBrowserView& View() { return *m_wndView; }
  void Navigate(const QString& url) { m_wndView->Browser().Navigate(url); }
  void SetOpenerView(CWebBrowserView* view) { m_pOpenerView = view; }
  bool IsMainWindow() const;

  void OnCommand(int command);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu(int resourceId);
  void OnClientSettings();

  CHalwickClientApp& m_app;
  const int m_number;
  CWebBrowserView* m_wndView = nullptr;
  QPointer<CWebBrowserView> m_pOpenerView;
};
