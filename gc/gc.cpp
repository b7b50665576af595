// gc/gc.cpp: the collector's life, its allocation entry points, the page map
// and the top-level collection loops. Marking is gc_marking.cpp, the sweep
// gc_sweep.cpp, roots and weak references gc_roots.cpp, entry and scratch
// memory gc_auto_enter.cpp.
#include "gc/gc.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "gc/arm_numeric.h"
#include "gc/gc_alloc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/gc_large_alloc.h"
#include "gc/gc_object.h"
#include "gc/gc_roots.h"
#include "gc/system_alloc.h"
#include "gc/vmpi_clock.h"
#include "gc/vmpi_diagnostics.h"

namespace Vxgc {

namespace {

// Runs a collector from construction to teardown and routes its allocations: small sizes to a
// size-class allocator picked by flags, the rest to the large-object allocator. Page runs taken
// through obtainPages are recorded in a map, which address queries such as findObjectStart read to
// tell what an address points into. Allocation draws down a byte budget; when it is spent,
// onBudgetExhausted starts, continues or completes a collection. The marking and sweeping flags
// carry the state between those steps and keep a collection from starting inside a sweep.
constexpr std::uintptr_t kMapChunk = 4 * kBlockSize;  // one map byte
// A page takes two bits of the map, so a byte describes four pages, 16384 = 2^14 bytes of address
// space, and one 4096-byte page of map covers 2^26 bytes, or 64 MiB.
constexpr std::uint32_t kMapChunkShift = 14;
constexpr std::uint32_t kMapFlags = GCHeap::kAllowGrowth | GCHeap::kZeroFill | GCHeap::kProfiled;

// Process-wide: a statistics dump is running (under the heap's statistics lock).
bool statisticsDumpRunning = false;

}  // namespace

void* GC::operator new(std::size_t size) { return systemAlloc(size, kZero); }
void GC::operator delete(void* p) { systemFree(p); }

std::uint64_t GC::now() const { return vmpiGetPerformanceCounter(); }

GC::GC(GCHeap* pageHeap, CollectorMode mode)
    : greedy(mode == CollectorMode::kGreedy),
      collectionDisabled(mode == CollectorMode::kDisabled),
      incremental(mode == CollectorMode::kIncremental),
      policy(this, pageHeap),
      heap(pageHeap) {
  assert(heap != nullptr && "the page heap exists before any collector");
  policy.setGreedy(greedy);
  startTime = now();
  vmpiLockInit(&lock);
  vmpiLockInit(&rootLock);
  markStack.init(heap);
  barrierStack.init(heap);
  zeroCountTable.init(this);
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    tracedAllocs[i] = new GCAlloc(this, kSizeClasses[i], true, false, i);
    rcAllocs[i] = new GCAlloc(this, kSizeClasses[i], true, true, i);
    opaqueAllocs[i] = new GCAlloc(this, kSizeClasses[i], false, false, i);
  }
  largeAlloc = new GCLargeAlloc(this);
  // Indexed by the scanned and counted flag bits. Both counted entries name the same set, which is
  // built as pointer-containing, so a counted request lands there with or without kAllocScanned.
  allocatorSets[0] = opaqueAllocs;
  allocatorSets[kAllocScanned] = tracedAllocs;
  allocatorSets[kAllocRefCounted] = rcAllocs;
  allocatorSets[kAllocRefCounted | kAllocScanned] = rcAllocs;
  // The map gets a page of storage here but no address range yet; recordPages sets the range when
  // the first run arrives. The storage has to exist before the first allocation further down.
  pageMap = static_cast<std::uint8_t*>(heap->alloc(1, kMapFlags));
  pageMapPages = 1;
  policy.notePagesObtained(1);
  bitsPage = static_cast<char*>(heap->alloc(1, kMapFlags));
  policy.notePagesObtained(1);
  rememberBitsPage(bitsPage);
  ScratchMark first;
  allocaPush(kFirstScratchChunk, &first);
  scratchTop = scratchChunks->start;
  // The root covers the field before the field is filled, so the shared null weak reference is
  // reachable from the moment it is stored.
  nullWeakRefRoot = new GCRoot(this, &theNullWeakRef, sizeof(theNullWeakRef));
  GCAutoEnter enter(this);
  theNullWeakRef = ::new (alloc(sizeof(GCWeakRef), kAllocFinalized)) GCWeakRef(nullptr);
  (void)heap->addGC(this);
  // Registered once everything is built, so that a memory status change does not reach a
  // half-constructed collector.
  heap->addOOMCallback(this);
}

