// gc/fixed_malloc.cpp
#include "gc/fixed_malloc.h"

#include <cassert>
#include <new>

#include "gc/fixed_malloc_generation.h"
#include "gc/gc_heap.h"
#include "gc/system_alloc.h"

namespace Vxgc {

namespace {

// Serves unmanaged requests by size: small ones from lock-paired size classes found through a
// compile-time table, larger ones as whole page runs from the heap. Callers pass no size when
// freeing, since the low twelve address bits tell the two kinds apart. init builds the classes in
// place and then publishes the instance, so it must come before any allocation; destroy tears them
// down. The atomics here hold the current instance, its generation number and the release hook.
std::atomic<FixedMalloc*> fixedMallocInstance{nullptr};
std::atomic<std::uint64_t> fixedMallocInits{0};
std::atomic<std::uint64_t> fixedMallocStanding{0};
std::atomic<void (*)()> fixedMallocReleaseHook{nullptr};

// Maps (size + 7) / 8 to the smallest class whose items hold `size` bytes.
constexpr std::size_t kLookupEntries = (FixedMalloc::kLargestSmallSize + 7) / 8 + 1;
// Class sizes ascend, so one forward pass fills the table. Entry 17 covers 129 to 136 bytes and
// takes the first class of at least 136; entry 0 stays at class 0, so a zero-byte request gets an
// 8-byte item.
constexpr std::array<std::uint8_t, kLookupEntries> kClassLookup = [] {
  std::array<std::uint8_t, kLookupEntries> table{};
  std::size_t sizeClass = 0;
  for (std::size_t index = 0; index < kLookupEntries; ++index) {
    while (FixedMalloc::kSizeClasses[sizeClass] < index * 8) ++sizeClass;
    table[index] = std::uint8_t(sizeClass);
  }
  return table;
}();
static_assert(FixedMalloc::kNumSizeClasses <= 256, "class indices fit the lookup bytes");

}  // namespace

std::size_t FixedMalloc::sizeClassIndex(std::size_t size) {
  assert(size <= kLargestSmallSize);
  return kClassLookup[(size + 7) >> 3];
}

void FixedMalloc::init(GCHeap* owner) {
  heap = owner;
  for (std::size_t i = 0; i < kNumSizeClasses; ++i)
    classPointers[i] = new (storage[i]) FixedAllocSafe(kSizeClasses[i], owner);
  numLargePages.store(0);
  // Stored before the instance is published, so a thread that sees the new instance does not read
  // an older generation.
  fixedMallocStanding.store(fixedMallocInits.fetch_add(1) + 1);
  fixedMallocInstance.store(this);
}

void FixedMalloc::destroy() {
  for (FixedAllocSafe*& sizeClass : classPointers) {
    if (sizeClass == nullptr) continue;
    sizeClass->~FixedAllocSafe();
    sizeClass = nullptr;
  }
  // A failed exchange overwrites its first argument, hence the copy of this. It fails when another
  // instance was initialised since, and that one keeps its generation.
  FixedMalloc* self = this;
  if (fixedMallocInstance.compare_exchange_strong(self, nullptr)) fixedMallocStanding.store(0);
}

FixedMalloc* FixedMalloc::getInstance() { return fixedMallocInstance.load(); }

std::uint64_t fixedMallocGeneration() { return fixedMallocStanding.load(); }

void setFixedMallocReleaseHook(void (*hook)()) { fixedMallocReleaseHook.store(hook); }

void runFixedMallocReleaseHook() {
  if (void (*hook)() = fixedMallocReleaseHook.load()) hook();
}

void* FixedMalloc::alloc(std::size_t size) {
  if (size > kLargestSmallSize) return largeAlloc(size, 0);
  return classPointers[sizeClassIndex(size)]->alloc(size, 0);
}

void FixedMalloc::free(void* ptr) {
  if (ptr == nullptr) return;
  // Items follow a block header, so none starts on a page boundary.
  if ((reinterpret_cast<std::uintptr_t>(ptr) & (kBlockSize - 1)) == 0) {
    largeFree(ptr);
    return;
  }
  static_cast<FixedAllocSafe*>(FixedAlloc::ownerOf(ptr))->free(ptr);
}

void* FixedMalloc::largeAlloc(std::size_t size, std::uint32_t flags) {
  if (size >= 4294963200u) heap->signalObjectTooLarge();  // 2^32 - 4096
  // Rounds up to whole pages: 5000 bytes give (5000 + 4095) / 4096 = 2.
  const std::uint32_t pages = std::uint32_t((size + kBlockSize - 1) / kBlockSize);
  std::uint32_t heapFlags = GCHeap::kAllowGrowth;
  if (flags & kZero) heapFlags |= GCHeap::kZeroFill;
  if (flags & kCanFail) heapFlags |= GCHeap::kMayFail;
  void* run = heap->alloc(pages, heapFlags);
  if (run == nullptr) return nullptr;
  numLargePages.fetch_add(pages, std::memory_order_relaxed);
  if (heap->hooksEnabled() && heap->getAllocationHooks().allocated != nullptr)
    heap->getAllocationHooks().allocated(nullptr, run, size, std::size_t(pages) * kBlockSize);
  return run;
}

void FixedMalloc::largeFree(void* ptr) {
  // The page count is read, and the hook called, while the run is still allocated.
  const std::uint32_t pages = heap->size(ptr);
  if (heap->hooksEnabled() && heap->getAllocationHooks().freed != nullptr)
    heap->getAllocationHooks().freed(nullptr, ptr, std::size_t(pages) * kBlockSize);
  numLargePages.fetch_sub(pages, std::memory_order_relaxed);
  heap->free(ptr, false, true);
}

std::size_t FixedMalloc::largeSize(const void* ptr) { return std::size_t(heap->size(ptr)) * kBlockSize; }

std::size_t FixedMalloc::size(const void* ptr) {
  if ((reinterpret_cast<std::uintptr_t>(ptr) & (kBlockSize - 1)) == 0) return largeSize(ptr);
  return FixedAlloc::itemSizeOf(ptr);
}

// Locks one class at a time, so with other threads allocating the sum is no snapshot. A block is
// one page, so block counts add directly to page counts. The class pointers must be set, that is,
// between init and destroy.
std::uint32_t FixedMalloc::getTotalSize() {
  std::uint32_t pages = numLargePages.load(std::memory_order_relaxed);
  for (FixedAllocSafe* sizeClass : classPointers) {
    vmpiLockAcquire(sizeClass->lock());
    pages += sizeClass->getBlockCount();
    vmpiLockRelease(sizeClass->lock());
  }
  return pages;
}

void FixedMalloc::getUsage(std::size_t* requested, std::size_t* allocated) {
  *requested = 0;
  *allocated = std::size_t(numLargePages.load(std::memory_order_relaxed)) * kBlockSize;
  for (FixedAllocSafe* sizeClass : classPointers) {
    std::size_t classRequested = 0, classAllocated = 0;
    sizeClass->getUsage(&classRequested, &classAllocated);
    *allocated += classAllocated;
  }
}

}  // namespace Vxgc
