/*
 * Serves test automation over a local socket whose path comes from HALWICK_AUTOMATION. Each
 * connection sends one JSON object per line, the "cmd" field picks a handler from m_commands, and
 * the handler answers through a Reply that writes one compact JSON line back. Pump holds further
 * lines of a connection until the current one is answered, so answers keep request order even when
 * a handler replies later from a page callback or a timer. Handlers find frames by number and
 * dialogs' controls by role, id, name or text, and report the application's state as JSON. Actions
 * that may open modal loops are queued, so the answer goes out first. The object also logs the
 * control requests that pages had served and counts each page's resize requests.
 */
#include "tests/client/Automation.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMetaEnum>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "client/HalwickClientApp.h"
#include "client/MainFrame.h"
#include "platform/browser/ControlHost.h"
#include "platform/com/Com.h"

namespace {

// Every answer carries "ok"; failures add the reason under "error".
QJsonObject Error(const QString& text) { return {{"ok", false}, {"error", text}}; }
QJsonObject Ok() { return {{"ok", true}}; }

// A rectangle as [x, y, width, height].
QJsonArray Rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The frame a window belongs to: itself, or the frame of its parent chain.
CMainFrame* OwningFrame(QWidget* window) {
  // A null window gives null; otherwise the window itself is tried before its parents.
  for (QWidget* w = window; w != nullptr; w = w->parentWidget()) {
    if (auto* frame = qobject_cast<CMainFrame*>(w)) return frame;
  }
  return nullptr;
}

// Describes a frame for "state": number, window state, geometry, the browser's rectangles and URL,
// and the menus as text with the integer command each item keeps in its data.
QJsonObject DescribeFrame(CMainFrame* frame) {
  QJsonObject o;
  o["frame"] = frame->Number();
  o["main"] = frame->IsMainWindow();
  o["caption"] = frame->windowTitle();
  o["visible"] = frame->isVisible();
  o["maximized"] = frame->isMaximized();
  o["geometry"] = Rect(frame->geometry());
  // Converted to qint64, a type QJsonValue accepts.
  o["winId"] = static_cast<qint64>(frame->winId());
  CWebBrowserView& view = frame->View();
  o["view"] = Rect(view.geometry());
  o["browser"] = Rect(view.Browser().geometry());
  o["url"] = view.Browser().CurrentUrl().toString();
  QJsonArray menus;
  for (QAction* top : frame->menuBar()->actions()) {
    QJsonArray items;
    // Top-level actions without a menu are listed with empty items, and separators are left out.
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

// Describes a top-level window: its class, name, caption, geometry, requested and resolved font
// family, and direct child controls with ids and values; buttons and actions are collected from
// all depths, kept only with non-empty text and, for buttons, only when visible.
QJsonObject DescribeWindow(QWidget* window) {
  QJsonObject o;
  o["class"] = QString::fromLatin1(window->metaObject()->className());
  o["name"] = window->objectName();
  o["caption"] = window->windowTitle();
  o["geometry"] = Rect(window->geometry());
  o["font"] = window->font().family();
  // QFontInfo gives the family actually matched, which can differ from the one requested.
  o["fontResolved"] = QFontInfo(window->font()).family();
  o["client"] = QJsonArray{window->width(), window->height()};
  o["modal"] = window->isModal();
  // How wide the caption's text is in the title bar's font, pixels.
  o["captionWidth"] =
      QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(window->windowTitle());
  // The search starts at the parent, so this is the frame of the window's owner; the key is absent
  // when no frame owns it.
  if (CMainFrame* frame = OwningFrame(window->parentWidget())) o["frame"] = frame->Number();
  QJsonArray controls;
  for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    QJsonObject c;
    c["class"] = QString::fromLatin1(child->metaObject()->className());
    // dlgCtrlId is a dynamic property; controls without it report -1.
    c["id"] = child->property("dlgCtrlId").isValid() ? child->property("dlgCtrlId").toInt() : -1;
    c["name"] = child->objectName();
    c["geometry"] = Rect(child->geometry());
    if (auto* label = qobject_cast<QLabel*>(child)) c["text"] = label->text();
    // A QCheckBox is also a QAbstractButton, so it reports both its text and its checked state.
    if (auto* button = qobject_cast<QAbstractButton*>(child)) c["text"] = button->text();
    if (auto* check = qobject_cast<QCheckBox*>(child)) c["checked"] = check->isChecked();
    if (auto* edit = qobject_cast<QLineEdit*>(child)) {
      c["text"] = edit->text();
      c["maxLength"] = edit->maxLength();
    }
    controls.append(c);
  }
  o["controls"] = controls;
  // Buttons deeper down (message boxes and the toolkit's dialogs keep theirs in a button box).
  QJsonArray buttons;
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && !button->text().isEmpty()) buttons.append(button->text());
  }
  o["buttons"] = buttons;
  QJsonArray actions;
  for (QAction* action : window->findChildren<QAction*>()) {
    if (!action->text().isEmpty()) actions.append(action->text());
  }
  o["actions"] = actions;
  return o;
}

