// gc/gc_heap.cpp: the page heap's life cycle, its lock, the public page
// operations and the consistency check. The runs themselves are handled in
// heap_runs.cpp, the out-of-memory protocol in heap_status.cpp and the
// diagnostic output in heap_statistics.cpp.
#include "gc/gc_heap.h"

#include <cassert>
#include <cstring>
#include <new>

#include "gc/fixed_malloc_generation.h"
#include "gc/gc_heap_lock.h"
#include "gc/vmpi_diagnostics.h"
#include "gc/vmpi_memory.h"

namespace Vxgc {

// Builds the single page heap in static storage, hands out and takes back runs of whole pages, and
// tears the heap down. Page requests take the heap lock, find or resolve a record in the block
// table and keep allocatedPages in step; a request that finds no run goes on to growth, reclaiming
// and finally the abort path. Creation and destruction are serialised by a separate instance lock.
// Collector and callback lists change under the heap lock, with the calling thread noted as the
// notifying one. The consistency check recounts the table and compares it with the counters, free
// lists and regions.
std::atomic<GCHeap*> GCHeap::instance{nullptr};

namespace {

// The heap lives in static storage; the instance lock serialises its
// creation and destruction with threads leaving their enter frames.
alignas(GCHeap) unsigned char heapStorage[sizeof(GCHeap)];

}  // namespace

vmpi_spin_lock_t instanceLock;

GCHeap::GCHeap(const GCHeapConfig& configuration)
    : config(configuration), systemPageSize(vmpiGetVMPageSize()) {
  vmpiLockInit(&lock);
  vmpiLockInit(&statisticsLock);
  vmpiLockInit(&hookLock);
  for (BlockRecord& sentinel : freelists) {
    std::memset(&sentinel, 0, sizeof sentinel);
    // Each list is circular through its sentinel, so an empty list is a sentinel linked to itself
    // and insertion or removal needs no null checks.
    sentinel.prev = sentinel.next = &sentinel;
    sentinel.committed = sentinel.dirty = true;
  }
}

void GCHeap::init(const GCHeapConfig& config) {
  vmpiLockAcquire(&instanceLock);
  assert(getInstance() == nullptr && "only one heap exists at a time");
  auto* heap = new (heapStorage) GCHeap(config);
  {
    LockScope guard(*heap);
    const std::uint32_t initial = config.initialPages;
    // A soft limit of 0 means there is none. With 512 initial pages and a hard limit of 256,
    // reclaim(512) runs first, and growth is tried whatever it achieved.
    if (initial > config.heapLimit || (config.heapSoftLimit != 0 && initial > config.heapSoftLimit))
      heap->reclaim(initial);
    if (!heap->grow(initial)) heap->abort();
  }
  // Runs after the guard's scope has closed: the heap lock is not recursive, so page requests made
  // from here must be able to take it.
  heap->fixedMalloc.init(heap);
  // Published last, with release order, so a thread that reads the pointer with acquire order sees
  // a fully built heap.
  instance.store(heap, std::memory_order_release);
  vmpiLockRelease(&instanceLock);
}

std::size_t GCHeap::destroyInstance() {
  vmpiLockAcquire(&instanceLock);
  GCHeap* heap = getInstance();
  std::size_t leaked = 0;
  if (heap != nullptr) {
    // Unpublished before the teardown starts, so later lookups find no heap instead of one half
    // destroyed.
    instance.store(nullptr, std::memory_order_release);
    leaked = heap->destroy();
  }
  vmpiLockRelease(&instanceLock);
  return leaked;
}

std::size_t GCHeap::destroy() {
  gcs.destroy();
  callbacks.destroy();
  std::size_t requested = 0, stillAllocated = 0;
  runFixedMallocReleaseHook();
  // Read after the release hook, so what the hook gives back is not counted, and before destroy,
  // which ends the allocator being measured.
  fixedMalloc.getUsage(&requested, &stillAllocated);
  fixedMalloc.destroy();
  // The block table and region records occupy pages counted in allocatedPages. With 3 table pages
  // and 1 record page, a total of 4 means nothing else is left, and 6 means two pages were not
  // freed.
  if (getStatus() != MemoryStatus::kAbort && config.verbose &&
      allocatedPages != tablePages + regionRecordPages) {
    // A page belongs to the bookkeeping if it contains a linked region record, a spare one, or the
    // next slot to be handed out.
    auto holdsRegionRecords = [this](const char* page) {
      auto inPage = [page](const void* record) {
        auto* at = static_cast<const char*>(record);
        return at >= page && at < page + kBlockSize;
      };
      for (HeapRegion* r = regions; r != nullptr; r = r->next)
        if (inPage(r)) return true;
      for (HeapRegion* r = freeRegionRecords; r != nullptr; r = r->next)
        if (inPage(r)) return true;
      return nextRegionSlot != nullptr && inPage(nextRegionSlot);
    };
    for (std::uint32_t i = 0; i < blocksLen; i += records[i].size) {
      const BlockRecord& run = records[i];
      if (run.isFree() || run.baseAddr == reinterpret_cast<char*>(records)) continue;
      if (run.size == 1 && holdsRegionRecords(run.baseAddr)) continue;
      gcLog("Block 0x%lx not freed\n", (unsigned long)run.baseAddr);
    }
  }
  // The table and the region records live in the regions: collect the
  // regions first, then release them.
  HeapRegion* region = regions;
  regions = nullptr;
  while (region != nullptr) {
    HeapRegion* next = region->next;
    releaseRegionMemory(region);
    region = next;
  }
  vmpiLockInit(&lock);
  vmpiLockInit(&statisticsLock);
  if (EnterFrame* frame = enterFrame.get()) frame->heap = nullptr;
  // The storage is static, so only the destructor runs and no memory is freed; init can construct
  // a new heap in the same place.
  this->~GCHeap();
  return stillAllocated;
}

// ---- lock ----

bool GCHeap::enterLock() {
  const vmpi_thread_t self = vmpiCurrentThread();
  if (vmpiLockTestAndAcquire(&lock)) {
    lockOwner.store(self);
    return true;
  }
  // This thread already holds the lock further up its stack, so waiting would deadlock. False
  // tells the caller that nothing was acquired here.
  if (notifyingThread.load() == self) return false;
  assert(lockOwner.load() != self && "the heap lock is not recursive");
  vmpiLockAcquire(&lock);
  lockOwner.store(self);
  return true;
}

void GCHeap::leaveLock() {
  // An abort releases the lock before it unwinds; the scopes it unwinds
  // through must not release it again.
  if (lockOwner.load() != vmpiCurrentThread()) return;
  // Cleared while the lock is still held; after the release this store could wipe out the owner
  // the next thread had just recorded.
  lockOwner.store(0);
  vmpiLockRelease(&lock);
}

// Valid without the lock: a thread's own id is stored only by that thread, so no other thread can
// make this comparison true.
bool GCHeap::holdsLock() const { return lockOwner.load() == vmpiCurrentThread(); }

// ---- pages ----

void* GCHeap::alloc(std::uint32_t pages, std::uint32_t flags) {
  assert(pages > 0 && "a run has at least one page");
  // Passed by address to the searches, which may change it; the memset below follows the final
  // value, not the caller's flag.
  bool zero = (flags & kZeroFill) != 0;
  const bool mayFail = (flags & kMayFail) != 0;
  const bool growth = (flags & kAllowGrowth) != 0;
  char* result = nullptr;
  {
    LockScope guard(*this);
    const bool saved = oomHandling;
    // A request can switch reclaiming off but never back on, so a nested call inside a no-reclaim
    // section keeps the restriction.
    oomHandling = saved && (flags & kNoReclaim) == 0;
    BlockRecord* run = findFreeRun(pages, &zero);
    if (run == nullptr && growth) run = growAndFind(pages, &zero);
    if (run == nullptr) {
      reclaim(pages);
      run = findFreeRun(pages, &zero);
    }
    // Second attempt at growth: reclaiming may have made room for it even if it left no free run
    // long enough.
    if (run == nullptr && growth) run = growAndFind(pages, &zero);
    if (run != nullptr) {
      // Counted before checkLimits, so the limits are compared with a total that includes this
      // run.
      allocatedPages += pages;
      result = run->baseAddr;
      checkLimits();
    } else if (!mayFail) {
      abort();
    }
    oomHandling = saved;
  }
  // Done outside the lock so other threads need not wait for it; the run is already out of the
  // free lists.
  if (result != nullptr && zero) std::memset(result, 0, std::size_t(pages) << kBlockShift);
  // Callers that can cope with failure are refused memory while the soft
  // limit is exceeded.
  if (result != nullptr && mayFail && getStatus() == MemoryStatus::kSoftLimit) {
    free(result, false, oomHandling);
    return nullptr;
  }
  return result;
}

void GCHeap::free(void* item, bool /*profile*/, bool allowReclaim) {
  LockScope guard(*this);
  const bool saved = oomHandling;
  oomHandling = saved && allowReclaim;
  BlockRecord* run = addrToBlock(item);
  assert(run != nullptr && run->baseAddr == item && !run->isFree() && "not a run of this heap");
  // The size is taken while the record still describes just this run; after insertFreeRun it
  // belongs to the free lists.
  allocatedPages -= run->size;
  insertFreeRun(run);
  oomHandling = saved;
}

void GCHeap::setPageLimits(std::uint32_t hardPages, std::uint32_t softPages) {
  LockScope guard(*this);
  // Only the numbers change here: no page is released, even if the heap is already above the new
  // limits.
  config.heapLimit = hardPages;
  config.heapSoftLimit = softPages;
}

std::uint32_t GCHeap::size(const void* item) {
  LockScope guard(*this);
  BlockRecord* run = addrToBlock(item);
  // The result is in pages, and 0 for an address outside the heap. Only a run's first record holds
  // its size, so an address in the third page of a 4-page run also gives 0.
  return run != nullptr ? run->size : 0;
}

std::uint32_t GCHeap::getRegionCount() const {
  std::uint32_t count = 0;
  for (HeapRegion* region = regions; region != nullptr; region = region->next) ++count;
  return count;
}

// ---- listeners ----

namespace {

// Records the calling thread as the notifying thread for a list change, so a
// list growth that ends up in the heap does not wait for the lock it holds.
class NotifyingScope {
 public:
  // The exchange keeps the earlier value, so a scope opened during another notification puts that
  // one back when it ends.
  explicit NotifyingScope(std::atomic<vmpi_thread_t>& slot)
      : slot(slot), previous(slot.exchange(vmpiCurrentThread())) {}
  ~NotifyingScope() { slot.store(previous); }

