#pragma once
// The drawing surface: the device-context operations that the renderer, the preview, printing and
// the control's repaint use, and nothing else. Device units are pixels of the target (no mapping
// mode); texts are code-page bytes. Each operation is recorded on the surface's trace, if any,
// before the backend carries it out.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/draw/GdiTypes.h"

using platform::gdi::ColorRef;
using platform::gdi::CRect;
using platform::gdi::CSize;
using platform::gdi::Rgb;

enum class EBkMode { kTransparent = 1, kOpaque = 2 };
enum class EPenStyle { kSolid = 0, kDashDotDot = 4 };

constexpr unsigned kDtTopLeftWordBreak = platform::gdi::kTextWordBreak;
constexpr unsigned kDtCenter = platform::gdi::kTextCenter;
constexpr unsigned kDtCalcRect = platform::gdi::kTextCalcRect;

// A font description: every attribute not named here is zero.
struct CFontDescription {
  int m_height = 0;  // cell height; 0 lets the device choose
  int m_weight = 0;  // 700 bold; 0 the default weight
  bool m_underline = false;
  std::string m_faceName;  // code page, at most 31 bytes
};

// Objects a surface creates. The creator owns them and deletes them once they are selected out.
class CSurfaceObject {
 public:
  virtual ~CSurfaceObject() = default;
  int m_id = 0;  // for the trace
};
class CSurfaceFont : public CSurfaceObject {};
class CSurfacePen : public CSurfaceObject {};
class CSurfaceBitmap : public CSurfaceObject {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

// One recorded operation: its name, the surface it ran on and its arguments in call order.
struct CSurfaceOp {
  using Value = std::variant<long long, std::string>;
  int m_surface = 0;
  std::string m_name;
  std::vector<std::pair<std::string, Value>> m_args;

  long long Int(std::string_view name) const;     // 0 when absent
  std::string Text(std::string_view name) const;  // "" when absent
  bool Has(std::string_view name) const;
};

class CSurfaceTrace {
 public:
  virtual ~CSurfaceTrace() = default;
  virtual void Record(const CSurfaceOp& op) = 0;
  int NextId() { return ++m_lastId; }

 private:
  int m_lastId = 0;
};

class CDrawSurface {
 public:
  virtual ~CDrawSurface() = default;
  CDrawSurface(const CDrawSurface&) = delete;
  CDrawSurface& operator=(const CDrawSurface&) = delete;

  // Records every later operation of this surface, and of the surfaces it creates, on trace.
  void SetTrace(CSurfaceTrace* trace);
  CSurfaceTrace* Trace() const { return m_trace; }

  // Memory contexts and bitmaps.
  std::unique_ptr<CDrawSurface> CreateCompatibleSurface();
  std::unique_ptr<CSurfaceBitmap> CreateCompatibleBitmap(int width, int height);  // null on failure
  std::unique_ptr<CSurfaceBitmap> LoadBitmapFile(const std::string& path);        // BMP only; null on failure
  CSurfaceBitmap* SelectBitmap(CSurfaceBitmap* bitmap);                           // returns the previous one
  CSurfaceBitmap* SelectedBitmap() const { return DoSelectedBitmap(); }

  // Fonts and pens.
  std::unique_ptr<CSurfaceFont> CreateFont(const CFontDescription& description);  // null on failure
  const CSurfaceFont* StockSystemFont();
  const CSurfaceFont* SelectFont(const CSurfaceFont* font);  // returns the previous one
  std::unique_ptr<CSurfacePen> CreatePen(EPenStyle style, int width, ColorRef color);
  const CSurfacePen* SelectPen(const CSurfacePen* pen);

  // Attributes; each setter returns the previous value.
  ColorRef SetTextColor(ColorRef color);
  ColorRef SetBkColor(ColorRef color);
  EBkMode SetBkMode(EBkMode mode);
  int SetTextCharacterExtra(int extra);

