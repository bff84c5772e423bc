#include "platform/browser/PageHabits.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

void CPageHabits::requestStarted(QWebEngineUrlRequestJob* job) {
  CWebBrowser* browser = m_browsers.value(Param(job, QStringLiteral("b")));
  if (browser == nullptr || job->requestMethod() != QByteArrayLiteral("GET") || !job->initiator().isValid()) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString op = job->requestUrl().path();
  if (op == QLatin1String("dialog")) {
    OpenDialog(browser, job);
  } else if (op == QLatin1String("execwb")) {
    RunCommand(browser, job);
  } else {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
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
