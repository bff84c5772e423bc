// The control's job driver: its messages in their order and the state after each, the properties
// through the dispatch interface, printing, the test entry point and the window.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "brevet/control/CBrevetCtrl.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"
#include "tests/brevet/output/CRecordingSurface.h"

namespace gdi = platform::gdi;
using platform::CVariant;

namespace {

// A 300 by 200 page with one label at (10, 10) showing field 号; with kData's two records it yields
// two pages.
const char16_t* const kTemplate =
    u"<TEMPLATE><LAYOUT><WIDTH>300</WIDTH><HEIGHT>200</HEIGHT></LAYOUT>"
    u"<LAYOUT_LABEL><LABEL><STYLE>字段文本</STYLE><TEXT>$F{号}</TEXT><LEFT>10</LEFT><TOP>10</TOP></LABEL>"
    u"</LAYOUT_LABEL></TEMPLATE>";
// Differs from kTemplate in width, so a template that was read again would show 999 instead of
// 300.
const char16_t* const kOtherTemplate =
    u"<TEMPLATE><LAYOUT><WIDTH>999</WIDTH><HEIGHT>99</HEIGHT></LAYOUT></TEMPLATE>";
const char16_t* const kData =
    u"<T><record><column name=\"号\" value=\"A1\"/></record><record><column name=\"号\" "
    u"value=\"A2\"/></record></T>";
// Its elements are never closed, so it fails both as a template and as data.
const char16_t* const kBad = u"<TEMPLATE><LAYOUT>";

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records each message's caption and text, converted from the code page to UTF-8. The previous
    // handler is kept so TearDown can put it back.
    m_previous = platform::SetMessageHandler([this](std::string_view caption, std::string_view text) {
      m_captions.push_back(platform::CodePageToUtf8(caption));
      m_messages.push_back(platform::CodePageToUtf8(text));
    });
    m_control = CBrevetCtrl::Create();
    CPrintServices services;
    // Stands in for the print dialog: counts the calls, names the device "queue", and accepts or
    // cancels according to m_accept.
    services.m_printDialog = [this](unsigned, gdi::CDeviceNames& names, gdi::CDeviceMode&) {
      ++m_dialogs;
      names.m_deviceName = "queue";
      return m_accept;
    };
    // Stands in for printer creation: keeps the device mode it is given and makes a recording
    // surface that writes into the shared m_printOps, counting each printer made.
    services.m_createPrinter = [this](const gdi::CDeviceNames&,
                                      const gdi::CDeviceMode& mode) -> std::unique_ptr<CDrawSurface> {
      m_mode = mode;
      auto printer = std::make_unique<CRecordingSurface>(CRecordingSurface::EKind::kPrinter, &m_printOps);
      ++m_printersMade;
      return printer;
    };
    m_control->SetPrintServices(std::move(services));
  }
  void TearDown() override {
    // The control is released while the recording handler is still installed; the previous handler
    // is restored only afterwards.
    m_control.Reset();
    platform::SetMessageHandler(std::move(m_previous));
  }

  // Passes the value as the single argument of a property put and returns the result, so tests can
  // check puts that fail.
  platform::HRESULT Put(platform::DISPID id, const CVariant& value) {
    const CVariant args[] = {value};
    return m_control->Invoke(id, platform::DISPATCH_PROPERTYPUT, args, nullptr);
  }
  CVariant Get(platform::DISPID id) {
    CVariant result;
    EXPECT_EQ(m_control->Invoke(id, platform::DISPATCH_PROPERTYGET, {}, &result), platform::S_OK);
    return result;
  }
  void Call(platform::DISPID id) {
    ASSERT_EQ(m_control->Invoke(id, platform::DISPATCH_METHOD, {}, nullptr), platform::S_OK);
  }
  // Counts StartPage operations across every printer made, since all of them record into
  // m_printOps.
  std::size_t PrintedPages() const { return m_printOps.Find("StartPage").size(); }

  platform::CRefPtr<CBrevetCtrl> m_control;
  platform::MessageHandler m_previous;
  std::vector<std::string> m_messages, m_captions;
  int m_dialogs = 0;
  bool m_accept = true;
  gdi::CDeviceMode m_mode;
  CSurfaceRecorder m_printOps;  // every printer's operations
  int m_printersMade = 0;
};

// One ShowTicket run: the texts put into templetXml and ticketXmlData, the messages expected in
// order, whether a layout remains, and the resulting page count.
struct DriverCase {
  const char* name;
  const char16_t* templet;
  const char16_t* data;
  std::vector<std::string> messages;
  bool templateKept;
  int pages;
};

