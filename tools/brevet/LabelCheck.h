// What `brevet check` and `brevet print` find out about a ticket on a printer: the paper the
// template asks for, the part of it the printer reaches (from CUPS) and the labels of the first
// page that reach beyond it once the printer's calibration is applied.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brevet/fill/CTicketDocument.h"
#include "brevet/output/PrintableArea.h"
#include "tools/brevet/Cli.h"

namespace cli {

struct CLabelCheck {
  bool m_printerKnown = false;
  CPaper m_paper;
  CPaperRect m_printable;
  platform::gdi::EMarginsFound m_marginsFound = platform::gdi::EMarginsFound::kUnknown;
  CCalibration m_calibration;
  std::vector<COutsideLabel> m_outside;
};

// scale and pageBottomPadding as the control's properties. A damaged calibration is left out, and
// said on stderr when reportCalibration is set.
CLabelCheck CheckLabels(const CTicketDocument& document, const std::string& printer, int scale,
                        int pageBottomPadding, bool reportCalibration = true);

// One line on stderr naming the labels of outside that printer cannot reach, printed anyway; nothing
// when there are none.
void WarnOfLabelsOutside(const std::string& printer, const std::vector<COutsideLabel>& outside);

// "--name N" as a whole number for a 16-bit property, or the default when absent.
int ShortNumberOption(const CArgs& args, std::string_view name, int fallback);

}  // namespace cli
