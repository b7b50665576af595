// gc/gc_marking.cpp: tri-colour incremental marking. An object is white
// (neither bit), grey (queued: on a work stack) or black (marked). The
// program runs between time-boxed increments; a store into a black object
// turns it grey again (the barriers below), and the final phase rescans the
// roots and the machine stack and drains everything the barriers queued.
// A push that finds no room drops the item and sets markOverflow; the object
// is white again and found anew by rescanMarkedObjects before marking ends.
//
// Work items are (address, size word); the size word's bit 0 means a whole
// object to mark when its scan begins, bit 1 a conservative range (the
// machine stack: any pointer into an object counts). Without bit 1 only
// exact pointers to object starts count, with the low three (tag) bits
// ignored. Nothing larger than the largest size class is scanned in one go.
//
// Every grey object goes through the mark stack and, popped, through a small
// prefetch window (mark_fifo.h), children in the parent's own page too: the
// miss on an object's first word is the marker's main cost, and the window
// hides it where scanning such children at once, depth-first, would stall on
// each of them.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <type_traits>

#include "gc/gc.h"
#include "gc/gc_alloc.h"
#include "gc/gc_heap.h"
#include "gc/gc_large_alloc.h"
#include "gc/gc_object.h"
#include "gc/gc_roots.h"
#include "gc/mark_fifo.h"
#include "gc/stack_ranges.h"
#include "gc/vmpi_clock.h"

namespace Vxgc {

namespace {

constexpr std::uintptr_t kWholeObject = 1;
constexpr std::uintptr_t kConservative = 2;
constexpr std::uintptr_t kFlagBits = 3;
// End marker of a large object scanned in pieces (its size part is all ones
// but the flag bits).
constexpr std::uintptr_t kEndMarker = ~std::uintptr_t(2);
constexpr std::uintptr_t kEndMarkerSize = kEndMarker & ~kFlagBits;
constexpr std::uint32_t kItemsBetweenClockChecks = 100;

LargeObjectHeader* largeHeader(const void* object) { return GCLargeAlloc::headerOf(object); }

}  // namespace

// ---- phases ----

void GC::prepareForMarking() {
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    rcAllocs[i]->coalesceQuickList();
    tracedAllocs[i]->coalesceQuickList();
    opaqueAllocs[i]->coalesceQuickList();
  }
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    rcAllocs[i]->sweepNeedsSweeping();
    tracedAllocs[i]->sweepNeedsSweeping();
    opaqueAllocs[i]->sweepNeedsSweeping();
  }
}

void GC::startMarking() {
  policy.recordEvent(PolicyEvent::kBeginMarkStart);
  incrementsAtCollectionStart = std::uint32_t(policy.phaseCount[1]);
  stackClearDone = false;
  marking = true;
  prepareForMarking();
  scanRoots(false);
  policy.recordEvent(PolicyEvent::kEndMarkStart);
}

void GC::mark() {
  const std::uint32_t limitMillis = policy.incrementMillis(shortIncrements);
  const SamplerPhaseScope phase(sampler, GCSampler::Phase::kMark);
  if (markStack.isEmpty()) {
    if (barrierStack.count() > kBarrierTransferThreshold) WorkStack::transferFullSegment(markStack, barrierStack);
    if (markStack.isEmpty()) {
      policy.recordEvent(PolicyEvent::kBeginIncrement);
      policy.recordEvent(PolicyEvent::kEndIncrement);
      return;
    }
  }
  ++markDepth;
  policy.recordEvent(PolicyEvent::kBeginIncrement);
  const std::uint64_t started = now();
  const std::uint32_t objectsBefore = policy.markedObjects;
  const std::uint32_t bytesBefore = policy.markedBytes;
  const std::uint64_t deadline = started + std::uint64_t(limitMillis) * vmpiGetPerformanceFrequency() / 1000;
  // The increment ends before its deadline rather than after it: when the
  // next batch could pass it, taking up to twice as long as the last one, or
  // when less than a hundredth of the time is left (for the work around the
  // loop: the budgets, the window's items going back).
  const std::uint64_t margin = (deadline - started) / 100;
  MarkFifo fifo;
  std::uint64_t chunkStart = started;
  for (;;) {
    if (!fifo.refill(markStack)) {
      if (barrierStack.count() > kBarrierTransferThreshold) WorkStack::transferFullSegment(markStack, barrierStack);
      if (!fifo.refill(markStack)) break;
    }
    scanThroughFifo(fifo, kItemsBetweenClockChecks);
    takeSampleIfDue(sampler);
    const std::uint64_t at = now();
    if (at >= deadline || deadline - at <= std::max(2 * (at - chunkStart), margin)) break;
    chunkStart = at;
  }
  returnToMarkStack(fifo);
  policy.recordEvent(PolicyEvent::kEndIncrement);
  --markDepth;
  if (heap->getConfig().collectorStats) {
    const double millis = double(now() - started) * 1000.0 / double(vmpiGetPerformanceFrequency());
    const std::uint32_t kb = (policy.markedBytes - bytesBefore) >> 10;
    log("[mem] mark(%d) %d objects (%d kb %d mb/s) in %.2f millis (%.4f s)\n",
        int(policy.phaseCount[1] - incrementsAtCollectionStart), int(policy.markedObjects - objectsBefore), int(kb),
        millis > 0 ? int(double(kb) / millis) : 0, millis, double(now() - startTime) / double(vmpiGetPerformanceFrequency()));
  }
}

