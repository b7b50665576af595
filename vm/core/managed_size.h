// vm/core/managed_size.h: the usable size of a block from Vxgc::GC::alloc (the
// item size of its size class, or the usable size of a large object), read
// from the header of the block's page. Strings and atom lists derive their
// spare room and capacity from it instead of storing them.
#pragma once

#include <cassert>
#include <cstddef>

#include "gc/gc.h"
#include "gc/gc_layout.h"

namespace zemplar {

[[nodiscard]] inline std::size_t managedUsableSize(const void* block) {
  const Vxgc::GC* gc = Vxgc::GC::getGC(block);
  switch (gc->pageType(block)) {
    case Vxgc::kPageSizeClass:
      return reinterpret_cast<const Vxgc::SizeClassBlock*>(Vxgc::pageOf(block))->size;
    case Vxgc::kPageLargeHead:
      return reinterpret_cast<const Vxgc::LargeObjectHeader*>(Vxgc::pageOf(block))->usableSize;
    default:
      assert(false && "a block from GC::alloc starts in a size-class page or a large object's first page");
      return 0;
  }
}

}  // namespace zemplar
