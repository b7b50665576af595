// gc/gc.h: Vxgc::GC, one incremental, non-moving mark-sweep collector over
// its own pages of the page heap, combined with deferred reference counting.
// It owns its allocators (three sets of size classes and a large-object
// allocator), the page map that tells which heap pages are its own and where
// objects start, its roots, callbacks, weak references, zero-count table,
// mark stacks and scratch stack.
//
// States: idle; marking (from the start of marking to the end of the sweep);
// sweeping (inside the sweep, marking still set). A collector is used by one
// thread at a time, the holder of its lock (see GCAutoEnter).
//
// The managed-object bases and the registrations are in gc_object.h and
// gc_roots.h; the field wrappers in write_barrier.h; gc/vxgc.h includes all.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gc/collection_policy.h"
#include "gc/enter_frame.h"
#include "gc/gc_hashtable.h"
#include "gc/gc_layout.h"
#include "gc/gc_sampler.h"
#include "gc/vmpi_spin_lock.h"
#include "gc/vmpi_thread.h"
#include "gc/work_stack.h"
#include "gc/zero_count_table.h"

namespace zemplar {
class DudCore;
}

namespace Vxgc {

class GCAlloc;
class GCAllocBase;
class GCLargeAlloc;
class GCAutoEnter;
class GCCallback;
class GCRoot;
class GCWeakRef;
class MarkFifo;
class RCObject;

// Flags of GC::alloc; the usual combinations are 3, 7 and 15.
enum AllocationFlags : std::uint32_t {
  // Zero-filled memory.
  kAllocZeroed = 1,
  // The object holds managed pointers: the marker scans it (exact pointers
  // to object starts, tag bits ignored).
  kAllocScanned = 2,
  // The object is a GCFinalizedObject: its destructor runs when it dies.
  kAllocFinalized = 4,
  // The object is an RCObject; it comes from the reference-counted set.
  kAllocRefCounted = 8,
  // Return null instead of aborting when memory is exhausted.
  kAllocMayFail = 16,
};

enum class CollectorMode : int {
  kDisabled = 1,        // collect and budget exhaustion do nothing; reaps still run
  kGreedy = 2,          // every allocation runs a full collection
  kIncremental = 3,     // incremental marking
  kNonIncremental = 4,  // collection work is always a full collection
};

// A caller's record of a scratch allocation (allocaPush / allocaRelease).
struct ScratchMark {
  GC* gc = nullptr;
  char* savedTop = nullptr;
};

class GC : public OOMCallback {
 public:
  struct RCRootSegment;
  struct ScratchChunk;

  static constexpr std::uint32_t kNumAllocators = 3 * kNumSizeClasses;
  static constexpr std::uint32_t kInitialQuickListBudget = 1966080;
  // The barrier stack is moved to the mark stack in increments only when it
  // holds more than this many items (nine segments' worth).
  static constexpr std::size_t kBarrierTransferThreshold = 9 * kItemsPerSegment - 1;
  static constexpr std::uint32_t kFirstScratchChunk = 1000;