void GC::completeMarking(bool scanTheStack) {
  if (zeroCountTable.isReaping()) return;
  while (markOverflow) {
    markOverflow = false;
    rescanMarkedObjects();
    transferBarrierStack();
    drainMarkStack();
  }
  finalScanStartTime = now();
  policy.recordEvent(PolicyEvent::kBeginFinalScan);
  transferBarrierStack();
  scanRoots(false);
  for (;;) {
    if (scanTheStack) scanStack();
    else drainMarkStack();
    if (!markOverflow) break;
    while (markOverflow) {
      markOverflow = false;
      rescanMarkedObjects();
      transferBarrierStack();
    }
  }
  markStack.clear();
  barrierStack.clear();
  zeroCountTable.releaseSpareBlocks();
  policy.recordEvent(PolicyEvent::kEndFinalScan);
  policy.recordEvent(PolicyEvent::kBeginSweep);
  sweep();
  policy.recordEvent(PolicyEvent::kEndSweep);
}

// ---- work items ----

void GC::pushOrOverflow(const void* address, std::uintptr_t sizeWord, bool clearQueued) {
  if (markStack.push(address, sizeWord, false)) return;
  if (clearQueued) {
    if (pageType(address) == kPageLargeHead && pageOf(address) + kLargeHeaderSize == address)
      largeHeader(address)->flags &= ~kLargeQueued;
    else {
      auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(address));
      GCAlloc::clearBits(block, GCAlloc::itemIndex(block, static_cast<GCAlloc*>(block->alloc), address), kItemQueued);
    }
  }
  noteOverflow();
}

void GC::queueWorkItem(const void* address, std::uintptr_t sizeWord) {
  if (address == nullptr) return;
  pushOrOverflow(address, sizeWord, (sizeWord & kWholeObject) != 0);
}

