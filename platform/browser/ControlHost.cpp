#include "platform/browser/ControlHost.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/browser/ControlWindow.h"
#include "platform/browser/FairQueue.h"
#include "platform/browser/InjectedScript.h"
#include "platform/browser/PrintMarks.h"
#include "platform/com/Com.h"
#include "platform/com/ComCat.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/TypeLib.h"
#include "platform/com/Variant.h"
#include "platform/registry/Registry.h"
#include "platform/ui/DialogOwner.h"
#include "platform/zones/SecurityZones.h"

namespace platform {
namespace {

const QByteArray kScheme = QByteArrayLiteral("control-host");
// Set on every request of a page to the control scheme by that page's interceptor, which overwrites
// whatever the page put there: the host's only word on which page is calling.
const QByteArray kPageHeader = QByteArrayLiteral("X-Control-Page");
// The largest argument text of one call: the documents a control takes are a few megabytes at most.
constexpr qsizetype kMaxArgument = 16 * 1024 * 1024;
// What all pages together may keep uploaded for arguments at one time.
constexpr qsizetype kMaxUploads = 4 * kMaxArgument;
// Documents of a page that asked for a token but hold no lease yet, and how long they may wait.
constexpr std::ptrdiff_t kMaxWaitingDocuments = 32;
constexpr std::chrono::milliseconds kLeaseWait(10000);
// Frames of another origin whose place a page's documents give, and how deep they may nest.
constexpr std::size_t kMaxFrames = 256;
constexpr int kMaxFrameDepth = 16;
// Requests one window may have waiting for their turn; more calls are refused. A document waits for
// the answer to each call, so only a window of many documents, or one whose controls keep moving
// while the host is busy, has more than a few.
constexpr std::size_t kMaxWaitingRequests = 32;

// 128 random bits from the system's source, as hex: document tokens, page stamps and handles.
QString RandomToken() {
  std::array<quint32, 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words))).toHex());
}

// The origin of a frame as the host compares it: scheme, host and port.
QString OriginOf(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return QString();
  return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
         QString::number(url.port(-1));
}

// A site as the prompt names it: scheme, host and port.
QString SiteText(const QUrl& url) {
  QUrl site;
  site.setScheme(url.scheme());
  site.setHost(url.host());
  site.setPort(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
  return site.toString();
}

// "x,y,width,height,clipX,clipY,clipWidth,clipHeight[,frame]": a box and the part of it that can
// be seen, relative to the viewport of the top page or of the named frame of another origin.
bool ParsePlacement(const QString& text, QRect* box, QRect* visible, QString* frame) {
  const QStringList fields = text.split(QLatin1Char(','));
  if (fields.size() != 8 && fields.size() != 9) return false;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    bool ok = false;
    v[i] = fields[i].toInt(&ok);
    if (!ok) return false;
  }
  *box = QRect(v[0], v[1], v[2], v[3]);
  *visible = QRect(v[4], v[5], v[6], v[7]);
  *frame = fields.size() == 9 ? fields[8] : QString();
  return fields.size() == 8 || !frame->isEmpty();
}

std::u16string ToU16(const QString& text) { return text.toStdU16String(); }

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QByteArray Answer(QJsonObject object) {
  object.insert(QStringLiteral("ok"), true);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray Refusal(const QString& error) {
  return QJsonDocument(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}})
      .toJson(QJsonDocument::Compact);
}

void Reply(QWebEngineUrlRequestJob* job, const QByteArray& body) {
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(QByteArrayLiteral("application/json"), buffer);
}

// Script values as automation values, and back.
bool ToVariant(const QJsonValue& value, CVariant* out) {
  switch (value.type()) {
    case QJsonValue::Null:
      *out = CVariant(CVariant::Null{});
      return true;
    case QJsonValue::Bool:
      *out = CVariant(value.toBool());
      return true;
    case QJsonValue::Double:
      *out = VariantOfNumber(value.toDouble());
      return true;
    case QJsonValue::String:
      *out = CVariant(ToU16(value.toString()));
      return true;
    default:
      return false;
  }
}

QJsonValue FromVariant(const CVariant& value) {
  switch (value.Type()) {
    case VT_NULL:
      return QJsonValue(QJsonValue::Null);
    case VT_BOOL:
      return value.Bool();
    case VT_I2:
      return value.I2();
    case VT_I4:
      return value.I4();
    case VT_R8:
      return value.R8();
    case VT_BSTR:
      return QString::fromStdU16String(value.Str());
    default:
      return QJsonValue(QJsonValue::Undefined);
  }
}

QString DispatchErrorText(HRESULT hr) {
  switch (hr) {
    case DISP_E_OVERFLOW:
      return QStringLiteral("数值超出范围");
    case DISP_E_TYPEMISMATCH:
      return QStringLiteral("类型不匹配");
    case DISP_E_BADPARAMCOUNT:
      return QStringLiteral("参数个数不对");
    case DISP_E_MEMBERNOTFOUND:
      return QStringLiteral("对象不支持此属性或方法");
    default:
      return QStringLiteral("调用失败");
  }
}

