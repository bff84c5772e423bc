#pragma once
// Device contexts, fonts, pens and bitmaps over Qt, behind a Qt-free interface.
// Device units are pixels of the target: no mapping mode. Printer pixels are 0.1 mm.
// Texts are UTF-8.
#include <memory>
#include <string>

#include "platform/draw/CDeviceMode.h"
#include "platform/draw/GdiTypes.h"

namespace platform::gdi {

struct CFontSpec {
  int m_height = 0;  // cell height (ascent + descent); negative: character height; 0: default
  int m_weight = kFontWeightDefault;
  bool m_underline = false;
  std::string m_faceName;  // UTF-8
};

class CGdiFont {
 public:
  // Fails only for a face name that is not valid UTF-8.
  static std::unique_ptr<CGdiFont> Create(const CFontSpec& spec);
  // The stock system font; owned by the library, never deleted by callers.
  static const CGdiFont* StockSystemFont();
  ~CGdiFont();
  const CFontSpec& Spec() const;
  // The installed family this font resolves to (after the substitution table).
  std::string ResolvedFamily() const;
  struct Impl;
  explicit CGdiFont(std::unique_ptr<Impl> impl);
  Impl& GetImpl() const { return *m_impl; }

 private:
  std::unique_ptr<Impl> m_impl;
};

class CGdiBitmap {
 public:
  // A white bitmap; null when a side is 0 or less or the size is beyond what can be held.
  static std::unique_ptr<CGdiBitmap> Create(int width, int height);
  // Windows BMP files only; anything else (or a missing file) is null.
  static std::unique_ptr<CGdiBitmap> LoadBmpFile(const std::string& path);
  ~CGdiBitmap();
  int Width() const;
  int Height() const;
  ColorRef Pixel(int x, int y) const;
  bool SavePng(const std::string& path) const;
  // The bitmap as the bytes of a PNG file.
  bool EncodePng(std::string& bytes) const;
  struct Impl;
  explicit CGdiBitmap(std::unique_ptr<Impl> impl);
  Impl& GetImpl() const { return *m_impl; }

 private:
  std::unique_ptr<Impl> m_impl;
};

class CGdiPen {
 public:
  enum Style { Solid = 0, DashDotDot = 4 };
  CGdiPen(Style style, int width, ColorRef color) : m_style(style), m_width(width), m_color(color) {}
  Style m_style;
  int m_width;
  ColorRef m_color;
};

class CGdiContext {
 public:
  // A context drawing on a bitmap that somebody else owns (a window's client area).
  static std::unique_ptr<CGdiContext> CreateForBitmap(CGdiBitmap& target);
  // A printer context, or null when the device is unknown or the device mode cannot be applied.
  static std::unique_ptr<CGdiContext> CreatePrinter(const CDeviceNames& names, const CDeviceMode& mode);
  ~CGdiContext();
  CGdiContext(const CGdiContext&) = delete;
  CGdiContext& operator=(const CGdiContext&) = delete;

  // A memory context with no bitmap selected: it draws nothing until one is.
  std::unique_ptr<CGdiContext> CreateCompatible() const;
  bool IsPrinter() const;
  int DpiY() const;

  CGdiBitmap* SelectBitmap(CGdiBitmap* bitmap);  // memory contexts only; returns the previous
  CGdiBitmap* SelectedBitmap() const;
  const CGdiFont* SelectFont(const CGdiFont* font);  // returns the previous
  const CGdiPen* SelectPen(const CGdiPen* pen);      // returns the previous (null: default pen)

  ColorRef SetTextColor(ColorRef c);  // returns the previous
  ColorRef GetTextColor() const;
  ColorRef SetBkColor(ColorRef c);
  BackgroundMode SetBkMode(BackgroundMode mode);
  int SetTextCharacterExtra(int extra);  // returns the previous
  int GetTextCharacterExtra() const;

  void FillSolidRect(const CRect& r, ColorRef c);
  void Draw3dRect(const CRect& r, ColorRef topLeft, ColorRef bottomRight);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Returns the height of the text drawn. With kTextCalcRect it paints nothing and fills r with the
  // bounding rectangle of the text without the character extra.
  int DrawText(const std::string& text, CRect& r, unsigned format);
  void TextOut(int x, int y, const std::string& text);
  CSize GetTextExtent(const std::string& text) const;
  bool BitBlt(int x, int y, int w, int h, const CGdiContext& src, int sx, int sy);
  bool StretchBlt(int x, int y, int w, int h, const CGdiContext& src, int sx, int sy, int sw, int sh);

  // Printers only: moves and stretches all later output on paper, after the device mode's scale.
  void SetPaperTransform(const CPaperTransform& transform);

  // Printing. StartDoc returns a job id > 0 or a negative value (for a PDF file that cannot be
  // written there, with LastPrintError saying why); StartPage returns > 0 or 0.
  // EndDoc returns > 0, or a negative value when the job could not be finished: a PDF file is
  // then left as it was before the job, and a printer gets nothing (LastPrintError says why).
  int StartDoc(const std::string& docName);
  int StartPage();
  int EndPage();
  int EndDoc();

  struct Impl;

 private:
  explicit CGdiContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Makes sure a GUI application object exists (fonts and painting need one). A host that made its
// own (widgets, browser) keeps it; otherwise an offscreen one is made for the process.
void EnsureGuiSession();

// Installs the face-name substitution table (FontSubstitutes.conf) into the toolkit's font matching,
// once per process, so that a font a host makes by face name resolves to the family this layer's
// fonts resolve to. Needs a GUI application object.
void InstallFontSubstitutes();

// Why the last print job of this thread was refused or failed to end (UTF-8, in the interface's
// language); empty once a job starts.
std::string LastPrintError();

}  // namespace platform::gdi
