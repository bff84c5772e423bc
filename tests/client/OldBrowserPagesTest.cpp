// Pages written for the old browser run unchanged from a trusted site: they load data through the
// old request object, build the control's data with the old XML DOM, attach handlers the old way,
// open modal dialogs and print through the WebBrowser object; none of it reaches further than the
// engine's own requests and dialogs.
#include <QImage>
#include <QJsonArray>
#include <chrono>
#include <filesystem>
#include <thread>

#include "client/TrustedSite.h"
#include "platform/browser/PrintMarks.h"
#include "tests/client/ClientFixture.h"
#include "tests/tools/brevet/CupsQueue.h"

namespace {

const QString kOutside = QStringLiteral("outside.example");

// A value the page's script gives back, the case it came from.
struct CScriptCase {
  const char* what;
  const char* script;
  QJsonValue expected;
};

// Makes the test queue the user's default printer until what it returns goes.
[[nodiscard]] std::unique_ptr<const char, void (*)(const char*)> QueueAsDefaultPrinter() {
  setenv("PRINTER", kQueue, 1);
  return {"PRINTER", [](const char* name) { unsetenv(name); }};
}

class OldBrowserPagesTest : public CClientFixture {
 protected:
  static void SetUpTestSuite() { s_scheduler = JoinCupsScheduler(); }
  static void TearDownTestSuite() { LeaveCupsScheduler(s_scheduler); }
  inline static CCupsShare s_scheduler;

  void SetUp() override {
    CClientFixture::SetUp();
    m_servedHosts << kOutside;
    QProcess registration;
    registration.start(QStringLiteral(BREVET_BINARY_DIR "/bin/brevet"), {QStringLiteral("register")});
    ASSERT_TRUE(registration.waitForFinished(30000));
    ASSERT_EQ(registration.exitCode(), 0) << registration.readAllStandardError().constData();
    RegisterTrustedSite(g_server->Url(QString()));
  }

  void Open(const QString& url, const QString& title) {
    WriteIni("[Halwick]\nStartPage=" + url.toUtf8() + "\n");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_TRUE(WaitFor([&](const QJsonObject& s) {
      return Frame(s, 1)["caption"].toString().startsWith(title);
    })) << Dump(m_state);
  }

  void ExpectCases(int frame, const std::vector<CScriptCase>& cases) {
    for (const CScriptCase& c : cases)
      EXPECT_EQ(Eval(frame, QString::fromUtf8(c.script)), c.expected) << c.what;
  }

  // The top-left corner of the frame's page viewport on the screen.
  QPoint Viewport(int frame) {
    const QJsonObject f = Frame(State(), frame);
    const auto at = [&](const char* key, int i) { return f[key].toArray()[i].toInt(); };
    return QPoint(at("geometry", 0) + at("view", 0) + at("browser", 0),
                  at("geometry", 1) + at("view", 1) + at("browser", 1));
  }

  // An element's content box on the screen.
  QRect OnScreen(int frame, const QString& id) {
    const QJsonArray r =
        Eval(frame,
             QStringLiteral("var e = document.getElementById('%1'), r = e.getBoundingClientRect();"
                            "[r.left + e.clientLeft, r.top + e.clientTop, e.clientWidth, e.clientHeight]")
                 .arg(id))
            .toArray();
    return QRect(Viewport(frame) + QPoint(r[0].toInt(), r[1].toInt()), QSize(r[2].toInt(), r[3].toInt()));
  }

  QImage Screen(const QString& name) {
    Grab(name);
    return QImage(QStringLiteral(BREVET_BINARY_DIR "/screenshots/") + name);
  }

  static int Ink(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() + c.green() + c.blue() < 3 * 160) ++count;
      }
    }
    return count;
  }

  // The pages of a PDF file as pictures at dpi (kept as screenshots/NAME-N.png to look at); none when
  // the file cannot be drawn.
  static std::vector<QImage> RenderedPages(const std::string& pdf, const QString& name, int dpi) {
    QDir().mkpath(QStringLiteral(BREVET_BINARY_DIR "/screenshots"));
    std::vector<QImage> pages;
    for (int p = 1; p <= ReadPdfInfo(pdf).m_pages; ++p) {
      const QString png = QStringLiteral(BREVET_BINARY_DIR "/screenshots/%1-%2").arg(name).arg(p);
      QProcess render;
      render.start(QStringLiteral("pdftoppm"),
                   {"-r", QString::number(dpi), "-f", QString::number(p), "-l", QString::number(p), "-png",
                    "-singlefile", QString::fromStdString(pdf), png});
      if (!render.waitForFinished(30000) || render.exitCode() != 0) return {};
      pages.emplace_back(png + ".png");
      if (pages.back().isNull()) return {};
    }
    return pages;
  }

  // What a printed page shows of the ticket control's picture: the box of its preview's red summary
  // line, and how many pixels of the element's print mark were left.
  struct CPrintedControl {
    QRect m_red;
    int m_marks = 0;
  };
  static CPrintedControl PrintedControlOn(const QImage& page) {
    CPrintedControl found;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        const QColor c = page.pixelColor(x, y);
        if (c.red() > 150 && c.green() < 80 && c.blue() < 80) found.m_red |= QRect(x, y, 1, 1);
        if (platform::PrintMarkOf(c.rgb()) >= 0) ++found.m_marks;
      }
    }
    return found;
  }

  // The heights, in rows, of the black bars down a page.
  static std::vector<int> Bars(const QImage& page) {
    std::vector<int> bars;
    bool inBar = false;
    for (int y = 0; y < page.height(); ++y) {
      int dark = 0;
      for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 64 ? 1 : 0;
      const bool bar = dark > 100;
      if (bar && !inBar) bars.push_back(0);
      if (bar) ++bars.back();
      inBar = bar;
    }
    return bars;
  }

  // How many jobs after `after` the queue has of the title.
  static int JobsTitled(const std::string& title, int after) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs(&jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
    int count = 0;
    for (int i = 0; i < n; ++i) {
      if (jobs[i].id > after && jobs[i].title != nullptr && title == jobs[i].title) ++count;
    }
    cupsFreeJobs(n, jobs);
    return count;
  }

  // The id of this test's job on the queue: the first after `after` with the title.
  static int JobTitled(const std::string& title, int after) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      cups_job_t* jobs = nullptr;
      const int n = cupsGetJobs(&jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
      int id = 0;
      for (int i = 0; i < n; ++i) {
        if (jobs[i].id > after && jobs[i].title != nullptr && title == jobs[i].title &&
            (id == 0 || jobs[i].id < id)) {
          id = jobs[i].id;
        }
      }
      cupsFreeJobs(n, jobs);
      if (id != 0) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
  }
};

