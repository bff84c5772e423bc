// Pages of the program create and script the registered print control: the example page from a
// trusted site previews and prints; pages of other sites, other origins and other pages cannot
// reach a control; the program stays responsive and leak-free around the control's dialogs.
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <chrono>
#include <filesystem>
#include <thread>

#include "client/TrustedSite.h"
#include "platform/com/Guid.h"
#include "tests/client/ClientFixture.h"
#include "tests/tools/brevet/CupsQueue.h"

namespace {

const QString kOutside = QStringLiteral("outside.example");

class ControlInPageTest : public CClientFixture {
 protected:
  static void SetUpTestSuite() { s_scheduler = JoinCupsScheduler(); }
  static void TearDownTestSuite() { LeaveCupsScheduler(s_scheduler); }
  inline static CCupsShare s_scheduler;

  void SetUp() override {
    CClientFixture::SetUp();
    m_servedHosts << kOutside << QStringLiteral("localhost");
    // The administrator's installation: the module registered for this user.
    QProcess registration;
    registration.start(QStringLiteral(BREVET_BINARY_DIR "/bin/brevet"), {QStringLiteral("register")});
    ASSERT_TRUE(registration.waitForFinished(30000));
    ASSERT_EQ(registration.exitCode(), 0) << registration.readAllStandardError().constData();
    // The settings dialog's registration of the server.
    RegisterTrustedSite(g_server->Url(QString()));
  }

  void Open(const QString& url, const QString& title) {
    WriteIni("[Halwick]\nStartPage=" + url.toUtf8() + "\n");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_TRUE(WaitFor([&](const QJsonObject& s) {
      return Frame(s, 1)["caption"].toString().startsWith(title);
    })) << Dump(m_state);
  }

  // The object element's content box on the screen.
  QRect ObjectOnScreen(int frame) {
    const QJsonArray r =
        Eval(
            frame,
            "var r = Brevet.getBoundingClientRect();"
            "[r.left + Brevet.clientLeft, r.top + Brevet.clientTop, Brevet.clientWidth, Brevet.clientHeight]")
            .toArray();
    const QJsonObject f = Frame(State(), frame);
    const auto at = [&](const char* key, int i) { return f[key].toArray()[i].toInt(); };
    const QPoint viewport(at("geometry", 0) + at("view", 0) + at("browser", 0),
                          at("geometry", 1) + at("view", 1) + at("browser", 1));
    return QRect(viewport + QPoint(r[0].toInt(), r[1].toInt()), QSize(r[2].toInt(), r[3].toInt()));
  }

  // Pixels of ink (anything far from white) inside the rectangle of a screenshot.
  int PreviewPixels(const QString& name, const QRect& area) {
    Grab(name);
    const QImage shot(QStringLiteral(BREVET_BINARY_DIR "/screenshots/") + name);
    int count = 0;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y) {
      for (int x = area.left(); x <= area.right() && x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() + c.green() + c.blue() < 3 * 160) ++count;
      }
    }
    return count;
  }

  int Controls() { return State()["controls"].toInt(); }

  // Sets a zone's URL actions ("1200" run, "1405" script) for the trusted zone.
  static void SetTrustedZone(const std::map<std::string, std::uint32_t>& actions) {
    platform::HKEY zone = nullptr;
    ASSERT_EQ(
        platform::RegCreateKey(platform::HKEY_CURRENT_USER,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2",
                               platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS, &zone),
        platform::ERROR_SUCCESS);
    for (const auto& [action, value] : actions) platform::RegSetDwordValue(zone, action, value);
    platform::RegCloseKey(zone);
  }

  // The program's resident memory, bytes.
  long long ResidentBytes() {
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process->processId()));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').at(0).toLongLong() * 1024;
    }
    return -1;
  }
};

