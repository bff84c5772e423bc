#include "platform/browser/WebBrowser.h"

#include <QEventLoop>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QTimer>
#include <QUuid>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/browser/ControlHost.h"
#include "platform/browser/PageHabits.h"
#include "platform/browser/PagePrinter.h"
#include "platform/zones/ZoneMap.h"

namespace platform {
namespace {

// How long a print waits for a page still being written to be complete, and how often it looks.
constexpr int kWholePageWait = 10000;
constexpr int kWholePagePoll = 50;

// The engine lets a script close only a window that a script opened and that has not
// navigated since; the host decides instead, as it does for every window it shows. The page's
// window.close() says so on the console with a token of this browser, which frames of other
// origins cannot read.
QWebEngineScript WindowCloseScript(const QString& signal) {
  QWebEngineScript script;
  script.setName(QStringLiteral("platform-window-close"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(QStringLiteral("window.close = function () { console.debug('%1'); };").arg(signal));
  return script;
}

}  // namespace

class CWebBrowser::CPage : public QWebEnginePage {
 public:
  CPage(QWebEngineProfile* profile, CWebBrowser* owner) : QWebEnginePage(profile, owner), m_owner(owner) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return m_owner->BeforeNavigate(url, isMainFrame);
  }
  // New windows go through newWindowRequested; one that the host did not take stays closed.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    if (message == m_owner->m_closeSignal) m_owner->WindowClosing();
  }

 private:
  CWebBrowser* m_owner;
};

CWebBrowser::CWebBrowser(QWidget* parent) : QWidget(parent) {
  m_view = new QWebEngineView(this);
  m_page = new CPage(QWebEngineProfile::defaultProfile(), this);
  m_view->setPage(m_page);
  m_view->setGeometry(rect());
  ApplyPopupSetting();
  // Pages may hold controls; their windows lie over the view.
  CControlHost::Instance().AttachPage(m_page, this);
  // And pages written for the old browser find its habits.
  CPageHabits::Instance().AttachBrowser(this);

  connect(m_page, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { NewWindow(request); });
  connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
    QVariantList args{title};
    Fire(DISPID_TITLECHANGE, args);
  });
  m_closeSignal = QStringLiteral("window-close:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  m_page->scripts().insert(WindowCloseScript(m_closeSignal));
  connect(m_page, &QWebEnginePage::windowCloseRequested, this, [this] { WindowClosing(); });
  connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
    QVariantList args{url};
    Fire(DISPID_STATUSTEXTCHANGE, args);
  });
  connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
    if (m_requestSeenByNavigation) {
      m_requestedSize = QSize();
      m_requestSeenByNavigation = false;
    }
    // The engine reports no separate commit; both events come once the page is in.
    QVariantList navigated{QVariant::fromValue(this), m_page->url().toString()};
    Fire(DISPID_NAVIGATECOMPLETE2, navigated);
    QVariantList complete{QVariant::fromValue(this), m_page->url().toString()};
    Fire(DISPID_DOCUMENTCOMPLETE, complete);
  });
  // window.print(): the print dialog, once the page's script has gone on.
  connect(
      m_page, &QWebEnginePage::printRequested, this,
      [this] { PageCommand(OLECMDID_PRINT, OLECMDEXECOPT_PROMPTUSER); }, Qt::QueuedConnection);
  connect(m_page, &QWebEnginePage::geometryChangeRequested, this,
          [this](const QRect& geometry) { SizeRequested(geometry.size()); });
}

CWebBrowser::~CWebBrowser() {
  QVariantList args;
  Fire(DISPID_ONQUIT, args);
  // The page must go before the view that shows it.
  m_view->setPage(nullptr);
  delete m_page;
}

CWebBrowser* CWebBrowser::FromDispatch(const QVariant& dispatch) {
  return dispatch.canConvert<CWebBrowser*>() ? dispatch.value<CWebBrowser*>() : nullptr;
}

QUrl CWebBrowser::CurrentUrl() const { return m_page->url(); }

void CWebBrowser::Fire(int dispId, QVariantList& args) {
  if (m_sink != nullptr) m_sink->OnBrowserEvent(*this, dispId, args);
}

void CWebBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_view->setGeometry(rect());
}

