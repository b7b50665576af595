// gc/gc_auto_enter.cpp: collector entry and exit, and the scratch stack.
// A guard is nested exactly when its thread already holds the collector;
// a guard on any other thread waits for the lock, so a collector is never
// used by two threads at once.
#include "gc/gc_auto_enter.h"

#include <exception>

#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "gc/system_alloc.h"

namespace Vxgc {

void GC::runPendingWork() {
  const bool requested = requestedFromOtherThread.exchange(false, std::memory_order_relaxed);
  if (policy.fullCollectionRequested || requested) collect(false);
  else zeroCountTable.reap(false);
}

GCAutoEnter::GCAutoEnter(GC* collector) {
  if (collector == nullptr) return;
  gc = collector;
  uncaughtAtEntry = std::uncaught_exceptions();
  if (EnterFrame* frame = EnterFrame::current()) {
    previous = frame->getCollector();
    frame->setCollector(gc);
  }
  const vmpi_thread_t self = vmpiCurrentThread();
  if (gc->lockOwner.load(std::memory_order_relaxed) == self) return;  // nested
  vmpiLockAcquire(&gc->lock);
  gc->outermostGuard = this;
  gc->lockOwner.store(self, std::memory_order_relaxed);
  if (gc->destroying) return;
  gc->runPendingWork();
  // Clearing the stack between stackHigh and here does nothing on this
  // platform; the step is only recorded as done.
  if (!gc->stackClearDone && gc->stackHigh != 0) gc->stackClearDone = true;
}

GCAutoEnter::~GCAutoEnter() noexcept(false) {
  if (gc == nullptr) return;
  GC* collector = gc;
  gc = nullptr;
  // Restores the thread's current collector however this destructor ends.
  struct RestoreFrame {
    GC* previous;
    ~RestoreFrame() {
      if (EnterFrame* frame = EnterFrame::current()) frame->setCollector(previous);
    }
  } restore{previous};
  if (collector->outermostGuard != this) return;  // nested, or released by an abort
  // Unwinding (an exception, or a heap abort that already released the
  // collector): no pending work, which could throw while unwinding.
  const bool unwinding = std::uncaught_exceptions() > uncaughtAtEntry;
  if (!collector->destroying && !unwinding) {
    collector->runPendingWork();
    if (collector->outermostGuard != this) return;  // an abort released it
  }
  collector->stackHigh = 0;
  collector->outermostGuard = nullptr;
  collector->lockOwner.store(0, std::memory_order_relaxed);
  vmpiLockRelease(&collector->lock);
}

// ---- scratch memory ----

void* GC::allocaPush(std::size_t size, ScratchMark* mark) {
  mark->gc = this;
  mark->savedTop = scratchTop;
  if (size > 0xFFFFFFFFu - 7) heap->signalObjectTooLarge();
  const std::size_t need = (size + 7) & ~std::size_t(7);
  if (scratchChunks != nullptr && need <= std::size_t(scratchChunks->limit - scratchTop)) {
    char* result = scratchTop;
    scratchTop += need;
    return result;
  }
  const std::size_t bytes = need > kFirstScratchChunk ? need : kFirstScratchChunk;
  auto* start = static_cast<char*>(allocRCRootSegment(bytes));
  ScratchChunk* chunk;
  try {
    chunk = static_cast<ScratchChunk*>(systemAlloc(sizeof(ScratchChunk), 0));
  } catch (const HeapAbortException&) {
    freeRCRootSegment(start);
    throw;
  }
  *chunk = ScratchChunk{start, start + bytes, nullptr, scratchChunks};
  if (scratchChunks != nullptr) scratchChunks->savedTop = scratchTop;
  scratchChunks = chunk;
  scratchTop = start + need;
  return start;
}

void GC::allocaPop(char* savedTop) {
  // The first chunk stays until the collector is destroyed.
  while (scratchChunks != nullptr && scratchChunks->prev != nullptr &&
         !(scratchChunks->start <= savedTop && savedTop <= scratchChunks->limit)) {
    ScratchChunk* chunk = scratchChunks;
    freeRCRootSegment(chunk->start);
    scratchChunks = chunk->prev;
    scratchTop = scratchChunks->savedTop;
    scratchChunks->savedTop = nullptr;
    systemFree(chunk);
  }
  if (scratchChunks != nullptr && scratchChunks->start <= savedTop && savedTop <= scratchChunks->limit)
    scratchTop = savedTop;
}

void GC::destroyScratch() {
  while (ScratchChunk* chunk = scratchChunks) {
    scratchChunks = chunk->prev;
    freeRCRootSegment(chunk->start);
    systemFree(chunk);
  }
  scratchTop = nullptr;
}

}  // namespace Vxgc
