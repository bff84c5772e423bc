/*
 * Fills pages from a template and a data set and keeps them with the document's own copies of page
 * settings and font sets. StartFill copies the settings, and FillPage builds the page of the
 * current record, expanding sub-record labels into clones. SetPages installs the pages and counts
 * records that were not prepared. The output range and the page cursor choose the pages the
 * preview and a print walk.
 */
#include "brevet/fill/CTicketDocument.h"

#include <algorithm>
#include <climits>

#include "brevet/data/CDataSet.h"
#include "brevet/fill/Substitution.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"

namespace {

// Positions of far-off copies saturate instead of overflowing.
int Offset(int base, int step, std::size_t n) {
  // Computed in 64 bits. For example, base 100, step 2000000 and n 2000 give 4000000100, which is
  // clamped to INT_MAX.
  long long value = static_cast<long long>(base) + static_cast<long long>(step) * static_cast<long long>(n);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

CTicketDocument::CTicketDocument() = default;

CTicketDocument::~CTicketDocument() {
  // The pages are cleared before the page settings their raw pointers refer to.
  ResetPages();
  m_pageSettings.reset();
  m_fontSets.clear();
}

void CTicketDocument::ResetPages() {
  m_pages.clear();
  m_countedOnly = 0;
  m_pageCursor.reset();
}

void CTicketDocument::SetPages(CPageList pages, int pageCount) {
  m_pages = std::move(pages);
  // Room for exactly the labels each page has: pages stay for as long as the document.
  for (const auto& page : m_pages) {
    // Only pages with spare room are shrunk, releasing what FillPage reserved from the label hint.
    if (page->m_labels.capacity() != page->m_labels.size()) page->m_labels.shrink_to_fit();
  }
  // For example, 3 prepared pages of a 10-page count gives 7 counted only. A count below the
  // prepared pages gives 0.
  m_countedOnly = std::max(pageCount - static_cast<int>(m_pages.size()), 0);
  m_firstPage = 0;
  // With no pages this makes last -1, which is an empty range.
  m_lastPage = GetPageCount() - 1;
  StartPageWalk();
}

void CTicketDocument::LimitLastPage(int last) {
  // Only lowers the end; a larger last leaves the range as it was.
  if (m_lastPage > last) m_lastPage = last;
}

void CTicketDocument::SetOutputRange(int first, int last) {
  m_firstPage = first;
  m_lastPage = last;
}

void CTicketDocument::StartPageWalk() {
  if (m_pages.empty()) {
    m_pageCursor.reset();
  } else {
    m_pageCursor = 0;
  }
}

CPreparedLayout* CTicketDocument::NextPage() {
  // An absent or past-the-end cursor stays none, so NextPage keeps returning nullptr until
  // StartPageWalk.
  if (!m_pageCursor || *m_pageCursor >= m_pages.size()) {
    m_pageCursor.reset();
    return nullptr;
  }
  CPreparedLayout* page = m_pages[*m_pageCursor].get();
  std::size_t next = *m_pageCursor + 1;
  if (next < m_pages.size()) {
    m_pageCursor = next;
  } else {
    m_pageCursor.reset();
  }
  return page;
}

void CTicketDocument::StartFill(const CLayout& layout) {
  m_fontSets.clear();
  for (const auto& fontSet : layout.m_fontSets) m_fontSets.push_back(fontSet->Clone());
  m_pageSettings.reset();
  // A template without a page gets a copy of an empty page layout, so a fill never leaves
  // m_pageSettings null.
  static const CPageLayout kNoPage;
  m_pageSettings = (layout.m_page ? *layout.m_page : kNoPage).Clone();
}

std::unique_ptr<CPreparedLayout> CTicketDocument::FillPage(const CLayout& layout, const CDataSet& dataSet) {
  static const CPageLayout kNoPage;
  const CPageLayout& templatePage = layout.m_page ? *layout.m_page : kNoPage;
  auto page = std::make_unique<CPreparedLayout>();
  page->m_pageSettings = m_pageSettings.get();
  CPreparedLabelList& labels = page->m_labels;
  // Reserves the larger of the last page's label count, sub-record clones included, and the
  // template's label count.
  labels.reserve(std::max(m_labelHint, templatePage.m_labels.size()));
  for (const auto& label : templatePage.m_labels) {
    if (label->m_kind != kLabelFieldText) {
      labels.push_back(*label);
      continue;
    }
    std::string text = label->m_text;
    CResolution resolution = ResolveLabelText(text, layout, dataSet);
    // An expanding label is not added itself; only its clones, one per sub-record, are.
    if (resolution.m_kind == CResolution::kExpandRows) {
      ExpandSubRecords(dataSet, *page, *label, resolution.m_name, EExpandDirection::kRows);
    } else if (resolution.m_kind == CResolution::kExpandColumns) {
      ExpandSubRecords(dataSet, *page, *label, resolution.m_name, EExpandDirection::kColumns);
    } else {
      labels.push_back(*label);
      labels.back().m_text = std::move(text);
    }
  }
  m_labelHint = labels.size();
  return page;
}

void CTicketDocument::FillDocument(const CLayout& layout, CDataSet& dataSet) {
  StartFill(layout);
  dataSet.MoveFirst();
  CPageList pages;
  while (dataSet.MoveNext()) pages.push_back(FillPage(layout, dataSet));
  const int count = static_cast<int>(pages.size());
  SetPages(std::move(pages), count);
}

void CTicketDocument::ExpandSubRecords(const CDataSet& dataSet, CPreparedLayout& page,
                                       const CLayoutLabel& label, const std::string& name,
                                       EExpandDirection direction) {
  const CRecordList* subRecords = dataSet.GetSubRecords();
  if (subRecords == nullptr) return;
  bool rows = direction == EExpandDirection::kRows;
  std::string reference = (rows ? "$FR{" : "$FD{") + name + "}";
  for (std::size_t n = 0; n < subRecords->size(); ++n) {
    CLayoutLabel& copy = page.m_labels.emplace_back(label);
    if (rows) {
      // Clone n sits n label heights lower, with the first on the original position. For example,
      // top 50 and height 30 give 50, 80, 110.
      copy.m_top = Offset(label.m_top, label.m_labelHeight, n);
    } else {
      copy.m_left = Offset(label.m_left, label.m_labelWidth, n);
    }
    platform::ReplaceAll(copy.m_text, reference, dataSet.GetValue(name, (*subRecords)[n].get()));
  }
}