TEST_F(ControlInPageTest, TheExamplePageFromATrustedSitePreviewsAndPrints) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("examples/print-page.html"), "收据打印"));
  ASSERT_EQ(Eval(1, "document.getElementById('status').textContent").toString(), "已预览");
  EXPECT_EQ(Controls(), 1);

  // The preview shows in the object's rectangle, and nowhere else on the page; the rectangle holds
  // the whole first ticket (the summary line, the page and its shadow).
  const QRect object = ObjectOnScreen(1);
  EXPECT_EQ(object.size(), QSize(1050 + 10, 100 + 700 + 20));
  EXPECT_GT(PreviewPixels("control-preview.png", object), 200);
  EXPECT_EQ(PreviewPixels("control-preview.png", QRect(0, object.bottom() + 10, 1280, 200)), 0);

  // It moves with the page.
  Eval(1, "document.body.style.height = '3000px'; window.scrollTo(0, 250); 0");
  ASSERT_TRUE(WaitFor([&](const QJsonObject&) { return ObjectOnScreen(1).top() == object.top() - 250; }));
  const QRect scrolled = ObjectOnScreen(1).intersected(QRect(0, 30, 1280, 990));
  // Until the control has painted at its new place.
  WaitFor([&](const QJsonObject&) { return PreviewPixels("control-scrolled.png", scrolled) > 100; }, 5000);
  EXPECT_GT(PreviewPixels("control-scrolled.png", scrolled), 100);
  Eval(1, "window.scrollTo(0, 0); 0");

  // Print: the print dialog, answered with the PDF queue, prints the first ticket, the same as the
  // command-line host prints on that queue. (The queue's backend re-encodes the fonts, so the
  // words' texts do not survive; where they sit does.)
  ASSERT_TRUE(QueueExists(kQueue)) << "no CUPS queue " << kQueue << " (adding it needs root)";
  int before = LastJobId();
  QProcess cli;
  cli.start(QStringLiteral(BREVET_BINARY_DIR "/bin/brevet"),
            {"print", "--template", BREVET_SOURCE_DIR "/examples/receipt-template.xml", "--data",
             BREVET_SOURCE_DIR "/examples/receipt-data.xml", "--printer", kQueue});
  ASSERT_TRUE(cli.waitForFinished(60000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();
  const std::filesystem::path reference = WaitForJobPdf(CupsPdfOutput(), kQueue, before);
  ASSERT_FALSE(reference.empty()) << "no PDF from the queue " << kQueue;

  before = LastJobId();
  Send({{"cmd", "js"}, {"frame", 1}, {"async", true}, {"script", "printTicket()"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QPrintDialog"; })) << Dump(m_state);
  // The preview stays on screen behind the dialog.
  EXPECT_GT(PreviewPixels("control-print-dialog.png", object), 100);
  Send({{"cmd", "set"}, {"name", "printers"}, {"text", kQueue}});
  Send({{"cmd", "click"}, {"text", "打印(P)"}});
  ASSERT_TRUE(WaitFor([&](const QJsonObject&) {
    return Eval(1, "document.getElementById('status').textContent").toString() == "已发送到打印机或已取消";
  }));
  const std::filesystem::path pdf = WaitForJobPdf(CupsPdfOutput(), kQueue, before);
  ASSERT_FALSE(pdf.empty()) << "no PDF from the queue " << kQueue;
  const auto expected = ReadPdfWords(reference);
  const auto printed = ReadPdfWords(pdf);
  ASSERT_GT(expected.size(), 20u);
  ASSERT_EQ(printed.size(), expected.size()) << pdf;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    EXPECT_NEAR(printed[i].m_xMax, expected[i].m_xMax, 0.5) << "word " << i;
    EXPECT_NEAR(printed[i].m_yMax, expected[i].m_yMax, 0.5) << "word " << i;
  }
  EXPECT_EQ(ReadPdfInfo(pdf).m_pages, 1);
}

TEST_F(ControlInPageTest, ScriptingFollowsTheControlsTypesAndNamesInAnyCase) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("controls/probe.html"), "控件探针"));
  const QJsonArray got = Eval(1, R"(
    var out = [];
    Brevet.SCALE = -5; out.push(Brevet.scale);
    try { Brevet.Scale = 70000; out.push('no error'); } catch (e) { out.push(e.message); }
    out.push(Brevet.Scale);
    var text = '票据€한' + 'x'.repeat(10);
    Brevet.templetXml = text; out.push(Brevet.TEMPLETXML);
    // A three-megabyte template goes up and comes back whole.
    var big = ('<label text="金额 ' + 'ABCDEFGHIJ'.repeat(30) + '"/>\n').repeat(10000);
    Brevet.templetXml = big; out.push(big.length > 3000000 && Brevet.templetXml === big);
    var p = new ActiveXObject('brevet.brevetctrl.1');
    p.ticketXmlData = 'abc'; out.push(p.TicketXmlData, typeof p.ShowTicket, 'Scale' in p);
    try { new ActiveXObject('No.Such.Control'); out.push('created'); } catch (e) { out.push(e.message); }
    out)")
                             .toArray();
  ASSERT_EQ(got.size(), 9) << QJsonDocument(got).toJson().constData();
  EXPECT_EQ(got[0].toInt(), -5);
  EXPECT_TRUE(got[1].toString().contains("DISP_E_OVERFLOW")) << got[1].toString();
  EXPECT_EQ(got[2].toInt(), -5) << "a refused value changes nothing";
  // The code page (936) has no Hangul: it comes back as "?", as the system's conversion gives it.
  EXPECT_EQ(got[3].toString(), QStringLiteral("票据€?xxxxxxxxxx"));
  EXPECT_TRUE(got[4].toBool());
  EXPECT_EQ(got[5].toString(), "abc");
  EXPECT_EQ(got[6].toString(), "function");
  EXPECT_TRUE(got[7].toBool());
  EXPECT_TRUE(got[8].toString().contains("No.Such.Control")) << got[8].toString();
}

