#include "platform/browser/PagePrinter.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryFile>

#include "platform/browser/ControlWindow.h"
#include "platform/browser/PrintMarks.h"

namespace platform {
namespace {

// Where each mark shows on a rendered page, as the bounding box of its pixels.
QHash<int, QRect> FindMarks(const QImage& page) {
  QHash<int, QRect> found;
  const QImage image =
      page.format() == QImage::Format_RGB32 ? page : page.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int mark = PrintMarkOf(line[x]);
      if (mark < 0) continue;
      QRect& box = found[mark];
      box = box.isNull() ? QRect(x, y, 1, 1) : box.united(QRect(x, y, 1, 1));
    }
  }
  return found;
}

}  // namespace

bool CPagePrinter::PrintPdf(const QByteArray& pdf, QPrinter& printer, const CControls& controls) {
  if (pdf.isEmpty()) return false;

  QTemporaryFile file;
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) return false;
  QPdfDocument document;
  if (document.load(file.fileName()) != QPdfDocument::Error::None || document.pageCount() < 1) return false;

  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // The engine's pages are whole sheets; the painter's origin is the printable area's corner unless
  // the printer prints on the whole sheet.
  const int dpi = printer.resolution();
  const QRect sheet = printer.pageLayout().fullRectPixels(dpi);
  const QRect target = sheet.translated(-printer.pageLayout().paintRectPixels(dpi).topLeft());
  // An element taller than what is left of a sheet goes on over the next: each sheet shows the
  // part of the control's picture that follows the part the sheets before it showed.
  QHash<int, QImage> pictures;
  QHash<int, double> printedHeight;  // CSS pixels of each element on the sheets so far
  for (int i = 0; i < document.pageCount(); ++i) {
    if (i > 0 && !printer.newPage()) break;
    const QImage rendered = document.render(i, sheet.size());
    if (rendered.isNull()) continue;
    // The rendering is transparent where the page draws nothing: on paper that is white.
    QImage image(rendered.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).drawImage(0, 0, rendered);
    painter.drawImage(target, image);
    const QHash<int, QRect> marks = FindMarks(image);
    for (const auto& [mark, window] : controls) {
      const auto found = marks.constFind(mark);
      if (!window || found == marks.constEnd() || window->ElementSize().isEmpty()) continue;
      const QRectF box(found->translated(target.topLeft()));
      // The engine scales the element as a whole: its printed width gives the scale.
      const double scale = box.width() / window->ElementSize().width();
      auto picture = pictures.find(mark);
      if (picture == pictures.end()) picture = pictures.insert(mark, window->PrintPicture());
      double& top = printedHeight[mark];
      painter.save();
      painter.setClipRect(box);
      painter.fillRect(box, Qt::white);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      // The control draws in screen pixels only (its preview is a bitmap of its window): its
      // picture is scaled as the engine scaled the element.
      painter.drawImage(
          QRectF(box.left(), box.top() - top * scale, picture->width() * scale, picture->height() * scale),
          *picture);
      painter.restore();
      top += box.height() / scale;
    }
  }
  return painter.end();
}

}  // namespace platform
