#pragma once
// What a printer reaches of the paper a ticket asks for: the device mode of the print, its paper,
// the part of the paper the printer prints on (its margins from the spooler) and the calibration
// printing applies. Hosts ask it once per printer and paper and check labels against it.

#include <string>

#include "brevet/device/CalibrationStore.h"
#include "brevet/output/PrintableArea.h"
#include "brevet/template/CPageLayout.h"
#include "platform/draw/CDeviceMode.h"
#include "platform/draw/PrinterMargins.h"

struct CPrinterReach {
  platform::gdi::CDeviceMode m_mode;
  CPaper m_paper;
  platform::gdi::EMarginsFound m_marginsFound = platform::gdi::EMarginsFound::kUnknown;
  CPaperRect m_printable;
  CCalibrationChoice m_calibration;
  bool PrinterKnown() const { return m_marginsFound != platform::gdi::EMarginsFound::kNoPrinter; }
};

// The device mode a print asks for: the printer's default, then the template's paper (none: the
// default's). scale and pageBottomPadding as the control's properties.
platform::gdi::CDeviceMode PrintDeviceMode(const CPageLayout* page, int scale, int pageBottomPadding);

// The reach of printer for a print in mode. Where the spooler knows no margins for the paper the
// whole sheet is taken; a damaged calibration is left out and said in m_calibration.m_problems.
CPrinterReach ReachOfPrinter(const std::string& printer, const platform::gdi::CDeviceMode& mode);