 private:
  std::atomic<vmpi_thread_t>& slot;
  vmpi_thread_t previous;
};

}  // namespace

void GCHeap::addGC(GC* gc) {
  LockScope guard(*this);
  bool added;
  {
    NotifyingScope notifying(notifyingThread);
    added = gcs.add(gc);
  }
  // Checked after the inner block, so notifyingThread is restored before the abort begins.
  if (!added) abort();
}

void GCHeap::removeGC(GC* gc) {
  LockScope guard(*this);
  {
    NotifyingScope notifying(notifyingThread);
    gcs.remove(gc);
  }
  // Only the calling thread's frame is looked at; it must not keep pointing to a collector that is
  // no longer registered.
  if (EnterFrame* frame = currentFrame(); frame != nullptr && frame->collector == gc)
    frame->collector = nullptr;
}

void GCHeap::addOOMCallback(OOMCallback* callback) {
  LockScope guard(*this);
  bool added;
  {
    NotifyingScope notifying(notifyingThread);
    added = callbacks.add(callback);
  }
  if (!added) abort();
}

void GCHeap::removeOOMCallback(OOMCallback* callback) {
  LockScope guard(*this);
  NotifyingScope notifying(notifyingThread);
  callbacks.remove(callback);
}

void GCHeap::setAllocationHooks(const AllocationHooks& hooks) {
  allocationHooks = hooks;
  hooksOn.store(hooks.allocated != nullptr || hooks.freed != nullptr, std::memory_order_relaxed);
}

void GCHeap::retainAllocationHooks(const AllocationHooks& hooks) {
  vmpiLockAcquire(&hookLock);
  // Only the first user's hooks are installed; later users just raise the count. After two
  // retains, the first release leaves the hooks on and the second turns them off.
  if (hookUsers++ == 0) setAllocationHooks(hooks);
  vmpiLockRelease(&hookLock);
}

void GCHeap::releaseAllocationHooks() {
  vmpiLockAcquire(&hookLock);
  // A release without users is ignored. The flag alone is lowered; the hook pointers stay in
  // allocationHooks.
  if (hookUsers > 0 && --hookUsers == 0) hooksOn.store(false, std::memory_order_relaxed);
  vmpiLockRelease(&hookLock);
}

// ---- consistency ----

std::string GCHeap::verify() {
  LockScope guard(*this);
  std::uint32_t inUse = 0, uncommittedFree = 0, freeRuns = 0;
  const BlockRecord* previousRun = nullptr;
  for (std::uint32_t i = 0; i < blocksLen;) {
    const BlockRecord& run = records[i];
    if (run.baseAddr == nullptr || run.size == 0) return "record " + std::to_string(i) + " heads no run";
    if (i + run.size > blocksLen) return "run at " + std::to_string(i) + " passes the table's end";
    // Records inside a run must be blank, since walking by size relies on only the heads
    // describing runs.
    for (std::uint32_t k = 1; k < run.size; ++k)
      if (records[i + k].baseAddr != nullptr || records[i + k].size != 0)
        return "run at " + std::to_string(i) + " overlaps another";
    HeapRegion* region = regionOf(run.baseAddr);
    if (region == nullptr || addrToBlock(run.baseAddr) != &run) return "run at " + std::to_string(i) + " is not where its region says";
    for (std::uint32_t k = 1; k < run.size; ++k)
      if (addrToBlock(run.baseAddr + (std::size_t(k) << kBlockShift)) != &run + k)
        return "run at " + std::to_string(i) + " spans non-adjacent regions";
    const bool linked = previousRun != nullptr &&
                        previousRun->baseAddr + (std::size_t(previousRun->size) << kBlockShift) == run.baseAddr;
    // prevSize is the length of the run ending where this one begins: 4 after an adjacent 4-page
    // run, 0 at the table's start or after an address gap.
    const std::uint32_t expectedPrev = linked ? previousRun->size : 0;
    if (run.prevSize != expectedPrev) return "run at " + std::to_string(i) + " has a wrong prevSize";
    if (run.isFree()) {
      ++freeRuns;
      if (!run.committed) uncommittedFree += run.size;
    } else {
      if (!run.committed) return "run at " + std::to_string(i) + " is in use but not committed";
      inUse += run.size;
    }
    previousRun = &run;
    i += run.size;
  }
  // One record past the last block acts as terminator and carries the size of the final run.
  if (blocksLen > 0 && records[blocksLen].prevSize != previousRun->size) return "terminator has a wrong prevSize";
  if (inUse != allocatedPages) return "allocatedPages is " + std::to_string(allocatedPages) + ", runs in use hold " + std::to_string(inUse);
  if (uncommittedFree != decommittedPages) return "decommittedPages disagrees with the runs";
  std::uint32_t listed = 0;
  for (std::uint32_t index = 0; index < kNumFreeLists; ++index) {
    const BlockRecord* head = &freelists[index];
    for (const BlockRecord* run = head->next; run != head; run = run->next) {
      ++listed;
      if (run->next->prev != run) return "free list " + std::to_string(index) + " is broken";
      if (run < records || run >= records + blocksLen) return "free list " + std::to_string(index) + " leaves the table";
      // Sizes up to 16 use list size - 1, so 5 pages go to list 4. Up to 127, lists step by 8
      // pages: 40 gives (24 >> 3) + 15 = 18, and 17 to 23 share list 15 with 16. Longer runs and
      // all uncommitted ones go to list 29.
      const std::uint32_t expected = run->committed ? (run->size <= 16 ? run->size - 1 : run->size < 128 ? ((run->size - 16) >> 3) + 15 : 29) : 29;
      if (index != expected) return "run of " + std::to_string(run->size) + " pages on list " + std::to_string(index);
    }
  }
  if (listed != freeRuns) return "free lists hold " + std::to_string(listed) + " runs, the table " + std::to_string(freeRuns);
  std::uint32_t regionPages = 0;
  std::uint32_t expectedFirst = blocksLen;
  for (HeapRegion* region = regions; region != nullptr; region = region->next) {
    const std::uint32_t pages = std::uint32_t(std::size_t(region->commitTop - region->baseAddr) >> kBlockShift);
    regionPages += pages;
    // The region list runs from the table's end to its start. With 100 blocks, a head region of 40
    // pages must start at record 60, and the next, of 60 pages, at record 0.
    if (region->firstRecord + pages != expectedFirst) return "regions are not in table order";
    expectedFirst = region->firstRecord;
  }
  if (regionPages != blocksLen || expectedFirst != 0) return "regions do not cover the table";
  return "";
}

}  // namespace Vxgc
