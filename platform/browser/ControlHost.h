#pragma once
// Controls in pages: a page creates registered controls (an <object> element with a class id, or
// `new ActiveXObject(progid)`) and scripts them, as in the system's browser. A script injected into
// every frame sends each creation, property access and method call synchronously to the host over
// the control scheme. The host serves only that script's own calls: script requests (never markup,
// navigations or redirects) that the page's own stamp reached, carrying a token the host gave that
// document. It checks the calling frame's true origin against the security zones (SecurityZones.h)
// on every request, creates controls through the component layer, calls them through their
// dispatch interface and shows their windows over the page. Every control belongs to a document
// and goes with it. Requests are served in turns, window by window (FairQueue.h): no page keeps
// another waiting behind its own.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QWebEnginePage;
class QWebEngineUrlRequestJob;
class QWidget;

namespace platform {

class CControlWindow;
class CHostedControl;
template <typename Document, typename Item>
class CFairQueue;

class CControlHost : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  // The scheme must be known to the engine before the application object exists.
  static void RegisterScheme();
  // The host of the process, serving the default profile.
  static CControlHost& Instance();

  // Lets the page create controls; their windows are laid over surface, whose top-left corner is
  // the page viewport's. Ends with the page.
  void AttachPage(QWebEnginePage* page, QWidget* surface);

  // After window took over contents that the engine made for a window that opener's page opened:
  // its requests get its own stamp, and a blank window that the opener fills by script shows the
  // controls of its document (whose requests are the opener's) in window.
  void WindowOpened(QWebEnginePage* opener, QWebEnginePage* window);

  // The windows of the page's controls, with the mark each one's element takes in print (PrintMarks.h).
  std::vector<std::pair<int, QPointer<CControlWindow>>> PrintedControls(const QWebEnginePage* page) const;

  // Controls alive now (for tests and for hosts that show them).
  int ControlCount() const { return static_cast<int>(m_controls.size()); }
  // Requests of pages waiting for their turn.
  int WaitingRequests() const;
  // Argument bytes uploaded and not yet used, over all pages.
  qsizetype UploadedBytes() const;
  // For the test build's remote control: holds bytes as uploaded for each document of the page
  // that holds its lease, as a call interrupted between its parts would leave them.
  void HoldUploadsOf(QWebEnginePage* page, qsizetype bytes);
  // For the test build's remote control: while held, requests wait in their turns unserved, as they
  // do behind a long call.
  void HoldRequests(bool held);

 signals:
  // A page's request (its operation: "call", "rect", ...) is being served now.
  void RequestServed(QWebEnginePage* page, const QString& op);

 protected:
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 public:
  struct CPageRecord;
  struct CDocument;
  struct CRequest;
  using CPagePtr = std::shared_ptr<CPageRecord>;
  using CDocumentPtr = std::shared_ptr<CDocument>;
  using CControlPtr = std::shared_ptr<CHostedControl>;

 private:
  CControlHost();
  ~CControlHost() override;

  void Enqueue(const CPageRecord& page, const CDocument& document, CRequest request);
  void ScheduleNext();
  void ServeNext();
  void Run(CRequest request);
  QByteArray Open(CPageRecord& page, const CRequest& request);
  void Lease(CPageRecord& page, const CDocumentPtr& document, QWebEngineUrlRequestJob* job);
  QByteArray Create(const CPagePtr& page, const CDocumentPtr& document, const CRequest& request);
  QByteArray Access(const CPagePtr& page, const CDocumentPtr& document, const CRequest& request);
  QByteArray Release(const CDocument& document, const CRequest& request);
  QByteArray Place(const CPageRecord& page, const CDocument& document, const CRequest& request);
  QByteArray Upload(CDocument& document, const CRequest& request);
  QByteArray Claim(CPageRecord& page, CDocument& document, const CRequest& request);
  QByteArray PlaceFrame(CPageRecord& page, const CDocument& document, const CRequest& request);
  void PlaceControl(CHostedControl& control, const QString& rect, const CPageRecord& page,
                    const CDocument& document) const;
  void PlaceFramedControls(const CPageRecord& page) const;
  void PlaceWindow(CControlWindow& window, const QString& rect, const CPageRecord& page,
                   const CDocument& document) const;
  const CPageRecord& ShownIn(const CPageRecord& page, const CDocument& document) const;
  CPageRecord& ShownIn(CPageRecord& page, const CDocument& document);
  bool Ask(const CDocumentPtr& document, QWidget* parent, const CHostedControl& control, bool scripting);
  bool MayScript(const CDocument& document, const CHostedControl& control) const;
  void DropDocument(int page, const QString& token);
  void ReleaseWhere(const std::function<bool(const CHostedControl&)>& which);
  CPagePtr PageOf(int id) const;
  CPagePtr PageOfStamp(const QByteArray& stamp) const;
  CDocumentPtr DocumentOf(const CPagePtr& page, const CRequest& request) const;
  CControlPtr ControlOf(const CDocument& document, const CRequest& request) const;
  bool StillThere(const CPagePtr& page, const CDocumentPtr& document, const CControlPtr& control) const;

  // Requests wait here for their turn: each window's in turn, each of its documents' in turn.
  std::unique_ptr<CFairQueue<QString, CRequest>> m_queue;
  bool m_serving = false;  // a turn is posted to the event loop
  bool m_held = false;
  std::map<int, CPagePtr> m_pages;
  std::map<QString, CControlPtr> m_controls;  // by handle
  int m_nextPage = 1;
  int m_nextMark = 0;
};

}  // namespace platform
