#pragma once
// Plain value types of the drawing layer. No Qt here: the pipeline includes this header.
#include <cstdint>

namespace platform::gdi {

// 0x00BBGGRR, as colour references are stored everywhere in the system.
using ColorRef = std::uint32_t;
constexpr ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) { return c & 0xFF; }
constexpr int GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }

struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Intersects(const CRect& o) const {
    return !IsEmpty() && !o.IsEmpty() && left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  bool operator==(const CRect&) const = default;
};

struct CSize {
  int cx = 0, cy = 0;
  bool operator==(const CSize&) const = default;
};

// Text drawing formats.
enum TextFormat : unsigned {
  kTextTopLeft = 0x0000,
  kTextCenter = 0x0001,
  kTextWordBreak = 0x0010,
  kTextCalcRect = 0x0400,
};

enum class BackgroundMode { Transparent = 1, Opaque = 2 };

// Where a printer's device units land on its paper, on top of the device mode's scale:
// paper = offset + stretch x position. The default changes nothing.
struct CPaperTransform {
  double m_offsetX = 0, m_offsetY = 0;  // device units
  double m_stretchX = 1, m_stretchY = 1;
  bool IsIdentity() const { return m_offsetX == 0 && m_offsetY == 0 && m_stretchX == 1 && m_stretchY == 1; }
};

constexpr int kFontWeightDefault = 0;
constexpr int kFontWeightBold = 700;
constexpr int kFaceNameMaxBytes = 31;

}  // namespace platform::gdi
