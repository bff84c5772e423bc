/*
 * Shows a template page in a scrollable, zoomable view and turns mouse and key gestures into label
 * edits. Render clones the layout, applies the labels of the gesture in progress, and has
 * PrepareDesignPage and DrawDesignPage draw the page as an image at one pixel per template unit.
 * paintEvent scales that image by the zoom, puts the underlay beneath it, and draws margins,
 * printable area, outlines, marks, selection and rulers on top. A press picks the gesture, each
 * move changes the offset in whole units and redraws from a copy, and the release writes the
 * result with one SetLabels call.
 */
#include "tools/designer/PageView.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "brevet/device/PrinterReach.h"
#include "brevet/output/Printing.h"
#include "platform/gdi/BitmapImage.h"
#include "tools/designer/PageRender.h"

namespace {

constexpr int kRuler = 24;         // width of the rulers, pixels
constexpr int kGap = 20;           // space around the page, pixels
// The rulers use this to turn the zoom into pixels per millimetre: 5 units × zoom.
constexpr double kUnitsPerMm = 5;  // one template unit is 0.2 mm on paper
constexpr double kHandle = 7;      // side of a sizing handle, pixels
const QColor kBackdrop(0xD8, 0xD8, 0xD8);
const QColor kSelection(0x1E, 0x64, 0xD2);
const QColor kMark(0xE0, 0x10, 0x10);
const QColor kMargin(0x40, 0x80, 0xE0);
const QColor kPrintable(0x20, 0xA0, 0x40);

// Handles clockwise from the top-left corner; each says which edges it moves.
struct CHandle {
  double m_x, m_y;  // 0, 0.5 or 1 of the box
  bool m_left, m_top, m_right, m_bottom;
};
// m_handle indexes this array. The m_x and m_y fractions place each handle on the label's box, and
// the flags say which edges a drag of that handle moves.
const CHandle kHandles[8] = {{0, 0, true, true, false, false}, {0.5, 0, false, true, false, false},
                             {1, 0, false, true, true, false}, {1, 0.5, false, false, true, false},
                             {1, 1, false, false, true, true}, {0.5, 1, false, false, false, true},
                             {0, 1, true, false, false, true}, {0, 0.5, true, false, false, false}};

// Turns a pixel distance into whole template units at the current zoom. Example: 13 px at zoom 2
// is 6.5, which rounds to 7.
int Units(double pixels, double zoom) { return static_cast<int>(std::lround(pixels / zoom)); }

}  // namespace

CPageView::CPageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // With tracking off, mouseMoveEvent arrives only while a button is held, which is the only time
  // a gesture is active.
  viewport()->setMouseTracking(false);
  setMinimumSize(200, 150);
}

CPageView::~CPageView() = default;

void CPageView::SetDocument(CDesignDocument* document) {
  m_document = document;
  // Selection indices belong to the previous document, so they are dropped before redrawing.
  m_selection.clear();
  Refresh();
  emit SelectionChanged();
}

void CPageView::SetSampleData(std::string codePageData) {
  m_sampleData = std::move(codePageData);
  // A new sample starts at its first ticket.
  m_sampleRecord = 0;
  Refresh();
}

void CPageView::SetSampleRecord(int record) {
  // Negative values become 0. Values past the last ticket are kept here and clamped to the last
  // ticket by PrepareDesignPage, so SampleRecord can be larger than SampleRecordCount - 1.
  m_sampleRecord = std::max(record, 0);
  Refresh();
}

void CPageView::SetPrintSetup(int scale, int pageBottomPadding) {
  m_scale = scale;
  m_pageBottomPadding = pageBottomPadding;
  Refresh();
}

void CPageView::SetUnderlay(const QImage& image, const QTransform& imageToUnits) {
  m_underlay = image;
  m_underlayToUnits = imageToUnits;
  // The underlay is drawn only in paintEvent and plays no part in the rendered page, so a repaint
  // is enough.
  viewport()->update();
}

void CPageView::SetPrinter(const std::string& printer) {
  m_printer = printer;
  // Dropping the cache makes UpdateMarks ask for the reach again, even when the printer name is
  // unchanged.
  m_printerCache.reset();
  Refresh();
}

void CPageView::Refresh() {
  if (m_document) {
    const int count = m_document->LabelCount();
    // Indices past the end are dropped. Example: with 3 labels, a selection {1, 4} becomes {1}.
    std::erase_if(m_selection, [count](int i) { return i >= count; });
  } else {
    m_selection.clear();
  }
  // Render comes first because UpdateScrollBars sizes the scroll ranges from the new page image.
  Render();
  UpdateScrollBars();
  viewport()->update();
}

