#pragma once
// Where a scan of the form lies on the page: from its resolution, or from two points of the scan
// whose places on the form the author knows. Transforms map the scan's pixels to template units
// from the page's top-left corner.

#include <QPointF>
#include <QString>
#include <QTransform>
#include <optional>

// A scan at dpi, its top-left corner on the page's.
QTransform UnderlayAtDpi(double dpi);

// The scale and shift that put pixel1 at form1 and pixel2 at form2 (template units), each axis on
// its own; an axis on which the points coincide takes the other's scale. Empty, with problem set,
// when the points fix no scale or would turn the scan over.
std::optional<QTransform> FitUnderlay(QPointF pixel1, QPointF form1, QPointF pixel2, QPointF form2,
                                      QString& problem);
