#include "platform/browser/ControlWindow.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QtMath>
#include <algorithm>

#include "platform/gdi/BitmapImage.h"
#include "platform/gdi/CGdiContext.h"

namespace platform {

// The control's way back to its window. It may outlive the window (the control keeps it until it
// is given another site), so it holds the window weakly.
class CControlWindow::CSite : public CUnknownImpl<IControlSite> {
 public:
  explicit CSite(CControlWindow* window) : m_window(window) {}
  void InvalidateControl(const gdi::CRect*) override {
    if (m_window) m_window->Invalidate();
  }

 private:
  QPointer<CControlWindow> m_window;
};

CControlWindow::CControlWindow(QWidget* surface, CRefPtr<IControlView> view)
    : QWidget(surface), m_view(std::move(view)), m_site(new CSite(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  hide();
  if (m_view) m_view->SetSite(m_site.Get());
}

CControlWindow::~CControlWindow() {
  if (m_view) m_view->SetSite(nullptr);
}

void CControlWindow::Place(const QRect& box, const QRect& visible, double zoom) {
  if (box.width() <= 0 || box.height() <= 0) {
    hide();
    return;
  }
  // The control's window, and with it both pictures of it, is at most as large as the viewport:
  // an element of any size costs no more than one that fills the page.
  m_box = box.size();
  QSize extent = box.size();
  if (const QWidget* surface = parentWidget(); surface != nullptr && !surface->size().isEmpty() && zoom > 0) {
    extent = extent.boundedTo(QSize(qCeil(surface->width() / zoom), qCeil(surface->height() / zoom)));
  }
  if (extent != m_extent) {
    m_extent = extent;
    if (m_view) m_view->SetExtent(m_extent.width(), m_extent.height());
    m_dirty = true;
  }
  const QRect shown = box.intersected(visible);
  if (shown.isEmpty()) {
    hide();
    return;
  }
  const auto scaled = [zoom](const QRect& r) {
    return QRect(qRound(r.x() * zoom), qRound(r.y() * zoom), qRound(r.width() * zoom),
                 qRound(r.height() * zoom));
  };
  m_zoom = zoom;
  const QRect target = scaled(shown);
  // The control draws the part of its element in sight: its window starts where the visible part
  // does, kept inside the element.
  const QPoint offset(std::clamp(shown.x() - box.x(), 0, box.width() - m_extent.width()),
                      std::clamp(shown.y() - box.y(), 0, box.height() - m_extent.height()));
  if (offset != m_offset) {
    m_offset = offset;
    if (m_view) m_view->SetViewOffset(m_offset.x(), m_offset.y());
    m_dirty = true;
  }
  m_origin = scaled(QRect(box.topLeft() + m_offset, m_extent)).topLeft() - target.topLeft();
  if (geometry() != target) setGeometry(target);
  if (isHidden()) {
    raise();
    show();
  }
  update();
}

void CControlWindow::Invalidate() {
  m_dirty = true;
  update();
}

void CControlWindow::PaintPending() {
  if (m_dirty && isVisible()) repaint();
}

QImage CControlWindow::Picture() {
  if (m_dirty && m_view && !m_extent.isEmpty()) {
    auto bitmap = gdi::CGdiBitmap::Create(m_extent.width(), m_extent.height());
    if (bitmap) {
      auto dc = gdi::CGdiContext::CreateForBitmap(*bitmap);
      m_view->Draw(*dc, gdi::CRect{0, 0, m_extent.width(), m_extent.height()});
      dc.reset();
      m_picture = gdi::BitmapImage(*bitmap);  // shares the pixels, which outlive the bitmap
    }
    m_dirty = false;
  }
  return m_picture;
}

QImage CControlWindow::PrintPicture() {
  // Some twenty sheets of a page-wide element (64 MB of picture); an element of absurd size costs
  // no more than this.
  constexpr int kMaxPrintedPixels = 2048 * 8192;
  QSize whole = m_box;
  if (whole.isEmpty() || !m_view) return Picture();
  if (qint64(whole.width()) * whole.height() > kMaxPrintedPixels)
    whole.setHeight(std::max(1, kMaxPrintedPixels / std::max(1, whole.width())));
  if (whole == m_extent) return Picture();
  // The control draws its window only: for a moment its window is the element's whole box.
  QImage picture;
  m_view->SetViewOffset(0, 0);
  if (m_view->SetExtent(whole.width(), whole.height()) == S_OK) {
    if (auto bitmap = gdi::CGdiBitmap::Create(whole.width(), whole.height())) {
      auto dc = gdi::CGdiContext::CreateForBitmap(*bitmap);
      m_view->Draw(*dc, gdi::CRect{0, 0, whole.width(), whole.height()});
      dc.reset();
      picture = gdi::BitmapImage(*bitmap);
    }
  }
  m_view->SetExtent(m_extent.width(), m_extent.height());
  m_view->SetViewOffset(m_offset.x(), m_offset.y());
  m_dirty = true;
  return picture.isNull() ? Picture() : picture;
}

void CControlWindow::paintEvent(QPaintEvent*) {
  Picture();
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (m_picture.isNull()) return;
  // One picture pixel a CSS pixel; scaled when the page is zoomed.
  if (qFuzzyCompare(m_zoom, 1.0)) {
    painter.drawImage(m_origin, m_picture);
  } else {
    painter.drawImage(QRectF(m_origin, QSizeF(m_picture.size()) * m_zoom), m_picture);
  }
}

}  // namespace platform
