#pragma once
// How a host shows a control it created: the control draws into a device context the host gives,
// and asks its site for a repaint whenever its picture changes.
#include "platform/com/Unknown.h"

namespace platform::gdi {
class CGdiContext;
struct CRect;
}  // namespace platform::gdi

namespace platform {

// Implemented by the host.
class IControlSite : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{5E0C7A51-3D0B-4C7E-9A43-2B8F6E1D0A01}");
  // The control's picture changed in area (control coordinates; null: all of it). The host
  // repaints later by calling IControlView::Draw, never from inside this call.
  virtual void InvalidateControl(const gdi::CRect* area) = 0;

 protected:
  ~IControlSite() = default;
};

// Implemented by the control.
class IControlView : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{5E0C7A51-3D0B-4C7E-9A43-2B8F6E1D0A02}");
  // The control keeps a reference to the site until it is given another one or null.
  virtual HRESULT SetSite(IControlSite* site) = 0;
  // Size of the control's window in pixels.
  virtual HRESULT SetExtent(int width, int height) = 0;
  // Draws the control into dc; bounds is the control's rectangle in dc's coordinates.
  virtual HRESULT Draw(gdi::CGdiContext& dc, const gdi::CRect& bounds) = 0;
  // Where the window's top-left corner lies in the control's whole picture: a host whose window
  // shows only the part of a larger element that can be seen asks for that part (0, 0: the top).
  virtual HRESULT SetViewOffset(int x, int y) = 0;

 protected:
  ~IControlView() = default;
};

}  // namespace platform