TEST_F(OldBrowserPagesTest, PagesThatDetectTheOldBrowserLoadTheirDataThroughItsRequestObject) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/xmlhttp.html"), "旧式请求"));
  ASSERT_TRUE(WaitForScript(1, "result.done", true)) << Eval(1, "JSON.stringify(result)").toString();
  EXPECT_EQ(
      Eval(1, "JSON.stringify(result)").toString(),
      R"({"states":[1,2,3,4],"done":true,"status":200,"root":"TICKETS","records":3,"payer":"浙江东方建材有限公司"})");

  const QString outside = QStringLiteral("http://%1:%2/old/xmlhttp.html").arg(kOutside).arg(g_server->Port());
  ExpectCases(1, {
                     {"a synchronous request runs through the old ready states and reports the status",
                      "var s = new ActiveXObject('Msxml2.XMLHTTP.6.0'), seen = [];"
                      "s.onreadystatechange = function () { seen.push(s.readyState); };"
                      "s.open('GET', 'missing.xml', false); s.send(); seen.join() + ' ' + s.status",
                      "1,2,3,4 404"},
                     {"ids are compared without case",
                      "typeof new ActiveXObject('MICROSOFT.xmlhttp').open + ' ' + typeof new "
                      "ActiveXObject('msxml2.domdocument').loadXML",
                      "function function"},
                     {"an id that nothing registers still fails as before",
                      "try { new ActiveXObject('No.Such.Thing'); 'made' } catch (e) { e.message }",
                      "控件 No.Such.Thing 没有安装，请管理员安装后再试"},
                 });
  // Another origin answers only what the engine's own request would get from it.
  EXPECT_EQ(
      Eval(1, QStringLiteral("var c = new ActiveXObject('Microsoft.XMLHTTP'); c.open('GET', '%1', false);"
                             "try { c.send(); 'read ' + c.responseText.length } catch (e) { e.name }")
                  .arg(outside)),
      QJsonValue("NetworkError"));
}

TEST_F(OldBrowserPagesTest, DataBuiltWithTheOldXmlDomPreviewsAsTheSameDataFromAFile) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/xmldom.html"), "旧式票据"));
  ASSERT_EQ(Eval(1, "document.getElementById('status').textContent").toString(), "已预览");
  const QRect built = OnScreen(1, "Built");
  const QRect loaded = OnScreen(1, "Loaded");
  ASSERT_EQ(built.size(), QSize(620, 560));
  ASSERT_EQ(loaded.size(), built.size());
  QThread::msleep(300);
  const QImage screen = Screen("old-xmldom.png");
  const QImage left = screen.copy(built), right = screen.copy(loaded);
  EXPECT_GT(Ink(left), 500);
  EXPECT_EQ(left, right) << "the built record previews differently from the file's";

  ExpectCases(
      1,
      {
          {"bad text: false, the document emptied, the fault described",
           "var d = new ActiveXObject('Microsoft.XMLDOM'); d.loadXML('<a/>'); var ok = "
           "d.loadXML('<a>\\n<b></a>');"
           "[ok, d.parseError.errorCode != 0, d.parseError.line, d.parseError.srcText, d.parseError.reason "
           "!= '',"
           " d.documentElement === null].join()",
           "false,true,2,<b></a>,true,true"},
          {"good text after bad clears the fault",
           "var d = new ActiveXObject('Microsoft.XMLDOM'); d.loadXML('<'); d.loadXML('<a/>') + ' ' + "
           "d.parseError.errorCode",
           "true 0"},
          {"xml and text of documents, elements and attributes",
           "var d = new ActiveXObject('Microsoft.XMLDOM'); d.loadXML('<a k=\"v&amp;\">x<b>y</b></a>');"
           "[d.documentElement.text, d.documentElement.xml, d.selectSingleNode('/a/@k').xml, "
           "d.xml].join('|')",
           R"(xy|<a k="v&amp;">x<b>y</b></a>|k="v&amp;"|<a k="v&amp;">x<b>y</b></a>)"},
          {"XPath with the selection namespaces",
           "var d = new ActiveXObject('Msxml2.DOMDocument.6.0');"
           "d.loadXML('<r xmlns=\"urn:t\"><x>1</x><x>2</x></r>'); d.setProperty('SelectionLanguage', "
           "'XPath');"
           "d.setProperty('SelectionNamespaces', \"xmlns:p='urn:t'\");"
           "var all = d.selectNodes('//p:x'); all.length + ' ' + all.item(1).text + ' ' + "
           "d.selectSingleNode('/p:r/p:x').text",
           "2 2 1"},
          {"transformNode with the engine's XSLT",
           "var x = new ActiveXObject('Microsoft.XMLDOM'); x.loadXML('<r><i>a</i><i>b</i></r>');"
           "var s = new ActiveXObject('Microsoft.XMLDOM'); s.loadXML('<xsl:stylesheet version=\"1.0\" "
           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output omit-xml-declaration=\"yes\"/>"
           "<xsl:template match=\"/\"><n><xsl:value-of "
           "select=\"count(//i)\"/></n></xsl:template></xsl:stylesheet>');"
           "x.transformNode(s)",
           "<n>2</n>"},
          {"a synchronous load of a missing file fails with a fault",
           "var m = new ActiveXObject('Microsoft.XMLDOM'); m.async = false; [m.load('missing.xml'), "
           "m.parseError.errorCode != 0].join()",
           "false,true"},
          {"the page's own HTML nodes keep what they are",
           "typeof document.body.selectSingleNode + ' ' + typeof document.body.xml", "undefined undefined"},
      });
}

