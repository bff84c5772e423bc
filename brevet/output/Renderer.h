#pragma once
// The page renderer: label geometry, label fonts, the page frame and the background picture,
// shared by the preview and the print job.

#include <memory>
#include <string>
#include <string_view>

#include "brevet/fill/CTicketDocument.h"
#include "brevet/output/CDrawSurface.h"
#include "brevet/output/Calibration.h"

// What one preview or print pass carries from page to page.
struct RenderCanvas {
  RenderCanvas() = default;
  ~RenderCanvas() { Release(); }
  RenderCanvas(const RenderCanvas&) = delete;
  RenderCanvas& operator=(const RenderCanvas&) = delete;

  int m_offsetY = 0;                             // top of the page being drawn (device units)
  std::unique_ptr<CDrawSurface> m_backgroundDC;  // holds the background bitmap once loaded
  std::unique_ptr<CSurfaceBitmap> m_backgroundBitmap;
  // Set by the preview: only what meets this rectangle can reach the window.
  // Set by a print job: the printer's calibration, applied to every page on paper.
  CCalibration m_calibration;
  bool m_hasVisibleArea = false;
  CRect m_visibleArea;

  bool Reaches(const CRect& r) const { return !m_hasVisibleArea || r.Intersects(m_visibleArea); }
  // Selects the bitmap out of the background context and deletes both.
  void Release();
};

// a + b, clamped to the int range: template numbers are any 32-bit value.
int AddClamped(long long a, long long b);
// s x v / 100, the product first, truncated toward zero (clamped to the int range).
int ScaleLength(int scale, int value);
// A face name cut to 31 bytes, never inside a double-byte character.
std::string CutFaceName(std::string_view faceName);
// Code-page copy of a UTF-8 text of the module (captions, summary line, document name).
std::string ModuleText(std::string_view utf8);

bool LoadBackgroundImage(RenderCanvas& canvas, CDrawSurface& target, const CPageLayout& pageSettings);
void DrawPageFrame(int height, RenderCanvas& canvas, CDrawSurface& dc, int width, bool drawBackground);
bool DrawPreviewLabel(const CTicketDocument& document, const CLayoutLabel& label, RenderCanvas& canvas,
                      CDrawSurface& dc, const CPageLayout& pageSettings, int scale);
bool PrintPage(CDrawSurface& printerDC, const CPreparedLayout* page, RenderCanvas& canvas,
               const CTicketDocument& document, bool drawBackground, int scale);
void DrawSpacedText(CDrawSurface& dc, std::string_view text, unsigned format, CRect rect);
CSize MeasureText(CDrawSurface& dc, std::string_view text);

// The label's rectangle in device units; offsetY is added to its top.
CRect LabelRect(const CLayoutLabel& label, const CPageLayout& pageSettings, int scale, int offsetY);