GC::~GC() {
  destroyScratch();
  heap->removeGC(this);
  heap->removeOOMCallback(this);
  destroying = true;
  {
    GCAutoEnter enter(this);
    markStack.clear();
    barrierStack.clear();
    // With the marks reset and no marking run afterwards, the sweep below finds every object
    // unmarked, which is how teardown gets rid of whatever is still allocated.
    resetAllMarks();
    // The sweep drops the weak reference of every object it frees, one by
    // one; the table is destroyed whole after it, so it is not shrunk (and
    // rebuilt) on the way down.
    weakRefTable.holdCapacity();
    marking = true;
    sweep();
    marking = false;
  }
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    delete rcAllocs[i];
    delete tracedAllocs[i];
    delete opaqueAllocs[i];
  }
  delete largeAlloc;
  // Freed after the allocators, whose blocks use the mark bits in these pages. The list also holds
  // the page the constructor took, so bitsPage needs no separate free.
  for (std::uint32_t i = 0; i < bitsPagesCount; ++i) heap->free(bitsPages[i], true, false);
  systemFreeIfSet(bitsPages);
  policy.notePagesReturned(bitsPagesCount);
  heap->free(pageMap, true, false);
  policy.notePagesReturned(pageMapPages);
  delete nullWeakRefRoot;
  vmpiLockAcquire(&rootLock);
  // Roots still linked are detached, not deleted: they may outlive the collector, and a null gc
  // tells them it is gone. The collector's own root was deleted just before, while the list was
  // still intact. Callbacks are detached the same way below.
  while (GCRoot* root = roots) {
    roots = root->next;
    root->object = nullptr;
    root->size = 0;
    root->next = root->prev = nullptr;
    root->gc = nullptr;
  }
  vmpiLockRelease(&rootLock);
  while (GCCallback* callback = callbacks) {
    callbacks = callback->next;
    callback->next = callback->prev = nullptr;
    callback->gc = nullptr;
  }
  zeroCountTable.destroy();
  // A guard may still be open on the stack. The lock is released on its behalf and its gc pointer
  // cleared, because there will be no collector left for it to leave when its scope ends.
  if (GCAutoEnter* guard = outermostGuard) {
    vmpiLockRelease(&lock);
    guard->gc = nullptr;
    guard->previous = nullptr;
  }
  if (EnterFrame* frame = EnterFrame::current(); frame != nullptr && frame->getCollector() == this)
    frame->setCollector(nullptr);
  markStack.destroy();
  barrierStack.destroy();
  weakRefTable.destroy();
}

// ---- allocation ----

void* GC::alloc(std::size_t size, std::uint32_t flags) {
  // Every call out of the common path is a tail call, so that path needs no
  // frame: the sample point is taken in a function of its own.
  if (sampler != nullptr) return allocAfterSample(size, flags);
  return allocUnsampled(size, flags);
}

void* GC::allocAfterSample(std::size_t size, std::uint32_t flags) {
  takeSampleIfDue(sampler);
  return allocUnsampled(size, flags);
}