QString UserTypeName(const CLSID& clsid) {
  std::string name;
  return Succeeded(UserTypeNameOf(clsid, &name)) ? FromUtf8(name) : FromUtf8(GuidToString(clsid));
}

// What the registry says of a site and a class, read again whenever the registry changed: reading
// the zone map on each call of a page would cost more than the call itself.
CControlPermissions Permissions(const QUrl& site, const CLSID& clsid) {
  static std::optional<std::uint64_t> readAt;
  static CZoneSettings settings;
  static std::map<std::string, bool> safe;
  if (const std::uint64_t now = RegChangeCount(); readAt != now) {
    readAt = now;
    settings = ReadZoneSettings();
    safe.clear();
  }
  const std::string key = GuidToString(clsid);
  auto mark = safe.find(key);
  if (mark == safe.end()) mark = safe.emplace(key, IsClassOfCategory(clsid, CATID_SafeForScripting)).first;
  // The zone map names hosts as the engine does: IDNA, whatever TLD Qt would show in Unicode.
  return DecideControlPermissions(settings, site.scheme().toStdString(),
                                  site.host(QUrl::EncodeUnicode).toStdString(), mark->second);
}

// Stamps the page's requests to the control scheme with the page's secret, overwriting whatever the
// page put there, and turns away every such request that is not a script's own GET: markup (images,
// style sheets, frames, objects), navigations, form posts and beacons never reach the host. A redirect
// to the scheme is either seen here again with its first request's type, or arrives unstamped.
class CPageStamp : public QWebEngineUrlRequestInterceptor {
 public:
  CPageStamp(QByteArray stamp, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), m_stamp(std::move(stamp)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.requestUrl().scheme().toLatin1() != kScheme) return;
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeXhr ||
        info.requestMethod() != QByteArrayLiteral("GET")) {
      info.block(true);
      return;
    }
    info.setHttpHeader(kPageHeader, m_stamp);
  }

 private:
  QByteArray m_stamp;
};

// The script for one page, with the key its documents open themselves with: workers and markup,
// which never run it, cannot open a document.
QString InjectedScript(const QString& openKey) {
  return InjectedScriptText(QStringLiteral("ControlHost.js"))
      .replace(QStringLiteral("%SCHEME%"), QString::fromLatin1(kScheme))
      .replace(QStringLiteral("%OPEN_KEY%"), openKey);
}

}  // namespace

class CHostedControl {
 public:
  QString m_handle;
  int m_page = 0;
  QString m_document;  // the token of the document it belongs to, whose end releases it
  QString m_origin;    // of the frame that created it; only that origin reaches it
  QString m_site;      // scheme, host and port, as the prompt names them
  CLSID m_clsid{};
  QString m_name;
  CRefPtr<IDispatch> m_dispatch;
  std::vector<CTypeMember> m_members;
  QPointer<CControlWindow> m_window;
  QString m_rect;   // where its document last placed it
  int m_mark = -1;  // the colour of its element in print

  ~CHostedControl() { delete m_window.data(); }
  const CTypeMember* Member(DISPID id) const {
    for (const auto& m : m_members) {
      if (m.m_dispId == id) return &m;
    }
    return nullptr;
  }
};

// One document of a page (a frame's or the top one's) that asked for the host. Its token is known
// only to the injected script of that document; what it holds goes when the document goes.
struct CControlHost::CDocument {
  QString m_token;
  QString m_origin;
  QUrl m_url;  // the initiator, as the zones judge it
  // Held open by the injected script while the document lives; the engine ends it with the document.
  QPointer<QWebEngineUrlRequestJob> m_lease;
  bool m_leased = false;
  // The user's answers for this document: (class, scripting) → allowed.
  std::map<std::pair<QString, bool>, bool> m_answers;
  // Arguments uploaded in parts, by upload id.
  QHash<QString, QByteArray> m_uploads;
  qsizetype m_uploadBytes = 0;
  // A blank window's document, whose requests are those of the page that opened the window: the
  // page whose window shows its controls (0: its own page's), and whether it waits to learn it.
  int m_shownIn = 0;
  bool m_awaitsWindow = false;
};

struct CControlHost::CPageRecord {
  int m_id = 0;
  QByteArray m_stamp;  // the secret the page's interceptor puts on its requests
  QString m_openKey;   // the secret of the page's injected script
  QPointer<QWebEnginePage> m_page;
  QPointer<QWidget> m_surface;
  std::map<QString, CDocumentPtr> m_documents;  // by token
  // A window that a page opened: that page, and the ticket by which a document of that page, written
  // into this window, learns where it is shown.
  int m_openedBy = 0;
  QString m_windowTicket;
  // Frames of another origin, by the name each gave its parent: the parent document that gives
  // the frame's place, and that place.
  struct CFramePlace {
    QString m_owner;
    QString m_rect;
  };
  std::map<QString, CFramePlace> m_frames;
};

struct CControlHost::CRequest {
  QPointer<QWebEngineUrlRequestJob> m_job;
  int m_page = 0;
  QString m_origin;
  QUrl m_initiator;
  QString m_op;
  QUrlQuery m_query;

