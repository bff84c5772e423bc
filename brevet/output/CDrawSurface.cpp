/*
 * Puts each drawing operation through one public method that records it on the surface's trace and
 * runs it on the backend through the matching Do* virtual. A recorded op holds the operation's
 * name and its arguments as name/value pairs in call order, and Record adds this surface's id.
 * Bitmaps, fonts and pens that the backend creates get ids from the trace's counter, or from a
 * file-wide counter when there is no trace, so later Select records can name them. Most operations
 * record before the backend call. Creation, text measuring, DrawText and the start of print jobs
 * call the backend first, so their results go into the record.
 */
#include "brevet/output/CDrawSurface.h"

#include <cmath>

namespace {

using Args = std::vector<std::pair<std::string, CSurfaceOp::Value>>;

// Appends the edges in left, top, right, bottom order, and the op keeps that order because its
// arguments are a vector.
void AddRect(Args& args, const CRect& r) {
  args.emplace_back("left", r.left);
  args.emplace_back("top", r.top);
  args.emplace_back("right", r.right);
  args.emplace_back("bottom", r.bottom);
}

// Shared by every surface without a trace; it is pre-incremented, so the first id is 1 and 0 stays
// free for "no object".
int g_untracedIds = 0;

}  // namespace

// Scans in order and returns the first argument of that name that holds an integer; a same-named
// text argument is skipped, so a name bound only to text also gives 0.
long long CSurfaceOp::Int(std::string_view name) const {
  for (const auto& [key, value] : m_args) {
    if (key == name && std::holds_alternative<long long>(value)) return std::get<long long>(value);
  }
  return 0;
}

// Mirrors Int: only a string-holding argument of that name counts, otherwise the result is empty.
std::string CSurfaceOp::Text(std::string_view name) const {
  for (const auto& [key, value] : m_args) {
    if (key == name && std::holds_alternative<std::string>(value)) return std::get<std::string>(value);
  }
  return {};
}

// True for an argument of either type, so it can tell an absent argument from a recorded 0 or "".
bool CSurfaceOp::Has(std::string_view name) const {
  for (const auto& arg : m_args) {
    if (arg.first == name) return true;
  }
  return false;
}

// The id is taken only once, from the first non-null trace, so the surface keeps the same number
// if its trace is changed or cleared; a null trace just stops recording. For example, the first
// surface given a fresh trace gets id 1.
void CDrawSurface::SetTrace(CSurfaceTrace* trace) {
  m_trace = trace;
  if (m_trace && m_id == 0) m_id = m_trace->NextId();
}

// Without a trace the op is dropped here; otherwise its surface field is overwritten with this
// surface's id before the trace sees it.
void CDrawSurface::Record(CSurfaceOp op) const {
  if (!m_trace) return;
  op.m_surface = m_id;
  m_trace->Record(op);
}

// A null object from a failed creation is left alone, so ObjectId reports 0 for it.
void CDrawSurface::Stamp(CSurfaceObject* object) {
  if (object) object->m_id = m_trace ? m_trace->NextId() : ++g_untracedIds;
}

// The new surface inherits this trace, so its operations appear in the same log under their own
// id; "result" is 0 when the backend returned no surface.
std::unique_ptr<CDrawSurface> CDrawSurface::CreateCompatibleSurface() {
  auto surface = DoCreateCompatibleSurface();
  if (surface) surface->SetTrace(m_trace);
  Record({0, "CreateCompatibleSurface", {{"result", surface ? surface->m_id : 0}}});
  return surface;
}

std::unique_ptr<CSurfaceBitmap> CDrawSurface::CreateCompatibleBitmap(int width, int height) {
  auto bitmap = DoCreateCompatibleBitmap(width, height);
  Stamp(bitmap.get());
  Record({0,
          "CreateCompatibleBitmap",
          {{"width", width}, {"height", height}, {"result", ObjectId(bitmap.get())}}});
  return bitmap;
}

