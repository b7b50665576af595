// gc/zero_count_table.cpp: entering, reaping and pinning.
//
// A reap walks the table from its last entry down. Unpinned objects are
// deleted; their destructors may release counts, and an object whose count
// drops to zero then is entered at the walk position and taken next by the
// same walk. Pinned objects leave the table while the walk runs and are
// collected in a kept list (blocks linked through their first slot); after
// the walk each kept object that still has a zero count is entered again.
// Keeping them out of the table during the walk matters: a destructor may
// store a kept object into a counted field, and that increment must find no
// table entry to clear, since the slot its index names is reused by the walk.
#include "gc/zero_count_table.h"

#include <cassert>
#include <cstring>

#include "gc/gc.h"
#include "gc/gc_alloc.h"
#include "gc/gc_heap.h"
#include "gc/gc_large_alloc.h"
#include "gc/gc_object.h"
#include "gc/gc_roots.h"
#include "gc/stack_ranges.h"
#include "gc/vmpi_clock.h"

namespace Vxgc {

namespace {

constexpr std::uint32_t kDirectoryFlags = GCHeap::kAllowGrowth | GCHeap::kZeroFill | GCHeap::kProfiled;
constexpr std::uint32_t kBlockFlags = kDirectoryFlags | GCHeap::kMayFail | GCHeap::kNoReclaim;

RCObject*& slotLink(RCObject** block) { return block[0]; }

}  // namespace

void ZeroCountTable::init(GC* owner) {
  gc = owner;
  GCHeap* heap = gc->getHeap();
  directory = static_cast<RCObject***>(heap->alloc(kDirectoryPages, kDirectoryFlags));
  directory[0] = static_cast<RCObject**>(heap->alloc(1, kDirectoryFlags));
  directoryTop = directory + 1;
  growthAllowance = 0;
  blockStart = top = directory[0];
  limit = blockStart + kEntriesPerBlock;
  count = 0;
}

void ZeroCountTable::destroy() {
  if (directory == nullptr) return;
  while (directoryTop != directory) {
    --directoryTop;
    if (*directoryTop != nullptr) giveSpare(*directoryTop);
    *directoryTop = nullptr;
  }
  while (keptFirst != nullptr) {
    RCObject** block = keptFirst;
    keptFirst = reinterpret_cast<RCObject**>(slotLink(block));
    giveSpare(block);
  }
  releaseSpareBlocks();
  gc->getHeap()->free(directory, true, false);
  directory = directoryTop = nullptr;
  blockStart = top = limit = nullptr;
}

RCObject** ZeroCountTable::takeBlock() {
  if (RCObject** block = spareBlocks) {
    spareBlocks = reinterpret_cast<RCObject**>(slotLink(block));
    slotLink(block) = nullptr;
    return block;
  }
  if (refuseBlocksForTesting) return nullptr;
  return static_cast<RCObject**>(gc->getHeap()->alloc(1, kBlockFlags));
}

void ZeroCountTable::giveSpare(RCObject** block) {
  slotLink(block) = reinterpret_cast<RCObject*>(spareBlocks);
  spareBlocks = block;
}

std::uint32_t ZeroCountTable::spareBlockCount() const {
  std::uint32_t n = 0;
  for (RCObject** block = spareBlocks; block != nullptr; block = reinterpret_cast<RCObject**>(block[0])) ++n;
  return n;
}

void ZeroCountTable::releaseSpareBlocks() {
  while (RCObject** block = spareBlocks) {
    spareBlocks = reinterpret_cast<RCObject**>(slotLink(block));
    gc->getHeap()->free(block, true, false);
  }
}

void ZeroCountTable::add(RCObject* object) {
  // A collector being destroyed reaps no more (its guards run no pending
  // work, and the table is dropped whole): its last sweep finalises what
  // was allocated before it, so an entry would only cost a mark lookup.
  if (gc->destroying) return;
  for (;;) {
    if (gc->sweeping) {
      if (gc->forbidZctAdditionsDuringSweep) return;
      // Unmarked: the sweep finalises it anyway.
      if (!gc->isMarked(object)) return;
    }
    if (!sweepMode && top < limit) {
      *top++ = object;
      object->setTableIndex(count++, reaping);
      return;
    }
    if (sweepMode && sweepTop < sweepLimit) {
      *sweepTop++ = object;
      object->setTableIndex(sweepCount++, reaping);
      return;
    }
    if (!reaping) {
      const std::uint32_t used = sweepMode ? sweepCount : count;
      if (growthAllowance == 0 || used + kEntriesPerBlock > kMaxEntries) {
        reap(true);
        growthAllowance = gc->policy.zeroCountGrowthBlocks();
        const bool room = sweepMode ? sweepTop < sweepLimit : top < limit;
        if (room) continue;
      }
    }
    const std::uint32_t used = sweepMode ? sweepCount : count;
    // Full: the object keeps its zero count outside the table; the
    // collector reclaims it if it is unreachable.
    if (used + kEntriesPerBlock > kMaxEntries) return;
    RCObject** block = takeBlock();
    if (block == nullptr) return;
    *directoryTop++ = block;
    if (growthAllowance != 0) --growthAllowance;
    if (sweepMode) {
      sweepBlockStart = sweepTop = block;
      sweepLimit = block + kEntriesPerBlock;
    } else {
      blockStart = top = block;
      limit = block + kEntriesPerBlock;
    }
    if (top < limit) {
      *top++ = object;
      object->setTableIndex(count++, reaping);
      return;
    }
  }
}

// ---- pinning ----

VXGC_NO_SANITIZE_ADDRESS void ZeroCountTable::pinRange(const void* start, std::size_t length) {
  auto first = (reinterpret_cast<std::uintptr_t>(start) + 7) & ~std::uintptr_t(7);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + length) & ~std::uintptr_t(7);
  const std::uintptr_t low = gc->pageMapStart, high = gc->pageMapEnd;
  for (std::uintptr_t at = first; at < end; at += sizeof(std::uintptr_t)) {
    const std::uintptr_t p = *reinterpret_cast<const std::uintptr_t*>(at) & ~std::uintptr_t(7);
    if (p < low || p >= high) continue;
    void* object = nullptr;
    switch (gc->pageType(reinterpret_cast<void*>(p))) {
      case kPageUnmanaged:
        continue;
      case kPageSizeClass: {
        auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(reinterpret_cast<void*>(p)));
        auto* alloc = static_cast<GCAlloc*>(block->alloc);
        if (p < reinterpret_cast<std::uintptr_t>(block->items) || !alloc->isRC()) continue;
        const std::uint32_t index = GCAlloc::itemIndex(block, alloc, reinterpret_cast<void*>(p));
        object = block->items + std::size_t(index) * alloc->getItemSize();
        break;
      }
      case kPageLargeTail:
      case kPageLargeHead: {
        std::uintptr_t page = p & ~std::uintptr_t(kBlockSize - 1);
        while (gc->pageType(reinterpret_cast<void*>(page)) == kPageLargeTail) page -= kBlockSize;
        auto* header = reinterpret_cast<LargeObjectHeader*>(page);
        if (!(header->flags & kLargeRefCounted)) continue;
        object = GCLargeAlloc::objectOf(header);
        break;
      }
    }
    std::uint32_t& word = RCObject::countWordOf(object);
    if (word != 0) word |= RCObject::kPinned;
  }
}

