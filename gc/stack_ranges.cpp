// gc/stack_ranges.cpp: the stack bounds of the main thread come from the
// process's memory map, which is slow to read, so it is cached per thread.
// Fake frames are collected breadth-first with a bounded visited list; a
// frame found twice is visited once.
#include "gc/stack_ranges.h"

#include <cstdint>

#include "gc/vmpi_thread.h"

#if defined(VXGC_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace Vxgc {

namespace {

struct StackBounds {
  void* low = nullptr;
  void* base = nullptr;
  bool known = false;
};

// Both bounds come from one query: for the main thread each query reads the
// process's memory map.
const StackBounds& threadStackBounds() {
  static thread_local StackBounds bounds;
  if (!bounds.known) bounds.known = vmpiGetStackBounds(&bounds.low, &bounds.base);
  return bounds;
}

}  // namespace

void* currentStackBase() { return threadStackBounds().base; }

void* currentStackLow() { return threadStackBounds().low; }

#if defined(VXGC_ASAN)

namespace {

constexpr std::size_t kMaxFakeFrames = 4096;

struct FakeFrames {
  void* fakeStack;
  const void* begin[kMaxFakeFrames];
  const void* end[kMaxFakeFrames];
  std::size_t count = 0;
};

VXGC_NO_SANITIZE_ADDRESS void collectFakeFrames(const void* start, const void* stop, FakeFrames* frames) {
  auto* word = reinterpret_cast<void* const*>((reinterpret_cast<std::uintptr_t>(start) + 7) & ~std::uintptr_t(7));
  for (; reinterpret_cast<const char*>(word + 1) <= stop; ++word) {
    void* begin = nullptr;
    void* end = nullptr;
    if (__asan_addr_is_in_fake_stack(frames->fakeStack, *word, &begin, &end) == nullptr) continue;
    bool known = false;
    for (std::size_t i = 0; i < frames->count && !known; ++i) known = frames->begin[i] == begin;
    if (known || frames->count == kMaxFakeFrames) continue;
    frames->begin[frames->count] = begin;
    frames->end[frames->count] = end;
    ++frames->count;
  }
}

}  // namespace

void visitStackRanges(const void* stackTop, StackRangeVisitor visit, void* data) {
  const void* base = currentStackBase();
  visit(stackTop, std::size_t(static_cast<const char*>(base) - static_cast<const char*>(stackTop)), data);
  void* fakeStack = __asan_get_current_fake_stack();
  if (fakeStack == nullptr) return;
  static thread_local FakeFrames frames;
  frames.fakeStack = fakeStack;
  frames.count = 0;
  collectFakeFrames(stackTop, base, &frames);
  for (std::size_t i = 0; i < frames.count; ++i) collectFakeFrames(frames.begin[i], frames.end[i], &frames);
  for (std::size_t i = 0; i < frames.count; ++i)
    visit(frames.begin[i], std::size_t(static_cast<const char*>(frames.end[i]) - static_cast<const char*>(frames.begin[i])), data);
}

#else

void visitStackRanges(const void* stackTop, StackRangeVisitor visit, void* data) {
  const void* base = currentStackBase();
  visit(stackTop, std::size_t(static_cast<const char*>(base) - static_cast<const char*>(stackTop)), data);
}

#endif

}  // namespace Vxgc
