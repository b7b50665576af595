// gc/gc_heap.h: Vxgc::GCHeap, the process-wide source of 4096-byte pages for
// everything the runtime allocates outside malloc. It hands out runs of pages,
// keeps free runs on 30 size-bucketed lists with coalescing, grows by
// committing address space in regions, decommits when much of it is free, and
// enforces the hard and soft limits with the out-of-memory protocol
// (listeners, reclaim, status changes, abort; see enter_frame.h).
//
// Invariants (checked by verify()): the block table holds one record per
// committed-or-decommitted page of every region, region by region in the
// order of the region list (newest last), then a terminator of size 0; runs
// tile the table; a run is free exactly when its record's prev link is set;
// uncommitted free runs sit on the last list.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gc/enter_frame.h"
#include "gc/fixed_malloc.h"
#include "gc/gc_heap_constants.h"
#include "gc/heap_config.h"
#include "gc/iteration_safe_list.h"
#include "gc/vmpi_spin_lock.h"
#include "gc/vmpi_thread.h"

namespace Vxgc {

// One per page of the block table.
struct BlockRecord {
  char* baseAddr;           // first byte of the run this record heads; null otherwise
  std::uint32_t size;       // pages in the run; 0 in records that head no run
  std::uint32_t prevSize;   // pages of the adjacent run before; 0 when none is adjacent
  BlockRecord* prev;        // free-list links, both null while the run is in use
  BlockRecord* next;
  bool committed;           // the run's pages are backed by memory
  bool dirty;               // the pages may hold old data
  // Free committed runs: when the run became free, as the count of idle
  // decommit passes the heap had made then and as the heap's millisecond
  // clock (both wrapping, in the record's spare bytes); for runs merged
  // from several, the means by pages.
  std::uint16_t freeSincePass;
  std::uint32_t freeSinceMillis;

  [[nodiscard]] bool isFree() const { return prev != nullptr; }
};
static_assert(sizeof(BlockRecord) == 40, "the free run's ages fit the record's padding");

struct HeapRegion {
  HeapRegion* next;           // newest first
  char* baseAddr;
  char* reserveTop;           // end of the reserved range
  char* commitTop;            // end of the prefix that has records
  std::uint32_t firstRecord;  // block-table index of the region's first page
};

// Hooks the sampler installs to see every allocation of the memory manager.
// owner: the collector of a managed item; null for the fixed-size malloc's.
struct AllocationHooks {
  void (*allocated)(GC* owner, const void* item, std::size_t requested, std::size_t actual) = nullptr;
  void (*freed)(GC* owner, const void* item, std::size_t size) = nullptr;
};

class GCHeap {
 public:
  enum : std::uint32_t {
    kAllowGrowth = 1,  // the heap may grow
    kZeroFill = 2,     // the run is returned zero-filled
    kProfiled = 4,     // a profiling mark; no effect on the heap
    kMayFail = 8,      // return null instead of aborting
    kNoReclaim = 16,   // no reclaim requests and no decommit during this call
  };
  static constexpr std::uint32_t kNumFreeLists = 30;

  // Defaults, then the VXGC_HEAP_LIMIT and VXGC_HEAP_SOFT_LIMIT overrides.
  static void defaultConfig(GCHeapConfig& config);
  // Creates and publishes the process-wide heap. Only one exists at a time.
  static void init(const GCHeapConfig& config);
  // Destroys the heap; returns the bytes still allocated in the fixed malloc.
  static std::size_t destroyInstance();
  [[nodiscard]] static GCHeap* getInstance() { return instance.load(std::memory_order_acquire); }
  // True when no heap exists, or after an abort for a thread without a frame.
  [[nodiscard]] static bool refusesEntry();
  // Ends the process for an out-of-memory condition met with no heap.
  [[noreturn]] static void abortWithoutHeap();

  // A run of `pages` pages aligned to 4096, or null only with kMayFail.
  void* alloc(std::uint32_t pages, std::uint32_t flags = kAllowGrowth);
  void free(void* run, bool profile = true, bool allowReclaim = true);
  // The page count of a run (0 for an address the heap does not hold).
  [[nodiscard]] std::uint32_t size(const void* run);
  // The record of the page holding the address, or null. The caller holds
  // the heap lock.
  [[nodiscard]] BlockRecord* addrToBlock(const void* address) const;
  // Committed pages.
  [[nodiscard]] std::uint32_t getTotalHeapSize() const { return blocksLen - decommittedPages; }

