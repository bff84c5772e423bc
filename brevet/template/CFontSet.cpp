/*
 * Copies font sets whole and finds one in a list by exact set name, the first match winning.
 */
#include "brevet/template/CFontSet.h"

std::unique_ptr<CFontSet> CFontSet::Clone() const { return std::make_unique<CFontSet>(*this); }

const CFontSet* FindFontSet(const CFontSetList& fontSets, std::string_view name) {
  for (const auto& fontSet : fontSets) {
    if (fontSet->m_setName == name) return fontSet.get();
  }
  return nullptr;
}