  // The page heap must exist. Create collectors with `new`: the object comes
  // from systemAlloc.
  GC(GCHeap* heap, CollectorMode mode);
  // Finalises and frees every remaining object. No other thread may be
  // inside the collector.
  ~GC() override;
  GC(const GC&) = delete;
  GC& operator=(const GC&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // ---- allocation ----
  // A managed object of at least `size` bytes, 8-byte aligned; null only with
  // kAllocMayFail. Sizes whose rounding overflows 32 bits abort as too large.
  void* alloc(std::size_t size, std::uint32_t flags);
  // size + extra bytes, for objects with trailing storage.
  void* allocExtra(std::size_t size, std::size_t extra, std::uint32_t flags);
  // Frees a managed object explicitly (its destructor is not run). During a
  // collection the memory is kept until a sweep finds the object unmarked.
  static void free(void* item);
  // The collector owning a managed object (or a field in its first page).
  [[nodiscard]] static GC* getGC(const void* item) { return *reinterpret_cast<GC* const*>(pageOf(item)); }

  // ---- page map ----
  [[nodiscard]] PageType pageType(const void* address) const {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    if (a < pageMapStart || a >= pageMapEnd) return kPageUnmanaged;
    const std::uintptr_t page = (a - pageMapStart) >> kBlockShift;
    return PageType((pageMap[page >> 2] >> ((page & 3) * 2)) & 3);
  }
  // The start of the managed object holding the address, or null when the
  // address is not in a page of this collector. The address must lie in an
  // allocated object (an address in a block header gives no useful answer).
  [[nodiscard]] void* findObjectStart(const void* address) const;
  // True when the address lies in a reference-counted object of this collector.
  [[nodiscard]] bool isCountedObject(const void* address) const;
  [[nodiscard]] std::uintptr_t getPageMapStart() const { return pageMapStart; }
  [[nodiscard]] std::uintptr_t getPageMapEnd() const { return pageMapEnd; }

  // ---- services of the allocators ----
  void* obtainPages(std::uint32_t pages, PageType type, bool zero, bool canFail);
  void returnPages(void* run, std::uint32_t pages);
  std::uint32_t* carveMarkBits(std::uint32_t bytes, std::uint32_t sizeClass);
  void reserveQuickListBytes(std::uint32_t bytes);
  void releaseQuickListBytes(std::uint32_t bytes) { quickListBudget += bytes; }
  // The allocation budget went below zero: start, continue or finish a collection.
  void onBudgetExhausted();
  void chargeBudget(std::uint32_t bytes) {
    policy.incrementBudgetLeft -= std::int32_t(bytes);
    if (policy.incrementBudgetLeft < 0) onBudgetExhausted();
  }
  void creditBudget(std::uint32_t bytes) { policy.incrementBudgetLeft += std::int32_t(bytes); }

  // ---- collection ----
  // A full collection now: a reap, then marking (started or finished) and the
  // sweep. Returns at once while a mark loop runs on the stack, during the
  // sweep or a reap, or when collection is disabled.
  void collect(bool scanStack = true);
  // Starts incremental marking: prepares the allocators and scans the roots.
  void startMarking();
  // One time-boxed marking increment.
  void mark();
  // The final phase of marking, then the sweep.
  void completeMarking(bool scanStack);
  // Out-of-memory listener: a request to free memory (kReclaim, kReclaim).
  void memoryStatusChange(MemoryStatus from, MemoryStatus to) override;
  // Drops a half-done collection and releases the collector lock; called by
  // the heap's out-of-memory abort before it unwinds.
  void abortCollection();
  void setCollectThreshold(std::uint32_t pages) { policy.setCollectThreshold(pages); }
  // Runs a full collection at the next outermost entry or exit.
  void requestFullCollection() { policy.fullCollectionRequested = true; }

  // ---- marking ----
  void scanWorkItem(const void* address, std::uintptr_t sizeWord);
  // Pushes an item on the mark stack (a presweep callback keeps an object
  // alive this way: (object, size | 1)). A null address is ignored.
  void queueWorkItem(const void* address, std::uintptr_t sizeWord);
  void scanRoots(bool drain);
  void prepareForMarking();
  void rescanMarkedObjects();
  void transferBarrierStack();
  // Re-greys the object holding `address` when it is marked, even when no
  // collection runs (its mark may be left from the last one).
  static void rescanIfMarked(GC* gc, const void* address);

  // ---- barriers ----
  // Stores a managed pointer into a field of a managed object. The field
  // must lie in a size-class block or the first page of a large object;
  // otherwise use the container form.
  static void writeBarrier(void* field, const void* value) {
    GC* gc = getGC(field);
    if (gc->marking) gc->barrierOnField(field);
    *static_cast<const void**>(field) = value;
  }
  static void writeBarrierContainer(GC* gc, const void* container, void* field, const void* value) {
    if (container != nullptr && gc->marking) gc->barrierOnObject(container);
    *static_cast<const void**>(field) = value;
  }
  // The marking half alone, for stores the caller does itself (atoms).
  static void markingBarrier(GC* gc, const void* container) {
    if (container != nullptr && gc->marking) gc->barrierOnObject(container);
  }
  static void markingBarrierForField(void* field) {
    GC* gc = getGC(field);
    if (gc->marking) gc->barrierOnField(field);
  }
  // Counting barriers: the field holds a word whose low three bits are tags
  // (ignored); the rest is null or a pointer to an RCObject of this heap.
  static void writeBarrierRC(void* field, const void* value);
  static void writeBarrierRCContainer(GC* gc, const void* container, void* field, const void* value);
  // For fields known to hold nothing counted (constructors).
  static void writeBarrierRCInit(void* field, const void* value);
  // Releases the field's reference and clears it; a field holding only tag
  // bits is left unchanged.
  static void releaseRCField(void* field);
  // Count changes for a stored or released word (tag bits ignored).
  static inline void incrementRef(std::uintptr_t word);
  static inline void decrementRef(std::uintptr_t word);

  // ---- sweeping ----
  void sweep();
  void resetAllMarks();
  void deferExplicitFree(void* item);

  // ---- roots, callbacks, weak references ----
  // Memory of `size` bytes that is scanned as a root and pins the counted
  // objects it points to at every reap.
  void* allocRCRootSegment(std::size_t size);
  void freeRCRootSegment(void* mem);
  // The object's weak reference, made on first use.
  GCWeakRef* getWeakRef(const void* object);
  void dropWeakRef(const void* object);
  [[nodiscard]] GCWeakRef* nullWeakRef() const { return theNullWeakRef; }
  [[nodiscard]] const GCHashtable& getWeakRefTable() const { return weakRefTable; }

  // ---- reference counting ----
  [[nodiscard]] ZeroCountTable& getZeroCountTable() { return zeroCountTable; }
  void reap(bool scanStack) { zeroCountTable.reap(scanStack); }

  // ---- scratch memory ----
  // size bytes (8-byte aligned) scanned like a root; fills the mark.
  void* allocaPush(std::size_t size, ScratchMark* mark);
  // Frees the chunks newer than the one holding savedTop.
  void allocaPop(char* savedTop);
  // The release step callers inline.
  static void allocaRelease(const ScratchMark& mark);

  // ---- statistics ----
  void sumUsage(std::size_t* requested, std::size_t* allocated) const;
  void printStatistics() const;
  // One collector message, when the configuration's collectorStats is set.
  void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // ---- state ----
  [[nodiscard]] bool isMarking() const { return marking; }
  [[nodiscard]] bool isSweeping() const { return sweeping; }
  [[nodiscard]] bool isIncremental() const { return incremental; }
  [[nodiscard]] bool isCollectionDisabled() const { return collectionDisabled; }
  [[nodiscard]] bool isGreedy() const { return greedy; }
  [[nodiscard]] bool isDestroying() const { return destroying; }
  [[nodiscard]] bool getMarkOverflow() const { return markOverflow; }
  [[nodiscard]] std::int32_t getMarkDepth() const { return markDepth; }
  [[nodiscard]] bool getSweepEpoch() const { return sweepEpoch; }
  [[nodiscard]] std::uint32_t getSweeps() const { return sweeps; }
  // Overflows seen since construction (a push that found no room).
  [[nodiscard]] std::uint32_t getMarkOverflowCount() const { return markOverflowCount; }
  [[nodiscard]] CollectionPolicy& getPolicy() { return policy; }
  [[nodiscard]] const CollectionPolicy& getPolicy() const { return policy; }
  [[nodiscard]] GCHeap* getHeap() const { return heap; }
  [[nodiscard]] WorkStack& getMarkStack() { return markStack; }
  [[nodiscard]] WorkStack& getBarrierStack() { return barrierStack; }
  [[nodiscard]] GCAutoEnter* getOutermostGuard() const { return outermostGuard; }
  [[nodiscard]] vmpi_thread_t getLockOwner() const { return lockOwner.load(std::memory_order_relaxed); }
  [[nodiscard]] bool isLockHeld() const { return vmpiLockIsHeld(&lock); }
  [[nodiscard]] std::uintptr_t getStackHigh() const { return stackHigh; }
  [[nodiscard]] GCAlloc* getAllocator(std::uint32_t flags, std::uint32_t sizeClass) const {
    return allocatorSets[flags & (kAllocScanned | kAllocRefCounted)][sizeClass];
  }
  [[nodiscard]] GCLargeAlloc* getLargeAllocator() const { return largeAlloc; }
  [[nodiscard]] char* getScratchTop() const { return scratchTop; }
  [[nodiscard]] ScratchChunk* getScratchChunks() const { return scratchChunks; }
  [[nodiscard]] zemplar::DudCore* getCore() const { return core; }
  void setCore(zemplar::DudCore* attached) { core = attached; }
  // The sampling profiler of the attached core, told of the collector's
  // phases and take-sample points; null when none.
  [[nodiscard]] GCSampler* getSampler() const { return sampler; }
  void setSampler(GCSampler* attached) { sampler = attached; }
  void setShortIncrements(bool on) { shortIncrements = on; }
  // The marked bit of a managed object (small or large).
  [[nodiscard]] bool isMarked(const void* object) const;
  // The finaliser bit of a managed object: set from its allocation with
  // kAllocFinalized until it is finalised or freed.
  [[nodiscard]] bool isFinalizable(const void* object) const;
  // Checks every allocator and the zero-count table; "" or the first violation.
  [[nodiscard]] const char* verify() const;

 private:
  friend class GCAlloc;
  friend class GCLargeAlloc;
  friend class ZeroCountTable;
  friend class GCAutoEnter;
  friend class GCRoot;
  friend class GCCallback;
  friend class GCWeakRef;
  friend class RCObject;

  // alloc's two halves: the sample point, and the allocation itself.
  __attribute__((noinline)) void* allocAfterSample(std::size_t size, std::uint32_t flags);
  [[gnu::always_inline]] void* allocUnsampled(std::size_t size, std::uint32_t flags);
  void recordPages(std::uintptr_t address, std::uint32_t count, PageType type);
  void clearPageEntries(std::uintptr_t address, std::uint32_t count);
  void rememberBitsPage(char* page);
  void barrierOnField(const void* field);
  void barrierOnObject(const void* object);
  // Flips a marked object to queued and pushes it on the barrier stack.
  void requeueMarkedObject(const void* object);
  void drainMarkStack();
  // Scans up to `limit` items from the mark stack through the prefetch window.
  void scanThroughFifo(MarkFifo& fifo, std::uint32_t limit);
  // Puts what the window holds back on the mark stack (or drops it as an
  // overflow), when marking stops with work left.
  void returnToMarkStack(MarkFifo& fifo);
  void scanStack();
  static void scanStackVisitor(void* stackTop, void* gc);
  void pushOrOverflow(const void* address, std::uintptr_t sizeWord, bool clearQueued);
  void noteOverflow() {
    markOverflow = true;
    ++markOverflowCount;
  }
  void markRootsAndStackFinal(bool scanStack);
  void forEachAllocator(void (*visit)(GCAlloc*));
  void releaseDeadPages(std::uint32_t* pagesFreed);
  void destroyScratch();
  void runPendingWork();
  std::uint64_t now() const;

  bool greedy;
  bool collectionDisabled;
  bool incremental;
  bool shortIncrements = false;
  RCRootSegment* rcSegmentList = nullptr;
  CollectionPolicy policy;
  std::uint64_t startTime;
  std::uint32_t incrementsAtCollectionStart = 0;
  std::uint32_t sweeps = 0;
  std::uint64_t finalScanStartTime = 0;
  GCWeakRef* theNullWeakRef = nullptr;
  vmpi_spin_lock_t lock;
  std::atomic<vmpi_thread_t> lockOwner{0};
  std::uint32_t* markBitFreeLists[kNumSizeClasses] = {};
  char* bitsPage = nullptr;
  // Pages from which mark-bit arrays were carved, given back at destruction.
  char** bitsPages = nullptr;
  std::uint32_t bitsPagesCount = 0;
  std::uint32_t bitsPagesCapacity = 0;
  GCHashtable weakRefTable{32};
  bool destroying = false;
  bool marking = false;
  bool sweeping = false;
  std::int32_t markDepth = 0;
  bool stackClearDone = true;
  std::uintptr_t stackHigh = 0;
  GCAutoEnter* outermostGuard = nullptr;
  GCRoot* nullWeakRefRoot = nullptr;
  WorkStack markStack;
  bool markOverflow = false;
  std::uint32_t markOverflowCount = 0;
  WorkStack barrierStack;
  GCAlloc** allocatorSets[11] = {};
  zemplar::DudCore* core = nullptr;
  GCSampler* sampler = nullptr;
  std::uintptr_t pageMapStart = ~std::uintptr_t(0);
  std::uintptr_t pageMapEnd = 0;
  std::uint8_t* pageMap = nullptr;
  std::uint32_t pageMapPages = 0;
  GCAlloc* tracedAllocs[kNumSizeClasses] = {};
  GCAlloc* rcAllocs[kNumSizeClasses] = {};
  GCAlloc* opaqueAllocs[kNumSizeClasses] = {};
  GCLargeAlloc* largeAlloc = nullptr;
  GCHeap* heap;
  bool sweepEpoch = true;
  SizeClassBlock* emptyBlocks = nullptr;
  LargeObjectHeader* deadLargeObjects = nullptr;
  std::uint32_t quickListBudget = kInitialQuickListBudget;
  std::uint32_t quickListCursor = 0;
  vmpi_spin_lock_t rootLock;
  GCRoot* roots = nullptr;
  GCCallback* callbacks = nullptr;
  ZeroCountTable zeroCountTable;
  // Never set here; a later owner may forbid zero-count additions during sweeps.
  bool forbidZctAdditionsDuringSweep = false;
  ScratchChunk* scratchChunks = nullptr;
  char* scratchTop = nullptr;
  // Set by another thread's request to free memory; taken by the owner at
  // its next outermost entry or exit.
  std::atomic<bool> requestedFromOtherThread{false};
};

struct GC::ScratchChunk {
  char* start;  // the chunk's memory, a reference-counted root segment
  char* limit;
  char* savedTop;  // the scratch top here when a newer chunk was pushed
  ScratchChunk* prev;
};

inline void GC::allocaRelease(const ScratchMark& mark) {
  GC* gc = mark.gc;
  const ScratchChunk* newest = gc->scratchChunks;
  if (mark.savedTop != nullptr && newest != nullptr && newest->start <= mark.savedTop && mark.savedTop <= newest->limit)
    gc->scratchTop = mark.savedTop;
  else
    gc->allocaPop(mark.savedTop);
}

}  // namespace Vxgc
