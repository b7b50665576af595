// gc/gc_heap_lock.h: the scope of one public heap operation under the heap
// lock. Private to the heap's own files. The scope never releases a lock that
// an abort already released (see GCHeap::leaveLock).
#pragma once
#include "gc/gc_heap.h"
#include "gc/vmpi_spin_lock.h"

namespace Vxgc {

// Serialises the heap's creation and destruction with frames leaving it.
extern vmpi_spin_lock_t instanceLock;

class GCHeap::LockScope {
 public:
  explicit LockScope(GCHeap& heap) : heap(heap), taken(heap.enterLock()) {}
  ~LockScope() {
    if (taken) heap.leaveLock();
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  GCHeap& heap;
  bool taken;
};

}  // namespace Vxgc
