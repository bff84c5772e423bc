/*
 * Backs CDrawSurface with a platform GDI context. Fonts, pens and bitmaps are wrapped in local
 * subclasses, and each Select hook checks with dynamic_cast that the object came from this surface
 * type before handing its GDI object to the context. Every text is converted from the code page to
 * UTF-8 before it reaches the context. The selected bitmap, font and pen are tracked, so that each
 * Select hook can return what was selected before.
 */
#include "brevet/device/CGdiSurface.h"

#include <utility>

#include "platform/codepage/CodePage.h"

namespace gdi = platform::gdi;

namespace {

// Holds a font that it either owns (made by DoCreateFont) or only points at (the stock font);
// m_font is the pointer used in both cases.
class CGdiSurfaceFont : public CSurfaceFont {
 public:
  explicit CGdiSurfaceFont(std::unique_ptr<gdi::CGdiFont> font)
      : m_owned(std::move(font)), m_font(m_owned.get()) {}
  // Leaves m_owned null, so the stock font is never freed by this wrapper.
  explicit CGdiSurfaceFont(const gdi::CGdiFont* stock) : m_font(stock) {}
  std::unique_ptr<gdi::CGdiFont> m_owned;
  const gdi::CGdiFont* m_font;
};

class CGdiSurfacePen : public CSurfacePen {
 public:
  CGdiSurfacePen(gdi::CGdiPen::Style style, int width, ColorRef color) : m_pen(style, width, color) {}
  gdi::CGdiPen m_pen;
};

class CGdiSurfaceBitmap : public CSurfaceBitmap {
 public:
  explicit CGdiSurfaceBitmap(std::unique_ptr<gdi::CGdiBitmap> bitmap) : m_bitmap(std::move(bitmap)) {}
  int Width() const override { return m_bitmap->Width(); }
  int Height() const override { return m_bitmap->Height(); }
  std::unique_ptr<gdi::CGdiBitmap> m_bitmap;
};

// Null for a null font and for a font of another surface type.
const gdi::CGdiFont* FontOf(const CSurfaceFont* font) {
  const auto* f = dynamic_cast<const CGdiSurfaceFont*>(font);
  return f ? f->m_font : nullptr;
}

// A single function-local static shared by every surface, made on first use and never replaced.
CGdiSurfaceFont& StockFont() {
  static CGdiSurfaceFont stock(gdi::CGdiFont::StockSystemFont());
  return stock;
}

}  // namespace

// The surface owns the context, and m_context points into m_owned. The stock font counts as
// selected from the start, so the first DoSelectFont returns it.
CGdiSurface::CGdiSurface(std::unique_ptr<gdi::CGdiContext> context)
    : m_owned(std::move(context)), m_context(m_owned.get()), m_font(&StockFont()) {}

// Borrows the context, leaving m_owned empty; the caller keeps it alive.
CGdiSurface::CGdiSurface(gdi::CGdiContext& context) : m_context(&context), m_font(&StockFont()) {}

CGdiSurface::~CGdiSurface() = default;

std::unique_ptr<CGdiSurface> CGdiSurface::CreatePrinter(const gdi::CDeviceNames& names,
                                                        const gdi::CDeviceMode& mode) {
  auto context = gdi::CGdiContext::CreatePrinter(names, mode);
  if (!context) return nullptr;
  return std::make_unique<CGdiSurface>(std::move(context));
}

// The new surface owns the context made compatible with this one.
std::unique_ptr<CDrawSurface> CGdiSurface::DoCreateCompatibleSurface() {
  return std::make_unique<CGdiSurface>(m_context->CreateCompatible());
}

std::unique_ptr<CSurfaceBitmap> CGdiSurface::DoCreateCompatibleBitmap(int width, int height) {
  auto bitmap = gdi::CGdiBitmap::Create(width, height);
  if (!bitmap) return nullptr;
  return std::make_unique<CGdiSurfaceBitmap>(std::move(bitmap));
}

std::unique_ptr<CSurfaceBitmap> CGdiSurface::DoLoadBitmapFile(const std::string& path) {
  auto bitmap = gdi::CGdiBitmap::LoadBmpFile(platform::CodePageToUtf8(path));
  if (!bitmap) return nullptr;
  return std::make_unique<CGdiSurfaceBitmap>(std::move(bitmap));
}

// A null bitmap deselects. A bitmap of another surface type returns nullptr and changes nothing,
// not even the recorded selection.
CSurfaceBitmap* CGdiSurface::DoSelectBitmap(CSurfaceBitmap* bitmap) {
  auto* b = dynamic_cast<CGdiSurfaceBitmap*>(bitmap);
  if (bitmap && !b) return nullptr;
  m_context->SelectBitmap(b ? b->m_bitmap.get() : nullptr);
  // Returns the previous CSurfaceBitmap, not the GDI bitmap, so callers can reselect it.
  return std::exchange(m_bitmap, bitmap);
}

