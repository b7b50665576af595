// vm/core/qcache.h: zemplar::QCache, a small bounded cache that keeps
// recently used items (traits bindings, traits metadata, method signatures)
// alive: a list with the newest item first. When full, adding evicts an item
// chosen at random; an evicted item lives on only while something else
// references it (its owners hold weak references).
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "vm/core/math_utils.h"

namespace zemplar {

// Base of everything a QCache holds: the first field after the virtual
// table is the cache link, so a pointer to an item is its object start.
class QCachedItem : public Vxgc::GCFinalizedObject {
 public:
  [[nodiscard]] QCachedItem* cacheNext() const { return m_next; }

 private:
  friend class QCache;
  Vxgc::WriteBarrier<QCachedItem> m_next;
};

class QCache : public Vxgc::GCFinalizedObject {
 public:
  // maximum 0: unbounded.
  QCache(std::uint32_t maximum, Vxgc::GC* gc);
  ~QCache() override { flush(); }

  // Links item first; returns the item evicted to make room, or null.
  QCachedItem* add(QCachedItem* item);
  // Unlinks every item.
  void flush();
  // Flushes, then takes the new maximum (0: unbounded).
  void setMax(std::uint32_t maximum);

  [[nodiscard]] Vxgc::GC* gc() const { return m_gc; }
  [[nodiscard]] QCachedItem* first() const { return m_head; }
  [[nodiscard]] std::uint32_t count() const { return m_count; }
  // 0xFFFFFFFF when unbounded.
  [[nodiscard]] std::uint32_t maximum() const { return m_maximum; }

 private:
  Vxgc::GC* m_gc;
  Vxgc::WriteBarrier<QCachedItem> m_head;
  std::uint32_t m_count = 0;
  std::uint32_t m_maximum = 0;
  TRandomFast m_random{};
};

}  // namespace zemplar
