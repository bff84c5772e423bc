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
class QWebEnginePage;

namespace platform {

class CControlWindow;

class CPagePrinter {
 public:
  using CControls = std::vector<std::pair<int, QPointer<CControlWindow>>>;  // mark, window

  // Prints page on printer (a real printer, a PDF file or a print preview) with the page set-up and
  // page ranges of printer. Returns when the pages are drawn; false when nothing could be printed.
  static bool Print(QWebEnginePage& page, QPrinter& printer, const CControls& controls);
  // The same from the engine's print of the page (pdf, laid out with printer's page set-up), for a
  // caller that asked the engine for it and did not wait.
  static bool PrintPdf(const QByteArray& pdf, QPrinter& printer, const CControls& controls);
};

}  // namespace platform
