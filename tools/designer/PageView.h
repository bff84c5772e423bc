#pragma once
// The page in the designer: rulers in millimetres, the underlay (a scan of the form), the page as
// the preview's renderer draws it, margins, the printer's printable area, and the labels to select,
// move and size with the mouse and the keys. Every finished gesture is one edit of the document.

#include <QAbstractScrollArea>
#include <QImage>
#include <QTransform>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "brevet/device/PrinterReach.h"
#include "brevet/output/PrintableArea.h"
#include "tools/designer/DesignDocument.h"

class CPageView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit CPageView(QWidget* parent = nullptr);
  ~CPageView() override;

  // The document shown (not owned); null shows nothing.
  void SetDocument(CDesignDocument* document);
  // Sample ticket data (code page); empty for none. The page is then filled from its first ticket.
  void SetSampleData(std::string codePageData);
  // Which ticket of the sample fills the page, from 0; and how many tickets the sample holds.
  void SetSampleRecord(int record);
  int SampleRecord() const { return m_sampleRecord; }
  int SampleRecordCount() const { return m_sampleRecordCount; }
  // The control's Scale and PageBottomPadding of a print: the paper and the reach the marks follow.
  void SetPrintSetup(int scale, int pageBottomPadding);
  // Why the sample data is not used (UTF-8), or empty.
  const std::string& SampleProblem() const { return m_sampleProblem; }
  // A picture of the form under the page; imageToUnits maps its pixels to template units.
  void SetUnderlay(const QImage& image, const QTransform& imageToUnits);
  bool HasUnderlay() const { return !m_underlay.isNull(); }
  // The printer whose printable area and calibration the marks follow; empty: the paper itself.
  void SetPrinter(const std::string& printer);
  const std::string& Printer() const { return m_printer; }

  // The next click on the page picks a point instead of selecting: PointPicked says where. Escape
  // gives up.
  void PickPoint();
  bool IsPicking() const { return m_picking; }
  const QTransform& UnderlayToUnits() const { return m_underlayToUnits; }

  // Draws the document again (after an edit elsewhere) and keeps the selection where it can.
  void Refresh();

  double Zoom() const { return m_zoom; }
  void SetZoom(double zoom);
  // The whole page in the window.
  void ZoomToFit();

  const std::vector<int>& Selection() const { return m_selection; }
  int Current() const { return m_selection.empty() ? -1 : m_selection.back(); }
  void SetSelection(std::vector<int> labels);

  // Labels (template indices) that reach beyond the page or the printer's printable area.
  const std::set<int>& MarkedLabels() const { return m_marked; }
  // The page as the renderer drew it, one pixel per unit.
  const QImage& PageImage() const { return m_pageImage; }

  // Where a template position (units from the page's top-left corner) shows in the viewport, and back.
  QPointF UnitToView(QPointF units) const;
  QPointF ViewToUnit(QPointF view) const;
  // The label's rectangle in the viewport.
  QRectF LabelViewRect(int index) const;

 signals:
  void SelectionChanged();
  void DocumentEdited();
  // Units from the page's top-left corner.
  void PointPicked(QPointF units);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  enum class EGesture { kNone, kMove, kResize, kRubberBand };
  struct CLabelBox {
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  };

  void Render();
  void UpdateMarks();
  void UpdateScrollBars();
  QPointF Origin() const;
  int HitLabel(QPointF view) const;
  int HitHandle(QPointF view) const;
  std::vector<QRectF> HandleRects(const QRectF& box) const;
  CLabelBox BoxOf(int index) const;
  // The labels being dragged or sized, as they would be once dropped.
  std::vector<std::pair<int, CLayoutLabel>> PendingLabels() const;
  void MoveSelection(int dx, int dy);
  void DrawRulers(QPainter& painter);

  CDesignDocument* m_document = nullptr;
  std::string m_sampleData, m_sampleProblem;
  int m_sampleRecord = 0, m_sampleRecordCount = 0;
  int m_scale = 100, m_pageBottomPadding = 0;
  QImage m_pageImage;
  QImage m_underlay;
  QTransform m_underlayToUnits;
  std::string m_printer;
  std::optional<CPaperRect> m_printable;  // tenths of a millimetre, when a printer is chosen
  // The printer's reach by printer and paper (width, length, landscape).
  std::optional<std::pair<std::tuple<std::string, int, int, bool>, CPrinterReach>> m_printerCache;
  double m_zoom = 1.0;
  std::vector<int> m_selection;
  std::set<int> m_marked;

  EGesture m_gesture = EGesture::kNone;
  bool m_picking = false;
  QPointF m_pressAt;
  int m_handle = -1;
  int m_dx = 0, m_dy = 0;  // drag in units
  QRectF m_rubberBand;
};
