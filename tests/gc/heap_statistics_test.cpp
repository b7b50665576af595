// Heap map and gross statistics output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "gc/collector_hooks.h"
#include "gc/gc_heap.h"
#include "gc/vmpi_diagnostics.h"
#include "tests/gc/heap_test_support.h"

namespace {

using Vxgc::GCHeap;
using Vxgc::kBlockSize;
using vxgc_test::LogCapture;
using vxgc_test::ScopedHeap;

// The map's lines for the one region of a heap.
struct Map {
  std::string regionLine;
  // One character per page: 0, 1 or - as in the legend that printMap checks.
  std::string pages;
};

// Expects three fixed heading lines, then one address line and one page line. A heap with a second
// region would print more than five lines, so callers must keep to one region.
Map printMap(GCHeap* heap) {
  LogCapture log;
  heap->printHeapMap();
  std::vector<std::string> lines = LogCapture::lines();
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Heap representation format: ");
  EXPECT_EQ(lines[1], "region base address - commitTop/reserveTop");
  EXPECT_EQ(lines[2], "[0 == free, 1 == committed, - = uncommitted]*");
  return Map{lines.at(3), lines.at(4)};
}

TEST(HeapStatisticsTest, MapShowsEveryCommittedPageOnce) {
  ScopedHeap heap;
  Map map = printMap(heap.operator->());
  // One "0x" per address.
  EXPECT_TRUE(std::regex_match(map.regionLine, std::regex("0x[0-9a-f]+ -  0x[0-9a-f]+/0x[0-9a-f]+")))
      << map.regionLine;
  // Pages already in use before the test allocates anything; the map shows them as a block of 1s
  // at its front.
  const std::uint32_t bookkeeping = heap->getAllocatedPages();
  EXPECT_EQ(map.pages, std::string(bookkeeping, '1') + std::string(heap->getTotalHeapSize() - bookkeeping, '0'));

  void* run = heap->alloc(3);
  heap->alloc(1);
  heap->free(run);
  heap->alloc(5);
  map = printMap(heap.operator->());
  // The freed run leaves a hole of 3 pages, too small for the request of 5, which therefore lands
  // behind the single page: 000, then 1 + 5 ones, 9 characters after the bookkeeping.
  EXPECT_EQ(map.pages.substr(0, bookkeeping + 9), std::string(bookkeeping, '1') + "000" + "111111");
}

TEST(HeapStatisticsTest, MapShowsUncommittedPagesAndIsNotCutWhenLong) {
  ScopedHeap heap;
  void* big = heap->alloc(3000);
  // The run has to be free before decommitFreeRuns can turn its pages into - entries.
  heap->free(big);
  heap->decommitFreeRuns();
  ASSERT_GT(heap->getDecommittedPages(), 0u);
  Map map = printMap(heap.operator->());
  // The total heap size leaves out decommitted pages, yet the map still prints them, so the two
  // counts add up to its length.
  EXPECT_EQ(map.pages.size(), heap->getTotalHeapSize() + heap->getDecommittedPages());
  EXPECT_EQ(std::size_t(std::count(map.pages.begin(), map.pages.end(), '-')), heap->getDecommittedPages());
  EXPECT_EQ(std::size_t(std::count(map.pages.begin(), map.pages.end(), '1')), heap->getAllocatedPages());
}

std::vector<std::string> grossStatistics(GCHeap* heap) {
  LogCapture log;
  heap->dumpMemoryInfo();
  return LogCapture::lines();
}

TEST(HeapStatisticsTest, GrossStatisticsWithoutCollectors) {
  ScopedHeap heap;
  Vxgc::FixedMalloc& malloc = heap->getFixedMalloc();
  // The small item occupies one page and the large run two, which gives the 3 unmanaged pages
  // (12K) expected below. The overhead of 4088 bytes is less than a page and prints as 0 pages and
  // 3K, both rounded down.
  void* item = malloc.alloc(8);
  void* run = malloc.alloc(2 * kBlockSize);
  // Read after both allocations, so that the figures describe the same heap state as the dump.
  const std::uint32_t committed = heap->getTotalHeapSize();
  const std::uint32_t free = committed - heap->getAllocatedPages();
  std::vector<std::string> lines = grossStatistics(heap.operator->());
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "[mem] ------- gross stats -----");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[mem\] private \d+ \(\d+(K|\.\dM)\) (100|0)%)"))) << lines[1];
  // Rebuilds the printed size: exactly 1048576 bytes still counts as kilobytes, and only more than
  // that switches to megabytes with one decimal.
  auto sizePart = [](std::size_t pages) {
    const std::size_t bytes = pages * kBlockSize;
    char text[64];
    if (bytes <= 1048576) std::snprintf(text, sizeof text, "%zu (%zuK)", pages, bytes / 1024);
    else std::snprintf(text, sizeof text, "%zu (%.1fM)", pages, double(bytes) / 1048576.0);
    return std::string(text);
  };
  auto startsWith = [](const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
  };
  // Only the prefix is compared, because the percentage that follows varies with the process.
  EXPECT_TRUE(startsWith(lines[2], "[mem]\t vxgc " + sizePart(committed) + " ")) << lines[2];
  EXPECT_TRUE(startsWith(lines[3], "[mem]\t\t unmanaged 3 (12K) ")) << lines[3];
  EXPECT_EQ(lines[4], "[mem]\t\t managed 0 (0K) 0%");
  EXPECT_TRUE(startsWith(lines[5], "[mem]\t\t free " + sizePart(free) + " ")) << lines[5];
  EXPECT_TRUE(startsWith(lines[6], "[mem]\t other ")) << lines[6];
  // 3 pages hold 8 + 8192 bytes: 4088 bytes of overhead, a third.
  EXPECT_EQ(lines[7], "[mem] \tunmanaged overhead  0 (3K) 33%");
  // With no managed pages the share is printed as 0%.
  EXPECT_EQ(lines[8], "[mem] \tmanaged overhead  0 (0K) 0%");
  EXPECT_EQ(lines[9], "[mem] number of collectors 0");
  EXPECT_EQ(lines[10], "[mem] -------- gross stats end -----");
  malloc.free(item);
  malloc.free(run);
}

