// The real program under an X server, against pages served on 127.0.0.1, driven through its
// test automation socket.
#include "tests/client/ClientFixture.h"

namespace {

// The fixture with scenarios that run both with and without a window manager.
class ClientTest : public CClientFixture {
 protected:
  // A page that closes its own window while one of that window's dialogs is open: the dialogs
  // end first, then the frame goes; the program and its other frames live on.

  void APageClosesItsWindowWhileOneOfItsDialogsIsOpen() {
    AllowPopups();
    ASSERT_NO_FATAL_FAILURE(LaunchOnStartPage());
    const QString existing = Path("work/ticket.pdf");
    {
      QFile file(existing);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("kept");
    }
    const auto modalIs = [](const QString& name) {
      return [name](const QJsonObject& s) { return Modal(s) == name; };
    };
    // Printing to a file that exists: the question to overwrite it.
    const auto overwriteQuestion = [&](int frame) { PrintFromPreviewToFile(frame, existing); };
    struct Case {
      const char* what;
      std::function<void(int)> open;
      const char* dialog;
    };
    const Case cases[] = {
        {"print preview", [&](int f) { Command(f, ID_FILE_PRINT_PREVIEW); }, "QPrintPreviewDialog"},
        {"page setup", [&](int f) { Command(f, ID_FILE_PAGE_SETUP); }, "QPageSetupDialog"},
        {"settings", [&](int f) { Command(f, ID_CLIENT_SETTINGS); }, "CConfigDlg"},
        {"settings' message",
         [&](int f) {
           Command(f, ID_CLIENT_SETTINGS);
           ASSERT_TRUE(WaitFor(modalIs("CConfigDlg")));
           Send({{"cmd", "set"}, {"id", IDC_START_PAGE}, {"text", ""}});
           Send({{"cmd", "click"}, {"id", IDOK}});
         },
         "QMessageBox"},
        {"about", [&](int f) { Command(f, ID_APP_ABOUT); }, "CAboutDlg"},
        {"overwrite question", overwriteQuestion, "QMessageBox"},
    };
    int frame = 1;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ++frame;
      Script(1, "window.open('popup.html')");
      ASSERT_TRUE(WaitFor([frame](const QJsonObject& s) {
        return Frame(s, frame)["caption"].toString().startsWith("弹出窗口");
      })) << Dump(m_state);
      c.open(frame);
      ASSERT_TRUE(WaitFor(modalIs(c.dialog))) << Dump(m_state);
      EXPECT_EQ(m_state["modal"].toObject()["frame"].toInt(), frame);
      Send({{"cmd", "js"}, {"frame", frame}, {"script", "window.close()"}, {"async", true}});
      ASSERT_TRUE(WaitFor([frame](const QJsonObject& s) {
        return Frame(s, frame).isEmpty() && s["windows"].toArray().isEmpty();
      })) << Dump(m_state);
      ASSERT_EQ(m_process->state(), QProcess::Running);
      EXPECT_EQ(Frame(m_state, 1)["caption"].toString(), "测试首页 - " + kTitle);
    }
    EXPECT_EQ(ReadFile(existing), "kept");
    // The settings dialogs ended unconfirmed.
    EXPECT_EQ(ReadFile(Path("work/halwick.ini")),
              "[Halwick]\nStartPage=" + g_server->Url("start.html").toUtf8() + "\n");

