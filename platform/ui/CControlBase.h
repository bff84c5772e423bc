#pragma once
// The base of a windowed control: its window (a picture of its client area that it draws into),
// repaint through its site, the modified flag, a dispatch table by dispatch id with property
// get, property put and method call, and the connection point of its event interface.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/ControlView.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"
#include "platform/gdi/CGdiContext.h"

namespace platform::ui {

// The size a control would like its window to have (0 x 0: no preference).
class IViewExtent : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{5E0C7A51-3D0B-4C7E-9A43-2B8F6E1D0A11}");
  virtual HRESULT GetNaturalExtent(int* width, int* height) = 0;

 protected:
  ~IViewExtent() = default;
};

class CControlBase : public CUnknownImpl<IDispatch, IControlView, IViewExtent, IConnectionPointContainer> {
 public:
  // IDispatch
  HRESULT GetTypeInfo(CRefPtr<CTypeInfo>* info) override;
  HRESULT GetIDOfName(std::u16string_view name, DISPID* id) override;
  HRESULT Invoke(DISPID id, std::uint16_t flags, std::span<const CVariant> args, CVariant* result) override;

  // IControlView
  HRESULT SetSite(IControlSite* site) override;
  HRESULT SetExtent(int width, int height) override;
  HRESULT SetViewOffset(int x, int y) override;
  // Repaints the window (OnDraw) and copies it into dc at bounds.
  HRESULT Draw(gdi::CGdiContext& dc, const gdi::CRect& bounds) override;

  // IViewExtent
  HRESULT GetNaturalExtent(int* width, int* height) override;

  // IConnectionPointContainer: one point, for the event interface the control declared.
  HRESULT EnumConnectionPoints(std::vector<CRefPtr<IConnectionPoint>>* points) override;
  HRESULT FindConnectionPoint(const IID& iid, CRefPtr<IConnectionPoint>* point) override;

  // The control's window: its client rectangle, and a device context for it (null while the
  // window has no area). The context stays valid until the extent changes.
  gdi::CRect GetClientRect() const { return gdi::CRect{0, 0, m_width, m_height}; }
  // The part of the control's whole picture the window shows: the client rectangle at the view
  // offset.
  gdi::CRect GetViewRect() const {
    return gdi::CRect{m_offsetX, m_offsetY, m_offsetX + m_width, m_offsetY + m_height};
  }
  gdi::CGdiContext* GetDC();
  const gdi::CGdiBitmap* WindowBitmap() const { return m_window.get(); }
  // Asks the site to repaint the whole control later.
  void InvalidateControl();
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }
  bool IsModified() const { return m_modified; }

 protected:
  CControlBase();
  ~CControlBase() override;

  // Paints the control into its window context; bounds is the client rectangle.
  virtual void OnDraw(gdi::CGdiContext& dc, const gdi::CRect& bounds);
  virtual gdi::CSize NaturalExtent() const { return gdi::CSize{}; }

  using Getter = std::function<CVariant()>;
  using Setter = std::function<void(const CVariant&)>;
  using Method = std::function<void()>;
  // Members of the dispatch interface. Put values arrive converted to type.
  void AddProperty(DISPID id, std::u16string name, VARTYPE type, Getter get, Setter put);
  void AddMethod(DISPID id, std::u16string name, Method call);
  // Identity of the dispatch interface in the type information.
  void SetDispatchType(const GUID& iid, std::u16string name);
  // The control's event interface: hosts connect their sinks to it.
  void SetEventsType(const IID& iid);
  // The connection point of the event interface; null before SetEventsType.
  CConnectionPoint* EventsConnectionPoint() { return m_events.get(); }

 private:
  struct CEntry {
    DISPID m_id;
    std::u16string m_name;
    MemberKind m_kind;
    VARTYPE m_type;
    Getter m_get;
    Setter m_put;
    Method m_call;
  };
  const CEntry* Find(DISPID id) const;

  std::vector<CEntry> m_entries;
  GUID m_dispatchIid{};
  std::u16string m_dispatchName;
  CRefPtr<IControlSite> m_site;
  int m_width = 0;
  int m_height = 0;
  int m_offsetX = 0;
  int m_offsetY = 0;
  std::unique_ptr<gdi::CGdiBitmap> m_window;
  std::unique_ptr<gdi::CGdiContext> m_windowDC;
  bool m_modified = false;
  std::unique_ptr<CConnectionPoint> m_events;
};

}  // namespace platform::ui