TEST(HeapStatisticsTest, SizeLinesSwitchToMegabytesAboveOneMegabyte) {
  struct Case {
    std::uint32_t pages;
    const char* expected;
  };
  // 256 pages are exactly 1048576 bytes and stay at 1024K; 257 pages are 1052672 bytes, which
  // rounds to 1.0M.
  for (const Case& c : {Case{256, "[mem]\t\t unmanaged 256 (1024K) "}, Case{257, "[mem]\t\t unmanaged 257 (1.0M) "}}) {
    ScopedHeap heap;
    void* run = heap->getFixedMalloc().alloc(std::size_t(c.pages) * kBlockSize);
    std::vector<std::string> lines = grossStatistics(heap.operator->());
    EXPECT_EQ(lines.at(3).substr(0, std::string(c.expected).size()), c.expected);
    heap->getFixedMalloc().free(run);
  }
}

// Stands in for a real collector with hooks that return fixed figures and ignore their argument,
// so the address of a plain char can serve as the GC pointer.
TEST(HeapStatisticsTest, CollectorsReportTheirOwnLinesAndPages) {
  ScopedHeap heap;
  Vxgc::CollectorHooks hooks;
  hooks.printStatistics = [](Vxgc::GC*) { Vxgc::gcLog("[mem] collector lines\n"); };
  hooks.pagesInUse = [](Vxgc::GC*) { return std::uint32_t(4); };
  hooks.sumUsage = [](Vxgc::GC*, std::size_t* requested, std::size_t* allocated) {
    *requested = 0;
    *allocated = kBlockSize;
  };
  Vxgc::CollectorHooks previous = Vxgc::installCollectorHooks(hooks);
  char collector = 0;
  auto* gc = reinterpret_cast<Vxgc::GC*>(&collector);
  heap->addGC(gc);
  std::vector<std::string> lines = grossStatistics(heap.operator->());
  // The collector adds two lines in front, its address and its hook's output, so every later index
  // is two higher than in the dump without collectors.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\[mem\\] GC 0x[0-9a-f]+"))) << lines[0];
  EXPECT_EQ(lines[1], "[mem] collector lines");
  EXPECT_TRUE(lines[6].rfind("[mem]\t\t managed 4 (16K) ", 0) == 0) << lines[6];
  // 4 pages in use less the one page reported as allocated leave 3, or 12K of 16K. The requested
  // size of 0 plays no part, or this would read 100%.
  EXPECT_EQ(lines[10], "[mem] \tmanaged overhead  3 (12K) 75%");
  EXPECT_EQ(lines[11], "[mem] number of collectors 1");
  // The fake collector is removed before the previous hooks return, so they are never handed its
  // address.
  heap->removeGC(gc);
  EXPECT_EQ(heap->getCollectorCount(), 0u);
  Vxgc::installCollectorHooks(previous);
}

}  // namespace
