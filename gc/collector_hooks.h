// gc/collector_hooks.h: the only calls the page heap makes into a collector
// (Vxgc::GC). They go to the collector itself; tests of the heap alone may
// install hooks in their place (and pass stand-in collectors). Owns no
// collector state.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Vxgc {

class GC;

struct CollectorHooks {
  // Drops a half-done collection and releases the collector's lock; called by
  // the out-of-memory abort for the thread's current and collecting collector.
  void (*abortCollection)(GC* gc) = nullptr;
  // Prints the collector's lines of the gross memory statistics.
  void (*printStatistics)(GC* gc) = nullptr;
  // Bytes requested and allocated in the collector's allocators.
  void (*sumUsage)(GC* gc, std::size_t* requested, std::size_t* allocated) = nullptr;
  // Heap pages the collector holds (its policy's pagesInUse).
  std::uint32_t (*pagesInUse)(GC* gc) = nullptr;
};

// Process-wide; returns the previous hooks.
CollectorHooks installCollectorHooks(const CollectorHooks& hooks);

void collectorAbortCollection(GC* gc);
void collectorPrintStatistics(GC* gc);
void collectorSumUsage(GC* gc, std::size_t* requested, std::size_t* allocated);
std::uint32_t collectorPagesInUse(GC* gc);
// The allocated half of collectorSumUsage: the live size the policy uses.
std::size_t collectorAllocatedBytes(GC* gc);

}  // namespace Vxgc
