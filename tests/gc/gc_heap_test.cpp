// Page heap: runs, growth, regions, decommit and recommit. Layout figures are
// derived from the heap's constants and its own counters, not fixed numbers.
#include "gc/gc_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "gc/vmpi_memory.h"
#include "tests/gc/heap_test_support.h"

namespace {

using Vxgc::GCHeap;
using Vxgc::GCHeapConfig;
using Vxgc::kBlockSize;
using vxgc_test::ScopedHeap;

constexpr std::size_t pagesToBytes(std::size_t pages) { return pages * kBlockSize; }

// An address range owned by the test from which the heap's reservations are
// carved, so that "directly after the newest region" is predictable.
struct Arena {
  static constexpr std::size_t kPages = 8192;
  char* start = nullptr;
  char* next = nullptr;
  bool refuseAfter = false;           // refuse reservations at a given address
  std::size_t largestReservation = 0;  // pages; 0 for no cap
  int failDecommits = 0;              // decommits to fail before succeeding
  int releases = 0;

  static Arena& get() {
    static Arena arena;
    return arena;
  }
  void reset() {
    if (start == nullptr)
      start = static_cast<char*>(mmap(nullptr, pagesToBytes(kPages), PROT_NONE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    else
      mmap(start, pagesToBytes(kPages), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    next = start;
    refuseAfter = false;
    largestReservation = 0;
    failDecommits = 0;
    releases = 0;
  }

  static void* reserve(void* address, std::size_t size) {
    Arena& a = get();
    if (a.largestReservation != 0 && size > pagesToBytes(a.largestReservation)) return nullptr;
    char* at = static_cast<char*>(address);
    if (at == nullptr) {
      at = a.next == a.start ? a.start : a.next + kBlockSize;  // leave a gap: not adjacent
    } else if (a.refuseAfter || at != a.next) {
      return nullptr;
    }
    if (at + size > a.start + pagesToBytes(kPages)) return nullptr;
    a.next = at + size;
    return at;
  }
  static bool release(void* address, std::size_t size) {
    ++get().releases;
    return vmpiDecommitMemory(address, size);  // keeps the arena reserved
  }
  static bool decommit(void* address, std::size_t size) {
    Arena& a = get();
    if (a.failDecommits > 0) {
      --a.failDecommits;
      return false;
    }
    return vmpiDecommitMemory(address, size);
  }
  static constexpr Vxgc::VirtualMemoryOps kOps{reserve, release, vmpiCommitMemory, decommit};
};

GCHeapConfig smallConfig() {
  GCHeapConfig config = ScopedHeap::defaults();
  config.initialPages = 32;
  return config;
}

GCHeapConfig arenaConfig(std::uint32_t reservePages) {
  Arena::get().reset();
  GCHeapConfig config = smallConfig();
  config.reservePages = reservePages;
  config.memory = &Arena::kOps;
  return config;
}

// Pages the block table needs for a heap of `pages` pages (plus the terminator).
std::uint32_t tablePagesFor(std::uint32_t pages) {
  return std::uint32_t((std::size_t(pages + 1) * sizeof(Vxgc::BlockRecord) + kBlockSize - 1) / kBlockSize);
}

TEST(PageHeapTest, FreshHeapHoldsItsTablesAndServesOnePageWithoutGrowing) {
  ScopedHeap heap;
  const std::uint32_t committed = heap->getTotalHeapSize();
  EXPECT_GE(committed, heap->getConfig().initialPages);
  EXPECT_EQ(committed % 32, 0u);
  EXPECT_EQ(heap->getBlockTablePages(), tablePagesFor(committed));
  EXPECT_EQ(heap->getRegionRecordPages(), 1u);
  EXPECT_EQ(heap->getAllocatedPages(), heap->getBlockTablePages() + 1);
  EXPECT_EQ(heap->getRegionCount(), 1u);

  void* page = heap->alloc(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page) % kBlockSize, 0u);
  EXPECT_EQ(heap->size(page), 1u);
  EXPECT_EQ(heap->getTotalHeapSize(), committed);
  EXPECT_EQ(heap->verify(), "");
  heap->free(page);
  EXPECT_EQ(heap->verify(), "");
}

TEST(PageHeapTest, FreedNeighboursCoalesceIntoOneRun) {
  struct Case {
    const char* name;
    bool firstRunFirst;
  };
  for (const Case& c : {Case{"forward", true}, Case{"backward", false}}) {
    ScopedHeap heap;
    char* a = static_cast<char*>(heap->alloc(3));
    char* b = static_cast<char*>(heap->alloc(5));
    void* barrier = heap->alloc(1);
    ASSERT_EQ(b, a + pagesToBytes(3)) << c.name;
    ASSERT_EQ(static_cast<char*>(barrier), b + pagesToBytes(5)) << c.name;
    heap->free(c.firstRunFirst ? a : b);
    heap->free(c.firstRunFirst ? b : a);
    EXPECT_EQ(heap->verify(), "") << c.name;
    EXPECT_EQ(heap->alloc(8), a) << c.name << ": the merged run serves 8 pages";
  }
}

TEST(PageHeapTest, ZeroFillClearsReusedPages) {
  ScopedHeap heap;
  auto* run = static_cast<unsigned char*>(heap->alloc(2));
  std::memset(run, 0xAB, pagesToBytes(2));
  heap->free(run);
  auto* again = static_cast<unsigned char*>(heap->alloc(2, GCHeap::kAllowGrowth | GCHeap::kZeroFill));
  ASSERT_EQ(again, run);
  for (std::size_t i = 0; i < pagesToBytes(2); ++i) ASSERT_EQ(again[i], 0) << i;
}

TEST(PageHeapTest, GrowsInUnitsOfThirtyTwoPagesInsideTheStartupReservation) {
  ScopedHeap heap;
  const std::uint32_t before = heap->getTotalHeapSize();
  void* big = heap->alloc(1000);
  ASSERT_NE(big, nullptr);
  EXPECT_GT(heap->getTotalHeapSize(), before);
  EXPECT_EQ(heap->getTotalHeapSize() % 32, 0u);
  EXPECT_EQ(heap->getRegionCount(), 1u) << "growth commits within the first reservation";
  EXPECT_EQ(heap->getBlockTablePages(), tablePagesFor(heap->getTotalHeapSize()) )
      << "the table moved into the new memory";
  EXPECT_EQ(heap->getPeakCommittedBytes(), pagesToBytes(heap->getTotalHeapSize()));
  EXPECT_EQ(heap->verify(), "");
  heap->free(big);
  EXPECT_EQ(heap->verify(), "");
}

TEST(PageHeapTest, AllocationWithoutGrowthFailsWhenNoRunFits) {
  ScopedHeap heap;
  const std::uint32_t free = heap->getTotalHeapSize() - heap->getAllocatedPages();
  EXPECT_EQ(heap->alloc(free + 1, GCHeap::kMayFail), nullptr);
  void* all = heap->alloc(free, GCHeap::kMayFail);
  EXPECT_NE(all, nullptr);
  heap->free(all);
}

// The pages one decommit pass gives back: the free share comes down to 25 %
// of the committed pages counted before the pass (at least 32 pages when more
// than 32 are free), never below the initial pages.
std::int64_t expectedDecommit(std::int64_t committed, std::int64_t free, std::int64_t initial) {
  if (free * 100 <= committed * 25) return 0;
  std::int64_t target = (free * 100 - committed * 25) / 100;
  if (free > 32 && target < 32) target = 32;
  return std::max<std::int64_t>(0, std::min(target, committed - initial));
}

TEST(PageHeapTest, DecommitPassFollowsTheFreeShareRule) {
  struct Case {
    const char* name;
    std::uint32_t keptPages;   // stay allocated
    std::uint32_t freedPages;  // allocated, then freed
  };
  const Case cases[] = {
      {"floor_of_initial_pages", 0, 1000},
      {"quarter_rule", 3000, 1500},
      {"nothing_to_do", 3000, 0},
  };
  // The rule itself, on the figures of the edge case it was written for.
  EXPECT_EQ(expectedDecommit(1000, 800, 512), 488);
  for (const Case& c : cases) {
    ScopedHeap heap;
    void* kept = c.keptPages != 0 ? heap->alloc(c.keptPages) : nullptr;
    if (c.freedPages != 0) heap->free(heap->alloc(c.freedPages));
    for (int pass = 1; pass <= 2; ++pass) {
      const std::int64_t committed = heap->getTotalHeapSize();
      const std::int64_t free = committed - heap->getAllocatedPages();
      const std::uint32_t before = heap->getDecommittedPages();
      heap->decommitFreeRuns();
      EXPECT_EQ(heap->getDecommittedPages() - before,
                expectedDecommit(committed, free, heap->getConfig().initialPages))
          << c.name << " pass " << pass;
      EXPECT_GE(heap->getTotalHeapSize(), heap->getConfig().initialPages) << c.name;
      EXPECT_EQ(heap->verify(), "") << c.name;
    }
    if (kept != nullptr) heap->free(kept);
    EXPECT_EQ(heap->verify(), "") << c.name;
  }
}

// The collector's pass gives back only runs that stayed free through the
// configured number of earlier passes and for the configured time; taking a
// run and freeing it again makes it new; above a limit every run may go.
// The heap's other free pages became free with the test's run, except in
// the case that frees it again: there they may go first.
TEST(PageHeapTest, IdlePassGivesBackOnlyRunsFreeThroughEarlierPassesAndLongEnough) {
  struct Case {
    const char* name;
    std::uint32_t idlePasses;
    std::uint32_t idleMillis;
    bool softLimit;       // a soft limit below the committed pages
    int retakeAfterPass;  // the run is taken and freed again after this pass (0: never)
    int waitBeforePass;   // the test waits idleMillis before this pass (0: never)
    int givesBackAtPass;  // the first pass that decommits (0: none of five)
  };
  const Case cases[] = {
      {"two_passes", 2, 0, false, 0, 0, 3},
      {"three_passes", 3, 0, false, 0, 0, 4},
      {"retaken_run_is_new", 2, 0, false, 1, 0, 4},
      {"passes_but_not_long_enough", 2, 3600000, false, 0, 0, 0},
      {"passes_then_long_enough", 2, 60, false, 0, 4, 4},
      {"above_the_soft_limit", 2, 3600000, true, 0, 0, 1},
  };
  constexpr std::uint32_t kRun = 1500;
  for (const Case& c : cases) {
    GCHeapConfig config = ScopedHeap::defaults();
    config.decommitIdlePasses = c.idlePasses;
    config.decommitIdleMillis = c.idleMillis;
    if (c.softLimit) config.heapSoftLimit = kRun;
    ScopedHeap heap(config);
    const auto freedAt = std::chrono::steady_clock::now();
    void* run = heap->alloc(kRun);
    heap->free(run);
    std::int64_t runPages = heap->size(run);
    ASSERT_GE(runPages, kRun) << c.name;
    for (int pass = 1; pass <= 5; ++pass) {
      if (pass == c.waitBeforePass) std::this_thread::sleep_for(std::chrono::milliseconds(c.idleMillis + 10));
      // A slow machine may pass a short idle time before the test waits.
      const bool maybeLongEnough = std::chrono::steady_clock::now() - freedAt >= std::chrono::milliseconds(c.idleMillis);
      const std::int64_t committed = heap->getTotalHeapSize();
      const std::int64_t free = committed - heap->getAllocatedPages();
      const std::uint32_t before = heap->getDecommittedPages();
      heap->decommitIdleRuns();
      const std::int64_t rule = expectedDecommit(committed, free, heap->getConfig().initialPages);
      const std::int64_t decommitted = heap->getDecommittedPages() - before;
      if (pass == c.givesBackAtPass) {
        EXPECT_GT(rule, 0) << c.name;
        EXPECT_EQ(decommitted, rule) << c.name << " pass " << pass;
      } else if (c.retakeAfterPass != 0) {
        EXPECT_LE(decommitted, free - runPages) << c.name << " pass " << pass;
      } else if (c.givesBackAtPass == 0 || pass < c.givesBackAtPass) {
        if (!(c.waitBeforePass != 0 && maybeLongEnough)) {
          EXPECT_EQ(decommitted, 0) << c.name << " pass " << pass;
        }
      }
      EXPECT_EQ(heap->getIdlePasses(), std::uint32_t(pass)) << c.name;
      if (pass == c.retakeAfterPass) {
        ASSERT_EQ(heap->alloc(kRun), run) << c.name;
        heap->free(run);
        runPages = heap->size(run);
      }
      EXPECT_EQ(heap->verify(), "") << c.name;
      if (pass == c.givesBackAtPass) break;
    }
  }
}

// Runs merge their ages by pages: one page freed beside an idle run leaves
// it idle.
TEST(PageHeapTest, APageFreedBesideAnIdleRunLeavesItIdle) {
  GCHeapConfig config = ScopedHeap::defaults();
  config.decommitIdleMillis = 0;
  ScopedHeap heap(config);
  void* idle = heap->alloc(1500);
  void* page = heap->alloc(1);
  heap->alloc(1);  // keeps the free run apart from the heap's free tail
  heap->free(idle);
  heap->decommitIdleRuns();
  heap->decommitIdleRuns();
  heap->free(page);
  const std::int64_t committed = heap->getTotalHeapSize();
  const std::int64_t free = committed - heap->getAllocatedPages();
  const std::uint32_t before = heap->getDecommittedPages();
  heap->decommitIdleRuns();
  EXPECT_GT(expectedDecommit(committed, free, heap->getConfig().initialPages), 0);
  EXPECT_EQ(heap->getDecommittedPages() - before, expectedDecommit(committed, free, heap->getConfig().initialPages));
  EXPECT_EQ(heap->verify(), "");
}

// Decommitted pages are reused by recommitting them, but an uncommitted run
// of exactly the requested size is passed over.
TEST(PageHeapTest, RecommitsDecommittedPagesForLongerRequestsOnly) {
  struct Case {
    std::uint32_t request;
    bool recommits;
  };
  for (const Case& c : {Case{32, false}, Case{33, true}}) {
    ScopedHeap heap(smallConfig());
    // A table page and a region-record page, then [40 free][1 barrier][rest].
    ASSERT_EQ(heap->getAllocatedPages(), 2u);
    const std::uint32_t committed = heap->getTotalHeapSize();
    void* forty = heap->alloc(40);
    heap->alloc(1);
    heap->free(forty);
    heap->decommitFreeRuns();
    // The 25 % rule asks for more, but the initial 32 pages stay committed.
    ASSERT_EQ(heap->getDecommittedPages(), committed - 32);
    ASSERT_EQ(heap->getDecommittedPages(), 32u);

    void* run = heap->alloc(c.request);
    ASSERT_NE(run, nullptr);
    if (c.recommits) {
      EXPECT_EQ(run, forty) << "the uncommitted pages and their free neighbour";
      EXPECT_EQ(heap->getDecommittedPages(), 0u);
      EXPECT_EQ(heap->getTotalHeapSize(), committed);
    } else {
      EXPECT_EQ(heap->getDecommittedPages(), 32u);
      EXPECT_GT(heap->getTotalHeapSize(), committed - 32) << "the heap grew instead";
    }
    EXPECT_EQ(heap->verify(), "") << c.request;
  }
}

TEST(PageHeapTest, NewRegionsContinueTheNewestOneWhenTheAddressIsFree) {
  struct Case {
    const char* name;
    bool refuseAfter;
  };
  for (const Case& c : {Case{"contiguous", false}, Case{"non_contiguous", true}}) {
    ScopedHeap heap(arenaConfig(64));
    Arena::get().refuseAfter = c.refuseAfter;
    ASSERT_EQ(heap->getTotalHeapSize(), 64u);
    const std::uint32_t free = heap->getTotalHeapSize() - heap->getAllocatedPages();
    void* filler = heap->alloc(free);
    // 32 pages fit the table's spare records: the table does not move into
    // the new memory, so nothing separates the two regions' pages.
    void* grown = heap->alloc(32);
    ASSERT_NE(grown, nullptr) << c.name;
    EXPECT_EQ(heap->getRegionCount(), 2u) << c.name;
    EXPECT_EQ(heap->verify(), "") << c.name;
    heap->free(filler);
    heap->free(grown);
    EXPECT_EQ(heap->verify(), "") << c.name;
    // One run spans both regions only when they are contiguous.
    void* spanning = heap->alloc(free + 32, GCHeap::kMayFail);
    EXPECT_EQ(spanning != nullptr, !c.refuseAfter) << c.name;
    EXPECT_EQ(spanning, c.refuseAfter ? nullptr : filler) << c.name;
    EXPECT_EQ(heap->verify(), "") << c.name;
  }
}

// Whether the process may read the byte at p (a write from it fails on a
// page without access instead of faulting).
bool readable(const char* p) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const bool ok = write(fds[1], p, 1) == 1;
  close(fds[0]);
  close(fds[1]);
  return ok;
}

TEST(PageHeapTest, TheRestOfALargePageIsCommittedForTheSystemOnlyAndInsideTheReservation) {
  struct Case {
    const char* name;
    std::uint32_t reservePages;  // the first region's reservation
  };
  for (const Case& c : {Case{"room_after_the_commit", 100}, Case{"reservation_ends_at_the_commit", 64}}) {
    GCHeapConfig config = arenaConfig(c.reservePages);
    config.largePagePages = 1024;
    char* const start = Arena::get().start;
    ScopedHeap heap(config);
    ASSERT_EQ(heap->getTotalHeapSize(), 64u) << c.name << ": the heap counts only its own commit";
    char* const commitEnd = start + pagesToBytes(64);
    char* const reserveEnd = start + pagesToBytes(c.reservePages);
    const std::size_t large = pagesToBytes(1024);
    const std::size_t toBoundary = (large - reinterpret_cast<std::uintptr_t>(commitEnd) % large) % large;
    const std::size_t ahead = std::min(toBoundary, std::size_t(reserveEnd - commitEnd));
    EXPECT_TRUE(readable(start)) << c.name;
    if (ahead != 0) EXPECT_TRUE(readable(commitEnd + ahead - 1)) << c.name;
    EXPECT_FALSE(readable(commitEnd + ahead)) << c.name << ": nothing past the large page or the reservation";
    EXPECT_EQ(heap->verify(), "") << c.name;
  }
}

TEST(PageHeapTest, FreeingARunThatIsAWholeRegionGivesTheRegionBack) {
  struct Case {
    const char* name;
    bool reserveAddressSpace;
  };
  for (const Case& c : {Case{"reserved", true}, Case{"aligned_blocks", false}}) {
    GCHeapConfig config = arenaConfig(64);
    config.reserveAddressSpace = c.reserveAddressSpace;
    Arena::get().largestReservation = 64;  // no 2 MB reservations: regions are exact
    ScopedHeap heap(config);
    const std::uint32_t committed = heap->getTotalHeapSize();
    heap->alloc(committed - heap->getAllocatedPages());
    // 32 more pages fit the table's spare records and an existing region-record
    // page, so they become a region of exactly one run.
    void* region = heap->alloc(32);
    ASSERT_EQ(heap->getRegionCount(), 2u) << c.name;
    ASSERT_EQ(heap->getTotalHeapSize(), committed + 32) << c.name;
    heap->free(region);
    EXPECT_EQ(heap->getRegionCount(), 1u) << c.name;
    EXPECT_EQ(heap->getTotalHeapSize(), committed) << c.name;
    if (c.reserveAddressSpace) {
      EXPECT_EQ(Arena::get().releases, 1) << c.name;
    }
    EXPECT_EQ(heap->verify(), "") << c.name;
  }
}

TEST(PageHeapTest, DecommitGivesBackARegionThatAFreeRunCovers) {
  GCHeapConfig config = arenaConfig(224);
  config.initialPages = 200;
  Arena::get().largestReservation = 224;  // regions are reserved exactly
  ScopedHeap heap(config);
  ASSERT_EQ(heap->getTotalHeapSize(), 224u);
  ASSERT_EQ(heap->getAllocatedPages(), tablePagesFor(224) + 1);
  // Region 1: runs of 10 pages, every other one freed below.
  std::vector<void*> tens;
  while (heap->getTotalHeapSize() - heap->getAllocatedPages() >= 10) tens.push_back(heap->alloc(10));
  ASSERT_EQ(heap->getTotalHeapSize(), 224u);
  // Region 2 holds two runs that are freed apart, so no single free gives the
  // region back; region 3 keeps one run in use.
  void* a = heap->alloc(16);
  void* b = heap->alloc(16);
  heap->alloc(16);
  ASSERT_EQ(heap->getRegionCount(), 3u);
  heap->free(a);
  heap->free(b);
  ASSERT_EQ(heap->getRegionCount(), 3u);
  for (std::size_t i = 0; i < tens.size(); i += 2) heap->free(tens[i]);
  const std::uint32_t committed = heap->getTotalHeapSize();
  ASSERT_GT((committed - heap->getAllocatedPages()) * 100, committed * 50) << "more than half free";

  heap->decommitFreeRuns();
  EXPECT_EQ(heap->getRegionCount(), 2u);
  EXPECT_EQ(Arena::get().releases, 1);
  EXPECT_EQ(heap->verify(), "");
}

TEST(PageHeapTest, FailedDecommitCutsTheRunOutOfItsRegion) {
  ScopedHeap heap(arenaConfig(1024));
  char* a = static_cast<char*>(heap->alloc(10));
  char* b = static_cast<char*>(heap->alloc(10));
  char* c = static_cast<char*>(heap->alloc(10));
  heap->free(b);
  Arena::get().failDecommits = 1;
  const std::uint32_t committed = heap->getTotalHeapSize();
  heap->decommitFreeRuns();
  EXPECT_EQ(heap->verify(), "");
  EXPECT_EQ(heap->getRegionCount(), 2u) << "the region was split around the removed run";
  EXPECT_EQ(Arena::get().releases, 1);
  EXPECT_LT(heap->getTotalHeapSize(), committed);
  // The runs in use are untouched and the heap keeps working.
  std::memset(a, 1, pagesToBytes(10));
  std::memset(c, 1, pagesToBytes(10));
  heap->free(a);
  heap->free(c);
  void* more = heap->alloc(200);
  EXPECT_NE(more, nullptr);
  EXPECT_EQ(heap->verify(), "");
}

}  // namespace