    // The main frame's page: the program ends, cleanly.
    Command(1, ID_FILE_PRINT_PREVIEW);
    ASSERT_TRUE(WaitFor(modalIs("QPrintPreviewDialog"))) << Dump(m_state);
    Send({{"cmd", "js"}, {"frame", 1}, {"script", "window.close()"}, {"async", true}});
    ASSERT_TRUE(WaitForExit());
    EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process->exitCode(), 0);
  }

  // Real key presses: the page is given every key first, so the frame's editing accelerators
  // take none of the keys that the page uses.
  void EditingKeysReachThePage() {
    WriteIni("[Halwick]\nStartPage=" + g_server->Url("keys.html").toUtf8() + "\n");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
      return Frame(s, 1)["caption"].toString().startsWith("按键");
    })) << Dump(m_state);
    Send({{"cmd", "activate"}, {"frame", 1}});
    // The keys go to the window that has the keyboard.
    ASSERT_TRUE(WaitForScript(1, "document.hasFocus()", true));
    const QString text = QStringLiteral("复制这段文字 copy me");

    // Selected page text outside any field is copied.
    Eval(1, "getSelection().selectAllChildren(document.getElementById('text')); true");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+c"}));
    ASSERT_TRUE(WaitForScript(1, "seen.join()", "Ctrl+c"));
    QElapsedTimer timer;
    timer.start();
    while (Ask({{"cmd", "clipboard"}})["text"].toString() != text && timer.elapsed() < 5000)
      QThread::msleep(100);
    EXPECT_EQ(Ask({{"cmd", "clipboard"}})["text"].toString(), text);

    Eval(1, "seen = []; true");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+Insert", "ctrl+v", "shift+Insert", "ctrl+x", "shift+Delete", "ctrl+z",
                                  "alt+BackSpace", "F6", "shift+F6"}));
    EXPECT_TRUE(
        WaitForScript(1, "seen.join()",
                      "Ctrl+Insert,Ctrl+v,Shift+Insert,Ctrl+x,Shift+Delete,Ctrl+z,Alt+Backspace,F6,Shift+F6"))
        << Eval(1, "seen.join()").toString();

    // In a text field the keys edit: what was copied is pasted.
    Eval(1, "document.getElementById('box').focus(); true");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+v"}));
    EXPECT_TRUE(WaitForScript(1, "document.getElementById('box').value", text))
        << Eval(1, "document.getElementById('box').value").toString();
  }
};

TEST_F(ClientTest, StartsMaximisedOnTheStoredStartPageAsStored) {
  const QString start = g_server->Url("start.html?from=ini");
  WriteIni("[Halwick]\nStartPage=" + start.toUtf8() + "\n");
  // No print system to ask: the toolkit's printer is then its PDF printer, as on a machine without
  // printers, of which the page setup dialog would complain on stderr.
  qputenv("CUPS_SERVER", Path("no-cups.sock").toUtf8());
  Launch(QProcess::SeparateChannels);
  qunsetenv("CUPS_SERVER");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 1)["caption"].toString().startsWith("测试首页");
  })) << Dump(m_state);
  const QJsonObject main = Frame(m_state, 1);
  EXPECT_EQ(main["url"].toString(), start);
  EXPECT_EQ(main["caption"].toString(), "测试首页 - " + kTitle);
  EXPECT_TRUE(main["main"].toBool());
  EXPECT_TRUE(main["maximized"].toBool());
  const auto item = [](const char* text, int command) {
    return QJsonObject{{"text", text}, {"command", command}};
  };
  EXPECT_EQ(main["menu"].toArray(),
            (QJsonArray{
                QJsonObject{{"text", "文件(&F)"},
                            {"items", QJsonArray{item("页面设置(&C)", ID_FILE_PAGE_SETUP),
                                                 item("打印..(&P)", ID_FILE_PRINT_PREVIEW),
                                                 item("退出(&X)", ID_APP_EXIT)}}},
                QJsonObject{{"text", "工具(&T)"},
                            {"items", QJsonArray{item("客户端设置(&S)", ID_CLIENT_SETTINGS)}}},
                QJsonObject{{"text", "帮助(&H)"}, {"items", QJsonArray{item("关于(&A)...", ID_APP_ABOUT)}}}}))
      << Dump(main);
  // The view fills the frame below the menu, the browser fills the view.
  const QJsonArray view = main["view"].toArray(), browser = main["browser"].toArray(),
                   frame = main["geometry"].toArray();
  EXPECT_EQ(view[2].toInt(), frame[2].toInt());
  EXPECT_EQ(view[1].toInt() + view[3].toInt(), frame[3].toInt());
  EXPECT_EQ(browser[2].toInt(), view[2].toInt());
  EXPECT_EQ(browser[3].toInt(), view[3].toInt());
  Grab("main-frame.png");

  Command(1, ID_FILE_PRINT_PREVIEW);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QPrintPreviewDialog"; }))
      << Dump(m_state);
  Grab("print-preview.png");
  Send({{"cmd", "reject"}});
  Command(1, ID_FILE_PAGE_SETUP);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QPageSetupDialog"; })) << Dump(m_state);
  Grab("page-setup.png");
  Send({{"cmd", "reject"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s).isEmpty(); }));

  // A page of the main frame ends the program, also after it has navigated.
  Script(1, "location.href = 'second.html'");
  ASSERT_TRUE(
      WaitFor([](const QJsonObject& s) { return Frame(s, 1)["caption"].toString().startsWith("第二页"); }));
  Script(1, "window.close()");
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(m_process->exitCode(), 0);
  // The page setup and the preview said nothing on stderr either (only the documented line as root).
  EXPECT_EQ(m_process->readAllStandardError(),
            geteuid() == 0
                ? "halwick-client: running as root, so the browser engine runs without its sandbox\n"
                : "");
}

