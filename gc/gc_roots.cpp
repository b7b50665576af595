// gc/gc_roots.cpp: root and callback registration, reference-counted root
// segments and weak references. A collector's destructor detaches the roots
// and callbacks it still has, so either may outlive its collector.
#include "gc/gc_roots.h"

#include <cassert>

#include "gc/fixed_malloc.h"
#include "gc/gc_alloc.h"
#include "gc/gc_heap.h"
#include "gc/gc_large_alloc.h"
#include "gc/system_alloc.h"

namespace Vxgc {

namespace {

// The root most recently made with new on this thread, so that the
// self-covering constructor can tell a fixed-malloc root from any other.
thread_local const void* newestRootAllocation = nullptr;

// The word holding an object's weak flag, and the flag's bit in it: bit 3
// of the item's nibble in its block's bits, or flag 8 of a large object's
// header. Objects never move, so the place stays valid while the object lives.
struct WeakFlag {
  std::uint32_t* word;
  std::uint32_t mask;

  explicit WeakFlag(const void* object) {
    if (isLargeObjectStart(object)) {
      word = &GCLargeAlloc::headerOf(object)->flags;
      mask = kLargeHasWeakRef;
      return;
    }
    auto* block = reinterpret_cast<SizeClassBlock*>(pageOf(object));
    const std::uint32_t index = GCAlloc::itemIndex(block, static_cast<GCAlloc*>(block->alloc), object);
    word = &block->bits[index >> 3];
    mask = std::uint32_t(kItemHasWeakRef) << ((index & 7) * 4);
  }
  [[nodiscard]] bool isSet() const { return (*word & mask) != 0; }
  void set() { *word |= mask; }
  void clear() { *word &= ~mask; }
};

}  // namespace

// ---- roots ----

void* GCRoot::operator new(std::size_t size) {
  void* p = FixedMalloc::getInstance()->alloc(size);
  newestRootAllocation = p;
  return p;
}

void GCRoot::operator delete(void* p) { FixedMalloc::getInstance()->free(p); }

GCRoot::GCRoot(GC* collector, const void* start, std::size_t bytes) : gc(collector), object(start), size(bytes) {
  link();
}

GCRoot::GCRoot(GC* collector) : gc(collector), object(this), size(0) {
  assert(newestRootAllocation == this && "a self-covering root is made with new");
  if (newestRootAllocation == this) size = FixedMalloc::getInstance()->size(this);
  newestRootAllocation = nullptr;
  link();
}

GCRoot::~GCRoot() {
  if (gc != nullptr) unlink();
}

void GCRoot::link() {
  vmpiLockAcquire(&gc->rootLock);
  prev = nullptr;
  next = gc->roots;
  if (next != nullptr) next->prev = this;
  gc->roots = this;
  vmpiLockRelease(&gc->rootLock);
}

void GCRoot::unlink() {
  vmpiLockAcquire(&gc->rootLock);
  if (gc->roots == this) gc->roots = next;
  else if (prev != nullptr) prev->next = next;
  if (next != nullptr) next->prev = prev;
  next = prev = nullptr;
  vmpiLockRelease(&gc->rootLock);
}

void GCRoot::destroy() {
  object = nullptr;
  size = 0;
  if (gc != nullptr) unlink();
  gc = nullptr;
}

void* GC::allocRCRootSegment(std::size_t size) {
  if (size >= 0xFFFFFFF8u) heap->signalObjectTooLarge();
  auto* block = static_cast<char*>(systemAlloc(size + 8, kZero));
  RCRootSegment* segment;
  try {
    segment = new RCRootSegment(this, block + 8, size);
  } catch (const HeapAbortException&) {
    systemFree(block);
    throw;
  }
  *reinterpret_cast<RCRootSegment**>(block) = segment;
  segment->prev = nullptr;
  segment->next = rcSegmentList;
  if (rcSegmentList != nullptr) rcSegmentList->prev = segment;
  rcSegmentList = segment;
  return segment->mem;
}

void GC::freeRCRootSegment(void* mem) {
  char* block = static_cast<char*>(mem) - 8;
  RCRootSegment* segment = *reinterpret_cast<RCRootSegment**>(block);
  if (segment->prev != nullptr) segment->prev->next = segment->next;
  else rcSegmentList = segment->next;
  if (segment->next != nullptr) segment->next->prev = segment->prev;
  delete segment;
  systemFree(block);
}

// ---- callbacks ----

void* GCCallback::operator new(std::size_t size) { return systemAlloc(size, 0); }
void GCCallback::operator delete(void* p) { systemFree(p); }

GCCallback::GCCallback(GC* collector) : gc(collector) {
  next = gc->callbacks;
  if (next != nullptr) next->prev = this;
  gc->callbacks = this;
}

GCCallback::~GCCallback() { destroy(); }

void GCCallback::destroy() {
  if (gc == nullptr) return;
  if (gc->callbacks == this) gc->callbacks = next;
  else if (prev != nullptr) prev->next = next;
  if (next != nullptr) next->prev = prev;
  next = prev = nullptr;
  gc = nullptr;
}

// ---- weak references ----

GCWeakRef* GC::getWeakRef(const void* object) {
  GC* owner = getGC(object);
  if (owner != this) return owner->getWeakRef(object);
  // A sample may run the sampler's callback, which may itself ask for this
  // object's reference: the flag is read after it, and again after the
  // allocation (another take-sample point, and a collection step that may
  // call back). A second reference would never be cleared, and its
  // finalisation would clear the first.
  // The weak flag is set exactly while the table holds the object (set here
  // with the entry, cleared by dropWeakRef with it), so only an object that
  // has a reference is looked up.
  takeSampleIfDue(sampler);
  WeakFlag flag(object);
  if (flag.isSet()) return static_cast<GCWeakRef*>(const_cast<void*>(weakRefTable.get(object)));
  void* memory = alloc(sizeof(GCWeakRef), kAllocFinalized);
  if (flag.isSet()) {
    ::new (memory) GCWeakRef(nullptr);  // finalised as an empty reference
    return static_cast<GCWeakRef*>(const_cast<void*>(weakRefTable.get(object)));
  }
  auto* ref = ::new (memory) GCWeakRef(object);
  weakRefTable.put(object, ref);
  flag.set();
  return ref;
}

void GC::dropWeakRef(const void* object) {
  auto* ref = static_cast<GCWeakRef*>(const_cast<void*>(weakRefTable.remove(object)));
  if (ref == nullptr) return;
  ref->object = nullptr;
  WeakFlag(object).clear();
}

GCWeakRef::~GCWeakRef() {
  if (object != nullptr) GC::getGC(this)->dropWeakRef(object);
}

}  // namespace Vxgc
