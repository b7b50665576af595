// gc/vmpi_thread.cpp: POSIX threads and keys; the stack's base from
// pthread_getattr_np. The timer record comes from Vxgc::systemAlloc like every
// other unmanaged record.
#include "gc/vmpi_thread.h"

#include <new>

#include <unistd.h>

#include "gc/system_alloc.h"

bool vmpiTlsCreate(vmpi_tls_key_t* key) { return pthread_key_create(key, nullptr) == 0; }

void vmpiTlsDestroy(vmpi_tls_key_t key) { pthread_key_delete(key); }

void* vmpiTlsGetValue(vmpi_tls_key_t key) { return pthread_getspecific(key); }

bool vmpiTlsSetValue(vmpi_tls_key_t key, void* value) {
  return pthread_setspecific(key, value) == 0;
}

vmpi_thread_t vmpiCurrentThread() { return pthread_self(); }

struct vmpiIntervalTimer {
  std::uint32_t periodMicros;
  pthread_t thread;
  // Cleared by the owner to stop the thread.
  std::atomic<std::atomic<std::int32_t>*> flag;
};

namespace {

void* runIntervalTimer(void* arg) {
  auto* timer = static_cast<vmpiIntervalTimer*>(arg);
  while (timer->flag.load(std::memory_order_acquire) != nullptr) {
    usleep(timer->periodMicros);
    if (std::atomic<std::int32_t>* flag = timer->flag.load(std::memory_order_acquire))
      flag->store(1, std::memory_order_release);
  }
  return nullptr;
}

}  // namespace

vmpiIntervalTimer* vmpiStartIntervalTimer(std::uint32_t milliseconds,
                                          std::atomic<std::int32_t>* flag) {
  auto* timer = static_cast<vmpiIntervalTimer*>(Vxgc::systemAlloc(sizeof(vmpiIntervalTimer), 0));
  timer->periodMicros = milliseconds * 1000;
  new (&timer->flag) std::atomic<std::atomic<std::int32_t>*>(flag);
  if (pthread_create(&timer->thread, nullptr, runIntervalTimer, timer) != 0) {
    Vxgc::systemFree(timer);
    return nullptr;
  }
  return timer;
}

void vmpiStopIntervalTimer(vmpiIntervalTimer* timer) {
  if (timer == nullptr) return;
  timer->flag.store(nullptr, std::memory_order_release);
  pthread_join(timer->thread, nullptr);
  Vxgc::systemFree(timer);
}

bool vmpiGetStackBounds(void** low, void** base) {
  *low = *base = nullptr;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* start = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &start, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known) return false;
  *low = start;
  *base = static_cast<char*>(start) + size;
  return true;
}

void* vmpiGetStackBase() {
  void* low = nullptr;
  void* base = nullptr;
  static_cast<void>(vmpiGetStackBounds(&low, &base));
  return base;
}

void* vmpiGetStackLow() {
  void* low = nullptr;
  void* base = nullptr;
  static_cast<void>(vmpiGetStackBounds(&low, &base));
  return low;
}

namespace {

[[gnu::noinline]] void callWithStackTop(vmpiStackVisitor visit, void* data) {
  // The frame address lies below the caller's frame, where the registers
  // were spilled; it is also never on a sanitizer's fake stack.
  auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) & ~std::uintptr_t(7);
  visit(reinterpret_cast<void*>(top), data);
}

}  // namespace

[[gnu::noinline]] void vmpiCallWithRegistersSaved(vmpiStackVisitor visit, void* data) {
  // Makes this function save every callee-saved register in its frame.
  // setjmp is not used: glibc mangles the frame pointer it stores, which
  // would hide a pointer held in that register from a conservative scan.
  __builtin_unwind_init();
  callWithStackTop(visit, data);
  // Keeps the call above from becoming a tail call that drops this frame.
  asm volatile("" ::: "memory");
}
