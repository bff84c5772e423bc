// What a page pays for scripting the control through the browser: the time from a page's
// ShowTicket() call to its return with the example ticket, against the control's own ShowTicket
// on the same texts in the same run (the baseline). Runs offscreen with a registry of its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <cstdio>

#include "client/TrustedSite.h"
#include "platform/browser/BrowserEngine.h"
#include "platform/browser/WebBrowser.h"
#include "platform/com/Com.h"
#include "platform/com/ComCat.h"
#include "platform/com/ControlView.h"
#include "platform/com/Dispatch.h"
#include "platform/zones/SecurityZones.h"

namespace {

// The control's extent in both runs and the object tag's size; the window is 40 and 80 larger to
// hold the view around it, so the baseline and the page draw the same area.
constexpr int kWidth = 1100;
constexpr int kHeight = 700;
double g_controlMs = 0;  // the baseline's mean, for the page's counters
// Set by main before any benchmark runs; RunScript uses it without a check.
platform::CWebBrowser* g_browser = nullptr;

// Gives an empty string when the file cannot be opened, so the control gets empty texts instead of
// the run stopping.
QString ReadText(const char* path) {
  QFile file(QString::fromUtf8(path));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs a script in the loaded page and waits in a nested event loop for its result, so each
// benchmark iteration stays synchronous; callers take an invalid QVariant to mean the page could
// not reach the control.
QVariant RunScript(const QString& script) {
  QVariant result;
  QEventLoop loop;
  g_browser->View()->page()->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    loop.quit();
  });
  // Returns only after the callback has stored the value and quit the loop.
  loop.exec();
  return result;
}

// The baseline: creates the control by its ProgID through the platform's COM layer, sets the same
// two properties the page's script sets, and times ShowTicket called directly. Its mean goes to
// g_controlMs for BM_PageShowTicket, so it has to be registered, and so run, before that
// benchmark.
void BM_ControlShowTicket(benchmark::State& state) {
  platform::CLSID clsid;
  platform::CRefPtr<platform::IDispatch> control;
  if (platform::Failed(platform::CLSIDFromProgID("BREVET.BrevetCtrl.1", &clsid)) ||
      platform::Failed(
          platform::CoCreateInstance(clsid, nullptr, platform::IDispatch::kIid, control.Receive()))) {
    state.SkipWithError("the control cannot be created");
    return;
  }
  // Only when the control exposes IControlView; the extent matches the page's object tag.
  if (auto view = platform::QueryInterfacePtr<platform::IControlView>(control.Get())) {
    view->SetExtent(kWidth, kHeight);
  }
  const platform::CVariant templateText(
      ReadText(BREVET_SOURCE_DIR "/examples/receipt-template.xml").toStdU16String());
  const platform::CVariant dataText(
      ReadText(BREVET_SOURCE_DIR "/examples/receipt-data.xml").toStdU16String());
  platform::DispPutProperty(control.Get(), u"templetXml", templateText);
  platform::DispPutProperty(control.Get(), u"ticketXmlData", dataText);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    platform::DispCall(control.Get(), u"ShowTicket");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Manual time: only the ShowTicket call counts, not the loop's own work.
    state.SetIterationTime(seconds);
    total += seconds;
  }
  // Mean in milliseconds, e.g. 40 iterations summing 0.8 s give 0.8 * 1000 / 40 = 20 ms.
  g_controlMs = total * 1000 / static_cast<double>(state.iterations());
}

// Times ShowTicket from inside the page: performance.now() around the call takes in the trip from
// script to the control in the host and back. The script returns milliseconds, divided by 1000 for
// SetIterationTime.
void BM_PageShowTicket(benchmark::State& state) {
  for (auto _ : state) {
    const QVariant ms = RunScript(QStringLiteral(
        "(function () { var t = performance.now(); Brevet.ShowTicket(); return performance.now() - t; })()"));
    if (!ms.isValid()) {
      state.SkipWithError("the page could not call the control");
      return;
    }
    state.SetIterationTime(ms.toDouble() / 1000);
  }
  // Stays 0 when the baseline benchmark was filtered out or skipped.
  state.counters["control_ms"] = g_controlMs;
}

// The host's part of every call: the site's zone settings and the class's category, read again.
void BM_CallDecision(benchmark::State& state) {
  platform::CLSID clsid;
  platform::CLSIDFromProgID("BREVET.BrevetCtrl.1", &clsid);
  for (auto _ : state) {
    // DoNotOptimize keeps the decision from being dropped, since nothing else uses it.
    benchmark::DoNotOptimize(platform::DecideControlPermissions(
        platform::ReadZoneSettings(), "http", "127.0.0.1",
        platform::IsClassOfCategory(clsid, platform::CATID_SafeForScripting)));
  }
}

