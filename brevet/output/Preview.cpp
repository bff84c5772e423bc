/*
 * Paints the print preview of a ticket document into an off-screen surface that the view provides
 * and then puts on the window. DrawPreview limits the page range, sizes the buffer for the pages
 * in range, and restricts drawing to the buffer area that reaches the window. DrawPreviewPages
 * draws a header, then each page of the output range stacked downward, and canvas.m_offsetY
 * carries the position from step to step. The font, pen and colours each step selects are put back
 * when it ends, and an allocation failure stops drawing with the previous font restored.
 */
#include "brevet/output/Preview.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

namespace {

const ColorRef kSummaryColor = Rgb(192, 0, 0);
const ColorRef kCaptionColor = Rgb(200, 200, 200);

// Takes a fixed three ints (unused ones are ignored by the format), truncates the result at 255
// bytes and passes it through ModuleText.
std::string Format(const char* utf8Format, int a, int b = 0, int c = 0) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, utf8Format, a, b, c);
  return ModuleText(buffer);
}

}  // namespace

void ClampPreviewRange(CTicketDocument& document) { document.LimitLastPage(kPreviewMaxLastPage); }

// The buffer is the page width plus 10, and its height is each page's height plus a 20-pixel gap,
// plus 100 for the header. Three pages of height 500 give 3 * 520 + 100 = 1660. The sum is done in
// long long and clamped into int, and an empty range gives height 0.
CSize PreviewBufferSize(const CTicketDocument& document) {
  const CPageLayout& settings = *document.m_pageSettings;
  const long long width = static_cast<long long>(settings.m_width) + 10;
  long long height = 0;
  if (document.FirstPage() <= document.LastPage()) {
    height = (static_cast<long long>(document.LastPage()) - document.FirstPage() + 1) *
                 (static_cast<long long>(settings.m_height) + 20) +
             100;
  }
  auto clamp = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
  return CSize{clamp(width), clamp(height)};
}

void DrawPreview(CTicketDocument& document, CDrawSurface& windowDC, const CRect& clientRect,
                 CBasicView& view) {
  if (!document.m_pageSettings) return;
  ClampPreviewRange(document);
  const CSize size = PreviewBufferSize(document);
  // A null memDC means nothing is drawn, but EndDraw is still called.
  CDrawSurface* memDC = view.BeginDraw(CRect{0, 0, size.cx, size.cy}, windowDC, clientRect);
  {
    RenderCanvas canvas;
    canvas.m_hasVisibleArea = true;
    // Only what reaches the window is drawn: the rows and columns held before its part are not.
    const CRect held = view.HeldRect();
    // Only the left and top edges are pulled in to the client area; the right and bottom edges
    // stay those of the held rectangle.
    canvas.m_visibleArea = CRect{std::max(held.left, clientRect.left), std::max(held.top, clientRect.top),
                                 held.right, held.bottom};
    if (memDC) DrawPreviewPages(memDC, &document, canvas, 100);
  }
  view.EndDraw(clientRect);
}

bool DrawPreviewPages(CDrawSurface* memDC, CTicketDocument* document, RenderCanvas& canvas, int scale) {
  if (!document || !memDC) return false;
  // Reset so each repaint stacks the pages from the top of the buffer.
  canvas.m_offsetY = 0;
  const CPageLayout& settings = *document->m_pageSettings;
  std::unique_ptr<CSurfaceFont> pageFont;
  const CSurfaceFont* previousFont = nullptr;
  bool fontSelected = false;
  try {
    DrawPreviewHeader(canvas, scale, *memDC, *document);
    pageFont = CreatePreviewPageFont(*memDC, settings);
    // Falls back to the stock system font when the page font could not be created.
    previousFont = memDC->SelectFont(pageFont ? pageFont.get() : memDC->StockSystemFont());
    // Tells the handler whether a previous font is waiting to be restored; a failure before the
    // selection leaves the font untouched.
    fontSelected = true;
    const bool backgroundLoaded = LoadBackgroundImage(canvas, *memDC, settings);
    int number = 1;
    // number counts pages within the output range from 1, whatever the range's first document
    // page.
    document->WalkOutputRange([&](const CPreparedLayout& page) {
      DrawPreviewPage(canvas, *memDC, &page, *document, number, scale, backgroundLoaded);
      ++number;
    });
    memDC->SelectFont(previousFont);
    canvas.Release();
    return true;
  } catch (const std::bad_alloc&) {
    if (fontSelected) memDC->SelectFont(previousFont);
    canvas.Release();
    return false;
  }
}

