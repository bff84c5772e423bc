/*
 * Implements a drawing surface that paints nothing, so tests can check geometry without pixels.
 * Each Do override stores the selection or setting in a public field, or returns the value a
 * failure knob asks for. The trace given to the constructor, or a recorder the surface owns, is
 * passed to the base through SetTrace. Text sizes come from the selected font's height, or the
 * per-kind default when that height is zero. Compatible surfaces share the parent's trace and copy
 * its failure knobs, so operations on a memory buffer show up in the window's recorder.
 */
#include "tests/brevet/output/CRecordingSurface.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/codepage/CodePage.h"
#include "platform/file/RegularFile.h"

namespace {

// Keeps the whole description so CellHeight and RecordedFontHeight can read the height back
// through dynamic_cast.
class CRecordedFont : public CSurfaceFont {
 public:
  explicit CRecordedFont(CFontDescription d) : m_description(std::move(d)) {}
  CFontDescription m_description;
};

// Has no state, so creating a pen never fails here.
class CRecordedPen : public CSurfacePen {};

// Knows only its size; nothing is stored for pixels.
class CRecordedBitmap : public CSurfaceBitmap {
 public:
  CRecordedBitmap(int w, int h) : m_width(w), m_height(h) {}
  int Width() const override { return m_width; }
  int Height() const override { return m_height; }
  int m_width, m_height;
};

// Splits on '\n' into views of the caller's text and drops one trailing '\r' per line. The loop
// runs up to text.size() inclusive, so the last piece is always emitted: "a\nb" gives {"a","b"},
// "a\n" gives {"a",""}, and "" gives one empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::string_view line = text.substr(start, i - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      start = i + 1;
    }
  }
  return lines;
}

}  // namespace

// Returns matches in recording order. The pointers point into m_ops, so a later Record that grows
// the vector invalidates them.
std::vector<const CSurfaceOp*> CSurfaceRecorder::Find(std::string_view name) const {
  std::vector<const CSurfaceOp*> found;
  for (const auto& op : m_ops) {
    if (op.m_name == name) found.push_back(&op);
  }
  return found;
}

// Gives 0 for null and for any font not created by a recording surface.
int RecordedFontHeight(const CSurfaceFont* font) {
  const auto* f = dynamic_cast<const CRecordedFont*>(font);
  return f ? f->m_description.m_height : 0;
}

// Recorder() is only valid on the branch that owns a recorder. The selected font starts as the
// bold stock font, so CellHeight has a font before any SelectFont call.
CRecordingSurface::CRecordingSurface(EKind kind, CSurfaceTrace* trace) : m_kind(kind) {
  if (!trace) {
    m_ownRecorder = std::make_unique<CSurfaceRecorder>();
    trace = m_ownRecorder.get();
  }
  SetTrace(trace);
  CFontDescription stock;
  stock.m_weight = 700;
  stock.m_faceName = "System";
  m_stockFont = std::make_unique<CRecordedFont>(stock);
  m_stockFont->m_id = -1;
  m_font = m_stockFont.get();
}

std::unique_ptr<CDrawSurface> CRecordingSurface::DoCreateCompatibleSurface() {
  // The memory surface records into the same trace. The knobs are copied once, so changing the
  // parent's knobs later does not reach an existing buffer.
  auto memory = std::make_unique<CRecordingSurface>(EKind::kMemory, Trace());
  memory->m_failFonts = m_failFonts;
  memory->m_failBitmaps = m_failBitmaps;
  return memory;
}

std::unique_ptr<CSurfaceBitmap> CRecordingSurface::DoCreateCompatibleBitmap(int width, int height) {
  // Fails when the knob is set or either size is zero or negative.
  if (m_failBitmaps || width <= 0 || height <= 0) return nullptr;
  return std::make_unique<CRecordedBitmap>(width, height);
}

std::unique_ptr<CSurfaceBitmap> CRecordingSurface::DoLoadBitmapFile(const std::string& path) {
  // Only the header is read: "BM", then the width and height of the information header.
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) return nullptr;
  // 26 bytes reach from the "BM" signature to the end of the height field at offsets 22 to 25.
  unsigned char header[26] = {};
  const ssize_t got = read(fd, header, sizeof header);
  close(fd);
  // A short read, such as a truncated file, yields no bitmap.
  if (got != static_cast<ssize_t>(sizeof header)) return nullptr;
  if (header[0] != 'B' || header[1] != 'M') return nullptr;
  // Builds a little-endian 32-bit value. The top byte is made unsigned before the shift so it does
  // not move into the sign bit of int.
  auto le32 = [&](int at) {
    return static_cast<int>(header[at] | (header[at + 1] << 8) | (header[at + 2] << 16) |
                            (static_cast<unsigned>(header[at + 3]) << 24));
  };
  // Offsets 18 and 22 are the width and height fields of the information header that follows the
  // 14-byte file header.
  const int width = le32(18), height = le32(22);
  // In BMP a negative height marks top-down rows, so only its magnitude is kept. A file written by
  // WriteBmp(path, 3, 2, ...) loads as 3 x 2.
  if (width <= 0 || height == 0) return nullptr;
  return std::make_unique<CRecordedBitmap>(width, height < 0 ? -height : height);
}