void CPageView::Render() {
  m_pageImage = QImage();
  m_sampleProblem.clear();
  if (!m_document) return;
  std::unique_ptr<CLayout> layout = CloneLayout(m_document->Layout());
  // The gesture in progress is applied only to the copy, so the drag shows on the page while the
  // document itself stays unchanged until release.
  for (const auto& [index, label] : PendingLabels()) {
    *layout->m_page->m_labels[static_cast<std::size_t>(index)] = label;
  }
  auto document = PrepareDesignPage(std::move(layout), m_document->CodePageText(), m_sampleData,
                                    m_sampleRecord, m_sampleProblem, &m_sampleRecordCount);
  // copy() gives m_pageImage its own pixels, independent of the bitmap that goes out of scope
  // here. If the bitmap cannot be made, the image stays null.
  if (auto bitmap = DrawDesignPage(*document)) m_pageImage = platform::gdi::BitmapImage(*bitmap).copy();
  UpdateMarks();
}

void CPageView::UpdateMarks() {
  m_marked.clear();
  if (!m_document) return;
  const CPageLayout& settings = *m_document->Layout().m_page;
  // The paper and the reach of a print with this printer, as a print from the command line asks for it.
  const platform::gdi::CDeviceMode mode = PrintDeviceMode(&settings, m_scale, m_pageBottomPadding);
  const CPaper paper = PaperOfDeviceMode(mode);
  CCalibration calibration;
  m_printable.reset();
  if (!m_printer.empty()) {
    // Asked of the spooler once per printer and paper, not at every step of a drag.
    const auto key = std::make_tuple(m_printer, paper.m_width, paper.m_length, paper.m_landscape);
    if (!m_printerCache || m_printerCache->first != key)
      m_printerCache.emplace(key, ReachOfPrinter(m_printer, mode));
    calibration = m_printerCache->second.m_calibration.m_calibration;
    m_printable = m_printerCache->second.m_printable;
  }
  // Without a chosen printer, m_printable stays empty and the paper's own printable rectangle is
  // used.
  const CPaperRect printable = m_printable.value_or(PrintableRect(paper, {}));
  auto pending = PendingLabels();
  // Each label is checked alone, in a one-label document built on a clone of the page settings.
  // The gesture's version of a label is used when there is one, so marks follow a drag. A label is
  // marked when FindLabelsOutside reports anything.
  for (int i = 0; i < m_document->LabelCount(); ++i) {
    CTicketDocument one;
    one.m_pageSettings = settings.Clone();
    auto page = std::make_unique<CPreparedLayout>();
    page->m_pageSettings = one.m_pageSettings.get();
    auto it = std::find_if(pending.begin(), pending.end(), [i](const auto& p) { return p.first == i; });
    page->m_labels.push_back(it != pending.end() ? it->second : m_document->Label(i));
    one.m_pages.push_back(std::move(page));
    if (!FindLabelsOutside(one, PrintOutputScale(m_scale), mode, calibration, printable).empty())
      m_marked.insert(i);
  }
}

void CPageView::SetZoom(double zoom) {
  // Example: 10 becomes 8 and 0.1 becomes 0.25.
  m_zoom = std::clamp(zoom, 0.25, 8.0);
  UpdateScrollBars();
  viewport()->update();
}

void CPageView::ZoomToFit() {
  if (m_pageImage.isNull()) return;
  // Example: for a 800 × 600 viewport and a 1006 × 606 image, the fit across is 736 / 1006 ≈ 0.73
  // and down is 536 / 606 ≈ 0.88, so the zoom becomes 0.73. A null image leaves the zoom
  // unchanged.
  const double across = (viewport()->width() - kRuler - 2.0 * kGap) / m_pageImage.width();
  const double down = (viewport()->height() - kRuler - 2.0 * kGap) / m_pageImage.height();
  SetZoom(std::min(across, down));
}

void CPageView::SetSelection(std::vector<int> labels) {
  // The last index becomes the current label, which handles, Tab and resizing act on.
  m_selection = std::move(labels);
  viewport()->update();
  emit SelectionChanged();
}

QPointF CPageView::Origin() const {
  // The page's top-left corner in the viewport. With no scrolling it is at (44, 44).
  return QPointF(kRuler + kGap - horizontalScrollBar()->value(),
                 kRuler + kGap - verticalScrollBar()->value());
}

