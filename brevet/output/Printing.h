#pragma once
// Printing: the printer set-up (print dialog, paper from the template) and the print job, which
// prints the document's first page.

#include <memory>
#include <string>

#include "brevet/output/CPrintServices.h"
#include "brevet/output/Renderer.h"
#include "platform/draw/CDeviceMode.h"

// The device mode's field mask after the paper set-up: orientation, paper size, length and width,
// scale, default source, print quality and y resolution. Copies and collation are not in it.
constexpr std::uint32_t kPrintSetupFields = 0x261F;

// Output scale of a print job: the whole-number factor Scale / 100 (at least 1) times 200,
// as a 16-bit value.
int PrintOutputScale(int scale);
// The device mode's scale: Scale itself, or 100 when Scale is 0 or less.
std::int16_t DeviceModeScale(int scale);
// Writes the template's paper into the dialog's device mode and replaces its field mask.
void ApplyPaperSetup(platform::gdi::CDeviceMode& mode, const CPageLayout& settings, int scale,
                     int pageBottomPadding);
// "Quillmark 票据打印(1-1页))" in the code page.
std::string PrintDocumentName();

// Shows the fixed messages itself; true when a printer surface was stored in printerDC, and then
// the printer's calibration in calibration, if given. Like the device mode, it holds until the
// next set-up.
bool SetupPrinter(const CTicketDocument& document, int scale, int pageBottomPadding,
                  std::unique_ptr<CDrawSurface>& printerDC, const CPrintServices& services,
                  CCalibration* calibration = nullptr);
// False when the job could not start or could not be finished (its output is then lost).
bool PrintDocument(CTicketDocument& document, CDrawSurface* printerDC, int scale,
                   const CCalibration& calibration = {});
// One print job, page by page: a page may be filled just before it prints and freed right after,
// so a job of any number of pages holds one page at a time. The pages are drawn as PrintPages draws
// them (page font, background, calibration of canvas).
class CPrintJob {
 public:
  // document gives the page settings and font sets; canvas, document and printerDC outlive the job.
  CPrintJob(RenderCanvas& canvas, const CTicketDocument& document, CDrawSurface& printerDC, int scale);
  // Leaves a job that was started and not finished as it is: see Finish.
  ~CPrintJob();
  CPrintJob(const CPrintJob&) = delete;
  CPrintJob& operator=(const CPrintJob&) = delete;

  // Starts the job: false when it cannot be started.
  bool Start(const std::string& docName);
  void Print(const CPreparedLayout& page);
  // Ends the job: false when it could not be finished (its output is then lost).
  bool Finish();

 private:
  void Restore();

  RenderCanvas& m_canvas;
  const CTicketDocument& m_document;
  CDrawSurface& m_printerDC;
  int m_scale;
  std::unique_ptr<CSurfaceFont> m_pageFont;
  const CSurfaceFont* m_previousFont = nullptr;
  bool m_started = false;
  bool m_backgroundLoaded = false;
};

// False when there is no printer, the job cannot be started, or it cannot be finished.
bool PrintPages(RenderCanvas& canvas, const std::string& docName, CTicketDocument& document,
                CDrawSurface* printerDC, int scale);
