// gc/fixed_alloc.h: an allocator of one item size over 4096-byte blocks taken
// from the page heap. A block is a FixedBlock header followed by items; an
// item's block is its address rounded down to 4096, so freeing needs only the
// address. Invariant: blocks with free items form the free-blocks list, and a
// block whose last item is freed goes back to the heap at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gc/gc_heap_constants.h"
#include "gc/vmpi_spin_lock.h"

namespace Vxgc {

class GCHeap;
class FixedAlloc;

struct FixedBlock {
  void* firstFree;        // free items, linked through their first word
  void* nextItem;         // next never-used item; null once the bump area is used up
  FixedBlock* next;       // list of all blocks
  FixedBlock* prev;
  std::uint16_t numAlloc;  // items allocated
  std::uint16_t size;      // item size
  FixedBlock* prevFree;    // list of blocks with free items
  FixedBlock* nextFree;
  FixedAlloc* alloc;       // owner
  // Items follow the header.
};
static_assert(sizeof(FixedBlock) % 8 == 0, "items stay pointer-aligned");

// 64-bit layout: bytes of a block left for items.
constexpr std::uint32_t kFixedBlockItemBytes = kBlockSize - sizeof(FixedBlock);

class FixedAlloc {
 public:
  FixedAlloc(std::uint32_t itemSize, GCHeap* heap, bool isFixedAllocSafe = false);
  ~FixedAlloc() { destroy(); }
  FixedAlloc(const FixedAlloc&) = delete;
  FixedAlloc& operator=(const FixedAlloc&) = delete;

  // Flags: kZero, kCanFail. A lock-paired allocator is called with its lock
  // held; the lock is released while a block is obtained from the heap.
  void* alloc(std::size_t requestedSize, std::uint32_t flags);
  // Frees an item of any FixedAlloc that is not lock-paired.
  static void free(void* item);
  // Returns every block to the heap.
  void destroy();
  void getUsage(std::size_t* requested, std::size_t* allocated) const;

  [[nodiscard]] std::uint32_t getItemSize() const { return m_itemSize; }
  [[nodiscard]] std::uint32_t getItemsPerBlock() const { return m_itemsPerBlock; }
  // Blocks held.
  [[nodiscard]] std::uint32_t getBlockCount() const { return m_maxAlloc / m_itemsPerBlock; }
  [[nodiscard]] std::uint32_t getMaxAlloc() const { return m_maxAlloc; }

  [[nodiscard]] static FixedBlock* blockOf(const void* item) {
    return reinterpret_cast<FixedBlock*>(reinterpret_cast<std::uintptr_t>(item) & ~std::uintptr_t(kBlockSize - 1));
  }
  [[nodiscard]] static FixedAlloc* ownerOf(const void* item) { return blockOf(item)->alloc; }
  // The item size of an item's block.
  [[nodiscard]] static std::uint32_t itemSizeOf(const void* item) { return blockOf(item)->size; }

 protected:
  // Puts the item back; returns its block when that became empty and was
  // unlinked: the caller gives it back to the heap, outside any lock.
  FixedBlock* releaseItem(void* item);
  void freeBlockPage(FixedBlock* block);
  void lockIfSafe();
  void unlockIfSafe();

 private:
  FixedBlock* createBlock(bool canFail);

  GCHeap* m_heap;
  std::uint32_t m_itemsPerBlock;
  std::uint32_t m_itemSize;
  FixedBlock* m_firstBlock = nullptr;
  FixedBlock* m_lastBlock = nullptr;
  FixedBlock* m_firstFree = nullptr;
  std::uint32_t m_maxAlloc = 0;
  bool m_isFixedAllocSafe;
};

// The lock-paired variant that the fixed-size malloc uses for its classes.
class FixedAllocSafe : public FixedAlloc {
 public:
  FixedAllocSafe(std::uint32_t itemSize, GCHeap* heap) : FixedAlloc(itemSize, heap, true) {
    vmpiLockInit(&m_spinlock);
  }
  void* alloc(std::size_t requestedSize, std::uint32_t flags);
  void free(void* item);
  void getUsage(std::size_t* requested, std::size_t* allocated);
  vmpi_spin_lock_t* lock() { return &m_spinlock; }

 private:
  friend class FixedAlloc;
  vmpi_spin_lock_t m_spinlock;
};

}  // namespace Vxgc
