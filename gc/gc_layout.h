// gc/gc_layout.h: the 64-bit layout of a collector's pages. Every managed page
// that starts an object area begins with the owning collector and the
// allocator, so barriers, weak references and deleting destructors find both
// from any object address. Size classes are derived from the bytes a block
// leaves after its header; the largest class is the boundary to the
// large-object allocator.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "gc/gc_heap_constants.h"

namespace Vxgc {

class GC;
class GCAllocBase;

// Header of a size-class block (one page).
struct SizeClassBlock {
  GC* gc;
  GCAllocBase* alloc;
  SizeClassBlock* next;        // all blocks; also the link in the collector's emptyBlocks
  std::uint32_t size;          // item size
  std::int16_t numFree;        // items on the block's own free list
  std::uint8_t needsSweeping;  // bit 0: dead items await the lazy sweep
  std::uint8_t finalState;     // compared with the collector's sweepEpoch
  SizeClassBlock* prev;
  void* firstFree;             // linked through the items' first word
  SizeClassBlock* prevFree;    // free-blocks list or needs-sweeping list
  SizeClassBlock* nextFree;
  std::uint32_t* bits;         // four bits per item
  char* items;                 // the first item
};
static_assert(sizeof(SizeClassBlock) == 80);
static_assert(offsetof(SizeClassBlock, gc) == 0 && offsetof(SizeClassBlock, alloc) == sizeof(void*));

// Header at the start of a large object's first page; the object follows it.
struct LargeObjectHeader {
  GC* gc;
  GCAllocBase* alloc;
  LargeObjectHeader* next;  // the allocator's list; also deadLargeObjects
  std::uint32_t usableSize;  // pages * 4096 - header
  std::uint32_t flags;
};
static_assert(sizeof(LargeObjectHeader) == 32);
static_assert(offsetof(LargeObjectHeader, gc) == 0 && offsetof(LargeObjectHeader, alloc) == sizeof(void*));

// Bytes of a block left for items (and for the bits when they fit).
constexpr std::uint32_t kBlockItemBytes = kBlockSize - sizeof(SizeClassBlock);
constexpr std::uint32_t kLargeHeaderSize = sizeof(LargeObjectHeader);
static_assert(sizeof(SizeClassBlock) > kLargeHeaderSize, "no size-class item starts where a large object does");

// Whether the start of a managed object is that of a large object: it lies
// right behind its page's large-object header, where no size-class item can
// start (the block header is longer). Only for object starts; any other
// address needs the page map.
[[nodiscard]] inline bool isLargeObjectStart(const void* object) {
  return (reinterpret_cast<std::uintptr_t>(object) & (kBlockSize - 1)) == kLargeHeaderSize;
}

// Per-item bits of a size-class block, four per item.
enum ItemBits : std::uint32_t {
  kItemMarked = 1,
  kItemQueued = 2,
  kItemFinalize = 4,
  kItemHasWeakRef = 8,
  kItemFree = 3,  // marked and queued together
};

// Flags of a large-object header.
enum LargeFlags : std::uint32_t {
  kLargeMarked = 1,
  kLargeQueued = 2,
  kLargeFinalize = 4,
  kLargeHasWeakRef = 8,
  kLargeContainsPointers = 16,
  kLargeRefCounted = 32,
  kLargeInPieces = 64,  // the marker scans it piece by piece
};

// Page-map entries, two bits per page.
enum PageType : std::uint8_t {
  kPageUnmanaged = 0,
  kPageSizeClass = 1,
  kPageLargeTail = 2,
  kPageLargeHead = 3,
};

namespace size_class_detail {

// Multiples of 8 up to 128 bytes; then, for each count k of items per block
// from the most that fit a 136-byte item down to 2, the largest multiple of 8
// of which k fit the block. So every class above 128 bytes wastes less than
// one item's worth of its block.
constexpr std::uint32_t kStep = 8;
constexpr std::uint32_t kLastStepped = 128;

template <typename Visit>
constexpr void forEachClassSize(Visit visit) {
  for (std::uint32_t size = kStep; size <= kLastStepped; size += kStep) visit(size);
  std::uint32_t last = kLastStepped;
  for (std::uint32_t k = kBlockItemBytes / (kLastStepped + kStep); k >= 2; --k) {
    const std::uint32_t size = (kBlockItemBytes / k) & ~(kStep - 1);
    if (size > last) {
      visit(size);
      last = size;
    }
  }
}

constexpr std::uint32_t countClasses() {
  std::uint32_t n = 0;
  forEachClassSize([&n](std::uint32_t) { ++n; });
  return n;
}

}  // namespace size_class_detail

constexpr std::uint32_t kNumSizeClasses = size_class_detail::countClasses();
constexpr std::array<std::uint32_t, kNumSizeClasses> kSizeClasses = [] {
  std::array<std::uint32_t, kNumSizeClasses> sizes{};
  std::uint32_t i = 0;
  size_class_detail::forEachClassSize([&](std::uint32_t size) { sizes[i++] = size; });
  return sizes;
}();
// Requests above this go to the large-object allocator; also the longest
// piece the marker scans in one go.
constexpr std::uint32_t kLargestSizeClass = kSizeClasses[kNumSizeClasses - 1];

// Entry (n - 1) >> 3 is the smallest class holding n bytes (1 <= n <= kLargestSizeClass).
constexpr std::uint32_t kSizeClassLookupEntries = kLargestSizeClass / 8;
constexpr std::array<std::uint8_t, kSizeClassLookupEntries> kSizeClassLookup = [] {
  std::array<std::uint8_t, kSizeClassLookupEntries> table{};
  std::uint32_t sizeClass = 0;
  for (std::uint32_t index = 0; index < kSizeClassLookupEntries; ++index) {
    while (kSizeClasses[sizeClass] < (index + 1) * 8) ++sizeClass;
    table[index] = std::uint8_t(sizeClass);
  }
  return table;
}();
static_assert(kNumSizeClasses <= 256, "class indices fit the lookup bytes");
static_assert(kLargestSizeClass % 8 == 0 && 2 * kLargestSizeClass <= kBlockItemBytes);

[[nodiscard]] constexpr std::uint32_t sizeClassFor(std::size_t size) {
  return kSizeClassLookup[(size - 1) >> 3];
}

[[nodiscard]] inline char* pageOf(const void* address) {
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(kBlockSize - 1));
}

}  // namespace Vxgc
