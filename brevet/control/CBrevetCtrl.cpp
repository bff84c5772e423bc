#include "brevet/control/CBrevetCtrl.h"

#include <climits>

#include "brevet/control/BrevetDialogs.h"
#include "brevet/control/BrevetIds.h"
#include "brevet/device/CGdiSurface.h"
#include "brevet/device/PlatformPrintServices.h"
#include "brevet/fill/PrepareTicket.h"
#include "brevet/output/Preview.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"
#include "platform/draw/Trace.h"
#include "platform/file/RegularFile.h"
#include "platform/ui/Shell.h"

namespace {

void Message(const char* utf8) { platform::ShowMessage(ModuleText(utf8)); }

// The round trip of a text through the automation string, as the property setters take it.
std::string ThroughAutomationString(const std::string& codePageText) {
  return platform::Utf16ToCodePage(platform::CodePageToUtf16(codePageText));
}

}  // namespace

platform::CRefPtr<CBrevetCtrl> CBrevetCtrl::Create() {
  return platform::CRefPtr<CBrevetCtrl>(new CBrevetCtrl());
}

CBrevetCtrl::CBrevetCtrl()
    : m_document(std::make_unique<CTicketDocument>()), m_printServices(PlatformPrintServices()) {
  using platform::CVariant;
  SetDispatchType(DIID__DBrevet, u"_DBrevet");
  // Hosts may connect to the default source; the control fires no events.
  SetEventsType(DIID__DBrevetEvents);
  AddProperty(
      kDispTicketXmlData, u"ticketXmlData", platform::VT_BSTR,
      [this] { return CVariant(GetTicketXmlData()); },
      [this](const CVariant& v) { SetTicketXmlData(v.Str()); });
  AddProperty(
      kDispTempletXml, u"templetXml", platform::VT_BSTR, [this] { return CVariant(GetTempletXml()); },
      [this](const CVariant& v) { SetTempletXml(v.Str()); });
  AddMethod(kDispShowTicket, u"ShowTicket", [this] { ShowTicket(); });
  AddMethod(kDispPrint, u"Print", [this] { Print(); });
  AddMethod(kDispTestLocalFile, u"TestLocalFile", [this] { TestLocalFile(); });
  AddProperty(
      kDispPageBottomPadding, u"PageBottomPadding", platform::VT_I2,
      [this] { return CVariant(GetPageBottomPadding()); },
      [this](const CVariant& v) { SetPageBottomPadding(v.I2()); });
  AddMethod(kDispPrintTicket, u"PrintTicket", [this] { PrintTicket(); });
  AddProperty(
      kDispScale, u"Scale", platform::VT_I2, [this] { return CVariant(GetScale()); },
      [this](const CVariant& v) { SetScale(v.I2()); });
  AddMethod(kDispAboutBox, u"AboutBox", [this] { AboutBox(); });
}

CBrevetCtrl::~CBrevetCtrl() {
  m_document.reset();
  m_layout.reset();
  m_printerDC.reset();
}

std::u16string CBrevetCtrl::GetTicketXmlData() const { return platform::CodePageToUtf16(m_ticketXmlData); }

void CBrevetCtrl::SetTicketXmlData(std::u16string_view text) {
  m_ticketXmlData = platform::Utf16ToCodePage(text);
  SetModifiedFlag();
}

std::u16string CBrevetCtrl::GetTempletXml() const { return platform::CodePageToUtf16(m_templetXml); }

void CBrevetCtrl::SetTempletXml(std::u16string_view text) {
  m_templetXml = platform::Utf16ToCodePage(text);
  SetModifiedFlag();
}

void CBrevetCtrl::SetScale(std::int16_t value) {
  m_scale = value;
  SetModifiedFlag();
}

void CBrevetCtrl::SetPageBottomPadding(std::int16_t value) {
  m_pageBottomPadding = value;
  SetModifiedFlag();
}

