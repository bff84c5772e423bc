#pragma once
// The remote control of the test build of the workstation program (halwick-client-test); the
// shipped program has none. With HALWICK_AUTOMATION set to a socket path, the program answers
// requests on that local socket, one JSON object a line, one answer a line, in order:
//
//   {"cmd":"state"}                           frames (number, main, caption, geometry, view, browser,
//                                             url, menu, maximised, window id, and the number of
//                                             resize requests its page made) and the other windows
//                                             (dialogs: class, caption, controls, owning frame),
//                                             the number of controls pages hold, loaded modules,
//                                             requests of pages waiting for their turn
//   {"cmd":"command","frame":N,"id":C}        runs a menu command of frame N (queued: it may be modal)
//   {"cmd":"js","frame":N,"script":S}         runs page script; answers {"result":...} once it has run
//                                             (10 s at most), or at once with "async":true
//   {"cmd":"resize","frame":N,"width":W,"height":H}
//   {"cmd":"activate","frame":N}              raises frame N and gives its browser the keyboard
//   {"cmd":"set", <control>, "text":T | "checked":B | "index":I}   a control of the active dialog
//   {"cmd":"control", <control>}              describes a control of the active dialog (text, items, ...)
//   {"cmd":"click", <control>}                clicks a button of the active dialog (queued)
//   {"cmd":"trigger","text":T}                triggers an action of the active dialog (its tool bar)
//   {"cmd":"accept"} / {"cmd":"reject"}       closes the active dialog
//   {"cmd":"clipboard"}                       the clipboard's text
//   {"cmd":"webaction","frame":N,"action":A[,"trigger":true]}   the text of the page's action A, a
//                                             QWebEnginePage::WebAction by name ("Copy"); triggers it
//   {"cmd":"grab","path":P[,"frame":N]}       the screen, or frame N, as a PNG
//   {"cmd":"holdRequests","hold":B}           holds the pages' requests to their controls unserved, or
//                                             lets them go
//   {"cmd":"served"}                          the control requests served since the last asking, in
//                                             order: [[frame, operation], ...]
//
// <control> is "id" (the dialog template's control id), "name" (the widget's object name),
// "text" (a button's text, mnemonics ignored) or "role" (a button of the dialog's button box by
// what it does, in any language: "accept", "reject", "yes", "no", "apply"). A new command is one entry in the
// table of AddCommands().
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <map>

class CHalwickClientApp;
class CMainFrame;
class QLocalServer;
class QLocalSocket;

class CAutomation : public QObject {
  Q_OBJECT

 public:
  explicit CAutomation(CHalwickClientApp& app);

  // Listens on the socket named by HALWICK_AUTOMATION; false when unset or when it cannot.
  bool Start();

 private:
  using Reply = std::function<void(const QJsonObject&)>;
  using Handler = std::function<void(const QJsonObject& request, const Reply& reply)>;

  void AddCommands();
  void Serve(QLocalSocket* socket);
  void Pump(QLocalSocket* socket);
  CMainFrame* Frame(const QJsonObject& request) const;
  QJsonObject State();
  // Resize requests of the page (window.resizeTo), counted once the program has handled them.
  int ResizeRequests(CMainFrame* frame);

  CHalwickClientApp& m_app;
  std::map<const QObject*, int> m_resizeRequests;
  QJsonArray m_served;
  QLocalServer* m_server = nullptr;
  std::map<QString, Handler> m_commands;
};
