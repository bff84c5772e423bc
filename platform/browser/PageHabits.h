#pragma once
// Pages written for the system's old browser: a script injected into every frame of a browser's
// pages, beside the control host's, answers the habits such pages rely on (ActiveXObject built-ins
// for XMLHTTP and XMLDOM, attachEvent, createElement("<tag>"), dialogs, the WebBrowser object's
// ExecWB). What needs the program goes to this handler over its own scheme: opening a dialog frame
// and running a print command of the calling browser. Each browser's script carries a token of
// that browser; the handler acts only on the browser of the token and checks the calling frame's
// origin where an action reaches further than the page could already go.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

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
  // The name of the function by which a dialog's page hands over its return value, encoded.
  QString ReturnValueReader(CWebBrowser* browser) const;

 protected:
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  CPageHabits();
  void OpenDialog(CWebBrowser* caller, QWebEngineUrlRequestJob* job);
  void RunCommand(CWebBrowser* caller, QWebEngineUrlRequestJob* job);

  QHash<QString, QPointer<CWebBrowser>> m_browsers;  // by token
};

}  // namespace platform