TEST_F(ClientTest, TheShippedProgramHasNoRemoteControl) {
  const QByteArray program = ReadFile(QStringLiteral(BREVET_BINARY_DIR "/bin/halwick-client"));
  ASSERT_FALSE(program.isEmpty());
  EXPECT_FALSE(program.contains("HALWICK_AUTOMATION"));
  EXPECT_FALSE(program.contains("QLocalServer"));
  // Asked to by the environment, it still listens nowhere once it shows its start page.
  WriteIni("[Halwick]\nStartPage=" + g_server->Url("start.html?shipped").toUtf8() + "\n");
  ASSERT_NO_FATAL_FAILURE(StartProgram(QStringLiteral("halwick-client")));
  ASSERT_TRUE(g_server->WaitForRequest("/start.html?shipped"));
  EXPECT_FALSE(QFile::exists(Path("auto.sock")));
  EXPECT_EQ(m_process->state(), QProcess::Running);
}

// The first start has no settings file: a page of the program's own says how to set the server's
// address. A settings file without a start page opens the built-in one.
TEST_F(ClientTest, WithoutSettingsFileSaysHowToSetTheServer) {
  Launch();
  ASSERT_TRUE(WaitFor([&](const QJsonObject& s) {
    return Frame(s, 1)["caption"].toString() == "首次使用 - " + kTitle;
  })) << Dump(m_state);
  const QString text = Eval(1, "document.body.innerText").toString();
  EXPECT_TRUE(text.contains("工具 → 客户端设置")) << text.toStdString();
  EXPECT_TRUE(text.contains(Path("work/halwick.ini"))) << text.toStdString();
  Command(1, ID_APP_EXIT);
  ASSERT_TRUE(WaitForExit());
  EXPECT_EQ(m_process->exitCode(), 0);

  WriteIni("[Halwick]\n");
  Launch();
  const QString expected = QStringLiteral("http://" HALWICK_DEFAULT_SERVER "/bpm/portal/login.jsp?t=client");
  ASSERT_TRUE(WaitFor([&](const QJsonObject& s) { return Frame(s, 1)["url"].toString() == expected; }))
      << Dump(m_state);
}

// A start page the user confirmed but the program could not store is said, not forgotten in silence.
TEST_F(ClientTest, ASettingsFileThatCannotBeWrittenIsSaid) {
  // A folder in the file's place cannot be written, whoever runs the program.
  ASSERT_TRUE(QDir(Path("work")).mkdir("halwick.ini"));
  Launch();
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return !Frame(s, 1)["url"].toString().isEmpty(); }));
  Command(1, ID_CLIENT_SETTINGS);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "CConfigDlg"; })) << Dump(m_state);
  const QString typed = g_server->Url("start.html");
  Send({{"cmd", "set"}, {"id", IDC_START_PAGE}, {"text", typed}});
  Send({{"cmd", "set"}, {"id", IDC_TRUSTED_SITE}, {"checked", false}});
  Send({{"cmd", "click"}, {"id", IDOK}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QMessageBox"; })) << Dump(m_state);
  const QJsonObject box = m_state["modal"].toObject();
  EXPECT_EQ(box["caption"].toString(), kTitle);
  const QString said = Texts(box).join('|');
  EXPECT_TRUE(said.contains("无法保存设置") && said.contains(Path("work/halwick.ini"))) << said.toStdString();
  Send({{"cmd", "reject"}});
  // The page the user asked for still opens.
  ASSERT_TRUE(WaitFor([&](const QJsonObject& s) {
    return Frame(s, 1)["url"].toString() == typed + "?t=csclient";
  })) << Dump(m_state);
}

// Asked for help, or started without a display, the program answers at once and never aborts.
TEST_F(ClientTest, HelpAndAMissingDisplayAreAnswered) {
  const struct {
    QStringList args;
    QStringList unset;
    QString display;
    int status;
    QByteArray out, err;
  } cases[] = {
      {{"--help"}, {}, {}, 0, "usage: halwick-client", ""},
      {{"--version"}, {}, {}, 0, "halwick-client " BREVET_VERSION "\n", ""},
      {{},
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
       {},
       1,
       "",
       "halwick-client: no display to open its windows on (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
      {{},
       {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
       ":4093",
       1,
       "",
       "halwick-client: no display to open its windows on (no X server answers on DISPLAY=:4093)"},
  };
  for (const auto& c : cases) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : c.unset) env.remove(name);
    if (!c.display.isEmpty()) env.insert("DISPLAY", c.display);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(BREVET_BINARY_DIR "/bin/halwick-client"), c.args);
    ASSERT_TRUE(program.waitForFinished(10000)) << c.args.join(' ').toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.args.join(' ').toStdString();
    EXPECT_EQ(program.exitCode(), c.status) << c.args.join(' ').toStdString();
    const QByteArray out = program.readAllStandardOutput(), err = program.readAllStandardError();
    EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
    EXPECT_TRUE(c.err.isEmpty() ? err.isEmpty() : err.startsWith(c.err)) << err.toStdString();
  }
}

