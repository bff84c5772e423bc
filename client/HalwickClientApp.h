#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "client/MainFrame.h"

class QObject;
class QWebEngineDownloadRequest;
class QWidget;

// The application object: start-up, the program's windows and the application's own commands.
// It owns every frame: a frame is listed from its creation until it is destroyed, and the
// frames still open when the message loop ends go before the browser engine.
class CHalwickClientApp : public IFrameOwner {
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

  CMainFrame* CreateFrame(unsigned style) override;
  bool IsMainWindow(const CMainFrame& frame) const override { return m_pMainWnd == &frame; }

  CMainFrame* MainWindow() const;
  const std::vector<CMainFrame*>& Frames() const { return m_frames; }

  void OnAppAbout(QWidget* parent) override;
  void OnAppExit() override;

 private:
  CMainFrame* NewFrame();
  void OnDownloadRequested(QWebEngineDownloadRequest* request);
  void CloseAllFrames();

  CMainFrame* m_pMainWnd = nullptr;   // listed in m_frames while it lives
  std::vector<CMainFrame*> m_frames;  // in order of creation
  int m_framesMade = 0;
  bool m_networking = false;
};
