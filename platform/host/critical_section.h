// platform/host/critical_section.h: the platform's recursive critical
// sections. A section held by a thread is registered on that thread's enter
// frame (from its first entry under the frame to its last exit), so an
// out-of-memory abort releases it, all recursion levels, before unwinding.
// Invariant: owner and depth change only on the owning thread, and depth > 0
// exactly while held. Every lock that may be held across a managed allocation
// is one of these, entered and left with enter() and leave().
//
// Recursion is counted here over a plain (non-recursive) mutex, so a try-lock
// by the holder itself fails: a section is never destroyed while any thread,
// the destroying one included, holds it.
#pragma once
#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "gc/enter_frame.h"

class Condition;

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
  // Whether the section is linked into an enter frame's abort list.
  [[nodiscard]] bool isRegisteredWithFrame() const { return registeredFrame != nullptr; }

 protected:
  virtual void lock() = 0;
  [[nodiscard]] virtual bool tryLock() = 0;
  virtual void unlock() = 0;
  // For a destructor that finds the section still held by its own thread: the
  // frame must not keep a pointer to a section that is going away.
  void forgetHolder();

 private:
  friend class Condition;
  // What a holder gives up while it waits on a condition, and takes back.
  struct HolderState {
    std::uint32_t depth;
    Vxgc::EnterFrame* frame;
  };
  HolderState suspendHolder();
  void resumeHolder(HolderState state);

  void acquired();
  void releaseAll();

  std::atomic<pthread_t> owner{0};
  std::uint32_t depth = 0;
  Vxgc::EnterFrame* registeredFrame = nullptr;
};

// A critical section over a POSIX mutex. When the mutex cannot be created the
// section locks nothing (its counting and registration still happen).
class PlatformCriticalSection : public CoreCriticalSectionBase {
 public:
  PlatformCriticalSection() { fMutexValid = pthread_mutex_init(&fMutex, nullptr) == 0; }
  // Destroys the mutex only when a try-lock succeeds: a section that a thread
  // still holds keeps its mutex (and the memory it lives in is the caller's
  // concern).
  ~PlatformCriticalSection() override;

  [[nodiscard]] bool isValid() const { return fMutexValid; }

 protected:
  void lock() override;
  bool tryLock() override;
  void unlock() override;

 private:
  friend class Condition;
  pthread_mutex_t fMutex;
  bool fMutexValid = false;
};

// The lock member of the player and of worker threads.
class TMutex {
 public:
  void enter() { fCriticalSection.enter(); }
  void leave() { fCriticalSection.leave(); }
  [[nodiscard]] PlatformCriticalSection& section() { return fCriticalSection; }

 private:
  PlatformCriticalSection fCriticalSection;
};

// Holds a section for a scope.
class CriticalSectionScope {
 public:
  explicit CriticalSectionScope(CoreCriticalSectionBase& section) : section(section) { section.enter(); }
  explicit CriticalSectionScope(TMutex& mutex) : CriticalSectionScope(mutex.section()) {}
  ~CriticalSectionScope() { section.leave(); }
  CriticalSectionScope(const CriticalSectionScope&) = delete;
  CriticalSectionScope& operator=(const CriticalSectionScope&) = delete;

 private:
  CoreCriticalSectionBase& section;
};
