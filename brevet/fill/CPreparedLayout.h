#pragma once
// One prepared page (one ticket): the filled labels, in drawing order.

#include <vector>

#include "brevet/template/CPageLayout.h"

// A page holds its labels by value: a document of a million tickets holds tens of millions of them.
using CPreparedLabelList = std::vector<CLayoutLabel>;

class CPreparedLayout {
 public:
  CPageLayout* m_pageSettings = nullptr;  // the document's page settings; not owned
  CPreparedLabelList m_labels;
};
