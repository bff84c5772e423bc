#pragma once
// Internal to the platform's Qt part (drawing and dialogs): turns font specs into Qt fonts.
#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gdi/CGdiContext.h"

namespace platform::gdi {

// The Qt font for a font description on a device of the given vertical resolution, with the cell
// it stands for in device pixels. A height is the cell (ascent + descent) of the face the
// description names: where the substitution table gives that face's metrics, the drawn family's
// em is the named face's em for that cell and its baseline the named face's ascent, whatever the
// drawn family's own cell is; otherwise the drawn family's own cell is the height.
struct CFontFace {
  QFont m_font;
  int m_ascent = 0, m_descent = 0;  // device pixels
  std::uint64_t m_id = 0;           // a shared face's own number, never reused
  int Cell() const { return m_ascent + m_descent; }
};
CFontFace MakeFontFace(const CFontSpec& spec, int dpiY);
// The face for a description, made once per process and shared: every font of one description
// uses one QFont, so the toolkit finds that font's glyphs once, not for every font object a
// page makes. Never null.
std::shared_ptr<const CFontFace> SharedFontFace(const CFontSpec& spec, int dpiY);
QFont MakeQFont(const CFontSpec& spec, int dpiY);
// Cell height of the default font (height 0) on a device of the given resolution.
int DefaultCellHeight(int dpiY);

// The metrics of a named face, in ems, as the substitution table gives them.
struct CNamedFaceMetrics {
  double m_cell = 1.0;    // ascent + descent
  double m_ascent = 1.0;  // above the baseline
};
// Empty for a face the table gives no metrics for.
std::optional<CNamedFaceMetrics> NamedFaceMetrics(const QString& face);

}  // namespace platform::gdi
