#pragma once
// Internal to the drawing layer: a paint device that writes a PDF file as it is drawn, one page
// at a time, in memory that does not grow with the pages (see CPdfFile). Rectangles, lines, paths,
// clips and images come through QPainter; texts come as the glyph runs of their laid-out lines,
// since the toolkit hands glyphs to a paint engine only through a private type. Each face is
// embedded once per file, as a subset of the glyphs the whole job used.
#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QPaintDevice>
#include <QRectF>
#include <QSize>
#include <QTransform>
#include <memory>
#include <optional>
#include <string>

namespace platform::gdi {

class CPdfPaintEngine;

class CPdfDevice : public QPaintDevice {
 public:
  // A page `pixels` in device pixels at `dpi`, `points` in PDF points.
  CPdfDevice(QSize pixels, QSize points, int dpi);
  ~CPdfDevice() override;

  // Starts the file on fd (open for reading and writing; not closed here); the scratch file of
  // offsets goes in scratchDir when it can.
  bool Open(int fd, const std::string& scratchDir);
  // Ends the page being drawn (if any) and starts the next.
  void NewPage();
  // Ends the last page and the file. False when any of it could not be written.
  bool Finish(const std::string& title);

  // Draws the glyph runs of a laid-out text with its origin at `origin` (the painter's
  // coordinates), through `transform` to device pixels, inside `clip` (the painter's coordinates)
  // when there is one. The text tells readers what the glyphs stand for.
  void DrawGlyphRuns(const QList<QGlyphRun>& runs, const QString& text, QPointF origin,
                     const QTransform& transform, const std::optional<QRectF>& clip, const QColor& color);

  QPaintEngine* paintEngine() const override;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  QSize m_pixels;
  int m_dpi;
  std::unique_ptr<CPdfPaintEngine> m_engine;
};

}  // namespace platform::gdi