namespace {

QUrl UrlFromText(const QString& text) {
  const QUrl strict(text, QUrl::StrictMode);
  static const QStringList known{"http", "https", "file", "about", "data", "ftp", "qrc"};
  if (strict.isValid() && known.contains(strict.scheme().toLower())) return strict;
  // Like the address bar: "server:8080/path" means http.
  return QUrl::fromUserInput(text);
}

}  // namespace

DispatchResult CWebBrowser::Invoke(int dispId, DispatchKind kind, const QVariantList& args,
                                   QVariant* result) {
  switch (dispId) {
    case DISPID_NAVIGATE:
      if (kind != DispatchKind::Method) return DispatchResult::NotSupported;
      if (args.isEmpty() || !args[0].canConvert<QString>()) return DispatchResult::BadArguments;
      Navigate(args[0].toString());
      return DispatchResult::Ok;
    case DISPID_EXECWB:
      if (kind != DispatchKind::Method) return DispatchResult::NotSupported;
      if (args.size() < 2) return DispatchResult::BadArguments;
      return ExecWB(args[0].toInt(), args[1].toInt());
    case DISPID_APPLICATION:
      if (kind != DispatchKind::PropertyGet || result == nullptr) return DispatchResult::NotSupported;
      *result = QVariant::fromValue(Application());
      return DispatchResult::Ok;
    case DISPID_WIDTH:
    case DISPID_HEIGHT:
      if (kind != DispatchKind::PropertyGet || result == nullptr) return DispatchResult::NotSupported;
      *result = dispId == DISPID_WIDTH ? Width() : Height();
      return DispatchResult::Ok;
    case DISPID_REGISTERASBROWSER:
      if (kind == DispatchKind::PropertyGet && result != nullptr) {
        *result = RegisterAsBrowser();
        return DispatchResult::Ok;
      }
      if (kind != DispatchKind::PropertyPut || args.isEmpty()) return DispatchResult::BadArguments;
      SetRegisterAsBrowser(args[0].toBool());
      return DispatchResult::Ok;
    default:
      return DispatchResult::MemberNotFound;
  }
}

void CWebBrowser::Navigate(const QString& url) {
  ApplyPopupSetting();
  const QUrl target = UrlFromText(url);
  // The engine silently keeps the old page for an address it cannot even start to open (a
  // network scheme without a host, say "http://"); the user gets a page that says so instead.
  static const QStringList network{"http", "https", "ftp"};
  if (!target.isValid() || (network.contains(target.scheme().toLower()) && target.host().isEmpty())) {
    m_page->setHtml(
        QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>无法打开网页</title>"
                       "</head><body><h1>无法打开网页</h1><p>网址“%1”不完整或无效。</p></body></html>")
            .arg(url.toHtmlEscaped()));
    return;
  }
  m_view->setUrl(target);
}

QSize CWebBrowser::ReportedSize() const { return m_requestedSize.isValid() ? m_requestedSize : size(); }

int CWebBrowser::Width() const { return ReportedSize().width(); }

int CWebBrowser::Height() const { return ReportedSize().height(); }

void CWebBrowser::WindowClosing() {
  // A page that prints and closes at once keeps its window until the print is done.
  if (m_commandDepth > 0 || m_printing) {
    m_closePending = true;
    return;
  }
  QVariantList args{false, false};
  Fire(DISPID_WINDOWCLOSING, args);
}

bool CWebBrowser::BeforeNavigate(const QUrl& url, bool isMainFrame) {
  if (isMainFrame) {
    ApplyPopupSetting();
    if (m_requestedSize.isValid()) m_requestSeenByNavigation = true;
  }
  QVariantList args{QVariant::fromValue(this), url.toString(), 0, QString(), QVariant(), QString(), false};
  Fire(DISPID_BEFORENAVIGATE2, args);
  return !args[6].toBool();
}

