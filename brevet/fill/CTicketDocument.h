#pragma once
// The prepared document: pages filled from a template and a data set, with the document's own
// copies of the page settings and font sets. It refers neither to the template nor to the data set.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brevet/fill/CPreparedLayout.h"
#include "brevet/template/CFontSet.h"
#include "brevet/template/CPageLayout.h"

class CLayout;
class CDataSet;

using CPageList = std::vector<std::unique_ptr<CPreparedLayout>>;

enum class EExpandDirection { kRows, kColumns };

class CTicketDocument {
 public:
  CTicketDocument();
  ~CTicketDocument();
  CTicketDocument(const CTicketDocument&) = delete;
  CTicketDocument& operator=(const CTicketDocument&) = delete;

  CFontSetList m_fontSets;                      // copies of the template's font sets
  CPageList m_pages;                            // one page per record
  std::optional<std::size_t> m_pageCursor;      // walking position in m_pages
  std::unique_ptr<CPageLayout> m_pageSettings;  // copy of the template's page; never has labels
  int m_firstPage = 0;                          // first page to output, from 0
  int m_lastPage = 0;                           // last page to output, inclusive

  // Deletes every page; the cursor becomes none. Font sets, page settings and range stay.
  void ResetPages();
  // One page per record of dataSet; expects ResetPages first. layout must have been loaded.
  void FillDocument(const CLayout& layout, CDataSet& dataSet);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }

  // Page walk: StartPageWalk sets the cursor to the first page; NextPage gives the page at the
  // cursor and advances (nullptr at the end).
  void StartPageWalk();
  CPreparedLayout* NextPage();

  // Appends to page one clone of label per sub-record of the current record, moved down (rows)
  // or right (columns) by one label size per sub-record, with the reference to name replaced
  // by that sub-record's value.
  static void ExpandSubRecords(const CDataSet& dataSet, CPreparedLayout& page, const CLayoutLabel& label,
                               const std::string& name, EExpandDirection direction);
};
