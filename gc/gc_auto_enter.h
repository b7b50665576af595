// gc/gc_auto_enter.h: Vxgc::GCAutoEnter, the scoped guard of a thread that
// uses a collector. The outermost guard of a collector takes the collector's
// lock and bounds the stack the collector scans; at its entry and exit, where
// no frames below it can hold unregistered pointers, the collector runs its
// pending work (a requested full collection, otherwise a reap). Nested guards
// only switch the thread's current collector (kept in its enter frame).
// A guard destroyed by unwinding (an exception or a heap abort) does no
// pending work; after an abort it finds the collector already released.
#pragma once
#include "gc/gc.h"

namespace Vxgc {

class GCAutoEnter {
 public:
  // A null collector makes a guard that does nothing.
  explicit GCAutoEnter(GC* gc);
  ~GCAutoEnter() noexcept(false);
  GCAutoEnter(const GCAutoEnter&) = delete;
  GCAutoEnter& operator=(const GCAutoEnter&) = delete;

  [[nodiscard]] GC* getGC() const { return gc; }
  [[nodiscard]] GC* getPrevious() const { return previous; }

 private:
  friend class GC;
  GC* gc = nullptr;
  GC* previous = nullptr;
  int uncaughtAtEntry = 0;
};

}  // namespace Vxgc
