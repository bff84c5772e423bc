#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CMainFrame;
class QObject;
class QWebEngineDownloadRequest;
class QWidget;

// The application object: start-up, the program's windows and the application's own commands.
// It owns every frame: a frame is listed from its creation until it is destroyed, and the
// frames still open when the message loop ends go before the browser engine.
class CHalwickClientApp {
 public:
  // Called once start-up has succeeded; what it returns lives as long as the message loop.
  using StartedHook = std::function<std::unique_ptr<QObject>(CHalwickClientApp&)>;

  // The program's whole life: engine set-up, start-up, message loop, shut-down. Returns the
  // process exit status.
  static int Run(int argc, char* argv[], const StartedHook& started = {});

  CHalwickClientApp() = default;
  ~CHalwickClientApp();
  CHalwickClientApp(const CHalwickClientApp&) = delete;
  CHalwickClientApp& operator=(const CHalwickClientApp&) = delete;

  bool InitInstance();
  int ExitInstance();

  // A new frame loaded from the frame resource with the given CMainFrame::Style flags; null
  // when it cannot be loaded. Never the main window.
  CMainFrame* CreateFrame(unsigned style);

  CMainFrame* MainWindow() const;
  const std::vector<CMainFrame*>& Frames() const { return m_frames; }

  void OnAppAbout(QWidget* parent);
  void OnAppExit();

 private:
  CMainFrame* NewFrame();
  void OnDownloadRequested(QWebEngineDownloadRequest* request);
  void CloseAllFrames();

  CMainFrame* m_pMainWnd = nullptr;   // listed in m_frames while it lives
  std::vector<CMainFrame*> m_frames;  // in order of creation
  int m_framesMade = 0;
  bool m_networking = false;
};

// A modal message box captioned with the application title, an OK button only.
void AfxMessageBox(const QString& text, QWidget* parent = nullptr);
void AfxMessageBox(int stringId, QWidget* parent = nullptr);