std::unique_ptr<CSurfaceFont> CGdiSurface::DoCreateFont(const CFontDescription& d) {
  gdi::CFontSpec spec;
  spec.m_height = d.m_height;
  spec.m_weight = d.m_weight;
  spec.m_underline = d.m_underline;
  spec.m_faceName = platform::CodePageToUtf8(d.m_faceName);
  auto font = gdi::CGdiFont::Create(spec);
  if (!font) return nullptr;
  return std::make_unique<CGdiSurfaceFont>(std::move(font));
}

const CSurfaceFont* CGdiSurface::DoStockSystemFont() { return &StockFont(); }

// A null or foreign font leaves the selection as it is and returns the current font, which is the
// stock font until another one is selected.
const CSurfaceFont* CGdiSurface::DoSelectFont(const CSurfaceFont* font) {
  const gdi::CGdiFont* f = FontOf(font);
  if (!f) return m_font;
  m_context->SelectFont(f);
  return std::exchange(m_font, font);
}

// Every style other than kDashDotDot is drawn solid.
std::unique_ptr<CSurfacePen> CGdiSurface::DoCreatePen(EPenStyle style, int width, ColorRef color) {
  return std::make_unique<CGdiSurfacePen>(
      style == EPenStyle::kDashDotDot ? gdi::CGdiPen::DashDotDot : gdi::CGdiPen::Solid, width, color);
}

// Any pen is recorded and returned later, whether it is null or of another type. The context gets
// null for a pen that is not a CGdiSurfacePen.
const CSurfacePen* CGdiSurface::DoSelectPen(const CSurfacePen* pen) {
  const auto* p = dynamic_cast<const CGdiSurfacePen*>(pen);
  m_context->SelectPen(p ? &p->m_pen : nullptr);
  return std::exchange(m_pen, pen);
}

ColorRef CGdiSurface::DoSetTextColor(ColorRef color) { return m_context->SetTextColor(color); }
ColorRef CGdiSurface::DoSetBkColor(ColorRef color) { return m_context->SetBkColor(color); }

// The modes are mapped both ways, so the previous mode comes back in the surface's own terms.
EBkMode CGdiSurface::DoSetBkMode(EBkMode mode) {
  const auto previous = m_context->SetBkMode(mode == EBkMode::kTransparent ? gdi::BackgroundMode::Transparent
                                                                           : gdi::BackgroundMode::Opaque);
  return previous == gdi::BackgroundMode::Transparent ? EBkMode::kTransparent : EBkMode::kOpaque;
}

int CGdiSurface::DoSetTextCharacterExtra(int extra) { return m_context->SetTextCharacterExtra(extra); }
void CGdiSurface::DoFillSolidRect(const CRect& rect, ColorRef color) {
  m_context->FillSolidRect(rect, color);
}

void CGdiSurface::DoDraw3dRect(const CRect& rect, ColorRef topLeft, ColorRef bottomRight) {
  m_context->Draw3dRect(rect, topLeft, bottomRight);
}

void CGdiSurface::DoMoveTo(int x, int y) { m_context->MoveTo(x, y); }
void CGdiSurface::DoLineTo(int x, int y) { m_context->LineTo(x, y); }

// The rect is passed by reference, so the context can write back into it, for example a measured
// size when the format asks for one.
int CGdiSurface::DoDrawText(std::string_view text, CRect& rect, unsigned format) {
  return m_context->DrawText(platform::CodePageToUtf8(text), rect, format);
}

void CGdiSurface::DoTextOut(int x, int y, std::string_view text) {
  m_context->TextOut(x, y, platform::CodePageToUtf8(text));
}

CSize CGdiSurface::DoGetTextExtent(std::string_view text) {
  return m_context->GetTextExtent(platform::CodePageToUtf8(text));
}

bool CGdiSurface::DoStretchBlt(int x, int y, int width, int height, CDrawSurface& source, int sourceX,
                               int sourceY, int sourceWidth, int sourceHeight) {
  // Blitting needs two GDI contexts, so a source of any other surface type gives false without
  // drawing.
  auto* src = dynamic_cast<CGdiSurface*>(&source);
  if (!src) return false;
  return m_context->StretchBlt(x, y, width, height, *src->m_context, sourceX, sourceY, sourceWidth,
                               sourceHeight);
}

// The document name is converted like any other text.
int CGdiSurface::DoStartDoc(std::string_view docName) {
  return m_context->StartDoc(platform::CodePageToUtf8(docName));
}
int CGdiSurface::DoStartPage() { return m_context->StartPage(); }
void CGdiSurface::DoSetPaperTransform(const gdi::CPaperTransform& transform) {
  m_context->SetPaperTransform(transform);
}
int CGdiSurface::DoEndPage() { return m_context->EndPage(); }
int CGdiSurface::DoEndDoc() { return m_context->EndDoc(); }
