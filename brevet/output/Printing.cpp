/*
 * Sets up and runs print jobs. SetupPrinter shows the print dialog, writes the template's paper
 * into the chosen device mode through ApplyPaperSetup and stores the created printer surface.
 * PrintDocument narrows the document to its first page and hands it to PrintPages. PrintPages
 * drives a CPrintJob in the order Start, then Print for each page of the output range, then
 * Finish. The job selects the page font and loads the background once per job, and puts the
 * previous font back at the end.
 */
#include "brevet/output/Printing.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/codepage/MessageService.h"

namespace gdi = platform::gdi;

int PrintOutputScale(int scale) {
  // A factor of 0 would print every label as an empty rectangle at the corner; 163 is the
  // largest factor whose output scale still fits the 16 bits it is held in.
  const int factor = std::clamp(scale / 100, 1, 163);
  // Worked: scale 250 gives factor 2 and 400, scale 50 gives factor 1 and 200, and scale 20000 is
  // held to 163 and gives 32600.
  return static_cast<std::int16_t>(factor * 200);
}

std::int16_t DeviceModeScale(int scale) {
  return scale <= 0 ? std::int16_t{100} : static_cast<std::int16_t>(scale);
}

void ApplyPaperSetup(gdi::CDeviceMode& mode, const CPageLayout& settings, int scale, int pageBottomPadding) {
  // Used for custom paper only: the preset sizes leave width, length and scale as the dialog
  // returned them, and cases 1 and 2 also keep the dialog's orientation.
  auto customPaper = [&](std::int16_t orientation) {
    mode.m_orientation = orientation;
    mode.m_paperSize = gdi::kPaperUser;
    // Tenths of a millimetre, in 16-bit arithmetic as the device mode holds them.
    mode.m_paperWidth = static_cast<std::int16_t>(static_cast<std::int16_t>(settings.m_width) * 2);
    mode.m_paperLength = static_cast<std::int16_t>(static_cast<std::int16_t>(settings.m_height) * 2 +
                                                   static_cast<std::int16_t>(pageBottomPadding) +
                                                   static_cast<std::int16_t>(settings.m_paperPadding));
    mode.m_scale = DeviceModeScale(scale);
  };
  switch (settings.m_paperSize) {
    case 1:
      mode.m_paperSize = gdi::kPaperA4;
      break;
    case 2:
      mode.m_paperSize = gdi::kPaperLetter;
      break;
    case 3:
      mode.m_orientation = gdi::kOrientLandscape;
      mode.m_paperSize = gdi::kPaperA4;
      break;
    case 4:
      mode.m_orientation = gdi::kOrientLandscape;
      mode.m_paperSize = gdi::kPaperLetter;
      break;
    case 5:
      customPaper(gdi::kOrientLandscape);
      break;
    default:
      customPaper(gdi::kOrientPortrait);
      break;
  }
  // The mask is replaced, not added to, so any field the dialog set that kPrintSetupFields does
  // not list is dropped.
  mode.m_fields = kPrintSetupFields;
}

std::string PrintDocumentName() {
  char buffer[128];
  // The page range in the name is fixed at 1 to 1, matching the single page PrintDocument prints.
  std::snprintf(buffer, sizeof buffer, "Quillmark 票据打印(%d-%d页))", 1, 1);
  return ModuleText(buffer);
}

