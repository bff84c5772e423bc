#pragma once
// For Qt hosts that show a bitmap of this layer on screen (a control's window in a page).
#include <QImage>

#include "platform/gdi/CGdiContext.h"

namespace platform::gdi {

// The bitmap's pixels as an image (shared until either side changes).
QImage BitmapImage(const CGdiBitmap& bitmap);

}  // namespace platform::gdi