TEST_F(ClientTest, PagesOpenFramesThatCloseAlone) {
  AllowPopups();
  ASSERT_NO_FATAL_FAILURE(LaunchOnStartPage());
  Script(1, "window.open('popup.html'); window.open('second.html')");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2)["caption"].toString() == "弹出窗口 - " + kTitle &&
           Frame(s, 3)["caption"].toString().startsWith("第二页");
  })) << Dump(m_state);
  const QJsonObject opened = Frame(m_state, 2);
  EXPECT_FALSE(opened["main"].toBool());
  EXPECT_FALSE(opened["maximized"].toBool());
  EXPECT_TRUE(opened["visible"].toBool());
  EXPECT_EQ(LastFileItem(opened), QStringLiteral("关闭(&C) %1").arg(ID_FILE_CLOSE));
  EXPECT_EQ(LastFileItem(Frame(m_state, 1)), QStringLiteral("退出(&X) %1").arg(ID_APP_EXIT));

  Command(3, ID_FILE_CLOSE);  // closes only its frame
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Frame(s, 3).isEmpty(); }));
  EXPECT_FALSE(Frame(m_state, 2).isEmpty());

  Script(2, "window.close()");  // a page of another frame closes only that frame
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Frame(s, 2).isEmpty(); }));
  EXPECT_EQ(Frame(m_state, 1)["caption"].toString(), "测试首页 - " + kTitle);
  EXPECT_EQ(m_process->state(), QProcess::Running);
  Command(1, ID_APP_EXIT);
  ASSERT_TRUE(WaitForExit());
}

TEST_F(ClientTest, PopupBlockerStaysOnWithoutTheUsersSetting) {
  ASSERT_NO_FATAL_FAILURE(LaunchOnStartPage());
  Script(1, "document.title = window.open('popup.html') ? 'opened' : 'blocked'");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 1)["caption"].toString().startsWith("blocked");
  })) << Dump(m_state);
  EXPECT_EQ(m_state["frames"].toArray().size(), 1);
}

TEST_F(ClientTest, ResizeToFitsTheFrameAroundTheBrowser) {
  AllowPopups();
  ASSERT_NO_FATAL_FAILURE(LaunchOnStartPage());
  Script(1, "window.open('popup.html')");
  ASSERT_TRUE(
      WaitFor([](const QJsonObject& s) { return Frame(s, 2)["caption"].toString().startsWith("弹出窗口"); }));
  const QJsonArray before = Frame(m_state, 2)["geometry"].toArray();
  const QJsonArray view = Frame(m_state, 2)["view"].toArray();

  // A request with no navigation after it leaves no grey area: the browser keeps filling the frame.
  const int requests = Frame(m_state, 2)["resizeRequests"].toInt();
  EXPECT_EQ(Eval(2, "window.resizeTo(500, 400); 'asked'"), "asked");
  ASSERT_TRUE(
      WaitFor([&](const QJsonObject& s) { return Frame(s, 2)["resizeRequests"].toInt() > requests; }));
  EXPECT_EQ(Frame(m_state, 2)["browser"].toArray(), (QJsonArray{0, 0, view[2], view[3]})) << Dump(m_state);
  EXPECT_EQ(Frame(m_state, 2)["geometry"].toArray(), before);
  EXPECT_EQ(Eval(2, "innerWidth + 'x' + innerHeight"),
            QStringLiteral("%1x%2").arg(view[2].toInt()).arg(view[3].toInt()));

  // Within 20 pixels of the view the frame stays as it is.
  Script(2, QStringLiteral("window.resizeTo(%1, %2); location.href = 'second.html'")
                .arg(view[2].toInt() - 20)
                .arg(view[3].toInt() - 20));
  ASSERT_TRUE(
      WaitFor([](const QJsonObject& s) { return Frame(s, 2)["caption"].toString().startsWith("第二页"); }));
  EXPECT_EQ(Frame(m_state, 2)["geometry"].toArray(), before);

  Script(2, "window.resizeTo(640, 480); location.href = 'start.html'");
  ASSERT_TRUE(
      WaitFor([](const QJsonObject& s) { return Frame(s, 2)["caption"].toString().startsWith("测试首页"); }));
  const QJsonObject fitted = Frame(m_state, 2);
  const QJsonArray geometry = fitted["geometry"].toArray();
  EXPECT_EQ(fitted["view"].toArray()[2].toInt(), 640) << Dump(fitted);
  EXPECT_EQ(fitted["view"].toArray()[3].toInt(), 480) << Dump(fitted);
  EXPECT_EQ(fitted["browser"].toArray()[2].toInt(), 640);
  EXPECT_EQ(fitted["browser"].toArray()[3].toInt(), 480);
  // Centred on the screen, whose size the unfitted frame had.
  EXPECT_NEAR(geometry[0].toInt(), (before[2].toInt() - geometry[2].toInt()) / 2, 1);
  EXPECT_NEAR(geometry[1].toInt(), (before[3].toInt() - geometry[3].toInt()) / 2, 1);

  // Only the one size notification after the fit is skipped: the next resize fills the view again.
  Send({{"cmd", "resize"}, {"frame", 2}, {"width", 900}, {"height", 700}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Frame(s, 2)["view"].toArray()[2].toInt() == 900; }));
  EXPECT_EQ(Frame(m_state, 2)["browser"].toArray(),
            (QJsonArray{0, 0, 900, Frame(m_state, 2)["view"].toArray()[3].toInt()}));
}