// Example: the unit point (100, 50) at zoom 2 with no scrolling shows at (244, 144). ViewToUnit
// reverses this and returns fractional units.
QPointF CPageView::UnitToView(QPointF units) const { return Origin() + units * m_zoom; }
QPointF CPageView::ViewToUnit(QPointF view) const { return (view - Origin()) / m_zoom; }

// Label positions are stored relative to the page's left and top margins; the box adds the margins
// to put it in page units. A pending gesture version takes precedence over the stored label.
CPageView::CLabelBox CPageView::BoxOf(int index) const {
  const CPageLayout& page = *m_document->Layout().m_page;
  for (const auto& [i, label] : PendingLabels()) {
    if (i == index)
      return {label.m_left + page.m_leftMargin, label.m_top + page.m_topMargin, label.m_labelWidth,
              label.m_labelHeight};
  }
  const CLayoutLabel& label = m_document->Label(index);
  return {label.m_left + page.m_leftMargin, label.m_top + page.m_topMargin, label.m_labelWidth,
          label.m_labelHeight};
}

QRectF CPageView::LabelViewRect(int index) const {
  const CLabelBox box = BoxOf(index);
  return QRectF(UnitToView(QPointF(box.m_left, box.m_top)), QSizeF(box.m_width, box.m_height) * m_zoom);
}

std::vector<std::pair<int, CLayoutLabel>> CPageView::PendingLabels() const {
  std::vector<std::pair<int, CLayoutLabel>> pending;
  // With no offset nothing is pending, so a click without a drag writes no edit.
  if (!m_document || (m_dx == 0 && m_dy == 0)) return pending;
  if (m_gesture == EGesture::kMove) {
    for (int i : m_selection) {
      // Labels that are not editable are left out, so they stay in place while the rest of the
      // selection moves.
      if (!m_document->IsEditable(i)) continue;
      CLayoutLabel label = m_document->Label(i);
      label.m_left += m_dx;
      label.m_top += m_dy;
      pending.emplace_back(i, std::move(label));
    }
  } else if (m_gesture == EGesture::kResize && Current() >= 0 && m_handle >= 0) {
    CLayoutLabel label = m_document->Label(Current());
    const CHandle& h = kHandles[m_handle];
    int left = label.m_left, top = label.m_top;
    int right = left + label.m_labelWidth, bottom = top + label.m_labelHeight;
    // Each moved edge stops one unit short of the opposite one, so width and height stay at least
    // 1. Example: left 10, right 60, left handle dragged +60: left = min(70, 59) = 59, leaving
    // width 1.
    if (h.m_left) left = std::min(left + m_dx, right - 1);
    if (h.m_right) right = std::max(right + m_dx, left + 1);
    if (h.m_top) top = std::min(top + m_dy, bottom - 1);
    if (h.m_bottom) bottom = std::max(bottom + m_dy, top + 1);
    label.m_left = left;
    label.m_top = top;
    label.m_labelWidth = right - left;
    label.m_labelHeight = bottom - top;
    pending.emplace_back(Current(), std::move(label));
  }
  return pending;
}

std::vector<QRectF> CPageView::HandleRects(const QRectF& box) const {
  std::vector<QRectF> rects;
  for (const CHandle& h : kHandles) {
    const QPointF c(box.left() + h.m_x * box.width(), box.top() + h.m_y * box.height());
    // Each handle is a 7 px square centred on its corner or edge midpoint, so its size does not
    // change with the zoom.
    rects.emplace_back(c - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle));
  }
  return rects;
}

int CPageView::HitHandle(QPointF view) const {
  // Handles exist only when exactly one editable label is selected, which is why a resize gesture
  // always has an editable current label.
  if (!m_document || m_selection.size() != 1 || !m_document->IsEditable(Current())) return -1;
  const std::vector<QRectF> rects = HandleRects(LabelViewRect(Current()));
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // Each square is widened by 2 px on every side, giving an 11 px target.
    if (rects[i].adjusted(-2, -2, 2, 2).contains(view)) return static_cast<int>(i);
  }
  return -1;
}

int CPageView::HitLabel(QPointF view) const {
  if (!m_document) return -1;
  // Topmost first: printable labels are drawn over the others, later ones over earlier ones.
  for (bool printable : {true, false}) {
    for (int i = m_document->LabelCount() - 1; i >= 0; --i) {
      if (m_document->Label(i).m_printable != printable) continue;
      if (LabelViewRect(i).contains(view)) return i;
    }
  }
  return -1;
}

