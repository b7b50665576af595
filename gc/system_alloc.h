// gc/system_alloc.h: unmanaged memory from the C library's allocator with the
// heap's out-of-memory protocol in front: a failed allocation first asks the
// out-of-memory listeners to free memory, and a second failure aborts the
// operation (Vxgc::GCHeap::abort). Null is returned only with kCanFail.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Vxgc {

// Flags of systemAlloc, FixedAlloc::alloc and FixedMalloc::largeAlloc.
enum AllocFlags : std::uint32_t {
  kZero = 1,     // the memory is returned zero-filled
  kCanFail = 2,  // return null instead of aborting
};

void* systemAlloc(std::size_t size, std::uint32_t flags);
void systemFree(void* ptr);

void* systemAllocMayFail(std::size_t size, bool mayFail);
// The C library's allocator without reclaim: aborts at once on failure
// unless failure is allowed.
void* mallocOrAbort(std::size_t size, bool mayFail);
void systemFreeIfSet(void* ptr);

}  // namespace Vxgc
