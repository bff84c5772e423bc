#include "platform/browser/ControlHost.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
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
#include <functional>
#include <vector>

#include "platform/browser/ControlWindow.h"
#include "platform/browser/SecurityZones.h"
#include "platform/com/Com.h"
#include "platform/com/ComCat.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/Registry.h"
#include "platform/ui/DialogOwner.h"

namespace platform {
namespace {

const QByteArray kScheme = QByteArrayLiteral("control-host");
// Set on every request of a page to the control scheme by that page's interceptor, which overwrites
// whatever the page put there: the host's only word on which page is calling.
const QByteArray kPageHeader = QByteArrayLiteral("X-Control-Page");
// What a page may keep uploaded for arguments at one time.
constexpr qsizetype kMaxUploads = 256 * 1024 * 1024;

// The origin of a frame as the host compares it: scheme, host and port.
QString OriginOf(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return QString();
  return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
         QString::number(url.port(-1));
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

// Script values as automation values, and back.
bool ToVariant(const QJsonValue& value, CVariant* out) {
  switch (value.type()) {
    case QJsonValue::Null:
      *out = CVariant(CVariant::Null{});
      return true;
    case QJsonValue::Bool:
      *out = CVariant(value.toBool());
      return true;
    case QJsonValue::Double: {
      const double d = value.toDouble();
      if (d == static_cast<double>(static_cast<std::int32_t>(d)) && d >= -2147483648.0 && d <= 2147483647.0) {
        *out = CVariant(static_cast<std::int32_t>(d));
      } else {
        *out = CVariant(d);
      }
      return true;
    }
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
  HKEY key = nullptr;
  std::string name;
  if (RegOpenKey(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(clsid), KEY_READ, &key) == ERROR_SUCCESS) {
    RegQueryStringValue(key, "", &name);
    RegCloseKey(key);
  }
  return name.empty() ? FromUtf8(GuidToString(clsid)) : FromUtf8(name);
}

// What the registry says of a site and a class, read again whenever a registry file changed: every
// write replaces a file by a new one, so the files' identities and times tell. Reading the zone map
// on each call of a page would cost more than the call itself.
CControlPermissions Permissions(const QUrl& site, const CLSID& clsid) {
  using CStamp = std::array<long long, 5>;
  static std::vector<CStamp> stamps;
  static CZoneSettings settings;
  static std::map<std::string, bool> safe;
  std::vector<CStamp> now;
  for (const auto& file : {RegistryFile(), RegistryVolatileFile(), MachineRegistryFile()}) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
      now.push_back({-1, 0, 0, 0, 0});
    } else {
      now.push_back({static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
                     static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                     static_cast<long long>(info.st_mtim.tv_nsec)});
    }
  }
  if (now != stamps || stamps.empty()) {
    stamps = now;
    settings = ReadZoneSettings();
    safe.clear();
  }
  const std::string key = GuidToString(clsid);
  auto mark = safe.find(key);
  if (mark == safe.end()) mark = safe.emplace(key, IsClassOfCategory(clsid, CATID_SafeForScripting)).first;
  return DecideControlPermissions(settings, site.scheme().toStdString(), site.host().toStdString(),
                                  mark->second);
}

class CPageStamp : public QWebEngineUrlRequestInterceptor {
 public:
  CPageStamp(int page, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), m_page(QByteArray::number(page)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.requestUrl().scheme().toLatin1() == kScheme) info.setHttpHeader(kPageHeader, m_page);
  }

 private:
  QByteArray m_page;
};

QString InjectedScript() {
  QFile file(QStringLiteral(":/platform/browser/ControlHost.js"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll()).replace(QStringLiteral("%SCHEME%"), QString::fromLatin1(kScheme));
}

}  // namespace

class CHostedControl {
 public:
  int m_handle = 0;
  int m_page = 0;
  QString m_origin;    // of the frame that created it; only that origin reaches it
  QString m_site;      // its host, as the user knows it
  QString m_document;  // the document whose end releases it
  CLSID m_clsid{};
  QString m_name;
  CRefPtr<IDispatch> m_dispatch;
  std::vector<CTypeMember> m_members;
  QPointer<CControlWindow> m_window;

