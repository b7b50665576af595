// gc/gc_alloc.h: the allocator of one size class of a collector. Items live
// in one-page blocks with four status bits each (marked, queued, finaliser,
// weak reference). Freed items go to a quick list bounded by a budget the
// collector hands out; blocks with dead items after a collection are swept
// lazily, one at a time, when the allocator needs space.
// Invariant: a block is on the free-blocks list exactly when it has items on
// its own free list and is not flagged needs-sweeping; free items have the
// bits 3 (marked and queued), except items on the quick list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gc/gc_layout.h"

namespace Vxgc {

// Common base of the collector's allocators: a finalised object's deleting
// destructor frees it through the allocator named in its page header.
class GCAllocBase {
 public:
  virtual ~GCAllocBase() = default;
  virtual void free(void* item) = 0;
};

class GCAlloc : public GCAllocBase {
 public:
  GCAlloc(GC* gc, std::uint32_t itemSize, bool containsPointers, bool isRC, std::uint32_t sizeClassIndex);
  // Coalesces the quick list and releases every block.
  ~GCAlloc() override;
  GCAlloc(const GCAlloc&) = delete;
  GCAlloc& operator=(const GCAlloc&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // Flags: kAllocFinalized sets the finaliser bit; kAllocMayFail returns null
  // instead of aborting when a block cannot be had.
  void* alloc(std::uint32_t flags);
  // Takes the first quick-list item (there is one) as allocated, with only
  // its finaliser bit set as asked. What alloc does once the budget is
  // charged; the collector's entry point inlines it when an item waits, the
  // budget holds it and no hooks are on, so that the common allocation makes
  // no call. Counted items asked zeroed are cleared by the caller.
  void* popQuickList(bool finalized) {
    void* item = quickList;
    quickList = *static_cast<void**>(item);
    *static_cast<void**>(item) = nullptr;
    auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(item));
    setBits(block, itemIndex(block, this, item), finalized ? std::uint32_t(kItemFinalize) : 0u);
    quickListBudget += 1;
    return item;
  }
  void free(void* item) override;

  void finalize();
  // True when the block was released.
  bool sweepBlock(SizeClassBlock* block);
  void sweepNeedsSweeping();
  void clearMarks();
  void coalesceQuickList();
  void releaseBlock(SizeClassBlock* block);
  void getUsage(std::size_t* requested, std::size_t* allocated) const;

  [[nodiscard]] std::uint32_t getItemSize() const { return itemSize; }
  [[nodiscard]] std::uint32_t getItemsPerBlock() const { return itemsPerBlock; }
  [[nodiscard]] std::uint32_t getBitsBytes() const { return bitsBytes; }
  [[nodiscard]] bool isBitsInPage() const { return bitsInPage; }
  [[nodiscard]] bool containsPointers() const { return pointers; }
  [[nodiscard]] bool isRC() const { return rc; }
  [[nodiscard]] std::uint32_t getNumBlocks() const { return numBlocks; }
  [[nodiscard]] std::uint32_t getMaxAlloc() const { return maxAlloc; }
  [[nodiscard]] std::uint32_t getMultiplier() const { return multiplier; }
  [[nodiscard]] std::uint32_t getShift() const { return shift; }
  [[nodiscard]] bool isFinalizing() const { return finalizing; }
  void clearFinalizing() { finalizing = false; }
  [[nodiscard]] SizeClassBlock* getFirstBlock() const { return firstBlock; }
  [[nodiscard]] bool hasQuickList() const { return quickList != nullptr; }
  [[nodiscard]] bool hasBlocksToSweep() const { return needsSweepingList != nullptr; }

  // Items in use (allocated, dead awaiting sweep, or on the quick list).
  [[nodiscard]] std::uint32_t itemsInUse() const;

  // Index of the item holding `address` in its block: division by the item
  // size done as a multiplication and a shift.
  [[nodiscard]] static std::uint32_t itemIndex(const SizeClassBlock* block, const GCAlloc* alloc, const void* address) {
    const std::uint64_t offset = std::uint64_t(static_cast<const char*>(address) - block->items);
    return std::uint32_t((offset * alloc->multiplier) >> alloc->shift);
  }
  [[nodiscard]] static std::uint32_t getBits(const SizeClassBlock* block, std::uint32_t index) {
    return (block->bits[index >> 3] >> ((index & 7) * 4)) & 15;
  }
  static void setBits(SizeClassBlock* block, std::uint32_t index, std::uint32_t bits) {
    std::uint32_t& word = block->bits[index >> 3];
    const std::uint32_t shift = (index & 7) * 4;
    word = (word & ~(15u << shift)) | (bits << shift);
  }
  static void orBits(SizeClassBlock* block, std::uint32_t index, std::uint32_t bits) {
    block->bits[index >> 3] |= bits << ((index & 7) * 4);
  }
  static void clearBits(SizeClassBlock* block, std::uint32_t index, std::uint32_t bits) {
    block->bits[index >> 3] &= ~(bits << ((index & 7) * 4));
  }

  // Checks the lists and counts; returns "" or the first violation.
  [[nodiscard]] const char* verify() const;

 private:
  friend class GC;
  bool createBlock(std::uint32_t flags);
  void pushFreeBlock(SizeClassBlock* block);
  void removeFreeBlock(SizeClassBlock* block);
  void pushNeedsSweeping(SizeClassBlock* block);
  void removeNeedsSweeping(SizeClassBlock* block);
  void unlinkBlock(SizeClassBlock* block);
  void obtainQuickListBudget();
  // free's path for everything but a plain push on the quick list.
  void freeSlowly(void* item, SizeClassBlock* block, std::uint32_t index, std::uint32_t bits);
  // Frees an item onto its block's list; used by the slow free path.
  void pushOnBlock(SizeClassBlock* block, void* item, std::uint32_t index);
  void rebuildFreeBlocks();
  // Words of a block's bit array that hold items, and the lanes (bit 0 of
  // each item) of word w that belong to items.
  [[nodiscard]] std::uint32_t itemWords() const;
  [[nodiscard]] std::uint32_t lanesOfWord(std::uint32_t w) const;
  // Runs the finaliser of a dead item, reports its free when the pass
  // reports frees, and drops its weak reference.
  // Inlined in the finalisation pass: it runs for every dead item that has a
  // finaliser or a weak reference.
  [[gnu::always_inline]] void finalizeItem(SizeClassBlock* block, std::uint32_t index, bool reportsFrees);
  void reportFree(const void* item) const;
  void reportAlloc(const void* item) const;

  SizeClassBlock* firstBlock = nullptr;
  SizeClassBlock* lastBlock = nullptr;
  SizeClassBlock* firstFreeBlock = nullptr;
  SizeClassBlock* needsSweepingList = nullptr;
  void* quickList = nullptr;
  std::int32_t quickListBudget = 0;
  std::int32_t quickListBudgetObtained = 0;
  std::uint32_t itemsPerBlock;
  std::uint32_t itemSize;
  std::uint32_t bitsBytes;
  std::int32_t sizeClassIndex;
  bool bitsInPage;
  std::uint32_t maxAlloc = 0;
  std::uint32_t numBlocks = 0;
  std::uint32_t multiplier = 0;
  std::uint32_t shift = 0;
  bool pointers;
  bool rc;
  bool finalizing = false;
  GC* gc;
};

}  // namespace Vxgc
