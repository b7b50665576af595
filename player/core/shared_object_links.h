// player/core/shared_object_links.h: SharedObjectLinks, the objects that
// hold one object of a shared object's data graph, each with the number of
// its references to it. The shared-object code keeps one on every object of
// such a graph (in the object's extension, system memory, owned there) and
// walks them upward to the shared objects a change reaches. A few holders
// are searched in place; past kIndexedFrom an index from holder to entry
// keeps adding and removing a holder constant in time, so an object held by
// very many others loses them in any order in linear time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class SharedObjectLinks {
 public:
  struct Entry {
    std::uintptr_t holder = 0;
    std::uint32_t count = 0;
  };
  static constexpr std::size_t kIndexedFrom = 16;

  // One more reference from holder; true when it is the holder's first.
  bool add(std::uintptr_t holder) {
    const std::size_t at = find(holder);
    if (at != kNone) {
      ++m_entries[at].count;
      return false;
    }
    m_entries.push_back(Entry{holder, 1});
    if (m_index) {
      m_index->emplace(holder, m_entries.size() - 1);
    } else if (m_entries.size() > kIndexedFrom) {
      m_index = std::make_unique<std::unordered_map<std::uintptr_t, std::size_t>>();
      for (std::size_t i = 0; i < m_entries.size(); ++i) m_index->emplace(m_entries[i].holder, i);
    }
    return true;
  }
  // One reference from holder less; false when holder has none. The last
  // entry takes the place of one that goes, so positions change.
  bool remove(std::uintptr_t holder) {
    const std::size_t at = find(holder);
    if (at == kNone) return false;
    if (--m_entries[at].count != 0) return true;
    if (m_index) m_index->erase(holder);
    if (at + 1 != m_entries.size()) {
      m_entries[at] = m_entries.back();
      if (m_index) (*m_index)[m_entries[at].holder] = at;
    }
    m_entries.pop_back();
    return true;
  }
  [[nodiscard]] bool empty() const { return m_entries.empty(); }
  // Distinct holders.
  [[nodiscard]] std::size_t size() const { return m_entries.size(); }
  [[nodiscard]] const Entry& at(std::size_t i) const { return m_entries[i]; }

 private:
  static constexpr std::size_t kNone = ~std::size_t(0);
  [[nodiscard]] std::size_t find(std::uintptr_t holder) const {
    if (m_index) {
      const auto it = m_index->find(holder);
      return it != m_index->end() ? it->second : kNone;
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i)
      if (m_entries[i].holder == holder) return i;
    return kNone;
  }

  std::vector<Entry> m_entries;
  std::unique_ptr<std::unordered_map<std::uintptr_t, std::size_t>> m_index;
};