// Without a widget application there is nobody to show dialog 1 to: the host is told so through
// the message service, which the command-line host prints on stderr.
TEST_F(ControlTest, AboutBoxWithoutWidgetsSaysSo) {
  EXPECT_EQ(platform::DispCall(m_control.Get(), u"AboutBox"), platform::S_OK);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0], "没有窗口系统，无法显示“关于”对话框：Brevet 票据WEB套打控件 1.0 版");
}

TEST_F(ControlTest, ShowTicketMessagesInTheirOrder) {
  // The rows fix the order of checks: empty template, then empty data, then template syntax, then
  // data syntax. The first failing check gives the only message, and data of only whitespace
  // counts as non-empty.
  const std::vector<DriverCase> cases = {
      {"both empty", u"", u"", {"对不起，打印模板未设置！"}, false, 0},
      {"data empty, template unread", kBad, u"", {"对不起，打印数据为空！"}, false, 0},
      {"template text wrong", kBad, kData, {"对不起，模板格式错误！"}, false, 0},
      {"template before data", kBad, kBad, {"对不起，模板格式错误！"}, false, 0},
      {"data text wrong", kTemplate, kBad, {"对不起，打印数据格式错误！"}, true, 0},
      {"whitespace data goes to the reader", kTemplate, u"  ", {"对不起，打印数据格式错误！"}, true, 0},
      {"both fine", kTemplate, kData, {}, true, 2},
  };
  for (const DriverCase& c : cases) {
    // Each row gets a fresh control and fresh print services. The recorded vectors belong to the
    // fixture and persist across rows, so the messages are cleared here; the captions are left,
    // since all must be the same.
    TearDown();
    SetUp();
    m_messages.clear();
    ASSERT_EQ(Put(kDispTempletXml, CVariant(std::u16string(c.templet))), platform::S_OK);
    ASSERT_EQ(Put(kDispTicketXmlData, CVariant(std::u16string(c.data))), platform::S_OK);
    Call(kDispShowTicket);
    EXPECT_EQ(m_messages, c.messages) << c.name;
    EXPECT_EQ(m_control->Layout() != nullptr, c.templateKept) << c.name;
    EXPECT_EQ(m_control->Document().GetPageCount(), c.pages) << c.name;
    for (const std::string& caption : m_captions) EXPECT_EQ(caption, "Brevet");
  }
}

TEST_F(ControlTest, TemplateIsReadOnceAndAFailedOneIsReadAgain) {
  // The bad template fails and no layout is kept, so the next ShowTicket reads the good one.
  Put(kDispTempletXml, CVariant(kBad));
  Put(kDispTicketXmlData, CVariant(kData));
  Call(kDispShowTicket);
  Put(kDispTempletXml, CVariant(kTemplate));
  Call(kDispShowTicket);
  ASSERT_NE(m_control->Layout(), nullptr);
  EXPECT_EQ(m_control->Document().m_pageSettings->m_width, 300);

  // A layout is already kept, so this text is not read: the width stays 300 and no message is
  // added.
  Put(kDispTempletXml, CVariant(kOtherTemplate));
  Call(kDispShowTicket);
  EXPECT_EQ(m_control->Document().m_pageSettings->m_width, 300) << "the first template stays";
  EXPECT_EQ(m_messages, (std::vector<std::string>{"对不起，模板格式错误！"}));

  // Unreadable data keeps the previous pages.
  Put(kDispTicketXmlData, CVariant(kBad));
  // Bad data adds its message but leaves the two pages of the previous run.
  Call(kDispShowTicket);
  EXPECT_EQ(m_control->Document().GetPageCount(), 2);
  EXPECT_EQ(m_messages.back(), "对不起，打印数据格式错误！");
}