void CWebBrowser::NewWindow(QWebEngineNewWindowRequest& request) {
  QVariantList args{QVariant(), false};
  Fire(DISPID_NEWWINDOW2, args);
  CWebBrowser* target = args[1].toBool() ? nullptr : FromDispatch(args[0]);
  if (target == this) target = nullptr;
  // The page's script that asked for the window may wait to learn it.
  if (target == nullptr) {
    CPageHabits::Instance().NewWindowRequested(this, request.requestedUrl(), nullptr);
    return;
  }
  if (!request.requestedGeometry().size().isEmpty())
    target->SizeRequested(request.requestedGeometry().size());
  request.openIn(target->m_page);
  // The page now shows the contents the engine made for the window: stamp their requests again.
  CControlHost::Instance().WindowOpened(m_page, target->m_page);
  CPageHabits::Instance().NewWindowRequested(this, request.requestedUrl(), target);
  CPageHabits::Instance().WindowOpened(target);
  // A blank window that the opener fills by script never loads a document, so the engine's copy of
  // the close script never runs there: the host decides its closing all the same.
  target->m_page->runJavaScript(WindowCloseScript(target->m_closeSignal).sourceCode(),
                                QWebEngineScript::MainWorld);
}

void CWebBrowser::SizeRequested(const QSize& size) {
  if (size.isEmpty()) return;
  // Width and Height report the size to the host, which may fit its frame around it; until
  // then the browser keeps filling the host's window.
  m_requestedSize = size;
  m_requestSeenByNavigation = false;
}

void CWebBrowser::ApplyPopupSetting() {
  m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, PopupBlockerOff());
}

DispatchResult CWebBrowser::PageCommand(int command, int option) {
  ++m_commandDepth;
  const DispatchResult result = ExecWB(command, option);
  CloseIfPending();
  return result;
}

void CWebBrowser::CloseIfPending() {
  if (--m_commandDepth == 0 && m_closePending && !m_printing) {
    m_closePending = false;
    WindowClosing();
  }
}

void CWebBrowser::PageCommandAfterScript(int command, int option) {
  // The command counts as running from now: a page that prints and closes in one script closes
  // once its print is done.
  ++m_commandDepth;
  RunPageCommandWhenReady(command, option, QDeadlineTimer(kWholePageWait));
}

void CWebBrowser::RunPageCommandWhenReady(int command, int option, QDeadlineTimer deadline) {
  // A script of the program's own world runs only when the page's script has let go of the
  // renderer; its answer comes in an engine task, where no dialog or print may wait, so the
  // command goes on from the program's own event queue.
  // A print shows the finished page: a page that asks while its document is still being written
  // (a print window's own script, inside the opener's document.write) is printed once it is whole.
  QPointer<CWebBrowser> self(this);
  const bool whole = command == OLECMDID_PRINT || command == OLECMDID_PRINTPREVIEW;
  m_page->runJavaScript(
      QStringLiteral("document.readyState"), QWebEngineScript::ApplicationWorld,
      [self, command, option, whole, deadline](const QVariant& state) {
        if (!self) return;
        if (whole && state.toString() != QLatin1String("complete") && !deadline.hasExpired()) {
          QTimer::singleShot(kWholePagePoll, self, [self, command, option, deadline] {
            if (self) self->RunPageCommandWhenReady(command, option, deadline);
          });
          return;
        }
        QMetaObject::invokeMethod(
            self,
            [self, command, option] {
              if (self) self->PageCommand(command, option);
              if (self) self->CloseIfPending();
            },
            Qt::QueuedConnection);
      });
}

DispatchResult CWebBrowser::ExecWB(int command, int option) {
  DispatchResult result = DispatchResult::Ok;
  // The printer is busy until the engine has printed: what else uses it waits for that.
  if (m_printing &&
      (command == OLECMDID_PRINT || command == OLECMDID_PRINTPREVIEW || command == OLECMDID_PAGESETUP)) {
    m_waitingCommands.emplace_back(command, option);
    return result;
  }
  switch (command) {
    case OLECMDID_PAGESETUP:
      if (option != OLECMDEXECOPT_DONTPROMPTUSER) PageSetup();
      break;
    case OLECMDID_PRINTPREVIEW:
      PrintPreview();
      break;
    case OLECMDID_PRINT:
      PrintNow(option != OLECMDEXECOPT_DONTPROMPTUSER);
      break;
    case OLECMDID_SELECTALL:
      m_page->triggerAction(QWebEnginePage::SelectAll);
      break;
    case OLECMDID_CLEARSELECTION:
      m_page->triggerAction(QWebEnginePage::Unselect);
      break;
    case OLECMDID_REFRESH:
      m_page->triggerAction(QWebEnginePage::Reload);
      break;
    case OLECMDID_STOP:
      m_page->triggerAction(QWebEnginePage::Stop);
      break;
    default:
      result = DispatchResult::NotSupported;
      break;
  }
  return result;
}

