/*
 * Checks a prepared ticket against a printer. CheckLabels builds the device mode from the page
 * settings, scale and bottom padding and asks ReachOfPrinter for the paper, printable area,
 * margins and calibration. It copies these into a CLabelCheck and finds the labels outside the
 * printable area under the output scale and that calibration. WarnOfLabelsOutside turns the result
 * into one stderr line.
 */
#include "tools/brevet/LabelCheck.h"

#include <cstdio>

#include "brevet/device/PrinterReach.h"
#include "brevet/output/Printing.h"
#include "tools/brevet/ControlSession.h"

namespace cli {

CLabelCheck CheckLabels(const CTicketDocument& document, const std::string& printer, int scale,
                        int pageBottomPadding, bool reportCalibration) {
  const CPrinterReach reach =
      ReachOfPrinter(printer, PrintDeviceMode(document.m_pageSettings.get(), scale, pageBottomPadding));
  // Calibration problems become host errors only on request; the result leaves the damaged
  // calibration out either way.
  if (reportCalibration) {
    for (const std::string& problem : reach.m_calibration.m_problems) ShowHostError(problem);
  }
  CLabelCheck check;
  check.m_printerKnown = reach.PrinterKnown();
  check.m_paper = reach.m_paper;
  check.m_printable = reach.m_printable;
  check.m_marginsFound = reach.m_marginsFound;
  check.m_calibration = reach.m_calibration.m_calibration;
  check.m_outside = FindLabelsOutside(document, PrintOutputScale(scale), reach.m_mode, check.m_calibration,
                                      check.m_printable);
  return check;
}

void WarnOfLabelsOutside(const std::string& printer, const std::vector<COutsideLabel>& outside) {
  if (outside.empty()) return;
  std::string line = "labels outside the printable area of " + printer + ", printed anyway: ";
  // Entries are joined by "; ", so two labels give "A; B".
  for (std::size_t i = 0; i < outside.size(); ++i) {
    if (i > 0) line += "; ";
    line += DescribeOutside(outside[i]);
  }
  ShowHostError(line);
}

int ShortNumberOption(const CArgs& args, std::string_view name, int fallback) {
  // Absent gives the fallback, e.g. 100 for --scale; a value outside -32768..32767 or not a whole
  // number throws a usage error.
  if (!args.Get(name)) return fallback;
  return ShortOption(args, name).I2();
}

}  // namespace cli
