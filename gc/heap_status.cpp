// gc/heap_status.cpp: the heap's out-of-memory protocol: reclaim requests to
// the listeners (round robin), the limit check after each allocation, status
// changes, the abort and the enter frames it unwinds to. The notifying thread
// is the thread calling out to listeners while it holds the heap lock; heap
// operations it makes from a listener run without taking the lock again.
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "gc/collector_hooks.h"
#include "gc/gc_heap.h"
#include "gc/gc_heap_lock.h"
#include "gc/vmpi_diagnostics.h"

namespace Vxgc {

// ---- listeners ----

void GCHeap::reclaim(std::uint32_t pages) {
  if (notifyingThread.load() != 0 || getStatus() != MemoryStatus::kNormal || !oomHandling) return;
  notifyingThread.store(vmpiCurrentThread());
  const std::int64_t before = getTotalHeapSize();
  callbacks.beginIteration();
  const std::uint32_t start = callbacks.getCursor();
  std::uint32_t lastAsked = start;
  bool asked = false;
  for (std::uint32_t k = 0; k < callbacks.capacity(); ++k) {
    const std::uint32_t index = (start + k) % callbacks.capacity();
    OOMCallback* callback = callbacks.at(index);
    if (callback == nullptr) continue;
    lastAsked = index;
    asked = true;
    callback->memoryStatusChange(MemoryStatus::kReclaim, MemoryStatus::kReclaim);
    decommitFreeRuns();
    if (before - std::int64_t(getTotalHeapSize()) > std::int64_t(pages)) break;
  }
  // The next reclaim starts where this one stopped. Set before the iteration
  // ends: compaction keeps the cursor on its entry.
  callbacks.setCursor(asked ? callbacks.nextUsed(lastAsked) : 0);
  callbacks.endIteration();
  notifyingThread.store(0);
}

void GCHeap::checkLimits() {
  if (getStatus() == MemoryStatus::kAbort || notifyingThread.load() != 0) return;
  std::uint32_t committed = getTotalHeapSize();
  const std::uint32_t hard = config.heapLimit, soft = config.heapSoftLimit;
  if (soft != 0 && committed > soft)
    reclaim(committed - soft);
  else if (committed > hard)
    reclaim(committed - hard + hard / 10);
  else
    return;
  committed = getTotalHeapSize();
  if (committed > hard) abort();
  if (soft != 0 && getStatus() == MemoryStatus::kNormal && committed > soft && notifyingThread.load() == 0)
    notifyStatusChange(MemoryStatus::kSoftLimit);
}

void GCHeap::notifyStatusChange(MemoryStatus to) {
  if (!oomHandling || (notifyingThread.load() != 0 && to == getStatus())) return;
  notifyingThread.store(vmpiCurrentThread());
  const MemoryStatus from = getStatus();
  status.store(std::uint32_t(to));
  callbacks.beginIteration();
  for (std::uint32_t i = 0; i < callbacks.capacity(); ++i)
    if (OOMCallback* callback = callbacks.at(i)) callback->memoryStatusChange(from, to);
  callbacks.endIteration();
  notifyingThread.store(0);
  checkReturnToNormal();
}

void GCHeap::checkReturnToNormal() {
  const MemoryStatus current = getStatus();
  if (notifyingThread.load() != 0 || current == MemoryStatus::kNormal || current == MemoryStatus::kAbort) return;
  const std::uint64_t committed = getTotalHeapSize();
  if (config.heapSoftLimit != 0 && current == MemoryStatus::kSoftLimit) {
    if (committed <= config.heapSoftLimit) notifyStatusChange(MemoryStatus::kNormal);
  } else if (10 * committed < 9 * (peakBytes >> kBlockShift)) {
    notifyStatusChange(MemoryStatus::kNormal);
  }
}

// ---- abort ----

void GCHeap::abortWithoutHeap() {
  gcLog("error: out of memory\n");
  std::fflush(stdout);
  std::abort();
}

void GCHeap::abort() {
  status.store(std::uint32_t(MemoryStatus::kAbort));
  EnterFrame* frame = currentFrame();
  gcLog("error: out of memory\n");
  if (holdsLock()) {
    // Nothing restores these on the way out: the code that set them is
    // being unwound. Out-of-memory handling stays on so listeners can be
    // told of the abort when the last frame leaves.
    if (notifyingThread.load() == vmpiCurrentThread()) notifyingThread.store(0);
    oomHandling = true;
    leaveLock();
  }
  if (config.outOfMemoryExitCode != 0) {
    std::fflush(stdout);
    std::exit(config.outOfMemoryExitCode);
  }
  if (frame == nullptr) {
    std::fflush(stdout);
    std::abort();
  }
  if (GC* collecting = frame->collectingCollector) {
    collectorAbortCollection(collecting);
    frame->collectingCollector = nullptr;
  }
  if (GC* collector = frame->collector) collectorAbortCollection(collector);
  frame->unwindAll();
  throw HeapAbortException();
}

void GCHeap::signalObjectTooLarge() {
  gcLog("Implementation limit exceeded: attempting to allocate too-large object\n");
  abort();
}

void GCHeap::signalInconsistentHeapState(const char* reason) {
  gcLog("Inconsistent heap state: %s\n", reason);
  abort();
}

void GCHeap::handleAllocFailure(std::size_t size, int attempt) {
  // A listener whose own allocation fails is not asked again.
  if (attempt > 0 || notifyingThread.load() == vmpiCurrentThread()) abort();
  const std::size_t pages = size / kBlockSize + 1;
  // Under the lock, so the listeners and the decommit pass see a consistent
  // heap; another thread's reclaim is waited for.
  LockScope guard(*this);
  reclaim(pages > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(pages));
}

// ---- enter frames ----

bool GCHeap::refusesEntry() {
  GCHeap* heap = getInstance();
  if (heap == nullptr) return true;
  return heap->getStatus() == MemoryStatus::kAbort && heap->currentFrame() == nullptr;
}

void GCHeap::leaveFrame(EnterFrame* frame) {
  {
    LockScope guard(*this);
    if (getStatus() == MemoryStatus::kAbort && !abortAnnounced) {
      abortAnnounced = true;
      try {
        notifyStatusChange(MemoryStatus::kAbort);
      } catch (const HeapAbortException&) {
        // A listener ran out of memory while hearing of the abort; the heap
        // is already aborted and this frame is the catch site.
      }
    }
  }
  vmpiLockAcquire(&instanceLock);
  enterFrame.set(frame->previous);
  --enterCount;
  const bool destroyNow =
      getStatus() == MemoryStatus::kAbort && enterCount == 0 && abortAnnounced && !keepAlive;
  if (destroyNow) {
    instance.store(nullptr, std::memory_order_release);
    destroy();
  }
  vmpiLockRelease(&instanceLock);
}

EnterFrame::EnterFrame() { enter(false); }

EnterFrame::EnterFrame(UnlessRefused) { enter(true); }

// The heap is destroyed under the instance lock when the last frame leaves
// it after an abort; reading it, testing it and counting this frame in it
// under the same lock keeps it alive from the read on.
void EnterFrame::enter(bool unlessRefused) {
  vmpiLockAcquire(&instanceLock);
  GCHeap* current = GCHeap::getInstance();
  if (current == nullptr) {
    refusedEntry = unlessRefused;
  } else {
    previous = current->currentFrame();
    if (previous == nullptr) {  // else an inner frame
      if (unlessRefused && current->getStatus() == MemoryStatus::kAbort) {
        refusedEntry = true;
      } else {
        heap = current;
        ++current->enterCount;
        current->enterFrame.set(this);
      }
    }
  }
  vmpiLockRelease(&instanceLock);
}

EnterFrame::~EnterFrame() {
  if (heap == nullptr) return;
  GCHeap* leaving = heap;
  heap = nullptr;
  leaving->leaveFrame(this);
}

EnterFrame* EnterFrame::current() {
  GCHeap* heap = GCHeap::getInstance();
  return heap != nullptr ? heap->currentFrame() : nullptr;
}

void EnterFrame::addAbortUnwindObject(AbortUnwindObject* object) {
  object->previous = nullptr;
  object->next = abortUnwindList;
  if (abortUnwindList != nullptr) abortUnwindList->previous = object;
  abortUnwindList = object;
}

void EnterFrame::removeAbortUnwindObject(AbortUnwindObject* object) {
  if (object->previous != nullptr) object->previous->next = object->next;
  if (object->next != nullptr) object->next->previous = object->previous;
  if (abortUnwindList == object) abortUnwindList = object->next;
  object->next = object->previous = nullptr;
}

void EnterFrame::unwindAll() {
  while (AbortUnwindObject* object = abortUnwindList) {
    object->unwind();
    // An object normally removes itself; one that did not is skipped.
    if (abortUnwindList == object) {
      abortUnwindList = object->next;
      if (abortUnwindList != nullptr) abortUnwindList->previous = nullptr;
      object->next = object->previous = nullptr;
    }
  }
}

}  // namespace Vxgc