TEST_F(ControlInPageTest, PagesOfOtherSitesAndOtherPagesCannotReachAControl) {
  // The example page from a host outside the trusted zone: no control, the fallback, an exception.
  const QString outside =
      QStringLiteral("http://%1:%2/examples/print-page.html").arg(kOutside).arg(g_server->Port());
  ASSERT_NO_FATAL_FAILURE(Open(outside, "收据打印"));
  EXPECT_TRUE(
      Eval(1, "document.getElementById('status').textContent").toString().startsWith("打印控件不可用"));
  EXPECT_EQ(Eval(1, "getComputedStyle(Brevet).visibility").toString(), "visible");
  EXPECT_TRUE(Eval(1, "try { new ActiveXObject('BREVET.BrevetCtrl.1'); 'created' } catch (e) { e.message }")
                  .toString()
                  .contains("不允许"));
  // The refusal tells nothing of which classes are installed: the same for one that is not.
  EXPECT_EQ(Eval(1, R"(
    [['BREVET.BrevetCtrl.1', 'X'], ['No.Such.Control', 'X']].map(function (c) {
      try { new ActiveXObject(c[0]); return 'created'; } catch (e) { return e.message.replace(c[0], c[1]); }
    }).join('|'))")
                .toString(),
            QStringLiteral("此站点的网页不允许运行控件 X|此站点的网页不允许运行控件 X"));
  EXPECT_EQ(Controls(), 0);
  TearDown();
  SetUp();

  // A frame of another origin inside a trusted page, and a second page of the same site that forges
  // the page stamp: neither reaches the top page's control.
  // The frame's site is trusted too: only its origin keeps it out.
  const QString frame = QStringLiteral("http://localhost:%1/controls/attack.html").arg(g_server->Port());
  RegisterTrustedSite(frame);
  ASSERT_NO_FATAL_FAILURE(
      Open(g_server->Url("controls/framed.html?frame=" + QUrl::toPercentEncoding(frame)), "带框架"));
  Eval(1, "Brevet.templetXml = 'mine'; 0");
  ASSERT_TRUE(WaitFor([&](const QJsonObject&) { return Eval(1, "window.frameAnswer !== null").toBool(); }));
  EXPECT_EQ(Eval(1, "JSON.stringify(window.frameAnswer.attack)").toString(), "[]");
  AllowPopups();
  Eval(1, "window.open('attack.html', '_blank'); 0");
  ASSERT_TRUE(
      WaitFor([](const QJsonObject& s) { return Frame(s, 2)["caption"].toString().startsWith("攻击页"); }));
  EXPECT_EQ(Eval(2, "JSON.stringify(attack())").toString(), "[]");
  // Nor can it read the control's picture from the control scheme.
  Send({{"cmd", "js"},
        {"frame", 2},
        {"async", true},
        {"script", "readPixels(function (r) { document.title = r; })"}});
  ASSERT_TRUE(
      WaitFor([](const QJsonObject& s) { return !Frame(s, 2)["caption"].toString().startsWith("攻击页"); }));
  EXPECT_TRUE(Frame(m_state, 2)["caption"].toString().startsWith("refused"))
      << Frame(m_state, 2)["caption"].toString();
  EXPECT_EQ(Eval(1, "Brevet.templetXml").toString(), "mine");

  // Once the site leaves the zone, its page cannot script the control it holds.
  platform::RegDeleteTree(platform::HKEY_CURRENT_USER,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap");
  EXPECT_TRUE(Eval(1, "try { Brevet.templetXml; 'reached' } catch (e) { e.message }")
                  .toString()
                  .contains("没有权限"));
}

TEST_F(ControlInPageTest, AControlsMessageBoxKeepsOtherWindowsAliveAndClosingItsPageLeaksNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("start.html"), "测试首页"));
  AllowPopups();
  Eval(1, "window.open('controls/probe.html', '_blank', 'noopener'); 0");
  ASSERT_TRUE(
      WaitFor([](const QJsonObject& s) { return Frame(s, 2)["caption"].toString().startsWith("控件探针"); }));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return s["controls"].toInt() == 1 && s["modules"].toArray().size() == 1;
  })) << Dump(m_state);

  // ShowTicket without a template: the control's message box, modal to its frame, holds the page.
  Send({{"cmd", "js"},
        {"frame", 2},
        {"async", true},
        {"script", "Brevet.ShowTicket(); document.title = 'returned'"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QMessageBox"; })) << Dump(m_state);
  EXPECT_TRUE(Texts(m_state["modal"].toObject()).join(' ').contains("对不起，打印模板未设置！"))
      << Dump(m_state["modal"].toObject());
  // Another window's page still answers, and reloads.
  EXPECT_EQ(Eval(1, "6 * 7").toInt(), 42);
  Eval(1, "location.reload(); 0");
  ASSERT_TRUE(
      WaitFor([](const QJsonObject& s) { return Frame(s, 1)["caption"].toString().startsWith("测试首页"); }));
  EXPECT_EQ(Eval(1, "1 + 1").toInt(), 2);

  // Closing the control's window while the box is open: no crash, the control and its module go.
  Command(2, ID_FILE_CLOSE);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["frames"].toArray().size() == 1; }))
      << Dump(m_state);
  EXPECT_EQ(Eval(1, "3 + 4").toInt(), 7);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return s["controls"].toInt() == 0 && s["modules"].toArray().isEmpty();
  })) << Dump(m_state);
}

