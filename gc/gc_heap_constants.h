// gc/gc_heap_constants.h: the page heap's unit. Memory is counted in pages of
// 4096 bytes throughout the memory manager, whatever the system page size.
#pragma once
#include <cstdint>

namespace Vxgc {

constexpr std::uint32_t kBlockSize = 4096;
constexpr std::uint32_t kBlockShift = 12;
static_assert(1u << kBlockShift == kBlockSize);

}  // namespace Vxgc
