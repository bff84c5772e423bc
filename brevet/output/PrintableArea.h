#pragma once
// Which labels a printer cannot reach: the paper a print job asks for, the part of it the printer
// prints on, and the labels of the first page that reach beyond it once calibrated. Decisions
// only; the printer's margins come from the caller.

#include <string>
#include <vector>

#include "brevet/fill/CTicketDocument.h"
#include "brevet/output/Calibration.h"
#include "platform/draw/CDeviceMode.h"
#include "platform/draw/PrinterMargins.h"

// The paper of a device mode, in tenths of a millimetre as it is fed (width across the feed);
// landscape pages are drawn across it turned.
struct CPaper {
  int m_width = 0, m_length = 0;
  bool m_landscape = false;
  // The page as drawn: width and height swap in landscape.
  int PageWidth() const { return m_landscape ? m_length : m_width; }
  int PageHeight() const { return m_landscape ? m_width : m_length; }
};

// A rectangle on the drawn page, in tenths of a millimetre from its top-left corner.
struct CPaperRect {
  double m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

CPaper PaperOfDeviceMode(const platform::gdi::CDeviceMode& mode);
// The scale a printer applies for the device mode, as a factor.
double DeviceModeFactor(const platform::gdi::CDeviceMode& mode);
// The part of the drawn page the printer reaches. A landscape page is turned a quarter counter-
// clockwise onto the paper, so its top lies along the paper's left edge.
CPaperRect PrintableRect(const CPaper& paper, const platform::gdi::CPrinterMargins& margins);

struct COutsideLabel {
  int m_page = 1;      // from 1
  std::string m_name;  // code page
  std::string m_edge;  // "left", "top", "right" or "bottom"
  int m_beyond = 0;    // tenths of a millimetre, at least 1
};

// Every printable label of the document's first page whose rectangle on paper reaches beyond
// printable, edge by edge in the order left, top, right, bottom.
std::vector<COutsideLabel> FindLabelsOutside(const CTicketDocument& document, int outputScale,
                                             const platform::gdi::CDeviceMode& mode,
                                             const CCalibration& calibration, const CPaperRect& printable);
// The same for one page, named pageNumber (from 1) in what it finds.
std::vector<COutsideLabel> FindLabelsOutside(const CPreparedLayout& page, int pageNumber, int outputScale,
                                             const platform::gdi::CDeviceMode& mode,
                                             const CCalibration& calibration, const CPaperRect& printable);
// "page 1, label "total": 3.2 mm beyond the left edge" (UTF-8).
std::string DescribeOutside(const COutsideLabel& outside);