TEST_F(ControlInPageTest, EachCallReturnsWhenItsOwnDialogCloses) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("start.html"), "测试首页"));
  AllowPopups();
  for (int frame : {2, 3}) {
    Eval(1, "window.open('controls/probe.html', '_blank', 'noopener'); 0");
    ASSERT_TRUE(WaitFor([frame](const QJsonObject& s) {
      return Frame(s, frame)["caption"].toString().startsWith("控件探针") &&
             s["controls"].toInt() == frame - 1;
    })) << Dump(m_state);
  }
  // A message box in each window, the second opened while the first is open.
  const auto boxes = [](const QJsonObject& s) {
    int count = 0;
    for (const QJsonValue& w : s["windows"].toArray()) count += w["class"].toString() == "QMessageBox";
    return count;
  };
  for (int frame : {2, 3}) {
    Send({{"cmd", "js"},
          {"frame", frame},
          {"async", true},
          {"script", "Brevet.ShowTicket(); document.title = 'returned'"}});
    ASSERT_TRUE(WaitFor([&](const QJsonObject& s) { return boxes(s) == frame - 1; })) << Dump(m_state);
  }
  // The first window's box closes: its call returns while the other box stays open.
  Send({{"cmd", "reject"}, {"frame", 2}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2)["caption"].toString().startsWith("returned");
  })) << Dump(m_state);
  EXPECT_EQ(boxes(m_state), 1);
  EXPECT_TRUE(Frame(m_state, 3)["caption"].toString().startsWith("控件探针"));
  Send({{"cmd", "reject"}, {"frame", 3}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 3)["caption"].toString().startsWith("returned");
  })) << Dump(m_state);
  EXPECT_EQ(Controls(), 2);
}