// The content extent is the ruler, two gaps and the zoomed image. Example: a 1006 px image at zoom
// 1 is 1070 px wide, so an 800 px viewport scrolls from 0 to 270.
void CPageView::UpdateScrollBars() {
  const QSize image = m_pageImage.isNull() ? QSize(0, 0) : m_pageImage.size();
  const int width = kRuler + 2 * kGap + static_cast<int>(std::ceil(image.width() * m_zoom));
  const int height = kRuler + 2 * kGap + static_cast<int>(std::ceil(image.height() * m_zoom));
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setPageStep(viewport()->height());
}

void CPageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Origin reads the scroll bar values at paint time, so a repaint is all that scrolling needs.
void CPageView::scrollContentsBy(int, int) { viewport()->update(); }

void CPageView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), kBackdrop);
  if (!m_document || m_pageImage.isNull()) {
    DrawRulers(painter);
    return;
  }
  const QPointF origin = Origin();
  const QRectF pageRect(origin, QSizeF(m_pageImage.size()) * m_zoom);
  painter.save();
  // Translating and scaling here makes one unit equal one image pixel for both the page and the
  // underlay.
  painter.translate(origin);
  painter.scale(m_zoom, m_zoom);
  if (!m_underlay.isNull()) {
    painter.save();
    // The underlay's transform is combined with the unit transform, so imageToUnits only has to
    // map underlay pixels to units.
    painter.setTransform(m_underlayToUnits, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPointF(0, 0), m_underlay);
    painter.restore();
    // The page over the scan: white lets the form show through, the text darkens it.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
  }
  // Below actual size the text stays legible when smoothed; at and above it, pixels stay pixels.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 1);
  painter.drawImage(QPointF(0, 0), m_pageImage);
  painter.restore();

  const CPageLayout& page = *m_document->Layout().m_page;
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Margins: where labels start, and where the right and bottom margins begin.
  painter.setPen(QPen(kMargin, 1, Qt::DashLine));
  painter.setBrush(Qt::NoBrush);
  const QRectF margins(
      UnitToView(QPointF(page.m_leftMargin, page.m_topMargin)),
      UnitToView(QPointF(page.m_width - page.m_rightMargin, page.m_height - page.m_bottomMargin)));
  painter.drawRect(margins);
  if (m_printable) {
    // Tenths of a millimetre on paper are half a unit at the output scale of a print.
    painter.setPen(QPen(kPrintable, 1, Qt::DotLine));
    // The printable rectangle is drawn only when a printer was chosen.
    painter.drawRect(QRectF(UnitToView(QPointF(m_printable->m_left / 2, m_printable->m_top / 2)),
                            UnitToView(QPointF(m_printable->m_right / 2, m_printable->m_bottom / 2))));
  }
  // Kinds the renderer never draws (lines, images) show as outlines, so that they can be found.
  for (int i = 0; i < m_document->LabelCount(); ++i) {
    const int kind = m_document->Label(i).m_kind;
    if (kind == kLabelStaticText || kind == kLabelFieldText) continue;
    painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DotLine));
    painter.drawRect(LabelViewRect(i));
  }
  // Marked labels get a thick red outline with hatching. They are drawn before the selection, so
  // the selection outline stays visible on top.
  for (int i : m_marked) {
    const QRectF r = LabelViewRect(i);
    painter.setPen(QPen(kMark, 2));
    painter.setBrush(QBrush(kMark, Qt::BDiagPattern));
    painter.drawRect(r);
  }
  painter.setBrush(Qt::NoBrush);
  for (int i : m_selection) {
    const QRectF r = LabelViewRect(i);
    painter.setPen(QPen(kSelection, 1, i == Current() ? Qt::SolidLine : Qt::DashLine));
    // The outline sits 1 px outside the label. The current label is drawn solid and the others
    // dashed.
    painter.drawRect(r.adjusted(-1, -1, 1, 1));
  }
  if (m_selection.size() == 1 && m_document->IsEditable(Current())) {
    painter.setPen(QPen(kSelection, 1));
    painter.setBrush(Qt::white);
    for (const QRectF& h : HandleRects(LabelViewRect(Current()))) painter.drawRect(h);
  }
  if (m_gesture == EGesture::kRubberBand) {
    painter.setPen(QPen(kSelection, 1, Qt::DashLine));
    painter.setBrush(QColor(kSelection.red(), kSelection.green(), kSelection.blue(), 40));
    painter.drawRect(m_rubberBand.normalized());
  }
  (void)pageRect;
  DrawRulers(painter);
}