// Width and height are added only when the load succeeded, so a failed load's record holds just
// the path and result 0.
std::unique_ptr<CSurfaceBitmap> CDrawSurface::LoadBitmapFile(const std::string& path) {
  auto bitmap = DoLoadBitmapFile(path);
  Stamp(bitmap.get());
  Args args{{"path", path}, {"result", ObjectId(bitmap.get())}};
  if (bitmap) {
    args.emplace_back("width", bitmap->Width());
    args.emplace_back("height", bitmap->Height());
  }
  Record({0, "LoadBitmapFile", std::move(args)});
  return bitmap;
}

// The record names the bitmap being selected in, not the previous one that is returned.
CSurfaceBitmap* CDrawSurface::SelectBitmap(CSurfaceBitmap* bitmap) {
  Record({0, "SelectBitmap", {{"bitmap", ObjectId(bitmap)}}});
  return DoSelectBitmap(bitmap);
}

std::unique_ptr<CSurfaceFont> CDrawSurface::CreateFont(const CFontDescription& d) {
  auto font = DoCreateFont(d);
  Stamp(font.get());
  // A variant value holds only integers and strings, so underline is recorded as 0 or 1; the face
  // name stays code-page bytes here.
  Record({0,
          "CreateFont",
          {{"height", d.m_height},
           {"weight", d.m_weight},
           {"underline", d.m_underline ? 1 : 0},
           {"faceName", d.m_faceName},
           {"result", ObjectId(font.get())}}});
  return font;
}

const CSurfaceFont* CDrawSurface::StockSystemFont() {
  const CSurfaceFont* font = DoStockSystemFont();
  Record({0, "StockSystemFont", {{"result", ObjectId(font)}}});
  return font;
}

const CSurfaceFont* CDrawSurface::SelectFont(const CSurfaceFont* font) {
  Record({0, "SelectFont", {{"font", ObjectId(font)}}});
  return DoSelectFont(font);
}

std::unique_ptr<CSurfacePen> CDrawSurface::CreatePen(EPenStyle style, int width, ColorRef color) {
  auto pen = DoCreatePen(style, width, color);
  Stamp(pen.get());
  Record({0,
          "CreatePen",
          {{"style", static_cast<int>(style)},
           {"width", width},
           {"color", color},
           {"result", ObjectId(pen.get())}}});
  return pen;
}

const CSurfacePen* CDrawSurface::SelectPen(const CSurfacePen* pen) {
  Record({0, "SelectPen", {{"pen", ObjectId(pen)}}});
  return DoSelectPen(pen);
}

ColorRef CDrawSurface::SetTextColor(ColorRef color) {
  Record({0, "SetTextColor", {{"color", color}}});
  return DoSetTextColor(color);
}

ColorRef CDrawSurface::SetBkColor(ColorRef color) {
  Record({0, "SetBkColor", {{"color", color}}});
  return DoSetBkColor(color);
}

EBkMode CDrawSurface::SetBkMode(EBkMode mode) {
  Record({0, "SetBkMode", {{"mode", static_cast<int>(mode)}}});
  return DoSetBkMode(mode);
}

int CDrawSurface::SetTextCharacterExtra(int extra) {
  Record({0, "SetTextCharacterExtra", {{"extra", extra}}});
  return DoSetTextCharacterExtra(extra);
}

void CDrawSurface::FillSolidRect(const CRect& rect, ColorRef color) {
  Args args;
  AddRect(args, rect);
  args.emplace_back("color", color);
  Record({0, "FillSolidRect", std::move(args)});
  DoFillSolidRect(rect, color);
}

void CDrawSurface::Draw3dRect(const CRect& rect, ColorRef topLeft, ColorRef bottomRight) {
  Args args;
  AddRect(args, rect);
  args.emplace_back("topLeft", topLeft);
  args.emplace_back("bottomRight", bottomRight);
  Record({0, "Draw3dRect", std::move(args)});
  DoDraw3dRect(rect, topLeft, bottomRight);
}