TEST_F(ControlInPageTest, AZoneThatPromptsAsksOncePerPage) {
  ASSERT_NO_FATAL_FAILURE(SetTrustedZone({{"1200", 1}}));
  const auto asked = [](const QJsonObject& s) {
    return Modal(s) == "QMessageBox" && Texts(s["modal"].toObject()).join(' ').contains("要运行控件");
  };

  // Refused: the page keeps its fallback.
  WriteIni("[Halwick]\nStartPage=" + g_server->Url("controls/probe.html").toUtf8() + "\n");
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitFor(asked)) << Dump(m_state);
  // The site by scheme, host and port.
  EXPECT_TRUE(Texts(m_state["modal"].toObject())
                  .join(' ')
                  .contains(QStringLiteral("http://127.0.0.1:%1 ").arg(g_server->Port())))
      << Dump(m_state["modal"].toObject());
  Send({{"cmd", "click"}, {"role", "no"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s).isEmpty(); }));
  EXPECT_EQ(Eval(1, "getComputedStyle(Brevet).visibility").toString(), "visible");
  EXPECT_EQ(Controls(), 0);

  // Allowed once: a second control of the same page is not asked for again.
  Send({{"cmd", "js"}, {"frame", 1}, {"async", true}, {"script", "location.reload()"}});
  ASSERT_TRUE(WaitFor(asked)) << Dump(m_state);
  Send({{"cmd", "click"}, {"role", "yes"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  EXPECT_EQ(Eval(1,
                 "var o = document.createElement('object');"
                 "o.setAttribute('classid', 'clsid:B3BB71A4-28D1-4B96-8BB3-79692BACA0EC');"
                 "document.body.appendChild(o); o.Scale = 3; o.Scale")
                .toInt(),
            3);
  EXPECT_EQ(Controls(), 2);

  // A navigation that answers 204 keeps the document, and with it the answers.
  Eval(1, "location.href = '/nocontent'; 0");
  ASSERT_TRUE(g_server->WaitForRequest("/nocontent"));
  EXPECT_EQ(
      Eval(1, "Brevet.Scale = 4; new ActiveXObject('BREVET.BrevetCtrl.1').Scale = 2; Brevet.Scale").toInt(),
      4);
  EXPECT_EQ(Modal(State()), "");
}

TEST_F(ControlInPageTest, APromptOutlivedByItsControlAndPageEndsInARefusal) {
  // Scripting asks; while the question is open the window, its page and the control go.
  ASSERT_NO_FATAL_FAILURE(SetTrustedZone({{"1200", 0}, {"1405", 1}}));
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("start.html"), "测试首页"));
  AllowPopups();
  Eval(1, "window.open('controls/probe.html', '_blank', 'noopener'); 0");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  Send({{"cmd", "js"}, {"frame", 2}, {"async", true}, {"script", "Brevet.Scale = 5"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Modal(s) == "QMessageBox" && Texts(s["modal"].toObject()).join(' ').contains("要通过脚本操作控件");
  })) << Dump(m_state);
  Command(2, ID_FILE_CLOSE);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return s["frames"].toArray().size() == 1 && s["controls"].toInt() == 0 &&
           s["modules"].toArray().isEmpty();
  })) << Dump(m_state);
  EXPECT_EQ(Eval(1, "3 + 4").toInt(), 7);
  EXPECT_EQ(m_process->state(), QProcess::Running);
}

