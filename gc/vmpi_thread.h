// gc/vmpi_thread.h: the porting layer's threads: thread-local keys and the
// GCThreadLocal slot over them, the current thread's handle, the interval
// timer thread (the only thread the memory manager and the VM core start),
// and the machine stack's bounds for conservative scanning.
#pragma once
#include <atomic>
#include <cassert>
#include <cstdint>

#include <pthread.h>

using vmpi_thread_t = pthread_t;
using vmpi_tls_key_t = pthread_key_t;

bool vmpiTlsCreate(vmpi_tls_key_t* key);
void vmpiTlsDestroy(vmpi_tls_key_t key);
void* vmpiTlsGetValue(vmpi_tls_key_t key);
bool vmpiTlsSetValue(vmpi_tls_key_t key, void* value);
// Never 0 for a live thread on Linux, so 0 can stand for "no thread".
vmpi_thread_t vmpiCurrentThread();

// One pointer per thread. The creating thread starts with null; other threads
// see null until they store.
template <typename T>
class GCThreadLocal {
  static_assert(sizeof(T) <= sizeof(void*), "one machine word");

 public:
  GCThreadLocal() {
    valid = vmpiTlsCreate(&tlsId);
    assert(valid && "out of thread-local keys");
    if (valid) vmpiTlsSetValue(tlsId, nullptr);
  }
  ~GCThreadLocal() {
    if (valid) vmpiTlsDestroy(tlsId);
  }
  GCThreadLocal(const GCThreadLocal&) = delete;
  GCThreadLocal& operator=(const GCThreadLocal&) = delete;

  [[nodiscard]] T get() const { return valid ? T(vmpiTlsGetValue(tlsId)) : T(); }
  void set(T value) {
    if (valid) vmpiTlsSetValue(tlsId, (void*)value);
  }

 private:
  bool valid = false;
  vmpi_tls_key_t tlsId{};
};

struct vmpiIntervalTimer;

// Starts a thread that stores 1 into *flag every `milliseconds`. The flag is
// atomic because the owner reads and clears it on another thread. Returns
// null when no thread can be started.
vmpiIntervalTimer* vmpiStartIntervalTimer(std::uint32_t milliseconds, std::atomic<std::int32_t>* flag);
// Stops and joins the thread and frees the record. The thread may store into
// the flag once more while it finishes its sleep: keep the flag alive until
// this returns.
void vmpiStopIntervalTimer(vmpiIntervalTimer* timer);

// The highest address of the calling thread's stack; the stack grows down.
void* vmpiGetStackBase();
// The lowest usable address of the calling thread's stack; null when the
// system does not tell.
void* vmpiGetStackLow();
// Both of the above from one query (for the main thread the system reads the
// process's memory map for each); false, with both null, when the system
// does not tell.
bool vmpiGetStackBounds(void** low, void** base);

using vmpiStackVisitor = void (*)(void* stackTop, void* data);
// Spills every callee-saved register into this call's stack frame, then calls
// visit(stackTop, data) with a stack position (a multiple of 8) below that
// frame, so [stackTop, stack base) holds every pointer the thread holds.
void vmpiCallWithRegistersSaved(vmpiStackVisitor visit, void* data);