// The round trip alone: a page reads a property.
void BM_PageGetScale(benchmark::State& state) {
  for (auto _ : state) {
    const QVariant ms = RunScript(QStringLiteral(
        "(function () { var t = performance.now(); Brevet.Scale; return performance.now() - t; })()"));
    if (!ms.isValid()) {
      state.SkipWithError("the page could not call the control");
      return;
    }
    state.SetIterationTime(ms.toDouble() / 1000);
  }
}

// The longest a page's call can hold the host, and with it other windows' calls: one property set
// to the largest argument a call takes (just under 16 MB of text), uploaded in parts.
void BM_PageLargestArgument(benchmark::State& state) {
  for (auto _ : state) {
    const QVariant ms = RunScript(QStringLiteral(
        "(function () { var text = 'x'.repeat(16 * 1024 * 1024 - 64); var t = performance.now();"
        " Brevet.ticketXmlData = text; return performance.now() - t; })()"));
    if (!ms.isValid()) {
      state.SkipWithError("the page could not call the control");
      return;
    }
    state.SetIterationTime(ms.toDouble() / 1000);
  }
}

}  // namespace

// No manual time: it runs no page, so the library's own timing of the loop is the measure.
BENCHMARK(BM_CallDecision)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlShowTicket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageShowTicket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageGetScale)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
// A fixed three rounds, since each builds and sends about 16 MB of text.
BENCHMARK(BM_PageLargestArgument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  // Set before QApplication and the browser engine start: the offscreen platform needs no display,
  // and both paths point into a temporary directory removed when registry goes out of scope at the
  // end of main.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir registry;
  qputenv("PLATFORM_REGISTRY", registry.filePath("registry").toUtf8());
  qputenv("XDG_RUNTIME_DIR", registry.path().toUtf8());
  platform::PrepareBrowserEngine("control_in_page_bench");
  // Set before the QApplication is constructed, as Qt requires for this attribute.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  platform::InitBrowserHosting();

  // The module registered, and the pages' site trusted, in the benchmark's own registry.
  QProcess registration;
  // The child inherits the environment set above, so it registers into the benchmark's registry; a
  // timeout of 30 s or a nonzero exit ends the run with 1.
  registration.start(QStringLiteral(BREVET_BINARY_DIR "/bin/brevet"), {QStringLiteral("register")});
  if (!registration.waitForFinished(30000) || registration.exitCode() != 0) {
    std::fprintf(stderr, "cannot register the module\n");
    return 1;
  }
  // Matches the base URL given to setHtml below and the host passed in BM_CallDecision.
  RegisterTrustedSite(QStringLiteral("http://127.0.0.1/"));

  platform::CWebBrowser browser;
  g_browser = &browser;
  browser.resize(kWidth + 40, kHeight + 80);
  browser.show();
  const QString text = [] {
    QString t = QStringLiteral(
        "<!doctype html><meta charset=utf-8><body style='margin:0'>"
        "<object id=Brevet classid='clsid:B3BB71A4-28D1-4B96-8BB3-79692BACA0EC' width=%1 height=%2></object>"
        "<script>Brevet.templetXml = %3; Brevet.ticketXmlData = %4;</script>");
    // JSON-encodes a one-element list and strips the brackets, leaving a script string literal
    // with its quotes and escapes: a"b becomes "a\"b".
    const auto quoted = [](const QString& s) {
      return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{s}).toJson(QJsonDocument::Compact))
          .mid(1)
          .chopped(1);
    };
    // The two-string arg fills %3 and %4 in one pass, so a percent sign inside the XML is not
    // taken as a placeholder.
    return t.arg(kWidth).arg(kHeight).arg(
        quoted(ReadText(BREVET_SOURCE_DIR "/examples/receipt-template.xml")),
        quoted(ReadText(BREVET_SOURCE_DIR "/examples/receipt-data.xml")));
  }();
  QEventLoop loaded;
  // Waiting for loadFinished means the object was created and its properties set before any
  // benchmark calls the page.
  QObject::connect(browser.View()->page(), &QWebEnginePage::loadFinished, &loaded, &QEventLoop::quit);
  browser.View()->page()->setHtml(text, QUrl(QStringLiteral("http://127.0.0.1/bench.html")));
  loaded.exec();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