namespace {

void pinVisitor(const void* start, std::size_t length, void* table) {
  static_cast<ZeroCountTable*>(table)->pinRange(start, length);
}

}  // namespace

void ZeroCountTable::pinStack(void* stackTop, void* table) {
  // The whole stack up to its base: a compiler may place the locals of the
  // outermost guard's own frame on either side of the guard.
  visitStackRanges(stackTop, pinVisitor, table);
}

// ---- reaping ----

bool ZeroCountTable::deleteOrKeep(RCObject* object, std::size_t* bytes) {
  if (object->countWord & RCObject::kPinned) {
    keepPinned(object);
    return false;
  }
  const char* page = pageOf(object);
  if (gc->pageType(page) == kPageSizeClass) *bytes += reinterpret_cast<const SizeClassBlock*>(page)->size;
  else *bytes += reinterpret_cast<const LargeObjectHeader*>(page)->usableSize;
  object->countWord &= RCObject::kOutOfTable;
  for (GCCallback* callback = gc->callbacks; callback != nullptr;) {
    GCCallback* next = callback->next;
    callback->prereapObject(object);
    callback = next;
  }
  static_cast<GCFinalizedObject*>(object)->~GCFinalizedObject();
  GC::free(object);
  return true;
}

void ZeroCountTable::keepPinned(RCObject* object) {
  // Out of the table for the rest of the walk; the pin stays until the
  // object is entered again.
  object->countWord &= RCObject::kOutOfTable;
  if (keptTop == keptLimit) {
    RCObject** block = takeBlock();
    if (block == nullptr) return;  // stays alive with a zero count, for the collector
    slotLink(block) = nullptr;
    if (keptLast != nullptr) slotLink(keptLast) = reinterpret_cast<RCObject*>(block);
    else keptFirst = block;
    keptLast = block;
    keptTop = block + 1;
    keptLimit = block + kEntriesPerBlock;
  }
  *keptTop++ = object;
}

void ZeroCountTable::reenterKept() {
  while (RCObject** block = keptFirst) {
    keptFirst = reinterpret_cast<RCObject**>(slotLink(block));
    RCObject** end = block == keptLast ? keptTop : block + kEntriesPerBlock;
    for (RCObject** entry = block + 1; entry < end; ++entry) {
      RCObject* object = *entry;
      std::uint32_t& w = RCObject::countWordOf(object);
      // Already back in the table (entered again during the walk), counted
      // meanwhile, or destroyed: nothing to do.
      if (w == 0 || (w & RCObject::kInTable) || (w & RCObject::kSticky) || (w & RCObject::kCountMask) != 1) {
        if (w != 0 && !(w & RCObject::kInTable)) w &= ~RCObject::kPinned;
        continue;
      }
      w &= ~RCObject::kPinned;
      enter(object);
    }
    giveSpare(block);
  }
  keptLast = nullptr;
  keptTop = keptLimit = nullptr;
}