VXGC_NO_SANITIZE_ADDRESS void GC::scanWorkItem(const void* address, std::uintptr_t sizeWord) {
  if (address == nullptr) return;  // an unused slot of a transferred segment
  std::uintptr_t size = sizeWord & ~kFlagBits;
  const char* p = static_cast<const char*>(address);
  if (size > kLargestSizeClass) {
    if (size == kEndMarkerSize) {
      largeHeader(p)->flags &= ~kLargeInPieces;
      return;
    }
    if (sizeWord & kWholeObject) {
      LargeObjectHeader* header = largeHeader(p);
      header->flags |= kLargeInPieces;
      if (!markStack.push(p, kEndMarker, false)) {
        header->flags &= ~kLargeInPieces;
        noteOverflow();
      }
    }
    if (!markStack.push(p + kLargestSizeClass, (size - kLargestSizeClass) | (sizeWord & kConservative), false))
      noteOverflow();
    size = kLargestSizeClass;
  }
  policy.markedObjects += 1;
  policy.markedBytes += std::uint32_t(size);
  if (sizeWord & kWholeObject) {
    if (isLargeObjectStart(p)) {
      LargeObjectHeader* header = largeHeader(p);
      header->flags = (header->flags | kLargeMarked) & ~kLargeQueued;
    } else {
      auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(p));
      const std::uint32_t index = GCAlloc::itemIndex(block, static_cast<GCAlloc*>(block->alloc), p);
      GCAlloc::setBits(block, index, (GCAlloc::getBits(block, index) & ~kItemQueued) | kItemMarked);
    }
  }
  // The page map does not move while an item is scanned (pushing onto the
  // mark stack takes no collector pages). Reading it through locals spares
  // the reloads that the stores of the loop would otherwise force per word.
  const std::uintptr_t low = pageMapStart, high = pageMapEnd;
  const std::uint8_t* const map = pageMap;
  auto first = (reinterpret_cast<std::uintptr_t>(p) + 7) & ~std::uintptr_t(7);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~std::uintptr_t(7);
  // One loop per scan kind, so that neither tests the kind per word. The
  // loops read conservative ranges (stacks) too: unchecked, like this function.
  auto scanWords = [&](auto kind) VXGC_NO_SANITIZE_ADDRESS {
    constexpr bool conservative = decltype(kind)::value;
    // Unrolled: most words hold no pointer into the map and cost only the
    // range test, so the loop control is a fair share of the scan.
#pragma GCC unroll 4
    for (std::uintptr_t at = first; at < end; at += sizeof(std::uintptr_t)) {
      const std::uintptr_t v = *reinterpret_cast<const std::uintptr_t*>(at);
      if (v < low || v >= high) continue;
      const std::uintptr_t mapPage = (v - low) >> kBlockShift;
      const auto type = PageType((map[mapPage >> 2] >> ((mapPage & 3) * 2)) & 3);
      if (type == kPageUnmanaged) continue;
      if (type == kPageSizeClass) {
        auto* block = reinterpret_cast<SizeClassBlock*>(v & ~std::uintptr_t(kBlockSize - 1));
        auto* owner = static_cast<GCAlloc*>(block->alloc);
        const std::uintptr_t target = conservative ? v : v & ~std::uintptr_t(7);
        if (target < reinterpret_cast<std::uintptr_t>(block->items)) continue;
        const std::uint32_t index = GCAlloc::itemIndex(block, owner, reinterpret_cast<const void*>(target));
        char* candidate = block->items + std::size_t(index) * owner->getItemSize();
        if (!conservative && reinterpret_cast<std::uintptr_t>(candidate) != target) continue;
        const std::uint32_t bits = GCAlloc::getBits(block, index);
        if (bits & (kItemMarked | kItemQueued)) continue;  // also skips free items
        if (!owner->containsPointers()) {
          GCAlloc::orBits(block, index, kItemMarked);
          policy.markedObjects += 1;
          policy.markedBytes += owner->getItemSize();
          continue;
        }
        GCAlloc::orBits(block, index, kItemQueued);
        if (!markStack.push(candidate, owner->getItemSize() | kWholeObject, false)) {
          GCAlloc::clearBits(block, index, kItemQueued);
          noteOverflow();
        }
        continue;
      }
      // A large object: from a continuation page only conservatively.
      std::uintptr_t page = v & ~std::uintptr_t(kBlockSize - 1);
      if (type == kPageLargeTail) {
        if (!conservative) continue;
        while (pageType(reinterpret_cast<const void*>(page)) == kPageLargeTail) page -= kBlockSize;
      } else if (conservative) {
        if (v < page + kLargeHeaderSize) continue;
      } else if ((v & ~std::uintptr_t(7)) != page + kLargeHeaderSize) {
        continue;
      }
      auto* header = reinterpret_cast<LargeObjectHeader*>(page);
      if (header->flags & (kLargeMarked | kLargeQueued)) continue;
      if (!(header->flags & kLargeContainsPointers)) {
        header->flags |= kLargeMarked;
        policy.markedObjects += 1;
        policy.markedBytes += header->usableSize;
        continue;
      }
      header->flags |= kLargeQueued;
      if (!markStack.push(GCLargeAlloc::objectOf(header), header->usableSize | kWholeObject, false)) {
        header->flags &= ~kLargeQueued;
        noteOverflow();
      }
    }
  };
  if (sizeWord & kConservative) scanWords(std::true_type{});
  else scanWords(std::false_type{});
}

void GC::scanThroughFifo(MarkFifo& fifo, std::uint32_t limit) {
  // The window is worked on in a copy of this frame's own, which no call can
  // reach, so its cursor stays in registers across the scans instead of
  // being stored and reloaded around each one.
  MarkFifo window = fifo;
  for (std::uint32_t n = 0; n < limit && window.refill(markStack); ++n) {
    const WorkItem item = window.pop();
    scanWorkItem(item.ptr, item.size);
  }
  fifo = window;
}