inline void* GC::allocUnsampled(std::size_t size, std::uint32_t flags) {
  // Zero is served as one byte, so it picks a real size class and gets an item of its own.
  if (size == 0) size = 1;
  if (size <= kLargestSizeClass) {
    GCAlloc* owner = allocatorSets[flags & (kAllocScanned | kAllocRefCounted)][sizeClassFor(size)];
    // The common case here, with no call on its way: an item waits on the
    // quick list, the budget holds it and no hooks are on. Everything else
    // (a new block, a collection step, hooks) is the allocator's alloc, which
    // does the whole allocation, budget charge included.
    const std::int32_t left = policy.incrementBudgetLeft - std::int32_t(owner->itemSize);
    // The reduced budget is stored only once the fast path is certain; the slow path charges the
    // item itself, and storing it earlier would count the item twice. With 100 bytes left, a
    // 64-byte item leaves 36, and the next one gives -28 and goes the slow way.
    if (owner->quickList == nullptr || left < 0 || heap->hooksEnabled()) return owner->alloc(flags);
    policy.incrementBudgetLeft = left;
    void* item = owner->popQuickList((flags & kAllocFinalized) != 0);
    // Counted items are not zeroed when freed.
    if (owner->rc && (flags & kAllocZeroed)) return std::memset(item, 0, owner->itemSize);
    return item;
  }
  // Keeps the rounded size within 32 bits: 0xFFFFFFF8 is the largest size let through and rounds
  // to itself, while one byte more would round up to 2^32.
  if (size > 0xFFFFFFFFu - 7) heap->signalObjectTooLarge();
  return largeAlloc->alloc((size + 7) & ~std::size_t(7), flags);
}

void* GC::allocExtra(std::size_t size, std::size_t extra, std::uint32_t flags) {
  // The order of the tests matters: extra is bounded first, since otherwise the subtraction could
  // wrap to a huge value and let an oversized sum pass.
  if (extra > 0xFFFFFFFFu || size > 0xFFFFFFFFu - extra) heap->signalObjectTooLarge();
  return alloc(size + extra, flags);
}

void GC::free(void* item) {
  if (item == nullptr) return;
  // The owner is read through the size-class header for large objects too, so both header types
  // must keep their allocator pointer at the same offset. The item must be an object's start
  // address: inside a large object's later pages there is no header to read.
  GCAllocBase* owner = reinterpret_cast<SizeClassBlock*>(pageOf(item))->alloc;
  owner->free(item);
}

bool GC::isMarked(const void* object) const {
  const char* page = pageOf(object);
  // A large object is recognised only by its exact start address; anything else is decoded as an
  // item of a size-class block. Callers therefore pass object starts, not interior pointers.
  if (pageType(page) == kPageLargeHead && static_cast<const char*>(object) == page + kLargeHeaderSize)
    return (reinterpret_cast<const LargeObjectHeader*>(page)->flags & kLargeMarked) != 0;
  auto* block = reinterpret_cast<const SizeClassBlock*>(page);
  const auto* owner = static_cast<const GCAlloc*>(block->alloc);
  // The two low bits form one state and are compared as a whole, so an item in another state with
  // one of the same bits set does not count as marked.
  return (GCAlloc::getBits(block, GCAlloc::itemIndex(block, owner, object)) & 3) == kItemMarked;
}

bool GC::isFinalizable(const void* object) const {
  const char* page = pageOf(object);
  if (pageType(page) == kPageLargeHead && static_cast<const char*>(object) == page + kLargeHeaderSize)
    return (reinterpret_cast<const LargeObjectHeader*>(page)->flags & kLargeFinalize) != 0;
  auto* block = reinterpret_cast<const SizeClassBlock*>(page);
  const auto* owner = static_cast<const GCAlloc*>(block->alloc);
  // Unlike the mark state, this is a flag of its own and can be tested whatever state the item is
  // in.
  return (GCAlloc::getBits(block, GCAlloc::itemIndex(block, owner, object)) & kItemFinalize) != 0;
}

// ---- page map ----

