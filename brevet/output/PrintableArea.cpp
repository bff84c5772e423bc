/*
 * Decides which text labels a printer cannot reach. PaperOfDeviceMode and DeviceModeFactor read
 * the paper and its scale from a device mode. PrintableRect turns the caller's margins into a
 * rectangle on the drawn page. FindLabelsOutside places each printable label on that page and
 * reports every edge it crosses, and DescribeOutside turns one finding into a UTF-8 message.
 */
#include "brevet/output/PrintableArea.h"

#include <cmath>
#include <cstdio>

#include "brevet/output/Renderer.h"
#include "platform/codepage/CodePage.h"

namespace gdi = platform::gdi;

CPaper PaperOfDeviceMode(const gdi::CDeviceMode& mode) {
  CPaper paper;
  // Landscape only when the mode flags its orientation field; an unflagged orientation counts as
  // portrait.
  paper.m_landscape = (mode.m_fields & gdi::kDmOrientation) && mode.m_orientation == gdi::kOrientLandscape;
  // The mode's own size is used only when both size fields are flagged and at least one is
  // non-zero. Otherwise the paper-size code picks Letter, and any other code falls back to A4, in
  // tenths of a millimetre.
  if ((mode.m_fields & gdi::kDmPaperWidth) && (mode.m_fields & gdi::kDmPaperLength) &&
      (mode.m_paperWidth != 0 || mode.m_paperLength != 0)) {
    paper.m_width = mode.m_paperWidth;
    paper.m_length = mode.m_paperLength;
  } else if (mode.m_paperSize == gdi::kPaperLetter) {
    paper.m_width = 2159;
    paper.m_length = 2794;
  } else {
    paper.m_width = 2100;
    paper.m_length = 2970;
  }
  return paper;
}

double DeviceModeFactor(const gdi::CDeviceMode& mode) {
  return (mode.m_fields & gdi::kDmScale) && mode.m_scale > 0 ? mode.m_scale / 100.0 : 1.0;
}

CPaperRect PrintableRect(const CPaper& paper, const gdi::CPrinterMargins& m) {
  // Margins of the drawn page's left, top, right and bottom edges.
  const int left = paper.m_landscape ? m.m_bottom : m.m_left;
  const int top = paper.m_landscape ? m.m_left : m.m_top;
  const int right = paper.m_landscape ? m.m_top : m.m_right;
  const int bottom = paper.m_landscape ? m.m_right : m.m_bottom;
  // Worked: portrait A4 (2100 x 2970) with 50 on every side gives {50, 50, 2050, 2920}.
  return CPaperRect{static_cast<double>(left), static_cast<double>(top),
                    static_cast<double>(paper.PageWidth() - right),
                    static_cast<double>(paper.PageHeight() - bottom)};
}

std::vector<COutsideLabel> FindLabelsOutside(const CTicketDocument& document, int outputScale,
                                             const gdi::CDeviceMode& mode, const CCalibration& calibration,
                                             const CPaperRect& printable) {
  // With no pages there is nothing to report; otherwise only the first page is checked, numbered
  // 1.
  if (document.m_pages.empty()) return {};
  return FindLabelsOutside(*document.m_pages.front(), 1, outputScale, mode, calibration, printable);
}

std::vector<COutsideLabel> FindLabelsOutside(const CPreparedLayout& page, int pageNumber, int outputScale,
                                             const gdi::CDeviceMode& mode, const CCalibration& calibration,
                                             const CPaperRect& printable) {
  std::vector<COutsideLabel> outside;
  const double factor = DeviceModeFactor(mode);
  for (const CLayoutLabel& label : page.m_labels) {
    // Only printable text labels are checked, the same ones PrintPage draws.
    if (!label.m_printable || (label.m_kind != kLabelStaticText && label.m_kind != kLabelFieldText)) continue;
    const CRect r = LabelRect(label, *page.m_pageSettings, outputScale, 0);
    // Printer pixels are tenths of a millimetre; the device mode scales them, the calibration moves them.
    const CPaperRect onPaper{
        CalibratedX(calibration, r.left * factor), CalibratedY(calibration, r.top * factor),
        CalibratedX(calibration, r.right * factor), CalibratedY(calibration, r.bottom * factor)};
    // A positive amount means the label crosses that edge, so one label can yield up to four
    // entries, one per edge.
    const std::pair<const char*, double> beyond[] = {{"left", printable.m_left - onPaper.m_left},
                                                     {"top", printable.m_top - onPaper.m_top},
                                                     {"right", onPaper.m_right - printable.m_right},
                                                     {"bottom", onPaper.m_bottom - printable.m_bottom}};
    // Worked: by = 12.5 gives ceil(12.4) = 13, and by = 0.5 gives 1, so m_beyond is always at
    // least 1.
    for (const auto& [edge, by] : beyond) {
      // Less than a hundredth of a millimetre is rounding, not a label outside.
      if (by > 0.1)
        outside.push_back({pageNumber, label.m_name, edge, static_cast<int>(std::ceil(by - 0.1))});
    }
  }
  return outside;
}

std::string DescribeOutside(const COutsideLabel& o) {
  char amount[32];
  // Splits tenths into millimetres, so 32 becomes "3.2 mm"; the name is converted from the code
  // page for the UTF-8 message.
  std::snprintf(amount, sizeof amount, "%d.%d mm", o.m_beyond / 10, o.m_beyond % 10);
  return "page " + std::to_string(o.m_page) + ", label \"" + platform::CodePageToUtf8(o.m_name) +
         "\": " + amount + " beyond the " + o.m_edge + " edge";
}