TEST_F(ControlTest, PrintAsksOncePrintTicketEveryTime) {
  // Without a document, Print only reports; it opens no dialog and makes no printer.
  Call(kDispPrint);
  EXPECT_EQ(m_messages, (std::vector<std::string>{"请先打开文档再设置打印机！"}));
  EXPECT_EQ(m_dialogs, 0);
  EXPECT_EQ(m_printersMade, 0);

  m_messages.clear();
  Put(kDispTempletXml, CVariant(kTemplate));
  Put(kDispTicketXmlData, CVariant(kData));
  Call(kDispShowTicket);
  // The first Print asks once and makes the printer, the second reuses both, and each job prints a
  // single page.
  Call(kDispPrint);
  Call(kDispPrint);
  EXPECT_EQ(m_dialogs, 1);
  EXPECT_EQ(PrintedPages(), 2u) << "one page a job";
  EXPECT_EQ(m_control->Document().LastPage(), 0);

  // PrintTicket asks and makes a printer every time, giving two more dialogs and two more
  // printers.
  Call(kDispPrintTicket);
  Call(kDispPrintTicket);
  EXPECT_EQ(m_dialogs, 3);
  EXPECT_EQ(m_printersMade, 3);

  // A cancelled dialog keeps the printer: the next Print uses it without asking or making another.
  m_accept = false;
  Call(kDispPrintTicket);
  EXPECT_EQ(PrintedPages(), 4u);
  m_accept = true;
  // After the cancelled dialog, Print neither asks nor makes a printer, yet still prints one more
  // page.
  Call(kDispPrint);
  EXPECT_EQ(m_dialogs, 4);
  EXPECT_EQ(m_printersMade, 3);
  EXPECT_EQ(PrintedPages(), 5u);
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(ControlTest, ScaleAndPaddingReachThePaperOnly) {
  Put(kDispTempletXml, CVariant(kTemplate));
  Put(kDispTicketXmlData, CVariant(kData));
  Call(kDispShowTicket);
  // An Int32 is accepted and read back as Int16, the property's type.
  ASSERT_EQ(Put(kDispScale, CVariant(std::int32_t{-5})), platform::S_OK);
  EXPECT_EQ(Get(kDispScale), CVariant(std::int16_t{-5}));
  ASSERT_EQ(Put(kDispPageBottomPadding, CVariant(std::int16_t{40})), platform::S_OK);
  // 40000 does not fit in 16 bits, so the put fails with DISP_E_OVERFLOW and the stored -5 is
  // kept.
  EXPECT_EQ(Put(kDispScale, CVariant(std::int32_t{40000})), platform::DISP_E_OVERFLOW);
  EXPECT_EQ(Get(kDispScale), CVariant(std::int16_t{-5}));
  Call(kDispPrintTicket);
  // The paper width is 600, twice the template's 300, while the mode's scale stays 100. The
  // doubling shows instead in the drawing: the label's left of 10 is drawn at 20.
  EXPECT_EQ(m_mode.m_paperWidth, 600);
  EXPECT_EQ(m_mode.m_paperLength, 440);
  EXPECT_EQ(m_mode.m_scale, 100);
  const auto drawn = m_printOps.Find("DrawText");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->Int("left"), 20) << "output scale 200 despite Scale -5";
}

TEST_F(ControlTest, TextPropertiesConvertThroughTheCodePage) {
  // The text goes out to the code page and back, so a character outside it reads back as "?". A
  // put also marks the control modified.
  ASSERT_EQ(Put(kDispTicketXmlData, CVariant(u"票据 \u1234")), platform::S_OK);  // U+1234 is not in GBK
  EXPECT_EQ(Get(kDispTicketXmlData), CVariant(u"票据 ?"));
  EXPECT_TRUE(m_control->IsModified());
  // A non-string value is converted to text: 12 reads back as "12".
  EXPECT_EQ(Put(kDispTempletXml, CVariant(std::int32_t{12})), platform::S_OK);
  EXPECT_EQ(Get(kDispTempletXml), CVariant(u"12"));
}

TEST_F(ControlTest, DispatchTable) {
  platform::DISPID id = 0;
  // Name lookup ignores case. AboutBox gets -552, the id that ModuleTest's type description lists
  // as DISPID_ABOUTBOX.
  for (const auto& [name, expected] :
       {std::pair{u"ticketXmlData", 0}, std::pair{u"TEMPLETXML", 1}, std::pair{u"showticket", 2},
        std::pair{u"Print", 4}, std::pair{u"TestLocalFile", 5}, std::pair{u"PageBottomPadding", 6},
        std::pair{u"PrintTicket", 7}, std::pair{u"Scale", 8}, std::pair{u"AboutBox", -552}}) {
    ASSERT_EQ(m_control->GetIDOfName(name, &id), platform::S_OK);
    EXPECT_EQ(id, expected);
  }
  EXPECT_EQ(m_control->GetIDOfName(u"Nothing", &id), platform::DISP_E_UNKNOWNNAME);
  // Id 3 is unassigned. A put to a method, a method called with an argument, and a non-numeric
  // string for Scale each fail with their own error.
  EXPECT_EQ(m_control->Invoke(3, platform::DISPATCH_METHOD, {}, nullptr), platform::DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Put(kDispShowTicket, CVariant(1)), platform::DISP_E_MEMBERNOTFOUND);
  const CVariant one[] = {CVariant(1)};
  EXPECT_EQ(m_control->Invoke(kDispShowTicket, platform::DISPATCH_METHOD, one, nullptr),
            platform::DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Put(kDispScale, CVariant(u"abc")), platform::DISP_E_TYPEMISMATCH);
  CVariant value;
  // A call flagged as both method and property get on a property is answered as a get.
  EXPECT_EQ(m_control->Invoke(kDispTicketXmlData, platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET,
                              {}, &value),
            platform::S_OK);
}