void* GC::findObjectStart(const void* address) const {
  // Accepts interior pointers. A tail page leads back page by page to the head of its run, so the
  // cost grows with the distance into a large object; in a size-class block the item index is
  // multiplied out again to give the item's start.
  char* page = pageOf(address);
  switch (pageType(address)) {
    case kPageUnmanaged:
      return nullptr;
    case kPageLargeTail:
      while (pageType(page) == kPageLargeTail) page -= kBlockSize;
      return page + kLargeHeaderSize;
    case kPageLargeHead:
      return page + kLargeHeaderSize;
    case kPageSizeClass: {
      auto* block = reinterpret_cast<SizeClassBlock*>(page);
      // Points into the block header, before the first item, so it belongs to no object.
      if (static_cast<const char*>(address) < block->items) return nullptr;
      const auto* owner = static_cast<const GCAlloc*>(block->alloc);
      return block->items + std::size_t(GCAlloc::itemIndex(block, owner, address)) * owner->getItemSize();
    }
  }
  return nullptr;
}

bool GC::isCountedObject(const void* address) const {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  // An empty map has an end of 0, so every address fails the range test. A page-aligned address
  // cannot be an object start, because a header occupies the beginning of a block or large run.
  if (a < pageMapStart || a >= pageMapEnd || (a & (kBlockSize - 1)) == 0) return false;
  const char* page = pageOf(address);
  switch (pageType(address)) {
    case kPageLargeHead:
      return (reinterpret_cast<const LargeObjectHeader*>(page)->flags & kLargeRefCounted) != 0;
    case kPageSizeClass: {
      auto* block = reinterpret_cast<const SizeClassBlock*>(page);
      return static_cast<const char*>(address) >= block->items && static_cast<const GCAlloc*>(block->alloc)->isRC();
    }
    default:
      return false;
  }
}

void GC::recordPages(std::uintptr_t address, std::uint32_t count, PageType type) {
  for (;;) {
    const std::uintptr_t start = pageMapStart, end = pageMapEnd;
    const bool empty = end == 0;
    // One page beyond the run is included before rounding up to a 16 KiB chunk, so the range
    // extends past the run's end. A run of 3 pages at a chunk boundary needs one map byte, a run
    // of 4 needs two.
    const std::uintptr_t needEnd = (address + std::uintptr_t(count) * kBlockSize + kBlockSize + kMapChunk - 1) & ~(kMapChunk - 1);
    const std::uintptr_t newStart = empty || address < start ? address & ~(kMapChunk - 1) : start;
    const std::uintptr_t newEnd = empty || needEnd > end ? needEnd : end;
    if (newStart == start && newEnd == end) break;
    // Each map page covers 64 MiB. The added one rounds up, and gives a spare page when the range
    // is an exact multiple: 100 MiB needs 2 pages, and so does 64 MiB.
    const std::uint32_t neededPages = std::uint32_t((newEnd - newStart) >> 26) + 1;
    // When the range starts lower, existing entries move up by one byte per 16 KiB: a start 32 KiB
    // lower shifts them by 2.
    const std::size_t shiftBytes = empty ? 0 : (start - newStart) >> kMapChunkShift;
    const std::size_t oldBytes = empty ? 0 : (end - start) >> kMapChunkShift;
    if (neededPages <= pageMapPages) {
      // Source and destination overlap, hence memmove. The vacated front is then zeroed, because
      // new entries are ORed in and stale bits would corrupt their types.
      std::memmove(pageMap + shiftBytes, pageMap, oldBytes);
      std::memset(pageMap, 0, shiftBytes);
      pageMapStart = newStart;
      pageMapEnd = newEnd;
      break;
    }
    std::uint8_t* const before = pageMap;
    auto* storage = static_cast<std::uint8_t*>(heap->alloc(neededPages, kMapFlags));
    // The allocation may have run a collection that changed the map.
    if (pageMap != before || pageMapStart != start || pageMapEnd != end) {
      heap->free(storage, true, false);
      continue;
    }
    policy.notePagesObtained(neededPages);
    // The new storage comes zero-filled, so only the old entries are copied, and the old map is
    // freed after that copy.
    std::memcpy(storage + shiftBytes, pageMap, oldBytes);
    heap->free(pageMap, true, false);
    policy.notePagesReturned(pageMapPages);
    pageMap = storage;
    pageMapPages = neededPages;
    pageMapStart = newStart;
    pageMapEnd = newEnd;
    break;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uintptr_t page = (address - pageMapStart) / kBlockSize + i;
    // ORing works only on an entry that is zero, so clearPageEntries must have run before a page
    // is recorded again. Page 6 of the range lives in byte 1, at bits 4 and 5.
    pageMap[page >> 2] |= std::uint8_t(type << ((page & 3) * 2));
  }
}

