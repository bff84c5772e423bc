#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class CMainFrame;
class QWidget;

// The application object: start-up, the main window, the application's own commands.
class CHalwickClientApp {
 public:
  CHalwickClientApp();
  ~CHalwickClientApp();

  bool InitInstance();
  int ExitInstance();

  void OnAppAbout();
  void OnAppExit();

  CMainFrame* MainWindow() const;
  void SetMainWindow(CMainFrame* frame);
  bool HasMainWindow() const { return m_hasMainWindow; }
  void SetHasMainWindow() { m_hasMainWindow = true; }

 private:
  QPointer<QObject> m_pMainWnd;  // a CMainFrame
  bool m_hasMainWindow = false;
  bool m_networking = false;
};

CHalwickClientApp* AfxGetApp();

// A modal message box captioned with the application title, an OK button only.
void AfxMessageBox(const QString& text, QWidget* parent = nullptr);
void AfxMessageBox(int stringId, QWidget* parent = nullptr);
