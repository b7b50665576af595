// net/rtmfp/rtmfp_memory.cpp
#include "net/rtmfp/rtmfp_memory.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "gc/system_alloc.h"

namespace {

// Every block starts with a header holding its size, so that rtmfpRealloc
// can copy without asking the allocator (a test's allocator knows nothing
// of sizes). The header keeps the block aligned for any type.
struct alignas(alignof(std::max_align_t)) BlockHeader {
  // The size asked for, with 0 already raised to 1; the header's own bytes are not counted.
  std::size_t size;
};

void* systemAllocate(std::size_t size, void*) { return Vxgc::systemAlloc(size == 0 ? 1 : size, Vxgc::kCanFail); }
void systemRelease(void* block, void*) { Vxgc::systemFree(block); }

// The local static is built on first use, so allocations made during static initialisation already
// find the default.
RtmfpAllocator& currentAllocator() {
  static RtmfpAllocator allocator{&systemAllocate, &systemRelease, nullptr};
  return allocator;
}

BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

}  // namespace

void* rtmfpMalloc(std::size_t size) {
  if (size == 0) size = 1;
  // Keeps the sum below from wrapping: with a 16-byte header and a 64-bit size_t, 2^64 - 8 would
  // become 8.
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
  const RtmfpAllocator& allocator = currentAllocator();
  auto* header = static_cast<BlockHeader*>(allocator.allocate(sizeof(BlockHeader) + size, allocator.context));
  if (header == nullptr) return nullptr;
  header->size = size;
  return header + 1;
}

void rtmfpFree(void* block) {
  if (block == nullptr) return;
  const RtmfpAllocator& allocator = currentAllocator();
  allocator.release(headerOf(block), allocator.context);
}

void* rtmfpCalloc(std::size_t count, std::size_t size) {
  // Dividing tests the product without overflowing; a size of 0 skips the division.
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  const std::size_t total = count * size;
  void* block = rtmfpMalloc(total);
  if (block != nullptr) std::memset(block, 0, total == 0 ? 1 : total);
  return block;
}

void* rtmfpRealloc(void* block, std::size_t size) {
  if (block == nullptr) return rtmfpMalloc(size);
  // Shrinking takes a new block too, so after success the old pointer is invalid whatever the
  // size.
  void* moved = rtmfpMalloc(size);
  if (moved == nullptr) return nullptr;
  const std::size_t oldSize = headerOf(block)->size;
  // Growing 100 bytes to 300 copies 100 and leaves the other 200 uninitialised; shrinking to 40
  // copies 40.
  std::memcpy(moved, block, oldSize < size ? oldSize : size);
  rtmfpFree(block);
  return moved;
}

RtmfpAllocator installRtmfpAllocator(const RtmfpAllocator& allocator) {
  const RtmfpAllocator previous = currentAllocator();
  // One missing function is enough to select the default, and the given context is then dropped.
  const bool useDefault = allocator.allocate == nullptr || allocator.release == nullptr;
  currentAllocator() = useDefault ? RtmfpAllocator{&systemAllocate, &systemRelease, nullptr} : allocator;
  return previous;
}
