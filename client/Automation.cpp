/*
 * Lets a test drive the running client over a local socket named by an environment variable. Start
 * opens the server, Serve attaches each connection, and Answer turns every received line into one
 * compact JSON reply, which Serve writes back with a newline. Answer inspects top-level widgets
 * directly: frames are found by their frameNo property and dialog controls by the dlgCtrlId
 * property that CTemplateDialog sets. Actions that could block, such as menu commands, clicks and
 * reject, are queued on the event loop so that the reply is sent before they run.
 */
#include "client/Automation.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "client/MainFrame.h"

namespace {

// Geometry as a JSON array of x, y, width and height.
QJsonArray Rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Returns the first top-level CMainFrame whose frameNo property equals number; a frame without the
// property reads as 0.
CMainFrame* FrameByNumber(int number) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* frame = qobject_cast<CMainFrame*>(widget);
    if (frame != nullptr && frame->property("frameNo").toInt() == number) return frame;
  }
  return nullptr;
}

QJsonObject DescribeFrame(CMainFrame* frame) {
  QJsonObject o;
  o["frame"] = frame->property("frameNo").toInt();
  o["main"] = frame->IsMainWindow();
  o["caption"] = frame->windowTitle();
  o["visible"] = frame->isVisible();
  o["maximized"] = frame->isMaximized();
  o["geometry"] = Rect(frame->geometry());
  CWebBrowserView& view = frame->View();
  o["view"] = Rect(view.geometry());
  o["browser"] = Rect(view.Browser().geometry());
  o["url"] = view.Browser().CurrentUrl().toString();
  QJsonArray menus;
  // Top-level entries without a submenu are still listed, with an empty item array. Separators are
  // skipped, and each item's command is its data read as an int, 0 when it has none.
  for (QAction* top : frame->menuBar()->actions()) {
    QJsonArray items;
    if (top->menu() != nullptr) {
      for (QAction* item : top->menu()->actions()) {
        if (item->isSeparator()) continue;
        items.append(QJsonObject{{"text", item->text()}, {"command", item->data().toInt()}});
      }
    }
    menus.append(QJsonObject{{"text", top->text()}, {"items", items}});
  }
  o["menu"] = menus;
  return o;
}

QJsonObject DescribeWindow(QWidget* window) {
  QJsonObject o;
  o["class"] = QString::fromLatin1(window->metaObject()->className());
  o["name"] = window->objectName();
  o["caption"] = window->windowTitle();
  o["geometry"] = Rect(window->geometry());
  o["font"] = window->font().family();
  o["fontResolved"] = QFontInfo(window->font()).family();
  o["client"] = QJsonArray{window->width(), window->height()};
  o["modal"] = window->isModal();
  QJsonArray controls;
  // Only direct children are described, so controls nested inside other widgets are not listed.
  for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    QJsonObject c;
    c["class"] = QString::fromLatin1(child->metaObject()->className());
    // -1 marks a child that has no template control id.
    c["id"] = child->property("dlgCtrlId").isValid() ? child->property("dlgCtrlId").toInt() : -1;
    c["geometry"] = Rect(child->geometry());
    if (auto* label = qobject_cast<QLabel*>(child)) c["text"] = label->text();
    // A checkbox is also a QAbstractButton, so it gets its text here and its checked state below.
    if (auto* button = qobject_cast<QAbstractButton*>(child)) c["text"] = button->text();
    if (auto* check = qobject_cast<QCheckBox*>(child)) c["checked"] = check->isChecked();
    if (auto* edit = qobject_cast<QLineEdit*>(child)) {
      c["text"] = edit->text();
      c["maxLength"] = edit->maxLength();
    }
    controls.append(c);
  }
  o["controls"] = controls;
  return o;
}

// Prefers the active modal widget; otherwise returns the first visible QDialog in top-level widget
// order.
QWidget* ActiveDialog() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && qobject_cast<QDialog*>(widget) != nullptr) return widget;
  }
  return nullptr;
}

// Searches all descendants, not only direct children, and returns the first with the given id, or
// nullptr when there is none.
QWidget* Control(QWidget* dialog, int id) {
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (child->property("dlgCtrlId").isValid() && child->property("dlgCtrlId").toInt() == id) return child;
  }
  return nullptr;
}

}  // namespace

