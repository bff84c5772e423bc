/*
 * Draws template pages for both the screen preview and the printer. LabelRect turns template units
 * into device rectangles. CLabelFont selects a label's font and character extra and later restores
 * the previous font. PrepareLabelText picks the text format and handles right alignment.
 * DrawPreviewLabel and PrintPage then draw the labels. RenderCanvas carries the page offset,
 * visible area, calibration and background picture from page to page; LoadBackgroundImage fills it
 * and Release empties it.
 */
#include "brevet/output/Renderer.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/codepage/CodePage.h"

namespace {

const ColorRef kFrameTopLeft = Rgb(100, 0, 0);
const ColorRef kFrameBottomRight = Rgb(0, 100, 100);
const ColorRef kShadow = Rgb(200, 200, 200);
const ColorRef kNonPrintableText = Rgb(200, 200, 200);

// Every derived coordinate passes through this, so overflowing template values stop at the int
// limits.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

bool IsDrawnKind(const CLayoutLabel& label) {
  return label.m_kind == kLabelStaticText || label.m_kind == kLabelFieldText;
}

// Selects a label's own font and sets its character extra; the previous font comes back and the
// label's font is deleted when the label is done.
class CLabelFont {
 public:
  CLabelFont(CDrawSurface& dc, const CTicketDocument& document, const CLayoutLabel& label, int scale,
             bool printing)
      : m_dc(dc) {
    if (!label.UsesDefaultFont()) {
      if (const CFontSet* set = FindFontSet(document.m_fontSets, label.m_fontSet)) {
        CFontDescription d;
        // Only printing multiplies the font size by the whole-number factor scale / 100; the
        // preview keeps the size as stored.
        d.m_height =
            printing ? ClampToInt(static_cast<long long>(set->m_fontSize) * (scale / 100)) : set->m_fontSize;
        d.m_weight = set->m_bold ? 700 : 0;
        d.m_underline = set->m_underline;
        d.m_faceName = CutFaceName(set->m_fontName);
        m_font = dc.CreateFont(d);
        // When no font can be made, the surface keeps its current font and the destructor restores
        // nothing.
        if (m_font) m_previous = dc.SelectFont(m_font.get());
        // Templates were tuned against paper, where the extra is m_charPad x 100 / 36 template
        // units; the preview spaces characters as paper does, at its own scale.
        m_extra = ClampToInt(static_cast<long long>(set->m_charPad) * scale / 36);
      }
    }
    // Set for every label, so that none inherits the extra of the one before.
    dc.SetTextCharacterExtra(m_extra);
  }
  ~CLabelFont() {
    // The previous font is selected back in the body, which runs before m_font is destroyed, so
    // the label's font is deselected before it is deleted.
    if (m_font) m_dc.SelectFont(m_previous);
  }
  CLabelFont(const CLabelFont&) = delete;
  CLabelFont& operator=(const CLabelFont&) = delete;
  int Extra() const { return m_extra; }

 private:
  CDrawSurface& m_dc;
  std::unique_ptr<CSurfaceFont> m_font;
  const CSurfaceFont* m_previous = nullptr;
  int m_extra = 0;
};

// Format and rectangle of a label's text: for right alignment the rectangle's left edge moves so
// that the measured text ends at the right edge.
unsigned PrepareLabelText(CDrawSurface& dc, const CLayoutLabel& label, int pad, CRect& rect) {
  dc.SetBkMode(EBkMode::kTransparent);
  unsigned format = kDtTopLeftWordBreak;
  if (label.m_textAlign == kAlignCenter) format |= kDtCenter;
  if (label.m_textAlign == kAlignRight) {
    CRect calc = rect;
    dc.DrawText(label.m_text, calc, kDtCalcRect);
    // The extra is counted once per byte of text, less half a pad at the end. Worked: a measured
    // width of 100, five bytes and pad 10 give 145, so a 200-wide rectangle's left edge moves to
    // right - 145. Text as wide as the rectangle or wider keeps the left edge.
    const long long len = static_cast<long long>(label.m_text.size());
    const long long w = (calc.right + len * pad - pad / 2) - calc.left;
    if (w < rect.Width()) rect.left = ClampToInt(rect.right - w);
  }
  return format;
}

}  // namespace

void RenderCanvas::Release() {
  // The bitmap is selected out before either is reset, so it is not deleted while still selected
  // into the background context.
  if (m_backgroundDC && m_backgroundBitmap) m_backgroundDC->SelectBitmap(nullptr);
  m_backgroundDC.reset();
  m_backgroundBitmap.reset();
}

int AddClamped(long long a, long long b) { return ClampToInt(a + b); }

int ScaleLength(int scale, int value) { return ClampToInt(static_cast<long long>(scale) * value / 100); }

std::string CutFaceName(std::string_view faceName) { return std::string(platform::CutText(faceName, 31)); }

std::string ModuleText(std::string_view utf8) { return platform::Utf8ToCodePage(utf8); }

CRect LabelRect(const CLayoutLabel& label, const CPageLayout& pageSettings, int scale, int offsetY) {
  CRect r;
  // Margins are added before scaling. Worked: scale 200, label left 30 and margin 10 give left 80,
  // and a width of 45 adds ScaleLength(200, 45) = 90.
  r.left = ClampToInt(static_cast<long long>(scale) *
                      (static_cast<long long>(label.m_left) + pageSettings.m_leftMargin) / 100);
  r.top = ClampToInt(static_cast<long long>(scale) *
                         (static_cast<long long>(label.m_top) + pageSettings.m_topMargin) / 100 +
                     offsetY);
  r.right = ClampToInt(static_cast<long long>(r.left) + ScaleLength(scale, label.m_labelWidth));
  r.bottom = ClampToInt(static_cast<long long>(r.top) + ScaleLength(scale, label.m_labelHeight));
  return r;
}