TEST_F(ControlInPageTest, AMachineRegistrationServesAUserWhoRegisteredNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "registering for every user of the machine needs root";
  const QByteArray machine = qgetenv("PLATFORM_MACHINE_REGISTRY");
  setenv("PLATFORM_MACHINE_REGISTRY", Path("machine").toUtf8().constData(), 1);
  const auto brevet = [](const QStringList& args) {
    QProcess cli;
    cli.start(QStringLiteral(BREVET_BINARY_DIR "/bin/brevet"), args);
    return cli.waitForFinished(30000) && cli.exitCode() == 0;
  };
  EXPECT_TRUE(brevet({"register", "--unregister"}));
  EXPECT_TRUE(brevet({"register", "--machine"}));
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("controls/probe.html"), "控件探针"));
  EXPECT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  EXPECT_EQ(Eval(1, "Brevet.Scale = 12; typeof Brevet.ShowTicket + ' ' + Brevet.Scale").toString(),
            "function 12");
  setenv("PLATFORM_MACHINE_REGISTRY", machine.constData(), 1);
}

TEST_F(ControlInPageTest, MarkupInATrustedPageReachesNoControl) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("controls/markup.html"), "标记攻击"));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  Eval(1, "Brevet.Scale = 9; Brevet.templetXml = 'mine'; showMarkup(); 0");
  ASSERT_TRUE(WaitForScript(1, "window.markupEvents >= window.markupExpected", true, 30000))
      << Eval(1, "window.markupEvents + ' of ' + window.markupExpected");
  // Backgrounds have no event: time for them to be fetched, had they been.
  QThread::msleep(500);
  const QJsonObject state = State();
  EXPECT_EQ(state["controls"].toInt(), 1);
  EXPECT_EQ(Modal(state), "");
  EXPECT_EQ(Eval(1, "Brevet.Scale + ' ' + Brevet.templetXml").toString(), "9 mine");
}

TEST_F(ControlInPageTest, WorkersReachNoControlWhateverStampTheyForge) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("controls/probe.html"), "控件探针"));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  Eval(1, R"(
    window.reached = {};
    var shared = new SharedWorker('worker.js');
    shared.port.onmessage = function (e) { window.reached.shared = e.data; };
    shared.port.start();
    var dedicated = new Worker('worker.js');
    dedicated.onmessage = function (e) { window.reached.dedicated = e.data; };
    dedicated.postMessage('go');
    navigator.serviceWorker.onmessage = function (e) { window.reached.service = e.data; };
    navigator.serviceWorker.register('worker.js').then(function () { return navigator.serviceWorker.ready; })
        .then(function (r) { r.active.postMessage('go'); }, function (e) { window.reached.service = String(e); });
    0)");
  ASSERT_TRUE(WaitForScript(
      1, "!!(window.reached.shared && window.reached.dedicated && window.reached.service)", true, 20000))
      << Eval(1, "JSON.stringify(window.reached)");
  EXPECT_EQ(Eval(1, "var r = window.reached; JSON.stringify([r.shared, r.dedicated, r.service])").toString(),
            "[[],[],[]]");
  EXPECT_EQ(Controls(), 1);
}

