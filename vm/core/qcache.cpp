// vm/core/qcache.cpp: bounded caches with random eviction.
#include "vm/core/qcache.h"

#include <cassert>

namespace zemplar {

QCache::QCache(std::uint32_t maximum, Vxgc::GC* gc) : m_gc(gc) {
  MathUtils::initRandom(m_random);
  setMax(maximum);
}

QCachedItem* QCache::add(QCachedItem* item) {
  assert(item != nullptr && item->m_next.get() == nullptr && "an item is in one cache at most once");
  QCachedItem* evicted = nullptr;
  if (m_count >= m_maximum) {
    // The position counts from the newest item at 0. For position 2 the loop steps once, so
    // `before` is item 1 and item 2 is unlinked.
    const auto position = std::uint32_t(MathUtils::randomInt(std::int32_t(m_count), m_random));
    if (position == 0) {
      evicted = m_head;
      m_head = evicted->m_next.get();
    } else {
      QCachedItem* before = m_head;
      for (std::uint32_t i = 1; i < position; ++i) before = before->m_next;
      evicted = before->m_next;
      before->m_next = evicted->m_next.get();
    }
    // Without this the evicted item would still reference the rest of the list and fail the
    // assertion if added again.
    evicted->m_next = nullptr;
    --m_count;
  }
  item->m_next = m_head.get();
  m_head = item;
  ++m_count;
  return evicted;
}

void QCache::flush() {
  QCachedItem* item = m_head;
  while (item != nullptr) {
    // Read before the link is cleared, or the rest of the list would be lost.
    QCachedItem* next = item->m_next;
    item->m_next = nullptr;
    item = next;
  }
  m_head = nullptr;
  m_count = 0;
}

void QCache::setMax(std::uint32_t maximum) {
  flush();
  // Storing 0 as the largest count lets add use one comparison for both cases.
  m_maximum = maximum == 0 ? 0xFFFFFFFFu : maximum;
}

}  // namespace zemplar