QWidget* ActiveDialog() {
  // The active modal widget wins; otherwise the first visible top-level QDialog in the
  // application's list is taken.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && qobject_cast<QDialog*>(widget) != nullptr) return widget;
  }
  return nullptr;
}

// Drops the '&' that marks a keyboard shortcut, so "&OK" and "OK" compare equal.
QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// A button by what it does, whatever its text: "accept", "reject", "yes", "no", "apply".
QAbstractButton* ButtonByRole(QWidget* dialog, const QString& role) {
  static const std::map<QString, QDialogButtonBox::ButtonRole> roles{{"accept", QDialogButtonBox::AcceptRole},
                                                                     {"reject", QDialogButtonBox::RejectRole},
                                                                     {"yes", QDialogButtonBox::YesRole},
                                                                     {"no", QDialogButtonBox::NoRole},
                                                                     {"apply", QDialogButtonBox::ApplyRole}};
  const auto wanted = roles.find(role);
  // An unknown role name finds nothing instead of matching some other role.
  if (wanted == roles.end()) return nullptr;
  for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
    for (QAbstractButton* button : box->buttons()) {
      // Only visible buttons count, and the first box and button in child order win.
      if (button->isVisible() && box->buttonRole(button) == wanted->second) return button;
    }
  }
  return nullptr;
}

// A role wins over all else; then an id, then a name, then a visible button whose text matches
// without mnemonics. Descendants are searched in child order, and the first match is returned.
QWidget* Control(QWidget* dialog, const QJsonObject& request) {
  if (request.contains("role")) return ButtonByRole(dialog, request["role"].toString());
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (request.contains("id")) {
      if (child->property("dlgCtrlId").isValid() &&
          child->property("dlgCtrlId").toInt() == request["id"].toInt()) {
        return child;
      }
    } else if (request.contains("name")) {
      if (child->objectName() == request["name"].toString()) return child;
    } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      if (button->isVisible() &&
          WithoutMnemonic(button->text()) == WithoutMnemonic(request["text"].toString()))
        return child;
    }
  }
  return nullptr;
}

}  // namespace

// Commands are registered at construction; listening begins only with Start.
CAutomation::CAutomation(CHalwickClientApp& app) : m_app(app) { AddCommands(); }

bool CAutomation::Start() {
  const QString path = qEnvironmentVariable("HALWICK_AUTOMATION");
  // Without the variable there is no automation, and Start reports false.
  if (path.isEmpty()) return false;
  // A stale socket of an earlier run is replaced; any other file there is left alone.
  struct stat info {};
  // lstat does not follow a symbolic link, so only an actual socket at the path is removed; any
  // other file or link there makes Start fail.
  if (lstat(QFile::encodeName(path).constData(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return false;
    QLocalServer::removeServer(path);
  }
  // Connected before listening, so the served log covers requests from the first moment.
  connect(&platform::CControlHost::Instance(), &platform::CControlHost::RequestServed, this,
          [this](QWebEnginePage* page, const QString& op) {
            // A page that no frame shows any more is logged as frame 0.
            int number = 0;
            for (CMainFrame* frame : m_app.Frames()) {
              if (frame->View().Browser().View()->page() == page) number = frame->Number();
            }
            m_served.append(QJsonArray{number, op});
          });
  m_server = new QLocalServer(this);
  // Only the user running the client may connect.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(path)) return false;
  // One signal can stand for several pending connections, so all are taken.
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) Serve(socket);
  });
  return true;
}

void CAutomation::Serve(QLocalSocket* socket) {
  // The socket deletes itself once the peer disconnects; the QPointer in Pump notices that.
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Pump(socket); });
}

