/*
 * Derives a print's device mode from the template's paper, then gathers for one printer the paper
 * of that mode, its printable rectangle after the spooler's margins and its calibration.
 */
#include "brevet/device/PrinterReach.h"

#include "brevet/output/Printing.h"

platform::gdi::CDeviceMode PrintDeviceMode(const CPageLayout* page, int scale, int pageBottomPadding) {
  platform::gdi::CDeviceMode mode;
  if (page) ApplyPaperSetup(mode, *page, scale, pageBottomPadding);
  return mode;
}

CPrinterReach ReachOfPrinter(const std::string& printer, const platform::gdi::CDeviceMode& mode) {
  CPrinterReach reach;
  reach.m_mode = mode;
  reach.m_paper = PaperOfDeviceMode(mode);
  platform::gdi::CPrinterMargins margins;
  reach.m_marginsFound =
      platform::gdi::QueryPrinterMargins(printer, reach.m_paper.m_width, reach.m_paper.m_length, margins);
  // Margins count only when they come from the media list or a custom size. Any other outcome
  // zeroes them, so the whole sheet is printable.
  if (reach.m_marginsFound != platform::gdi::EMarginsFound::kMediaList &&
      reach.m_marginsFound != platform::gdi::EMarginsFound::kCustom) {
    margins = {};
  }
  reach.m_printable = PrintableRect(reach.m_paper, margins);
  reach.m_calibration = ReadCalibration(printer);
  return reach;
}
