// gc/system_alloc.cpp
#include "gc/system_alloc.h"

#include "gc/gc_heap.h"
#include "gc/vmpi_memory.h"

namespace Vxgc {

namespace {

// The out-of-memory step for callers without a heap to abort through.
[[noreturn]] void abortOutOfMemory() {
  if (GCHeap* heap = GCHeap::getInstance()) heap->abort();
  GCHeap::abortWithoutHeap();
}

}  // namespace

void* systemAlloc(std::size_t size, std::uint32_t flags) {
  // Zeroed memory comes from calloc, which leaves pages fresh from the
  // system untouched instead of clearing them again.
  auto allocate = [&] { return (flags & kZero) ? vmpiAllocZeroed(size) : vmpiAlloc(size); };
  void* result = allocate();
  for (int attempt = 0; result == nullptr; ++attempt) {
    if (flags & kCanFail) return nullptr;
    GCHeap* heap = GCHeap::getInstance();
    if (heap == nullptr) abortOutOfMemory();
    heap->handleAllocFailure(size, attempt);
    result = allocate();
  }
  return result;
}

void systemFree(void* ptr) { vmpiFree(ptr); }

void* systemAllocMayFail(std::size_t size, bool mayFail) {
  return systemAlloc(size, mayFail ? std::uint32_t(kCanFail) : 0u);
}

void* mallocOrAbort(std::size_t size, bool mayFail) {
  void* result = vmpiAlloc(size);
  if (result == nullptr && !mayFail) abortOutOfMemory();
  return result;
}

void systemFreeIfSet(void* ptr) {
  if (ptr != nullptr) vmpiFree(ptr);
}

}  // namespace Vxgc
