/*
 * Finds the margins a CUPS queue cannot print on for one paper size. QueryPrinterMargins looks the
 * queue up by name and first searches its media list for papers within half a millimetre of the
 * size. Only when no listed paper matches does it fall back to the custom-size hardware margins in
 * the queue's PPD. Sizes come in as tenths of a millimetre and are compared with CUPS's
 * hundredths, and margins go back out in tenths.
 */
#include "platform/draw/PrinterMargins.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <cmath>
#include <memory>

namespace platform::gdi {

namespace {

// CUPS sizes are hundredths of a millimetre; a named paper is taken within half a millimetre.
constexpr int kSizeTolerance = 50;

// Rounds hundredths to tenths: 423 gives 42.3, which rounds to 42.
int Tenths(double hundredths) { return static_cast<int>(std::lround(hundredths / 10.0)); }
// A point is 1/72 inch and an inch is 254 tenths of a millimetre: 18 points give 63.5, which
// rounds to 64.
int TenthsFromPoints(double points) { return static_cast<int>(std::lround(points * 254.0 / 72.0)); }

// cupsGetNamedDest yields a single destination, so it is freed as an array of one.
struct CDestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct CInfoDeleter {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

// The largest margins among the listed papers of this size (bordered and borderless variants).
bool FromMediaList(cups_dest_t* dest, int width, int length, CPrinterMargins& margins) {
  std::unique_ptr<cups_dinfo_t, CInfoDeleter> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest));
  if (!info) return false;
  bool found = false;
  const int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, info.get(), CUPS_MEDIA_FLAGS_DEFAULT);
  for (int i = 0; i < count; ++i) {
    cups_size_t size;
    if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      continue;
    }
    // Converts tenths to hundredths: an A4 width of 2100 tenths matches any listed width from
    // 20950 to 21050.
    if (std::abs(size.width - width * 10) > kSizeTolerance ||
        std::abs(size.length - length * 10) > kSizeTolerance)
      continue;
    const CPrinterMargins m{Tenths(size.left), Tenths(size.top), Tenths(size.right), Tenths(size.bottom)};
    // The first match is always taken, then any match whose four edges add up to more; a
    // borderless variant (all zero) is kept only when nothing wider matches.
    if (!found || m.m_left + m.m_top + m.m_right + m.m_bottom >
                      margins.m_left + margins.m_top + margins.m_right + margins.m_bottom) {
      margins = m;
    }
    found = true;
  }
  return found;
}

// The PPD's hardware margins, which hold for papers of a custom size.
bool FromPpdCustomMargins(const std::string& printer, CPrinterMargins& margins) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const char* file = cupsGetPPD(printer.c_str());
  if (!file) return false;
  const std::string path = file;
  ppd_file_t* ppd = ppdOpenFile(path.c_str());
  ::unlink(path.c_str());
  if (!ppd) return false;
  // Only a PPD that accepts variable sizes has custom margins, and only then is margins written.
  const bool custom = ppd->variable_sizes != 0;
  if (custom) {
    // HWMargins: left, bottom, right, top in points.
    margins =
        CPrinterMargins{TenthsFromPoints(ppd->custom_margins[0]), TenthsFromPoints(ppd->custom_margins[3]),
                        TenthsFromPoints(ppd->custom_margins[2]), TenthsFromPoints(ppd->custom_margins[1])};
  }
  ppdClose(ppd);
#pragma GCC diagnostic pop
  return custom;
}

}  // namespace

EMarginsFound QueryPrinterMargins(const std::string& printer, int widthTenths, int lengthTenths,
                                  CPrinterMargins& margins) {
  std::unique_ptr<cups_dest_t, CDestDeleter> dest(
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr));
  if (!dest) return EMarginsFound::kNoPrinter;
  // A listed paper size takes precedence over the PPD's custom margins; margins is left untouched
  // when neither source answers.
  if (FromMediaList(dest.get(), widthTenths, lengthTenths, margins)) return EMarginsFound::kMediaList;
  if (FromPpdCustomMargins(printer, margins)) return EMarginsFound::kCustom;
  return EMarginsFound::kUnknown;
}

}  // namespace platform::gdi
