/*
 * Holds the browser control so that it fills this widget, registers the widget as the control's
 * event sink, and turns the control's events into work. New-window requests go through the
 * NewWindow callback, title changes and window-closing requests become signals, and each
 * navigation start fits the top-level frame to the size the browser reports. resizeEvent keeps the
 * browser covering the view, except for the one resize that FitFrameToBrowser causes, which it
 * flags in m_bSkipNextSize. The destructor clears the sink before the view goes.
 */
#include "client/WebBrowserView.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

#include "client/Resource.h"

CWebBrowserView::CWebBrowserView(QWidget* parent, NewWindow newWindow)
    : QWidget(parent), m_newWindow(std::move(newWindow)), m_wndBrowser(this) {
  setObjectName(QStringLiteral("view%1").arg(AFX_IDW_VIEW));
  setProperty("dlgCtrlId", AFX_IDW_VIEW);
  m_wndBrowser.setObjectName(QStringLiteral("browser%1").arg(AFX_IDW_BROWSER));
  m_wndBrowser.setProperty("dlgCtrlId", AFX_IDW_BROWSER);
  m_wndBrowser.setGeometry(rect());
  m_wndBrowser.show();
  m_wndBrowser.SetRegisterAsBrowser(true);
  m_wndBrowser.SetEventSink(this);
}

CWebBrowserView::~CWebBrowserView() { m_wndBrowser.SetEventSink(nullptr); }

void CWebBrowserView::resizeEvent(QResizeEvent* event) {
  if (m_bSkipNextSize) {
    // Right after a fit the browser keeps the size it reported.
    m_bSkipNextSize = false;
    return;
  }
  QWidget::resizeEvent(event);
  m_wndBrowser.setGeometry(rect());
}

void CWebBrowserView::OnBrowserEvent(platform::CWebBrowser&, int dispId, QVariantList& args) {
  switch (dispId) {
    case platform::DISPID_NEWWINDOW2:
      OnNewWindow2(args);
      break;
    case platform::DISPID_TITLECHANGE:
      OnTitleChange(args.value(0));
      break;
    case platform::DISPID_BEFORENAVIGATE2:
      FitFrameToBrowser();
      break;
    case platform::DISPID_WINDOWCLOSING:
      emit CloseRequested();
      break;
    default:
      break;
  }
}

void CWebBrowserView::OnNewWindow2(QVariantList& args) {
  CWebBrowserView* view = m_newWindow ? m_newWindow(*this) : nullptr;
  if (view == nullptr) return;
  // The first argument is an in/out slot: writing the new view's browser object there hands the
  // page's new window to that browser. With no callback, or a null view, the argument stays as the
  // engine passed it.
  args[0] = QVariant::fromValue(view->Browser().Application());
}

void CWebBrowserView::OnTitleChange(const QVariant& text) {
  // An absent or null title sends no signal.
  if (!text.isValid() || text.isNull()) return;
  emit TitleChanged(text.toString());
}

void CWebBrowserView::FitFrameToBrowser() {
  QWidget* frame = window();
  if (frame == this) return;
  const QRect frameRect = frame->frameGeometry();
  const QRect viewRect(mapToGlobal(QPoint(0, 0)), size());
  const int width = m_wndBrowser.Width();
  const int height = m_wndBrowser.Height();
  const int dw = viewRect.width() - width;
  const int dh = viewRect.height() - height;
  // Differences of 20 pixels or less both ways are ignored. With an 800x600 view and a reported
  // 1024x768, dw is -224 and dh is -168, so the frame is refitted.
  if (qAbs(dh) <= 20 && qAbs(dw) <= 20) return;

  // The browser takes the size it reported and keeps it through the frame's resize.
  m_wndBrowser.resize(width, height);
  m_bSkipNextSize = true;
  // The frame's border and caption sizes are measured before anything changes; the centring below
  // needs the outer size.
  const QSize decoration = frameRect.size() - frame->geometry().size();
  frame->hide();
  frame->setWindowState(Qt::WindowNoState);
  // The decorations stay as they are, so the client area changes by the difference.
  frame->setGeometry(QRect(frame->geometry().topLeft(), frame->geometry().size() - QSize(dw, dh)));
  // Centred within the work area of its monitor, as a window without owner is.
  if (const QScreen* screen =
          frame->screen() != nullptr ? frame->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    const QSize outer = frame->size() + decoration;
    // For a work area at 0,0 of 1920x1040 and an outer size of 1040x800, the frame moves to
    // 440,120.
    frame->move(area.x() + (area.width() - outer.width()) / 2,
                area.y() + (area.height() - outer.height()) / 2);
  }
  frame->show();
}