void GC::clearPageEntries(std::uintptr_t address, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uintptr_t page = (address - pageMapStart) / kBlockSize + i;
    pageMap[page >> 2] &= std::uint8_t(~(3u << ((page & 3) * 2)));
  }
}

void* GC::obtainPages(std::uint32_t pages, PageType type, bool zero, bool canFail) {
  std::uint32_t flags = GCHeap::kAllowGrowth;
  if (zero) flags |= GCHeap::kZeroFill;
  if (canFail) flags |= GCHeap::kMayFail;
  void* run = heap->alloc(pages, flags);
  if (run == nullptr) return nullptr;
  policy.notePagesObtained(pages);
  const auto address = reinterpret_cast<std::uintptr_t>(run);
  try {
    // Only the first page gets the requested type. The further pages of a large run are recorded
    // as tails, which is what lets findObjectStart walk back to the head.
    recordPages(address, 1, type);
    if (type == kPageLargeHead && pages > 1) recordPages(address + kBlockSize, pages - 1, kPageLargeTail);
  } catch (const HeapAbortException&) {
    // The map could not grow: the run goes back rather than leak.
    policy.notePagesReturned(pages);
    heap->free(run, true, false);
    throw;
  }
  return run;
}

void GC::returnPages(void* run, std::uint32_t pages) {
  policy.notePagesReturned(pages);
  // Cleared while the run is still this collector's: once the heap has it back, the pages may go
  // to someone else, and the map must no longer claim them.
  clearPageEntries(reinterpret_cast<std::uintptr_t>(run), pages);
  heap->free(run, false, true);
}

void GC::rememberBitsPage(char* page) {
  if (bitsPagesCount == bitsPagesCapacity) {
    // Capacity goes 8, 16, 32 and so on. The array comes from the system allocator, not the page
    // heap whose pages it lists.
    const std::uint32_t capacity = bitsPagesCapacity == 0 ? 8 : bitsPagesCapacity * 2;
    auto** grown = static_cast<char**>(systemAlloc(capacity * sizeof(char*), 0));
    if (bitsPagesCount != 0) std::memcpy(grown, bitsPages, bitsPagesCount * sizeof(char*));
    systemFreeIfSet(bitsPages);
    bitsPages = grown;
    bitsPagesCapacity = capacity;
  }
  bitsPages[bitsPagesCount++] = page;
}

