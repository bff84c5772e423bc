#include "platform/browser/PageHabits.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include "platform/browser/HtmlDialog.h"
#include "platform/browser/InjectedScript.h"
#include "platform/browser/WebBrowser.h"
#include "platform/zones/SecurityZones.h"

namespace platform {
namespace {

const QByteArray kScheme = QByteArrayLiteral("page-habits");
const QString kScriptName = QStringLiteral("platform-page-habits");
// How long a window.open may take to reach the program as a window; the engine asks at once.
constexpr int kWindowWait = 5000;
// How long a written document may still ask after its window never came.
constexpr int kForgetTicket = 60000;
// Window tickets one browser's pages may have waiting at once: a page waits for each.
constexpr int kMaxWaitingTickets = 16;

QString UnknownWindow() { return QStringLiteral("脚本写入的空白窗口在打开它的脚本运行完之前不支持此功能"); }

// The origin of a frame as compared here: scheme, host and port.
QString OriginOf(const QUrl& url) {
  return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
         QString::number(url.port(-1));
}

// Whether the engine's new window is a blank one, as the window.open of a ticket asked for: its
// address is empty, which the engine reports as about:blank with a mark.
bool IsBlank(const QUrl& url) {
  return url.isEmpty() || url.toString(QUrl::RemoveFragment) == QLatin1String("about:blank");
}

QString Param(const QWebEngineUrlRequestJob* job, const QString& name) {
  return QUrlQuery(job->requestUrl()).queryItemValue(name, QUrl::FullyDecoded);
}

void Reply(QWebEngineUrlRequestJob* job, const QJsonObject& answer) {
  auto* body = new QBuffer(job);
  body->setData(QJsonDocument(answer).toJson(QJsonDocument::Compact));
  job->reply(QByteArrayLiteral("application/json"), body);
}

void Refuse(QWebEngineUrlRequestJob* job, const QString& error) {
  Reply(job, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

// A JavaScript literal of the text (a JSON string is one).
QString ScriptString(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Where a page may open a dialog: where it could navigate a window of its own. Pages of the web
// reach web pages only; local files reach local files.
bool DialogAddressAllowed(const QUrl& url, const QUrl& caller) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
  if (url == QUrl(QStringLiteral("about:blank"))) return true;
  return scheme == QLatin1String("file") && caller.scheme().toLower() == QLatin1String("file");
}

// Printing without asking is for the sites the user trusts with controls, as in the old browser;
// other sites' pages get the print dialog.
bool MayPrintWithoutAsking(const QUrl& site) {
  return DecideControlPermissions(ReadZoneSettings(), site.scheme().toStdString(), site.host().toStdString(),
                                  true)
             .m_create == UrlPolicy::Allow;
}

}  // namespace

void CPageHabits::RegisterScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Secure and CORS-enabled, so that pages of http and https sites can call it synchronously.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

CPageHabits& CPageHabits::Instance() {
  static CPageHabits* habits = [] {
    auto* h = new CPageHabits;
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kScheme, h);
    return h;
  }();
  return *habits;
}

CPageHabits::CPageHabits() : QWebEngineUrlSchemeHandler(QCoreApplication::instance()) {}

void CPageHabits::AttachBrowser(CWebBrowser* browser, const QString& dialogArguments) {
  QString token = m_browsers.key(browser);
  if (token.isEmpty()) {
    token = QUuid::createUuid().toString(QUuid::Id128);
    m_browsers.insert(token, browser);
    connect(browser, &QObject::destroyed, this, [this, token] { m_browsers.remove(token); });
  }
  const QString source =
      InjectedScriptText(QStringLiteral("PageHabits.js"))
          .replace(QStringLiteral("%SCHEME%"), QString::fromLatin1(kScheme))
          .replace(QStringLiteral("%BROWSER%"), token)
          .replace(QStringLiteral("%RETURN%"), ReturnValueReader(browser))
          .replace(QStringLiteral("%DIALOG%"),
                   dialogArguments.isEmpty() ? QStringLiteral("null") : ScriptString(dialogArguments));
  if (source.isEmpty()) return;
  QWebEngineScriptCollection& scripts = browser->View()->page()->scripts();
  for (const QWebEngineScript& old : scripts.find(kScriptName)) scripts.remove(old);
  QWebEngineScript script;
  script.setName(kScriptName);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(source);
  scripts.insert(script);
}

void CPageHabits::WindowOpened(CWebBrowser* window) {
  const QString token = m_browsers.key(window);
  if (token.isEmpty()) return;
  window->View()->page()->runJavaScript(QStringLiteral("(function (habits) { if (habits) habits.claim('%1'); "
                                                       "})(window[Symbol.for('platform.page-habits')]);")
                                            .arg(token),
                                        QWebEngineScript::MainWorld);
}

QString CPageHabits::ReturnValueReader(CWebBrowser* browser) const {
  return QStringLiteral("__dialogReturnValue_") + m_browsers.key(browser);
}

void CPageHabits::NewWindowRequested(CWebBrowser* opener, const QUrl& url, CWebBrowser* window) {
  QStringList asked;
  for (auto it = m_tickets.cbegin(); it != m_tickets.cend(); ++it) {
    if (it->m_state == CWindowTicket::State::Waiting && it->m_opener == opener && IsBlank(url))
      asked << it.key();
  }
  // Each script waits for its window before it goes on, so two at once come from two renderers of
  // one browser (frames of other origins): which window is whose cannot be told, so neither is.
  const bool known = asked.size() == 1 && window != nullptr;
  for (const QString& ticket : asked) {
    Resolve(ticket, known ? CWindowTicket::State::Paired : CWindowTicket::State::None,
            known ? window : nullptr);
  }
}

void CPageHabits::Resolve(const QString& ticket, CWindowTicket::State state, CWebBrowser* window) {
  const auto it = m_tickets.find(ticket);
  if (it == m_tickets.end() || it->m_state != CWindowTicket::State::Waiting) return;
  it->m_state = state;
  it->m_window = window;
  if (state == CWindowTicket::State::Paired) {
    it->m_timer->stop();
    connect(window, &QObject::destroyed, it->m_timer, [this, ticket] { Forget(ticket); });
  } else {
    it->m_timer->start(kForgetTicket);
  }
  const std::vector<std::function<void(CWebBrowser*)>> waiting = std::move(it->m_waiting);
  for (const auto& serve : waiting) serve(window);
}

void CPageHabits::Forget(const QString& ticket) {
  const auto it = m_tickets.find(ticket);
  if (it == m_tickets.end()) return;
  // Maybe called from the timer's own signal.
  it->m_timer->deleteLater();
  const std::vector<std::function<void(CWebBrowser*)>> waiting = std::move(it->m_waiting);
  m_tickets.erase(it);
  for (const auto& serve : waiting) serve(nullptr);
}

void CPageHabits::requestStarted(QWebEngineUrlRequestJob* job) {
  const QString token = Param(job, QStringLiteral("b"));
  CWebBrowser* browser = m_browsers.value(token);
  if (browser == nullptr || job->requestMethod() != QByteArrayLiteral("GET") || !job->initiator().isValid()) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString ticket = Param(job, QStringLiteral("w"));
  if (ticket.isEmpty()) {
    Serve(browser, job, token);
    return;
  }
  // The written document of a blank window that its opening script still fills: it acts on the
  // window its opener's window.open made, once that is known. Only the opener's origin holds it.
  const auto it = m_tickets.find(ticket);
  if (it == m_tickets.end() || it->m_caller != token || it->m_origin != OriginOf(job->initiator())) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QPointer<QWebEngineUrlRequestJob> waiting(job);
  auto serve = [this, waiting, token](CWebBrowser* window) {
    if (!waiting) return;
    if (window == nullptr) {
      Refuse(waiting, UnknownWindow());
    } else {
      Serve(window, waiting, token);
    }
  };
  if (it->m_state == CWindowTicket::State::Waiting) {
    it->m_waiting.push_back(serve);
  } else {
    serve(it->m_window);
  }
}

void CPageHabits::Serve(CWebBrowser* caller, QWebEngineUrlRequestJob* job, const QString& callerToken) {
  const QString op = job->requestUrl().path();
  if (op == QLatin1String("dialog")) {
    OpenDialog(caller, job);
  } else if (op == QLatin1String("execwb")) {
    RunCommand(caller, job);
  } else if (op == QLatin1String("opening")) {
    Announce(caller, job, callerToken);
  } else if (op == QLatin1String("opened")) {
    Settle(job, callerToken);
  } else {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
  }
}

void CPageHabits::Announce(CWebBrowser* caller, QWebEngineUrlRequestJob* job, const QString& callerToken) {
  int waiting = 0;
  for (const CWindowTicket& t : std::as_const(m_tickets)) {
    if (t.m_opener == caller && t.m_state == CWindowTicket::State::Waiting) ++waiting;
  }
  if (waiting >= kMaxWaitingTickets) {
    Refuse(job, QStringLiteral("打开的窗口太多"));
    return;
  }
  const QString ticket = QUuid::createUuid().toString(QUuid::Id128);
  CWindowTicket& t = m_tickets[ticket];
  t.m_caller = callerToken;
  t.m_origin = OriginOf(job->initiator());
  t.m_opener = caller;
  t.m_timer = new QTimer(this);
  t.m_timer->setSingleShot(true);
  connect(t.m_timer, &QTimer::timeout, this, [this, ticket] {
    const auto it = m_tickets.find(ticket);
    if (it != m_tickets.end() && it->m_state == CWindowTicket::State::Waiting) {
      Resolve(ticket, CWindowTicket::State::None, nullptr);
    } else {
      Forget(ticket);
    }
  });
  t.m_timer->start(kWindowWait);
  connect(caller, &QObject::destroyed, t.m_timer, [this, ticket] { Forget(ticket); });
  Reply(job, {{QStringLiteral("ok"), true}, {QStringLiteral("ticket"), ticket}});
}

void CPageHabits::Settle(QWebEngineUrlRequestJob* job, const QString& callerToken) {
  const QString ticket = Param(job, QStringLiteral("ticket"));
  const auto it = m_tickets.find(ticket);
  if (it == m_tickets.end() || it->m_caller != callerToken || it->m_origin != OriginOf(job->initiator())) {
    Refuse(job, UnknownWindow());
    return;
  }
  // No window of its own came of that window.open (refused, or one that was there already): no
  // document holds the ticket.
  if (Param(job, QStringLiteral("made")) != QLatin1String("1")) {
    Forget(ticket);
    Reply(job, {{QStringLiteral("ok"), true}});
    return;
  }
  // The opener's script goes on once its window is known, so that its next window.open cannot be
  // taken for this one.
  QPointer<QWebEngineUrlRequestJob> waiting(job);
  auto answer = [waiting](CWebBrowser*) {
    if (waiting) Reply(waiting, {{QStringLiteral("ok"), true}});
  };
  if (it->m_state == CWindowTicket::State::Waiting) {
    it->m_waiting.push_back(answer);
  } else {
    answer(it->m_window);
  }
}

void CPageHabits::OpenDialog(CWebBrowser* caller, QWebEngineUrlRequestJob* job) {
  const QUrl url(Param(job, QStringLiteral("url")), QUrl::StrictMode);
  if (!url.isValid() || !DialogAddressAllowed(url, job->initiator())) {
    Refuse(job, QStringLiteral("不能在对话框中打开 %1").arg(url.toDisplayString()));
    return;
  }
  const bool modal = Param(job, QStringLiteral("modal")) == QLatin1String("1");
  QPointer<QWebEngineUrlRequestJob> waiting(job);
  auto done = [waiting, modal](const QString& returnValue) {
    if (!modal || !waiting) return;
    QJsonObject answer{{QStringLiteral("ok"), true}};
    if (!returnValue.isEmpty()) answer.insert(QStringLiteral("value"), returnValue);
    Reply(waiting, answer);
  };
  // The caller's page waits in its renderer for the answer: the dialog's page has its own.
  new CHtmlDialog(caller, url, Param(job, QStringLiteral("args")),
                  CDialogFeatures::Parse(Param(job, QStringLiteral("features"))), modal, done);
  if (!modal) Reply(job, {{QStringLiteral("ok"), true}});
}

void CPageHabits::RunCommand(CWebBrowser* caller, QWebEngineUrlRequestJob* job) {
  const int command = Param(job, QStringLiteral("cmd")).toInt();
  int option = Param(job, QStringLiteral("opt")).toInt();
  static const QList<int> forPages{OLECMDID_PRINT,     OLECMDID_PRINTPREVIEW,   OLECMDID_PAGESETUP,
                                   OLECMDID_SELECTALL, OLECMDID_CLEARSELECTION, OLECMDID_REFRESH,
                                   OLECMDID_STOP};
  if (!forPages.contains(command)) {
    Refuse(job, QStringLiteral("ExecWB：不支持命令 %1").arg(command));
    return;
  }
  if (command == OLECMDID_PRINT && option == OLECMDEXECOPT_DONTPROMPTUSER &&
      !MayPrintWithoutAsking(job->initiator())) {
    option = OLECMDEXECOPT_PROMPTUSER;
  }
  // Answered first: the page's script waits for this answer, and the command waits for the script.
  Reply(job, {{QStringLiteral("ok"), true}});
  caller->PageCommandAfterScript(command, option);
}

}  // namespace platform
