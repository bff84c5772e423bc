#pragma once
// For Qt hosts that show a bitmap of this layer on screen (a control's window in a page). The
// image is only named here, so this header brings no Qt either: the host has Qt of its own.
#include "platform/gdi/CGdiContext.h"

class QImage;

namespace platform::gdi {

// The bitmap's pixels as an image (shared until either side changes).
QImage BitmapImage(const CGdiBitmap& bitmap);

}  // namespace platform::gdi
