#pragma once
// The fixture of the end-to-end tests: the real program (its test build) under an X server,
// against pages served on 127.0.0.1, driven through its test automation socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "client/Resource.h"
#include "platform/registry/Registry.h"

// Failure messages show Qt texts.
inline std::ostream& operator<<(std::ostream& os, const QString& text) { return os << text.toStdString(); }
inline std::ostream& operator<<(std::ostream& os, const QJsonArray& array) {
  return os << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}
inline std::ostream& operator<<(std::ostream& os, const QJsonValue& value) {
  return os << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

inline const QString kTitle = QStringLiteral("HALWICK-PMS企业应用平台 工作站");
inline const QString kMakerSite = QStringLiteral("http://www.corvane.example/");

// One HTTP server for the whole run, on a port the system chooses (PageServer.py).
class CPageServer {
 public:
  bool Start() {
    m_process.setProgram(QStringLiteral("python3"));
    m_process.setArguments({"-u", QStringLiteral(BREVET_SOURCE_DIR "/tests/client/PageServer.py"),
                            QStringLiteral(BREVET_SOURCE_DIR "/tests/client/pages")});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) return false;
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
    while (timer.elapsed() < 10000) {
      m_process.waitForReadyRead(200);
      out += m_process.readAll();
      const QRegularExpressionMatch match = portLine.match(QString::fromUtf8(out));
      if (match.hasMatch()) {
        m_port = match.captured(1).toInt();
        return true;
      }
    }
    return false;
  }
  ~CPageServer() {
    m_process.kill();
    m_process.waitForFinished(3000);
  }
  int Port() const { return m_port; }
  // Waits until the server has logged a GET of the path (with its query).
  bool WaitForRequest(const QString& path, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      m_log += m_process.readAll();
      if (m_log.contains(("\"GET " + path + " ").toUtf8())) return true;
      m_process.waitForReadyRead(100);
    }
    return false;
  }
  QString Url(const QString& page) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(page);
  }

 private:
  QProcess m_process;
  QByteArray m_log;
  int m_port = 0;
};

// The server of the test program, started by its main.
inline CPageServer* g_server = nullptr;

class CClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_server, nullptr);
    ASSERT_TRUE(m_dir.isValid());
    for (const char* sub : {"work", "run", "registry", "cache", "config"}) QDir(m_dir.path()).mkpath(sub);
    QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The test reads and presets the same registry as the program.
    setenv("PLATFORM_REGISTRY", Path("registry").toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", Path("run").toUtf8().constData(), 1);
  }

  void TearDown() override {
    if (m_process && m_process->state() != QProcess::NotRunning) {
      m_process->kill();
      m_process->waitForFinished(5000);
    }
  }

  QString Path(const QString& name) const { return m_dir.filePath(name); }

  void WriteIni(const QByteArray& text) {
    QFile f(Path("work/halwick.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  void AllowPopups() {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_CURRENT_USER,
                                     "Software\\Microsoft\\Internet Explorer\\New Windows",
                                     platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS, &key),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegSetStringValue(key, "PopupMgr", std::u16string(u"no")), platform::ERROR_SUCCESS);
    platform::RegCloseKey(key);
  }

  // The program in its own working folder, registry and caches, on a display of its own.
  void StartProgram(const QString& program,
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PLATFORM_REGISTRY", Path("registry"));
    env.insert("XDG_RUNTIME_DIR", Path("run"));
    env.insert("XDG_CACHE_HOME", Path("cache"));
    env.insert("XDG_CONFIG_HOME", Path("config"));
    env.insert("HALWICK_AUTOMATION", Path("auto.sock"));
    env.insert("LANG", "zh_CN.UTF-8");
    // Every host name resolves nowhere, except the maker's site and the test's own names, which
    // are served here too.
    QString rules = QStringLiteral("MAP www.corvane.example 127.0.0.1:%1, ").arg(g_server->Port());
    for (const QString& host : m_servedHosts) rules += QStringLiteral("MAP %1 127.0.0.1, ").arg(host);
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS",
               QStringLiteral("\"--host-resolver-rules=%1MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\"").arg(rules));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(Path("work"));
    m_process->setProcessChannelMode(channels);
    m_process->start(QStringLiteral(BREVET_BINARY_DIR "/bin/") + program, {});
    ASSERT_TRUE(m_process->waitForStarted(10000));
  }

  // The test build of the program, once its remote control answers.
  void Launch(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
    ASSERT_NO_FATAL_FAILURE(StartProgram(QStringLiteral("halwick-client-test"), channels));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
      m_socket = std::make_unique<QLocalSocket>();
      m_socket->connectToServer(Path("auto.sock"));
      if (m_socket->waitForConnected(500)) return;
      ASSERT_EQ(m_process->state(), QProcess::Running) << "the program ended during start-up";
      QThread::msleep(100);
    }
    FAIL() << "the program did not start its automation socket";
  }

  // The program on the test's start page, once that page is shown.
  void LaunchOnStartPage() {
    WriteIni("[Halwick]\nStartPage=" + g_server->Url("start.html").toUtf8() + "\n");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
      return Frame(s, 1)["caption"].toString().startsWith("测试首页");
    })) << Dump(m_state);
  }

  QJsonObject Ask(const QJsonObject& request) {
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket->flush();
    QElapsedTimer timer;
    timer.start();
    while (!m_socket->canReadLine() && timer.elapsed() < 20000) m_socket->waitForReadyRead(100);
    return QJsonDocument::fromJson(m_socket->readLine()).object();
  }
  QJsonObject State() { return Ask({{"cmd", "state"}}); }
  static QString Dump(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson()); }
  // The frame's print preview, then its print button, then printing to the file at path: the
  // toolkit asks for it in its print dialog or, without printers, in a file dialog.
  void PrintFromPreviewToFile(int frame, const QString& path) {
    Command(frame, ID_FILE_PRINT_PREVIEW);
    ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QPrintPreviewDialog"; }))
        << Dump(m_state);
    const QJsonArray actions = m_state["modal"].toObject()["actions"].toArray();
    Send({{"cmd", "trigger"}, {"text", actions.contains("打印") ? "打印" : "Print"}});
    ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
      return Modal(s) == "QPrintDialog" || Modal(s) == "QFileDialog";
    })) << Dump(m_state);
    if (Modal(m_state) == "QPrintDialog") {
      Send({{"cmd", "set"}, {"name", "printers"}, {"index", -1}});  // the last entry prints to a file
      Send({{"cmd", "set"}, {"name", "filename"}, {"text", path}});
    } else {
      Send({{"cmd", "set"}, {"name", "fileNameEdit"}, {"text", path}});
    }
    Send({{"cmd", "click"}, {"role", "accept"}});
  }

  void Command(int frame, int id) {
    EXPECT_TRUE(Ask({{"cmd", "command"}, {"frame", frame}, {"id", id}})["ok"].toBool());
  }
  void Script(int frame, const QString& script) {
    EXPECT_TRUE(Ask({{"cmd", "js"}, {"frame", frame}, {"script", script}})["ok"].toBool());
  }
  // The page script's result.
  QJsonValue Eval(int frame, const QString& script) {
    const QJsonObject answer = Ask({{"cmd", "js"}, {"frame", frame}, {"script", script}});
    EXPECT_TRUE(answer["ok"].toBool()) << Dump(answer);
    return answer["result"];
  }
  bool WaitForScript(int frame, const QString& script, const QJsonValue& expected, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      if (Eval(frame, script) == expected) return true;
      QThread::msleep(100);
    }
    return false;
  }
  // Real key presses on the X server, as xdotool names them ("ctrl+c", "shift+Insert").
  static void Keys(const QStringList& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList{"key", "--delay", "50"} + keys);
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
  }
  void Send(const QJsonObject& request) {
    EXPECT_TRUE(Ask(request)["ok"].toBool()) << QJsonDocument(request).toJson().constData();
  }
  void Grab(const QString& name) {
    QDir().mkpath(BREVET_BINARY_DIR "/screenshots");
    Ask({{"cmd", "grab"}, {"path", QStringLiteral(BREVET_BINARY_DIR "/screenshots/") + name}});
  }

  // Polls the program's state until the condition holds; the last state seen is kept.
  bool WaitFor(const std::function<bool(const QJsonObject&)>& condition, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      if (m_process->state() != QProcess::Running) return false;
      m_state = State();
      if (condition(m_state)) return true;
      QThread::msleep(100);
    }
    return false;
  }
  static QJsonObject Frame(const QJsonObject& state, int number) {
    for (const QJsonValue& f : state["frames"].toArray()) {
      if (f["frame"].toInt() == number) return f.toObject();
    }
    return {};
  }
  static QString Modal(const QJsonObject& state) { return state["modal"].toObject()["class"].toString(); }
  static QJsonObject Control(const QJsonObject& window, int id) {
    for (const QJsonValue& c : window["controls"].toArray()) {
      if (c["id"].toInt() == id) return c.toObject();
    }
    return {};
  }
  static QStringList Texts(const QJsonObject& window) {
    QStringList texts;
    for (const QJsonValue& c : window["controls"].toArray()) texts << c["text"].toString();
    return texts;
  }
  static QString LastFileItem(const QJsonObject& frame) {
    const QJsonArray items = frame["menu"].toArray().at(0).toObject()["items"].toArray();
    return QStringLiteral("%1 %2")
        .arg(items.last().toObject()["text"].toString())
        .arg(items.last().toObject()["command"].toInt());
  }

  // The dialog's controls sit where its template puts them, in dialog units of its font:
  // x * base width / 4 and y * base height / 8 pixels, the base derived from the dialog's size.
  static void ExpectTemplateLayout(const QJsonObject& dialog, int cx, int cy,
                                   const std::map<int, std::array<int, 4>>& controls) {
    const auto mulDiv = [](int n, int num, int den) { return (n * num + den / 2) / den; };
    const int width = dialog["client"].toArray()[0].toInt(), height = dialog["client"].toArray()[1].toInt();
    int bx = 0, by = 0;
    for (int b = 1; b < 64; ++b) {
      if (bx == 0 && mulDiv(cx, b, 4) == width) bx = b;
      if (by == 0 && mulDiv(cy, b, 8) == height) by = b;
    }
    ASSERT_NE(bx, 0) << width;
    ASSERT_NE(by, 0) << height;
    for (const auto& [id, dlu] : controls) {
      const QJsonArray g = Control(dialog, id)["geometry"].toArray();
      EXPECT_EQ((std::array<int, 4>{g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt()}),
                (std::array<int, 4>{mulDiv(dlu[0], bx, 4), mulDiv(dlu[1], by, 8), mulDiv(dlu[2], bx, 4),
                                    mulDiv(dlu[3], by, 8)}))
          << "control " << id;
    }
    // The dialog face (宋体 in the code page's locale) is drawn in the Ming face with its metrics.
    EXPECT_EQ(dialog["fontResolved"].toString(), QStringLiteral("AR PL UMing CN"));
  }

  bool WaitForExit(int ms = 20000) { return m_process->waitForFinished(ms); }

  QTemporaryDir m_dir;
  QStringList m_servedHosts;  // further host names that reach the page server
  std::unique_ptr<QProcess> m_process;
  std::unique_ptr<QLocalSocket> m_socket;
  QJsonObject m_state;
};
