/*
 * Implements CDrawSurface's Do hooks over a platform GDI context, which it either owns or borrows.
 * Both constructors set m_context, and every hook works through it. The last bitmap, font and pen
 * that were selected are kept, so each Select hook can return the previous one. DoSelectedBitmap
 * can also report the current bitmap without changing it.
 */
#pragma once
// The drawing surface over the platform's device contexts: code-page texts become UTF-8 here,
// everything else passes through.

#include <memory>

#include "brevet/output/CDrawSurface.h"
#include "platform/gdi/CGdiContext.h"

class CGdiSurface : public CDrawSurface {
 public:
  explicit CGdiSurface(std::unique_ptr<platform::gdi::CGdiContext> context);
  explicit CGdiSurface(platform::gdi::CGdiContext& context);  // not owned
  ~CGdiSurface() override;

  // A printer surface, or null when no printer context can be made for the device.
  static std::unique_ptr<CGdiSurface> CreatePrinter(const platform::gdi::CDeviceNames& names,
                                                    const platform::gdi::CDeviceMode& mode);

 protected:
  std::unique_ptr<CDrawSurface> DoCreateCompatibleSurface() override;
  std::unique_ptr<CSurfaceBitmap> DoCreateCompatibleBitmap(int width, int height) override;
  std::unique_ptr<CSurfaceBitmap> DoLoadBitmapFile(const std::string& path) override;
  CSurfaceBitmap* DoSelectBitmap(CSurfaceBitmap* bitmap) override;
  CSurfaceBitmap* DoSelectedBitmap() const override { return m_bitmap; }
  std::unique_ptr<CSurfaceFont> DoCreateFont(const CFontDescription& description) override;
  const CSurfaceFont* DoStockSystemFont() override;
  const CSurfaceFont* DoSelectFont(const CSurfaceFont* font) override;
  std::unique_ptr<CSurfacePen> DoCreatePen(EPenStyle style, int width, ColorRef color) override;
  const CSurfacePen* DoSelectPen(const CSurfacePen* pen) override;
  ColorRef DoSetTextColor(ColorRef color) override;
  ColorRef DoSetBkColor(ColorRef color) override;
  EBkMode DoSetBkMode(EBkMode mode) override;
  int DoSetTextCharacterExtra(int extra) override;
  void DoFillSolidRect(const CRect& rect, ColorRef color) override;
  void DoDraw3dRect(const CRect& rect, ColorRef topLeft, ColorRef bottomRight) override;
  void DoMoveTo(int x, int y) override;
  void DoLineTo(int x, int y) override;
  int DoDrawText(std::string_view text, CRect& rect, unsigned format) override;
  void DoTextOut(int x, int y, std::string_view text) override;
  CSize DoGetTextExtent(std::string_view text) override;
  bool DoStretchBlt(int x, int y, int width, int height, CDrawSurface& source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight) override;
  int DoStartDoc(std::string_view docName) override;
  int DoStartPage() override;
  void DoSetPaperTransform(const platform::gdi::CPaperTransform& transform) override;
  int DoEndPage() override;
  int DoEndDoc() override;

 private:
  // Set only by the owning constructor, and null when the context is borrowed.
  std::unique_ptr<platform::gdi::CGdiContext> m_owned;
  // The context every hook uses, whether or not it is owned.
  platform::gdi::CGdiContext* m_context;
  // The last bitmap that DoSelectBitmap accepted. It is not owned, so its owner must keep it alive
  // while it is selected.
  CSurfaceBitmap* m_bitmap = nullptr;
  // Starts at the shared stock font and changes only when a font of this surface type is selected.
  const CSurfaceFont* m_font = nullptr;
  // The last pen given to DoSelectPen, whatever its type; not owned.
  const CSurfacePen* m_pen = nullptr;
};