std::uint32_t* GC::carveMarkBits(std::uint32_t bytes, std::uint32_t sizeClass) {
  for (;;) {
    // A recycled array carries the list link in its first word; it is cleared before the array is
    // handed out, so the link is not read as mark bits.
    if (std::uint32_t* head = markBitFreeLists[sizeClass]) {
      markBitFreeLists[sizeClass] = *reinterpret_cast<std::uint32_t**>(head);
      *reinterpret_cast<std::uint32_t**>(head) = nullptr;
      return head;
    }
    if (bitsPage == nullptr) {
      char* page = static_cast<char*>(heap->alloc(1, kMapFlags));
      policy.notePagesObtained(1);
      rememberBitsPage(page);
      bitsPage = page;
    }
    // A bitsPage at a page boundary means a whole untouched page, 4096 bytes. A request larger
    // than that would never fit, and the loop would keep taking pages.
    const std::uint32_t remaining = kBlockSize - std::uint32_t(reinterpret_cast<std::uintptr_t>(bitsPage) & (kBlockSize - 1));
    if (remaining >= bytes) {
      auto* result = reinterpret_cast<std::uint32_t*>(bitsPage);
      // An exact fit stores null rather than the page's end address, which would be page-aligned
      // and look like a fresh 4096-byte page. The advance is cut to a multiple of the pointer
      // size, so bytes must already be one or the next array would overlap this one.
      bitsPage = remaining == bytes ? nullptr : bitsPage + (bytes & ~std::uint32_t(sizeof(void*) - 1));
      return result;
    }
    // The rest of the page goes to the first class whose arrays fit in it.
    if (remaining >= sizeof(void*)) {
      // The lists are per size class, not per allocator, so the opaque allocator's figures decide
      // for the whole class. Classes that keep their bits inside the block are skipped. If no
      // class fits, the remainder stays unused until the page is freed.
      for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
        const GCAlloc* opaque = opaqueAllocs[i];
        if (opaque->isBitsInPage() || opaque->getBitsBytes() > remaining) continue;
        *reinterpret_cast<std::uint32_t**>(bitsPage) = markBitFreeLists[i];
        markBitFreeLists[i] = reinterpret_cast<std::uint32_t*>(bitsPage);
        break;
      }
    }
    bitsPage = nullptr;
  }
}

void GC::reserveQuickListBytes(std::uint32_t bytes) {
  // Walks the allocators round-robin from where the last call stopped, folding quick lists back
  // until the budget exceeds the request or two full rounds are done. Cursor 7 means size class 7
  // / 3 = 2 and, as 7 % 3 = 1, its counted allocator.
  for (std::uint32_t tries = 0; quickListBudget <= bytes && tries < 2 * kNumAllocators; ++tries) {
    const std::uint32_t sizeClass = quickListCursor / 3;
    GCAlloc* const* set = quickListCursor % 3 == 0 ? tracedAllocs : quickListCursor % 3 == 1 ? rcAllocs : opaqueAllocs;
    if (GCAlloc* owner = set[sizeClass]) owner->coalesceQuickList();
    quickListCursor = (quickListCursor + 1) % kNumAllocators;
  }
  // If two rounds did not free enough, the budget drops to zero instead of wrapping below it.
  quickListBudget = quickListBudget > bytes ? quickListBudget - bytes : 0;
}

// ---- collection loops ----

namespace {

// The first budget is set when the collector is made, before its owner
// names the collect threshold. The first collection waits as every later
// one does until the heap has allocated that much: the budget that ran out
// grows by what the threshold adds, in the same shares of the minor and the
// major budget. False once any collection has begun, or when the threshold
// adds nothing.
bool stretchFirstBudget(CollectionPolicy& policy) {
  if (policy.phaseCount[0] != 0 || policy.greedy) return false;
  // A threshold of 256 pages is 1048576 bytes. With an allocFraction of 0.25 the minor share is
  // 262144; if 65536 were already spent, 196608 remain in the increment and 786432 in the
  // collection budget.
  const double first = double(policy.collectThreshold) * double(kBlockSize);
  const double minor = policy.allocFraction * first;
  const double spent = double(policy.incrementBudget) - double(policy.incrementBudgetLeft);
  // Also what ends the stretching: once the enlarged increment is used up, spent is no longer
  // below minor, so the next call returns false and marking starts. Written as a negation so that
  // a NaN refuses too.
  if (!(spent < minor)) return false;
  policy.incrementBudgetLeft = vmpi::armToInt32(minor - spent);
  policy.incrementBudget = vmpi::armToInt32(minor);
  policy.collectionBudgetLeft = first - minor;
  return true;
}

}  // namespace

