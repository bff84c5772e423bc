#pragma once
// Controls in pages: a page creates registered controls (an <object> element with a class id, or
// `new ActiveXObject(progid)`) and scripts them, as in the system's browser. A script injected into
// every frame sends each creation, property access and method call synchronously to the host over
// the control scheme; the host checks the calling frame's true origin and page on every request
// against the security zones (SecurityZones.h), creates controls through the component layer,
// calls them through their dispatch interface and shows their windows over the page.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <map>
#include <memory>

class QWebEnginePage;
class QWebEngineUrlRequestJob;
class QWidget;

namespace platform {

class CControlWindow;
class CHostedControl;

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

  // After a page took over contents that the engine made for it (a window a page opened), whose
  // requests the page's earlier stamp does not reach.
  void RestampPage(QWebEnginePage* page);

  // Controls alive now (for tests and for hosts that show them).
  int ControlCount() const { return static_cast<int>(m_controls.size()); }

 protected:
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 public:
  struct CPageRecord;
  struct CRequest;

 private:
  CControlHost();
  ~CControlHost() override;

  void Run(CRequest request);
  QByteArray Create(CPageRecord& page, const CRequest& request);
  QByteArray Access(CPageRecord& page, const CRequest& request);
  QByteArray Release(CPageRecord& page, const CRequest& request);
  QByteArray Place(CPageRecord& page, const CRequest& request);
  QByteArray Upload(CPageRecord& page, const CRequest& request);
  static void PlaceWindow(CControlWindow& window, const QString& rect, const CPageRecord& page);
  bool Ask(CPageRecord& page, const CHostedControl& control, bool scripting);
  void ReleaseWhere(const std::function<bool(const CHostedControl&)>& which);
  CPageRecord* PageOf(int id);

  std::map<int, std::unique_ptr<CPageRecord>> m_pages;
  std::map<int, std::unique_ptr<CHostedControl>> m_controls;
  int m_nextPage = 1;
  int m_nextControl = 1;
};

}  // namespace platform