void GC::returnToMarkStack(MarkFifo& fifo) {
  // Back in the order they were popped, so the stack's order is unchanged.
  WorkItem held[MarkFifo::kDepth];
  std::uint32_t count = 0;
  while (!fifo.isEmpty()) held[count++] = fifo.pop();
  while (count != 0) {
    const WorkItem& item = held[--count];
    pushOrOverflow(item.ptr, item.size, (item.size & kWholeObject) != 0);
  }
}

void GC::drainMarkStack() {
  ++markDepth;
  MarkFifo fifo;
  while (fifo.refill(markStack)) scanThroughFifo(fifo, ~std::uint32_t(0));
  --markDepth;
}

void GC::scanRoots(bool drain) {
  vmpiLockAcquire(&rootLock);
  ++markDepth;
  for (GCRoot* root = roots; root != nullptr; root = root->next) {
    if (root->object == nullptr) continue;
    // A root's range may move or be freed between marking steps (a table
    // that grows sets its root anew): it is scanned whole here, a piece at
    // a time, and no piece of it is left waiting on the mark stack.
    // The pieces are cut from the range's whole words, so a word that
    // straddles a piece boundary of an unaligned root is still read.
    const auto start = reinterpret_cast<std::uintptr_t>(root->object);
    const std::uintptr_t first = (start + 7) & ~std::uintptr_t(7);
    const std::uintptr_t end = (start + (root->size & ~kFlagBits)) & ~std::uintptr_t(7);
    for (std::uintptr_t at = first; at < end; at += kLargestSizeClass)
      scanWorkItem(reinterpret_cast<const void*>(at), std::min<std::uintptr_t>(kLargestSizeClass, end - at));
    if (drain) drainMarkStack();
  }
  --markDepth;
  vmpiLockRelease(&rootLock);
}

namespace {

void pushConservativeRange(const void* start, std::size_t length, void* collector) {
  static_cast<GC*>(collector)->queueWorkItem(start, (length & ~std::size_t(7)) | kConservative);
}

}  // namespace

void GC::scanStackVisitor(void* stackTop, void* collector) {
  GC* gc = static_cast<GC*>(collector);
  const auto sp = reinterpret_cast<std::uintptr_t>(stackTop);
  if (sp > gc->stackHigh) gc->stackHigh = sp;
  // The whole stack up to its base: a compiler may place the locals of the
  // outermost guard's own frame on either side of the guard.
  visitStackRanges(stackTop, pushConservativeRange, gc);
  gc->drainMarkStack();
}

void GC::scanStack() { vmpiCallWithRegistersSaved(scanStackVisitor, this); }

void GC::transferBarrierStack() {
  const std::size_t segments = barrierStack.count() / kItemsPerSegment;
  for (std::size_t i = 0; i < segments; ++i)
    if (!WorkStack::transferFullSegment(markStack, barrierStack)) break;
  while (!barrierStack.isEmpty()) {
    const WorkItem item = barrierStack.pop();
    pushOrOverflow(item.ptr, item.size, (item.size & kWholeObject) != 0);
  }
}

void GC::rescanMarkedObjects() {
  ++markDepth;
  scanRoots(true);
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    for (GCAlloc* owner : {rcAllocs[i], tracedAllocs[i]}) {
      const std::uint32_t itemSize = owner->getItemSize();
      for (SizeClassBlock* block = owner->getFirstBlock(); block != nullptr; block = block->next) {
        for (std::uint32_t index = 0; index < owner->getItemsPerBlock(); ++index) {
          if ((GCAlloc::getBits(block, index) & 3) != kItemMarked) continue;
          scanWorkItem(block->items + std::size_t(index) * itemSize, itemSize | kWholeObject);
          drainMarkStack();
        }
      }
    }
  }
  for (LargeObjectHeader* header = largeAlloc->getFirst(); header != nullptr; header = header->next) {
    if ((header->flags & (kLargeMarked | kLargeContainsPointers)) != (kLargeMarked | kLargeContainsPointers)) continue;
    scanWorkItem(GCLargeAlloc::objectOf(header), header->usableSize | kWholeObject);
    drainMarkStack();
  }
  --markDepth;
}

// ---- barriers ----

