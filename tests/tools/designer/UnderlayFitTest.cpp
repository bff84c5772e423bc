// Placing a scan of the form from two of its points.

#include <gtest/gtest.h>

#include "tools/designer/UnderlayFit.h"

namespace {

void ExpectNear(const QTransform& actual, const QTransform& expected, const char* what) {
  const double a[] = {actual.m11(), actual.m12(), actual.m21(), actual.m22(), actual.dx(), actual.dy()};
  const double e[] = {expected.m11(), expected.m12(), expected.m21(),
                      expected.m22(), expected.dx(),  expected.dy()};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i], e[i], 1e-9) << what << ", element " << i;
}

TEST(UnderlayFit, TwoPointsFixEachAxisOrLendTheOthersScale) {
  const struct {
    const char* m_what;
    QPointF m_pixel1, m_form1, m_pixel2, m_form2;
    QTransform m_expected;
  } cases[] = {
      // A 127 dpi scan (one unit a pixel) whose corner lies 10 units right of and 20 below the page's.
      {"both axes", {0, 0}, {10, 20}, {100, 50}, {110, 70}, QTransform(1, 0, 0, 1, 10, 20)},
      // 254 dpi: two pixels a unit; x and y apart on the form by other amounts each.
      {"scales of their own", {100, 100}, {50, 50}, {300, 500}, {150, 450}, QTransform(0.5, 0, 0, 1, 0, -50)},
      // Points one above the other: x takes y's scale.
      {"one column", {40, 0}, {20, 0}, {40, 200}, {20, 100}, QTransform(0.5, 0, 0, 0.5, 0, 0)},
      {"one row",
       {0, 40},
       {0, 20},
       {300, 40},
       {100, 20},
       QTransform(1.0 / 3, 0, 0, 1.0 / 3, 0, 20 - 40.0 / 3)},
  };
  for (const auto& c : cases) {
    QString problem;
    const auto fitted = FitUnderlay(c.m_pixel1, c.m_form1, c.m_pixel2, c.m_form2, problem);
    ASSERT_TRUE(fitted.has_value()) << c.m_what << ": " << problem.toStdString();
    ExpectNear(*fitted, c.m_expected, c.m_what);
  }
}

TEST(UnderlayFit, PointsThatFixNoScaleOrTurnTheScanOverAreRefused) {
  const struct {
    const char* m_what;
    QPointF m_pixel1, m_form1, m_pixel2, m_form2;
  } cases[] = {
      {"the same pixel", {10, 10}, {0, 0}, {10, 10}, {50, 50}},
      {"the same place on the form", {10, 10}, {30, 30}, {90, 90}, {30, 30}},
      {"apart only where the other is not", {10, 10}, {0, 0}, {90, 10}, {0, 50}},
      {"mirrored across", {0, 0}, {100, 0}, {100, 100}, {0, 100}},
      {"upside down", {0, 0}, {0, 100}, {100, 100}, {100, 0}},
  };
  for (const auto& c : cases) {
    QString problem;
    EXPECT_FALSE(FitUnderlay(c.m_pixel1, c.m_form1, c.m_pixel2, c.m_form2, problem).has_value()) << c.m_what;
    EXPECT_FALSE(problem.isEmpty()) << c.m_what;
  }
}

TEST(UnderlayFit, AScanAtItsResolution) {
  // 100 dpi: a pixel is 0.254 mm, 1.27 units.
  ExpectNear(UnderlayAtDpi(100), QTransform::fromScale(1.27, 1.27), "100 dpi");
}

}  // namespace
