/*
 * Gives the preview a white memory surface sized to the part of the buffer the window can show. It
 * later copies that part to the window and frees it. Each BeginDraw first frees whatever an
 * earlier one held.
 */
#include "brevet/output/CBasicView.h"

#include <algorithm>

CBasicView::~CBasicView() { Free(); }

CDrawSurface* CBasicView::BeginDraw(const CRect& bufferRect, CDrawSurface& target, const CRect& visibleRect) {
  Free();
  m_bufferRect = bufferRect;
  m_targetDC = &target;
  m_memDC = target.CreateCompatibleSurface();
  if (!m_memDC) return nullptr;
  // The window shows visibleRect of the buffer; nothing right of or below it is shown.
  const int width = std::max(0, std::min(bufferRect.Width(), visibleRect.right));
  const int height = std::max(0, std::min(bufferRect.Height(), visibleRect.bottom));
  m_bitmap = m_memDC->CreateCompatibleBitmap(width, height);
  if (m_bitmap) {
    m_oldBitmap = m_memDC->SelectBitmap(m_bitmap.get());
    m_heldRect = CRect{0, 0, width, height};
  } else {
    m_oldBitmap = nullptr;
    m_heldRect = CRect{};
  }
  m_memDC->FillSolidRect(CRect{0, 0, width, height}, Rgb(255, 255, 255));
  return m_memDC.get();
}

void CBasicView::EndDraw(const CRect& visibleRect) {
  if (m_memDC && m_targetDC && m_bitmap) {
    // Clipped to what the bitmap holds beyond visibleRect's origin, so a window scrolled past it
    // copies nothing.
    const int width = std::min(visibleRect.Width(), m_heldRect.right - visibleRect.left);
    const int height = std::min(visibleRect.Height(), m_heldRect.bottom - visibleRect.top);
    if (width > 0 && height > 0)
      m_targetDC->BitBlt(0, 0, width, height, *m_memDC, visibleRect.left, visibleRect.top);
  }
  Free();
}

void CBasicView::Free() {
  // The original bitmap is selected back before the surface and the bitmap are destroyed.
  if (m_memDC && m_bitmap) m_memDC->SelectBitmap(m_oldBitmap);
  m_oldBitmap = nullptr;
  m_memDC.reset();
  m_bitmap.reset();
  m_targetDC = nullptr;
  m_heldRect = CRect{};
}