  ~CHostedControl() { delete m_window.data(); }
  const CTypeMember* Member(DISPID id) const {
    for (const auto& m : m_members) {
      if (m.m_dispId == id) return &m;
    }
    return nullptr;
  }
};

struct CControlHost::CPageRecord {
  int m_id = 0;
  QPointer<QWebEnginePage> m_page;
  QPointer<QWidget> m_surface;
  // The user's answers for this page's document: (origin, class, scripting) → allowed.
  std::map<std::tuple<QString, QString, bool>, bool> m_answers;
  // Documents holding a lease: their end releases their controls.
  QHash<QString, QPointer<QWebEngineUrlRequestJob>> m_leases;
  // Arguments uploaded in parts, by document and upload id.
  QHash<QString, QByteArray> m_uploads;
  qsizetype m_uploadBytes = 0;
};

// Arguments uploaded in parts belong to the document that sent them.
QString UploadKey(const CControlHost::CRequest& request, const QString& id);

struct CControlHost::CRequest {
  QPointer<QWebEngineUrlRequestJob> m_job;
  int m_page = 0;
  QString m_origin;
  QUrl m_initiator;
  QString m_op;
  QUrlQuery m_query;

  QString Param(const QString& name) const { return m_query.queryItemValue(name, QUrl::FullyDecoded); }
};

QString UploadKey(const CControlHost::CRequest& request, const QString& id) {
  return request.m_origin + QLatin1Char(' ') + request.Param(QStringLiteral("doc")) + QLatin1Char(' ') + id;
}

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

CControlHost::CControlHost() : QWebEngineUrlSchemeHandler(QCoreApplication::instance()) {}

CControlHost::~CControlHost() { m_controls.clear(); }

void CControlHost::AttachPage(QWebEnginePage* page, QWidget* surface) {
  auto record = std::make_unique<CPageRecord>();
  const int id = m_nextPage++;
  record->m_id = id;
  record->m_page = page;
  record->m_surface = surface;
  page->setUrlRequestInterceptor(new CPageStamp(id, page));

  QWebEngineScript script;
  script.setName(QStringLiteral("platform-control-host"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(InjectedScript());
  page->scripts().insert(script);

  // A new document in the top frame asks again.
  connect(page, &QWebEnginePage::loadStarted, this, [this, id] {
    if (CPageRecord* p = PageOf(id)) p->m_answers.clear();
  });
  connect(page, &QObject::destroyed, this, [this, id] {
    ReleaseWhere([id](const CHostedControl& c) { return c.m_page == id; });
    m_pages.erase(id);
  });
  m_pages[id] = std::move(record);
}

void CControlHost::RestampPage(QWebEnginePage* page) {
  for (const auto& [id, record] : m_pages) {
    if (record->m_page == page) page->setUrlRequestInterceptor(new CPageStamp(id, page));
  }
}

CControlHost::CPageRecord* CControlHost::PageOf(int id) {
  const auto it = m_pages.find(id);
  return it == m_pages.end() || !it->second->m_page ? nullptr : it->second.get();
}

void CControlHost::requestStarted(QWebEngineUrlRequestJob* job) {
  CRequest request;
  request.m_job = job;
  request.m_page = job->requestHeaders().value(kPageHeader).toInt();
  request.m_initiator = job->initiator();
  request.m_origin = OriginOf(job->initiator());
  request.m_op = job->requestUrl().path();
  request.m_query = QUrlQuery(job->requestUrl());
  CPageRecord* page = PageOf(request.m_page);
  if (page == nullptr || request.m_origin.isEmpty() || job->requestMethod() != QByteArrayLiteral("GET")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  if (request.m_op == QLatin1String("lease")) {
    // Never answered: the engine ends the request when the document goes, and with it the job.
    const QString document = request.m_origin + QLatin1Char(' ') + request.Param(QStringLiteral("doc"));
    page->m_leases.insert(document, job);
    const int pageId = page->m_id;
    connect(job, &QObject::destroyed, this, [this, pageId, document] {
      if (CPageRecord* p = PageOf(pageId)) {
        p->m_leases.remove(document);
        p->m_uploads.removeIf([&](auto it) { return it.key().startsWith(document + QLatin1Char(' ')); });
      }
      ReleaseWhere([&](const CHostedControl& c) { return c.m_page == pageId && c.m_document == document; });
    });
    return;
  }
  if (request.m_op == QLatin1String("rect") || request.m_op == QLatin1String("part")) {
    // Nothing of these can show a dialog: answered at once.
    const QByteArray body =
        request.m_op == QLatin1String("rect") ? Place(*page, request) : Upload(*page, request);
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(QByteArrayLiteral("application/json"), buffer);
    return;
  }
  // A control may open a modal dialog. Inside the engine's own task that would stall every page,
  // so the call runs from the event loop, and the reply goes back if the page is still there.
  QMetaObject::invokeMethod(
      this, [this, request] { Run(request); }, Qt::QueuedConnection);
}

void CControlHost::Run(CRequest request) {
  if (!request.m_job) return;
  CPageRecord* page = PageOf(request.m_page);
  QByteArray body;
  if (page == nullptr) {
    body = Refusal(QStringLiteral("页面已关闭"));
  } else if (request.m_op == QLatin1String("create")) {
    body = Create(*page, request);
  } else if (request.m_op == QLatin1String("get") || request.m_op == QLatin1String("put") ||
             request.m_op == QLatin1String("call")) {
    body = Access(*page, request);
  } else if (request.m_op == QLatin1String("release")) {
    body = Release(*page, request);
  } else {
    body = Refusal(QStringLiteral("未知的请求"));
  }
  // A module whose objects all went during the call is unloaded now.
  CoFreeUnusedLibraries();
  // The page may have closed while a dialog of the control was open.
  if (!request.m_job) return;
  auto* buffer = new QBuffer(request.m_job);
  buffer->setData(body);
  request.m_job->reply(QByteArrayLiteral("application/json"), buffer);
}

QByteArray CControlHost::Create(CPageRecord& page, const CRequest& request) {
  const QString progId = request.Param(QStringLiteral("progid"));
  const QString classText = request.Param(QStringLiteral("clsid"));
  const QString what = progId.isEmpty() ? classText : progId;
  CLSID clsid{};
  HRESULT hr = progId.isEmpty() ? CLSIDFromString(classText.toStdString(), &clsid)
                                : CLSIDFromProgID(progId.toStdString(), &clsid);
  std::string module;
  if (Failed(hr) || Failed(InprocServerOf(clsid, &module))) {
    return Refusal(QStringLiteral("控件 %1 没有安装，请管理员安装后再试").arg(what));
  }

  auto control = std::make_unique<CHostedControl>();
  control->m_page = page.m_id;
  control->m_origin = request.m_origin;
  control->m_site = request.m_initiator.host();
  control->m_document = request.m_origin + QLatin1Char(' ') + request.Param(QStringLiteral("doc"));
  control->m_clsid = clsid;
  control->m_name = UserTypeName(clsid);

  const CControlPermissions permissions = Permissions(request.m_initiator, clsid);
  if (permissions.m_create == UrlPolicy::Deny ||
      (permissions.m_create == UrlPolicy::Prompt && !Ask(page, *control, false))) {
    return Refusal(QStringLiteral("此站点的网页不允许运行控件 %1").arg(control->m_name));
  }

  hr = CoCreateInstance(clsid, nullptr, IDispatch::kIid, control->m_dispatch.Receive());
  if (Failed(hr)) {
    const std::string reason = ComLastErrorText();
    return Refusal(QStringLiteral("无法创建控件 %1：%2%3")
                       .arg(what, FromUtf8(HResultToString(hr)),
                            reason.empty() ? QString() : QStringLiteral("，") + FromUtf8(reason)));
  }
  CRefPtr<CTypeInfo> info;
  if (Succeeded(control->m_dispatch->GetTypeInfo(&info)) && info) control->m_members = info->Desc().m_members;

  if (request.m_query.hasQueryItem(QStringLiteral("rect")) && page.m_surface) {
    if (auto view = QueryInterfacePtr<IControlView>(control->m_dispatch.Get())) {
      control->m_window = new CControlWindow(page.m_surface, view);
    }
  }
  const int handle = m_nextControl++;
  control->m_handle = handle;
  QJsonArray members;
  for (const auto& m : control->m_members) {
    members.append(
        QJsonObject{{QStringLiteral("name"), QString::fromStdU16String(m.m_name)},
                    {QStringLiteral("kind"),
                     m.m_kind == MemberKind::Method ? QStringLiteral("method") : QStringLiteral("property")},
                    {QStringLiteral("id"), m.m_dispId}});
  }
  if (control->m_window) PlaceWindow(*control->m_window, request.Param(QStringLiteral("rect")), page);
  m_controls[handle] = std::move(control);
  return Answer(QJsonObject{{QStringLiteral("handle"), handle}, {QStringLiteral("members"), members}});
}

QByteArray CControlHost::Access(CPageRecord& page, const CRequest& request) {
  const auto it = m_controls.find(request.Param(QStringLiteral("h")).toInt());
  // Only the page and the origin that created a control reach it.
  if (it == m_controls.end() || it->second->m_page != page.m_id || it->second->m_origin != request.m_origin) {
    return Refusal(QStringLiteral("没有权限"));
  }
  CHostedControl& control = *it->second;
  const CControlPermissions permissions = Permissions(request.m_initiator, control.m_clsid);
  const auto allowed = [&](UrlPolicy policy, bool scripting) {
    return policy == UrlPolicy::Allow || (policy == UrlPolicy::Prompt && Ask(page, control, scripting));
  };
  if (!allowed(permissions.m_create, false) || !allowed(permissions.m_script, true)) {
    return Refusal(QStringLiteral("没有权限：此站点的网页不能通过脚本操作控件 %1").arg(control.m_name));
  }
  // Asking may have run the event loop, in which the page or the control may have gone.
  CPageRecord* current = PageOf(request.m_page);
  if (current == nullptr || m_controls.find(request.Param(QStringLiteral("h")).toInt()) == m_controls.end()) {
    return Refusal(QStringLiteral("控件已释放"));
  }

  const DISPID id = request.Param(QStringLiteral("id")).toInt();
  const CTypeMember* member = control.Member(id);
  if (member == nullptr) return Refusal(DispatchErrorText(DISP_E_MEMBERNOTFOUND));
  const QString name = QString::fromStdU16String(member->m_name);

  QByteArray argsText = request.Param(QStringLiteral("args")).toUtf8();
  if (argsText.startsWith('@')) {
    argsText = current->m_uploads.take(UploadKey(request, QString::fromUtf8(argsText.mid(1))));
    current->m_uploadBytes = 0;
    for (const QByteArray& part : current->m_uploads) current->m_uploadBytes += part.size();
  }
  const QJsonDocument parsed = QJsonDocument::fromJson(argsText);
  std::vector<CVariant> args;
  for (const QJsonValue& value : parsed.array()) {
    CVariant v;
    if (!ToVariant(value, &v))
      return Refusal(name + QStringLiteral("：") + DispatchErrorText(DISP_E_TYPEMISMATCH));
    args.push_back(std::move(v));
  }

  if (control.m_window && request.m_query.hasQueryItem(QStringLiteral("rect"))) {
    PlaceWindow(*control.m_window, request.Param(QStringLiteral("rect")), *current);
  }
  std::uint16_t flags = DISPATCH_METHOD;
  if (request.m_op == QLatin1String("get")) flags = DISPATCH_PROPERTYGET;
  if (request.m_op == QLatin1String("put")) flags = DISPATCH_PROPERTYPUT;
  // Held for the call: the page may close, and release the control, while a dialog of it is open.
  const CRefPtr<IDispatch> dispatch = control.m_dispatch;
  const QPointer<CControlWindow> window = control.m_window;
  CVariant result;
  HRESULT hr = S_OK;
  {
    ui::CDialogOwnerScope owner(current->m_surface);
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

QByteArray CControlHost::Release(CPageRecord& page, const CRequest& request) {
  const int handle = request.Param(QStringLiteral("h")).toInt();
  const auto mine = [&](const CHostedControl& c) {
    return c.m_handle == handle && c.m_page == page.m_id && c.m_origin == request.m_origin;
  };
  if (std::none_of(m_controls.begin(), m_controls.end(),
                   [&](const auto& entry) { return mine(*entry.second); })) {
    return Refusal(QStringLiteral("没有权限"));
  }
  ReleaseWhere(mine);
  return Answer({});
}

QByteArray CControlHost::Place(CPageRecord& page, const CRequest& request) {
  const auto it = m_controls.find(request.Param(QStringLiteral("h")).toInt());
  if (it == m_controls.end() || it->second->m_page != page.m_id || it->second->m_origin != request.m_origin ||
      !it->second->m_window) {
    return Refusal(QStringLiteral("没有权限"));
  }
  PlaceWindow(*it->second->m_window, request.Param(QStringLiteral("rect")), page);
  return Answer({});
}

void CControlHost::PlaceWindow(CControlWindow& window, const QString& rect, const CPageRecord& page) {
  // "x,y,width,height,clipX,clipY,clipWidth,clipHeight"; anything else hides the window.
  const QStringList numbers = rect.split(QLatin1Char(','));
  QRect box, visible;
  if (numbers.size() == 8) {
    int v[8];
    for (int i = 0; i < 8; ++i) v[i] = numbers[i].toInt();
    box = QRect(v[0], v[1], v[2], v[3]);
    visible = QRect(v[4], v[5], v[6], v[7]);
  }
  window.Place(box, visible, page.m_page ? page.m_page->zoomFactor() : 1.0);
}

QByteArray CControlHost::Upload(CPageRecord& page, const CRequest& request) {
  const QString key = UploadKey(request, request.Param(QStringLiteral("up")));
  const QByteArray data = request.Param(QStringLiteral("data")).toUtf8();
  if (page.m_uploadBytes + data.size() > kMaxUploads) {
    return Refusal(QStringLiteral("参数太大"));
  }
  page.m_uploads[key] += data;
  page.m_uploadBytes += data.size();
  return Answer({});
}

bool CControlHost::Ask(CPageRecord& page, const CHostedControl& control, bool scripting) {
  const auto key = std::make_tuple(control.m_origin, FromUtf8(GuidToString(control.m_clsid)), scripting);
  if (const auto it = page.m_answers.find(key); it != page.m_answers.end()) return it->second;
  const QString text = scripting ? QStringLiteral("来自 %1 的网页要通过脚本操作控件“%2”。\n\n是否允许？")
                                 : QStringLiteral("来自 %1 的网页要运行控件“%2”。\n\n是否允许？");
  auto* box = new QMessageBox(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                              text.arg(control.m_site, control.m_name), QMessageBox::Yes | QMessageBox::No,
                              page.m_surface ? page.m_surface->window() : nullptr);
  box->setDefaultButton(QMessageBox::No);
  const bool yes = ui::RunDialog(box) == QMessageBox::Yes;
  if (CPageRecord* still = PageOf(page.m_id)) still->m_answers[key] = yes;
  return yes;
}

void CControlHost::ReleaseWhere(const std::function<bool(const CHostedControl&)>& which) {
  std::vector<std::unique_ptr<CHostedControl>> gone;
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
