/*
 * Clones the settings by assigning through the CPageSettings base, which leaves m_labels empty.
 */
#include "brevet/template/CPageLayout.h"

std::unique_ptr<CPageLayout> CPageLayout::Clone() const {
  auto copy = std::make_unique<CPageLayout>();
  static_cast<CPageSettings&>(*copy) = *this;
  return copy;
}