namespace {
QPrinter* EnsurePrinter(std::unique_ptr<QPrinter>& printer) {
  if (!printer) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The engine rasterises every page at the printer's resolution: 300 dpi keeps a page to a
    // few megabytes and the preview quick.
    printer->setResolution(300);
  }
  return printer.get();
}
}  // namespace

void CWebBrowser::PageSetup() {
  QPageSetupDialog dialog(EnsurePrinter(m_printer), this);
  dialog.setObjectName(QStringLiteral("PageSetupDialog"));
  dialog.exec();
}

void CWebBrowser::RenderTo(QPrinter* printer) {
  // The preview expects the pages to be drawn when the call returns.
  bool done = false;
  QEventLoop loop;
  PrintThrough(printer, [&] {
    done = true;
    loop.quit();
  });
  if (!done) loop.exec();
}

void CWebBrowser::PrintPreview() {
  QPrintPreviewDialog dialog(EnsurePrinter(m_printer), this);
  dialog.setObjectName(QStringLiteral("PrintPreviewDialog"));
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* printer) { RenderTo(printer); });
  dialog.exec();
}

void CWebBrowser::PrintNow(bool prompt) {
  QPrinter* printer = EnsurePrinter(m_printer);
  // The job is known by the page's title, in the queue as on the dialog.
  printer->setDocName(m_page->title());
  m_printing = true;
  if (prompt) {
    QPrintDialog dialog(printer, this);
    if (dialog.exec() != QDialog::Accepted) {
      PrintFinished();
      return;
    }
  }
  StartPrint(printer);
}

void CWebBrowser::StartPrint(QPrinter* printer) {
  // Nothing waits here for the engine: a print started while the program waited for it in an event
  // loop of its own sometimes never began, its page stopped in the renderer for good. The print
  // goes on in the engine and ends in PrintFinished.
  QPointer<CWebBrowser> self(this);
  PrintThrough(printer, [self] {
    if (self) self->PrintFinished();
  });
}

void CWebBrowser::PrintThrough(QPrinter* printer, std::function<void()> done) {
  // Controls draw over the page on the screen, not in it: where the page holds some, the host puts
  // their pictures into the pages the engine printed.
  const CPagePrinter::CControls controls = CControlHost::Instance().PrintedControls(m_page);
  if (!controls.empty()) {
    QPointer<CWebBrowser> self(this);
    m_page->printToPdf(
        [self, printer, controls, done](const QByteArray& pdf) {
          // The printer is this browser's or its preview's: gone with it.
          if (self) CPagePrinter::PrintPdf(pdf, *printer, controls);
          done();
        },
        printer->pageLayout(), printer->pageRanges());
    return;
  }
  // A PDF file (not the preview, which draws through a paint engine of its own) is written by
  // the engine itself: its text stays text, searchable and small, instead of page images.
  const QPaintEngine* engine = printer->paintEngine();
  if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty() &&
      engine != nullptr && engine->type() == QPaintEngine::Pdf) {
    connect(
        m_page, &QWebEnginePage::pdfPrintingFinished, this, [done](const QString&, bool) { done(); },
        Qt::SingleShotConnection);
    m_page->printToPdf(printer->outputFileName(), printer->pageLayout(), printer->pageRanges());
    return;
  }
  connect(
      m_view, &QWebEngineView::printFinished, this, [done](bool) { done(); }, Qt::SingleShotConnection);
  m_view->print(printer);
}

void CWebBrowser::PrintFinished() {
  m_printing = false;
  // The rest goes on from the program's own event queue: the engine's report comes in a task of
  // the engine's, where no dialog or print may wait.
  ++m_commandDepth;
  QPointer<CWebBrowser> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        if (!self->m_printing && !self->m_waitingCommands.empty()) {
          const auto [command, option] = self->m_waitingCommands.front();
          self->m_waitingCommands.pop_front();
          self->PageCommand(command, option);
        }
        if (self) self->CloseIfPending();
      },
      Qt::QueuedConnection);
}

}  // namespace platform