void GC::onBudgetExhausted() {
  if (collectionDisabled) return;
  if (!incremental) {
    collect(true);
    return;
  }
  // Allocation during a sweep, for example by a finaliser, can use up the budget again; no marking
  // may begin until that sweep is over.
  if (sweeping) return;
  if (!marking) {
    if (stretchFirstBudget(policy)) return;
    startMarking();
    mark();
    return;
  }
  // A NaN compares false with everything, so without the explicit test it would complete the
  // collection at once instead of going on in increments.
  if (policy.collectionBudgetLeft > 0 || std::isnan(policy.collectionBudgetLeft)) mark();
  else completeMarking(true);
}

void GC::collect(bool scanStack) {
  // Refuses to run inside marking, a sweep or a reap, so code called from those phases cannot
  // re-enter the collector.
  if (collectionDisabled || markDepth != 0 || sweeping || zeroCountTable.isReaping()) return;
  zeroCountTable.reap(scanStack);
  if (!marking) {
    startMarking();
    mark();
  }
  // A cycle already under way is finished rather than restarted. The flag is tested again because
  // it may have changed during the mark call above.
  if (marking) completeMarking(scanStack);
  policy.fullCollectionRequested = false;
}

void GC::memoryStatusChange(MemoryStatus from, MemoryStatus to) {
  if (to != MemoryStatus::kReclaim) return;
  if (lockOwner.load(std::memory_order_relaxed) == vmpiCurrentThread()) {
    collect(true);
    return;
  }
  // Another thread ran out of memory. A collection here would run
  // finalisers and reaps on that thread, beside an owner that does not
  // expect it: the owner collects at its next outermost entry or exit.
  if (!destroying) requestedFromOtherThread.store(true, std::memory_order_relaxed);
}

void GC::abortCollection() {
  const vmpi_thread_t owner = lockOwner.load(std::memory_order_relaxed);
  // An owner of 0 means no thread is inside; the cleanup then goes ahead, and the lock is not
  // released at the end because none is held.
  if (owner != 0 && owner != vmpiCurrentThread()) return;  // another thread's collector
  policy.currentPhase = 0;
  zeroCountTable.resetAfterAbort();
  if (sweeping || marking) {
    markStack.clear();
    barrierStack.clear();
    resetAllMarks();
    markOverflow = false;
    sweeping = marking = false;
  }
  // An abort inside a sweep can leave finalised blocks and dead objects
  // waiting for release, and blocks marked as finalised in a sweep that did
  // not finish: release the one and reset the other.
  std::uint32_t freed = 0;
  // Dead pages go before the free-block lists are rebuilt, so the rebuild works on the blocks that
  // remain.
  releaseDeadPages(&freed);
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    rcAllocs[i]->rebuildFreeBlocks();
    tracedAllocs[i]->rebuildFreeBlocks();
    opaqueAllocs[i]->rebuildFreeBlocks();
  }
  markDepth = 0;
  stackHigh = 0;
  outermostGuard = nullptr;
  if (owner != 0) {
    // The owner is cleared while the lock is still held. In the other order another thread could
    // take the lock and record itself, only to have that overwritten with 0.
    lockOwner.store(0, std::memory_order_relaxed);
    vmpiLockRelease(&lock);
  }
}

// ---- statistics ----

void GC::sumUsage(std::size_t* requested, std::size_t* allocated) const {
  *requested = *allocated = 0;
  auto add = [&](std::size_t r, std::size_t a) {
    *requested += r;
    *allocated += a;
  };
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    for (const GCAlloc* owner : {rcAllocs[i], tracedAllocs[i], opaqueAllocs[i]}) {
      std::size_t r = 0, a = 0;
      owner->getUsage(&r, &a);
      add(r, a);
    }
  }
  std::size_t r = 0, a = 0;
  largeAlloc->getUsage(&r, &a);
  add(r, a);
}