// One request at a time per connection, so that answers come in the order of the requests
// even when one of them waits for the page.
void CAutomation::Pump(QLocalSocket* socket) {
  // The busy flag lives on the socket, so each connection queues its own lines; a line without its
  // newline waits for more data.
  while (!socket->property("busy").toBool() && socket->canReadLine()) {
    // A line that is not a JSON object gives an empty object, whose missing "cmd" ends in "unknown
    // command".
    const QJsonObject request = QJsonDocument::fromJson(socket->readLine().trimmed()).object();
    socket->setProperty("busy", true);
    QPointer<QLocalSocket> guard(socket);
    // Shared by every copy of the reply, so only the first call answers; the "js" command can
    // reply from both its callback and its timeout.
    auto answered = std::make_shared<bool>(false);
    const Reply reply = [this, guard, answered](const QJsonObject& answer) {
      // Later calls, and calls after the socket is gone, do nothing.
      if (*answered || guard == nullptr) return;
      *answered = true;
      guard->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
      guard->flush();
      guard->setProperty("busy", false);
      // Lines that arrived while busy raise no new readyRead, so a queued Pump picks them up once
      // control returns to the event loop.
      QMetaObject::invokeMethod(
          this,
          [this, guard] {
            if (guard != nullptr) Pump(guard);
          },
          Qt::QueuedConnection);
    };
    const auto handler = m_commands.find(request["cmd"].toString());
    if (handler == m_commands.end()) {
      reply(Error("unknown command"));
    } else {
      handler->second(request, reply);
    }
  }
}

// A request without "frame" asks for number 0; the result is null when no frame has the number.
CMainFrame* CAutomation::Frame(const QJsonObject& request) const {
  for (CMainFrame* frame : m_app.Frames()) {
    if (frame->Number() == request["frame"].toInt()) return frame;
  }
  return nullptr;
}

// Counts a page's resize requests only from the first time this frame's count is asked for; that
// first call connects and returns 0.
int CAutomation::ResizeRequests(CMainFrame* frame) {
  QWebEnginePage* page = frame->View().Browser().View()->page();
  auto [counter, added] = m_resizeRequests.try_emplace(page, 0);
  if (added) {
    // Connected after the browser's own handler, so a request counts once it has been handled.
    connect(page, &QWebEnginePage::geometryChangeRequested, this, [this, page] { ++m_resizeRequests[page]; });
    // The entry goes with the page, so a later page at the same address starts again from zero.
    connect(page, &QObject::destroyed, this, [this, page] { m_resizeRequests.erase(page); });
  }
  return counter->second;
}

// Builds the "state" answer: frames with their resize counts, the other visible top-level windows,
// the modal widget when there is one, the control host's counters and the modules loaded for
// controls.
QJsonObject CAutomation::State() {
  QJsonArray frames, windows;
  for (CMainFrame* frame : m_app.Frames()) {
    QJsonObject described = DescribeFrame(frame);
    described["resizeRequests"] = ResizeRequests(frame);
    frames.append(described);
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Frames are described above and are left out of the window list.
    if (qobject_cast<CMainFrame*>(widget) == nullptr && widget->isVisible() && widget->isWindow())
      windows.append(DescribeWindow(widget));
  }
  QJsonObject state = Ok();
  state["frames"] = frames;
  state["windows"] = windows;
  if (QWidget* modal = QApplication::activeModalWidget()) state["modal"] = DescribeWindow(modal);
  // Controls that pages hold, and the modules loaded for them.
  state["controls"] = platform::CControlHost::Instance().ControlCount();
  state["uploads"] = static_cast<double>(platform::CControlHost::Instance().UploadedBytes());
  state["waiting"] = platform::CControlHost::Instance().WaitingRequests();
  QJsonArray modules;
  for (const std::string& path : platform::CoLoadedModules()) modules.append(QString::fromStdString(path));
  state["modules"] = modules;
  return state;
}

