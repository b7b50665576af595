// platform/host/critical_section.h: the platform's recursive critical
// sections. A section held by a thread is registered on that thread's enter
// frame (from its first entry to its last exit), so an out-of-memory abort
// releases it, all recursion levels, before unwinding. Invariant: owner and
// depth change only on the owning thread, and depth > 0 exactly while held.
#pragma once
#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "gc/enter_frame.h"

class CoreCriticalSectionBase : public Vxgc::AbortUnwindObject {
 public:
  CoreCriticalSectionBase() = default;
  CoreCriticalSectionBase(const CoreCriticalSectionBase&) = delete;
  CoreCriticalSectionBase& operator=(const CoreCriticalSectionBase&) = delete;

  void enter();
  [[nodiscard]] bool tryEnter();
  // Does nothing on a thread that no longer holds the section: an abort
  // released it, and the scopes it unwound through still call leave().
  void leave();
  // Releases every recursion level and leaves the thread's enter frame.
  void unwind() override;

  [[nodiscard]] bool isHeldByCurrentThread() const;
  [[nodiscard]] std::uint32_t recursionDepth() const { return depth; }

 protected:
  virtual void lockPlatform() = 0;
  [[nodiscard]] virtual bool tryLockPlatform() = 0;
  virtual void unlockPlatform() = 0;

 private:
  void acquired();
  void releaseAll();

  std::atomic<pthread_t> owner{0};
  std::uint32_t depth = 0;
  Vxgc::EnterFrame* registeredFrame = nullptr;
};

// A critical section over a POSIX mutex.
class PlatformCriticalSection : public CoreCriticalSectionBase {
 public:
  PlatformCriticalSection() { pthread_mutex_init(&mutex, nullptr); }
  ~PlatformCriticalSection() override { pthread_mutex_destroy(&mutex); }

 protected:
  void lockPlatform() override { pthread_mutex_lock(&mutex); }
  bool tryLockPlatform() override { return pthread_mutex_trylock(&mutex) == 0; }
  void unlockPlatform() override { pthread_mutex_unlock(&mutex); }

 private:
  pthread_mutex_t mutex;
};

// Holds a section for a scope.
class CriticalSectionScope {
 public:
  explicit CriticalSectionScope(CoreCriticalSectionBase& section) : section(section) { section.enter(); }
  ~CriticalSectionScope() { section.leave(); }
  CriticalSectionScope(const CriticalSectionScope&) = delete;
  CriticalSectionScope& operator=(const CriticalSectionScope&) = delete;

 private:
  CoreCriticalSectionBase& section;
};
