/*
 * Drives a browser widget through its dispatch-style interface inside an offscreen Qt application
 * and checks the events it raises to a host sink. The fixture writes two small pages into a
 * temporary directory, creates a shown 800 by 600 browser and attaches a CRecorder. The recorder
 * logs each event id and, for some events, rewrites the by-reference arguments to cancel a
 * navigation or to hand back a target browser. Page loading and script run asynchronously, so
 * tests call Navigate or Script and then spin the event loop with WaitUntil until the recorder
 * shows what they expect. A separate table test checks how dialog feature text is parsed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/browser/BrowserEngine.h"
#include "platform/browser/HtmlDialog.h"
#include "platform/browser/WebBrowser.h"
#include "platform/zones/ZoneMap.h"

namespace {

using platform::CWebBrowser;
using platform::DispatchKind;
using platform::DispatchResult;

// Polls condition and lets Qt process events for up to 50 ms per round, so page loads and scripts
// can advance. It returns false once more than ms milliseconds pass without the condition holding.
// A condition that is already true returns at once, with no event processing.
bool WaitUntil(const std::function<bool()>& condition, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Records every event; answers the by-reference arguments as told.
struct CRecorder : platform::IBrowserEventSink {
  // For BeforeNavigate2, args[1] is the URL and setting args[6] to true cancels any URL containing
  // "forbidden"; args[0] must resolve back to this browser. For NewWindow2, setting args[1]
  // cancels, and args[0] receives the browser the new window should open in.
  void OnBrowserEvent(CWebBrowser& browser, int dispId, QVariantList& args) override {
    events.push_back(dispId);
    if (dispId == platform::DISPID_BEFORENAVIGATE2) {
      urls << args[1].toString();
      // Sizes are taken as navigation starts, so the new-window test can see the size the page
      // requested before that page is loaded.
      sizesAtNavigation << QSize(browser.Width(), browser.Height());
      EXPECT_EQ(CWebBrowser::FromDispatch(args[0]), &browser);
      if (args[1].toString().contains("forbidden")) args[6] = true;
    }
    if (dispId == platform::DISPID_TITLECHANGE) titles << args[0].toString();
    if (dispId == platform::DISPID_NEWWINDOW2) {
      if (cancelNewWindow) args[1] = true;
      if (newWindow) args[0] = QVariant::fromValue(newWindow);
    }
  }
  // Counts how many times dispId was recorded; WaitUntil conditions compare this with an expected
  // number.
  int Count(int dispId) const { return static_cast<int>(std::count(events.begin(), events.end(), dispId)); }

  std::vector<int> events;
  QStringList urls, titles;
  QList<QSize> sizesAtNavigation;  // what Width and Height report as each navigation starts
  // When non-null, it is handed back on NewWindow2; the recorder does not own it.
  CWebBrowser* newWindow = nullptr;
  bool cancelNewWindow = false;
};

class WebBrowserTest : public ::testing::Test {
 protected:
  // The pages exist before the browser is created, and the sink is attached only after the resize
  // and show.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    Page("a.html", "<title>Page A</title><p>a</p>");
    Page("b.html", "<title>Page B</title><p>b</p>");
    m_browser = std::make_unique<CWebBrowser>();
    m_browser->resize(800, 600);
    m_browser->show();
    m_browser->SetEventSink(&m_events);
  }
  // Detaches the sink so that destroying m_browser after this raises nothing into the recorder. If
  // a test has already reset m_browser, there is nothing to detach.
  void TearDown() override {
    if (m_browser) m_browser->SetEventSink(nullptr);
  }
  void Page(const QString& name, const QByteArray& html) {
    QFile f(m_dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The doctype and charset prefix make every page parse as standards-mode UTF-8 HTML.
    f.write("<!doctype html><meta charset=utf-8>" + html);
  }
  // File URL in string form, the same form the recorder stores from BeforeNavigate2, so the two
  // compare equal.
  QString Url(const QString& name) const { return QUrl::fromLocalFile(m_dir.filePath(name)).toString(); }
  void Navigate(CWebBrowser& browser, const QString& url) {
    // ASSERT inside a void helper returns only from the helper, so the calling test goes on after
    // a failed Navigate.
    ASSERT_EQ(browser.Invoke(platform::DISPID_NAVIGATE, DispatchKind::Method, {url}), DispatchResult::Ok);
  }
  // runJavaScript returns before the script runs, so callers wait for a title or event that the
  // script causes.
  void Script(CWebBrowser& browser, const QString& script) { browser.View()->page()->runJavaScript(script); }
  // If Invoke fails, result stays an invalid QVariant, and toInt on it gives 0.
  QVariant Get(CWebBrowser& browser, int dispId) {
    QVariant result;
    EXPECT_EQ(browser.Invoke(dispId, DispatchKind::PropertyGet, {}, &result), DispatchResult::Ok);
    return result;
  }

  QTemporaryDir m_dir;
  CRecorder m_events;
  std::unique_ptr<CWebBrowser> m_browser;
};

// A dialog's features text, as pages wrote it: units, separators, switches, and entries that are
// ignored rather than refused.
TEST(DialogFeaturesTest, SizesPlacesAndSwitches) {
  using platform::CDialogFeatures;
  struct Case {
    const char* text;
    std::optional<int> width, height, left, top;
    bool center, resizable;
  };
  // Worked examples: 30em gives 480, so 16 px per em; 72pt gives 96; 1in and 2.54cm both give 96.
  // Names are matched regardless of case, with blanks allowed around ':' '=' and ';'. Bad or
  // out-of-range values, unknown switches and empty entries leave the defaults in place: center
  // true, resizable false, and no size or place.
  const Case cases[] = {
      {"", {}, {}, {}, {}, true, false},
      {"dialogWidth:400px;dialogHeight:300px", 400, 300, {}, {}, true, false},
      {" DIALOGWIDTH = 30em ; dialogHeight: 72pt; center:no; resizable:yes ", 480, 96, {}, {}, false, true},
      {"dialogLeft:10;dialogTop:-5px;center:0;resizable:on", {}, {}, 10, -5, false, true},
      {"dialogWidth:1in;dialogHeight:2.54cm", 96, 96, {}, {}, true, false},
      {"dialogWidth:wide;dialogHeight:-3px;dialogWidth:0;center:maybe;status:no;;",
       {},
       {},
       {},
       {},
       true,
       false},
      {"dialogWidth:99999999px", {}, {}, {}, {}, true, false},
  };
  for (const Case& c : cases) {
    const CDialogFeatures f = CDialogFeatures::Parse(QString::fromUtf8(c.text));
    EXPECT_EQ(f.m_width, c.width) << c.text;
    EXPECT_EQ(f.m_height, c.height) << c.text;
    EXPECT_EQ(f.m_left, c.left) << c.text;
    EXPECT_EQ(f.m_top, c.top) << c.text;
    EXPECT_EQ(f.m_center, c.center) << c.text;
    EXPECT_EQ(f.m_resizable, c.resizable) << c.text;
  }
}

// Unknown id 999 is not found, Navigate without a URL is refused, Width is read-only, and ExecWB
// with these arguments is not supported. Application answers a dispatch value that resolves to
// this browser, while a plain number resolves to none.
TEST_F(WebBrowserTest, DispatchSurface) {
  EXPECT_EQ(m_browser->Invoke(999, DispatchKind::Method), DispatchResult::MemberNotFound);
  EXPECT_EQ(m_browser->Invoke(platform::DISPID_NAVIGATE, DispatchKind::Method), DispatchResult::BadArguments);
  EXPECT_EQ(m_browser->Invoke(platform::DISPID_WIDTH, DispatchKind::PropertyPut, {1}),
            DispatchResult::NotSupported);
  EXPECT_EQ(m_browser->Invoke(platform::DISPID_EXECWB, DispatchKind::Method, {42, 1}),
            DispatchResult::NotSupported);
  EXPECT_EQ(CWebBrowser::FromDispatch(Get(*m_browser, platform::DISPID_APPLICATION)), m_browser.get());
  EXPECT_EQ(CWebBrowser::FromDispatch(QVariant(5)), nullptr);
  EXPECT_EQ(Get(*m_browser, platform::DISPID_WIDTH).toInt(), 800);
  EXPECT_EQ(Get(*m_browser, platform::DISPID_HEIGHT).toInt(), 600);
  EXPECT_EQ(m_browser->Invoke(platform::DISPID_REGISTERASBROWSER, DispatchKind::PropertyPut, {true}),
            DispatchResult::Ok);
  EXPECT_TRUE(Get(*m_browser, platform::DISPID_REGISTERASBROWSER).toBool());
}

// The first load raises exactly one DocumentComplete and one NavigateComplete2, with
// BeforeNavigate2 first. The title may arrive after DocumentComplete, so it is waited for
// separately.
TEST_F(WebBrowserTest, NavigationRaisesItsEventsAndHonoursCancel) {
  Navigate(*m_browser, Url("a.html"));
  ASSERT_TRUE(WaitUntil([&] { return m_events.Count(platform::DISPID_DOCUMENTCOMPLETE) == 1; }));
  EXPECT_EQ(m_events.urls, QStringList{Url("a.html")});
  EXPECT_TRUE(WaitUntil([&] { return m_events.titles.contains("Page A"); }));
  EXPECT_EQ(m_events.Count(platform::DISPID_NAVIGATECOMPLETE2), 1);
  // BeforeNavigate2 comes first.
  EXPECT_EQ(m_events.events.front(), platform::DISPID_BEFORENAVIGATE2);

  // forbidden.html was never written; the recorder cancels it in BeforeNavigate2. The extra 300 ms
  // gives any late navigation time to show before the check that the browser is still on a.html.
  Navigate(*m_browser, Url("forbidden.html"));
  ASSERT_TRUE(WaitUntil([&] { return m_events.urls.size() == 2; }));
  QApplication::processEvents(QEventLoop::AllEvents, 300);
  EXPECT_EQ(m_browser->CurrentUrl().toString(), Url("a.html"));
}

TEST_F(WebBrowserTest, NewWindowOpensInTheBrowserTheSinkHandsBack) {
  CWebBrowser target;
  target.resize(800, 600);
  CRecorder targetEvents;
  target.SetEventSink(&targetEvents);
  m_events.newWindow = &target;
  // main points the registry at an empty temporary directory, so the blocker starts on.
  EXPECT_FALSE(platform::PopupBlockerOff());
  Navigate(*m_browser, Url("a.html"));
  ASSERT_TRUE(WaitUntil([&] { return m_events.Count(platform::DISPID_DOCUMENTCOMPLETE) == 1; }));

  // Without a user gesture the pop-up blocker holds the window back.
  Script(*m_browser,
         "document.title = window.open('b.html', '', 'width=400,height=300') ? 'opened' : 'blocked'");
  // The script writes its outcome into the title, which reaches the recorder through TitleChange.
  ASSERT_TRUE(
      WaitUntil([&] { return m_events.titles.contains("blocked") || m_events.titles.contains("opened"); }));
  EXPECT_TRUE(m_events.titles.contains("blocked"));

  // Lets script open windows without a user gesture, so the next open is offered to the host as
  // NewWindow2.
  m_browser->View()->page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  Script(*m_browser, "window.open('b.html', '', 'width=400,height=300')");
  ASSERT_TRUE(WaitUntil([&] { return targetEvents.titles.contains("Page B"); }));
  EXPECT_EQ(m_events.Count(platform::DISPID_NEWWINDOW2), 1);
  // The size the page asked for is what the new browser reports as its first page starts, when its
  // host fits the frame; once that page is in, it reports its own size again.
  ASSERT_FALSE(targetEvents.sizesAtNavigation.isEmpty());
  // 400 by 300 comes from the features string that window.open passed.
  EXPECT_EQ(targetEvents.sizesAtNavigation.front(), QSize(400, 300));
  ASSERT_TRUE(WaitUntil([&] { return targetEvents.Count(platform::DISPID_DOCUMENTCOMPLETE) == 1; }));
  // Once its page has loaded, the target reports its own widget size from the resize above.
  EXPECT_EQ(Get(target, platform::DISPID_WIDTH).toInt(), 800);
  EXPECT_EQ(Get(target, platform::DISPID_HEIGHT).toInt(), 600);

  // A page in a window it opened may size its window: the browser reports that size for its host
  // to fit the frame around, and keeps filling its own window meanwhile.
  target.View()->page()->runJavaScript("window.resizeTo(500, 350)");
  // resizeTo changes only what Width and Height report; the widget itself stays 800 by 600.
  ASSERT_TRUE(WaitUntil([&] { return Get(target, platform::DISPID_WIDTH).toInt() == 500; }));
  EXPECT_EQ(Get(target, platform::DISPID_HEIGHT).toInt(), 350);
  EXPECT_EQ(target.size(), QSize(800, 600));

  // The page closes its window: the host is told, nothing else happens.
  target.View()->page()->runJavaScript("window.close()");
  // The sink is detached next because targetEvents, declared after target, is destroyed before it,
  // and target's destruction would otherwise reach a destroyed recorder.
  ASSERT_TRUE(WaitUntil([&] { return targetEvents.Count(platform::DISPID_WINDOWCLOSING) == 1; }));
  target.SetEventSink(nullptr);

  // Cancelled: no window.
  m_events.cancelNewWindow = true;
  Script(*m_browser, "window.open('b.html')");
  // The second NewWindow2 is cancelled by the recorder; the test only waits for it to be raised.
  ASSERT_TRUE(WaitUntil([&] { return m_events.Count(platform::DISPID_NEWWINDOW2) == 2; }));
}

TEST_F(WebBrowserTest, ANavigatedPageMayStillAskToCloseItsWindow) {
  Navigate(*m_browser, Url("a.html"));
  ASSERT_TRUE(WaitUntil([&] { return m_events.Count(platform::DISPID_DOCUMENTCOMPLETE) == 1; }));
  Navigate(*m_browser, Url("b.html"));
  ASSERT_TRUE(WaitUntil([&] { return m_events.Count(platform::DISPID_DOCUMENTCOMPLETE) == 2; }));
  // A console line that is not the browser's own token closes nothing.
  Script(*m_browser, "console.debug('window-close:guess'); window.close(); document.title = 'asked'");
  ASSERT_TRUE(WaitUntil([&] { return m_events.titles.contains("asked"); }));
  EXPECT_EQ(m_events.Count(platform::DISPID_WINDOWCLOSING), 1);
}

// The sink is still attached when the browser is destroyed, so OnQuit reaches the recorder exactly
// once; TearDown then finds a null pointer.
TEST_F(WebBrowserTest, OnQuitWhenTheBrowserGoes) {
  m_browser.reset();
  EXPECT_EQ(m_events.Count(platform::DISPID_ONQUIT), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets the tests run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A registry of the test's own, without the user's pop-up setting.
  QTemporaryDir registry;
  // The registry file and the runtime directory both live in a temporary directory that lasts
  // until main returns.
  qputenv("PLATFORM_REGISTRY", registry.filePath("registry").toUtf8());
  qputenv("XDG_RUNTIME_DIR", registry.path().toUtf8());
  // The engine is prepared, and AA_ShareOpenGLContexts set, before QApplication exists; Qt
  // WebEngine requires that attribute before the application object is created.
  platform::PrepareBrowserEngine("browser_tests");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
