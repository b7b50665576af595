// gc/heap_statistics.cpp: the page heap's diagnostic reports through gcLog:
// the heap map (one character per page) and the gross memory statistics.
// Addresses print as "0x" and hex digits, once.
#include <algorithm>
#include <cstring>

#include "gc/collector_hooks.h"
#include "gc/gc_heap.h"
#include "gc/gc_heap_lock.h"
#include "gc/vmpi_diagnostics.h"
#include "gc/vmpi_memory.h"

namespace Vxgc {

namespace {

// gcLog cuts messages at 1023 characters, so the map goes out in pieces.
constexpr std::size_t kMapPiece = 1000;

}  // namespace

void GCHeap::printSizeLine(const char* label, std::size_t bytes, std::size_t of) {
  const unsigned percent = of != 0 ? unsigned(std::uint64_t(bytes) * 100 / of) : 0;
  if (bytes <= 1048576)
    gcLog("%s %zu (%zuK) %u%%\n", label, bytes / kBlockSize, bytes / 1024, percent);
  else
    gcLog("%s %zu (%.1fM) %u%%\n", label, bytes / kBlockSize, double(bytes) / 1048576.0, percent);
}

void GCHeap::printHeapMap() {
  gcLog("Heap representation format: \n");
  gcLog("region base address - commitTop/reserveTop\n");
  gcLog("[0 == free, 1 == committed, - = uncommitted]*\n");
  std::uint32_t count = getRegionCount();
  auto** sorted = static_cast<HeapRegion**>(vmpiAlloc(std::size_t(count) * sizeof(HeapRegion*) + 1));
  if (sorted == nullptr) return;
  std::uint32_t n = 0;
  for (HeapRegion* region = regions; region != nullptr; region = region->next) sorted[n++] = region;
  std::sort(sorted, sorted + n, [](HeapRegion* a, HeapRegion* b) { return a->baseAddr < b->baseAddr; });
  for (std::uint32_t r = 0; r < n; ++r) {
    const HeapRegion* region = sorted[r];
    gcLog("0x%lx -  0x%lx/0x%lx\n", (unsigned long)region->baseAddr, (unsigned long)region->commitTop,
          (unsigned long)region->reserveTop);
    // One character per page with a record. The pages above commitTop (on
    // 64-bit most of the start-up reservation) are all uncommitted; the
    // region line gives their extent instead of a million '-'.
    const std::uint32_t pages = std::uint32_t(std::size_t(region->commitTop - region->baseAddr) >> kBlockShift);
    char piece[kMapPiece + 1];
    std::size_t used = 0;
    // The run holding the region's first page may have started in the
    // region before it: find its head by walking the table.
    std::uint32_t runStart = 0;
    while (pages != 0 && runStart + records[runStart].size <= region->firstRecord) runStart += records[runStart].size;
    for (std::uint32_t page = 0; page < pages; ++page) {
      const std::uint32_t index = region->firstRecord + page;
      if (index >= runStart + records[runStart].size) runStart += records[runStart].size;
      const BlockRecord& run = records[runStart];
      piece[used++] = !run.isFree() ? '1' : run.committed ? '0' : '-';
      if (used == kMapPiece) {
        piece[used] = '\0';
        gcLog("%s", piece);
        used = 0;
      }
    }
    piece[used] = '\0';
    gcLog("%s\n", piece);
  }
  vmpiFree(sorted);
}

void GCHeap::dumpMemoryInfo() {
  LockScope guard(*this);
  std::size_t collectorPages = 0, collectorAllocated = 0;
  gcs.beginIteration();
  for (std::uint32_t i = 0; i < gcs.capacity(); ++i) {
    GC* gc = gcs.at(i);
    if (gc == nullptr) continue;
    gcLog("[mem] GC 0x%lx\n", (unsigned long)gc);
    collectorPrintStatistics(gc);
    std::size_t requested = 0, allocated = 0;
    collectorSumUsage(gc, &requested, &allocated);
    collectorAllocated += allocated;
    collectorPages += collectorPagesInUse(gc);
  }
  gcs.endIteration();
  const std::size_t privateBytes = std::size_t(vmpiGetPrivateResidentPageCount()) * systemPageSize;
  const std::size_t committedBytes = std::size_t(getTotalHeapSize()) << kBlockShift;
  const std::size_t fixedBytes = std::size_t(fixedMalloc.getTotalSize()) << kBlockShift;
  std::size_t fixedRequested = 0, fixedAllocated = 0;
  fixedMalloc.getUsage(&fixedRequested, &fixedAllocated);
  const std::size_t managedBytes = collectorPages << kBlockShift;
  const std::size_t freeBytes = std::size_t(getTotalHeapSize() - allocatedPages) << kBlockShift;
  // Committed pages that were never touched are not resident here, so the
  // heap can exceed the private size: "other" is then 0, not a wrapped value.
  const std::size_t otherBytes = privateBytes > committedBytes ? privateBytes - committedBytes : 0;
  gcLog("[mem] ------- gross stats -----\n");
  printSizeLine("[mem] private", privateBytes, privateBytes);
  printSizeLine("[mem]\t vxgc", committedBytes, privateBytes);
  printSizeLine("[mem]\t\t unmanaged", fixedBytes, privateBytes);
  printSizeLine("[mem]\t\t managed", managedBytes, privateBytes);
  printSizeLine("[mem]\t\t free", freeBytes, privateBytes);
  printSizeLine("[mem]\t other", otherBytes, privateBytes);
  printSizeLine("[mem] \tunmanaged overhead ", fixedBytes - std::min(fixedBytes, fixedAllocated), fixedBytes);
  printSizeLine("[mem] \tmanaged overhead ", managedBytes - std::min(managedBytes, collectorAllocated), managedBytes);
  gcLog("[mem] number of collectors %u\n", gcs.size());
  gcLog("[mem] -------- gross stats end -----\n");
  if (config.verbose) printHeapMap();
}

}  // namespace Vxgc