void CAutomation::Start() {
  const QString path = qEnvironmentVariable("HALWICK_AUTOMATION");
  if (path.isEmpty()) return;
  // A stale socket of an earlier run is replaced; any other file there is left alone.
  struct stat info {};
  if (lstat(QFile::encodeName(path).constData(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return;
    QLocalServer::removeServer(path);
  }
  m_server = new QLocalServer(this);
  // Restricts the socket to the current user.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  // If listening fails, no handler is connected and no request is ever served.
  if (!m_server->listen(path)) return;
  // Drains every pending connection on each signal, since several may arrive before the slot runs.
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) Serve(socket);
  });
}

void CAutomation::Serve(QLocalSocket* socket) {
  // The socket deletes itself once the client disconnects; nothing else keeps it.
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    // Only complete lines are answered. A partial request stays buffered until more data arrives,
    // and several lines in one read each get one reply, in order.
    while (socket->canReadLine()) {
      const QByteArray answer = Answer(socket->readLine().trimmed());
      socket->write(answer + '\n');
      socket->flush();
    }
  });
}

QByteArray CAutomation::Answer(const QByteArray& request) {
  // Invalid JSON or a non-object gives an empty object, so cmd is empty and the request ends as an
  // unknown command.
  const QJsonObject r = QJsonDocument::fromJson(request).object();
  const QString cmd = r["cmd"].toString();
  QJsonObject reply{{"ok", true}};

  if (cmd == "state") {
    QJsonArray frames, windows;
    // Frames are described whether visible or not; other top-level widgets only when visible.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* frame = qobject_cast<CMainFrame*>(widget)) {
        frames.append(DescribeFrame(frame));
      } else if (widget->isVisible() && widget->isWindow()) {
        windows.append(DescribeWindow(widget));
      }
    }
    reply["frames"] = frames;
    reply["windows"] = windows;
    if (QWidget* modal = QApplication::activeModalWidget()) reply["modal"] = DescribeWindow(modal);
  } else if (cmd == "command") {
    CMainFrame* frame = FrameByNumber(r["frame"].toInt());
    if (frame == nullptr) return R"({"ok":false,"error":"no such frame"})";
    const int id = r["id"].toInt();
    // Commands may run modal loops: answer first, run afterwards.
    QMetaObject::invokeMethod(
        frame, [frame, id] { frame->OnCommand(id); }, Qt::QueuedConnection);
  } else if (cmd == "resize") {
    CMainFrame* frame = FrameByNumber(r["frame"].toInt());
    if (frame == nullptr) return R"({"ok":false,"error":"no such frame"})";
    // A missing width or height reads as 0.
    frame->resize(r["width"].toInt(), r["height"].toInt());
  } else if (cmd == "js") {
    CMainFrame* frame = FrameByNumber(r["frame"].toInt());
    if (frame == nullptr) return R"({"ok":false,"error":"no such frame"})";
    // The script's result is not awaited; the reply is ok as soon as the script is started.
    frame->View().Browser().View()->page()->runJavaScript(r["script"].toString());
  } else if (cmd == "set" || cmd == "click" || cmd == "reject") {
    QWidget* dialog = ActiveDialog();
    if (dialog == nullptr) return R"({"ok":false,"error":"no dialog"})";
    if (cmd == "reject") {
      // When the active widget is not a QDialog, nothing happens, yet the reply still says ok.
      if (auto* d = qobject_cast<QDialog*>(dialog))
        QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
    } else {
      QWidget* control = Control(dialog, r["id"].toInt());
      if (control == nullptr) return R"({"ok":false,"error":"no such control"})";
      if (cmd == "click") {
        // The click is queued like a command; a control that is not a button is ignored and still
        // gets an ok reply.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
          QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        }
      } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(r["text"].toString());
      } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        check->setChecked(r["checked"].toBool());
      }
    }
  } else if (cmd == "grab") {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Grabs the whole primary screen; ok is false when there is no screen or the PNG cannot be
    // saved to path.
    const bool saved = screen != nullptr && screen->grabWindow(0).save(r["path"].toString(), "PNG");
    reply["ok"] = saved;
  } else {
    reply["ok"] = false;
    reply["error"] = "unknown command";
  }
  return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