TEST_F(OldBrowserPagesTest, HandlersAttachedTheOldWayAreCalledAsTheOldBrowserCalledThem) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/events.html"), "旧式事件"));
  ExpectCases(1, {
                     {"called on the window with window.event and srcElement; detached, not called",
                      "var seen = [], f = function (e) { seen.push(this === window, window.event === e, "
                      "e.srcElement.id, e.type); };"
                      "var attached = button.attachEvent('onclick', f); button.click(); "
                      "button.detachEvent('onclick', f); button.click();"
                      "attached + ' ' + JSON.stringify(seen)",
                      R"(true [true,true,"button","click"])"},
                     {"one handler attached twice runs once",
                      "var n = 0, g = function () { n++; }; button.attachEvent('onclick', g); "
                      "button.attachEvent('onClick', g);"
                      "button.click(); button.detachEvent('onclick', g); n",
                      1},
                     {"returnValue = false keeps the link from being followed",
                      "link.attachEvent('onclick', function () { window.event.returnValue = false; }); "
                      "link.click(); location.hash",
                      ""},
                     {"cancelBubble keeps the event from the document",
                      "var reached = false; document.attachEvent('onclick', function () { reached = true; });"
                      "outer.attachEvent('onclick', function () { event.cancelBubble = true; }); "
                      "button.click(); reached",
                      false},
                     {"the window attaches too",
                      "var r = 0; window.attachEvent('onmessage', function () { r++; }); "
                      "window.dispatchEvent(new Event('message')); r",
                      1},
                     {"createElement with the tag's markup",
                      "var r = document.createElement('<input name=\"pick\" type=\"radio\" checked>'); "
                      "form.appendChild(r);"
                      "[r.tagName, r.name, r.type, r.checked, r.ownerDocument === document].join()",
                      "INPUT,pick,radio,true,true"},
                     {"createElement of a plain name as before, of bad markup an error",
                      "document.createElement('div').tagName + ' ' + (function () { try { "
                      "document.createElement('< >'); } catch (e) {"
                      " return e.name; } })()",
                      "DIV InvalidCharacterError"},
                 });
}

TEST_F(OldBrowserPagesTest, AModalDialogReturnsItsValueWhileOtherWindowsAnswer) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/dialog.html"), "旧式对话框"));
  AllowPopups();
  Eval(1, "window.open('../second.html', '_blank', 'noopener'); 0");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2)["url"].toString().endsWith("second.html");
  })) << Dump(m_state);
  const QString answered = QStringLiteral(
      R"({"sum":3,"day":1,"map":"值","big":"1180591620717411303424","nan":true,"cycle":true})");

  struct {
    const char* query;
    bool userCloses;
    QString title;
  } const cases[] = {
      {"", true, answered},          // closed by the user: the value set so far
      {"?close", false, answered},   // closed by its page
      {"?none", true, "undefined"},  // no value set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Send({{"cmd", "js"},
          {"frame", 1},
          {"async", true},
          {"script", QStringLiteral("openDialog('%1')").arg(c.query)}});
    if (c.userCloses) {
      ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
        return Modal(s) == "platform::CHtmlDialog" &&
               s["modal"].toObject()["caption"].toString() == "对话框页";
      })) << Dump(m_state);
      const QJsonObject dialog = m_state["modal"].toObject();
      EXPECT_EQ(dialog["client"].toArray(), (QJsonArray{320, 240}));
      EXPECT_EQ(dialog["frame"].toInt(), 1);
      // The caller waits; another window does not.
      EXPECT_EQ(Eval(2, "6 * 7").toInt(), 42);
      Send({{"cmd", "reject"}});
    }
    ASSERT_TRUE(WaitFor([&](const QJsonObject& s) {
      return !Frame(s, 1)["caption"].toString().startsWith("旧式对话框");
    })) << Dump(m_state);
    EXPECT_TRUE(Frame(m_state, 1)["caption"].toString().startsWith(c.title + " - "))
        << Frame(m_state, 1)["caption"];
    EXPECT_TRUE(Modal(m_state).isEmpty());
    Eval(1, "document.title = '旧式对话框'; 0");
  }

  // A dialog goes only where the page could go itself.
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x"}) {
    EXPECT_TRUE(
        Eval(1,
             QStringLiteral("try { showModalDialog('%1'); 'opened' } catch (e) { e.message }").arg(address))
            .toString()
            .startsWith("不能在对话框中打开"))
        << address;
  }
}