  void addGC(GC* gc);
  void removeGC(GC* gc);
  void addOOMCallback(OOMCallback* callback);
  void removeOOMCallback(OOMCallback* callback);

  // Gives free pages back to the system at once, whichever runs they are in
  // (run after each reclaim callback).
  void decommitFreeRuns();
  // The collector's pass after a sweep: the same rule, but only runs that
  // stayed free through the last config.decommitIdlePasses passes and for
  // config.decommitIdleMillis are given back, so pages a program frees and
  // takes again every few collections stay committed; committed memory then
  // stays at its recent peak for a few collections (and at least that long).
  // Above a heap limit every free run may go, as in decommitFreeRuns.
  void decommitIdleRuns();
  [[nodiscard]] std::uint32_t getIdlePasses() const { return idlePasses; }

  [[noreturn]] void abort();
  [[noreturn]] void signalObjectTooLarge();
  [[noreturn]] void signalInconsistentHeapState(const char* reason);
  // The out-of-memory step of systemAlloc: reclaim on the first attempt,
  // abort after.
  void handleAllocFailure(std::size_t size, int attempt);

  void dumpMemoryInfo();
  // One line of the statistics: label, pages, size and share of `of`.
  static void printSizeLine(const char* label, std::size_t bytes, std::size_t of);
  void printHeapMap();

  [[nodiscard]] MemoryStatus getStatus() const { return MemoryStatus(status.load()); }
  [[nodiscard]] const GCHeapConfig& getConfig() const { return config; }
  // Replaces the hard and soft limits (pages; kNoLimit and 0 for none) of a
  // running heap: a configuration read after the heap was made. Pages already
  // committed stay; later growth obeys the new limits.
  void setPageLimits(std::uint32_t hardPages, std::uint32_t softPages);
  [[nodiscard]] FixedMalloc& getFixedMalloc() { return fixedMalloc; }
  [[nodiscard]] std::uint32_t getAllocatedPages() const { return allocatedPages; }
  [[nodiscard]] std::uint32_t getDecommittedPages() const { return decommittedPages; }
  [[nodiscard]] std::uint32_t getBlockTablePages() const { return tablePages; }
  [[nodiscard]] std::uint32_t getRegionRecordPages() const { return regionRecordPages; }
  [[nodiscard]] std::uint32_t getRegionCount() const;
  [[nodiscard]] std::size_t getPeakCommittedBytes() const { return peakBytes; }
  [[nodiscard]] std::uint32_t getCollectorCount() const { return gcs.size(); }
  // The lock around the collectors' process-wide dump-in-progress flag.
  [[nodiscard]] vmpi_spin_lock_t* getStatisticsLock() { return &statisticsLock; }

  void setAllocationHooks(const AllocationHooks& hooks);
  // Hooks shared by several users (the samplers of the process's cores, all
  // with the same hooks): on while at least one user holds them, off after
  // the last lets go, so that no user pays for them while none records.
  void retainAllocationHooks(const AllocationHooks& hooks);
  void releaseAllocationHooks();
  [[nodiscard]] bool hooksEnabled() const { return hooksOn.load(std::memory_order_relaxed); }
  [[nodiscard]] const AllocationHooks& getAllocationHooks() const { return allocationHooks; }

  // Checks the invariants above; returns "" or the first violation found.
  [[nodiscard]] std::string verify();

 private:
  friend class EnterFrame;
  class LockScope;

  explicit GCHeap(const GCHeapConfig& config);
  ~GCHeap() = default;
  std::size_t destroy();

  // Locking contract of every public operation: take the lock, or proceed
  // without it when the calling thread is the notifying thread (a listener
  // calling back into the heap). Returns whether the lock was taken.
  bool enterLock();
  void leaveLock();
  [[nodiscard]] bool holdsLock() const;

