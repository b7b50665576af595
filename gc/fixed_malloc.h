// gc/fixed_malloc.h: the process-wide allocator of unmanaged fixed-size
// records (roots, callbacks, live-pool nodes), embedded in the page heap.
// Requests up to kLargestSmallSize bytes go to lock-paired size classes;
// larger ones are page runs of their own. An address that is a multiple of
// 4096 is a large allocation, any other an item.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gc/fixed_alloc.h"

namespace Vxgc {

namespace fixed_malloc_detail {

// 64-bit size classes: multiples of 8 up to 128 bytes, then for each count k
// of items per block from the most that fit a 136-byte item down to 2, the
// largest multiple of 8 of which k fit a block. So every class above 128 bytes
// wastes less than one item's worth of its block.
constexpr std::uint32_t kStep = 8;
constexpr std::uint32_t kLastStepped = 128;

constexpr std::uint32_t largestSizeFor(std::uint32_t itemsPerBlock) {
  return (kFixedBlockItemBytes / itemsPerBlock) & ~(kStep - 1);
}

template <typename Visit>
constexpr void forEachClassSize(Visit visit) {
  for (std::uint32_t size = kStep; size <= kLastStepped; size += kStep) visit(size);
  std::uint32_t last = kLastStepped;
  for (std::uint32_t k = kFixedBlockItemBytes / (kLastStepped + kStep); k >= 2; --k) {
    std::uint32_t size = largestSizeFor(k);
    if (size > last) visit(size);
    if (size > last) last = size;
  }
}

constexpr std::size_t countClasses() {
  std::size_t n = 0;
  forEachClassSize([&n](std::uint32_t) { ++n; });
  return n;
}

}  // namespace fixed_malloc_detail

class FixedMalloc {
 public:
  static constexpr std::size_t kNumSizeClasses = fixed_malloc_detail::countClasses();
  static constexpr std::array<std::uint16_t, kNumSizeClasses> kSizeClasses = [] {
    std::array<std::uint16_t, kNumSizeClasses> sizes{};
    std::size_t i = 0;
    fixed_malloc_detail::forEachClassSize([&](std::uint32_t size) { sizes[i++] = std::uint16_t(size); });
    return sizes;
  }();
  static constexpr std::uint32_t kLargestSmallSize = kSizeClasses[kNumSizeClasses - 1];

  // The class serving a request of `size` bytes (size <= kLargestSmallSize).
  [[nodiscard]] static std::size_t sizeClassIndex(std::size_t size);

  FixedMalloc() = default;
  FixedMalloc(const FixedMalloc&) = delete;
  FixedMalloc& operator=(const FixedMalloc&) = delete;

  // Builds the classes over the heap and becomes the process-wide instance.
  void init(GCHeap* heap);
  // Returns every block to the heap and clears the instance.
  void destroy();
  [[nodiscard]] static FixedMalloc* getInstance();

  // Never returns null: running out of memory aborts.
  void* alloc(std::size_t size);
  // Null is ignored.
  void free(void* ptr);
  // Flags: kZero, kCanFail.
  void* largeAlloc(std::size_t size, std::uint32_t flags);
  void largeFree(void* ptr);
  [[nodiscard]] std::size_t largeSize(const void* ptr);
  // The usable size of any allocation of this allocator.
  [[nodiscard]] std::size_t size(const void* ptr);

  // Pages held: large runs plus every class's blocks.
  [[nodiscard]] std::uint32_t getTotalSize();
  void getUsage(std::size_t* requested, std::size_t* allocated);

  [[nodiscard]] FixedAllocSafe& sizeClass(std::size_t index) { return *classPointers[index]; }

 private:
  GCHeap* heap = nullptr;
  // The classes live in raw storage so that the heap can build them after
  // its own construction, once it can hand out pages.
  alignas(FixedAllocSafe) unsigned char storage[kNumSizeClasses][sizeof(FixedAllocSafe)];
  std::array<FixedAllocSafe*, kNumSizeClasses> classPointers{};
  // Updated without a lock of their own, hence atomic.
  std::atomic<std::uint32_t> numLargePages{0};
};

}  // namespace Vxgc