TEST_F(ClientTest, APageClosesItsWindowWhileOneOfItsDialogsIsOpen) {
  APageClosesItsWindowWhileOneOfItsDialogsIsOpen();
}

TEST_F(ClientTest, EditingKeysReachThePage) { EditingKeysReachThePage(); }

TEST_F(ClientTest, SettingsDialogStoresRegistersAndNavigatesWithTheMark) {
  Launch();
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return !Frame(s, 1)["url"].toString().isEmpty(); }));
  Command(1, ID_CLIENT_SETTINGS);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "CConfigDlg"; })) << Dump(m_state);
  QJsonObject dialog = m_state["modal"].toObject();
  EXPECT_EQ(dialog["caption"].toString(), "设置首页");
  EXPECT_EQ(Control(dialog, IDC_START_PAGE)["text"].toString(),
            QStringLiteral("http://" HALWICK_DEFAULT_SERVER "/bpm/portal/login.jsp?t=client"));
  EXPECT_EQ(Control(dialog, IDC_START_PAGE)["maxLength"].toInt(), 1024);
  EXPECT_TRUE(Control(dialog, IDC_TRUSTED_SITE)["checked"].toBool());
  EXPECT_EQ(Control(dialog, IDC_TRUSTED_SITE)["text"].toString(), "加入信任站点");
  EXPECT_EQ(Control(dialog, IDOK)["text"].toString(), "确定");
  EXPECT_EQ(Control(dialog, IDCANCEL)["text"].toString(), "取消");
  EXPECT_TRUE(Texts(dialog).contains("首页："));
  EXPECT_EQ(dialog["font"].toString(), "MS Shell Dlg");
  ExpectTemplateLayout(dialog, 404, 68,
                       {{IDOK, {142, 47, 50, 14}},
                        {IDCANCEL, {204, 47, 50, 14}},
                        {IDC_START_PAGE, {31, 7, 366, 14}},
                        {IDC_TRUSTED_SITE, {31, 28, 64, 10}}});

  // An empty start page cannot be confirmed.
  Send({{"cmd", "set"}, {"id", IDC_START_PAGE}, {"text", ""}});
  Send({{"cmd", "click"}, {"id", IDOK}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QMessageBox"; })) << Dump(m_state);
  EXPECT_EQ(m_state["modal"].toObject()["caption"].toString(), kTitle);
  // Wide enough for the whole caption beside the title bar's buttons.
  EXPECT_GT(m_state["modal"].toObject()["geometry"].toArray()[2].toInt(),
            m_state["modal"].toObject()["captionWidth"].toInt() + 60)
      << Dump(m_state["modal"].toObject());
  EXPECT_TRUE(Texts(m_state["modal"].toObject()).contains("请输入服务器地址！"));
  Send({{"cmd", "reject"}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "CConfigDlg"; }));

  const QString typed = g_server->Url("start.html");
  Send({{"cmd", "set"}, {"id", IDC_START_PAGE}, {"text", typed}});
  Grab("settings-dialog.png");
  Send({{"cmd", "click"}, {"id", IDOK}});
  // The page is in before the user opens the dialog again: a navigation that is still committing
  // when the next one starts may win over it in the engine.
  ASSERT_TRUE(WaitFor([&](const QJsonObject& s) {
    return Frame(s, 1)["url"].toString() == typed + "?t=csclient" &&
           Frame(s, 1)["caption"].toString().startsWith("测试首页");
  })) << Dump(m_state);
  EXPECT_EQ(ReadFile(Path("work/halwick.ini")), "[Halwick]\nStartPage=" + typed.toUtf8() + "\n");
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegOpenKey(
                platform::HKEY_CURRENT_USER,
                "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Ranges\\Range99",
                platform::KEY_READ, &key),
            platform::ERROR_SUCCESS);
  std::string range;
  std::uint32_t zone = 0;
  EXPECT_EQ(platform::RegQueryStringValue(key, ":Range", &range), platform::ERROR_SUCCESS);
  EXPECT_EQ(platform::RegQueryDwordValue(key, "http", &zone), platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
  EXPECT_EQ(range, "127.0.0.1");
  EXPECT_EQ(zone, 2u);

  // Unticked: the start page is stored and opened, the registry is left alone.
  const QByteArray registry = ReadFile(QString::fromStdString(platform::RegistryFile().string())) +
                              ReadFile(QString::fromStdString(platform::RegistryVolatileFile().string()));
  Command(1, ID_CLIENT_SETTINGS);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "CConfigDlg"; }));
  EXPECT_EQ(Control(m_state["modal"].toObject(), IDC_START_PAGE)["text"].toString(), typed);
  const QString second = g_server->Url("second.html?a=1");
  Send({{"cmd", "set"}, {"id", IDC_START_PAGE}, {"text", second}});
  Send({{"cmd", "set"}, {"id", IDC_TRUSTED_SITE}, {"checked", false}});
  Send({{"cmd", "click"}, {"id", IDOK}});
  ASSERT_TRUE(WaitFor([&](const QJsonObject& s) {
    return Frame(s, 1)["url"].toString() == second + "t=csclient" &&
           Frame(s, 1)["caption"].toString().startsWith("第二页");
  })) << Dump(m_state);
  EXPECT_EQ(ReadFile(Path("work/halwick.ini")), "[Halwick]\nStartPage=" + second.toUtf8() + "\n");
  EXPECT_EQ(ReadFile(QString::fromStdString(platform::RegistryFile().string())) +
                ReadFile(QString::fromStdString(platform::RegistryVolatileFile().string())),
            registry);

  // Cancelled: nothing is written, the frame stays where it is.
  Command(1, ID_CLIENT_SETTINGS);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "CConfigDlg"; }));
  Send({{"cmd", "set"}, {"id", IDC_START_PAGE}, {"text", "http://127.0.0.1:1/never"}});
  Send({{"cmd", "click"}, {"id", IDCANCEL}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s).isEmpty(); }));
  EXPECT_EQ(ReadFile(Path("work/halwick.ini")), "[Halwick]\nStartPage=" + second.toUtf8() + "\n");
  EXPECT_EQ(Frame(m_state, 1)["url"].toString(), second + "t=csclient");
}

