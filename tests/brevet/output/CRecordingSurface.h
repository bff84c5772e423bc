#pragma once
// A drawing surface that only records: every operation lands in its recorder, with simple,
// predictable metrics (a single-byte character is half the cell height wide, a double-byte one a
// full cell). Used by tests to check geometry without pixels.

#include <memory>
#include <string>
#include <vector>

#include "brevet/output/CDrawSurface.h"

class CSurfaceRecorder : public CSurfaceTrace {
 public:
  void Record(const CSurfaceOp& op) override { m_ops.push_back(op); }
  std::vector<const CSurfaceOp*> Find(std::string_view name) const;
  std::vector<CSurfaceOp> m_ops;
};

class CRecordingSurface : public CDrawSurface {
 public:
  enum class EKind { kWindow, kMemory, kPrinter };
  // A surface with a recorder of its own, or one that records on a recorder given.
  explicit CRecordingSurface(EKind kind = EKind::kWindow, CSurfaceTrace* trace = nullptr);

  CSurfaceRecorder& Recorder() { return *m_ownRecorder; }  // only for surfaces with their own recorder
  EKind Kind() const { return m_kind; }

  // Cell height of the default font on this surface.
  int DefaultCellHeight() const { return m_kind == EKind::kPrinter ? 42 : 16; }

  // Knobs for failure paths.
  int m_startDocResult = 1;
  int m_endDocResult = 1;
  int m_startPageResult = 1;
  bool m_failFonts = false;
  bool m_failBitmaps = false;

  // State, for assertions.
  const CSurfaceFont* m_font = nullptr;
  ColorRef m_textColor = Rgb(0, 0, 0);
  ColorRef m_bkColor = Rgb(255, 255, 255);
  EBkMode m_bkMode = EBkMode::kOpaque;
  int m_charExtra = 0;
  int m_docs = 0;
  platform::gdi::CPaperTransform m_paperTransform;
  int m_pages = 0;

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
  void DoFillSolidRect(const CRect&, ColorRef) override {}
  void DoDraw3dRect(const CRect&, ColorRef, ColorRef) override {}
  void DoMoveTo(int, int) override {}
  void DoLineTo(int, int) override {}
  int DoDrawText(std::string_view text, CRect& rect, unsigned format) override;
  void DoTextOut(int, int, std::string_view) override {}
  CSize DoGetTextExtent(std::string_view text) override;
  bool DoStretchBlt(int x, int y, int width, int height, CDrawSurface& source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight) override;
  int DoStartDoc(std::string_view docName) override;
  int DoStartPage() override;
  void DoSetPaperTransform(const platform::gdi::CPaperTransform& transform) override {
    m_paperTransform = transform;
  }
  int DoEndPage() override { return 1; }
  int DoEndDoc() override;

 private:
  int CellHeight() const;
  int TextWidth(std::string_view line) const;

  EKind m_kind;
  std::unique_ptr<CSurfaceRecorder> m_ownRecorder;
  CSurfaceBitmap* m_bitmap = nullptr;
  const CSurfacePen* m_pen = nullptr;
  std::unique_ptr<CSurfaceFont> m_stockFont;
};

// The height of a recording font, for tests that check what was created.
int RecordedFontHeight(const CSurfaceFont* font);
