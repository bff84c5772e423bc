#pragma once
// The margins of a printer queue that it cannot print on, for one paper size, as the print
// spooler knows them: the queue's media list (IPP), or for a paper of no listed size the custom
// margins of its PPD.
#include <string>

namespace platform::gdi {

// Tenths of a millimetre, each edge of the paper as it is fed (width across the feed).
struct CPrinterMargins {
  int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

enum class EMarginsFound {
  kNoPrinter,  // the spooler has no queue of that name
  kUnknown,    // the queue says nothing about this paper: take the whole sheet
  kMediaList,  // a listed paper of that size
  kCustom,     // the PPD's margins for papers of any size
};

// widthTenths and lengthTenths: the paper in tenths of a millimetre. Fills margins only when it
// returns kMediaList or kCustom.
EMarginsFound QueryPrinterMargins(const std::string& printer, int widthTenths, int lengthTenths,
                                  CPrinterMargins& margins);

}  // namespace platform::gdi
