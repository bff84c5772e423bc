#pragma once
// Internal to the platform's Qt part (drawing and dialogs): turns font specs into Qt fonts.
#include <QFont>

#include "platform/gdi/CGdiContext.h"

namespace platform::gdi {

// The Qt font for a font description on a device of the given vertical resolution; the pixel size
// is chosen so that ascent + descent equals the description's cell height.
QFont MakeQFont(const CFontSpec& spec, int dpiY);
// Cell height of the default font (height 0) on a device of the given resolution.
int DefaultCellHeight(int dpiY);

}  // namespace platform::gdi