bool SetupPrinter(const CTicketDocument& document, int scale, int pageBottomPadding,
                  std::unique_ptr<CDrawSurface>& printerDC, const CPrintServices& services,
                  CCalibration* calibration) {
  if (!document.m_pageSettings) {
    platform::ShowMessage(ModuleText("请先打开文档再设置打印机！"));
    return false;
  }
  gdi::CDeviceNames names;
  gdi::CDeviceMode mode;
  const unsigned flags =
      gdi::kPdHidePrintToFile | gdi::kPdUseDevModeCopiesAndCollate | gdi::kPdNoPageNums | gdi::kPdNoSelection;
  if (!services.m_printDialog || !services.m_printDialog(flags, names, mode)) return false;
  ApplyPaperSetup(mode, *document.m_pageSettings, scale, pageBottomPadding);
  auto created = services.m_createPrinter ? services.m_createPrinter(names, mode) : nullptr;
  // Moved in even when null, so a failed set-up also drops the printer surface of an earlier
  // set-up.
  printerDC = std::move(created);
  if (!printerDC) {
    platform::ShowMessage(ModuleText("设置打印机失败！"));
    return false;
  }
  // Without a calibration service the printer gets the default calibration.
  if (calibration) *calibration = services.m_calibration ? services.m_calibration(names) : CCalibration{};
  return true;
}

bool PrintDocument(CTicketDocument& document, CDrawSurface* printerDC, int scale,
                   const CCalibration& calibration) {
  const std::string docName = PrintDocumentName();
  // The job prints the first page only, and the range stays so for the preview.
  document.SetOutputRange(0, 0);
  RenderCanvas canvas;
  canvas.m_calibration = calibration;
  // PrintPages receives PrintOutputScale's value, not Scale itself, so fonts and labels use that
  // 200-based factor.
  return PrintPages(canvas, docName, document, printerDC, PrintOutputScale(scale));
}

CPrintJob::CPrintJob(RenderCanvas& canvas, const CTicketDocument& document, CDrawSurface& printerDC,
                     int scale)
    : m_canvas(canvas), m_document(document), m_printerDC(printerDC), m_scale(scale) {}

CPrintJob::~CPrintJob() {
  // Puts the previous font back but does not end the document.
  if (m_started) Restore();
}

bool CPrintJob::Start(const std::string& docName) {
  if (m_printerDC.StartDoc(docName) < 0) return false;
  m_started = true;
  const CPageLayout* settings = m_document.m_pageSettings.get();
  if (settings) {
    CFontDescription d;
    // Worked: font size 12 at scale 400 gives height 48; any part of the scale below a whole 100
    // is dropped.
    d.m_height = static_cast<int>(std::clamp<long long>(
        static_cast<long long>(settings->m_fontSize) * (m_scale / 100), INT_MIN, INT_MAX));
    d.m_faceName = CutFaceName(settings->m_fontName);
    m_pageFont = m_printerDC.CreateFont(d);
  }
  // The stock font is selected when the page font could not be made, so a started job always has a
  // previous font for Restore to put back.
  m_previousFont = m_printerDC.SelectFont(m_pageFont ? m_pageFont.get() : m_printerDC.StockSystemFont());
  // A background is loaded only when the template names an image and its print mode is non-zero.
  // The result decides whether each page gets the frame and the picture.
  if (settings && !settings->m_backImage.empty() && settings->m_printMode != 0) {
    m_backgroundLoaded = LoadBackgroundImage(m_canvas, m_printerDC, *settings);
  }
  return true;
}

void CPrintJob::Print(const CPreparedLayout& page) {
  PrintPage(m_printerDC, &page, m_canvas, m_document, m_backgroundLoaded, m_scale);
}

bool CPrintJob::Finish() {
  if (!m_started) return false;
  // The background is released before EndDoc, and the font is restored whether or not the job
  // ended.
  if (m_backgroundLoaded) m_canvas.Release();
  m_backgroundLoaded = false;
  const bool ended = m_printerDC.EndDoc() > 0;
  Restore();
  return ended;
}

void CPrintJob::Restore() {
  m_printerDC.SelectFont(m_previousFont);
  m_started = false;
}

bool PrintPages(RenderCanvas& canvas, const std::string& docName, CTicketDocument& document,
                CDrawSurface* printerDC, int scale) {
  if (!printerDC) return false;
  CPrintJob job(canvas, document, *printerDC, scale);
  if (!job.Start(docName)) return false;
  document.WalkOutputRange([&](const CPreparedLayout& page) { job.Print(page); });
  return job.Finish();
}