TEST_F(ClientTest, AboutBoxOpensTheMakersPageInAMaximisedFrame) {
  ASSERT_NO_FATAL_FAILURE(LaunchOnStartPage());
  Command(1, ID_APP_ABOUT);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "CAboutDlg"; })) << Dump(m_state);
  const QJsonObject about = m_state["modal"].toObject();
  EXPECT_EQ(about["caption"].toString(), "关于 HALWICK");
  const QStringList texts = Texts(about);
  EXPECT_TRUE(texts.contains("企业应用平台HALWICK 工作站 v" BREVET_VERSION)) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains("公司网站：" + kMakerSite)) << texts.join('|').toStdString();
  EXPECT_EQ(Control(about, IDOK)["text"].toString(), "确定");
  EXPECT_EQ(Control(about, IDC_ONLINE_CONSULT)["text"].toString(), "在线咨询");
  EXPECT_EQ(about["font"].toString(), "宋体");
  ExpectTemplateLayout(about, 299, 83, {{IDOK, {242, 7, 50, 16}}, {IDC_ONLINE_CONSULT, {242, 29, 50, 16}}});
  Grab("about-box.png");

  Send({{"cmd", "click"}, {"id", IDC_ONLINE_CONSULT}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Modal(s).isEmpty() && Frame(s, 2)["caption"].toString() == "科维恩 Corvane - " + kTitle;
  })) << Dump(m_state);
  const QJsonObject maker = Frame(m_state, 2);
  EXPECT_EQ(maker["url"].toString(), kMakerSite);
  EXPECT_TRUE(maker["maximized"].toBool());
  EXPECT_FALSE(maker["main"].toBool());
  EXPECT_EQ(LastFileItem(maker), QStringLiteral("关闭(&C) %1").arg(ID_FILE_CLOSE));
  EXPECT_EQ(Frame(m_state, 1)["caption"].toString(), "测试首页 - " + kTitle);
  EXPECT_TRUE(Frame(m_state, 1)["maximized"].toBool());
}