bool LoadBackgroundImage(RenderCanvas& canvas, CDrawSurface& target, const CPageLayout& pageSettings) {
  auto bitmap = target.LoadBitmapFile(pageSettings.m_backImage);
  if (!bitmap) return false;
  auto memory = target.CreateCompatibleSurface();
  if (!memory) return false;
  memory->SelectBitmap(bitmap.get());
  // The old background is released only after the new one has loaded, so a failed load leaves the
  // canvas as it was.
  canvas.Release();
  canvas.m_backgroundDC = std::move(memory);
  canvas.m_backgroundBitmap = std::move(bitmap);
  return true;
}

void DrawPageFrame(int height, RenderCanvas& canvas, CDrawSurface& dc, int width, bool drawBackground) {
  const int y = canvas.m_offsetY;
  if (drawBackground && canvas.m_backgroundDC) {
    if (CSurfaceBitmap* bitmap = canvas.m_backgroundDC->SelectedBitmap()) {
      dc.StretchBlt(0, y, width, height, *canvas.m_backgroundDC, 0, 0, bitmap->Width(), bitmap->Height());
    }
  }
  const int bottom = AddClamped(y, height);
  dc.Draw3dRect(CRect{0, y, width, bottom}, kFrameTopLeft, kFrameBottomRight);
  // A 5-unit shadow falls below and to the right. Worked: a page 400 wide and 600 high at offset 0
  // gets the shadows {5, 600, 405, 605} and {400, 5, 405, 605}.
  dc.FillSolidRect(CRect{5, bottom, AddClamped(5, width), AddClamped(bottom, 5)}, kShadow);
  dc.FillSolidRect(CRect{width, AddClamped(y, 5), AddClamped(width, 5), AddClamped(y + 5LL, height)},
                   kShadow);
}

bool DrawPreviewLabel(const CTicketDocument& document, const CLayoutLabel& label, RenderCanvas& canvas,
                      CDrawSurface& dc, const CPageLayout& pageSettings, int scale) {
  if (!IsDrawnKind(label)) return true;
  CRect rect = LabelRect(label, pageSettings, scale, canvas.m_offsetY);
  // Text is clipped to its rectangle: a label outside the window leaves no trace there.
  if (!canvas.Reaches(rect)) return true;
  CLabelFont font(dc, document, label, scale, false);
  std::optional<ColorRef> previousColor;
  // Non-printable labels are drawn in grey, and the colour is put back afterward so the next label
  // draws in the surface's own colour.
  if (!label.m_printable) previousColor = dc.SetTextColor(kNonPrintableText);
  const unsigned format = PrepareLabelText(dc, label, font.Extra(), rect);
  dc.DrawText(label.m_text, rect, format);
  if (previousColor) dc.SetTextColor(*previousColor);
  return true;
}

bool PrintPage(CDrawSurface& printerDC, const CPreparedLayout* page, RenderCanvas& canvas,
               const CTicketDocument& document, bool drawBackground, int scale) {
  if (!page) return false;
  if (printerDC.StartPage() <= 0) return false;
  // The calibration is applied as a paper transform only when it is not the identity.
  if (!canvas.m_calibration.IsIdentity()) printerDC.SetPaperTransform(PaperTransform(canvas.m_calibration));
  const CPageLayout& settings = *page->m_pageSettings;
  if (drawBackground) {
    DrawPageFrame(ScaleLength(scale, settings.m_height), canvas, printerDC,
                  ScaleLength(scale, settings.m_width), true);
  }
  for (const CLayoutLabel& label : page->m_labels) {
    if (!label.m_printable || !IsDrawnKind(label)) continue;
    CRect rect = LabelRect(label, settings, scale, 0);
    CLabelFont font(printerDC, document, label, scale, true);
    const unsigned format = PrepareLabelText(printerDC, label, font.Extra(), rect);
    // With no character extra the text is drawn in one call; otherwise DrawSpacedText places each
    // character.
    if (font.Extra() == 0) {
      printerDC.DrawText(label.m_text, rect, format);
    } else if (format & kDtCenter) {
      // Centring each character in what is left of the rectangle would pile them up; start
      // the row where the whole measured text is centred, as the screen shows it.
      const int width = MeasureText(printerDC, label.m_text).cx;
      // Worked: a 300-wide rectangle and 200-wide text move the start right by 50. The centre flag
      // is then dropped so each character starts at its own left edge.
      if (width < rect.Width()) rect.left += (rect.Width() - width) / 2;
      DrawSpacedText(printerDC, label.m_text, format & ~kDtCenter, rect);
    } else {
      DrawSpacedText(printerDC, label.m_text, format, rect);
    }
  }
  printerDC.EndPage();
  return true;
}

void DrawSpacedText(CDrawSurface& dc, std::string_view text, unsigned format, CRect rect) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Each step takes the character length reported at pos, so a multi-byte character is drawn and
    // measured whole.
    const std::size_t length = platform::CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    CRect box = rect;
    dc.DrawText(character, box, format);
    // The next character starts where this one's measured width ends; drawing into the box copy
    // keeps DrawText from changing rect.
    rect.left = ClampToInt(static_cast<long long>(rect.left) + MeasureText(dc, character).cx);
    pos += length;
  }
}

CSize MeasureText(CDrawSurface& dc, std::string_view text) { return dc.GetTextExtent(text); }
