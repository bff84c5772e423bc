#include "tools/designer/UnderlayFit.h"

#include <cmath>

QTransform UnderlayAtDpi(double dpi) {
  // A pixel of a scan at dpi is 25.4 / dpi millimetres, five units to the millimetre.
  const double units = 127.0 / dpi;
  return QTransform::fromScale(units, units);
}

std::optional<QTransform> FitUnderlay(QPointF pixel1, QPointF form1, QPointF pixel2, QPointF form2,
                                      QString& problem) {
  const QPointF pixels = pixel2 - pixel1, form = form2 - form1;
  // Less than a hundredth of a pixel or of a unit apart counts as the same place.
  const auto apart = [](double d) { return std::abs(d) >= 0.01; };
  const bool xKnown = apart(pixels.x()) && apart(form.x()), yKnown = apart(pixels.y()) && apart(form.y());
  if (!xKnown && !yKnown) {
    problem = QStringLiteral("两个点须在横向或纵向上分开");
    return std::nullopt;
  }
  const double sx = xKnown ? form.x() / pixels.x() : form.y() / pixels.y();
  const double sy = yKnown ? form.y() / pixels.y() : sx;
  if (sx <= 0 || sy <= 0) {
    problem = QStringLiteral("两个点在扫描件上的先后与在表单上的不同：扫描件会被翻转");
    return std::nullopt;
  }
  return QTransform(sx, 0, 0, sy, form1.x() - sx * pixel1.x(), form1.y() - sy * pixel1.y());
}