TEST_F(OldBrowserPagesTest, TheWebBrowserObjectPrintsWithoutAskingOnlyForTrustedSites) {
  ASSERT_TRUE(QueueExists(kQueue)) << "no CUPS queue " << kQueue << " (adding it needs root)";
  const auto restore = QueueAsDefaultPrinter();
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/execwb.html"), "旧式打印"));
  const int before = LastJobId();
  // Printing may keep the program busy longer than a script's answer may take.
  Send({{"cmd", "js"},
        {"frame", 1},
        {"async", true},
        {"script",
         "try { WebBrowser.ExecWB(6, 2); window.outcome = 'sent'; } catch (e) { window.outcome = e.message; "
         "}"}});
  const int job = JobTitled("旧式打印", before);
  ASSERT_NE(job, 0) << "no job of the page on " << kQueue;
  EXPECT_TRUE(WaitForScript(1, "window.outcome", "sent", 30000)) << Eval(1, "window.outcome");
  const std::filesystem::path pdf = WaitForJobPdf(CupsPdfOutput(), kQueue, job - 1);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 1);
  EXPECT_TRUE(Modal(State()).isEmpty());

  // The page's other ways to print ask, as the menu does; an unknown command is an error.
  const std::pair<const char*, const char*> asking[] = {
      {"WebBrowser.ExecWB(6, 1)", "QPrintDialog"},
      {"WebBrowser.execWB(7, 0)", "QPrintPreviewDialog"},
      {"window.print()", "QPrintDialog"},
      {"document.execCommand('Print')", "QPrintDialog"},
  };
  for (const auto& [script, dialog] : asking) {
    Send({{"cmd", "js"}, {"frame", 1}, {"async", true}, {"script", script}});
    EXPECT_TRUE(WaitFor([&](const QJsonObject& s) { return Modal(s) == dialog; })) << script << Dump(m_state);
    Send({{"cmd", "reject"}});
    ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s).isEmpty(); }));
  }
  EXPECT_EQ(Eval(1, "try { WebBrowser.ExecWB(99, 0); 'ran' } catch (e) { e.message }").toString(),
            "ExecWB：不支持命令 99");
  TearDown();
  SetUp();

  // A site outside the trusted zone gets the print dialog.
  ASSERT_NO_FATAL_FAILURE(
      Open(QStringLiteral("http://%1:%2/old/execwb.html").arg(kOutside).arg(g_server->Port()), "旧式打印"));
  Send({{"cmd", "js"}, {"frame", 1}, {"async", true}, {"script", "WebBrowser.ExecWB(6, 2)"}});
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QPrintDialog"; })) << Dump(m_state);
  Send({{"cmd", "reject"}});
}

TEST_F(OldBrowserPagesTest, APageThatPrintsTwiceAndClosesAtOnceGetsBothPrints) {
  ASSERT_TRUE(QueueExists(kQueue)) << "no CUPS queue " << kQueue << " (adding it needs root)";
  const auto restore = QueueAsDefaultPrinter();
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/execwb.html"), "旧式打印"));
  const int before = LastJobId();
  // The second print comes while the first is under way, the close while both are.
  Send({{"cmd", "js"},
        {"frame", 1},
        {"async", true},
        {"script", "WebBrowser.ExecWB(6, 2); WebBrowser.ExecWB(6, 2); window.close()"}});
  const int first = JobTitled("旧式打印", before);
  ASSERT_NE(first, 0) << "no job of the page on " << kQueue;
  const int second = JobTitled("旧式打印", first);
  ASSERT_NE(second, 0) << "only one job of the page on " << kQueue;
  for (const int job : {first, second}) {
    const std::filesystem::path pdf = WaitForJobPdf(CupsPdfOutput(), kQueue, job - 1);
    ASSERT_FALSE(pdf.empty()) << "job " << job;
    EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 1) << "job " << job;
  }
  // The window went once both prints were done, and no print took the printer from the other.
  ASSERT_TRUE(WaitForExit(60000));
  EXPECT_EQ(m_process->exitCode(), 0);
  EXPECT_FALSE(m_process->readAllStandardError().contains("printer is active"));
}

TEST_F(OldBrowserPagesTest, APrintedPageHoldsItsControlsPictureThatThePageCannotRead) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/print-control.html"), "旧式控件打印"));
  ASSERT_EQ(Eval(1, "show()").toString(), "shown");
  // Previewed, then printed from the preview: both draw the page through the same path.
  const QString pdf = Path("work/printed-control.pdf");
  ASSERT_NO_FATAL_FAILURE(PrintFromPreviewToFile(1, pdf));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s).isEmpty(); })) << Dump(m_state);
  ASSERT_EQ(ReadPdfInfo(pdf.toStdString()).m_pages, 1);

  const std::vector<QImage> pages = RenderedPages(pdf.toStdString(), QStringLiteral("printed-control"), 100);
  ASSERT_EQ(pages.size(), 1u);
  const QImage& page = pages[0];
  // The control's preview in the element's place: its red summary line, and the ticket's frames and
  // labels below it. No pixel of the element's print mark is left.
  const CPrintedControl control = PrintedControlOn(page);
  EXPECT_EQ(control.m_marks, 0);
  ASSERT_FALSE(control.m_red.isEmpty()) << "the control's area is empty";
  const QRect ticket(0, control.m_red.bottom() + 5, page.width(), page.height() / 3);
  EXPECT_GT(Ink(page.copy(ticket)), 1000);
  // Nothing of the picture entered the page while it printed.
  EXPECT_EQ(Eval(1, "JSON.stringify(entered)").toString(), "[]");
}

// A control taller than a sheet goes on over the next sheets as its element does: each sheet holds
// the part of the picture after the part before it, none shown twice, none left out.
TEST_F(OldBrowserPagesTest, AControlTallerThanASheetGoesOnOverTheNextSheets) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/print-tall-control.html"), "旧式长控件打印"));
  ASSERT_EQ(Eval(1, "show()").toString(), "shown");
  const QString pdf = Path("work/printed-tall-control.pdf");
  ASSERT_NO_FATAL_FAILURE(PrintFromPreviewToFile(1, pdf));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s).isEmpty(); })) << Dump(m_state);
  const int pages = ReadPdfInfo(pdf.toStdString()).m_pages;
  ASSERT_GE(pages, 2);

  const std::vector<QImage> sheets =
      RenderedPages(pdf.toStdString(), QStringLiteral("printed-tall-control"), 100);
  ASSERT_EQ(int(sheets.size()), pages);
  // The preview's red summary line is at the top of the control's picture only: on the first sheet.
  // Each sheet's part of the element is drawn to its bottom, and no print mark is left.
  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE(p);
    const QImage& page = sheets[p - 1];
    const CPrintedControl control = PrintedControlOn(page);
    EXPECT_EQ(control.m_marks, 0);
    EXPECT_EQ(!control.m_red.isEmpty(), p == 1);
    if (p < pages) {
      // The lowest sixth of a full sheet still shows the ticket's frames and labels.
      EXPECT_GT(Ink(page.copy(0, page.height() * 5 / 6, page.width(), page.height() / 6)), 200);
    }
  }
}

