/*
 * Implements the control base's dispatch, drawing and event plumbing. AddProperty and AddMethod
 * fill one table, which Invoke searches by id, GetIDOfName by name, and GetTypeInfo turns into
 * type information. SetExtent replaces the window bitmap and drops its context, GetDC makes that
 * context on first use, and Draw repaints through OnDraw before copying into the host's context.
 * Extent and offset changes ask the site to repaint. A connection point exists only after
 * SetEventsType.
 */
#include "platform/ui/CControlBase.h"

#include <algorithm>

#include "platform/ui/MessageBox.h"

namespace platform::ui {

// In a widget host the control's messages are real message boxes.
CControlBase::CControlBase() { InstallMessageBoxes(); }

CControlBase::~CControlBase() {
  // Event sinks are let go before the window and its context are freed.
  if (m_events) m_events->DisconnectAll();
  m_windowDC.reset();  // the context paints on the window bitmap: it goes first
  m_window.reset();
}

void CControlBase::SetEventsType(const IID& iid) {
  m_events = std::make_unique<CConnectionPoint>(static_cast<IConnectionPointContainer&>(*this), iid);
}

HRESULT CControlBase::EnumConnectionPoints(std::vector<CRefPtr<IConnectionPoint>>* points) {
  if (!points) return E_POINTER;
  points->clear();
  if (m_events) points->push_back(CRefPtr<IConnectionPoint>(m_events.get()));
  return S_OK;
}

HRESULT CControlBase::FindConnectionPoint(const IID& iid, CRefPtr<IConnectionPoint>* point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!m_events || m_events->Iid() != iid) return CONNECT_E_NOCONNECTION;
  *point = CRefPtr<IConnectionPoint>(m_events.get());
  return S_OK;
}

HRESULT CControlBase::GetTypeInfo(CRefPtr<CTypeInfo>* info) {
  if (!info) return E_POINTER;
  CTypeDesc desc;
  desc.m_guid = m_dispatchIid;
  desc.m_name = m_dispatchName;
  desc.m_kind = TypeKind::Dispatch;
  for (const CEntry& e : m_entries) {
    CTypeMember member;
    member.m_dispId = e.m_id;
    member.m_name = e.m_name;
    member.m_kind = e.m_kind;
    member.m_type = e.m_type;
    desc.m_members.push_back(std::move(member));
  }
  *info = CTypeInfo::Create(std::move(desc));
  return S_OK;
}

HRESULT CControlBase::GetIDOfName(std::u16string_view name, DISPID* id) {
  if (!id) return E_POINTER;
  // Only ASCII letters fold, so "Caption" matches "CAPTION"; with duplicate names the first entry
  // added wins.
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; };
  for (const CEntry& e : m_entries) {
    if (e.m_name.size() == name.size() &&
        std::equal(name.begin(), name.end(), e.m_name.begin(),
                   [&](char16_t a, char16_t b) { return lower(a) == lower(b); })) {
      *id = e.m_id;
      return S_OK;
    }
  }
  *id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

const CControlBase::CEntry* CControlBase::Find(DISPID id) const {
  // Linear search in the order entries were added; with duplicate ids the first one is used.
  for (const CEntry& e : m_entries) {
    if (e.m_id == id) return &e;
  }
  return nullptr;
}

HRESULT CControlBase::Invoke(DISPID id, std::uint16_t flags, std::span<const CVariant> args,
                             CVariant* result) {
  const CEntry* e = Find(id);
  if (!e) return DISP_E_MEMBERNOTFOUND;
  // A reference to the control keeps it alive through a call that ends in its last release.
  CRefPtr<IDispatch> self(this);
  if (e->m_kind == MemberKind::Property) {
    if (flags & DISPATCH_PROPERTYPUT) {
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      CVariant value;
      // A failed conversion is returned as is, and the setter is not called.
      const HRESULT hr = VariantChangeType(args[0], e->m_type, &value);
      if (hr != S_OK) return hr;
      e->m_put(value);
      return S_OK;
    }
    if (flags & DISPATCH_PROPERTYGET) {
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      CVariant value = e->m_get();
      if (result) *result = std::move(value);
      return S_OK;
    }
    // A property reached without a get or put flag counts as missing.
    return DISP_E_MEMBERNOTFOUND;
  }
  // Methods take no arguments and give back an empty variant.
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (!args.empty()) return DISP_E_BADPARAMCOUNT;
  e->m_call();
  if (result) *result = CVariant();
  return S_OK;
}

