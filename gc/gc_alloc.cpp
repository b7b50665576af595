// gc/gc_alloc.cpp: allocation pops the quick list; a block's whole free list
// moves to the quick list at once. The finalisation pass runs destructors of
// dead items and defers the rest of the work: blocks with dead and live items
// are swept lazily, empty blocks go to the collector to be released after the
// pass. Destructors may allocate and free during the pass, so the walk never
// holds a pointer across a destructor call except to the block it is in,
// which is off every list that an allocation or free touches.
#include "gc/gc_alloc.h"

#include <cassert>
#include <cstring>

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "gc/gc_object.h"
#include "gc/system_alloc.h"

namespace Vxgc {

namespace {

// Free items hold bits 3; marks and queued bits are cleared word-wise.
constexpr std::uint32_t kAllFree = 0x33333333;
constexpr std::uint32_t kClearMarks = 0xCCCCCCCC;
// Bit 0 of each of a word's eight items.
constexpr std::uint32_t kItemLanes = 0x11111111;

void*& link(void* item) { return *static_cast<void**>(item); }

// Lane masks (bit 0 of each item) of a bits word, by the items' low bits.
std::uint32_t markedLanes(std::uint32_t word) { return word & ~(word >> 1) & kItemLanes; }
std::uint32_t queuedLanes(std::uint32_t word) { return ~word & (word >> 1) & kItemLanes; }
std::uint32_t freeLanes(std::uint32_t word) { return word & (word >> 1) & kItemLanes; }
std::uint32_t unmarkedLanes(std::uint32_t word) { return ~(word | (word >> 1)) & kItemLanes; }
// The lanes holding a finaliser or a weak-reference bit.
std::uint32_t flaggedLanes(std::uint32_t word) { return ((word >> 2) | (word >> 3)) & kItemLanes; }
// A word with its marks cleared: marked and queued items become unmarked,
// free items stay free.
std::uint32_t withMarksCleared(std::uint32_t word) { return (word & kClearMarks) | freeLanes(word) * 3; }
// The same, except that queued items stay queued: outside a collection only
// rescanIfMarked queues, and such an item waits on the barrier stack until
// the marker scans it.
std::uint32_t withMarksClearedKeepingQueued(std::uint32_t word) {
  return withMarksCleared(word) | queuedLanes(word) * 2;
}
// The item index within its word of the lowest lane set.
std::uint32_t lowestLane(std::uint32_t lanes) { return std::uint32_t(__builtin_ctz(lanes)) / 4; }
// The number of lanes set: the multiply sums the eight one-bit nibbles into
// the top nibble (at most 8, so no nibble carries), without the library call
// a popcount costs on processors the build does not assume.
std::uint32_t laneCount(std::uint32_t lanes) { return (lanes * kItemLanes) >> 28; }

}  // namespace

void* GCAlloc::operator new(std::size_t size) { return systemAlloc(size, 0); }
void GCAlloc::operator delete(void* p) { systemFree(p); }

GCAlloc::GCAlloc(GC* owner, std::uint32_t size, bool containsPointers, bool isRC, std::uint32_t index)
    : itemsPerBlock(0),
      itemSize((size + 7) & ~7u),
      bitsBytes(0),
      sizeClassIndex(std::int32_t(index)),
      bitsInPage(false),
      pointers(containsPointers),
      rc(isRC),
      gc(owner) {
  itemsPerBlock = kBlockItemBytes / itemSize;
  // 64-bit layout: a free bit array holds its free-list link, so arrays are
  // a multiple of a pointer's size.
  bitsBytes = ((itemsPerBlock + 1) / 2 + sizeof(void*) - 1) & ~std::uint32_t(sizeof(void*) - 1);
  bitsInPage = pointers && kBlockItemBytes - itemsPerBlock * itemSize >= bitsBytes;
  // Division by multiplication: 2^(s-1) / itemSize + 1 for the first s at
  // which 2^s / itemSize + 1 reaches 8192; exact for every offset below 4096.
  std::uint32_t s = 1;
  while ((std::uint64_t(1) << s) / itemSize + 1 < 8192) ++s;
  shift = s - 1;
  multiplier = std::uint32_t((std::uint64_t(1) << shift) / itemSize + 1);
  gc->reserveQuickListBytes(itemSize * itemsPerBlock);
  quickListBudget = quickListBudgetObtained = std::int32_t(itemsPerBlock);
}

GCAlloc::~GCAlloc() {
  coalesceQuickList();
  while (SizeClassBlock* block = firstBlock) {
    unlinkBlock(block);
    releaseBlock(block);
  }
  firstFreeBlock = needsSweepingList = nullptr;
  maxAlloc = numBlocks = 0;
}

// The allocation and explicit free paths test the heap's hook switch
// themselves and call these only when it is on, so that the common case
// costs no call.
void GCAlloc::reportAlloc(const void* item) const {
  GCHeap* heap = gc->getHeap();
  if (heap->hooksEnabled() && heap->getAllocationHooks().allocated != nullptr)
    heap->getAllocationHooks().allocated(gc, item, itemSize, itemSize);
}

void GCAlloc::reportFree(const void* item) const {
  GCHeap* heap = gc->getHeap();
  if (heap->hooksEnabled() && heap->getAllocationHooks().freed != nullptr)
    heap->getAllocationHooks().freed(gc, item, itemSize);
}

// ---- lists ----

void GCAlloc::pushFreeBlock(SizeClassBlock* block) {
  block->prevFree = nullptr;
  block->nextFree = firstFreeBlock;
  if (firstFreeBlock != nullptr) firstFreeBlock->prevFree = block;
  firstFreeBlock = block;
}

void GCAlloc::removeFreeBlock(SizeClassBlock* block) {
  if (block->prevFree != nullptr) block->prevFree->nextFree = block->nextFree;
  else firstFreeBlock = block->nextFree;
  if (block->nextFree != nullptr) block->nextFree->prevFree = block->prevFree;
  block->prevFree = block->nextFree = nullptr;
}

void GCAlloc::pushNeedsSweeping(SizeClassBlock* block) {
  block->needsSweeping = 1;
  block->prevFree = nullptr;
  block->nextFree = needsSweepingList;
  if (needsSweepingList != nullptr) needsSweepingList->prevFree = block;
  needsSweepingList = block;
}

void GCAlloc::removeNeedsSweeping(SizeClassBlock* block) {
  if (block->prevFree != nullptr) block->prevFree->nextFree = block->nextFree;
  else needsSweepingList = block->nextFree;
  if (block->nextFree != nullptr) block->nextFree->prevFree = block->prevFree;
  block->prevFree = block->nextFree = nullptr;
  block->needsSweeping = 0;
}

void GCAlloc::unlinkBlock(SizeClassBlock* block) {
  if (block->prev != nullptr) block->prev->next = block->next;
  else firstBlock = block->next;
  if (block->next != nullptr) block->next->prev = block->prev;
  else lastBlock = block->prev;
  block->next = block->prev = nullptr;
}

void GCAlloc::obtainQuickListBudget() {
  gc->reserveQuickListBytes(itemSize * itemsPerBlock);
  quickListBudget += std::int32_t(itemsPerBlock);
  quickListBudgetObtained += std::int32_t(itemsPerBlock);
}

// ---- allocation ----

bool GCAlloc::createBlock(std::uint32_t flags) {
  std::uint32_t* bits = bitsInPage ? nullptr : gc->carveMarkBits(bitsBytes, std::uint32_t(sizeClassIndex));
  auto giveBitsBack = [&] {
    if (bits == nullptr) return;
    *reinterpret_cast<std::uint32_t**>(bits) = gc->markBitFreeLists[sizeClassIndex];
    gc->markBitFreeLists[sizeClassIndex] = bits;
  };
  void* page;
  try {
    page = gc->obtainPages(1, kPageSizeClass, true, (flags & kAllocMayFail) != 0);
  } catch (const HeapAbortException&) {
    giveBitsBack();
    throw;
  }
  if (page == nullptr) {
    giveBitsBack();
    return false;
  }
  maxAlloc += itemsPerBlock;
  numBlocks += 1;
  auto* block = static_cast<SizeClassBlock*>(page);
  block->gc = gc;
  block->alloc = this;
  block->size = itemSize;
  block->needsSweeping = 0;
  // A block made during this allocator's finalisation pass counts as done:
  // the pass must not take its new, unmarked items for dead ones.
  const bool done = gc->sweeping && finalizing;
  block->finalState = std::uint8_t(done ? gc->sweepEpoch : !gc->sweepEpoch);
  block->bits = bitsInPage ? reinterpret_cast<std::uint32_t*>(block + 1) : bits;
  block->items = static_cast<char*>(page) + kBlockSize - itemsPerBlock * itemSize;
  block->prev = lastBlock;
  block->next = nullptr;
  if (lastBlock != nullptr) lastBlock->next = block;
  else firstBlock = block;
  lastBlock = block;
  pushFreeBlock(block);
  block->numFree = std::int16_t(itemsPerBlock);
  block->firstFree = block->items;
  // Through locals: the stores into the page could otherwise be the header
  // or this allocator's fields, which the loops would reload on every item.
  const std::size_t step = itemSize;
  char* const last = block->items + (itemsPerBlock - 1) * step;
  for (char* item = block->items; item != last; item += step) link(item) = item + step;
  link(last) = nullptr;
  std::uint32_t* const bitsWords = block->bits;
  const std::uint32_t words = bitsBytes / 4;
  for (std::uint32_t w = 0; w < words; ++w) bitsWords[w] = kAllFree;
  return true;
}

void* GCAlloc::alloc(std::uint32_t flags) {
  gc->chargeBudget(itemSize);
  SizeClassBlock* fromBlock = nullptr;
  if (quickList == nullptr) {
    while (firstFreeBlock == nullptr) {
      if (needsSweepingList != nullptr && !gc->sweeping) sweepBlock(needsSweepingList);
      else if (!createBlock(flags)) return nullptr;
    }
    fromBlock = firstFreeBlock;
    if (quickListBudget < fromBlock->numFree) obtainQuickListBudget();
    quickList = fromBlock->firstFree;
    quickListBudget -= fromBlock->numFree;
    fromBlock->firstFree = nullptr;
    fromBlock->numFree = 0;
    removeFreeBlock(fromBlock);
  }
  void* item = popQuickList((flags & kAllocFinalized) != 0);
  // Counted items are not zeroed when freed; honour the zero flag here.
  if (rc && (flags & kAllocZeroed)) std::memset(item, 0, itemSize);
  if (gc->getHeap()->hooksEnabled()) reportAlloc(item);
  if (fromBlock != nullptr && (gc->sweeping || gc->greedy)) {
    // Born marked in a block this sweep has not finalised yet.
    auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(item));
    if (gc->sweeping && block->finalState != std::uint8_t(gc->sweepEpoch))
      orBits(block, itemIndex(block, this, item), kItemMarked);
    coalesceQuickList();
  }
  return item;
}