CSurfaceBitmap* CRecordingSurface::DoSelectBitmap(CSurfaceBitmap* bitmap) {
  // Returns the previous bitmap so callers can put it back.
  return std::exchange(m_bitmap, bitmap);
}

std::unique_ptr<CSurfaceFont> CRecordingSurface::DoCreateFont(const CFontDescription& description) {
  // With the knob set, every font request fails; the preview tests use this to force a fallback to
  // the stock font.
  if (m_failFonts) return nullptr;
  return std::make_unique<CRecordedFont>(description);
}

const CSurfaceFont* CRecordingSurface::DoStockSystemFont() { return m_stockFont.get(); }

const CSurfaceFont* CRecordingSurface::DoSelectFont(const CSurfaceFont* font) {
  const CSurfaceFont* previous = m_font;
  // A null font leaves the selection as it is, but the current font is still returned as the
  // previous one.
  if (font) m_font = font;
  return previous;
}

std::unique_ptr<CSurfacePen> CRecordingSurface::DoCreatePen(EPenStyle, int, ColorRef) {
  return std::make_unique<CRecordedPen>();
}

const CSurfacePen* CRecordingSurface::DoSelectPen(const CSurfacePen* pen) {
  return std::exchange(m_pen, pen);
}
// Each setter returns the old value, matching the select-and-restore pattern used for pens and
// fonts.
ColorRef CRecordingSurface::DoSetTextColor(ColorRef color) { return std::exchange(m_textColor, color); }
ColorRef CRecordingSurface::DoSetBkColor(ColorRef color) { return std::exchange(m_bkColor, color); }
EBkMode CRecordingSurface::DoSetBkMode(EBkMode mode) { return std::exchange(m_bkMode, mode); }
int CRecordingSurface::DoSetTextCharacterExtra(int extra) { return std::exchange(m_charExtra, extra); }

// Uses the height's magnitude, so -20 and 20 both give 20. A height of 0, or a font not made here,
// falls back to 16 on window and memory surfaces and 42 on printers.
int CRecordingSurface::CellHeight() const {
  const auto* font = dynamic_cast<const CRecordedFont*>(m_font);
  const int height = font ? font->m_description.m_height : 0;
  if (height == 0) return DefaultCellHeight();
  return height < 0 ? -height : height;
}

// platform::CharLength decides how many bytes each character takes. With a 16-pixel cell, "P1" is
// 8 + 8 = 16 wide; one double-byte character with a character extra of 2 is 16 + 2 = 18.
int CRecordingSurface::TextWidth(std::string_view line) const {
  const int cell = CellHeight();
  int width = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t length = platform::CharLength(line, pos);
    width += (length > 1 ? cell : cell / 2) + m_charExtra;
    pos += length;
  }
  return width;
}

int CRecordingSurface::DoDrawText(std::string_view text, CRect& rect, unsigned format) {
  const auto lines = SplitLines(text);
  // Empty text gives height 0 even though SplitLines returns one empty line. "a\nb" with a
  // 16-pixel cell gives 32.
  const int height = text.empty() ? 0 : static_cast<int>(lines.size()) * CellHeight();
  // Only with kDtCalcRect is the rect resized to the widest line and the total height, keeping its
  // left and top; otherwise the rect is left untouched.
  if (format & kDtCalcRect) {
    int width = 0;
    for (auto line : lines) width = std::max(width, TextWidth(line));
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
  }
  return height;
}

CSize CRecordingSurface::DoGetTextExtent(std::string_view text) {
  return CSize{TextWidth(text), CellHeight()};
}

bool CRecordingSurface::DoStretchBlt(int, int, int width, int height, CDrawSurface& source, int, int,
                                     int sourceWidth, int sourceHeight) {
  // Succeeds only when the source has a bitmap selected and all four sizes are positive; positions
  // are not checked.
  return source.SelectedBitmap() != nullptr && width > 0 && height > 0 && sourceWidth > 0 && sourceHeight > 0;
}

int CRecordingSurface::DoStartDoc(std::string_view) {
  // Only successful starts are counted. The knob is returned unchanged, so a value of 0 or less
  // acts as a refused job.
  if (m_startDocResult > 0) ++m_docs;
  return m_startDocResult;
}

int CRecordingSurface::DoStartPage() {
  if (m_startPageResult > 0) ++m_pages;
  return m_startPageResult;
}

// Lets tests fail the end of a job while its pages still succeed.
int CRecordingSurface::DoEndDoc() { return m_endDocResult; }