// An element taller than the window, scrolled into its lower part: the window shows the control's
// drawing of the part of the element in sight, not white, wherever the element starts.
TEST_F(OldBrowserPagesTest, AControlTallerThanTheWindowShowsThePartScrolledTo) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/print-tall-control.html"), "旧式长控件打印"));
  ASSERT_EQ(Eval(1, "show()").toString(), "shown");
  const QRect viewport(Viewport(1), QSize(Eval(1, "document.documentElement.clientWidth").toInt(),
                                          Eval(1, "document.documentElement.clientHeight").toInt()));
  ASSERT_GT(Eval(1, "Brevet.clientHeight").toInt(), 2 * viewport.height());
  const int bottom = Eval(1, "document.scrollingElement.scrollHeight").toInt() - viewport.height();
  // Down the element in steps of two thirds of the window, to its end: each screen shows the rows
  // the screen before it also showed, at their new place, the same.
  const int step = viewport.height() * 2 / 3;
  ASSERT_GT(bottom, 2 * step);
  QImage before;
  int beforeScroll = 0;
  for (int scroll = 0;; scroll = std::min(scroll + step, bottom)) {
    SCOPED_TRACE(scroll);
    Eval(1, QStringLiteral("scrollTo(0, %1); 0").arg(scroll));
    ASSERT_TRUE(WaitFor([&](const QJsonObject&) { return Eval(1, "scrollY").toInt() == scroll; }));
    const QRect shown = OnScreen(1, "Brevet").intersected(viewport);
    const QString name = QStringLiteral("old-tall-control-%1.png").arg(scroll);
    QImage screen;
    if (before.isNull()) {
      ASSERT_TRUE(
          WaitFor([&](const QJsonObject&) { return Ink((screen = Screen(name)).copy(shown)) > 2000; }));
    } else {
      const int shared = beforeScroll + viewport.height() - scroll;
      const QRect then(shown.left(), viewport.top() + scroll - beforeScroll, shown.width(), shared);
      const QRect now(shown.left(), viewport.top(), shown.width(), shared);
      const QImage expected = before.copy(then);
      ASSERT_GT(Ink(expected), 500);
      EXPECT_TRUE(
          WaitFor([&](const QJsonObject&) { return (screen = Screen(name)).copy(now) == expected; }, 10000))
          << "ink now " << Ink(screen.copy(now)) << ", then " << Ink(expected);
    }
    before = screen;
    beforeScroll = scroll;
    if (scroll == bottom) break;
  }
}

