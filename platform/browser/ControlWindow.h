#pragma once
// The window of a control in a page: a native widget laid over the page at the place of the
// control's element. The control draws into it (IControlView) and asks for repaints through its
// site. Page script cannot read these pixels: they never enter the page.
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include "platform/com/ControlView.h"

namespace platform {

class CControlWindow : public QWidget {
  Q_OBJECT

 public:
  // surface: the widget whose top-left corner is the page viewport's.
  CControlWindow(QWidget* surface, CRefPtr<IControlView> view);
  ~CControlWindow() override;

  // The element's content box and the part of it that can be seen, in the page's CSS pixels;
  // zoom: device-independent pixels per CSS pixel. An empty box hides the window.
  void Place(const QRect& box, const QRect& visible, double zoom);
  // Draws the control now if it asked for a repaint, so that a call returns with its picture shown.
  void PaintPending();
  // The control's picture at the element's whole size, one pixel a CSS pixel, for print: on paper
  // the element may be taller than the window that shows it (at most a bounded area; what lies
  // past it stays white).
  QImage PrintPicture();
  // The element's box, CSS pixels.
  QSize ElementSize() const { return m_box; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class CSite;
  void Invalidate();
  QImage Picture();

  CRefPtr<IControlView> m_view;
  CRefPtr<CSite> m_site;
  QImage m_picture;  // the control's whole window, at most the viewport's size
  QSize m_extent;    // the control's window size, CSS pixels
  QSize m_box;       // the element's box, CSS pixels
  QPoint m_offset;   // where the control's window starts in the element, CSS pixels
  QPoint m_origin;   // where the control's window starts, relative to this widget
  double m_zoom = 1.0;
  bool m_dirty = true;
};

}  // namespace platform
