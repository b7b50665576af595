// text/quillet/core/system_block.h: an owner for one Vxgc::systemAlloc block
// inside a core operation. A heap abort (a C++ exception) may leave any
// allocation of the core; the owner frees what the operation still holds, so
// the abort loses nothing. release() hands the block on to the caller.
#pragma once
#include <cstddef>
#include <memory>
#include <utility>

#include "gc/system_alloc.h"

namespace quillet {

struct SystemFree {
  void operator()(void* block) const { Vxgc::systemFree(block); }
};

template <typename T>
using SystemBlock = std::unique_ptr<T, SystemFree>;

// size bytes from Vxgc::systemAlloc without flags (not cleared), as T. A
// size of 0 takes one byte, so that an empty array is not a failure.
template <typename T>
SystemBlock<T> allocateSystemBlock(std::size_t size) {
  return SystemBlock<T>(static_cast<T*>(Vxgc::systemAlloc(size == 0 ? 1 : size, 0)));
}

// Working memory of one core operation: a buffer of Capacity bytes inside the
// object (on the caller's stack) when size fits it, else a SystemBlock. Small
// glyphs, the usual case, then take no allocation at all; get() is null only
// when a needed block could not be had.
template <std::size_t Capacity>
class ScratchBlock {
 public:
  explicit ScratchBlock(std::size_t size) { reserve(size); }
  // Room not yet asked for (get() is null until reserve).
  ScratchBlock() = default;
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;

  // size bytes in place of what the block held before; null when a needed
  // block could not be had.
  std::byte* reserve(std::size_t size) {
    if (size <= Capacity) {
      m_heap.reset();
      m_data = m_local;
    } else {
      m_heap = allocateSystemBlock<std::byte>(size);
      m_data = m_heap.get();
    }
    return m_data;
  }

  std::byte* get() const { return m_data; }
  explicit operator bool() const { return m_data != nullptr; }

 private:
  alignas(16) std::byte m_local[Capacity];
  SystemBlock<std::byte> m_heap;
  std::byte* m_data = nullptr;
};

}  // namespace quillet