TEST_F(OldBrowserPagesTest, TheFallbackContentGivesWayToARunningControlOnly) {
  const struct {
    QString url;
    bool runs;
  } cases[] = {
      {g_server->Url("old/fallback.html"), true},
      {QStringLiteral("http://%1:%2/old/fallback.html").arg(kOutside).arg(g_server->Port()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    ASSERT_NO_FATAL_FAILURE(Open(c.url, "旧式后备"));
    ASSERT_TRUE(WaitFor([&](const QJsonObject& s) { return s["controls"].toInt() == (c.runs ? 1 : 0); }));
    EXPECT_EQ(Eval(1, "fallback.offsetHeight > 0").toBool(), !c.runs);
    // A running control keeps the element's size.
    if (c.runs) {
      EXPECT_EQ(Eval(1, "Brevet.clientWidth + 'x' + Brevet.clientHeight").toString(), "400x300");
    }
    TearDown();
    SetUp();
  }
}

TEST_F(OldBrowserPagesTest, APrintPageWrittenByScriptHoldsAWorkingControl) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/frame-print.html"), "旧式框架"));
  // The habits of the old browser, used by the written page's own script.
  const QJsonValue habits = QJsonArray{200, "1", "click BODY"};
  const QString habitsSeen = QStringLiteral("document.body.click(); habits");

  // Into a frame without an address, below and right of the page's corner.
  EXPECT_EQ(Eval(1, "try { printInFrame() } catch (e) { e.message }").toString(), "function");
  EXPECT_EQ(State()["controls"].toInt(), 1);
  EXPECT_EQ(Eval(1, "printFrame.contentWindow.eval('" + habitsSeen + "')"), habits);
  // Shown in the frame: the object's box inside the frame's, on the screen, has the preview.
  const QJsonArray r =
      Eval(1,
           "var f = printFrame.getBoundingClientRect(), o = printFrame.contentWindow.Brevet;"
           "var b = o.getBoundingClientRect();"
           "[f.left + printFrame.clientLeft + b.left, f.top + printFrame.clientTop + b.top, o.clientWidth,"
           " o.clientHeight]")
          .toArray();
  const QJsonObject f = Frame(State(), 1);
  const auto at = [&](const char* key, int i) { return f[key].toArray()[i].toInt(); };
  const QRect object(at("geometry", 0) + at("view", 0) + at("browser", 0) + r[0].toInt(),
                     at("geometry", 1) + at("view", 1) + at("browser", 1) + r[1].toInt(), r[2].toInt(),
                     r[3].toInt());
  ASSERT_EQ(object.size(), QSize(620, 560));
  ASSERT_GT(r[0].toInt(), 30);
  ASSERT_GT(r[1].toInt(), 40);
  QThread::msleep(300);
  const QImage framed = Screen("old-frame-print.png");
  EXPECT_GT(Ink(framed.copy(object)), 500);
  // Nothing of it above or left of the object, where the page shows its own text and the frame's edge.
  EXPECT_EQ(Ink(framed.copy(QRect(object.left() - 25, object.top(), 20, object.height()))), 0);
  // The frame removed: its control goes with its document.
  Eval(1, "printFrame.remove(); 0");
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 0; })) << Dump(m_state);

  // Into a blank window: the control previews in that window, and goes when the window closes.
  AllowPopups();
  EXPECT_EQ(Eval(1, "try { printInWindow() } catch (e) { e.message }").toString(), "function");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2)["caption"].toString().startsWith("打印窗口");
  })) << Dump(m_state);
  EXPECT_EQ(State()["controls"].toInt(), 1);
  EXPECT_EQ(Eval(2, habitsSeen), habits);
  // What needs the program acts on this window, not on the opener's, whose copy of the habits the
  // window's came from: a modal dialog answers its caller, a print preview opens over this window.
  EXPECT_EQ(
      Eval(2, "JSON.stringify(showModalDialog('dialog-page.html?close', {list: [1, 2]}))"),
      QJsonValue(R"({"sum":3,"day":"no date","map":"no map","big":"no bigint","nan":false,"cycle":false})"));
  Send({{"cmd", "js"},
        {"frame", 2},
        {"async", true},
        {"script",
         "document.body.insertAdjacentHTML('beforeend', '<object id=\"WB\" "
         "classid=\"clsid:8856F961-340A-11D0-A96B-00C04FD705A2\"></object>'); WB.ExecWB(7, 0)"}});
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) {
    return Modal(s) == "QPrintPreviewDialog" && s["modal"].toObject()["frame"].toInt() == 2;
  })) << Dump(m_state);
  Send({{"cmd", "reject"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s).isEmpty(); }));
  // The opener's page keeps its place clear: the popup lies elsewhere, and the control is shown only there.
  Send({{"cmd", "activate"}, {"frame", 2}});
  const QRect popupObject = OnScreen(2, "Brevet");
  ASSERT_EQ(popupObject.size(), QSize(620, 560));
  QImage popup;
  EXPECT_TRUE(WaitFor(
      [&](const QJsonObject&) {
        popup = Screen("old-window-print.png");
        return Ink(popup.copy(popupObject)) > 500;
      },
      10000))
      << Ink(popup.copy(popupObject));
  Eval(2, "window.close(); 0");
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2).isEmpty() && s["controls"].toInt() == 0;
  })) << Dump(m_state);
}

// The commonest print of such pages: a blank window written by script, whose own script prints it
// without asking and closes it, all before the opener's script ends. Each window prints its whole
// page under its own title, the bar written after its script too, then closes.
TEST_F(OldBrowserPagesTest, APrintWindowWrittenByScriptPrintsItsWholePageAndCloses) {
  ASSERT_TRUE(QueueExists(kQueue)) << "no CUPS queue " << kQueue << " (adding it needs root)";
  const auto restore = QueueAsDefaultPrinter();
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/print-window.html"), "旧式打印窗口"));
  AllowPopups();
  struct CWindow {
    const char* title;
    int lower;  // the height of the bar written after the script, CSS pixels
  };
  const struct {
    const char* script;
    std::vector<CWindow> windows;
  } cases[] = {
      {"printInWindow('one', '打印窗口一', 200)", {{"打印窗口一", 200}}},
      {"printInWindow('two', '打印窗口二', 40); printInWindow('three', '打印窗口三', 300)",
       {{"打印窗口二", 40}, {"打印窗口三", 300}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const int before = LastJobId();
    EXPECT_EQ(Eval(1, QStringLiteral("%1; 'written'").arg(QString::fromUtf8(c.script))),
              QJsonValue("written"));
    for (const CWindow& w : c.windows) {
      SCOPED_TRACE(w.title);
      const int job = JobTitled(w.title, before);
      ASSERT_NE(job, 0) << "no job of the window on " << kQueue;
      const std::filesystem::path pdf = WaitForJobPdf(CupsPdfOutput(), kQueue, job - 1);
      ASSERT_FALSE(pdf.empty());
      ASSERT_EQ(ReadPdfInfo(pdf).m_pages, 1);
      // Both bars, the lower of its window's own height against the upper's 100 CSS pixels.
      const std::vector<QImage> printed = RenderedPages(pdf.string(), QString::fromUtf8(w.title), 48);
      ASSERT_EQ(printed.size(), 1u);
      const std::vector<int> bars = Bars(printed[0]);
      ASSERT_EQ(bars.size(), 2u) << "the page was printed before it was whole";
      EXPECT_NEAR(double(bars[1]) / bars[0], w.lower / 100.0, 0.05) << bars[0] << ", " << bars[1];
    }
    // Each window went once printed, and printed once: its close waited for its print.
    EXPECT_TRUE(WaitFor([](const QJsonObject& s) { return s["frames"].toArray().size() == 1; }))
        << Dump(m_state);
    for (const CWindow& w : c.windows) EXPECT_EQ(JobsTitled(w.title, before), 1) << w.title;
  }
}

// The same with the ticket control, which the print page's own script fills: its picture is in the
// window's print.
TEST_F(OldBrowserPagesTest, APrintWindowPrintsTheControlItsOwnScriptFilled) {
  ASSERT_TRUE(QueueExists(kQueue)) << "no CUPS queue " << kQueue << " (adding it needs root)";
  const auto restore = QueueAsDefaultPrinter();
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/print-window.html"), "旧式打印窗口"));
  AllowPopups();
  const int before = LastJobId();
  Eval(1, "printTicketInWindow(); 0");
  const int job = JobTitled("票据打印窗口", before);
  ASSERT_NE(job, 0) << "no job of the window on " << kQueue;
  const std::filesystem::path pdf = WaitForJobPdf(CupsPdfOutput(), kQueue, job - 1);
  ASSERT_FALSE(pdf.empty());
  const std::vector<QImage> pages = RenderedPages(pdf.string(), QStringLiteral("print-window-ticket"), 100);
  ASSERT_EQ(pages.size(), 1u);
  const QImage& page = pages[0];
  // The preview's red summary line and the ticket below it; no pixel of the print mark is left.
  const CPrintedControl control = PrintedControlOn(page);
  EXPECT_EQ(control.m_marks, 0);
  ASSERT_FALSE(control.m_red.isEmpty()) << "the control's area is empty";
  EXPECT_GT(Ink(page.copy(QRect(0, control.m_red.bottom() + 5, page.width(), page.height() / 4))), 1000);
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) {
    return s["frames"].toArray().size() == 1 && s["controls"].toInt() == 0;
  })) << Dump(m_state);
}