void DrawPreviewHeader(RenderCanvas& canvas, int scale, CDrawSurface& memDC,
                       const CTicketDocument& document) {
  const ColorRef previous = memDC.SetTextColor(kSummaryColor);
  memDC.TextOut(30, 20,
                Format("预览显示 %d 至 %d 页，文档共有 %d 页", document.FirstPage() + 1,
                       document.LastPage() + 1, document.GetPageCount()));
  memDC.SetTextColor(previous);
  // The header takes 50 pixels, and a dash-dot-dot line at its bottom spans the scaled page width.
  canvas.m_offsetY += 50;
  // The pen is selected out again before the function ends, which the surface's ownership rule
  // needs before the unique_ptr deletes it.
  auto pen = memDC.CreatePen(EPenStyle::kDashDotDot, 1, kSummaryColor);
  const CSurfacePen* previousPen = memDC.SelectPen(pen.get());
  memDC.MoveTo(0, canvas.m_offsetY);
  memDC.LineTo(ScaleLength(scale, document.m_pageSettings->m_width), canvas.m_offsetY);
  memDC.SelectPen(previousPen);
}

bool DrawPreviewPage(RenderCanvas& canvas, CDrawSurface& memDC, const CPreparedLayout* page,
                     const CTicketDocument& document, int pageNumber, int scale, bool backgroundLoaded) {
  if (!page) return false;
  const CPageLayout& settings = *page->m_pageSettings;
  const int h = ScaleLength(scale, settings.m_height);
  const int w = ScaleLength(scale, settings.m_width);
  const int y = canvas.m_offsetY;
  // The frame with its shadow, and the caption below its top edge: skipped when they cannot
  // reach the window (the caption's height is well under 256 pixels).
  if (canvas.Reaches(CRect{0, y, AddClamped(w, 5), AddClamped(y + 5LL, h)})) {
    DrawPageFrame(h, canvas, memDC, w, backgroundLoaded);
  }
  // The caption is tested against a 256-pixel band starting 3 pixels below the page's top edge.
  if (canvas.Reaches(CRect{10, AddClamped(y, 3), INT_MAX, AddClamped(y, 3 + 256)})) {
    DrawPageCaption(canvas, memDC, pageNumber);
  }
  // Labels are drawn whether or not the frame or caption was drawn.
  DrawPreviewLabels(canvas, memDC, *page, document, scale);
  // The next page starts h + 20 lower: at y 50 with h 500 it starts at 570.
  canvas.m_offsetY = AddClamped(canvas.m_offsetY, h + 20LL);
  return true;
}

void DrawPageCaption(RenderCanvas& canvas, CDrawSurface& memDC, int pageNumber) {
  // Captions use the stock font, whatever page font is selected. The background mode is left
  // transparent afterwards.
  const CSurfaceFont* previousFont = memDC.SelectFont(memDC.StockSystemFont());
  memDC.SetBkMode(EBkMode::kTransparent);
  const ColorRef previousBk = memDC.SetBkColor(kCaptionColor);
  const ColorRef previousText = memDC.SetTextColor(kCaptionColor);
  memDC.TextOut(10, AddClamped(canvas.m_offsetY, 3), Format("第 %d 页", pageNumber));
  memDC.SetTextColor(previousText);
  memDC.SetBkColor(previousBk);
  memDC.SelectFont(previousFont);
}

std::unique_ptr<CSurfaceFont> CreatePreviewPageFont(CDrawSurface& memDC, const CPageLayout& settings) {
  CFontDescription d;
  d.m_height = settings.m_fontSize;
  // CFontDescription takes at most 31 bytes of face name.
  d.m_faceName = CutFaceName(settings.m_fontName);
  return memDC.CreateFont(d);
}

void DrawPreviewLabels(RenderCanvas& canvas, CDrawSurface& memDC, const CPreparedLayout& page,
                       const CTicketDocument& document, int scale) {
  const CPageLayout& settings = *page.m_pageSettings;
  // Non-printable labels go first and printable ones second, so the printable ones are painted on
  // top.
  for (const CLayoutLabel& label : page.m_labels) {
    if (!label.m_printable) DrawPreviewLabel(document, label, canvas, memDC, settings, scale);
  }
  for (const CLayoutLabel& label : page.m_labels) {
    if (label.m_printable) DrawPreviewLabel(document, label, canvas, memDC, settings, scale);
  }
}