void CPageView::DrawRulers(QPainter& painter) {
  const QRect view = viewport()->rect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xF4, 0xF4, 0xF4));
  painter.drawRect(QRect(0, 0, view.width(), kRuler));
  painter.drawRect(QRect(0, 0, kRuler, view.height()));
  painter.setPen(QColor(0x50, 0x50, 0x50));
  QFont font = painter.font();
  font.setPixelSize(9);
  painter.setFont(font);
  const QPointF origin = Origin();
  const double pixelsPerMm = kUnitsPerMm * m_zoom;
  // Every millimetre when there is room, else every five or ten.
  const int step = pixelsPerMm >= 4 ? 1 : pixelsPerMm >= 1 ? 5 : 10;
  const int firstX = static_cast<int>(std::floor((kRuler - origin.x()) / pixelsPerMm));
  const int lastX = static_cast<int>(std::ceil((view.width() - origin.x()) / pixelsPerMm));
  // The loop starts near the first visible millimetre, rounded to a multiple of step. Ticks that
  // would land on the vertical ruler are skipped by the x < kRuler test. Tick lengths are 10, 6
  // and 3 px for every 10th, 5th and other millimetre.
  for (int mm = firstX - firstX % step; mm <= lastX; mm += step) {
    const double x = origin.x() + mm * pixelsPerMm;
    if (x < kRuler) continue;
    const int length = mm % 10 == 0 ? 10 : mm % 5 == 0 ? 6 : 3;
    painter.drawLine(QPointF(x, kRuler - length), QPointF(x, kRuler));
    if (mm % 10 == 0) painter.drawText(QPointF(x + 2, 10), QString::number(mm));
  }
  const int firstY = static_cast<int>(std::floor((kRuler - origin.y()) / pixelsPerMm));
  const int lastY = static_cast<int>(std::ceil((view.height() - origin.y()) / pixelsPerMm));
  for (int mm = firstY - firstY % step; mm <= lastY; mm += step) {
    const double y = origin.y() + mm * pixelsPerMm;
    if (y < kRuler) continue;
    const int length = mm % 10 == 0 ? 10 : mm % 5 == 0 ? 6 : 3;
    painter.drawLine(QPointF(kRuler - length, y), QPointF(kRuler, y));
    if (mm % 10 == 0) painter.drawText(QPointF(1, y + 10), QString::number(mm));
  }
  // The corner square is painted last, covering where the two bands overlap.
  painter.fillRect(QRect(0, 0, kRuler, kRuler), QColor(0xE4, 0xE4, 0xE4));
  painter.drawText(QRect(0, 0, kRuler, kRuler), Qt::AlignCenter, QStringLiteral("mm"));
}

void CPageView::PickPoint() {
  m_picking = true;
  viewport()->setCursor(Qt::CrossCursor);
  setFocus(Qt::OtherFocusReason);
}

