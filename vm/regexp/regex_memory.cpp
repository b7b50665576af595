// vm/regexp/regex_memory.cpp: the allocation and stack-check seams. The own
// stack guard measures the thread's real stack (pthread attributes), so deep
// nesting fails cleanly whether or not a core is registered, under ASan too.
#include "vm/regexp/regex_memory.h"

#include <pthread.h>

#include <atomic>

#include "gc/system_alloc.h"

namespace {

std::atomic<RegexStackCheckHook> stackCheckHook{nullptr};

// Room left untouched below the guard: enough for the deepest non-recursive
// work a compile step does plus signal handling, with ASan's larger frames.
constexpr std::size_t kStackReserve = 256 * 1024;

struct ThreadStackBounds {
  bool known = false;
  const char* low = nullptr;  // lowest usable address (stack grows down)
};

ThreadStackBounds readStackBounds() {
  ThreadStackBounds bounds;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
    bounds.known = true;
    bounds.low = static_cast<const char*>(addr);
  }
  pthread_attr_destroy(&attr);
  return bounds;
}

}  // namespace

void* regex_alloc(std::size_t size) { return Vxgc::systemAlloc(size == 0 ? 1 : size, 0); }

void regex_free(void* block) {
  if (block != nullptr) Vxgc::systemFree(block);
}

void regexSetStackCheckHook(RegexStackCheckHook hook) { stackCheckHook.store(hook); }

bool regexStackCheck() {
  if (RegexStackCheckHook hook = stackCheckHook.load(); hook != nullptr) hook();
  thread_local ThreadStackBounds bounds = readStackBounds();
  if (!bounds.known) return true;
  // The frame address follows the real machine stack even where ASan moves
  // locals to its fake stacks.
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  return here > bounds.low + kStackReserve;
}