TEST_F(ClientTest, StartsWithoutChatterOnStderr) {
  WriteIni("[Halwick]\nStartPage=" + g_server->Url("start.html?quiet").toUtf8() + "\n");
  ASSERT_NO_FATAL_FAILURE(StartProgram(QStringLiteral("halwick-client"), QProcess::SeparateChannels));
  ASSERT_TRUE(g_server->WaitForRequest("/start.html?quiet"));
  // The page's icon is asked for once the page is in: what the engine has to say, it has said.
  ASSERT_TRUE(g_server->WaitForRequest("/favicon.ico"));
  EXPECT_EQ(m_process->state(), QProcess::Running);
  m_process->terminate();
  m_process->waitForFinished(10000);
  // Only the documented line, and only as root.
  const QByteArray expected =
      geteuid() == 0 ? "halwick-client: running as root, so the browser engine runs without its sandbox\n"
                     : "";
  EXPECT_EQ(m_process->readAllStandardError(), expected);
}

TEST_F(ClientTest, AStartPageThatCannotBeOpenedSaysSo) {
  WriteIni("[Halwick]\nStartPage=http://\n");
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 1)["caption"].toString() == "无法打开网页 - " + kTitle;
  })) << Dump(m_state);
  EXPECT_TRUE(Eval(1, "document.body.innerText").toString().contains("“http://”"))
      << Eval(1, "document.body.innerText");
}

TEST_F(ClientTest, TheEnginesTextsAreInTheUsersLanguage) {
  ASSERT_NO_FATAL_FAILURE(LaunchOnStartPage());
  // The context menu's entries, from the engine's own translations.
  const QJsonObject copy = Ask({{"cmd", "webaction"}, {"frame", 1}, {"action", "Copy"}});
  EXPECT_EQ(copy["text"].toString(), "复制") << Dump(copy);
}

TEST_F(ClientTest, ADownloadIsSavedWhereTheUserSays) {
  WriteIni("[Halwick]\nStartPage=" + g_server->Url("download.html").toUtf8() + "\n");
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 1)["caption"].toString().startsWith("下载");
  })) << Dump(m_state);
  const QString target = Path("work/saved.txt");
  Send({{"cmd", "js"}, {"frame", 1}, {"script", "document.getElementById('file').click()"}, {"async", true}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QFileDialog"; })) << Dump(m_state);
  EXPECT_EQ(m_state["modal"].toObject()["frame"].toInt(), 1);
  Send({{"cmd", "set"}, {"name", "fileNameEdit"}, {"text", target}});
  Send({{"cmd", "click"}, {"role", "accept"}});
  QElapsedTimer timer;
  timer.start();
  while (ReadFile(target).isEmpty() && timer.elapsed() < 10000) QThread::msleep(100);
  EXPECT_EQ(ReadFile(target), ReadFile(QStringLiteral(BREVET_SOURCE_DIR "/tests/client/pages/ticket.txt")));

  // The context menu's "save page" goes the same way.
  const QString page = Path("work/page.mhtml");
  Send({{"cmd", "webaction"}, {"frame", 1}, {"action", "SavePage"}, {"trigger", true}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "QFileDialog"; })) << Dump(m_state);
  Send({{"cmd", "set"}, {"name", "fileNameEdit"}, {"text", page}});
  Send({{"cmd", "click"}, {"role", "accept"}});
  // A web archive of the page.
  const QByteArray location = "Snapshot-Content-Location: " + g_server->Url("download.html").toUtf8();
  timer.restart();
  while (!ReadFile(page).contains(location) && timer.elapsed() < 10000) QThread::msleep(100);
  EXPECT_TRUE(ReadFile(page).contains(location)) << ReadFile(page).left(300).toStdString();
}

