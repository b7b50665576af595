// vm/core/array_sort.cpp: the range sort kernel.
#include "vm/core/array_sort.h"

#include <cassert>
#include <utility>

namespace zemplar {

namespace {

// Continuing with the smaller side keeps at most about log2(n) ranges
// pending; 33 covers every range of 32-bit positions.
constexpr int kPendingRanges = 33;

struct Range {
  std::int64_t low;
  std::int64_t high;
};

class Sorter {
 public:
  explicit Sorter(ArraySortRecord* record) : m_record(record) {}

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
  [[nodiscard]] std::int32_t compare(std::int64_t a, std::int64_t b) {
    return m_record->compare(m_record, std::uint32_t(a), std::uint32_t(b));
  }
  void swap(std::int64_t a, std::int64_t b) { std::swap(m_record->index[a], m_record->index[b]); }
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

  ArraySortRecord* m_record;
  Range m_stack[kPendingRanges];
  int m_pending = 0;
};

}  // namespace

void ArraySortRecord::sortRange(ArraySortRecord* record, std::uint32_t low, std::uint32_t high) {
  if (low >= high) return;
  Sorter(record).sort(low, high);
}

}  // namespace zemplar
