// player/core/weak_ref_list.cpp: the weak-reference list.
#include "player/core/weak_ref_list.h"

#include "gc/gc.h"

void WeakRefList::add(const void* object) {
  Vxgc::GC* gc = m_list.gc() != nullptr ? m_list.gc() : Vxgc::GC::getGC(object);
  m_list.add(gc->getWeakRef(object));
}

void WeakRefList::remove(const void* object) {
  Vxgc::GC* gc = m_list.gc() != nullptr ? m_list.gc() : Vxgc::GC::getGC(object);
  // One weak reference per object: identity of the reference is identity of
  // the object. An object that never had one is in no list.
  const void* ref = gc->getWeakRefTable().get(object);
  if (ref == nullptr) return;
  const std::uint32_t n = m_list.length();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (m_list.get(i) != ref) continue;
    removeAt(i);
    return;
  }
}

void WeakRefList::removeAt(std::uint32_t index) {
  const std::uint32_t n = m_list.length();
  if (index >= n) return;
  for (std::uint32_t j = index; j + 1 < n; ++j) m_list.set(j, m_list.get(j + 1));
  m_list.removeLast();
}
