#pragma once
// Lining labels up and spacing them evenly: plans of new positions, which the document then carries
// out as one edit.

#include <utility>
#include <vector>

#include "brevet/template/CLayoutLabel.h"

// A label of the selection: its index in the template and its fields.
using CPlacedLabel = std::pair<int, CLayoutLabel>;

enum class EAlignEdge { kLeft, kRight, kTop, kBottom, kCentreAcross, kCentreDown };

// Every label lined up with anchor's edge (or centre line); anchor stays.
std::vector<CPlacedLabel> AlignLabels(std::vector<CPlacedLabel> labels, const CLayoutLabel& anchor,
                                      EAlignEdge edge);
// The labels, in the order of their positions, spaced with equal gaps between the first and the
// last, which stay; across (left to right) or down. Fewer than three labels stay as they are.
std::vector<CPlacedLabel> DistributeLabels(std::vector<CPlacedLabel> labels, bool across);
