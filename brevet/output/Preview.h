#pragma once
// The preview: a summary line, then the pages of the document's output range (at most twenty)
// stacked at one pixel per template unit, each framed, numbered and with its labels.

#include "brevet/output/CBasicView.h"
#include "brevet/output/Renderer.h"

constexpr int kPreviewMaxLastPage = 19;

// Narrows the document's output range to the pages a preview shows.
void ClampPreviewRange(CTicketDocument& document);

// Size of the whole preview stack for the document's current output range (after the clamp).
CSize PreviewBufferSize(const CTicketDocument& document);

// Draws the preview of document into the window surface, which shows the part clientRect of the
// preview stack at its (0, 0).
// Clamps the document's last page index to 19.
void DrawPreview(CTicketDocument& document, CDrawSurface& windowDC, const CRect& clientRect,
                 CBasicView& view);

bool DrawPreviewPages(CDrawSurface* memDC, CTicketDocument* document, RenderCanvas& canvas, int scale);
void DrawPreviewHeader(RenderCanvas& canvas, int scale, CDrawSurface& memDC, const CTicketDocument& document);
bool DrawPreviewPage(RenderCanvas& canvas, CDrawSurface& memDC, const CPreparedLayout* page,
                     const CTicketDocument& document, int pageNumber, int scale, bool backgroundLoaded);
void DrawPageCaption(RenderCanvas& canvas, CDrawSurface& memDC, int pageNumber);
// The page font the preview selects before the first label; null when it cannot be made (the
// stock system font stands in then).
std::unique_ptr<CSurfaceFont> CreatePreviewPageFont(CDrawSurface& memDC, const CPageLayout& settings);
// The labels of one previewed page: the non-printable ones (grey) first, then the printable ones
// over them.
void DrawPreviewLabels(RenderCanvas& canvas, CDrawSurface& memDC, const CPreparedLayout& page,
                       const CTicketDocument& document, int scale);
