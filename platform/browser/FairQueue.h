#pragma once
// Work of many windows served in turns: each window's in turn, and within a window each of its
// documents' in turn, so that a window that asks for much waits behind itself and not others wait
// behind it. A document's own items keep their order.
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace platform {

template <typename Document, typename Item>
class CFairQueue {
 public:
  void Push(int page, const Document& document, Item item) {
    auto [pageIt, newPage] = m_pages.try_emplace(page);
    if (newPage) m_turns.push_back(page);
    CPage& p = pageIt->second;
    auto [itemsIt, newDocument] = p.m_items.try_emplace(document);
    if (newDocument) p.m_turns.push_back(document);
    itemsIt->second.push_back(std::move(item));
    ++m_size;
  }

  // The next item in turn; none when nothing waits.
  std::optional<Item> Pop() {
    if (m_turns.empty()) return std::nullopt;
    const int page = m_turns.front();
    m_turns.pop_front();
    CPage& p = m_pages.at(page);
    const Document document = p.m_turns.front();
    p.m_turns.pop_front();
    std::deque<Item>& items = p.m_items.at(document);
    std::optional<Item> item(std::move(items.front()));
    items.pop_front();
    --m_size;
    // Whoever has more goes to the back of the line.
    if (items.empty()) {
      p.m_items.erase(document);
    } else {
      p.m_turns.push_back(document);
    }
    if (p.m_turns.empty()) {
      m_pages.erase(page);
    } else {
      m_turns.push_back(page);
    }
    return item;
  }

  bool Empty() const { return m_turns.empty(); }
  std::size_t Size() const { return m_size; }

  // How many items of the page's documents counted holds for.
  template <typename Counted>
  std::size_t Count(int page, Counted counted) const {
    std::size_t n = 0;
    if (const auto p = m_pages.find(page); p != m_pages.end()) {
      for (const auto& [document, items] : p->second.m_items) {
        for (const Item& item : items) n += counted(item) ? 1 : 0;
      }
    }
    return n;
  }

  // The document's latest item that same holds for, when only items that passable holds for follow
  // it; null otherwise. A newer item may take its place without changing what the document sees.
  template <typename Same, typename Passable>
  Item* Latest(int page, const Document& document, Same same, Passable passable) {
    const auto p = m_pages.find(page);
    if (p == m_pages.end()) return nullptr;
    const auto items = p->second.m_items.find(document);
    if (items == p->second.m_items.end()) return nullptr;
    for (auto it = items->second.rbegin(); it != items->second.rend(); ++it) {
      if (same(*it)) return &*it;
      if (!passable(*it)) return nullptr;
    }
    return nullptr;
  }

 private:
  struct CPage {
    std::deque<Document> m_turns;  // documents with items, in the order of their next turn
    std::map<Document, std::deque<Item>> m_items;
  };
  std::deque<int> m_turns;  // pages with items, likewise
  std::map<int, CPage> m_pages;
  std::size_t m_size = 0;
};

}  // namespace platform
