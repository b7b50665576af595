// gc/heap_runs.cpp: the page heap's runs: the free lists, finding and
// recommitting runs, growing, coalescing freed runs, giving regions back and
// the decommit pass. Every function here runs with the heap lock held (or on
// the notifying thread) and keeps the block-table invariants of gc_heap.h.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>

#include "gc/gc_heap.h"
#include "gc/gc_heap_lock.h"
#include "gc/vmpi_clock.h"
#include "gc/vmpi_diagnostics.h"
#include "gc/vmpi_memory.h"

namespace Vxgc {

namespace {

constexpr std::uint32_t kGrowthUnit = 32;       // growth and recommit granularity, pages
constexpr std::uint32_t kRegionReserve = 512;   // least reservation after the first, pages
constexpr std::uint32_t kSortedRunPages = 16;   // runs this long are kept sorted in their list

constexpr std::size_t bytes(std::uint64_t pages) { return std::size_t(pages) << kBlockShift; }

std::uint32_t pagesBetween(const char* from, const char* to) {
  return std::uint32_t(std::size_t(to - from) >> kBlockShift);
}

std::uint64_t roundUpToGrowthUnit(std::uint64_t pages) {
  return (pages + kGrowthUnit - 1) / kGrowthUnit * kGrowthUnit;
}

std::uint32_t pagesForBytes(std::uint64_t size) { return std::uint32_t((size + kBlockSize - 1) / kBlockSize); }

// Lists 0-15 hold runs of 1-16 pages, 15-28 runs of 16-127 in steps of 8,
// 29 every longer run (and every uncommitted one).
std::uint32_t freeListIndex(std::uint32_t pages) {
  assert(pages > 0);
  if (pages <= 16) return pages - 1;
  if (pages < 128) return ((pages - 16) >> 3) + 15;
  return 29;
}

char* runEnd(const BlockRecord* run) { return run->baseAddr + bytes(run->size); }

void clearRecord(BlockRecord* record) { std::memset(record, 0, sizeof *record); }

void insertBefore(BlockRecord* run, BlockRecord* position) {
  run->next = position;
  run->prev = position->prev;
  position->prev->next = run;
  position->prev = run;
}

}  // namespace

// ---- free lists ----

void GCHeap::addToFreeList(BlockRecord* run) {
  assert(run->committed && "uncommitted runs go to the last list");
  BlockRecord* head = &freelists[freeListIndex(run->size)];
  BlockRecord* position = head->next;
  if (run->size >= kSortedRunPages)
    while (position != head && position->size < run->size) position = position->next;
  insertBefore(run, position);
}

void GCHeap::addDecommittedToFreeList(BlockRecord* run) {
  assert(!run->committed);
  // After the committed runs, ordered by size among the uncommitted ones.
  BlockRecord* head = &freelists[kNumFreeLists - 1];
  BlockRecord* position = head->next;
  while (position != head && (position->committed || position->size < run->size)) position = position->next;
  insertBefore(run, position);
}

void GCHeap::removeFromFreeList(BlockRecord* run) {
  assert(run->isFree());
  run->prev->next = run->next;
  run->next->prev = run->prev;
  run->prev = run->next = nullptr;
}

bool GCHeap::adjacent(const BlockRecord* run, const BlockRecord* following) const {
  return following->baseAddr == runEnd(run);
}

void GCHeap::linkFollowing(BlockRecord* run) {
  BlockRecord* following = run + run->size;
  if (isTerminator(following) || adjacent(run, following)) following->prevSize = run->size;
}

BlockRecord* GCHeap::split(BlockRecord* run, std::uint32_t pages) {
  assert(pages > 0 && pages < run->size);
  BlockRecord* tail = run + pages;
  tail->baseAddr = run->baseAddr + bytes(pages);
  tail->size = run->size - pages;
  tail->prevSize = pages;
  tail->prev = tail->next = nullptr;
  tail->committed = run->committed;
  tail->dirty = run->dirty;
  tail->freeSincePass = run->freeSincePass;
  tail->freeSinceMillis = run->freeSinceMillis;
  run->size = pages;
  linkFollowing(tail);
  return tail;
}

void GCHeap::rebaseLinks(BlockRecord* from, BlockRecord* to, std::ptrdiff_t byteShift) {
  // Links are moved as addresses, by bytes: the old and new places of a
  // moved table are different objects a distance apart that need not be a
  // multiple of the record size.
  const auto low = reinterpret_cast<std::uintptr_t>(from);
  const auto high = reinterpret_cast<std::uintptr_t>(to);
  const auto shift = std::uintptr_t(byteShift);
  auto fix = [&](BlockRecord*& link) {
    auto at = reinterpret_cast<std::uintptr_t>(link);
    if (at >= low && at < high) link = reinterpret_cast<BlockRecord*>(at + shift);
  };
  for (std::uint32_t i = 0; i <= blocksLen; ++i) {
    fix(records[i].prev);
    fix(records[i].next);
  }
  for (BlockRecord& sentinel : freelists) {
    fix(sentinel.prev);
    fix(sentinel.next);
  }
}

// ---- finding runs ----

BlockRecord* GCHeap::findFreeRun(std::uint32_t pages, bool* zero) {
  BlockRecord* candidate = nullptr;
  for (std::uint32_t index = freeListIndex(pages); index < kNumFreeLists; ++index) {
    BlockRecord* head = &freelists[index];
    for (BlockRecord* run = head->next; run != head; run = run->next) {
      if (run->committed) {
        if (run->size < pages) continue;
        removeFromFreeList(run);
        if (run->size > pages) addToFreeList(split(run, pages));
        if (!run->dirty) *zero = false;
        return run;
      }
      if (!config.reserveAddressSpace || candidate != nullptr) continue;
      // An uncommitted run, combined with the free runs around it, may be
      // recommitted. A combination of exactly `pages` pages is passed over.
      std::uint64_t total = run->size;
      BlockRecord* first = run;
      while (total < pages && first->prevSize != 0) {
        BlockRecord* before = first - first->prevSize;
        if (!before->isFree() || before->size == 0) break;
        total += before->size;
        first = before;
      }
      for (BlockRecord* last = run; total < pages;) {
        BlockRecord* after = last + last->size;
        if (isTerminator(after) || !after->isFree() || !adjacent(last, after)) break;
        total += after->size;
        last = after;
      }
      if (total > pages) candidate = first;
    }
  }
  if (candidate == nullptr) return nullptr;
  BlockRecord* run = recommitCandidate(candidate, pages);
  if (run != nullptr && !run->dirty) *zero = false;
  return run;
}

BlockRecord* GCHeap::recommitCandidate(BlockRecord* run, std::uint32_t pages) {
  removeFromFreeList(run);
  auto putBack = [this](BlockRecord* r) {
    if (r->committed) addToFreeList(r); else addDecommittedToFreeList(r);
    return nullptr;
  };
  if (run->size > pages) {
    // Only an uncommitted run gets here: a committed one this long was taken.
    const std::uint32_t chunk = std::min(std::max(pages, kGrowthUnit), run->size);
    if (!run->committed) {
      if (!config.memory->commit(run->baseAddr, bytes(chunk))) return putBack(run);
      if (run->size > chunk) addDecommittedToFreeList(split(run, chunk));
      if (config.verbose) gcLog("recommitted %d pages\n", int(chunk));
      decommittedPages -= chunk;
      run->committed = true;
      run->dirty = false;
      markFreeNow(run);
    } else if (run->size > chunk) {
      addToFreeList(split(run, chunk));
    }
    if (chunk > pages) addToFreeList(split(run, pages));
  } else {
    std::uint64_t merged = run->size;
    for (BlockRecord* next = run + run->size; merged < pages; next += next->size) merged += next->size;
    if (!config.memory->commit(run->baseAddr, bytes(merged))) return putBack(run);
    std::uint32_t uncommitted = run->committed ? 0 : run->size;
    bool dirty = run->dirty;
    while (run->size < pages) {
      BlockRecord* next = run + run->size;
      removeFromFreeList(next);
      if (!next->committed) uncommitted += next->size;
      dirty = dirty || next->dirty;
      run->size += next->size;
      clearRecord(next);
    }
    if (config.verbose) gcLog("recommitted %d pages\n", int(uncommitted));
    decommittedPages -= uncommitted;
    run->committed = true;
    run->dirty = dirty;
    markFreeNow(run);
    linkFollowing(run);
    if (run->size > pages) addToFreeList(split(run, pages));
  }
  linkFollowing(run);
  return run;
}

// ---- growth ----

HeapRegion* GCHeap::takeRegionRecord() {
  if (HeapRegion* region = freeRegionRecords) {
    freeRegionRecords = region->next;
    return region;
  }
  HeapRegion* region = nextRegionSlot;
  if (region == nullptr) return nullptr;
  auto pageStart = reinterpret_cast<std::uintptr_t>(region) & ~std::uintptr_t(kBlockSize - 1);
  bool roomForAnother = reinterpret_cast<std::uintptr_t>(region + 2) <= pageStart + kBlockSize;
  nextRegionSlot = roomForAnother ? region + 1 : nullptr;
  return region;
}

HeapRegion* GCHeap::newRegionRecord() {
  if (HeapRegion* region = takeRegionRecord()) return region;
  bool zero = false;
  if (BlockRecord* page = findFreeRun(1, &zero)) {
    ++allocatedPages;
    ++regionRecordPages;
    nextRegionSlot = reinterpret_cast<HeapRegion*>(page->baseAddr);
    return takeRegionRecord();
  }
  reclaim(1);
  if (!grow(1)) return nullptr;  // growth carves a region-record page itself
  return takeRegionRecord();
}

// Commits n pages for growth: in the newest region's reserved remainder,
// else in a reservation directly after it, else in a new region anywhere (the
// first one reserves the whole start-up range).
bool GCHeap::obtainMemory(std::uint32_t n, NewMemory* memory) {
  const std::size_t size = bytes(n);
  HeapRegion* newest = regions;
  const VirtualMemoryOps& vm = *config.memory;
  // New memory continues the table's last run only when it starts where that
  // run ends (a region split by a failed decommit may leave a gap).
  const char* lastRunEnd = nullptr;
  if (blocksLen != 0) lastRunEnd = runEnd(&records[blocksLen - records[blocksLen].prevSize]);
  auto newRegion = [memory](char* base, char* reserveTop, char* commitTop, std::uint32_t recordOffset) {
    memory->regionBase = base;
    memory->reserveTop = reserveTop;
    memory->commitTop = commitTop;
    memory->recordOffset = recordOffset;
  };

  if (!config.reserveAddressSpace) {
    memory->base = static_cast<char*>(vmpiAllocAligned(size));
    if (memory->base == nullptr) return false;
    newRegion(memory->base, memory->base + size, memory->base + size, 0);
    return true;
  }
  if (newest != nullptr && std::size_t(newest->reserveTop - newest->commitTop) >= size) {
    if (!vm.commit(newest->commitTop, size)) return false;
    memory->base = newest->commitTop;
    newest->commitTop += size;
    memory->contiguous = memory->base == lastRunEnd;
    commitLargePageRest(newest->commitTop, newest->reserveTop);
    return true;
  }
  if (newest != nullptr) {
    // Continue the newest region right after its reservation.
    const std::uint32_t remainder = pagesBetween(newest->commitTop, newest->reserveTop);
    const std::uint32_t missing = n - remainder;
    std::uint32_t reserved = n < kRegionReserve ? kRegionReserve : missing;
    char* got = static_cast<char*>(vm.reserve(newest->reserveTop, bytes(reserved)));
    if (got == nullptr && reserved != missing) {
      reserved = missing;
      got = static_cast<char*>(vm.reserve(newest->reserveTop, bytes(reserved)));
    }
    if (got != nullptr) {
      if ((remainder != 0 && !vm.commit(newest->commitTop, bytes(remainder))) || !vm.commit(got, bytes(missing))) {
        if (remainder != 0) vm.decommit(newest->commitTop, bytes(remainder));
        vm.release(got, bytes(reserved));
        return false;
      }
      memory->base = remainder != 0 ? newest->commitTop : got;
      newest->commitTop = newest->reserveTop;
      memory->contiguous = memory->base == lastRunEnd;
      newRegion(got, got + bytes(reserved), got + bytes(missing), remainder);
      commitLargePageRest(got + bytes(missing), got + bytes(reserved));
      return true;
    }
  }
  std::uint64_t sizes[3] = {n, n, n};
  if (newest == nullptr) sizes[0] = std::max<std::uint64_t>(n, config.reservePages);
  else if (n < kRegionReserve) sizes[0] = kRegionReserve;
  if (n < kRegionReserve) sizes[1] = kRegionReserve;
  char* got = nullptr;
  std::uint64_t reserved = 0;
  for (std::uint64_t pages : sizes) {
    if (pages == reserved) continue;
    reserved = pages;
    got = static_cast<char*>(vm.reserve(nullptr, bytes(pages)));
    if (got != nullptr) break;
  }
  if (got == nullptr) return false;
  if (!vm.commit(got, size)) {
    vm.release(got, bytes(reserved));
    return false;
  }
  memory->base = got;
  newRegion(got, got + bytes(reserved), got + size, 0);
  commitLargePageRest(got + size, got + bytes(reserved));
  return true;
}

void GCHeap::commitLargePageRest(char* top, const char* reserveTop) {
  const std::size_t large = bytes(config.largePagePages);
  if (large == 0) return;
  const auto at = reinterpret_cast<std::uintptr_t>(top);
  const std::size_t rest = std::min<std::size_t>((large - at % large) % large, std::size_t(reserveTop - top));
  // Only a chance for the system: the heap's own commits do not rely on it.
  if (rest != 0) static_cast<void>(config.memory->commit(top, rest));
}

bool GCHeap::grow(std::uint32_t request) {
  const std::uint32_t committed = getTotalHeapSize();
  // Growth that would take the heap past the hard limit is refused, so that
  // a request beyond the limit fails (or aborts) here instead of growing and
  // then aborting in the limit check even when failure was allowed.
  // The first growth always proceeds, as the heap cannot exist without it.
  if (committed > config.heapLimit ||
      (records != nullptr && std::uint64_t(committed) + request > config.heapLimit))
    return false;
  const bool needRegionPage = freeRegionRecords == nullptr && nextRegionSlot == nullptr;
  const std::uint64_t wanted = std::uint64_t(request) + (needRegionPage ? 1 : 0);
  std::uint64_t n = roundUpToGrowthUnit(wanted);
  // Rounding up stops at the hard limit.
  if (config.heapLimit != GCHeapConfig::kNoLimit)
    n = std::min(n, std::max(wanted, std::uint64_t(config.heapLimit) - committed));
  const bool moveTable =
      records == nullptr || bytes(tablePages) / sizeof(BlockRecord) < blocksLen + n + 1;
  std::uint32_t newTablePages = 0;
  if (moveTable) {
    for (;;) {
      newTablePages = pagesForBytes((blocksLen + n + 1) * sizeof(BlockRecord));
      std::uint64_t need = roundUpToGrowthUnit(wanted + newTablePages);
      if (need <= n) break;
      n = need;
    }
  }
  if (blocksLen + n + 1 > 0xFFFFFFFFu) return false;
  NewMemory memory;
  if (!obtainMemory(std::uint32_t(n), &memory)) return false;
  char* const base = memory.base;

  // Move the table into the new memory when it has outgrown its run.
  BlockRecord* oldTable = records;
  const std::uint32_t oldTablePages = tablePages;
  const std::uint32_t first = blocksLen;
  const std::uint32_t lastRunSize = records != nullptr ? records[blocksLen].prevSize : 0;
  if (moveTable) {
    auto* table = reinterpret_cast<BlockRecord*>(base);
    records = table;
    if (oldTable != nullptr) {
      std::memcpy(table, oldTable, (blocksLen + 1) * sizeof(BlockRecord));
      const auto distance = std::ptrdiff_t(reinterpret_cast<std::uintptr_t>(table) -
                                           reinterpret_cast<std::uintptr_t>(oldTable));
      rebaseLinks(oldTable, oldTable + blocksLen + 1, distance);
    }
  }

  // Append the new pages as one run and carve the bookkeeping pages off it.
  std::memset(&records[first], 0, (n + 1) * sizeof(BlockRecord));
  BlockRecord* run = &records[first];
  run->baseAddr = base;
  run->size = std::uint32_t(n);
  run->prevSize = memory.contiguous ? lastRunSize : 0;
  run->committed = true;
  run->dirty = !config.reserveAddressSpace;
  markFreeNow(run);
  blocksLen += std::uint32_t(n);
  linkFollowing(run);
  if (moveTable) {
    BlockRecord* rest = split(run, newTablePages);
    allocatedPages += newTablePages;
    tablePages = newTablePages;
    run = rest;
  }
  if (needRegionPage) {
    BlockRecord* rest = split(run, 1);
    ++allocatedPages;
    ++regionRecordPages;
    nextRegionSlot = reinterpret_cast<HeapRegion*>(run->baseAddr);
    run = rest;
  }
  addToFreeList(run);

  if (memory.regionBase != nullptr) {
    HeapRegion* region = takeRegionRecord();
    assert(region != nullptr && "a region-record page was carved above");
    region->next = regions;
    region->baseAddr = memory.regionBase;
    region->reserveTop = memory.reserveTop;
    region->commitTop = memory.commitTop;
    region->firstRecord = first + memory.recordOffset;
    regions = region;
    if (config.verbose)
      gcLog("reserved new region, 0x%lx - 0x%lx %s\n", (unsigned long)memory.regionBase,
            (unsigned long)memory.reserveTop, memory.contiguous ? "contiguous" : "non-contiguous");
  }

  if (moveTable && oldTable != nullptr) {
    BlockRecord* oldRun = addrToBlock(oldTable);
    assert(oldRun != nullptr && oldRun->size == oldTablePages);
    allocatedPages -= oldTablePages;
    insertFreeRun(oldRun);
  }
  if (config.verbose) {
    gcLog("heap expanded by %d pages\n", int(n));
    printHeapMap();
  }
  return true;
}

BlockRecord* GCHeap::growAndFind(std::uint32_t pages, bool* zero) {
  const std::uint64_t wouldCommit = std::uint64_t(getTotalHeapSize()) + pages;
  if (wouldCommit > config.heapLimit || (config.heapSoftLimit != 0 && wouldCommit > config.heapSoftLimit))
    reclaim(pages);
  if (!grow(pages)) return findFreeRun(pages, zero);
  peakBytes = std::max(peakBytes, bytes(getTotalHeapSize()));
  return findFreeRun(pages, zero);
}

// ---- freeing ----

HeapRegion* GCHeap::regionOf(const void* address) const {
  auto* at = static_cast<const char*>(address);
  for (HeapRegion* region = regions; region != nullptr; region = region->next)
    if (region->baseAddr <= at && at < region->commitTop) return region;
  return nullptr;
}

BlockRecord* GCHeap::addrToBlock(const void* address) const {
  HeapRegion* region = regionOf(address);
  if (region == nullptr) return nullptr;
  return &records[region->firstRecord + pagesBetween(region->baseAddr, static_cast<const char*>(address))];
}

void GCHeap::insertFreeRun(BlockRecord* run) {
  HeapRegion* region = regionOf(run->baseAddr);
  assert(region != nullptr);
  if (run->baseAddr == region->baseAddr && runEnd(run) == region->reserveTop) {
    returnRegion(region);
    return;
  }
  markFreeNow(run);
  if (run->prevSize != 0) {
    BlockRecord* before = run - run->prevSize;
    if (before->isFree() && before->committed) {
      removeFromFreeList(before);
      absorbFreeSince(before, run);
      before->size += run->size;
      clearRecord(run);
      run = before;
    }
  }
  BlockRecord* after = run + run->size;
  if (!isTerminator(after) && after->isFree() && after->committed && adjacent(run, after)) {
    removeFromFreeList(after);
    absorbFreeSince(run, after);
    run->size += after->size;
    clearRecord(after);
  }
  linkFollowing(run);
  run->dirty = true;
  addToFreeList(run);
}

void GCHeap::markFreeNow(BlockRecord* run) const {
  run->freeSincePass = std::uint16_t(idlePasses);
  run->freeSinceMillis = clockMillis();
}

std::uint32_t GCHeap::clockMillis() {
  return std::uint32_t(vmpiGetPerformanceCounter() * 1000 / vmpiGetPerformanceFrequency());
}

namespace {

// The mean of two wrapping stamps weighted by pages, counted back from the
// newer one (so the counter may wrap).
template <typename Stamp>
Stamp meanStamp(Stamp a, std::uint64_t aPages, Stamp b, std::uint64_t bPages) {
  const Stamp aheadOfB = Stamp(a - b);
  const bool aNewer = aheadOfB <= std::numeric_limits<Stamp>::max() / 2;
  const Stamp newer = aNewer ? a : b;
  const std::uint64_t gap = aNewer ? aheadOfB : Stamp(b - a);
  const std::uint64_t olderPages = aNewer ? bPages : aPages;
  const std::uint64_t pages = aPages + bPages;
  return Stamp(newer - Stamp((gap * olderPages + pages / 2) / pages));
}

}  // namespace

void GCHeap::absorbFreeSince(BlockRecord* run, const BlockRecord* neighbour) {
  // One page freed beside a long idle run leaves it idle; a long run freed
  // now makes it new.
  run->freeSincePass = meanStamp(run->freeSincePass, run->size, neighbour->freeSincePass, neighbour->size);
  run->freeSinceMillis = meanStamp(run->freeSinceMillis, run->size, neighbour->freeSinceMillis, neighbour->size);
}

void GCHeap::releaseRegionMemory(HeapRegion* region) {
  if (config.reserveAddressSpace)
    config.memory->release(region->baseAddr, std::size_t(region->reserveTop - region->baseAddr));
  else
    vmpiReleaseAligned(region->baseAddr);
}

void GCHeap::returnRegion(HeapRegion* region) {
  const std::uint32_t count = pagesBetween(region->baseAddr, region->commitTop);
  const std::uint32_t firstIndex = region->firstRecord;
  assert(count == 0 || (records[firstIndex].size == count && records[firstIndex].committed));
  // Close the gap in the table and fix every link into the moved part.
  BlockRecord* from = records + firstIndex + count;
  BlockRecord* end = records + blocksLen + 1;
  std::memmove(records + firstIndex, from, std::size_t(end - from) * sizeof(BlockRecord));
  blocksLen -= count;
  rebaseLinks(from, end, -std::ptrdiff_t(count * sizeof(BlockRecord)));
  for (HeapRegion* other = regions; other != nullptr; other = other->next)
    if (other->firstRecord > firstIndex) other->firstRecord -= count;
  if (firstIndex < blocksLen) {
    records[firstIndex].prevSize = 0;  // it followed the region just removed
  } else {
    std::uint32_t lastSize = 0;
    for (std::uint32_t i = 0; i < blocksLen; i += records[i].size) lastSize = records[i].size;
    records[blocksLen].prevSize = lastSize;
  }
  HeapRegion** link = &regions;
  while (*link != region) link = &(*link)->next;
  *link = region->next;
  releaseRegionMemory(region);
  if (config.verbose) {
    gcLog("unreserved region 0x%lx - 0x%lx (commitTop: 0x%lx)\n", (unsigned long)region->baseAddr,
          (unsigned long)region->reserveTop, (unsigned long)region->commitTop);
    printHeapMap();
  }
  region->next = freeRegionRecords;
  freeRegionRecords = region;
}

// ---- decommit ----

void GCHeap::decommitFreeRuns() { decommitPass(false); }

void GCHeap::decommitIdleRuns() { decommitPass(true); }

bool GCHeap::isIdle(const BlockRecord* run, std::uint32_t nowMillis) const {
  return std::uint16_t(idlePasses - run->freeSincePass) >= config.decommitIdlePasses &&
         nowMillis - run->freeSinceMillis >= config.decommitIdleMillis;
}

void GCHeap::decommitPass(bool idlePass) {
  LockScope guard(*this);
  if (!config.decommitFreePages || !oomHandling) return;
  const std::uint32_t committed = getTotalHeapSize();
  const std::uint32_t free = committed - allocatedPages;
  // Above a limit the pages must go now, however recently they were freed.
  const bool aboveLimit =
      committed > config.heapLimit || (config.heapSoftLimit != 0 && committed > config.heapSoftLimit);
  const bool idleOnly = idlePass && !aboveLimit;
  const std::uint32_t now = idleOnly ? clockMillis() : 0;
  const std::optional<std::int64_t> wanted = decommitTarget(committed, free);
  std::int64_t target = wanted.value_or(0);
  while (target > 0 && decommitStep(&target, committed, free, idleOnly, now)) {
  }
  if (idlePass) ++idlePasses;
  if (!wanted) return;
  if (config.verbose) printHeapMap();
  checkReturnToNormal();
}

std::optional<std::int64_t> GCHeap::decommitTarget(std::uint32_t committed, std::uint32_t free) const {
  const std::int64_t c = committed, f = free;
  std::int64_t target;
  if (f * 100 > c * 25) {
    target = (f * 100 - c * 25) / 100;  // bring the free share down to 25 %
  } else if (committed > config.heapLimit && allocatedPages < config.heapLimit) {
    target = c + 1 - config.heapLimit;
  } else if (config.heapSoftLimit != 0 && committed > config.heapSoftLimit &&
             allocatedPages < config.heapSoftLimit) {
    target = c + 1 - config.heapSoftLimit;
  } else {
    return std::nullopt;
  }
  if (free > kGrowthUnit && target < kGrowthUnit) target = kGrowthUnit;
  if (c - target < config.initialPages) target = c - config.initialPages;
  return target;
}

// Decommits or gives back one free run (longest lists first, each from its
// tail); false when no committed free run (idle enough, for an idle pass) is
// left to work on. Every step changes the lists, so each starts the walk
// afresh.
bool GCHeap::decommitStep(std::int64_t* target, std::uint32_t committed, std::uint32_t free, bool idleOnly,
                          std::uint32_t nowMillis) {
  for (int index = kNumFreeLists - 1; index >= 0; --index) {
    BlockRecord* head = &freelists[index];
    for (BlockRecord* run = head->prev; run != head; run = run->prev) {
      if (!run->committed) continue;
      if (idleOnly && !isIdle(run, nowMillis)) continue;
      if (!config.reserveAddressSpace) {
        HeapRegion* region = regionOf(run->baseAddr);
        if (run->baseAddr != region->baseAddr || runEnd(run) != region->reserveTop) continue;
        removeFromFreeList(run);
        *target -= run->size;
        returnRegion(region);
        return true;
      }
      removeFromFreeList(run);
      if (run->size > *target) addToFreeList(split(run, std::uint32_t(*target)));
      const bool mostlyFree = std::int64_t(free) * 100 > std::int64_t(committed) * 50;
      if (config.releaseWholeRegions && mostlyFree) {
        // A region that the run covers entirely goes back as a whole.
        for (HeapRegion* region = regions; region != nullptr; region = region->next) {
          if (region->baseAddr < run->baseAddr || region->reserveTop > runEnd(run) ||
              region->commitTop != region->reserveTop)
            continue;
          if (region->baseAddr > run->baseAddr) {
            BlockRecord* rest = split(run, pagesBetween(run->baseAddr, region->baseAddr));
            addToFreeList(run);
            run = rest;
          }
          if (runEnd(run) > region->reserveTop)
            addToFreeList(split(run, pagesBetween(run->baseAddr, region->reserveTop)));
          *target -= run->size;
          returnRegion(region);
          return true;
        }
      }
      decommitRun(run, target);
      return true;
    }
  }
  return false;
}

void GCHeap::decommitRun(BlockRecord* run, std::int64_t* target) {
  const std::uint32_t pages = run->size;
  if (!config.memory->decommit(run->baseAddr, bytes(pages))) {
    // The pages cannot be given back in place: cut them out of their region.
    if (!removeRun(run)) *target = 0;
    return;
  }
  run->committed = false;
  run->dirty = false;
  if (config.verbose) gcLog("decommitted %d page block from 0x%lx\n", int(pages), (unsigned long)run->baseAddr);
  decommittedPages += pages;
  if (run->prevSize != 0) {
    BlockRecord* before = run - run->prevSize;
    if (before->isFree() && !before->committed) {
      removeFromFreeList(before);
      before->size += run->size;
      clearRecord(run);
      run = before;
    }
  }
  BlockRecord* after = run + run->size;
  if (!isTerminator(after) && after->isFree() && !after->committed && adjacent(run, after)) {
    removeFromFreeList(after);
    run->size += after->size;
    clearRecord(after);
  }
  linkFollowing(run);
  addDecommittedToFreeList(run);
  *target -= pages;
}

bool GCHeap::removeRun(BlockRecord* run) {
  if (config.verbose) {
    gcLog("Removing block 0x%lx %d\n", (unsigned long)run->baseAddr, int(run->size));
    printHeapMap();
  }
  HeapRegion* region = regionOf(run->baseAddr);
  if (runEnd(run) > region->commitTop) {
    // The run reaches into the next region: remove each part on its own,
    // the later one first so the earlier one's index stays put.
    const std::uint32_t index = indexOf(run);
    BlockRecord* tail = split(run, pagesBetween(run->baseAddr, region->commitTop));
    const bool tailRemoved = removeRun(tail);
    return removeRun(&records[index]) && tailRemoved;
  }
  if (run->baseAddr == region->baseAddr && runEnd(run) == region->reserveTop) {
    returnRegion(region);
    return true;
  }
  // Split the region into [front][run][behind] and give the run's part back.
  const std::uint32_t index = indexOf(run);
  const bool needBehind = runEnd(run) < region->reserveTop;
  const bool needOwn = run->baseAddr != region->baseAddr;
  HeapRegion* behind = needBehind ? newRegionRecord() : nullptr;
  HeapRegion* own = needOwn ? newRegionRecord() : region;
  run = &records[index];  // obtaining records may have moved the table
  if ((needBehind && behind == nullptr) || own == nullptr) {
    for (HeapRegion* spare : {behind, needOwn ? own : nullptr}) {
      if (spare == nullptr) continue;
      spare->next = freeRegionRecords;
      freeRegionRecords = spare;
    }
    addToFreeList(run);
    return false;
  }
  char* const end = runEnd(run);
  char* const oldReserveTop = region->reserveTop;
  char* const oldCommitTop = region->commitTop;
  // The list runs newest first and must keep the table's order:
  // behind, then the run's own region, then the front part.
  HeapRegion* chain = region;
  if (needOwn) {
    own->baseAddr = run->baseAddr;
    own->firstRecord = index;
    own->next = chain;
    chain = own;
    region->reserveTop = region->commitTop = run->baseAddr;
  }
  own->reserveTop = own->commitTop = end;
  if (needBehind) {
    behind->baseAddr = end;
    behind->reserveTop = oldReserveTop;
    behind->commitTop = oldCommitTop;
    behind->firstRecord = index + run->size;
    behind->next = chain;
    chain = behind;
  }
  HeapRegion** link = &regions;
  while (*link != region) link = &(*link)->next;
  *link = chain;
  returnRegion(own);
  return true;
}

}  // namespace Vxgc
