#pragma once
// Pages written for the system's old browser: a script injected into every frame of a browser's
// pages, beside the control host's, answers the habits such pages rely on (ActiveXObject built-ins
// for XMLHTTP and XMLDOM, attachEvent, createElement("<tag>"), dialogs, the WebBrowser object's
// ExecWB). What needs the program goes to this handler over its own scheme: opening a dialog frame
// and running a print command of the calling browser. Each browser's script carries a token of
// that browser; the handler acts only on the browser of the token and checks the calling frame's
// origin where an action reaches further than the page could already go.
//
// A blank window that a page opens and writes by script runs the opener's copy of the script, in
// the opener's renderer, and its requests are the opener's: until the opening script has ended
// the program cannot reach that document to tell it its window. So the opener's copy announces
// each window.open to the handler and gets a window ticket, which it hands to the written
// document's copy; the handler pairs the ticket with the window the engine then asks for, and a
// request that carries the ticket acts on that window (waiting, a few seconds at most, until the
// pairing is known).
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <vector>

class QTimer;
class QWebEngineUrlRequestJob;

namespace platform {

class CWebBrowser;

class CPageHabits : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  // The scheme must be known to the engine before the application object exists.
  static void RegisterScheme();
  static CPageHabits& Instance();

  // Gives the browser's pages the habits. dialogArguments: the encoded arguments of the dialog
  // whose page the browser shows, empty for other browsers.
  void AttachBrowser(CWebBrowser* browser, const QString& dialogArguments = QString());
  // A blank window that a page opened and may fill by script: its document's copy of the habits,
  // which came from the opener, learns the window's browser.
  void WindowOpened(CWebBrowser* window);
  // The engine asks opener for a new window of the address url; window shows it, or null when the
  // window was refused. Pairs a blank window with the ticket the opener's script announced for it.
  void NewWindowRequested(CWebBrowser* opener, const QUrl& url, CWebBrowser* window);
  // The name of the function by which a dialog's page hands over its return value, encoded.
  QString ReturnValueReader(CWebBrowser* browser) const;

 protected:
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  CPageHabits();
  // A window.open that a page's script announced, and the window it made once the engine asked.
  struct CWindowTicket {
    enum class State { Waiting, Paired, None };
    QString m_caller;  // the browser token the announcement came with; requests must carry it too
    QString m_origin;  // of the announcing frame; the written document has the same
    QPointer<CWebBrowser> m_opener;
    State m_state = State::Waiting;
    QPointer<CWebBrowser> m_window;
    QTimer* m_timer = nullptr;
    // Requests that wait to learn the window (null when it never came).
    std::vector<std::function<void(CWebBrowser*)>> m_waiting;
  };

  void Serve(CWebBrowser* caller, QWebEngineUrlRequestJob* job, const QString& callerToken);
  void Announce(CWebBrowser* caller, QWebEngineUrlRequestJob* job, const QString& callerToken);
  void Settle(QWebEngineUrlRequestJob* job, const QString& callerToken);
  void Resolve(const QString& ticket, CWindowTicket::State state, CWebBrowser* window);
  void Forget(const QString& ticket);
  void OpenDialog(CWebBrowser* caller, QWebEngineUrlRequestJob* job);
  void RunCommand(CWebBrowser* caller, QWebEngineUrlRequestJob* job);

  QHash<QString, QPointer<CWebBrowser>> m_browsers;  // by token
  QHash<QString, CWindowTicket> m_tickets;           // by ticket
};

}  // namespace platform
