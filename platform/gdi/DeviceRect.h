#pragma once
// Internal to the platform's Qt part. Device rectangles handed to Qt. Qt keeps a rectangle as its inclusive
// edges and computes its width and height in int, so any rectangle of the drawing layer (edges anywhere in
// the int range, right or bottom at the smallest int included) is brought within a quarter of that range
// first: far beyond every device, so nothing drawn there shows, and width and height never overflow.

#include <QRect>
#include <algorithm>
#include <climits>

#include "platform/draw/GdiTypes.h"

namespace platform::gdi {

constexpr int kFarthestDeviceEdge = INT_MAX / 4;

inline int WithinDeviceReach(long long edge) {
  return static_cast<int>(std::clamp<long long>(edge, -kFarthestDeviceEdge, kFarthestDeviceEdge));
}

// The pixels from (left, top) up to, not including, (right, bottom), as they are ordered. Each edge
// is brought in on its own, so an empty rectangle stays empty.
inline QRect ToQRect(const CRect& r) {
  return QRect(QPoint(WithinDeviceReach(r.left), WithinDeviceReach(r.top)),
               QPoint(WithinDeviceReach(r.right) - 1, WithinDeviceReach(r.bottom) - 1));
}

// The same pixels whichever way round the edges are given.
inline QRect ToNormalQRect(const CRect& r) {
  return ToQRect(CRect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom)});
}

}  // namespace platform::gdi
