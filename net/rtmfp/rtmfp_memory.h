// net/rtmfp/rtmfp_memory.h: the memory of the peer-to-peer layer and of the
// services that share its heap (the locale service): unmanaged blocks that
// are never collected and may be refused. A refused block is a null result
// the caller reports; no heap abort ever unwinds through code that counts
// its objects by hand. Tests install an allocator of their own to count
// blocks and refuse them on demand.
#pragma once
#include <cstddef>

// The allocator behind rtmfpMalloc and rtmfpFree; context is passed back.
struct RtmfpAllocator {
  void* (*allocate)(std::size_t size, void* context) = nullptr;
  void (*release)(void* block, void* context) = nullptr;
  void* context = nullptr;
};

// A block of `size` bytes (at least one byte is reserved for a size of 0),
// or null when memory runs out or the installed allocator refuses it.
[[nodiscard]] void* rtmfpMalloc(std::size_t size);
// Returns a block of rtmfpMalloc; null is ignored.
void rtmfpFree(void* block);

// A zero-filled block of count × size bytes (a total of 0 reserves one
// byte); null when memory runs out, the allocator refuses it or the product
// does not fit in a size_t.
[[nodiscard]] void* rtmfpCalloc(std::size_t count, std::size_t size);
// A block of `size` bytes (0 reserves one byte) holding the old block's
// bytes up to the smaller size; the old block is then freed. Null when the
// new block is refused: the old block stays valid and unchanged. A null
// block behaves as rtmfpMalloc.
[[nodiscard]] void* rtmfpRealloc(void* block, std::size_t size);

// Installs `allocator` for the whole process (both functions set) or the
// default (both null); returns the allocator it replaces. Blocks must be
// freed by the allocator that gave them: install only while none is out.
RtmfpAllocator installRtmfpAllocator(const RtmfpAllocator& allocator);
