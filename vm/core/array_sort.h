// vm/core/array_sort.h: the in-place range sort that the Array sorting natives
// run: a non-recursive quicksort with a middle pivot, a compare-and-swap
// network for ranges of up to three entries and a fixed stack of pending
// ranges (no allocation). The kernel is a template over contiguous entries
// with the comparison inlined, so that the natives can sort (key, index)
// pairs without a call per comparison; ArraySortRecord::sortRange runs it
// over an index permutation with a comparison callback. Every entry type sees
// the same sequence of comparisons and exchanges, so the order of equal
// entries does not depend on the route. The sort record itself, with
// whatever else the natives keep in it, belongs to the Array class.
#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace zemplar {

struct ArraySortRecord {
  // Negative, zero or positive as the entry at position a sorts before, equal
  // to or after the entry at position b.
  using CompareFunction = std::int32_t (*)(ArraySortRecord* record, std::uint32_t a,
                                           std::uint32_t b);

  CompareFunction compare = nullptr;
  // The permutation the kernel reorders; its values are never read.
  std::uint32_t* index = nullptr;

  // Sorts the entries at positions low to high inclusive; nothing happens
  // when low >= high. Not stable.
  static void sortRange(ArraySortRecord* record, std::uint32_t low, std::uint32_t high);
};

namespace array_sort {

// Continuing with the smaller side keeps at most about log2(n) ranges
// pending; 33 covers every range of 32-bit positions.
inline constexpr int kPendingRanges = 33;

template <typename Entry, typename Order>
class Sorter {
 public:
  Sorter(Entry* entries, Order& order) : m_entries(entries), m_order(order) {}

  void sort(std::int64_t lo, std::int64_t hi) {
    for (;;) {
      if (hi - lo + 1 <= 3) {
        sortSmall(lo, hi);
      } else if (partitionAndChoose(lo, hi)) {
        continue;
      }
      if (m_pending == 0) return;
      const Range next = m_stack[--m_pending];
      lo = next.low;
      hi = next.high;
    }
  }

 private:
  struct Range {
    std::int64_t low;
    std::int64_t high;
  };

  [[nodiscard]] std::int32_t compare(std::int64_t a, std::int64_t b) {
    return m_order(m_entries[a], m_entries[b]);
  }
  void swap(std::int64_t a, std::int64_t b) { std::swap(m_entries[a], m_entries[b]); }
  void push(std::int64_t lo, std::int64_t hi) {
    assert(m_pending < kPendingRanges && "pending ranges exceed the log bound");
    m_stack[m_pending++] = {lo, hi};
  }

  void sortSmall(std::int64_t lo, std::int64_t hi) {
    const std::int64_t n = hi - lo + 1;
    if (n < 2) return;
    if (compare(lo, lo + 1) > 0) swap(lo, lo + 1);
    if (n == 2) return;
    if (compare(lo + 1, lo + 2) > 0) {
      swap(lo + 1, lo + 2);
      if (compare(lo, lo + 1) > 0) swap(lo, lo + 1);
    }
  }

  // Partitions [lo, hi] around its middle entry, pushes the larger side and
  // narrows lo/hi to the smaller one. False when that side has fewer than
  // two entries, so the caller takes a pending range instead.
  bool partitionAndChoose(std::int64_t& lo, std::int64_t& hi) {
    const std::int64_t n = hi - lo + 1;
    swap(lo + (n >> 1), lo);
    std::int64_t i = lo;
    std::int64_t j = hi + 1;
    std::int64_t k = 0;
    std::int64_t m = 0;
    for (;;) {
      k = i + 1;
      while (k <= hi && compare(k, lo) <= 0) ++k;
      m = j - 1;
      while (m > lo && compare(m, lo) >= 0) --m;
      if (m < k) break;
      swap(k, m);
      i = k;
      j = m;
    }
    swap(lo, m);
    // Left [lo, m - 1], right [k, hi].
    if (m - 1 - lo >= hi - k) {
      if (lo + 1 < m) push(lo, m - 1);
      if (k < hi) {
        lo = k;
        return true;
      }
      return false;
    }
    if (k < hi) push(k, hi);
    if (lo + 1 < m) {
      hi = m - 1;
      return true;
    }
    return false;
  }

  Entry* m_entries;
  Order& m_order;
  Range m_stack[kPendingRanges];
  int m_pending = 0;
};

}  // namespace array_sort

// Sorts entries[low] to entries[high] inclusive by order(const Entry& a,
// const Entry& b), negative, zero or positive as a sorts before, equal to or
// after b; nothing happens when low >= high. order always receives
// references into entries (so &a - entries is a's position). Not stable.
template <typename Entry, typename Order>
void sortEntries(Entry* entries, std::uint32_t low, std::uint32_t high, Order&& order) {
  if (low >= high) return;
  array_sort::Sorter<Entry, std::remove_reference_t<Order>>(entries, order).sort(low, high);
}

}  // namespace zemplar
