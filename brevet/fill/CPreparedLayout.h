#pragma once
// One prepared page (one ticket): the filled labels, in drawing order.

#include "brevet/template/CPageLayout.h"

class CPreparedLayout {
 public:
  CPageLayout* m_pageSettings = nullptr;  // the document's page settings; not owned
  CLabelList m_labels;
};