// Printed to a PDF file, a page keeps its text as text.
TEST_F(ClientTest, APagePrintedToAPdfFileKeepsItsText) {
  ASSERT_NO_FATAL_FAILURE(LaunchOnStartPage());
  const QString target = Path("work/page.pdf");
  ASSERT_NO_FATAL_FAILURE(PrintFromPreviewToFile(1, target));
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return s["windows"].toArray().isEmpty(); }))
      << Dump(m_state);
  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
  ASSERT_TRUE(pdftotext.waitForFinished(20000));
  const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
  EXPECT_TRUE(text.contains("欢迎使用 HALWICK 工作站")) << text;
}

// The same program under a real window manager, openbox, on the test's X server.
class ClientUnderWindowManagerTest : public ClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    m_manager.setProgram(QStringLiteral("openbox"));
    m_manager.setArguments({"--sm-disable"});
    m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_manager.start();
    ASSERT_TRUE(m_manager.waitForStarted(10000)) << "openbox (scripts/bootstrap installs it)";
    QElapsedTimer timer;
    timer.start();
    while (!XProp({"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id") && timer.elapsed() < 10000)
      QThread::msleep(100);
    ASSERT_TRUE(XProp({"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"));
  }
  void TearDown() override {
    ClientTest::TearDown();
    m_manager.terminate();
    if (!m_manager.waitForFinished(5000)) m_manager.kill();
    m_manager.waitForFinished(5000);
  }

  static QString XProp(const QStringList& arguments) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), arguments);
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
  }
  // Maximised as the window manager sees it, and wholly on the screen.
  static bool Maximised(const QJsonObject& frame) {
    const QString state = XProp({"-id", QString::number(frame["winId"].toInteger()), "_NET_WM_STATE"});
    const QJsonArray g = frame["geometry"].toArray();
    return frame["maximized"].toBool() && state.contains("_NET_WM_STATE_MAXIMIZED_VERT") &&
           state.contains("_NET_WM_STATE_MAXIMIZED_HORZ") && g[0].toInt() >= 0 && g[1].toInt() >= 0 &&
           g[0].toInt() + g[2].toInt() <= 1280 && g[1].toInt() + g[3].toInt() <= 1024;
  }

  QProcess m_manager;
};

TEST_F(ClientUnderWindowManagerTest, MainAndMakersFramesAreMaximised) {
  AllowPopups();
  ASSERT_NO_FATAL_FAILURE(LaunchOnStartPage());
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Maximised(Frame(s, 1)); }))
      << Dump(Frame(m_state, 1));

  Command(1, ID_APP_ABOUT);
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) { return Modal(s) == "CAboutDlg"; })) << Dump(m_state);
  Send({{"cmd", "click"}, {"id", IDC_ONLINE_CONSULT}});
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 2)["caption"].toString().startsWith("科维恩") && Maximised(Frame(s, 2));
  })) << Dump(Frame(m_state, 2));
  EXPECT_TRUE(Maximised(Frame(m_state, 1)));

  // A window that a page opens is not maximised.
  Script(1, "window.open('popup.html')");
  ASSERT_TRUE(WaitFor([](const QJsonObject& s) {
    return Frame(s, 3)["caption"].toString().startsWith("弹出窗口");
  })) << Dump(m_state);
  EXPECT_FALSE(Frame(m_state, 3)["maximized"].toBool());
  EXPECT_FALSE(XProp({"-id", QString::number(Frame(m_state, 3)["winId"].toInteger()), "_NET_WM_STATE"})
                   .contains("MAXIMIZED"));

  // A resize request with no navigation after it leaves the browser filling the frame. (The engine
  // passes on no request for a window that no script opened, so there is no event to wait for.)
  EXPECT_EQ(Eval(1, "window.resizeTo(500, 400); 'asked'"), "asked");
  QThread::msleep(1000);
  m_state = State();
  const QJsonArray view = Frame(m_state, 1)["view"].toArray();
  EXPECT_EQ(Frame(m_state, 1)["browser"].toArray(), (QJsonArray{0, 0, view[2], view[3]}));
  EXPECT_TRUE(Maximised(Frame(m_state, 1)));
}

TEST_F(ClientUnderWindowManagerTest, EditingKeysReachThePage) { EditingKeysReachThePage(); }

TEST_F(ClientUnderWindowManagerTest, APageClosesItsWindowWhileOneOfItsDialogsIsOpen) {
  APageClosesItsWindowWhileOneOfItsDialogsIsOpen();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  CPageServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "cannot start the page server\n");
    return 1;
  }
  g_server = &server;
  return RUN_ALL_TESTS();
}