TEST_F(ControlInPageTest, ArgumentsAreBoundedPerCallAndOnlyPagesThatMayScriptUpload) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("controls/probe.html"), "控件探针"));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  // Beyond what a call may take: refused, and nothing of it stays in the host.
  EXPECT_TRUE(
      Eval(1, "try { Brevet.templetXml = 'x'.repeat(20 * 1024 * 1024); 'set' } catch (e) { e.message }")
          .toString()
          .contains("参数太大"));
  EXPECT_EQ(State()["uploads"].toDouble(), 0);
  // A three-megabyte template still goes up whole.
  EXPECT_TRUE(Eval(1,
                   "var t = '<t>' + 'y'.repeat(3 * 1024 * 1024) + '</t>'; Brevet.templetXml = t; "
                   "Brevet.templetXml === t")
                  .toBool());
  TearDown();
  SetUp();

  // A page outside the trusted zone gets no room in the host, however it asks.
  const QString outside =
      QStringLiteral("http://%1:%2/controls/attack.html").arg(kOutside).arg(g_server->Port());
  ASSERT_NO_FATAL_FAILURE(Open(outside, "攻击页"));
  EXPECT_EQ(Eval(1, R"(
    var stored = [];
    for (var doc of ['', 'x']) {
      for (var h of ['', '1']) {
        var x = new XMLHttpRequest();
        try {
          x.open('GET', 'control-host:part?doc=' + doc + '&h=' + h + '&up=u1&data=' + 'z'.repeat(1000000), false);
          x.send();
          if (x.responseText.indexOf('"ok":false') < 0) stored.push(doc + h);
        } catch (e) {
        }
      }
    }
    try { new ActiveXObject('BREVET.BrevetCtrl.1'); stored.push('created'); } catch (e) {}
    stored.join())")
                .toString(),
            "");
  EXPECT_EQ(State()["uploads"].toDouble(), 0);
}

TEST_F(ControlInPageTest, AWindowThatFloodsTheHostWaitsBehindItselfNotOtherWindows) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("controls/probe.html"), "控件探针"));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  AllowPopups();
  Eval(1, "window.open('probe.html', '_blank', 'noopener'); 0");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2)["caption"].toString().startsWith("控件探针") && s["controls"].toInt() == 2;
  })) << Dump(m_state);
  // Window 1 holds forty small controls more, each with a window that follows its element.
  EXPECT_EQ(Eval(1, R"(
    Brevet.Scale = 2;
    for (var i = 0; i < 40; ++i) {
      var o = document.createElement('object');
      o.setAttribute('classid', 'clsid:B3BB71A4-28D1-4B96-8BB3-79692BACA0EC');
      o.style.cssText = 'display:inline-block;width:8px;height:8px';
      document.body.appendChild(o);
      o.Scale = 1;
    }
    document.querySelectorAll('object').length)")
                .toInt(),
            41);

  // The host is busy: window 1 moves all its controls, frame after frame, and calls once more.
  Send({{"cmd", "holdRequests"}, {"hold", true}});
  Send({{"cmd", "served"}});  // places still on their way join the backlog from here
  Script(1, R"(
    window.moved = false;
    var step = 0;
    (function move() {
      document.body.style.paddingTop = (++step * 3) + 'px';
      requestAnimationFrame(step < 6 ? move : function () { requestAnimationFrame(function () { window.moved = true; }); });
    })();)");
  ASSERT_TRUE(WaitForScript(1, "window.moved", true));
  // Each control's newest place waits in its stead: one request a control.
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["waiting"].toInt() == 41; })) << Dump(m_state);
  // More than a window may have waiting: its call is refused at once, to it alone.
  EXPECT_TRUE(
      Eval(1, "try { Brevet.Scale = 3; 'set' } catch (e) { e.message }").toString().contains("请求太多"));
  Send({{"cmd", "js"},
        {"frame", 2},
        {"async", true},
        {"script", "Brevet.Scale = 5; document.title = 'B ' + Brevet.Scale"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["waiting"].toInt() == 42; })) << Dump(m_state);

  // Let go: window 2's call is served at its window's first turn, not after window 1's backlog.
  Send({{"cmd", "holdRequests"}, {"hold", false}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2)["caption"].toString().startsWith("B 5") && s["waiting"].toInt() == 0;
  })) << Dump(m_state);
  const QJsonArray served = Ask({{"cmd", "served"}})["served"].toArray();
  qsizetype second = -1;
  int firstAfter = 0;
  for (qsizetype i = 0; i < served.size(); ++i) {
    const QJsonArray entry = served[i].toArray();
    if (entry[0].toInt() == 2 && entry[1].toString() == "put" && second < 0) second = i;
    if (entry[0].toInt() == 1 && second >= 0) ++firstAfter;
  }
  EXPECT_GE(second, 0) << QJsonDocument(served).toJson().constData();
  EXPECT_LE(second, 1) << QJsonDocument(served).toJson().constData();
  EXPECT_GE(firstAfter, 39) << QJsonDocument(served).toJson().constData();
  // Nothing of window 1 was lost but its refused call; the next call of it is served again.
  EXPECT_EQ(Eval(1, "Brevet.Scale").toInt(), 2);
  EXPECT_EQ(Eval(1, "Brevet.Scale = 4; Brevet.Scale").toInt(), 4);
  EXPECT_EQ(Controls(), 42);
}

