// Lining up and spacing labels: where each label ends up.

#include <gtest/gtest.h>

#include <tuple>

#include "tools/designer/Arrange.h"

namespace {

// Only position and size are set; every other field keeps its default, so the expected places
// depend on these four values alone.
CLayoutLabel Box(int left, int top, int width, int height) {
  CLayoutLabel label;
  label.m_left = left;
  label.m_top = top;
  label.m_labelWidth = width;
  label.m_labelHeight = height;
  return label;
}

// Index and left, top of each label, in the plan's order.
std::vector<std::tuple<int, int, int>> Places(const std::vector<CPlacedLabel>& labels) {
  std::vector<std::tuple<int, int, int>> places;
  for (const auto& [index, label] : labels) places.emplace_back(index, label.m_left, label.m_top);
  return places;
}

// The anchor spans 100..300 across and 50..90 down. For label 3 (100 x 20), right gives 300 - 100
// = 200, centre across gives 100 + 100 - 50 = 150, bottom gives 90 - 20 = 70, and centre down
// gives 50 + 20 - 10 = 60.
TEST(Arrange, AlignsEveryLabelWithTheAnchorsEdgeOrCentre) {
  const CLayoutLabel anchor = Box(100, 50, 200, 40);
  const std::vector<CPlacedLabel> labels = {{3, Box(10, 10, 100, 20)}, {7, anchor}};
  const struct {
    EAlignEdge m_edge;
    std::vector<std::tuple<int, int, int>> m_places;
  } cases[] = {
      {EAlignEdge::kLeft, {{3, 100, 10}, {7, 100, 50}}},
      {EAlignEdge::kRight, {{3, 200, 10}, {7, 100, 50}}},
      {EAlignEdge::kTop, {{3, 10, 50}, {7, 100, 50}}},
      {EAlignEdge::kBottom, {{3, 10, 70}, {7, 100, 50}}},
      {EAlignEdge::kCentreAcross, {{3, 150, 10}, {7, 100, 50}}},
      {EAlignEdge::kCentreDown, {{3, 10, 60}, {7, 100, 50}}},
  };
  for (const auto& c : cases) {
    // The edge's number tells which case failed.
    SCOPED_TRACE(static_cast<int>(c.m_edge));
    EXPECT_EQ(Places(AlignLabels(labels, anchor, c.m_edge)), c.m_places);
  }
}

TEST(Arrange, DistributesWithEqualGapsBetweenTheOuterLabels) {
  // Across: 0..100 and 500..600 stay; the gap is (600 - 100 - 50 - 100 - 100) / 3 = 83.33.
  const std::vector<CPlacedLabel> labels = {
      {0, Box(500, 0, 100, 10)}, {1, Box(20, 5, 50, 10)}, {2, Box(0, 9, 100, 10)}, {3, Box(30, 0, 100, 10)}};
  // Label 1 goes to 100 + 83.33 = 183.33, giving 183. Label 3 goes to 183.33 + 50 + 83.33 =
  // 316.67, giving 317 rather than 316, so the fractional gap is carried before rounding. The plan
  // comes back ordered by left, and tops are untouched.
  EXPECT_EQ(Places(DistributeLabels(labels, true)),
            (std::vector<std::tuple<int, int, int>>{{2, 0, 9}, {1, 183, 5}, {3, 317, 0}, {0, 500, 0}}));
  // Down: by top, the same rule.
  const std::vector<CPlacedLabel> rows = {
      {0, Box(0, 0, 10, 20)}, {1, Box(0, 100, 10, 20)}, {2, Box(0, 30, 10, 20)}};
  // Tops 0 and 100..120 stay. The gap is (120 - 60) / 2 = 30, so label 2 lands at 20 + 30 = 50.
  EXPECT_EQ(Places(DistributeLabels(rows, false)),
            (std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {2, 0, 50}, {1, 0, 100}}));
  // Two labels have nothing between them to space.
  EXPECT_EQ(Places(DistributeLabels({{0, Box(0, 0, 1, 1)}, {1, Box(9, 0, 1, 1)}}, true)),
            (std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {1, 9, 0}}));
}

}  // namespace