// ---- free ----

void GCAlloc::pushOnBlock(SizeClassBlock* block, void* item, std::uint32_t index) {
  setBits(block, index, kItemFree);
  link(item) = block->firstFree;
  block->firstFree = item;
  block->numFree += 1;
}

void GCAlloc::free(void* item) {
  auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(item));
  const std::uint32_t index = itemIndex(block, this, item);
  assert(block->alloc == this && block->items + index * itemSize == item && "not an item start");
  const std::uint32_t bits = getBits(block, index);
  assert((bits & 3) != kItemFree && "freed twice");
  // The common case makes no call but the last: onto the quick list, with
  // budget to spare, no hooks, no weak reference and no sweep waiting.
  if ((bits & (kItemQueued | kItemHasWeakRef)) != 0 || (gc->marking && gc->sweeping) ||
      gc->getHeap()->hooksEnabled() || block->needsSweeping || quickListBudget <= 1) {
    freeSlowly(item, block, index, bits);
    return;
  }
  link(item) = quickList;
  quickList = item;
  gc->creditBudget(itemSize);
  --quickListBudget;
  // The rest of the item after its link.
  if (!rc) std::memset(static_cast<char*>(item) + sizeof(void*), 0, itemSize - sizeof(void*));
}

void GCAlloc::freeSlowly(void* item, SizeClassBlock* block, std::uint32_t index, std::uint32_t bits) {
  // A queued item is on a work stack (rescanIfMarked queues outside a
  // collection too): the collector frees it once it has been scanned.
  if ((bits & kItemQueued) || (gc->marking && gc->sweeping)) {
    gc->deferExplicitFree(item);
    return;
  }
  if (gc->getHeap()->hooksEnabled()) reportFree(item);
  // A weak reference to a freed object must read null, whichever path
  // frees it (explicit free, reap).
  if (bits & kItemHasWeakRef) gc->dropWeakRef(item);
  if (block->needsSweeping) {
    if (!rc) std::memset(item, 0, itemSize);
    pushOnBlock(block, item, index);
    void* saved = quickList;
    quickList = nullptr;
    sweepBlock(block);
    quickList = saved;
    return;
  }
  if (!rc) std::memset(item, 0, itemSize);
  link(item) = quickList;
  quickList = item;
  gc->creditBudget(itemSize);
  if (--quickListBudget <= 0) obtainQuickListBudget();
}

