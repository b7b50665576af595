// gc/gc_large_alloc.cpp: the finalisation pass detaches the whole list first
// and walks that, because destructors may allocate large objects (pushed at
// the head of the live list) while it runs; survivors are put back behind
// whatever was allocated meanwhile.
#include "gc/gc_large_alloc.h"

#include <cassert>

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "gc/gc_object.h"
#include "gc/system_alloc.h"

namespace Vxgc {

namespace {

// size + header + 4095 must fit in 32 bits.
constexpr std::uint64_t kTooLarge = 0x100000000ull - (kBlockSize - 1) - kLargeHeaderSize;

// Called while the header is still intact, with the same usable size that alloc reported for the
// object.
void reportFree(GC* gc, const void* object, std::uint32_t size) {
  GCHeap* heap = gc->getHeap();
  if (heap->hooksEnabled() && heap->getAllocationHooks().freed != nullptr)
    heap->getAllocationHooks().freed(gc, object, size);
}

}  // namespace

void* GCLargeAlloc::operator new(std::size_t size) { return systemAlloc(size, 0); }
void GCLargeAlloc::operator delete(void* p) { systemFree(p); }

void* GCLargeAlloc::alloc(std::size_t size, std::uint32_t flags) {
  GCHeap* heap = gc->getHeap();
  // The limit has to be tested before the narrowing below: any smaller size gives at most 1048575
  // pages, so neither the page count nor pages * kBlockSize wraps in 32 bits.
  if (size >= kTooLarge) heap->signalObjectTooLarge();
  // Rounds up with the header included: a size of 8192 - kLargeHeaderSize gives 2 pages, one byte
  // more gives 3. The slack at the end of the last page becomes usable size.
  const auto pages = std::uint32_t((size + kLargeHeaderSize + kBlockSize - 1) / kBlockSize);
  const std::uint32_t usable = pages * kBlockSize - kLargeHeaderSize;
  gc->chargeBudget(usable);
  void* run = gc->obtainPages(pages, kPageLargeHead, (flags & kAllocZeroed) != 0, (flags & kAllocMayFail) != 0);
  if (run == nullptr) return nullptr;
  auto* header = static_cast<LargeObjectHeader*>(run);
  std::uint32_t headerFlags = 0;
  if (flags & kAllocFinalized) headerFlags |= kLargeFinalize;
  if (flags & kAllocScanned) headerFlags |= kLargeContainsPointers;
  // Reference-counted objects are flagged as containing pointers even when the caller did not pass
  // kAllocScanned.
  if (flags & kAllocRefCounted) headerFlags |= kLargeRefCounted | kLargeContainsPointers;
  // Allocated during the sweep before this allocator's pass: survives it.
  if (gc->isSweeping() && !finalizing) headerFlags |= kLargeMarked;
  header->gc = gc;
  header->alloc = this;
  header->usableSize = usable;
  header->flags = headerFlags;
  header->next = objects;
  objects = header;
  void* object = objectOf(header);
  if (heap->hooksEnabled() && heap->getAllocationHooks().allocated != nullptr)
    heap->getAllocationHooks().allocated(gc, object, 0, usable);
  return object;
}

// Walks the links rather than the headers, so the first object needs no special case. The cost
// grows with the number of live large objects.
void GCLargeAlloc::unlink(LargeObjectHeader* header) {
  for (LargeObjectHeader** link = &objects; *link != nullptr; link = &(*link)->next) {
    if (*link == header) {
      *link = header->next;
      header->next = nullptr;
      return;
    }
  }
  assert(false && "not an object of this allocator");
}

void GCLargeAlloc::free(void* object) {
  LargeObjectHeader* header = headerOf(object);
  assert(header->alloc == this && object == objectOf(header) && "not a large object start");
  // A deferred object keeps its pages and its place on the list; nothing is credited or reported
  // yet.
  if ((header->flags & kLargeQueued) || (gc->isMarking() && (gc->isSweeping() || (header->flags & kLargeInPieces)))) {
    gc->deferExplicitFree(object);
    return;
  }
  gc->creditBudget(header->usableSize);
  reportFree(gc, object, header->usableSize);
  if (header->flags & kLargeHasWeakRef) gc->dropWeakRef(object);
  unlink(header);
  // Must come last, because the header read by the steps above lies inside these pages.
  gc->returnPages(header, pagesOf(header));
}

// Example: with A (marked), B (unmarked) and C (marked) on the list, and D allocated by B's
// destructor, the list ends as D, A, C and B is on gc->deadLargeObjects.
void GCLargeAlloc::finalize() {
  // Stops alloc from marking objects made by destructors: they go on the new list, which this pass
  // does not visit, so the mark would not be cleared here.
  finalizing = true;
  LargeObjectHeader* pending = objects;
  objects = nullptr;
  LargeObjectHeader* survivors = nullptr;
  LargeObjectHeader** survivorsEnd = &survivors;
  while (LargeObjectHeader* header = pending) {
    pending = header->next;
    header->next = nullptr;
    if (header->flags & kLargeMarked) {
      // kLargeFinalize stays set, so the destructor still runs when a later pass finds the object
      // unmarked.
      header->flags &= ~(kLargeMarked | kLargeQueued | kLargeInPieces);
      *survivorsEnd = header;
      survivorsEnd = &header->next;
      continue;
    }
    void* object = objectOf(header);
    if (header->flags & kLargeFinalize) {
      header->flags &= ~kLargeFinalize;
      static_cast<GCFinalizedObject*>(object)->~GCFinalizedObject();
    }
    if (header->flags & kLargeHasWeakRef) gc->dropWeakRef(object);
    reportFree(gc, object, header->usableSize);
    // The pages are not returned here, so the object's memory outlasts the destructors still to
    // run in this loop.
    header->next = gc->deadLargeObjects;
    gc->deadLargeObjects = header;
  }
  LargeObjectHeader** end = &objects;
  while (*end != nullptr) end = &(*end)->next;
  *end = survivors;
  finalizing = false;
}

void GCLargeAlloc::clearMarks() {
  for (LargeObjectHeader* header = objects; header != nullptr; header = header->next)
    header->flags &= ~(kLargeMarked | kLargeQueued | kLargeInPieces);
  finalizing = false;
}

// The requested total is always 0 because headers record only the usable size; the allocated total
// leaves out the headers themselves.
void GCLargeAlloc::getUsage(std::size_t* requested, std::size_t* allocated) const {
  *requested = 0;
  *allocated = 0;
  for (const LargeObjectHeader* header = objects; header != nullptr; header = header->next)
    *allocated += header->usableSize;
}

}  // namespace Vxgc