  // Output.
  void FillSolidRect(const CRect& rect, ColorRef color);
  void Draw3dRect(const CRect& rect, ColorRef topLeft, ColorRef bottomRight);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Wrapped at word boundaries and clipped to rect; kDtCalcRect paints nothing and sets rect to the
  // text's bounding rectangle. Returns the text's height.
  int DrawText(std::string_view text, CRect& rect, unsigned format);
  void TextOut(int x, int y, std::string_view text);
  CSize GetTextExtent(std::string_view text);  // the character extra included
  bool BitBlt(int x, int y, int width, int height, CDrawSurface& source, int sourceX, int sourceY);
  bool StretchBlt(int x, int y, int width, int height, CDrawSurface& source, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight);

  // Print jobs (printer surfaces only). StartDoc: negative on failure; StartPage: 0 or less on failure.
  int StartDoc(std::string_view docName);
  int StartPage();
  // Printer surfaces only: later output of the job lands moved and stretched on paper, on top of the
  // device mode's scale (a printer's calibration).
  void SetPaperTransform(const platform::gdi::CPaperTransform& transform);
  int EndPage();
  int EndDoc();

 protected:
  CDrawSurface() = default;

  virtual std::unique_ptr<CDrawSurface> DoCreateCompatibleSurface() = 0;
  virtual std::unique_ptr<CSurfaceBitmap> DoCreateCompatibleBitmap(int width, int height) = 0;
  virtual std::unique_ptr<CSurfaceBitmap> DoLoadBitmapFile(const std::string& path) = 0;
  virtual CSurfaceBitmap* DoSelectBitmap(CSurfaceBitmap* bitmap) = 0;
  virtual CSurfaceBitmap* DoSelectedBitmap() const = 0;
  virtual std::unique_ptr<CSurfaceFont> DoCreateFont(const CFontDescription& description) = 0;
  virtual const CSurfaceFont* DoStockSystemFont() = 0;
  virtual const CSurfaceFont* DoSelectFont(const CSurfaceFont* font) = 0;
  virtual std::unique_ptr<CSurfacePen> DoCreatePen(EPenStyle style, int width, ColorRef color) = 0;
  virtual const CSurfacePen* DoSelectPen(const CSurfacePen* pen) = 0;
  virtual ColorRef DoSetTextColor(ColorRef color) = 0;
  virtual ColorRef DoSetBkColor(ColorRef color) = 0;
  virtual EBkMode DoSetBkMode(EBkMode mode) = 0;
  virtual int DoSetTextCharacterExtra(int extra) = 0;
  virtual void DoFillSolidRect(const CRect& rect, ColorRef color) = 0;
  virtual void DoDraw3dRect(const CRect& rect, ColorRef topLeft, ColorRef bottomRight) = 0;
  virtual void DoMoveTo(int x, int y) = 0;
  virtual void DoLineTo(int x, int y) = 0;
  virtual int DoDrawText(std::string_view text, CRect& rect, unsigned format) = 0;
  virtual void DoTextOut(int x, int y, std::string_view text) = 0;
  virtual CSize DoGetTextExtent(std::string_view text) = 0;
  virtual bool DoStretchBlt(int x, int y, int width, int height, CDrawSurface& source, int sourceX,
                            int sourceY, int sourceWidth, int sourceHeight) = 0;
  virtual int DoStartDoc(std::string_view docName) = 0;
  virtual int DoStartPage() = 0;
  virtual void DoSetPaperTransform(const platform::gdi::CPaperTransform& transform) = 0;
  virtual int DoEndPage() = 0;
  virtual int DoEndDoc() = 0;

 private:
  void Record(CSurfaceOp op) const;
  int ObjectId(const CSurfaceObject* object) const { return object ? object->m_id : 0; }
  void Stamp(CSurfaceObject* object);

  CSurfaceTrace* m_trace = nullptr;
  int m_id = 0;
};