void GCAlloc::coalesceQuickList() {
  while (void* item = quickList) {
    quickList = link(item);
    auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(item));
    if (block->numFree == 0 && !block->needsSweeping) pushFreeBlock(block);
    pushOnBlock(block, item, itemIndex(block, this, item));
  }
  if (quickListBudgetObtained > std::int32_t(itemsPerBlock)) {
    gc->releaseQuickListBytes(std::uint32_t(quickListBudgetObtained - std::int32_t(itemsPerBlock)) * itemSize);
    quickListBudgetObtained = std::int32_t(itemsPerBlock);
  }
  quickListBudget = quickListBudgetObtained;
  for (SizeClassBlock* block = firstFreeBlock; block != nullptr;) {
    SizeClassBlock* next = block->nextFree;
    if (std::uint32_t(block->numFree) == itemsPerBlock && !block->needsSweeping) {
      removeFreeBlock(block);
      unlinkBlock(block);
      maxAlloc -= itemsPerBlock;
      numBlocks -= 1;
      releaseBlock(block);
    }
    block = next;
  }
}

// ---- finalisation and sweeping ----

std::uint32_t GCAlloc::itemWords() const { return (itemsPerBlock + 7) / 8; }

std::uint32_t GCAlloc::lanesOfWord(std::uint32_t w) const {
  const std::uint32_t items = itemsPerBlock - w * 8;
  return items >= 8 ? kItemLanes : kItemLanes & ((1u << (4 * items)) - 1);
}