void ZeroCountTable::reap(bool scanStack) {
  if (gc->sweeping || reaping || count == 0) return;
  reaping = true;
  gc->policy.recordEvent(PolicyEvent::kBeginReap);
  const SamplerPhaseScope phase(gc->sampler, GCSampler::Phase::kReap);
  const std::uint64_t started = vmpiGetPerformanceCounter();
  const std::uint32_t pagesBefore = gc->policy.pagesInUse;
  if (scanStack) vmpiCallWithRegistersSaved(pinStack, this);
  for (GC::RCRootSegment* segment = gc->rcSegmentList; segment != nullptr; segment = segment->next)
    pinRange(segment->mem, segment->size);
  for (GCCallback* callback = gc->callbacks; callback != nullptr;) {
    GCCallback* next = callback->next;
    callback->prereap();
    callback = next;
  }
  keptTop = keptLimit = nullptr;
  keptFirst = keptLast = nullptr;
  std::uint32_t deleted = 0;
  std::size_t bytes = 0;
  for (;;) {
    takeSampleIfDue(gc->sampler);
    if (top == blockStart) {
      if (count == 0) break;
      --directoryTop;
      giveSpare(*directoryTop);
      *directoryTop = nullptr;
      blockStart = *(directoryTop - 1);
      limit = blockStart + kEntriesPerBlock;
      top = limit;
    }
    RCObject* object = *--top;
    --count;
    if (object == nullptr) continue;
    if (deleteOrKeep(object, &bytes)) ++deleted;
  }
  reenterKept();
  for (GCCallback* callback = gc->callbacks; callback != nullptr;) {
    GCCallback* next = callback->next;
    callback->postreap();
    callback = next;
  }
  if (gc->heap->getConfig().collectorStats && deleted != 0) {
    const std::uint32_t pagesAfter = gc->policy.pagesInUse;
    const std::uint32_t freed = pagesBefore > pagesAfter ? pagesBefore - pagesAfter : 0;
    const double millis =
        double(vmpiGetPerformanceCounter() - started) * 1000.0 / double(vmpiGetPerformanceFrequency());
    gc->log("[mem] DRC reaped %u objects (%u kb) freeing %u pages (%u kb) in %.2f millis (%.4f s)\n", deleted,
            unsigned(bytes >> 10), freed, freed * 4, millis,
            double(vmpiGetPerformanceCounter() - gc->startTime) / double(vmpiGetPerformanceFrequency()));
  }
  reaping = false;
  gc->policy.recordEvent(PolicyEvent::kEndReap);
}

// ---- table life ----

void ZeroCountTable::startSweep() {
  sweepMode = true;
  sweepBlockStart = blockStart;
  sweepTop = top;
  sweepLimit = limit;
  sweepCount = count;
  top = limit;
}

void ZeroCountTable::endSweep() {
  blockStart = sweepBlockStart;
  top = sweepTop;
  limit = sweepLimit;
  count = sweepCount;
  sweepMode = false;
}

void ZeroCountTable::resetAfterAbort() {
  if (sweepMode) endSweep();
  // Kept objects of an unfinished reap stay out of the table with a zero
  // count; the collector reclaims them if they are unreachable.
  while (RCObject** block = keptFirst) {
    keptFirst = reinterpret_cast<RCObject**>(slotLink(block));
    RCObject** end = block == keptLast ? keptTop : block + kEntriesPerBlock;
    for (RCObject** entry = block + 1; entry < end; ++entry) {
      std::uint32_t& w = RCObject::countWordOf(*entry);
      if (w != 0) w &= ~RCObject::kPinned;
    }
    giveSpare(block);
  }
  keptLast = nullptr;
  keptTop = keptLimit = nullptr;
  reaping = false;
}

std::uint32_t ZeroCountTable::liveEntries() const {
  std::uint32_t live = 0;
  const std::uint32_t used = getCount();
  for (std::uint32_t index = 0; index < used; ++index) live += entryAt(index) != nullptr;
  return live;
}

const char* ZeroCountTable::verify() const {
  const std::uint32_t used = getCount();
  if (used > blocksInUse() * kEntriesPerBlock) return "count beyond the table's blocks";
  for (std::uint32_t index = 0; index < used; ++index) {
    const RCObject* object = entryAt(index);
    if (object == nullptr) continue;
    if (!object->isInTable()) return "entry of an object not in the table";
    if (object->tableIndex() != index) return "entry at another index than its object's";
  }
  return "";
}

}  // namespace Vxgc
