// net/rtmfp/rtmfp_memory.cpp
#include "net/rtmfp/rtmfp_memory.h"

#include "gc/system_alloc.h"

namespace {

void* systemAllocate(std::size_t size, void*) { return Vxgc::systemAlloc(size == 0 ? 1 : size, Vxgc::kCanFail); }
void systemRelease(void* block, void*) { Vxgc::systemFree(block); }

RtmfpAllocator& currentAllocator() {
  static RtmfpAllocator allocator{&systemAllocate, &systemRelease, nullptr};
  return allocator;
}

}  // namespace

void* rtmfpMalloc(std::size_t size) {
  const RtmfpAllocator& allocator = currentAllocator();
  return allocator.allocate(size, allocator.context);
}

void rtmfpFree(void* block) {
  if (block == nullptr) return;
  const RtmfpAllocator& allocator = currentAllocator();
  allocator.release(block, allocator.context);
}

RtmfpAllocator installRtmfpAllocator(const RtmfpAllocator& allocator) {
  const RtmfpAllocator previous = currentAllocator();
  const bool useDefault = allocator.allocate == nullptr || allocator.release == nullptr;
  currentAllocator() = useDefault ? RtmfpAllocator{&systemAllocate, &systemRelease, nullptr} : allocator;
  return previous;
}