TEST_F(ControlInPageTest, AHugeObjectCostsNoMoreThanTheViewport) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("controls/probe.html"), "控件探针"));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  Eval(1, "Brevet.Scale = 1; 0");
  QThread::msleep(300);
  const long long before = ResidentBytes();
  ASSERT_GT(before, 0);
  // Three objects of 11000 × 11000 pixels, each resized a few times more.
  Eval(1, R"(
    for (var i = 0; i < 3; ++i) {
      var o = document.createElement('object');
      o.setAttribute('classid', 'clsid:B3BB71A4-28D1-4B96-8BB3-79692BACA0EC');
      o.style.cssText = 'display:block;width:11000px;height:11000px';
      document.body.prepend(o);
      o.Scale = 1;
      for (var w = 10000; w < 11000; w += 250) { o.style.width = w + 'px'; o.Scale = 2; }
    }
    0)");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 4; })) << Dump(m_state);
  QThread::msleep(500);
  Grab("control-huge.png");
  // One element of that size drawn whole would take 484 MB, twice (the control's window and its
  // picture).
  EXPECT_LT(ResidentBytes() - before, 150LL * 1024 * 1024);
  EXPECT_EQ(Eval(1, "1 + 1").toInt(), 2);
}

TEST_F(ControlInPageTest, AControlLivesAsLongAsItsElement) {
  ASSERT_NO_FATAL_FAILURE(Open(g_server->Url("controls/probe.html"), "控件探针"));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  // Added by script and used at once, its class id in capitals.
  EXPECT_EQ(Eval(1, R"(
    var host = document.createElement('div');
    document.body.appendChild(host);
    host.innerHTML = '<object id="second" classid="CLSID:B3BB71A4-28D1-4B96-8BB3-79692BACA0EC"></object>';
    second.Scale = 7; typeof second.ShowTicket + ' ' + second.Scale)")
                .toString(),
            "function 7");
  EXPECT_EQ(Controls(), 2);
  // Removed: released, and the module unloaded once the last one goes.
  Eval(1, "second.remove(); 0");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["controls"].toInt() == 1; })) << Dump(m_state);
  Eval(1, "location.href = '../start.html'; 0");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return s["controls"].toInt() == 0 && s["modules"].toArray().isEmpty();
  })) << Dump(m_state);
}

}  // namespace
