#pragma once
// The preview's off-screen buffer. Only the part of the buffer that the window shows is held in
// memory: the pages are drawn at their full-buffer coordinates, and whatever falls outside the
// window is clipped away, so the window shows exactly what a buffer of the whole stack would give.

#include <memory>

#include "brevet/output/CDrawSurface.h"

class CBasicView {
 public:
  CBasicView() = default;
  ~CBasicView();
  CBasicView(const CBasicView&) = delete;
  CBasicView& operator=(const CBasicView&) = delete;

  // Returns the buffer's memory surface, cleared to white. visibleRect is the window's client
  // rectangle, the part of the buffer it shows; the buffer holds the rows and columns of
  // bufferRect that can reach it.
  CDrawSurface* BeginDraw(const CRect& bufferRect, CDrawSurface& target, const CRect& visibleRect);
  // Copies the visible part to the target at (0, 0) and frees the buffer.
  void EndDraw(const CRect& visibleRect);
  // The buffer area that is held in memory (empty when no bitmap could be made).
  const CRect& HeldRect() const { return m_heldRect; }

  CRect m_bufferRect;
  std::unique_ptr<CDrawSurface> m_memDC;
  std::unique_ptr<CSurfaceBitmap> m_bitmap;
  CSurfaceBitmap* m_oldBitmap = nullptr;
  CDrawSurface* m_targetDC = nullptr;

 private:
  void Free();
  CRect m_heldRect;
};
