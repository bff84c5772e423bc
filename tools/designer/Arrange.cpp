/*
 * Computes new positions for the designer's align and distribute commands. Each function works on
 * its own copy of the selected labels and returns them with their template indices, for the caller
 * to write back as one edit.
 */
#include "tools/designer/Arrange.h"

#include <algorithm>
#include <cmath>

std::vector<CPlacedLabel> AlignLabels(std::vector<CPlacedLabel> labels, const CLayoutLabel& anchor,
                                      EAlignEdge edge) {
  for (auto& [index, label] : labels) {
    switch (edge) {
      case EAlignEdge::kLeft:
        label.m_left = anchor.m_left;
        break;
      case EAlignEdge::kRight:
        // Right edges meet: an anchor at 50 that is 100 wide and a label 40 wide give left 110.
        label.m_left = anchor.m_left + anchor.m_labelWidth - label.m_labelWidth;
        break;
      case EAlignEdge::kTop:
        label.m_top = anchor.m_top;
        break;
      case EAlignEdge::kBottom:
        label.m_top = anchor.m_top + anchor.m_labelHeight - label.m_labelHeight;
        break;
      case EAlignEdge::kCentreAcross:
        // Integer division rounds toward zero: an anchor at 0 that is 101 wide and a label 40 wide
        // give 61 / 2 = 30.
        label.m_left = anchor.m_left + (anchor.m_labelWidth - label.m_labelWidth) / 2;
        break;
      case EAlignEdge::kCentreDown:
        label.m_top = anchor.m_top + (anchor.m_labelHeight - label.m_labelHeight) / 2;
        break;
    }
  }
  return labels;
}

std::vector<CPlacedLabel> DistributeLabels(std::vector<CPlacedLabel> labels, bool across) {
  // With two labels, nothing lies between the first and the last.
  if (labels.size() < 3) return labels;
  auto start = [across](const CLayoutLabel& l) { return across ? l.m_left : l.m_top; };
  auto size = [across](const CLayoutLabel& l) { return across ? l.m_labelWidth : l.m_labelHeight; };
  // The stable sort keeps labels that share a start in their selection order.
  std::stable_sort(labels.begin(), labels.end(), [&](const CPlacedLabel& a, const CPlacedLabel& b) {
    return start(a.second) < start(b.second);
  });
  long long sizes = 0;
  for (const auto& [index, label] : labels) sizes += size(label);
  const CLayoutLabel& first = labels.front().second;
  const CLayoutLabel& last = labels.back().second;
  const long long span = static_cast<long long>(start(last)) + size(last) - start(first);
  // Labels at 0, 30 and 90, each 10 wide: the span is 100, the sizes add up to 30, and the gap is
  // 70 / 2 = 35.
  const double gap = static_cast<double>(span - sizes) / static_cast<double>(labels.size() - 1);
  double at = start(first);
  for (auto& [index, label] : labels) {
    (across ? label.m_left : label.m_top) = static_cast<int>(std::lround(at));
    at += size(label) + gap;
  }
  return labels;
}