void CDrawSurface::MoveTo(int x, int y) {
  Record({0, "MoveTo", {{"x", x}, {"y", y}}});
  DoMoveTo(x, y);
}

void CDrawSurface::LineTo(int x, int y) {
  Record({0, "LineTo", {{"x", x}, {"y", y}}});
  DoLineTo(x, y);
}

// The arguments are taken before the backend call because with kDtCalcRect DoDrawText rewrites
// rect; one record then holds both the input edges and the computed resultRight and resultBottom.
int CDrawSurface::DrawText(std::string_view text, CRect& rect, unsigned format) {
  Args args{{"text", std::string(text)}};
  AddRect(args, rect);
  args.emplace_back("format", format);
  const int height = DoDrawText(text, rect, format);
  if (format & kDtCalcRect) {
    args.emplace_back("resultRight", rect.right);
    args.emplace_back("resultBottom", rect.bottom);
  }
  Record({0, "DrawText", std::move(args)});
  return height;
}

void CDrawSurface::TextOut(int x, int y, std::string_view text) {
  Record({0, "TextOut", {{"x", x}, {"y", y}, {"text", std::string(text)}}});
  DoTextOut(x, y, text);
}

// Measured first so that cx and cy appear in the record.
CSize CDrawSurface::GetTextExtent(std::string_view text) {
  const CSize size = DoGetTextExtent(text);
  Record({0, "GetTextExtent", {{"text", std::string(text)}, {"cx", size.cx}, {"cy", size.cy}}});
  return size;
}

// Runs as a stretch with the source size equal to the destination size, so backends need one copy
// path; the record keeps the name BitBlt and has no source size.
bool CDrawSurface::BitBlt(int x, int y, int width, int height, CDrawSurface& source, int sourceX,
                          int sourceY) {
  Record({0,
          "BitBlt",
          {{"x", x},
           {"y", y},
           {"width", width},
           {"height", height},
           {"source", source.m_id},
           {"sourceX", sourceX},
           {"sourceY", sourceY}}});
  return DoStretchBlt(x, y, width, height, source, sourceX, sourceY, width, height);
}

bool CDrawSurface::StretchBlt(int x, int y, int width, int height, CDrawSurface& source, int sourceX,
                              int sourceY, int sourceWidth, int sourceHeight) {
  Record({0,
          "StretchBlt",
          {{"x", x},
           {"y", y},
           {"width", width},
           {"height", height},
           {"source", source.m_id},
           {"sourceX", sourceX},
           {"sourceY", sourceY},
           {"sourceWidth", sourceWidth},
           {"sourceHeight", sourceHeight}}});
  return DoStretchBlt(x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight);
}

// Recorded after the call so the result, negative on failure, shows in the trace.
int CDrawSurface::StartDoc(std::string_view docName) {
  const int result = DoStartDoc(docName);
  Record({0, "StartDoc", {{"docName", std::string(docName)}, {"result", result}}});
  return result;
}

int CDrawSurface::StartPage() {
  const int result = DoStartPage();
  Record({0, "StartPage", {{"result", result}}});
  return result;
}

void CDrawSurface::SetPaperTransform(const platform::gdi::CPaperTransform& t) {
  // Whole tenths of a millimetre and parts per ten thousand, as calibrations are kept.
  Record({0,
          "SetPaperTransform",
          {{"offsetX", std::llround(t.m_offsetX)},
           {"offsetY", std::llround(t.m_offsetY)},
           {"stretchX", std::llround(t.m_stretchX * 10000)},
           {"stretchY", std::llround(t.m_stretchY * 10000)}}});
  DoSetPaperTransform(t);
}

// Recorded with no arguments and before the backend call, so the trace does not show the returned
// result.
int CDrawSurface::EndPage() {
  Record({0, "EndPage", {}});
  return DoEndPage();
}

int CDrawSurface::EndDoc() {
  Record({0, "EndDoc", {}});
  return DoEndDoc();
}