// A written page's own script, and the opener at once, get the dialog's value; the dialog is modal
// to the written window, not to the opener's.
TEST_F(OldBrowserPagesTest, AModalDialogOfAWindowStillBeingWrittenReturnsItsValue) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/print-window.html"), "旧式打印窗口"));
  AllowPopups();
  EXPECT_EQ(
      Eval(1, "askInWindow()"),
      QJsonValue(R"({"sum":9,"day":"no date","map":"no map","big":"no bigint","nan":false,"cycle":false})"));
  Send({{"cmd", "js"},
        {"frame", 1},
        {"async", true},
        {"script", QStringLiteral("var w = window.open('', 'early'); document.title = 'early ' + "
                                  "w.showModalDialog('%1', {list: [1, 2]}).sum")
                       .arg(g_server->Url("old/dialog-page.html"))}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Modal(s) == "platform::CHtmlDialog" && s["modal"].toObject()["caption"].toString() == "对话框页";
  })) << Dump(m_state);
  const int owner = m_state["modal"].toObject()["frame"].toInt();
  EXPECT_NE(owner, 1);
  EXPECT_FALSE(Frame(m_state, owner).isEmpty()) << Dump(m_state);
  Send({{"cmd", "reject"}});
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 1)["caption"].toString().startsWith("early 3");
  })) << Dump(m_state);
}

// What names a blank window before its opening script ends serves that window's own origin alone.
TEST_F(OldBrowserPagesTest, WhatNamesAWindowStillBeingWrittenServesItsOriginAlone) {
  m_servedHosts << QStringLiteral("frames.example");
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/print-window.html"), "旧式打印窗口"));
  AllowPopups();
  const struct {
    QString host;
    const char* outcome;
  } cases[] = {
      {QStringLiteral("127.0.0.1"), "status 200"},
      {QStringLiteral("frames.example"), "NetworkError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.toStdString());
    Eval(1, QStringLiteral("window.probed = ''; probeWindow('http://%1:%2/old/habits-probe.html', "
                           "function (what) { window.probed = what; }); 0")
                .arg(c.host)
                .arg(g_server->Port()));
    EXPECT_TRUE(WaitForScript(1, "window.probed", c.outcome)) << Eval(1, "window.probed");
  }
}

TEST_F(OldBrowserPagesTest, AControlInAFrameOfAnotherOriginInsideAWrittenWindowIsShownThere) {
  m_servedHosts << QStringLiteral("frames.example");
  const QString inner =
      QStringLiteral("http://frames.example:%1/old/framed-control.html").arg(g_server->Port());
  RegisterTrustedSite(inner);
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/print-window.html"), "旧式打印窗口"));
  AllowPopups();
  Eval(1, QStringLiteral("frameInWindow('%1'); 0").arg(inner));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2)["caption"].toString().startsWith("框架窗口") && s["controls"].toInt() == 1;
  })) << Dump(m_state);
  Send({{"cmd", "activate"}, {"frame", 2}});
  // The frame's box in the written page is (60, 90) 400 x 300, the object's in the frame (20, 30):
  // the control shows inside the frame only.
  const QPoint viewport = Viewport(2);
  const QRect shown(viewport + QPoint(80, 120), QSize(380, 270));
  const QList<QRect> clear{QRect(viewport + QPoint(62, 92), QSize(16, 296)),    // left of it in the frame
                           QRect(viewport + QPoint(62, 92), QSize(396, 26)),    // above it
                           QRect(viewport + QPoint(462, 92), QSize(100, 296)),  // right of the frame
                           QRect(viewport + QPoint(62, 392), QSize(400, 80))};  // below the frame
  QImage screen;
  EXPECT_TRUE(WaitFor(
      [&](const QJsonObject&) {
        screen = Screen("old-written-window-cross-frame.png");
        bool ok = Ink(screen.copy(shown)) > 500;
        for (const QRect& r : clear) ok = ok && Ink(screen.copy(r)) == 0;
        return ok;
      },
      10000))
      << Ink(screen.copy(shown));
}

