// tests/support/heap_limit.h: a hard heap limit a number of pages above what
// the heap holds now, for the life of a scope (the limits before come back
// at its end), so that what text a native may build is bounded
// (textUnitLimit: a quarter of the room's bytes in units).
#pragma once

#include <cstdint>
#include <utility>

#include "gc/gc.h"
#include "gc/gc_heap.h"

namespace test_support {

class HardHeapLimitAbove {
 public:
  explicit HardHeapLimitAbove(std::uint32_t pages)
      : m_heap(Vxgc::GCHeap::getInstance()),
        m_hard(m_heap->getConfig().heapLimit),
        m_soft(m_heap->getConfig().heapSoftLimit) {
    m_heap->setPageLimits(m_heap->getTotalHeapSize() + pages, 0);
  }
  ~HardHeapLimitAbove() { m_heap->setPageLimits(m_hard, m_soft); }
  HardHeapLimitAbove(const HardHeapLimitAbove&) = delete;
  HardHeapLimitAbove& operator=(const HardHeapLimitAbove&) = delete;

 private:
  Vxgc::GCHeap* m_heap;
  std::uint32_t m_hard;
  std::uint32_t m_soft;
};

// Runs run under a hard limit pages above what the heap holds once what
// earlier work left is collected (pages the heap holds count, free or not).
template <typename Run>
void underHardHeapLimitAbove(Vxgc::GC* gc, std::uint32_t pages, Run&& run) {
  gc->collect();
  const HardHeapLimitAbove limit(pages);
  std::forward<Run>(run)();
}

}  // namespace test_support