TEST_F(ControlTest, TestLocalFileReadsTheTwoFilesLineByLine) {
  // A per-process directory stands in for drive C through PLATFORM_DRIVE_C, so parallel runs do
  // not share files.
  const auto dir = std::filesystem::path(BREVET_BINARY_DIR) / ("drive-c-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("PLATFORM_DRIVE_C", dir.c_str(), 1);
  // The template is written in the code page. The data mixes LF and CRLF line ends, an empty line,
  // and a last line with no ending.
  std::ofstream(dir / "Eastmere收据.qmx.xml", std::ios::binary) << platform::Utf8ToCodePage("<T>票\r\n</T>");
  std::ofstream(dir / "ticketdata.xml", std::ios::binary) << "a\nb\r\n\nc";
  Call(kDispTestLocalFile);
  // Each line comes back ended by CRLF, whatever ended it in the file, and the unterminated last
  // line gets one too: "a", "b", "" and "c" become four CRLF lines.
  EXPECT_EQ(Get(kDispTicketXmlData), CVariant(u"a\r\nb\r\n\r\nc\r\n"));
  EXPECT_EQ(Get(kDispTempletXml), CVariant(u"<T>票\r\n</T>\r\n"));
  EXPECT_EQ(m_control->Layout(), nullptr) << "it neither reads nor draws";

  // Missing, or not a regular file: read as empty, at once (a FIFO without a writer would block).
  const auto data = dir / "ticketdata.xml";
  // Should opening the FIFO block, SIGALRM ends the process after 30 seconds instead of hanging
  // the run; alarm(0) cancels it afterwards.
  alarm(30);
  for (const char* kind : {"missing", "fifo", "folder"}) {
    std::filesystem::remove_all(data);
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(data.c_str(), 0600), 0);
    }
    if (std::string(kind) == "folder") std::filesystem::create_directory(data);
    Call(kDispTestLocalFile);
    EXPECT_EQ(Get(kDispTicketXmlData), CVariant(u"")) << kind;
  }
  alarm(0);
  ::unsetenv("PLATFORM_DRIVE_C");
  std::filesystem::remove_all(dir);
}

TEST_F(ControlTest, WindowShowsWhiteThenThePreview) {
  gdi::EnsureGuiSession();
  auto view =
      platform::QueryInterfacePtr<platform::IControlView>(static_cast<platform::IDispatch*>(m_control.Get()));
  ASSERT_TRUE(view);
  view->SetExtent(400, 400);
  auto picture = gdi::CGdiBitmap::Create(400, 400);
  auto draw = [&] {
    auto dc = gdi::CGdiContext::CreateForBitmap(*picture);
    // The background is filled with a colour other than white, so white at (0, 50) shows that the
    // control painted over it.
    dc->FillSolidRect({0, 0, 400, 400}, gdi::Rgb(1, 2, 3));
    view->Draw(*dc, gdi::CRect{0, 0, 400, 400});
  };
  draw();
  EXPECT_EQ(picture->Pixel(0, 50), gdi::Rgb(255, 255, 255));
  Put(kDispTempletXml, CVariant(kTemplate));
  Put(kDispTicketXmlData, CVariant(kData));
  Call(kDispShowTicket);
  EXPECT_EQ(m_control->WindowBitmap()->Pixel(0, 100), gdi::Rgb(100, 0, 0)) << "drawn by ShowTicket";
  draw();
  EXPECT_EQ(picture->Pixel(0, 100), gdi::Rgb(100, 0, 0)) << "and by every repaint";
  EXPECT_EQ(picture->Pixel(150, 270), gdi::Rgb(100, 0, 0)) << "top of the second page";
  int w = 0, h = 0;
  auto extent = platform::QueryInterfacePtr<platform::ui::IViewExtent>(
      static_cast<platform::IDispatch*>(m_control.Get()));
  ASSERT_TRUE(extent);
  extent->GetNaturalExtent(&w, &h);
  EXPECT_EQ(w, 310);
  EXPECT_EQ(h, 2 * 220 + 100);
}

}  // namespace
