// gc/fixed_alloc.cpp: blocks are created lazily and items are handed out by
// bumping a pointer, so a new block needs no set-up beyond its header. A
// lock-paired allocator never holds its lock while it waits for the heap: the
// lock is dropped around every page taken from or given back to the heap, and
// so an out-of-memory abort never unwinds through it.
#include "gc/fixed_alloc.h"

#include <cassert>
#include <cstring>

#include "gc/gc_heap.h"
#include "gc/system_alloc.h"

namespace Vxgc {

FixedAlloc::FixedAlloc(std::uint32_t itemSize, GCHeap* heap, bool isFixedAllocSafe)
    : m_heap(heap),
      m_itemsPerBlock(kFixedBlockItemBytes / itemSize),
      m_itemSize(itemSize),
      m_isFixedAllocSafe(isFixedAllocSafe) {
  assert(itemSize >= sizeof(void*) && itemSize % 8 == 0 && itemSize <= kFixedBlockItemBytes);
}

void FixedAlloc::lockIfSafe() {
  if (m_isFixedAllocSafe) vmpiLockAcquire(&static_cast<FixedAllocSafe*>(this)->m_spinlock);
}

void FixedAlloc::unlockIfSafe() {
  if (m_isFixedAllocSafe) vmpiLockRelease(&static_cast<FixedAllocSafe*>(this)->m_spinlock);
}

FixedBlock* FixedAlloc::createBlock(bool canFail) {
  unlockIfSafe();
  std::uint32_t flags = GCHeap::kAllowGrowth;
  if (canFail) flags |= GCHeap::kMayFail;
  auto* block = static_cast<FixedBlock*>(m_heap->alloc(1, flags));
  // Without kMayFail the heap aborts rather than return null; if it did not,
  // say so while no lock is held.
  if (block == nullptr && !canFail) m_heap->signalInconsistentHeapState("Failed to abort");
  lockIfSafe();
  if (block == nullptr) return nullptr;
  block->firstFree = nullptr;
  block->nextItem = reinterpret_cast<char*>(block) + sizeof(FixedBlock);
  block->numAlloc = 0;
  block->size = std::uint16_t(m_itemSize);
  block->alloc = this;
  block->next = nullptr;
  block->prev = m_lastBlock;
  if (m_lastBlock != nullptr) m_lastBlock->next = block;
  else m_firstBlock = block;
  m_lastBlock = block;
  block->prevFree = nullptr;
  block->nextFree = m_firstFree;
  if (m_firstFree != nullptr) m_firstFree->prevFree = block;
  m_firstFree = block;
  m_maxAlloc += m_itemsPerBlock;
  return block;
}

void* FixedAlloc::alloc(std::size_t requestedSize, std::uint32_t flags) {
  FixedBlock* block = m_firstFree;
  if (block == nullptr) block = createBlock((flags & kCanFail) != 0);
  if (block == nullptr) return nullptr;
  ++block->numAlloc;
  void* item = block->firstFree;
  if (item != nullptr) {
    block->firstFree = *static_cast<void**>(item);
  } else {
    item = block->nextItem;
    char* next = static_cast<char*>(item) + m_itemSize;
    block->nextItem = block->numAlloc < m_itemsPerBlock ? next : nullptr;
  }
  if (block->numAlloc == m_itemsPerBlock) {
    assert(m_firstFree == block && "the allocating block heads the free-blocks list");
    m_firstFree = block->nextFree;
    if (m_firstFree != nullptr) m_firstFree->prevFree = nullptr;
    block->nextFree = block->prevFree = nullptr;
  }
  if (m_heap->hooksEnabled() && m_heap->getAllocationHooks().allocated != nullptr)
    m_heap->getAllocationHooks().allocated(nullptr, item, requestedSize, m_itemSize);
  if (flags & kZero) std::memset(item, 0, m_itemSize);
  return item;
}

FixedBlock* FixedAlloc::releaseItem(void* item) {
  FixedBlock* block = blockOf(item);
  assert(block->alloc == this && block->numAlloc > 0);
  if (m_heap->hooksEnabled() && m_heap->getAllocationHooks().freed != nullptr)
    m_heap->getAllocationHooks().freed(nullptr, item, m_itemSize);
  *static_cast<void**>(item) = block->firstFree;
  block->firstFree = item;
  if (block->numAlloc == m_itemsPerBlock) {
    // A full block gets a free item: allocate from it next.
    block->prevFree = nullptr;
    block->nextFree = m_firstFree;
    if (m_firstFree != nullptr) m_firstFree->prevFree = block;
    m_firstFree = block;
  }
  if (--block->numAlloc != 0) return nullptr;
  if (block->prevFree != nullptr) block->prevFree->nextFree = block->nextFree;
  else m_firstFree = block->nextFree;
  if (block->nextFree != nullptr) block->nextFree->prevFree = block->prevFree;
  if (block->prev != nullptr) block->prev->next = block->next;
  else m_firstBlock = block->next;
  if (block->next != nullptr) block->next->prev = block->prev;
  else m_lastBlock = block->prev;
  m_maxAlloc -= m_itemsPerBlock;
  return block;
}

void FixedAlloc::freeBlockPage(FixedBlock* block) { m_heap->free(block, false, true); }

void FixedAlloc::free(void* item) {
  FixedAlloc* owner = ownerOf(item);
  assert(!owner->m_isFixedAllocSafe && "lock-paired items are freed through FixedAllocSafe");
  if (FixedBlock* empty = owner->releaseItem(item)) owner->freeBlockPage(empty);
}

void FixedAlloc::destroy() {
  while (FixedBlock* block = m_firstBlock) {
    m_firstBlock = block->next;
    m_maxAlloc -= m_itemsPerBlock;
    m_heap->free(block, false, true);
  }
  m_lastBlock = m_firstFree = nullptr;
}

void FixedAlloc::getUsage(std::size_t* requested, std::size_t* allocated) const {
  *requested = 0;
  *allocated = 0;
  for (FixedBlock* block = m_firstBlock; block != nullptr; block = block->next)
    *allocated += std::size_t(block->numAlloc) * m_itemSize;
}

void* FixedAllocSafe::alloc(std::size_t requestedSize, std::uint32_t flags) {
  vmpiLockAcquire(&m_spinlock);
  // If the heap aborts inside, the lock was already released for the call.
  void* item = FixedAlloc::alloc(requestedSize, flags);
  vmpiLockRelease(&m_spinlock);
  return item;
}

void FixedAllocSafe::free(void* item) {
  vmpiLockAcquire(&m_spinlock);
  FixedBlock* empty = releaseItem(item);
  vmpiLockRelease(&m_spinlock);
  if (empty != nullptr) freeBlockPage(empty);
}

void FixedAllocSafe::getUsage(std::size_t* requested, std::size_t* allocated) {
  vmpiLockAcquire(&m_spinlock);
  FixedAlloc::getUsage(requested, allocated);
  vmpiLockRelease(&m_spinlock);
}

}  // namespace Vxgc