void CPageView::mousePressEvent(QMouseEvent* event) {
  // A pending pick consumes the next left press: it reports the point in units and does not touch
  // the selection.
  if (m_picking && event->button() == Qt::LeftButton) {
    m_picking = false;
    viewport()->unsetCursor();
    emit PointPicked(ViewToUnit(event->position()));
    return;
  }
  if (!m_document || event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  m_pressAt = event->position();
  m_dx = m_dy = 0;
  // Handles take priority over labels, so pressing a handle that lies over another label starts a
  // resize.
  if (const int handle = HitHandle(m_pressAt); handle >= 0) {
    m_gesture = EGesture::kResize;
    m_handle = handle;
    return;
  }
  const int hit = HitLabel(m_pressAt);
  const bool adding = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  // A press on empty space starts a rubber band. The old selection is cleared unless Ctrl or Shift
  // is held, in which case the band adds to it.
  if (hit < 0) {
    if (!adding) SetSelection({});
    m_gesture = EGesture::kRubberBand;
    m_rubberBand = QRectF(m_pressAt, m_pressAt);
    return;
  }
  std::vector<int> selection = m_selection;
  const auto at = std::find(selection.begin(), selection.end(), hit);
  // Ctrl or Shift on a label that is already selected removes it and starts no gesture.
  if (adding && at != selection.end()) {
    selection.erase(at);
    SetSelection(std::move(selection));
    m_gesture = EGesture::kNone;
    return;
  }
  if (at == selection.end()) {
    // A plain press on an unselected label replaces the selection. With Ctrl or Shift, the label
    // is added to it.
    if (!adding) selection.clear();
    selection.push_back(hit);
  } else {
    // The label pressed becomes the current one, the others stay selected.
    selection.erase(at);
    selection.push_back(hit);
  }
  SetSelection(std::move(selection));
  m_gesture = EGesture::kMove;
}

void CPageView::mouseMoveEvent(QMouseEvent* event) {
  if (m_gesture == EGesture::kNone) return;
  const QPointF delta = event->position() - m_pressAt;
  if (m_gesture == EGesture::kRubberBand) {
    m_rubberBand = QRectF(m_pressAt, event->position());
    viewport()->update();
    return;
  }
  const int dx = Units(delta.x(), m_zoom), dy = Units(delta.y(), m_zoom);
  // Render runs only when the offset changes by a whole unit, so moves within one unit cost
  // nothing.
  if (dx == m_dx && dy == m_dy) return;
  m_dx = dx;
  m_dy = dy;
  Render();
  viewport()->update();
}

void CPageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_gesture == EGesture::kNone) return;
  if (m_gesture == EGesture::kRubberBand) {
    const QRectF band = m_rubberBand.normalized();
    std::vector<int> selection =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier) ? m_selection : std::vector<int>{};
    // A band no wider and no taller than 2 px counts as a click and adds no labels. Otherwise each
    // label the band touches is appended in index order, skipping ones already present.
    if (band.width() > 2 || band.height() > 2) {
      for (int i = 0; i < m_document->LabelCount(); ++i) {
        if (band.intersects(LabelViewRect(i)) &&
            std::find(selection.begin(), selection.end(), i) == selection.end())
          selection.push_back(i);
      }
    }
    m_gesture = EGesture::kNone;
    SetSelection(std::move(selection));
    return;
  }
  // The pending labels must be read before the gesture and offset are reset, because PendingLabels
  // derives them from that state.
  const auto pending = PendingLabels();
  m_gesture = EGesture::kNone;
  m_dx = m_dy = 0;
  m_handle = -1;
  if (!pending.empty() && m_document->SetLabels(pending)) emit DocumentEdited();
  // Refresh runs even when nothing was written, so the page drops the drag preview and is redrawn
  // from the document.
  Refresh();
}

void CPageView::MoveSelection(int dx, int dy) {
  std::vector<std::pair<int, CLayoutLabel>> moved;
  // Non-editable labels are skipped. The rest go to the document in a single SetLabels call, which
  // makes them one edit.
  for (int i : m_selection) {
    if (!m_document->IsEditable(i)) continue;
    CLayoutLabel label = m_document->Label(i);
    label.m_left += dx;
    label.m_top += dy;
    moved.emplace_back(i, std::move(label));
  }
  if (!moved.empty() && m_document->SetLabels(moved)) {
    Refresh();
    emit DocumentEdited();
  }
}

bool CPageView::event(QEvent* event) {
  // Tab and Shift+Tab walk the labels instead of leaving the page.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_document &&
        m_document->LabelCount() > 0) {
      const int count = m_document->LabelCount();
      const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
      const int current = Current();
      // Indices wrap around. Example: with 5 labels, going back from 0 gives 4 and going forward
      // from 4 gives 0. The selection becomes that one label.
      const int next = current < 0 ? (back ? count - 1 : 0) : (current + (back ? count - 1 : 1)) % count;
      SetSelection({next});
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void CPageView::keyPressEvent(QKeyEvent* event) {
  if (!m_document) return QAbstractScrollArea::keyPressEvent(event);
  // Arrow keys move the selection by 1 unit, or by 10 with Shift.
  const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
  switch (event->key()) {
    case Qt::Key_Left:
      MoveSelection(-step, 0);
      break;
    case Qt::Key_Right:
      MoveSelection(step, 0);
      break;
    case Qt::Key_Up:
      MoveSelection(0, -step);
      break;
    case Qt::Key_Down:
      MoveSelection(0, step);
      break;
    case Qt::Key_Escape:
      // Escape cancels a pending pick first. Only when no pick is pending does it clear the
      // selection.
      if (m_picking) {
        m_picking = false;
        viewport()->unsetCursor();
        break;
      }
      SetSelection({});
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void CPageView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // 0.8 is the inverse of 1.25, so one notch in and one out returns to the same zoom. Without
    // Ctrl the wheel scrolls as usual.
    SetZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}
