// gc/gc_sweep.cpp: the end of a collection. Finalises everything marking
// left unmarked (allocator by allocator: counted, traced, opaque per class,
// then large objects), returns empty blocks and dead large objects to the
// page heap, and leaves blocks with some dead items to the lazy sweep.
// Callbacks hear of the sweep before anything is finalised and after
// everything is freed. Objects allocated during the sweep are born marked.
#include <cassert>

#include "gc/gc.h"
#include "gc/gc_alloc.h"
#include "gc/gc_heap.h"
#include "gc/gc_large_alloc.h"
#include "gc/gc_object.h"
#include "gc/gc_roots.h"
#include "gc/vmpi_clock.h"

namespace Vxgc {

void GC::releaseDeadPages(std::uint32_t* pagesFreed) {
  while (SizeClassBlock* block = emptyBlocks) {
    emptyBlocks = block->next;
    block->next = nullptr;
    static_cast<GCAlloc*>(block->alloc)->releaseBlock(block);
    *pagesFreed += 1;
  }
  while (LargeObjectHeader* header = deadLargeObjects) {
    deadLargeObjects = header->next;
    const std::uint32_t pages = GCLargeAlloc::pagesOf(header);
    returnPages(header, pages);
    *pagesFreed += pages;
  }
}

void GC::sweep() {
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    rcAllocs[i]->coalesceQuickList();
    tracedAllocs[i]->coalesceQuickList();
    opaqueAllocs[i]->coalesceQuickList();
  }
  sweeping = true;
  zeroCountTable.startSweep();
  const SamplerPhaseScope phase(sampler, GCSampler::Phase::kSweep);
  sweeps += 1;
  for (GCCallback* callback = callbacks; callback != nullptr;) {
    GCCallback* next = callback->next;
    callback->presweep();
    callback = next;
  }
  // What presweep callbacks queued is marked before anything is finalised.
  takeSampleIfDue(sampler);
  do {
    if (markOverflow) {
      markOverflow = false;
      rescanMarkedObjects();
    }
    drainMarkStack();
  } while (markOverflow);
  ++markDepth;
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    rcAllocs[i]->finalize();
    tracedAllocs[i]->finalize();
    opaqueAllocs[i]->finalize();
  }
  largeAlloc->finalize();
  --markDepth;
  sweepEpoch = !sweepEpoch;
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    rcAllocs[i]->clearFinalizing();
    tracedAllocs[i]->clearFinalizing();
    opaqueAllocs[i]->clearFinalizing();
  }
  std::uint32_t pagesFreed = 0;
  takeSampleIfDue(sampler);
  releaseDeadPages(&pagesFreed);
  if (heap->getConfig().collectorSweepFlag) prepareForMarking();
  heap->decommitIdleRuns();
  takeSampleIfDue(sampler);
  sweeping = false;
  marking = false;
  zeroCountTable.endSweep();
  for (GCCallback* callback = callbacks; callback != nullptr;) {
    GCCallback* next = callback->next;
    callback->postsweep();
    callback = next;
  }
  takeSampleIfDue(sampler);
  if (heap->getConfig().collectorStats) {
    const double frequency = double(vmpiGetPerformanceFrequency());
    log("[mem] sweep(%d) reclaimed %d whole pages (%d kb) in %.2f millis (%.4f s)\n", int(sweeps), int(pagesFreed),
        int(pagesFreed * 4), double(now() - finalScanStartTime) * 1000.0 / frequency,
        double(now() - startTime) / frequency);
  }
}

void GC::resetAllMarks() {
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    rcAllocs[i]->coalesceQuickList();
    tracedAllocs[i]->coalesceQuickList();
    opaqueAllocs[i]->coalesceQuickList();
  }
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    rcAllocs[i]->clearMarks();
    tracedAllocs[i]->clearMarks();
    opaqueAllocs[i]->clearMarks();
  }
  largeAlloc->clearMarks();
  markOverflow = false;
}

void GC::deferExplicitFree(void* item) {
  const char* page = pageOf(item);
  bool weak;
  if (pageType(page) == kPageLargeHead && page + kLargeHeaderSize == item) {
    LargeObjectHeader* header = GCLargeAlloc::headerOf(item);
    header->flags &= ~kLargeFinalize;
    weak = (header->flags & kLargeHasWeakRef) != 0;
  } else {
    auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(item));
    const std::uint32_t index = GCAlloc::itemIndex(block, static_cast<GCAlloc*>(block->alloc), item);
    GCAlloc::clearBits(block, index, kItemFinalize);
    weak = (GCAlloc::getBits(block, index) & kItemHasWeakRef) != 0;
  }
  if (weak) dropWeakRef(item);
}

}  // namespace Vxgc
