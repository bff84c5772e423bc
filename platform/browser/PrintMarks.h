#pragma once
// How the host finds a control's element in the page as the engine prints it: while printing, the
// element is painted in a colour of its control's own (its mark) and nothing else, and the host looks
// for that colour in each printed page. The colours are of a dark teal family pages hardly use,
// three steps apart in each channel, so that a rendering one step off still reads back.
#include <QColor>

namespace platform {

constexpr int kPrintMarks = 64 * 64;

// The colour of mark (0 <= mark < kPrintMarks).
inline QColor PrintMarkColor(int mark) {
  return QColor(0x0d, 0x20 + 3 * (mark / 64 % 64), 0x10 + 3 * (mark % 64));
}

// The mark a pixel shows, or -1.
inline int PrintMarkOf(QRgb pixel) {
  const int r = qRed(pixel), g = qGreen(pixel) - 0x20 + 1, b = qBlue(pixel) - 0x10 + 1;
  if (r < 0x0c || r > 0x0e || g < 0 || b < 0 || g / 3 >= 64 || b / 3 >= 64) return -1;
  return g / 3 * 64 + b / 3;
}

}  // namespace platform
