#include "tools/brevet/LabelCheck.h"

#include <cstdio>

#include "brevet/device/CalibrationStore.h"
#include "brevet/output/Printing.h"
#include "tools/brevet/ControlSession.h"

namespace cli {

CLabelCheck CheckLabels(const CTicketDocument& document, const std::string& printer, int scale,
                        int pageBottomPadding, bool reportCalibration) {
  CLabelCheck check;
  // The device mode a command-line print asks for: the printer's default, then the template's paper.
  platform::gdi::CDeviceMode mode;
  if (document.m_pageSettings) ApplyPaperSetup(mode, *document.m_pageSettings, scale, pageBottomPadding);
  check.m_paper = PaperOfDeviceMode(mode);
  platform::gdi::CPrinterMargins margins;
  check.m_marginsFound =
      platform::gdi::QueryPrinterMargins(printer, check.m_paper.m_width, check.m_paper.m_length, margins);
  check.m_printerKnown = check.m_marginsFound != platform::gdi::EMarginsFound::kNoPrinter;
  if (check.m_marginsFound != platform::gdi::EMarginsFound::kMediaList &&
      check.m_marginsFound != platform::gdi::EMarginsFound::kCustom) {
    margins = {};
  }
  check.m_printable = PrintableRect(check.m_paper, margins);
  const CCalibrationChoice choice = ReadCalibration(printer);
  if (reportCalibration) {
    for (const std::string& problem : choice.m_problems) ShowHostError(problem);
  }
  check.m_calibration = choice.m_calibration;
  check.m_outside =
      FindLabelsOutside(document, PrintOutputScale(scale), mode, check.m_calibration, check.m_printable);
  return check;
}

int ShortNumberOption(const CArgs& args, std::string_view name, int fallback) {
  if (!args.Get(name)) return fallback;
  return ShortOption(args, name).I2();
}

}  // namespace cli