  QString Param(const QString& name) const { return m_query.queryItemValue(name, QUrl::FullyDecoded); }
};

void CControlHost::RegisterScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Secure and CORS-enabled, so that pages of http and https sites can call it synchronously.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

CControlHost& CControlHost::Instance() {
  static CControlHost* host = [] {
    auto* h = new CControlHost;
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kScheme, h);
    // The host goes with the application, before the engine's profile.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, h,
                     [h] { h->ReleaseWhere([](auto&) { return true; }); });
    return h;
  }();
  return *host;
}

CControlHost::CControlHost()
    : QWebEngineUrlSchemeHandler(QCoreApplication::instance()),
      m_queue(std::make_unique<CFairQueue<QString, CRequest>>()) {}

CControlHost::~CControlHost() { m_controls.clear(); }

qsizetype CControlHost::UploadedBytes() const {
  qsizetype bytes = 0;
  for (const auto& [id, page] : m_pages) {
    for (const auto& [token, document] : page->m_documents) bytes += document->m_uploadBytes;
  }
  return bytes;
}

void CControlHost::AttachPage(QWebEnginePage* page, QWidget* surface) {
  auto record = std::make_shared<CPageRecord>();
  const int id = m_nextPage++;
  record->m_id = id;
  record->m_stamp = RandomToken().toLatin1();
  record->m_openKey = RandomToken();
  record->m_page = page;
  record->m_surface = surface;
  page->setUrlRequestInterceptor(new CPageStamp(record->m_stamp, page));

  QWebEngineScript script;
  script.setName(QStringLiteral("platform-control-host"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(InjectedScript(record->m_openKey));
  page->scripts().insert(script);

  connect(page, &QObject::destroyed, this, [this, id] {
    ReleaseWhere([id](const CHostedControl& c) { return c.m_page == id; });
    m_pages.erase(id);
  });
  m_pages[id] = std::move(record);
}

void CControlHost::WindowOpened(QWebEnginePage* opener, QWebEnginePage* window) {
  CPagePtr openerRecord, windowRecord;
  for (const auto& [id, record] : m_pages) {
    if (record->m_page == opener) openerRecord = record;
    if (record->m_page == window) windowRecord = record;
  }
  if (!windowRecord) return;
  window->setUrlRequestInterceptor(new CPageStamp(windowRecord->m_stamp, window));
  if (!openerRecord) return;
  // The engine gives a blank window's documents the opener's requests, so the host cannot tell
  // them from the opener's own: the window's ticket, handed to its document alone, tells.
  windowRecord->m_openedBy = openerRecord->m_id;
  windowRecord->m_windowTicket = RandomToken();
  window->runJavaScript(
      QStringLiteral(
          "(function (host) { if (host) host.claim('%1'); })(window[Symbol.for('platform.control-host')]);")
          .arg(windowRecord->m_windowTicket),
      QWebEngineScript::MainWorld);
}

void CControlHost::HoldUploadsOf(QWebEnginePage* page, qsizetype bytes) {
  for (const auto& [id, record] : m_pages) {
    if (record->m_page != page) continue;
    for (const auto& [token, document] : record->m_documents) {
      if (!document->m_leased) continue;
      document->m_uploads[QStringLiteral("held")] += QByteArray(bytes, 'h');
      document->m_uploadBytes += bytes;
    }
  }
}

int CControlHost::WaitingRequests() const { return static_cast<int>(m_queue->Size()); }

void CControlHost::HoldRequests(bool held) {
  m_held = held;
  ScheduleNext();
}

std::vector<std::pair<int, QPointer<CControlWindow>>> CControlHost::PrintedControls(
    const QWebEnginePage* page) const {
  std::vector<std::pair<int, QPointer<CControlWindow>>> printed;
  // A blank window's document is its opener's page's, and its controls are shown in the window.
  for (const auto& [handle, control] : m_controls) {
    const CPagePtr record = PageOf(control->m_page);
    if (!record || !control->m_window) continue;
    const auto document = record->m_documents.find(control->m_document);
    const CPageRecord& shown =
        document == record->m_documents.end() ? *record : ShownIn(*record, *document->second);
    if (shown.m_page == page) printed.emplace_back(control->m_mark, control->m_window);
  }
  return printed;
}

CControlHost::CPagePtr CControlHost::PageOf(int id) const {
  const auto it = m_pages.find(id);
  return it == m_pages.end() || !it->second->m_page ? nullptr : it->second;
}

// The document a queued request names, if it is still there.
CControlHost::CDocumentPtr CControlHost::DocumentOf(const CPagePtr& page, const CRequest& request) const {
  if (!page) return nullptr;
  const auto it = page->m_documents.find(request.Param(QStringLiteral("doc")));
  return it == page->m_documents.end() ? nullptr : it->second;
}

CControlHost::CPagePtr CControlHost::PageOfStamp(const QByteArray& stamp) const {
  if (stamp.isEmpty()) return nullptr;
  for (const auto& [id, record] : m_pages) {
    if (record->m_page && record->m_stamp == stamp) return record;
  }
  return nullptr;
}

CControlHost::CControlPtr CControlHost::ControlOf(const CDocument& document, const CRequest& request) const {
  const auto it = m_controls.find(request.Param(QStringLiteral("h")));
  // Only the document, and so the page and the origin, that created a control reach it.
  if (it == m_controls.end() || it->second->m_page != request.m_page ||
      it->second->m_document != document.m_token || it->second->m_origin != request.m_origin) {
    return nullptr;
  }
  return it->second;
}

bool CControlHost::StillThere(const CPagePtr& page, const CDocumentPtr& document,
                              const CControlPtr& control) const {
  if (PageOf(page->m_id) != page) return false;
  const auto doc = page->m_documents.find(document->m_token);
  if (doc == page->m_documents.end() || doc->second != document) return false;
  if (!control) return true;
  const auto it = m_controls.find(control->m_handle);
  return it != m_controls.end() && it->second == control;
}

void CControlHost::requestStarted(QWebEngineUrlRequestJob* job) {
  CRequest request;
  request.m_job = job;
  request.m_initiator = job->initiator();
  request.m_origin = OriginOf(job->initiator());
  request.m_op = job->requestUrl().path();
  request.m_query = QUrlQuery(job->requestUrl());
  // Requests that no page stamped (a worker's, or one whose page has gone) are refused.
  const CPagePtr page = PageOfStamp(job->requestHeaders().value(kPageHeader));
  if (!page || request.m_origin.isEmpty() || job->requestMethod() != QByteArrayLiteral("GET")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  request.m_page = page->m_id;
  if (request.m_op == QLatin1String("open")) {
    if (request.Param(QStringLiteral("key")) != page->m_openKey) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    Reply(job, Open(*page, request));
    return;
  }
  // Every other request names its document by the token the host gave it.
  const auto found = page->m_documents.find(request.Param(QStringLiteral("doc")));
  if (found == page->m_documents.end() || found->second->m_origin != request.m_origin) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const CDocumentPtr document = found->second;
  if (request.m_op == QLatin1String("lease")) {
    Lease(*page, document, job);
    return;
  }
  Enqueue(*page, *document, std::move(request));
}

void CControlHost::Enqueue(const CPageRecord& page, const CDocument& document, CRequest request) {
  // Places of a control ("rect", by handle) and of a frame ("frame", by name).
  const auto placeOf = [](const CRequest& r) {
    if (r.m_op == QLatin1String("rect")) return r.Param(QStringLiteral("h"));
    if (r.m_op == QLatin1String("frame")) return QStringLiteral("frame ") + r.Param(QStringLiteral("via"));
    return QString();
  };
  const auto isPlace = [&](const CRequest& r) { return !placeOf(r).isEmpty(); };
  if (const QString place = placeOf(request); !place.isEmpty()) {
    // Only where a control or frame is now matters: a newer place takes a waiting one's turn, and
    // the waiting one is done. Never past another kind of request, so the document's order stands.
    CRequest* waiting = m_queue->Latest(
        page.m_id, document.m_token, [&](const CRequest& r) { return placeOf(r) == place; }, isPlace);
    if (waiting != nullptr) {
      if (waiting->m_job) Reply(waiting->m_job, Answer({}));
      *waiting = std::move(request);
      return;
    }
  } else if (request.m_op != QLatin1String("release") && m_queue->Count(page.m_id, [](const CRequest& r) {
               return r.m_op != QLatin1String("release");
             }) >= kMaxWaitingRequests) {
    // Places and releases are never refused: a document has one of each at most per control or
    // frame.
    Reply(request.m_job, Refusal(QStringLiteral("请求太多，请稍后再试")));
    return;
  }
  m_queue->Push(page.m_id, document.m_token, std::move(request));
  ScheduleNext();
}

void CControlHost::ScheduleNext() {
  if (m_serving || m_held || m_queue->Empty()) return;
  // One request a turn of the event loop, so that whatever came meanwhile takes its place in line.
  m_serving = true;
  QMetaObject::invokeMethod(
      this, [this] { ServeNext(); }, Qt::QueuedConnection);
}

void CControlHost::ServeNext() {
  m_serving = false;
  if (m_held) return;
  std::optional<CRequest> next = m_queue->Pop();
  if (next && next->m_job) {
    CRequest request = std::move(*next);
    const CPagePtr page = PageOf(request.m_page);
    emit RequestServed(page ? page->m_page.data() : nullptr, request.m_op);
    if (request.m_op == QLatin1String("rect") || request.m_op == QLatin1String("frame") ||
        request.m_op == QLatin1String("part") || request.m_op == QLatin1String("claim")) {
      // Nothing of these can show a dialog: answered here.
      const CDocumentPtr document = DocumentOf(page, request);
      QByteArray body;
      if (!page || !document) {
        body = Refusal(QStringLiteral("页面已关闭"));
      } else if (request.m_op == QLatin1String("rect")) {
        body = Place(*page, *document, request);
      } else if (request.m_op == QLatin1String("frame")) {
        body = PlaceFrame(*page, *document, request);
      } else if (request.m_op == QLatin1String("part")) {
        body = Upload(*document, request);
      } else {
        body = Claim(*page, *document, request);
      }
      Reply(request.m_job, body);
    } else {
      // A control may open a modal dialog. Inside the engine's own task that would stall every
      // page, so the call runs as a task of its own: a call whose dialog closes is answered then,
      // whatever dialogs of other calls are still open, and the next turn goes on meanwhile.
      ui::RunAsTask([this, request] { Run(request); });
    }
  }
  ScheduleNext();
}

QByteArray CControlHost::Open(CPageRecord& page, const CRequest& request) {
  // A document that never holds its lease goes soon with whatever it made, and a page cannot pile
  // such documents up.
  const auto waiting = std::count_if(page.m_documents.begin(), page.m_documents.end(),
                                     [](const auto& entry) { return !entry.second->m_leased; });
  if (waiting >= kMaxWaitingDocuments) return Refusal(QStringLiteral("页面打开的文档太多"));
  auto document = std::make_shared<CDocument>();
  document->m_token = RandomToken();
  document->m_origin = request.m_origin;
  document->m_url = request.m_initiator;
  document->m_awaitsWindow = request.Param(QStringLiteral("window")) == QLatin1String("1");
  page.m_documents[document->m_token] = document;
  const int pageId = page.m_id;
  const QString token = document->m_token;
  QTimer::singleShot(kLeaseWait, this, [this, pageId, token] {
    const CPagePtr p = PageOf(pageId);
    if (!p) return;
    const auto it = p->m_documents.find(token);
    if (it != p->m_documents.end() && !it->second->m_leased) DropDocument(pageId, token);
  });
  return Answer(QJsonObject{{QStringLiteral("doc"), token}});
}

void CControlHost::Lease(CPageRecord& page, const CDocumentPtr& document, QWebEngineUrlRequestJob* job) {
  if (document->m_leased) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // Never answered: the engine ends the request when the document goes, and with it the job.
  document->m_leased = true;
  document->m_lease = job;
  const int pageId = page.m_id;
  const QString token = document->m_token;
  connect(job, &QObject::destroyed, this, [this, pageId, token] { DropDocument(pageId, token); });
}

void CControlHost::DropDocument(int page, const QString& token) {
  // Its answers and uploads go with its record; its controls are released.
  const auto it = m_pages.find(page);
  if (it != m_pages.end()) it->second->m_documents.erase(token);
  ReleaseWhere([&](const CHostedControl& c) { return c.m_page == page && c.m_document == token; });
  // The frames whose place it gave (in its page, or in the blank window it is shown in) show
  // nothing until another document gives it.
  for (const auto& [id, record] : m_pages) {
    if (std::erase_if(record->m_frames, [&](const auto& frame) { return frame.second.m_owner == token; }) > 0)
      PlaceFramedControls(*record);
  }
}

void CControlHost::Run(CRequest request) {
  if (!request.m_job) return;
  // Held for the call: dialogs run the event loop, in which the page or the document may go.
  const CPagePtr page = PageOf(request.m_page);
  const CDocumentPtr document = DocumentOf(page, request);
  QByteArray body;
  if (!page || !document) {
    body = Refusal(QStringLiteral("页面已关闭"));
  } else if (request.m_op == QLatin1String("create")) {
    body = Create(page, document, request);
  } else if (request.m_op == QLatin1String("get") || request.m_op == QLatin1String("put") ||
             request.m_op == QLatin1String("call")) {
    body = Access(page, document, request);
  } else if (request.m_op == QLatin1String("release")) {
    body = Release(*document, request);
  } else {
    body = Refusal(QStringLiteral("未知的请求"));
  }
  // A module whose objects all went during the call is unloaded now.
  CoFreeUnusedLibraries();
  // The reply goes from the event loop, off the call's own stack, if the page is still there (it
  // may have closed while a dialog of the control was open).
  QMetaObject::invokeMethod(
      this,
      [job = request.m_job, body] {
        if (job) Reply(job, body);
      },
      Qt::QueuedConnection);
}

QByteArray CControlHost::Create(const CPagePtr& page, const CDocumentPtr& document, const CRequest& request) {
  const QString progId = request.Param(QStringLiteral("progid"));
  const QString classText = request.Param(QStringLiteral("clsid"));
  const QString what = progId.isEmpty() ? classText : progId;
  // The zone speaks first, and in the page's own words: a site that may not run controls learns
  // nothing of which classes are installed.
  if (Permissions(document->m_url, CLSID{}).m_create == UrlPolicy::Deny) {
    return Refusal(QStringLiteral("此站点的网页不允许运行控件 %1").arg(what));
  }
  CLSID clsid{};
  HRESULT hr = progId.isEmpty() ? CLSIDFromString(classText.toStdString(), &clsid)
                                : CLSIDFromProgID(progId.toStdString(), &clsid);
  std::string module;
  if (Failed(hr) || Failed(InprocServerOf(clsid, &module))) {
    return Refusal(QStringLiteral("控件 %1 没有安装，请管理员安装后再试").arg(what));
  }

  auto control = std::make_shared<CHostedControl>();
  control->m_page = page->m_id;
  control->m_document = document->m_token;
  control->m_origin = request.m_origin;
  control->m_site = SiteText(document->m_url);
  control->m_clsid = clsid;
  control->m_name = UserTypeName(clsid);

  const CControlPermissions permissions = Permissions(document->m_url, clsid);
  if (permissions.m_create == UrlPolicy::Deny ||
      (permissions.m_create == UrlPolicy::Prompt && !Ask(document, page->m_surface, *control, false))) {
    return Refusal(QStringLiteral("此站点的网页不允许运行控件 %1").arg(what));
  }
  // Asking may have run the event loop, in which the page or the document may have gone.
  if (!StillThere(page, document, nullptr)) return Refusal(QStringLiteral("页面已关闭"));

  hr = CoCreateInstance(clsid, nullptr, IDispatch::kIid, control->m_dispatch.Receive());
  if (Failed(hr)) {
    const std::string reason = ComLastErrorText();
    return Refusal(QStringLiteral("无法创建控件 %1：%2%3")
                       .arg(what, FromUtf8(HResultToString(hr)),
                            reason.empty() ? QString() : QStringLiteral("，") + FromUtf8(reason)));
  }
  CRefPtr<CTypeInfo> info;
  if (Succeeded(control->m_dispatch->GetTypeInfo(&info)) && info) control->m_members = info->Desc().m_members;

  QWidget* surface = ShownIn(*page, *document).m_surface;
  if (request.m_query.hasQueryItem(QStringLiteral("rect")) && surface) {
    if (auto view = QueryInterfacePtr<IControlView>(control->m_dispatch.Get())) {
      control->m_window = new CControlWindow(surface, view);
      control->m_mark = m_nextMark;
      m_nextMark = (m_nextMark + 1) % kPrintMarks;
    }
  }
  control->m_handle = RandomToken();
  QJsonArray members;
  for (const auto& m : control->m_members) {
    members.append(
        QJsonObject{{QStringLiteral("name"), QString::fromStdU16String(m.m_name)},
                    {QStringLiteral("kind"),
                     m.m_kind == MemberKind::Method ? QStringLiteral("method") : QStringLiteral("property")},
                    {QStringLiteral("id"), m.m_dispId}});
  }
  if (control->m_window) PlaceControl(*control, request.Param(QStringLiteral("rect")), *page, *document);
  QJsonObject answer{{QStringLiteral("handle"), control->m_handle}, {QStringLiteral("members"), members}};
  if (control->m_window) answer.insert(QStringLiteral("mark"), PrintMarkColor(control->m_mark).name());
  m_controls[control->m_handle] = std::move(control);
  return Answer(answer);
}

QByteArray CControlHost::Access(const CPagePtr& page, const CDocumentPtr& document, const CRequest& request) {
  // Held by reference for the call: asking and the control's own dialogs run the event loop, in
  // which the page may release it.
  // The arguments uploaded for this call are taken first: whatever becomes of the call, they go.
  QByteArray argsText = request.Param(QStringLiteral("args")).toUtf8();
  if (argsText.startsWith('@')) {
    argsText = document->m_uploads.take(QString::fromUtf8(argsText.mid(1)));
    document->m_uploadBytes = 0;
    for (const QByteArray& part : document->m_uploads) document->m_uploadBytes += part.size();
  }
  const CControlPtr control = ControlOf(*document, request);
  if (!control) return Refusal(QStringLiteral("没有权限"));
  const CControlPermissions permissions = Permissions(document->m_url, control->m_clsid);
  const auto allowed = [&](UrlPolicy policy, bool scripting) {
    if (policy == UrlPolicy::Allow) return true;
    if (policy == UrlPolicy::Deny) return false;
    const bool yes = Ask(document, ShownIn(*page, *document).m_surface, *control, scripting);
    return yes && StillThere(page, document, control);
  };
  if (!allowed(permissions.m_create, false) || !allowed(permissions.m_script, true)) {
    if (!StillThere(page, document, control)) return Refusal(QStringLiteral("控件已释放"));
    return Refusal(QStringLiteral("没有权限：此站点的网页不能通过脚本操作控件 %1").arg(control->m_name));
  }

  const DISPID id = request.Param(QStringLiteral("id")).toInt();
  const CTypeMember* member = control->Member(id);
  if (member == nullptr) return Refusal(DispatchErrorText(DISP_E_MEMBERNOTFOUND));
  const QString name = QString::fromStdU16String(member->m_name);

  if (argsText.size() > kMaxArgument) return Refusal(name + QStringLiteral("：参数太大"));
  const QJsonDocument parsed = QJsonDocument::fromJson(argsText);
  std::vector<CVariant> args;
  for (const QJsonValue& value : parsed.array()) {
    CVariant v;
    if (!ToVariant(value, &v))
      return Refusal(name + QStringLiteral("：") + DispatchErrorText(DISP_E_TYPEMISMATCH));
    args.push_back(std::move(v));
  }

  if (control->m_window && request.m_query.hasQueryItem(QStringLiteral("rect"))) {
    PlaceControl(*control, request.Param(QStringLiteral("rect")), *page, *document);
  }
  std::uint16_t flags = DISPATCH_METHOD;
  if (request.m_op == QLatin1String("get")) flags = DISPATCH_PROPERTYGET;
  if (request.m_op == QLatin1String("put")) flags = DISPATCH_PROPERTYPUT;
  const CRefPtr<IDispatch> dispatch = control->m_dispatch;
  const QPointer<CControlWindow> window = control->m_window;
  CVariant result;
  HRESULT hr = S_OK;
  {
    ui::CDialogOwnerScope owner(ShownIn(*page, *document).m_surface);
    hr = dispatch->Invoke(id, flags, args, &result);
  }
  if (window) window->PaintPending();
  if (Failed(hr)) {
    return Refusal(
        QStringLiteral("%1：%2（%3）").arg(name, DispatchErrorText(hr), FromUtf8(HResultToString(hr))));
  }
  QJsonObject answer;
  const QJsonValue value = FromVariant(result);
  if (!value.isUndefined()) answer.insert(QStringLiteral("value"), value);
  return Answer(answer);
}

QByteArray CControlHost::Release(const CDocument& document, const CRequest& request) {
  const CControlPtr control = ControlOf(document, request);
  if (!control) return Refusal(QStringLiteral("没有权限"));
  ReleaseWhere([&](const CHostedControl& c) { return &c == control.get(); });
  return Answer({});
}

QByteArray CControlHost::Place(const CPageRecord& page, const CDocument& document, const CRequest& request) {
  const CControlPtr control = ControlOf(document, request);
  if (!control || !control->m_window) return Refusal(QStringLiteral("没有权限"));
  PlaceControl(*control, request.Param(QStringLiteral("rect")), page, document);
  return Answer({});
}

QByteArray CControlHost::PlaceFrame(CPageRecord& caller, const CDocument& document, const CRequest& request) {
  // A blank window's document gives the places of frames shown in that window, whose controls are
  // that window's page's.
  CPageRecord& page = ShownIn(caller, document);
  static const QRegularExpression name(QStringLiteral("^[0-9a-f]{32}$"));
  const QString via = request.Param(QStringLiteral("via"));
  const QString rect = request.Param(QStringLiteral("rect"));
  if (!name.match(via).hasMatch()) return Refusal(QStringLiteral("没有权限"));
  const auto it = page.m_frames.find(via);
  // A frame's place is the word of the document that first gave it, its parent, alone.
  if (it != page.m_frames.end() && it->second.m_owner != document.m_token)
    return Refusal(QStringLiteral("没有权限"));
  if (rect.isEmpty()) {
    if (it != page.m_frames.end()) page.m_frames.erase(it);
  } else if (it != page.m_frames.end()) {
    it->second.m_rect = rect;
  } else if (page.m_frames.size() >= kMaxFrames) {
    return Refusal(QStringLiteral("页面的框架太多"));
  } else {
    page.m_frames[via] = {document.m_token, rect};
  }
  PlaceFramedControls(page);
  return Answer({});
}

void CControlHost::PlaceControl(CHostedControl& control, const QString& rect, const CPageRecord& page,
                                const CDocument& document) const {
  control.m_rect = rect;
  if (control.m_window) PlaceWindow(*control.m_window, rect, page, document);
}

void CControlHost::PlaceFramedControls(const CPageRecord& page) const {
  for (const auto& [handle, control] : m_controls) {
    if (control->m_page != page.m_id || !control->m_window || control->m_rect.count(QLatin1Char(',')) != 8)
      continue;
    const auto document = page.m_documents.find(control->m_document);
    if (document != page.m_documents.end())
      PlaceWindow(*control->m_window, control->m_rect, page, *document->second);
  }
}

const CControlHost::CPageRecord& CControlHost::ShownIn(const CPageRecord& page,
                                                       const CDocument& document) const {
  if (document.m_shownIn == 0) return page;
  const auto it = m_pages.find(document.m_shownIn);
  return it != m_pages.end() && it->second->m_page ? *it->second : page;
}

CControlHost::CPageRecord& CControlHost::ShownIn(CPageRecord& page, const CDocument& document) {
  if (document.m_shownIn == 0) return page;
  const auto it = m_pages.find(document.m_shownIn);
  return it != m_pages.end() && it->second->m_page ? *it->second : page;
}

QByteArray CControlHost::Claim(CPageRecord& page, CDocument& document, const CRequest& request) {
  const QString ticket = request.Param(QStringLiteral("ticket"));
  for (const auto& [id, window] : m_pages) {
    if (ticket.isEmpty() || window->m_windowTicket != ticket || window->m_openedBy != page.m_id ||
        !window->m_page || !window->m_surface) {
      continue;
    }
    document.m_shownIn = id;
    document.m_awaitsWindow = false;
    // Its controls' windows move there, hidden until the document places them again.
    for (const auto& [handle, control] : m_controls) {
      if (control->m_page == page.m_id && control->m_document == document.m_token && control->m_window) {
        control->m_window->hide();
        control->m_window->setParent(window->m_surface);
      }
    }
    // So do the places of frames it gave before it knew its window.
    for (auto it = page.m_frames.begin(); it != page.m_frames.end();) {
      if (it->second.m_owner == document.m_token && window->m_frames.size() < kMaxFrames) {
        window->m_frames.insert_or_assign(it->first, it->second);
        it = page.m_frames.erase(it);
      } else {
        ++it;
      }
    }
    PlaceFramedControls(*window);
    return Answer({});
  }
  return Refusal(QStringLiteral("没有权限"));
}

void CControlHost::PlaceWindow(CControlWindow& window, const QString& rect, const CPageRecord& page,
                               const CDocument& document) const {
  // A blank window's document shows nothing until it knows its window: not over its opener's page.
  const CPageRecord& shown = ShownIn(page, document);
  if (document.m_awaitsWindow || window.parentWidget() != shown.m_surface) {
    window.Place(QRect(), QRect(), 1.0);
    return;
  }
  // Anything but a placement hides the window.
  QRect box, visible;
  QString frame;
  if (!ParsePlacement(rect, &box, &visible, &frame)) box = QRect();
  // In a frame of another origin: moved by where its parent put the frame, and seen only inside
  // the frame's box, up to the top page.
  for (int depth = 0; !frame.isEmpty() && !box.isEmpty(); ++depth) {
    const auto it = page.m_frames.find(frame);
    QRect frameBox, frameVisible;
    if (depth == kMaxFrameDepth || it == page.m_frames.end() ||
        !ParsePlacement(it->second.m_rect, &frameBox, &frameVisible, &frame)) {
      box = QRect();
      break;
    }
    box.translate(frameBox.topLeft());
    visible = visible.translated(frameBox.topLeft()).intersected(frameBox).intersected(frameVisible);
  }
  window.Place(box, visible, shown.m_page ? shown.m_page->zoomFactor() : 1.0);
}

bool CControlHost::MayScript(const CDocument& document, const CHostedControl& control) const {
  const CControlPermissions permissions = Permissions(document.m_url, control.m_clsid);
  const QString clsid = FromUtf8(GuidToString(control.m_clsid));
  const auto allowed = [&](UrlPolicy policy, bool scripting) {
    if (policy != UrlPolicy::Prompt) return policy == UrlPolicy::Allow;
    const auto it = document.m_answers.find({clsid, scripting});
    return it != document.m_answers.end() && it->second;
  };
  return allowed(permissions.m_create, false) && allowed(permissions.m_script, true);
}

QByteArray CControlHost::Upload(CDocument& document, const CRequest& request) {
  // Only for a control this document may script already: nobody else gets room in the host.
  const CControlPtr control = ControlOf(document, request);
  if (!control || !MayScript(document, *control)) return Refusal(QStringLiteral("没有权限"));
  const QString id = request.Param(QStringLiteral("up"));
  const QByteArray data = request.Param(QStringLiteral("data")).toUtf8();
  const qsizetype held = document.m_uploads.value(id).size();
  if (held + data.size() > kMaxArgument || UploadedBytes() + data.size() > kMaxUploads) {
    document.m_uploadBytes -= held;
    document.m_uploads.remove(id);
    return Refusal(QStringLiteral("参数太大"));
  }
  document.m_uploads[id] += data;
  document.m_uploadBytes += data.size();
  return Answer({});
}

bool CControlHost::Ask(const CDocumentPtr& document, QWidget* parent, const CHostedControl& control,
                       bool scripting) {
  const std::pair<QString, bool> key(FromUtf8(GuidToString(control.m_clsid)), scripting);
  if (const auto it = document->m_answers.find(key); it != document->m_answers.end()) return it->second;
  const QString text = scripting ? QStringLiteral("来自 %1 的网页要通过脚本操作控件“%2”。\n\n是否允许？")
                                 : QStringLiteral("来自 %1 的网页要运行控件“%2”。\n\n是否允许？");
  auto* box = new QMessageBox(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                              text.arg(control.m_site, control.m_name), QMessageBox::Yes | QMessageBox::No,
                              parent ? parent->window() : nullptr);
  box->setDefaultButton(QMessageBox::No);
  // The control may be gone when the box closes; nothing of it is read after this line. The
  // document's record is held by the caller: an answer for a document that went is dropped with it.
  const bool yes = ui::RunDialog(box) == QMessageBox::Yes;
  document->m_answers[key] = yes;
  return yes;
}

void CControlHost::ReleaseWhere(const std::function<bool(const CHostedControl&)>& which) {
  std::vector<CControlPtr> gone;
  for (auto it = m_controls.begin(); it != m_controls.end();) {
    if (which(*it->second)) {
      gone.push_back(std::move(it->second));
      it = m_controls.erase(it);
    } else {
      ++it;
    }
  }
  if (gone.empty()) return;
  gone.clear();
  // A module whose last object went is unloaded (a call still running holds its own reference).
  CoFreeUnusedLibraries();
}

}  // namespace platform