void CBrevetCtrl::ShowTicket() {
  // The properties stay as the page set them; the template is read by the first call that gets
  // that far and kept. Only the pages the preview shows are filled (a print job prints the first);
  // the rest of the data is still read whole, checked and counted for the summary.
  if (const auto message =
          PrepareTicket(m_templetXml, m_ticketXmlData, m_layout, *m_document, kPreviewMaxLastPage + 1)) {
    platform::ShowMessage(TicketMessageText(*message));
    return;
  }
  DrawPreview();
}

void CBrevetCtrl::PrintTicket() {
  if (!SetupPrinter()) return;
  PrintDocument();
}

void CBrevetCtrl::Print() {
  if (!m_printerDC && !SetupPrinter()) return;
  PrintDocument();
}

void CBrevetCtrl::TestLocalFile() {
  const std::string folder = platform::ui::DriveCFolder();
  m_templetXml = ThroughAutomationString(ReadTextFile(folder + "/Eastmere收据.qmx.xml"));
  m_ticketXmlData = ThroughAutomationString(ReadTextFile(folder + "/ticketdata.xml"));
}

void CBrevetCtrl::AboutBox() {
  // Dialog 1 wherever a widget application can show it. A host without one hears why through
  // the message service (stderr in the command-line host), rather than a silent success.
  if (!ShowAboutDialog()) {
    Message("没有窗口系统，无法显示“关于”对话框：Brevet 票据WEB套打控件 1.0 版");
  }
}

CSize CBrevetCtrl::PreviewExtent() const {
  if (!m_document->m_pageSettings) return CSize{};
  return PreviewBufferSize(*m_document);
}

void CBrevetCtrl::OnDraw(platform::gdi::CGdiContext& dc, const platform::gdi::CRect& bounds) {
  CGdiSurface surface(dc);
  if (platform::gdi::IsTracing()) surface.SetTrace(&m_trace);
  surface.FillSolidRect(bounds, Rgb(255, 255, 255));
  if (!m_document->m_pageSettings) return;
  ::DrawPreview(*m_document, surface, GetViewRect(), m_view);
}

void CBrevetCtrl::DrawPreview() {
  if (!m_document->m_pageSettings) return;
  platform::gdi::CGdiContext* dc = GetDC();
  if (!dc) {
    ClampPreviewRange(*m_document);  // a window without area shows nothing; the range still narrows
    return;
  }
  CGdiSurface surface(*dc);
  if (platform::gdi::IsTracing()) surface.SetTrace(&m_trace);
  ::DrawPreview(*m_document, surface, GetViewRect(), m_view);
  InvalidateControl();
}

bool CBrevetCtrl::SetupPrinter() {
  const bool ok = ::SetupPrinter(*m_document, m_scale, m_pageBottomPadding, m_printerDC, m_printServices,
                                 &m_printerCalibration);
  if (m_printerDC && platform::gdi::IsTracing()) m_printerDC->SetTrace(&m_trace);
  return ok;
}

void CBrevetCtrl::PrintDocument() {
  if (::PrintDocument(*m_document, m_printerDC.get(), m_scale, m_printerCalibration)) return;
  // A PDF file that may not be written there, or whose output was lost (not written whole), is
  // said with the reason, as the system's spooler would; another job that did not start says nothing.
  const std::string why = platform::gdi::LastPrintError();
  if (!why.empty()) platform::ShowMessage(platform::Utf8ToCodePage(why));
}

std::string ReadTextFile(const std::string& path) {
  std::string text;
  std::string bytes;
  // Only a regular file: a FIFO or a device under the fixed name would hang the page.
  if (platform::ReadRegularFile(path, INT_MAX / 2, bytes) != 0) return text;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = bytes.size();
    std::size_t lineEnd = end;
    if (!last && lineEnd > start && bytes[lineEnd - 1] == '\r') --lineEnd;
    text.append(bytes, start, lineEnd - start);
    text += "\r\n";
    start = end + 1;
  }
  return text;
}
