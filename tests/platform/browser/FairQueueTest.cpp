/*
 * Tests for CFairQueue keyed by page number and document name: items come out with pages taking
 * turns and, within a page, its documents taking turns, so a page that pushes many items delays
 * only itself. Count tallies one page's items across its documents, and Latest returns a pointer
 * through which a queued item is edited in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/browser/FairQueue.h"

using platform::CFairQueue;

namespace {

// Repeats the page and document it was pushed under so Drain can print them.
struct CItem {
  int m_page;
  std::string m_document;
  std::string m_what;
};

using CQueue = CFairQueue<std::string, CItem>;

void Push(CQueue& queue, int page, const std::string& document, const std::string& what) {
  queue.Push(page, document, {page, document, what});
}

// Everything in the order it comes out, as "page/document/what".
std::vector<std::string> Drain(CQueue& queue) {
  std::vector<std::string> out;
  while (auto item = queue.Pop()) {
    out.push_back(std::to_string(item->m_page) + "/" + item->m_document + "/" + item->m_what);
  }
  return out;
}

}  // namespace

TEST(FairQueue, AFloodingWindowWaitsBehindItselfNotOthers) {
  CQueue queue;
  // Window 1 asks for much from two documents before window 2 asks once.
  for (int i = 0; i < 4; ++i) Push(queue, 1, "top", "a" + std::to_string(i));
  Push(queue, 1, "frame", "f0");
  Push(queue, 1, "frame", "f1");
  Push(queue, 2, "top", "b0");
  EXPECT_EQ(queue.Size(), 7u);
  // Page 2's single item follows page 1's first; page 1 then alternates between top and frame
  // until frame runs out.
  std::vector<std::string> expected = {"1/top/a0",   "2/top/b0", "1/frame/f0", "1/top/a1",
                                       "1/frame/f1", "1/top/a2", "1/top/a3"};
  EXPECT_EQ(Drain(queue), expected);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Size(), 0u);

  // Items that come while others are served join the turns where they stand.
  Push(queue, 1, "top", "a0");
  Push(queue, 1, "top", "a1");
  ASSERT_EQ(queue.Pop()->m_what, "a0");
  // Page 3 joins after page 1 has had a turn, so it is served after a1, and the later a2 after it.
  Push(queue, 3, "top", "c0");
  Push(queue, 1, "top", "a2");
  expected = {"1/top/a1", "3/top/c0", "1/top/a2"};
  EXPECT_EQ(Drain(queue), expected);
  EXPECT_FALSE(queue.Pop().has_value());
}

TEST(FairQueue, CountsAPagesItemsAndFindsOneANewerMayReplace) {
  CQueue queue;
  Push(queue, 1, "top", "place x");
  Push(queue, 1, "top", "call");
  Push(queue, 1, "top", "place y");
  Push(queue, 1, "top", "place z");
  Push(queue, 1, "frame", "place x");
  Push(queue, 2, "top", "place x");
  const auto places = [](const CItem& item) { return item.m_what.rfind("place", 0) == 0; };
  EXPECT_EQ(queue.Count(1, places), 4u);
  EXPECT_EQ(queue.Count(1, [](const CItem&) { return true; }), 5u);
  EXPECT_EQ(queue.Count(3, places), 0u);

  const auto same = [](const std::string& what) {
    return [what](const CItem& item) { return item.m_what == what; };
  };
  struct Case {
    int page;
    std::string document;
    std::string what;
    bool found;
  };
  const Case cases[] = {
      {1, "top", "place z", true},   // the latest
      {1, "top", "place y", true},   // only places after it
      {1, "top", "place x", false},  // a call after it: replacing it would move it past the call
      {1, "frame", "place x", true},    {1, "frame", "place y", false}, {2, "top", "place x", true},
      {1, "nowhere", "place x", false}, {3, "top", "place x", false},
  };
  for (const Case& c : cases) {
    // Found only when every item pushed after it under the same page and document passes places;
    // other documents and pages do not count.
    CItem* found = queue.Latest(c.page, c.document, same(c.what), places);
    EXPECT_EQ(found != nullptr, c.found) << c.page << " " << c.document << " " << c.what;
    if (found) {
      EXPECT_EQ(found->m_document, c.document);
    }
  }
  // The edited item keeps place y's position, after call and before place z.
  queue.Latest(1, "top", same("place y"), places)->m_what = "place w";
  const std::vector<std::string> expected = {"1/top/place x", "2/top/place x", "1/frame/place x",
                                             "1/top/call",    "1/top/place w", "1/top/place z"};
  EXPECT_EQ(Drain(queue), expected);
}
