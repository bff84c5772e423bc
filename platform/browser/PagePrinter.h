#pragma once
// Prints a page that holds controls. The engine lays the page out for print and renders it, with
// each control's element painted in its control's mark (PrintMarks.h); every page is then drawn on
// the printer as an image at the printer's resolution, and each control's own picture over its
// element's printed box. Page script never sees the pictures: they meet the page only on the printer.
#include <QPointer>
#include <utility>
#include <vector>

class QByteArray;
class QPrinter;

namespace platform {

class CControlWindow;

class CPagePrinter {
 public:
  using CControls = std::vector<std::pair<int, QPointer<CControlWindow>>>;  // mark, window

  // Prints the engine's print of a page (pdf, laid out with printer's page set-up and page ranges)
  // on printer (a real printer, a PDF file or a print preview), with each control's picture in its
  // element's place. False when nothing could be printed.
  static bool PrintPdf(const QByteArray& pdf, QPrinter& printer, const CControls& controls);
};

}  // namespace platform