void GC::printStatistics() const {
  std::size_t requested = 0, allocated = 0;
  sumUsage(&requested, &allocated);
  const std::size_t managed = std::size_t(policy.pagesInUse) * kBlockSize;
  // The page count also covers the map and mark-bit pages, so the difference is bookkeeping plus
  // unused space. It is clamped at zero because the subtraction is unsigned.
  GCHeap::printSizeLine("[mem] \tmanaged overhead ", managed > allocated ? managed - allocated : 0, managed);
  const std::uint64_t ms = (policy.phaseTime[0] + policy.phaseTime[1]) * 1000 / vmpiGetPerformanceFrequency();
  const std::uint64_t marked = policy.markedBytesTotal + policy.markedBytes;
  // Bytes per millisecond divided by 1024 is roughly megabytes per second: 52428800 bytes in 100
  // ms print as 512. Both tests matter, as ms is a divisor and can round down to 0.
  if (ms != 0 && marked != 0) gcLog("[mem] \tmark rate %u mb/s\n", unsigned(marked / (ms * 1024)));
  gcLog("[mem] \tmark increments %d\n", int(policy.phaseCount[1]));
  gcLog("[mem] \tsweeps %d \n", int(sweeps));
  std::uint64_t overhead = 0;
  for (GCAlloc* const* set : {rcAllocs, tracedAllocs, opaqueAllocs}) {
    for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
      const GCAlloc* owner = set[i];
      const std::uint64_t item = owner->getItemSize();
      const std::uint64_t total = item * owner->getMaxAlloc();
      const std::uint64_t used = item * owner->itemsInUse();
      // An allocator with no blocks counts as fully efficient, which avoids dividing by zero. With
      // 63 slots of 64 bytes and 21 in use, 1344 of 4032 bytes give 33%, and 2688 bytes go to the
      // overhead.
      const std::uint64_t efficiency = total > 0 ? used * 100 / total : 100;
      if (used != 0 && heap->getConfig().verbose) {
        const char* label = owner->isRC() ? "rc" : owner->containsPointers() ? "gc" : "opaque";
        gcLog("[mem] gc[%d] %s allocator:   %d%% efficiency %d bytes (%d kb) in use out of %d bytes (%d kb)\n",
              int(item), label, int(efficiency), int(used), int(used >> 10), int(total), int(total >> 10));
      }
      overhead += total - used;
    }
  }
  gcLog("Overhead %u bytes (%u kb)\n", unsigned(overhead), unsigned(overhead >> 10));
}

void GC::log(const char* format, ...) const {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  // Bounded: a message longer than the buffer is cut, never written past it.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  vmpiDebugLog(buffer);
  // During teardown only the message goes out, since a dump would look into a heap and collectors
  // that are being taken apart.
  if (destroying) return;
  vmpiLockAcquire(heap->getStatisticsLock());
  // The flag, not the lock, covers the dump itself. A log call made from within the dump, or by
  // another thread meanwhile, finds it set and returns after its message, so dumps neither nest
  // nor overlap. Only the caller that set it first clears it.
  const bool dump = !statisticsDumpRunning;
  statisticsDumpRunning = true;
  vmpiLockRelease(heap->getStatisticsLock());
  if (!dump) return;
  heap->dumpMemoryInfo();
  vmpiLockAcquire(heap->getStatisticsLock());
  statisticsDumpRunning = false;
  vmpiLockRelease(heap->getStatisticsLock());
}

// Returns the first problem found, or an empty string when there is none; the result is never
// tested for null, so each verify it calls must return a string.
const char* GC::verify() const {
  for (std::uint32_t i = 0; i < kNumSizeClasses; ++i) {
    for (const GCAlloc* owner : {rcAllocs[i], tracedAllocs[i], opaqueAllocs[i]}) {
      const char* problem = owner->verify();
      if (*problem != '\0') return problem;
    }
  }
  return zeroCountTable.verify();
}

}  // namespace Vxgc