void GC::requeueMarkedObject(const void* object) {
  const bool large = isLargeObjectStart(object);
  std::uint32_t size;
  SizeClassBlock* block = nullptr;
  std::uint32_t index = 0;
  if (large) {
    size = largeHeader(object)->usableSize;
  } else {
    block = reinterpret_cast<SizeClassBlock*>(pageOf(object));
    index = GCAlloc::itemIndex(block, static_cast<GCAlloc*>(block->alloc), object);
    size = block->size;
  }
  auto setState = [&](std::uint32_t markedBit) {
    if (large) {
      LargeObjectHeader* header = largeHeader(object);
      header->flags = (header->flags & ~(kLargeMarked | kLargeQueued)) | (markedBit ? std::uint32_t(kLargeMarked) : 0u);
    } else {
      GCAlloc::setBits(block, index, (GCAlloc::getBits(block, index) & ~3u) | (markedBit ? std::uint32_t(kItemMarked) : 0u));
    }
  };
  if (sweeping) {
    // No new work during the sweep: the container stays black.
    setState(1);
    return;
  }
  if (barrierStack.push(object, size | kWholeObject, false)) return;
  if (markStack.push(object, size | kWholeObject, false)) return;
  setState(0);
  noteOverflow();
}

void GC::barrierOnObject(const void* object) {
  const char* page = pageOf(object);
  if (isLargeObjectStart(object)) {
    LargeObjectHeader* header = largeHeader(object);
    if (!(header->flags & kLargeMarked)) return;
    header->flags = (header->flags & ~kLargeMarked) | kLargeQueued;
  } else {
    auto* block = reinterpret_cast<SizeClassBlock*>(const_cast<char*>(page));
    const std::uint32_t index = GCAlloc::itemIndex(block, static_cast<GCAlloc*>(block->alloc), object);
    const std::uint32_t bits = GCAlloc::getBits(block, index);
    if ((bits & 3) != kItemMarked) return;
    GCAlloc::setBits(block, index, (bits & ~3u) | kItemQueued);
  }
  requeueMarkedObject(object);
}

void GC::barrierOnField(const void* field) {
  char* page = pageOf(field);
  if (pageType(page) != kPageSizeClass) {
    if (const void* container = findObjectStart(field)) barrierOnObject(container);
    return;
  }
  // The common case in one pass: most containers are not marked, and the
  // item's bits are read without finding its start first.
  auto* block = reinterpret_cast<SizeClassBlock*>(page);
  if (static_cast<const char*>(field) < block->items) return;
  const auto* owner = static_cast<const GCAlloc*>(block->alloc);
  const std::uint32_t index = GCAlloc::itemIndex(block, owner, field);
  if ((GCAlloc::getBits(block, index) & 3) != kItemMarked) return;
  barrierOnObject(block->items + std::size_t(index) * owner->getItemSize());
}

void GC::rescanIfMarked(GC* gc, const void* address) {
  // No test of `marking`: an object whose block is not swept yet still
  // carries its mark from the last collection and is queued as well. It stays
  // queued (the lazy sweep keeps it, a free of it waits for the collector)
  // until the next marking scans it from the barrier stack.
  if (gc->pageType(address) == kPageUnmanaged) return;
  if (const void* container = gc->findObjectStart(address)) gc->barrierOnObject(container);
}

void GC::writeBarrierRC(void* field, const void* value) {
  markingBarrierForField(field);
  auto* slot = static_cast<std::uintptr_t*>(field);
  const std::uintptr_t old = *slot;
  *slot = reinterpret_cast<std::uintptr_t>(value);
  incrementRef(*slot);
  decrementRef(old);
}

void GC::writeBarrierRCContainer(GC* gc, const void* container, void* field, const void* value) {
  markingBarrier(gc, container);
  auto* slot = static_cast<std::uintptr_t*>(field);
  const std::uintptr_t old = *slot;
  *slot = reinterpret_cast<std::uintptr_t>(value);
  incrementRef(*slot);
  decrementRef(old);
}

void GC::writeBarrierRCInit(void* field, const void* value) {
  markingBarrierForField(field);
  auto* slot = static_cast<std::uintptr_t*>(field);
  *slot = reinterpret_cast<std::uintptr_t>(value);
  incrementRef(*slot);
}

void GC::releaseRCField(void* field) {
  auto* slot = static_cast<std::uintptr_t*>(field);
  const std::uintptr_t old = *slot;
  if ((old & ~std::uintptr_t(7)) == 0) return;
  *slot = 0;
  decrementRef(old);
}

}  // namespace Vxgc