inline void GCAlloc::finalizeItem(SizeClassBlock* block, std::uint32_t index, bool reportsFrees) {
  // Bits are read afresh: an earlier destructor may have freed this item
  // explicitly, which drops its finaliser and weak reference.
  const std::uint32_t bits = getBits(block, index);
  char* item = block->items + index * itemSize;
  if (reportsFrees) reportFree(item);
  if (bits & kItemFinalize) {
    clearBits(block, index, kItemFinalize);
    static_cast<GCFinalizedObject*>(static_cast<void*>(item))->~GCFinalizedObject();
  }
  if (getBits(block, index) & kItemHasWeakRef) gc->dropWeakRef(item);
}

void GCAlloc::finalize() {
  finalizing = true;
  const auto epoch = std::uint8_t(gc->sweepEpoch);
  GCHeap* heap = gc->getHeap();
  const bool reportsFrees = heap->hooksEnabled() && heap->getAllocationHooks().freed != nullptr;
  const std::uint32_t words = itemWords();
  for (SizeClassBlock* block = firstBlock; block != nullptr;) {
    if (block->finalState == epoch) {
      block = block->next;
      continue;
    }
    const bool wasFree = block->numFree > 0 && !block->needsSweeping;
    if (wasFree) removeFreeBlock(block);
    // Whole words at a time: live items are counted, and only dead items
    // with a finaliser or a weak reference (every dead item, when frees are
    // reported) are visited one by one. A block all of whose items are dead
    // or free and need no such work is never walked item by item.
    // (A queued item cannot remain after a complete mark; it is kept rather
    // than freed.)
    std::uint32_t live = 0;
    for (std::uint32_t w = 0; w < words; ++w) {
      const std::uint32_t word = block->bits[w];
      const std::uint32_t lanes = lanesOfWord(w);
      live += laneCount((markedLanes(word) | queuedLanes(word)) & lanes);
      std::uint32_t visit = unmarkedLanes(word) & lanes;
      if (!reportsFrees) visit &= flaggedLanes(word);
      for (; visit != 0; visit &= visit - 1) finalizeItem(block, w * 8 + lowestLane(visit), reportsFrees);
    }
    SizeClassBlock* next = block->next;
    if (live > 0) {
      if (itemsPerBlock - std::uint32_t(block->numFree) == live) {
        for (std::uint32_t w = 0; w < words; ++w) block->bits[w] = withMarksCleared(block->bits[w]);
      } else if (!block->needsSweeping) {
        pushNeedsSweeping(block);
      }
      block->finalState = epoch;
      if (wasFree && !block->needsSweeping) pushFreeBlock(block);
    } else {
      if (block->needsSweeping) removeNeedsSweeping(block);
      unlinkBlock(block);
      maxAlloc -= itemsPerBlock;
      numBlocks -= 1;
      block->finalState = epoch;
      block->next = gc->emptyBlocks;
      gc->emptyBlocks = block;
    }
    block = next;
  }
}

