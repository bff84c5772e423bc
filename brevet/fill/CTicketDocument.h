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
  std::unique_ptr<CPageLayout> m_pageSettings;  // copy of the template's page; never has labels

  // Deletes every page; the cursor becomes none. Font sets, page settings and range stay.
  void ResetPages();
  // One page per record of dataSet; expects ResetPages first. layout must have been loaded.
  // Sets the output range to every page and the cursor to the first page.
  void FillDocument(const CLayout& layout, CDataSet& dataSet);
  // The first step of a fill: the document's own copies of layout's font sets and page settings.
  void StartFill(const CLayout& layout);
  // The page of dataSet's current record, after StartFill with the same layout. The page refers to
  // the document's page settings.
  std::unique_ptr<CPreparedLayout> FillPage(const CLayout& layout, const CDataSet& dataSet);
  // Takes pages as the first pages of a document of pageCount pages (at least pages.size()): the
  // rest are counted, not prepared. Sets the output range to every page and the cursor to the first.
  void SetPages(CPageList pages, int pageCount);
  // Every page of the document, prepared or only counted.
  int GetPageCount() const { return static_cast<int>(m_pages.size()) + m_countedOnly; }

  // The output range: the pages, counted from 0, that the preview and a print job take, last
  // inclusive (first above last is an empty range). It outlives one output, so a preview after a
  // print job shows what the job printed. Only the document changes it: FillDocument sets it to
  // every page, the preview lowers its end (LimitLastPage), a print job sets it (SetOutputRange).
  int FirstPage() const { return m_firstPage; }
  int LastPage() const { return m_lastPage; }
  void LimitLastPage(int last);
  void SetOutputRange(int first, int last);

  // Page walk over every page: StartPageWalk sets the cursor to the first page; NextPage gives the
  // page at the cursor and advances (nullptr at the end). The cursor moves only through these.
  void StartPageWalk();
  CPreparedLayout* NextPage();
  std::optional<std::size_t> PageCursor() const { return m_pageCursor; }
  // The walk of the preview and of a print job: from the first page, output(page) for each
  // prepared page of the output range, stopping after its last page.
  template <class Output>
  void WalkOutputRange(Output&& output) {
    StartPageWalk();
    int index = 0;
    while (CPreparedLayout* page = NextPage()) {
      if (index > m_lastPage) break;
      if (index >= m_firstPage) output(*page);
      ++index;
    }
  }

  // Appends to page one clone of label per sub-record of the current record, moved down (rows)
  // or right (columns) by one label size per sub-record, with the reference to name replaced
  // by that sub-record's value.
  static void ExpandSubRecords(const CDataSet& dataSet, CPreparedLayout& page, const CLayoutLabel& label,
                               const std::string& name, EExpandDirection direction);

 private:
  std::optional<std::size_t> m_pageCursor;  // walking position in m_pages
  int m_countedOnly = 0;                    // pages counted after m_pages, not prepared
  std::size_t m_labelHint = 0;              // labels of the page filled last: room for the next
  int m_firstPage = 0;                      // first page to output
  int m_lastPage = 0;                       // last page to output
};