  // Free lists and runs (lock held).
  void addToFreeList(BlockRecord* run);
  void addDecommittedToFreeList(BlockRecord* run);
  static void removeFromFreeList(BlockRecord* run);
  BlockRecord* split(BlockRecord* run, std::uint32_t pages);
  void linkFollowing(BlockRecord* run);
  [[nodiscard]] bool isTerminator(const BlockRecord* record) const { return record == records + blocksLen; }
  [[nodiscard]] bool adjacent(const BlockRecord* run, const BlockRecord* following) const;
  BlockRecord* findFreeRun(std::uint32_t pages, bool* zero);
  BlockRecord* recommitCandidate(BlockRecord* candidate, std::uint32_t pages);
  // Memory obtained for growth; regionBase is null when no region was made.
  struct NewMemory {
    char* base = nullptr;
    bool contiguous = false;  // continues the table's last run
    char* regionBase = nullptr;
    char* reserveTop = nullptr;
    char* commitTop = nullptr;
    std::uint32_t recordOffset = 0;  // the new region's first record, from base's
  };
  bool obtainMemory(std::uint32_t pages, NewMemory* memory);
  // After growth that ends at top inside a reservation ending at reserveTop:
  // the system-only commit of config.largePagePages.
  void commitLargePageRest(char* top, const char* reserveTop);
  bool grow(std::uint32_t pages);
  BlockRecord* growAndFind(std::uint32_t pages, bool* zero);
  void insertFreeRun(BlockRecord* run);
  void returnRegion(HeapRegion* region);
  bool removeRun(BlockRecord* run);
  // idlePass: the collector's pass, counted, in which (below the limits)
  // only runs that have been free long enough count.
  void decommitPass(bool idlePass);
  // Pages the pass should give back (at most; 0 or less for none), or
  // nothing when neither the free share nor a limit asks for a pass.
  [[nodiscard]] std::optional<std::int64_t> decommitTarget(std::uint32_t committed, std::uint32_t free) const;
  [[nodiscard]] bool isIdle(const BlockRecord* run, std::uint32_t nowMillis) const;
  void decommitRun(BlockRecord* run, std::int64_t* target);
  [[nodiscard]] bool decommitStep(std::int64_t* target, std::uint32_t committed, std::uint32_t free, bool idleOnly,
                                  std::uint32_t nowMillis);
  // A run becomes free now, or takes in a free neighbour.
  void markFreeNow(BlockRecord* run) const;
  // The heap's millisecond clock, wrapping; only differences count.
  [[nodiscard]] static std::uint32_t clockMillis();
  static void absorbFreeSince(BlockRecord* run, const BlockRecord* neighbour);
  void rebaseLinks(BlockRecord* from, BlockRecord* to, std::ptrdiff_t byteShift);
  HeapRegion* takeRegionRecord();
  HeapRegion* newRegionRecord();
  void releaseRegionMemory(HeapRegion* region);
  [[nodiscard]] HeapRegion* regionOf(const void* address) const;
  [[nodiscard]] std::uint32_t indexOf(const BlockRecord* record) const {
    return std::uint32_t(record - records);
  }

  // Out-of-memory protocol (lock held).
  void reclaim(std::uint32_t pages);
  void checkLimits();
  void notifyStatusChange(MemoryStatus to);
  void checkReturnToNormal();
  void leaveFrame(EnterFrame* frame);
  [[nodiscard]] EnterFrame* currentFrame() const { return enterFrame.get(); }

  static std::atomic<GCHeap*> instance;

  GCHeapConfig config;
  std::uint32_t systemPageSize;
  HeapRegion* regions = nullptr;
  HeapRegion* freeRegionRecords = nullptr;
  HeapRegion* nextRegionSlot = nullptr;
  FixedMalloc fixedMalloc;

  BlockRecord* records = nullptr;  // the block table
  std::uint32_t blocksLen = 0;     // page records (the terminator follows)
  std::uint32_t tablePages = 0;    // pages of the run holding the table
  std::uint32_t decommittedPages = 0;
  std::uint32_t regionRecordPages = 0;
  std::uint32_t allocatedPages = 0;
  // Idle decommit passes made.
  std::uint32_t idlePasses = 0;
  BlockRecord freelists[kNumFreeLists];

  vmpi_spin_lock_t lock;
  std::atomic<vmpi_thread_t> lockOwner{0};
  std::atomic<vmpi_thread_t> notifyingThread{0};
  vmpi_spin_lock_t statisticsLock;

  IterationSafeList<GC> gcs;
  IterationSafeList<OOMCallback> callbacks;
  GCThreadLocal<EnterFrame*> enterFrame;
  std::atomic<std::uint32_t> status{std::uint32_t(MemoryStatus::kNormal)};
  std::uint32_t enterCount = 0;
  bool keepAlive = false;
  // True while reclaim requests and decommit may run.
  bool oomHandling = true;
  std::size_t peakBytes = 0;
  std::atomic<bool> hooksOn{false};
  AllocationHooks allocationHooks;
  // Users of retainAllocationHooks, under hookLock (never held while
  // calling out).
  std::uint32_t hookUsers = 0;
  vmpi_spin_lock_t hookLock;
  bool abortAnnounced = false;
};

}  // namespace Vxgc