bool GCAlloc::sweepBlock(SizeClassBlock* block) {
  removeNeedsSweeping(block);
  const std::uint32_t words = itemWords();
  for (std::uint32_t w = 0; w < words; ++w) {
    const std::uint32_t word = block->bits[w];
    block->bits[w] = withMarksClearedKeepingQueued(word);
    for (std::uint32_t dead = unmarkedLanes(word) & lanesOfWord(w); dead != 0; dead &= dead - 1) {
      const std::uint32_t i = w * 8 + lowestLane(dead);
      char* item = block->items + i * itemSize;
      if (!rc) std::memset(item, 0, itemSize);
      pushOnBlock(block, item, i);
    }
  }
  if (std::uint32_t(block->numFree) == itemsPerBlock) {
    maxAlloc -= itemsPerBlock;
    numBlocks -= 1;
    unlinkBlock(block);
    releaseBlock(block);
    return true;
  }
  if (block->numFree > 0) pushFreeBlock(block);
  return false;
}

void GCAlloc::sweepNeedsSweeping() {
  while (needsSweepingList != nullptr) sweepBlock(needsSweepingList);
}

void GCAlloc::clearMarks() {
  for (SizeClassBlock* block = firstBlock; block != nullptr;) {
    SizeClassBlock* next = block->next;
    if (block->needsSweeping && sweepBlock(block)) {
      block = next;
      continue;
    }
    for (std::uint32_t w = 0; w < itemWords(); ++w) block->bits[w] = withMarksCleared(block->bits[w]);
    block = next;
  }
}

void GCAlloc::rebuildFreeBlocks() {
  firstFreeBlock = nullptr;
  for (SizeClassBlock* block = firstBlock; block != nullptr; block = block->next) {
    block->finalState = std::uint8_t(!gc->sweepEpoch);
    if (block->numFree > 0 && !block->needsSweeping) pushFreeBlock(block);
  }
  finalizing = false;
}

void GCAlloc::releaseBlock(SizeClassBlock* block) {
  if (!bitsInPage) {
    std::memset(block->bits, 0, bitsBytes);
    *reinterpret_cast<std::uint32_t**>(block->bits) = gc->markBitFreeLists[sizeClassIndex];
    gc->markBitFreeLists[sizeClassIndex] = block->bits;
    block->bits = nullptr;
  }
  gc->returnPages(block, 1);
}

// ---- usage ----

std::uint32_t GCAlloc::itemsInUse() const {
  std::uint32_t used = 0;
  for (const SizeClassBlock* block = firstBlock; block != nullptr; block = block->next)
    used += itemsPerBlock - std::uint32_t(block->numFree);
  return used - std::uint32_t(quickListBudgetObtained - quickListBudget);
}

void GCAlloc::getUsage(std::size_t* requested, std::size_t* allocated) const {
  *requested = 0;
  *allocated = std::size_t(itemsInUse()) * itemSize;
}

const char* GCAlloc::verify() const {
  std::uint32_t blocks = 0;
  const SizeClassBlock* previous = nullptr;
  for (const SizeClassBlock* block = firstBlock; block != nullptr; block = block->next) {
    ++blocks;
    if (block->prev != previous) return "broken block list";
    if (block->gc != gc || block->alloc != this || block->size != itemSize) return "bad block header";
    std::uint32_t onList = 0;
    for (void* item = block->firstFree; item != nullptr; item = *static_cast<void**>(item)) {
      if (pageOf(item) != reinterpret_cast<const char*>(block)) return "free item of another block";
      if ((getBits(block, itemIndex(block, this, item)) & 3) != kItemFree) return "free item without free bits";
      if (++onList > itemsPerBlock) return "free list cycle";
    }
    if (onList != std::uint32_t(block->numFree)) return "free count differs from free list";
    bool onFreeBlocks = false;
    for (const SizeClassBlock* b = firstFreeBlock; b != nullptr; b = b->nextFree) onFreeBlocks |= b == block;
    const bool shouldBe = block->numFree > 0 && !block->needsSweeping;
    if (onFreeBlocks != shouldBe) return "free-blocks list out of step";
    previous = block;
  }
  if (previous != lastBlock) return "bad last block";
  if (blocks != numBlocks || maxAlloc != numBlocks * itemsPerBlock) return "block counts out of step";
  std::int32_t quick = 0;
  for (void* item = quickList; item != nullptr; item = *static_cast<void**>(item)) ++quick;
  if (quick != quickListBudgetObtained - quickListBudget) return "quick-list budget out of step";
  return "";
}

}  // namespace Vxgc
