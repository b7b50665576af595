// text/quillet/core/system_block.h: an owner for one Vxgc::systemAlloc block
// inside a core operation. A heap abort (a C++ exception) may leave any
// allocation of the core; the owner frees what the operation still holds, so
// the abort loses nothing. release() hands the block on to the caller.
#pragma once
#include <cstddef>
#include <memory>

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

}  // namespace quillet