HRESULT CControlBase::SetSite(IControlSite* site) {
  m_site = CRefPtr<IControlSite>(site);
  return S_OK;
}

HRESULT CControlBase::SetExtent(int width, int height) {
  if (width < 0 || height < 0) return E_INVALIDARG;
  // A repeat of the current size returns at once, unless the size has area and no bitmap is held;
  // a zero width or height needs no bitmap.
  if (width == m_width && height == m_height && (m_window || width == 0 || height == 0)) return S_OK;
  std::unique_ptr<gdi::CGdiBitmap> window;
  // A size without area leaves no bitmap, so GetDC returns null and Draw paints nothing.
  if (width > 0 && height > 0) {
    window = gdi::CGdiBitmap::Create(width, height);
    if (!window) return E_OUTOFMEMORY;
  }
  // The context is dropped before the bitmap it paints on is replaced.
  m_windowDC.reset();
  m_window = std::move(window);
  m_width = width;
  m_height = height;
  InvalidateControl();
  return S_OK;
}

HRESULT CControlBase::SetViewOffset(int x, int y) {
  if (x < 0 || y < 0) return E_INVALIDARG;
  // Only a real change asks the site to repaint.
  if (x == m_offsetX && y == m_offsetY) return S_OK;
  m_offsetX = x;
  m_offsetY = y;
  InvalidateControl();
  return S_OK;
}

gdi::CGdiContext* CControlBase::GetDC() {
  if (!m_window) return nullptr;
  // Made on first use and kept until SetExtent drops it.
  if (!m_windowDC) m_windowDC = gdi::CGdiContext::CreateForBitmap(*m_window);
  return m_windowDC.get();
}

HRESULT CControlBase::Draw(gdi::CGdiContext& dc, const gdi::CRect& bounds) {
  gdi::CGdiContext* window = GetDC();
  if (!window) return S_OK;
  // Keeps the control alive while OnDraw runs.
  CRefPtr<IDispatch> self(this);
  OnDraw(*window, GetClientRect());
  // The copy is clipped to the smaller of bounds and window: bounds 200 x 80 over a 150 x 100
  // window copy 150 x 80 from the window's origin.
  const int width = std::min(bounds.Width(), m_width);
  const int height = std::min(bounds.Height(), m_height);
  if (width > 0 && height > 0) dc.BitBlt(bounds.left, bounds.top, width, height, *window, 0, 0);
  return S_OK;
}

HRESULT CControlBase::GetNaturalExtent(int* width, int* height) {
  if (!width || !height) return E_POINTER;
  const gdi::CSize size = NaturalExtent();
  *width = size.cx;
  *height = size.cy;
  return S_OK;
}

void CControlBase::InvalidateControl() {
  if (m_site) m_site->InvalidateControl(nullptr);
}

void CControlBase::OnDraw(gdi::CGdiContext& dc, const gdi::CRect& bounds) {
  // The default paints the client rectangle white.
  dc.FillSolidRect(bounds, gdi::Rgb(255, 255, 255));
}

void CControlBase::AddProperty(DISPID id, std::u16string name, VARTYPE type, Getter get, Setter put) {
  // Entries keep the order they were added; duplicate ids are not checked.
  m_entries.push_back({id, std::move(name), MemberKind::Property, type, std::move(get), std::move(put), {}});
}

void CControlBase::AddMethod(DISPID id, std::u16string name, Method call) {
  m_entries.push_back({id, std::move(name), MemberKind::Method, VT_VOID, {}, {}, std::move(call)});
}

void CControlBase::SetDispatchType(const GUID& iid, std::u16string name) {
  m_dispatchIid = iid;
  m_dispatchName = std::move(name);
}

}  // namespace platform::ui
