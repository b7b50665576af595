// gc/collector_hooks.cpp: the hook table is read without a lock; it is
// installed once at start-up, before any collector exists.
#include "gc/collector_hooks.h"

namespace Vxgc {

namespace {

CollectorHooks hooks;

}  // namespace

CollectorHooks installCollectorHooks(const CollectorHooks& replacement) {
  CollectorHooks previous = hooks;
  hooks = replacement;
  return previous;
}

void collectorAbortCollection(GC* gc) {
  if (hooks.abortCollection != nullptr) hooks.abortCollection(gc);
}

void collectorPrintStatistics(GC* gc) {
  if (hooks.printStatistics != nullptr) hooks.printStatistics(gc);
}

void collectorSumUsage(GC* gc, std::size_t* requested, std::size_t* allocated) {
  *requested = *allocated = 0;
  if (hooks.sumUsage != nullptr) hooks.sumUsage(gc, requested, allocated);
}

std::uint32_t collectorPagesInUse(GC* gc) {
  return hooks.pagesInUse != nullptr ? hooks.pagesInUse(gc) : 0;
}

std::size_t collectorAllocatedBytes(GC* gc) {
  std::size_t requested = 0, allocated = 0;
  collectorSumUsage(gc, &requested, &allocated);
  return allocated;
}

}  // namespace Vxgc
