// player/core/weak_ref_list.h: WeakRefList, a list of weak references to
// collected objects (the player's "activate" and "deactivate" listeners). It
// keeps one Vxgc::GCWeakRef per object; an entry whose object has been
// collected reads as null until it is removed. With a collector the array
// lives in the collected heap, else in the system allocator; growth is 128
// first, doubling below 16, then half again.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"
#include "vm/core/list.h"

class WeakRefList {
 public:
  explicit WeakRefList(Vxgc::GC* gc) : m_list(gc) {}

  // Appends the object's weak reference (an object may be added twice).
  void add(const void* object);
  // Removes the first entry for the object; nothing when it is absent.
  void remove(const void* object);

  // Removes the entry at the index; the later entries move down.
  void removeAt(std::uint32_t index);

  [[nodiscard]] std::uint32_t length() const { return m_list.length(); }
  [[nodiscard]] Vxgc::GCWeakRef* get(std::uint32_t index) const { return m_list.get(index); }

 private:
  zemplar::List<Vxgc::GCWeakRef*, zemplar::LIST_GCObjects> m_list;
};