TEST_F(OldBrowserPagesTest, AControlInAFrameOfAnotherOriginIsShownInsideThatFrameOnly) {
  // The frame's site is trusted too; only its origin differs from the page's.
  m_servedHosts << QStringLiteral("frames.example");
  const QString inner =
      QStringLiteral("http://frames.example:%1/old/framed-control.html").arg(g_server->Port());
  RegisterTrustedSite(inner);
  ASSERT_NO_FATAL_FAILURE(
      Open(g_server->Url("old/cross-frame.html?frame=" + QUrl::toPercentEncoding(inner)), "旧式跨源框架"));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  const QPoint viewport = Viewport(1);
  // The frame's box in the page is (60, 90) 400 x 300; the object's in the frame (20, 30) 620 x 560:
  // only the part inside the frame shows.
  const auto onScreen = [&](int x, int y, int width, int height) {
    return QRect(viewport + QPoint(x, y), QSize(width, height));
  };
  const struct {
    const char* what;
    const char* script;
    QRect shown;         // where the control's picture is
    QList<QRect> clear;  // where nothing of it is
  } cases[] = {
      {"placed at the frame's and the object's offsets, cut at the frame's edges",
       "scrollTo(0, 0)",
       onScreen(80, 120, 380, 270),
       {onScreen(62, 92, 16, 296), onScreen(462, 92, 200, 296), onScreen(62, 392, 600, 100)}},
      {"follows the page's scrolling",
       "scrollTo(0, 50)",
       onScreen(80, 70, 380, 270),
       {onScreen(62, 342, 600, 100), onScreen(462, 42, 200, 296)}},
      {"follows the frame's size",
       "scrollTo(0, 0); frame.style.width = '200px'",
       onScreen(80, 120, 180, 270),
       {onScreen(262, 92, 400, 296)}},
      {"hidden once scrolled out of sight", "scrollTo(0, 1000)", QRect(), {onScreen(0, 0, 700, 500)}},
  };
  QImage first;
  int shot = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = QStringLiteral("old-cross-frame-%1.png").arg(++shot);
    Eval(1, QStringLiteral("%1; 0").arg(QString::fromUtf8(c.script)));
    QImage screen;
    // The control's own pixels, clear of the frame's scroll bars: the same picture wherever the
    // frame goes, as first seen once settled.
    const QRect picture(c.shown.topLeft(), QSize(160, 240));
    const auto placed = [&] {
      screen = Screen(name);
      bool ok = c.shown.isNull() || Ink(screen.copy(c.shown)) > 500;
      for (const QRect& r : c.clear) ok = ok && Ink(screen.copy(r)) == 0;
      return ok && (c.shown.isNull() || first.isNull() || screen.copy(picture) == first);
    };
    EXPECT_TRUE(WaitFor([&](const QJsonObject&) { return placed(); }, 10000))
        << (c.shown.isNull() ? 0 : Ink(screen.copy(c.shown)));
    if (first.isNull()) {
      QThread::msleep(500);
      first = Screen(name).copy(picture);
    }
  }
  // The names frames give their parents reach none of the page's own listeners.
  EXPECT_EQ(Eval(1, "JSON.stringify(messages)").toString(), "[]");
  Eval(1, "frame.remove(); 0");
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 0; })) << Dump(m_state);
}

TEST_F(OldBrowserPagesTest, AControlTwoFramesOfOtherOriginsDeepIsPlacedThroughBoth) {
  // The page, a frame of another origin at (60, 90) 400 x 300, in it a frame of the page's origin at
  // (60, 90) again, and in that the control at (20, 30): on the page at (140, 210), seen only
  // inside the outer frame's viewport (clear of its scroll bar).
  m_servedHosts << QStringLiteral("frames.example");
  const QString inner = g_server->Url("old/framed-control.html");
  const QString middle = QStringLiteral("http://frames.example:%1/old/cross-frame.html?frame=%2")
                             .arg(g_server->Port())
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(inner)));
  ASSERT_NO_FATAL_FAILURE(
      Open(g_server->Url("old/cross-frame.html?frame=" + QUrl::toPercentEncoding(middle)), "旧式跨源框架"));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  const QPoint viewport = Viewport(1);
  const QRect shown(viewport + QPoint(140, 210), QSize(280, 160));
  const QList<QRect> clear{QRect(viewport + QPoint(62, 92), QSize(76, 296)),     // the outer frame, left
                           QRect(viewport + QPoint(62, 92), QSize(396, 116)),    // and above the control
                           QRect(viewport + QPoint(462, 92), QSize(200, 400)),   // right of the outer frame
                           QRect(viewport + QPoint(62, 392), QSize(600, 100))};  // below it
  QImage screen;
  EXPECT_TRUE(WaitFor(
      [&](const QJsonObject&) {
        screen = Screen("old-cross-frame-nested.png");
        bool ok = Ink(screen.copy(shown)) > 500;
        for (const QRect& r : clear) ok = ok && Ink(screen.copy(r)) == 0;
        return ok;
      },
      10000))
      << Ink(screen.copy(shown));
}

TEST_F(OldBrowserPagesTest, APageWhosePolicyAsksANonceStillGetsItsWrittenPagesControl) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/csp-print.html"), "旧式安全策略"));
  // The control, scripted from the page and from the written page's own script; the habits; and the
  // page's policy as strict as before: an inline script without the nonce does not run.
  EXPECT_EQ(Eval(1, "try { printInFrame() } catch (e) { e.message }"),
            QJsonValue("function,function,function,undefined"));
  EXPECT_EQ(State()["controls"].toInt(), 1);
}

TEST_F(OldBrowserPagesTest, ADocumentsHeldUploadsGoWithIt) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("old/frame-print.html"), "旧式框架"));
  EXPECT_EQ(Eval(1, "printInFrame(); Brevet = new ActiveXObject('BREVET.BrevetCtrl.1'); typeof Brevet.Scale")
                .toString(),
            "number");
  // The page's document and the frame's hold the leases; each holds a cut-off call's parts.
  Send({{"cmd", "holdUploads"}, {"frame", 1}, {"bytes", 1000}});
  EXPECT_EQ(State()["uploads"].toDouble(), 2000);
  Eval(1, "printFrame.remove(); 0");
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) { return s["uploads"].toDouble() == 1000; })) << Dump(m_state);
  Eval(1, "location.href = '../start.html'; 0");
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) {
    return s["uploads"].toDouble() == 0 && s["controls"].toInt() == 0;
  })) << Dump(m_state);
}

}  // namespace