void CAutomation::AddCommands() {
  m_commands["state"] = [this](const QJsonObject&, const Reply& reply) { reply(State()); };

  m_commands["command"] = [this](const QJsonObject& r, const Reply& reply) {
    CMainFrame* frame = Frame(r);
    if (frame == nullptr) return reply(Error("no such frame"));
    // A missing id reads as 0.
    const int id = r["id"].toInt();
    // Commands may run modal loops: answer first, run afterwards.
    QMetaObject::invokeMethod(
        frame, [frame, id] { frame->OnCommand(id); }, Qt::QueuedConnection);
    reply(Ok());
  };

  // While held, the pages' requests to their controls wait unserved; "served" lists the requests
  // served since it was last asked, in order, as [frame, operation] (frame 0: a page that went).
  m_commands["holdRequests"] = [](const QJsonObject& r, const Reply& reply) {
    // A missing "hold" reads as false.
    platform::CControlHost::Instance().HoldRequests(r["hold"].toBool());
    reply(Ok());
  };
  m_commands["served"] = [this](const QJsonObject&, const Reply& reply) {
    QJsonObject answer = Ok();
    answer["served"] = m_served;
    // Emptied after copying, so each served request is reported once.
    m_served = QJsonArray();
    reply(answer);
  };

  // Argument bytes held for every document of the frame's page, as a call cut off between its
  // parts would leave them.
  m_commands["holdUploads"] = [this](const QJsonObject& r, const Reply& reply) {
    CMainFrame* frame = Frame(r);
    if (frame == nullptr) return reply(Error("no such frame"));
    platform::CControlHost::Instance().HoldUploadsOf(frame->View().Browser().View()->page(),
                                                     r["bytes"].toInt());
    reply(Ok());
  };

  m_commands["resize"] = [this](const QJsonObject& r, const Reply& reply) {
    CMainFrame* frame = Frame(r);
    if (frame == nullptr) return reply(Error("no such frame"));
    // Resizes the frame window itself, not the browser view.
    frame->resize(r["width"].toInt(), r["height"].toInt());
    reply(Ok());
  };

  m_commands["activate"] = [this](const QJsonObject& r, const Reply& reply) {
    CMainFrame* frame = Frame(r);
    if (frame == nullptr) return reply(Error("no such frame"));
    // Brings the frame to the front, makes it active and puts keyboard focus in the browser view.
    frame->raise();
    frame->activateWindow();
    frame->View().Browser().View()->setFocus();
    reply(Ok());
  };

  m_commands["js"] = [this](const QJsonObject& r, const Reply& reply) {
    CMainFrame* frame = Frame(r);
    if (frame == nullptr) return reply(Error("no such frame"));
    QWebEnginePage* page = frame->View().Browser().View()->page();
    // With async set the script is started and the answer goes out at once, without its result.
    if (r["async"].toBool()) {
      page->runJavaScript(r["script"].toString());
      return reply(Ok());
    }
    page->runJavaScript(r["script"].toString(), [reply](const QVariant& result) {
      QJsonObject answer = Ok();
      // The page's value is converted to JSON by QJsonValue::fromVariant.
      answer["result"] = QJsonValue::fromVariant(result);
      reply(answer);
    });
    // A script held up by a page dialog, or whose page went away, answers all the same.
    QTimer::singleShot(10000, this, [reply] { reply(Error("the script did not finish")); });
  };

  m_commands["set"] = [](const QJsonObject& r, const Reply& reply) {
    // The dialog commands act on ActiveDialog and reply "no dialog" when there is none.
    QWidget* dialog = ActiveDialog();
    if (dialog == nullptr) return reply(Error("no dialog"));
    QWidget* control = Control(dialog, r);
    if (control == nullptr) return reply(Error("no such control"));
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(r["text"].toString());
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      check->setChecked(r["checked"].toBool());
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      // A negative index counts from the end.
      int index = r.contains("index") ? r["index"].toInt() : combo->findText(r["text"].toString());
      // With three items, index -1 becomes 2, the last one.
      if (r.contains("index") && index < 0) index += combo->count();
      combo->setCurrentIndex(index);
      // As a user's choice would: dialogs follow the choice through this signal.
      emit combo->activated(combo->currentIndex());
    } else {
      return reply(Error("the control takes no value"));
    }
    reply(Ok());
  };

  // Reads a control without changing it: class, enabled and visible state, plus text, checked
  // state or items and current index as the control type allows.
  m_commands["control"] = [](const QJsonObject& r, const Reply& reply) {
    QWidget* dialog = ActiveDialog();
    if (dialog == nullptr) return reply(Error("no dialog"));
    QWidget* control = Control(dialog, r);
    if (control == nullptr) return reply(Error("no such control"));
    QJsonObject answer = Ok();
    answer["class"] = QString::fromLatin1(control->metaObject()->className());
    answer["enabled"] = control->isEnabled();
    answer["visible"] = control->isVisible();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) answer["text"] = edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      answer["text"] = button->text();
      answer["checked"] = button->isChecked();
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
      QJsonArray items;
      for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
      answer["items"] = items;
      answer["index"] = combo->currentIndex();
    }
    reply(answer);
  };

  m_commands["click"] = [](const QJsonObject& r, const Reply& reply) {
    QWidget* dialog = ActiveDialog();
    if (dialog == nullptr) return reply(Error("no dialog"));
    // Casting a null control gives null, so a missing control and one that is not a button share
    // one error.
    auto* button = qobject_cast<QAbstractButton*>(Control(dialog, r));
    if (button == nullptr) return reply(Error("no such button"));
    // Queued, so the answer is written before a click that opens a modal loop runs.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    reply(Ok());
  };

  m_commands["trigger"] = [](const QJsonObject& r, const Reply& reply) {
    QWidget* dialog = ActiveDialog();
    if (dialog == nullptr) return reply(Error("no dialog"));
    // Actions are matched by text without mnemonics; the first match is triggered, queued like a
    // click.
    for (QAction* action : dialog->findChildren<QAction*>()) {
      if (WithoutMnemonic(action->text()) == WithoutMnemonic(r["text"].toString())) {
        QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
        return reply(Ok());
      }
    }
    reply(Error("no such action"));
  };

  // The loop registers "accept" and "reject" with one body, the flag choosing the slot.
  for (const bool accept : {true, false}) {
    // With a frame: the dialog that window owns, whichever dialog is active.
    m_commands[accept ? "accept" : "reject"] = [this, accept](const QJsonObject& r, const Reply& reply) {
      // ActiveDialog may return a modal widget that is not a QDialog; the cast then yields null,
      // and the reply is "no dialog".
      QDialog* dialog = qobject_cast<QDialog*>(ActiveDialog());
      // With a frame given, the active dialog is set aside. Of the visible dialogs whose parent
      // sits in that frame's window, the last in the application's list is taken, and an unknown
      // frame finds none.
      if (r.contains("frame")) {
        dialog = nullptr;
        CMainFrame* frame = Frame(r);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* d = qobject_cast<QDialog*>(widget);
          if (frame != nullptr && d != nullptr && d->isVisible() && d->parentWidget() != nullptr &&
              d->parentWidget()->window() == frame->window()) {
            dialog = d;
          }
        }
      }
      if (dialog == nullptr) return reply(Error("no dialog"));
      QMetaObject::invokeMethod(dialog, accept ? &QDialog::accept : &QDialog::reject, Qt::QueuedConnection);
      reply(Ok());
    };
  }

  m_commands["webaction"] = [this](const QJsonObject& r, const Reply& reply) {
    CMainFrame* frame = Frame(r);
    if (frame == nullptr) return reply(Error("no such frame"));
    bool known = false;
    // The action name must be a WebAction key such as "Copy"; known stays false for any other
    // name.
    const int value = QMetaEnum::fromType<QWebEnginePage::WebAction>().keyToValue(
        r["action"].toString().toLatin1().constData(), &known);
    QWebEnginePage* page = frame->View().Browser().View()->page();
    QAction* action = known ? page->action(static_cast<QWebEnginePage::WebAction>(value)) : nullptr;
    if (action == nullptr) return reply(Error("no such action"));
    QJsonObject answer = Ok();
    answer["text"] = action->text();
    // The answer carries the action's text and goes out before any trigger.
    reply(answer);
    // Triggered after the answer: the action may open a dialog.
    if (r["trigger"].toBool()) QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
  };

  m_commands["clipboard"] = [](const QJsonObject&, const Reply& reply) {
    QJsonObject answer = Ok();
    answer["text"] = QGuiApplication::clipboard()->text();
    reply(answer);
  };

  m_commands["grab"] = [this](const QJsonObject& r, const Reply& reply) {
    QPixmap picture;
    if (r.contains("frame")) {
      CMainFrame* frame = Frame(r);
      if (frame == nullptr) return reply(Error("no such frame"));
      picture = frame->grab();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // Without a frame the whole primary screen is grabbed; without a screen the picture stays
      // null.
      picture = screen->grabWindow(0);
    }
    // The answer is "not saved" when nothing was grabbed or the PNG could not be written to the
    // given path.
    reply(!picture.isNull() && picture.save(r["path"].toString(), "PNG") ? Ok() : Error("not saved"));
  };
}
