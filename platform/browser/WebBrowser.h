#pragma once
// The browser control: a widget over Qt WebEngine that a host drives by dispatch id and that
// reports its events by dispatch id to one sink.
#include <QDeadlineTimer>
#include <QPointer>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

class QPrinter;
class QWebEngineNewWindowRequest;
class QWebEngineView;

namespace platform {

// Members of the browser's dispatch interface.
enum BrowserDispatchId : int {
  DISPID_NAVIGATE = 104,
  DISPID_APPLICATION = 200,
  DISPID_WIDTH = 208,
  DISPID_HEIGHT = 209,
  DISPID_EXECWB = 502,
  DISPID_REGISTERASBROWSER = 552,
};

// Events, with their arguments in this order (by-reference ones may be changed by the sink):
//   BeforeNavigate2 (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel&)
//   NewWindow2 (ppDisp&, Cancel&)          TitleChange (Text)
//   WindowClosing (IsChildWindow, Cancel&) StatusTextChange (Text)
//   NavigateComplete2 (pDisp, URL)         DocumentComplete (pDisp, URL)      OnQuit ()
enum BrowserEventId : int {
  DISPID_STATUSTEXTCHANGE = 102,
  DISPID_TITLECHANGE = 113,
  DISPID_BEFORENAVIGATE2 = 250,
  DISPID_NEWWINDOW2 = 251,
  DISPID_NAVIGATECOMPLETE2 = 252,
  DISPID_ONQUIT = 253,
  DISPID_DOCUMENTCOMPLETE = 259,
  DISPID_WINDOWCLOSING = 263,
};

// ExecWB command ids and options.
enum OleCommandId : int {
  OLECMDID_PRINT = 6,
  OLECMDID_PRINTPREVIEW = 7,
  OLECMDID_PAGESETUP = 8,
  OLECMDID_SELECTALL = 17,
  OLECMDID_CLEARSELECTION = 18,
  OLECMDID_REFRESH = 22,
  OLECMDID_STOP = 23,
};
enum OleCommandOption : int {
  OLECMDEXECOPT_DODEFAULT = 0,
  OLECMDEXECOPT_PROMPTUSER = 1,
  OLECMDEXECOPT_DONTPROMPTUSER = 2,
};

enum class DispatchKind { Method, PropertyGet, PropertyPut };
enum class DispatchResult { Ok, MemberNotFound, BadArguments, NotSupported };

class CWebBrowser;

class IBrowserEventSink {
 public:
  virtual void OnBrowserEvent(CWebBrowser& browser, int dispId, QVariantList& args) = 0;

 protected:
  ~IBrowserEventSink() = default;
};

class CWebBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit CWebBrowser(QWidget* parent = nullptr);
  ~CWebBrowser() override;

  // The dispatch surface for pages and hosts that call by dispatch id; it forwards to the
  // typed members below.
  DispatchResult Invoke(int dispId, DispatchKind kind, const QVariantList& args = {},
                        QVariant* result = nullptr);

  // Navigate: a URL as the address bar takes it ("server:8080/path" means http).
  void Navigate(const QString& url);
  // ExecWB: page setup, print preview, print (options decide whether the user is asked), select
  // all, clear the selection, refresh, stop.
  DispatchResult ExecWB(int command, int option);
  // ExecWB asked for by the page itself, which no host command protects: a close that the page asks
  // for meanwhile waits until the command (its dialog) is over.
  DispatchResult PageCommand(int command, int option);
  // PageCommand once the page's script that asked for it has run to its end. Until then the page's
  // renderer is held in that script (a synchronous request); a print that reached it while so held
  // was seen to leave the script waiting for its answer for good.
  void PageCommandAfterScript(int command, int option);
  // Application: the browser that a new-window event hands back, so the page opens in it.
  CWebBrowser* Application() { return this; }
  // Width and Height: the size the page last asked for, else the browser's own size, pixels.
  int Width() const;
  int Height() const;
  bool RegisterAsBrowser() const { return m_registeredAsBrowser; }
  void SetRegisterAsBrowser(bool value) { m_registeredAsBrowser = value; }
  void SetEventSink(IBrowserEventSink* sink) { m_sink = sink; }
  IBrowserEventSink* EventSink() const { return m_sink; }

  // The browser behind a dispatch pointer that Application handed out, or null.
  static CWebBrowser* FromDispatch(const QVariant& dispatch);

  // For hosts and tests that look at the content.
  QWebEngineView* View() const { return m_view; }
  QUrl CurrentUrl() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class CPage;
  friend class CPage;

  void Fire(int dispId, QVariantList& args);
  bool BeforeNavigate(const QUrl& url, bool isMainFrame);
  void NewWindow(QWebEngineNewWindowRequest& request);
  void WindowClosing();
  void SizeRequested(const QSize& size);
  QSize ReportedSize() const;
  void PrintPreview();
  void PageSetup();
  void PrintNow(bool prompt);
  void StartPrint(QPrinter* printer);
  // Has the engine draw the page on printer; done runs once it has (also when it failed).
  void PrintThrough(QPrinter* printer, std::function<void()> done);
  void PrintFinished();
  void RunPageCommandWhenReady(int command, int option, QDeadlineTimer deadline);
  void CloseIfPending();
  void RenderTo(QPrinter* printer);
  void ApplyPopupSetting();

  QWebEngineView* m_view = nullptr;
  CPage* m_page = nullptr;
  IBrowserEventSink* m_sink = nullptr;
  std::unique_ptr<QPrinter> m_printer;  // keeps the page set-up between prints
  QSize m_requestedSize;                // what the page last asked for
  bool m_requestSeenByNavigation = false;
  bool m_registeredAsBrowser = false;
  QString m_closeSignal;
  // While a command of the page runs, its window stays: the page's close waits until then.
  int m_commandDepth = 0;
  bool m_closePending = false;
  // From the print dialog until the engine has printed; print commands that come meanwhile wait.
  bool m_printing = false;
  std::deque<std::pair<int, int>> m_waitingCommands;  // command, option
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::CWebBrowser*)
