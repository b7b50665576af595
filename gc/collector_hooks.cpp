// gc/collector_hooks.cpp: the heap's calls into a collector go straight to
// Vxgc::GC unless a test installed hooks in their place. The hook table is
// read without a lock; it is installed before any collector exists.
#include "gc/collector_hooks.h"

#include "gc/gc.h"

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
  else if (gc != nullptr) gc->abortCollection();
}

void collectorPrintStatistics(GC* gc) {
  if (hooks.printStatistics != nullptr) hooks.printStatistics(gc);
  else if (gc != nullptr) gc->printStatistics();
}

void collectorSumUsage(GC* gc, std::size_t* requested, std::size_t* allocated) {
  *requested = *allocated = 0;
  if (hooks.sumUsage != nullptr) hooks.sumUsage(gc, requested, allocated);
  else if (gc != nullptr) gc->sumUsage(requested, allocated);
}

std::uint32_t collectorPagesInUse(GC* gc) {
  if (hooks.pagesInUse != nullptr) return hooks.pagesInUse(gc);
  return gc != nullptr ? gc->getPolicy().getPagesInUse() : 0;
}

std::size_t collectorAllocatedBytes(GC* gc) {
  std::size_t requested = 0, allocated = 0;
  collectorSumUsage(gc, &requested, &allocated);
  return allocated;
}

}  // namespace Vxgc
