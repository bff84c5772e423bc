/*
 * Builds the ticket document the designer shows and paints its first page into a bitmap with the
 * preview's renderer. PrepareDesignPage fills the template from sample data when there is some.
 * When there is none, or the data gives no ticket, it lays the template's labels unfilled on a
 * single page. DrawDesignPage then sizes a bitmap from the page settings and draws the frame,
 * shadow, background, page font and labels into it. CloneLayout makes deep copies of the page,
 * labels, parameters and font sets.
 */
#include "tools/designer/PageRender.h"

#include <algorithm>

#include "brevet/device/CGdiSurface.h"
#include "brevet/fill/PrepareTicket.h"
#include "brevet/output/Preview.h"
#include "platform/codepage/CodePage.h"

namespace gdi = platform::gdi;

namespace {

// The frame's drop shadow reaches five pixels beyond the page.
constexpr int kShadow = 5;
// Beyond this (1.6 m) a page is no form; the designer does not try to hold its picture.
constexpr int kLargestSide = 8000;

}  // namespace

// Each part gets a new object. A layout without a page gives a copy without one, and its labels
// are then not copied either.
std::unique_ptr<CLayout> CloneLayout(const CLayout& layout) {
  auto copy = std::make_unique<CLayout>();
  if (layout.m_page) {
    copy->m_page = layout.m_page->Clone();
    for (const auto& label : layout.m_page->m_labels) copy->m_page->m_labels.push_back(label->Clone());
  }
  for (const auto& parameter : layout.m_parameters)
    copy->m_parameters.push_back(std::make_unique<CParameter>(*parameter));
  for (const auto& fontSet : layout.m_fontSets) copy->m_fontSets.push_back(fontSet->Clone());
  return copy;
}

std::unique_ptr<CTicketDocument> PrepareDesignPage(std::unique_ptr<CLayout> layout,
                                                   const std::string& templateText,
                                                   const std::string& sampleData, int sampleRecord,
                                                   std::string& problem, int* recordCount) {
  problem.clear();
  if (recordCount) *recordCount = 0;
  auto document = std::make_unique<CTicketDocument>();
  if (!sampleData.empty()) {
    // The fallback path below still reads layout, so PrepareTicket works on this copy and not on
    // the original.
    std::unique_ptr<CLayout> held = CloneLayout(*layout);
    // An empty template text reaches PrepareTicket as a single space.
    const auto message =
        PrepareTicket(templateText.empty() ? std::string(" ") : templateText, sampleData, held, *document);
    if (!message && !document->m_pages.empty()) {
      if (recordCount) *recordCount = static_cast<int>(document->m_pages.size());
      // The chosen ticket becomes the document's only page, the one that previews and prints.
      const auto chosen = static_cast<std::size_t>(
          std::clamp(sampleRecord, 0, static_cast<int>(document->m_pages.size()) - 1));
      // Example: with 3 tickets, sampleRecord 7 clamps to index 2 and -1 clamps to 0. Index 0 is
      // already first, so in that case the document keeps all its pages unchanged.
      if (chosen != 0) {
        CPageList pages;
        pages.push_back(std::move(document->m_pages[chosen]));
        document->SetPages(std::move(pages), 1);
      }
      return document;
    }
    // The message from PrepareTicket is converted from the code page to UTF-8. With no message but
    // no pages, a fixed text is used instead. The partly filled document is then replaced by an
    // empty one.
    problem = message ? platform::CodePageToUtf8(TicketMessageText(*message)) : "样例数据中没有票据";
    document = std::make_unique<CTicketDocument>();
  }
  // No data: the template's own labels on one page.
  document->m_pageSettings = layout->m_page->Clone();
  for (const auto& fontSet : layout->m_fontSets) document->m_fontSets.push_back(fontSet->Clone());
  auto page = std::make_unique<CPreparedLayout>();
  // The page points at settings that the document owns, so the page is only valid while the
  // document lives. Labels are copied by value.
  page->m_pageSettings = document->m_pageSettings.get();
  for (const auto& label : layout->m_page->m_labels) page->m_labels.push_back(*label);
  document->m_pages.push_back(std::move(page));
  document->SetOutputRange(0, 0);
  return document;
}

std::unique_ptr<gdi::CGdiBitmap> DrawDesignPage(const CTicketDocument& document) {
  // Returns null when the document has no page settings or no page, or when the bitmap cannot be
  // created.
  if (!document.m_pageSettings || document.m_pages.empty()) return nullptr;
  const CPageLayout& settings = *document.m_pageSettings;
  // Each side is clamped to 0..kLargestSide. Example: a 1000 × 600 page gives a 1006 × 606 bitmap,
  // leaving room for the shadow.
  const int width = std::clamp(settings.m_width, 0, kLargestSide);
  const int height = std::clamp(settings.m_height, 0, kLargestSide);
  auto bitmap = gdi::CGdiBitmap::Create(width + kShadow + 1, height + kShadow + 1);
  if (!bitmap) return nullptr;
  {
    // The context and surface live only inside this block, so they are destroyed before the bitmap
    // is returned. The previously selected font is restored first.
    auto context = gdi::CGdiContext::CreateForBitmap(*bitmap);
    CGdiSurface dc(*context);
    RenderCanvas canvas;
    const std::unique_ptr<CSurfaceFont> pageFont = CreatePreviewPageFont(dc, settings);
    const CSurfaceFont* previous = dc.SelectFont(pageFont ? pageFont.get() : dc.StockSystemFont());
    const bool background = LoadBackgroundImage(canvas, dc, settings);
    DrawPageFrame(height, canvas, dc, width, background);
    DrawPreviewLabels(canvas, dc, *document.m_pages.front(), document, 100);
    dc.SelectFont(previous);
    canvas.Release();
  }
  return bitmap;
}
