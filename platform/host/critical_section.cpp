// platform/host/critical_section.cpp
#include "platform/host/critical_section.h"

#include <cassert>

// Only the holder stores its own handle into owner, and clears it before
// unlocking, so no other thread can see its own handle there. That needs no
// ordering beyond the mutex's own: owner's accesses are relaxed (a fenced
// store on every entry and exit cost each post of a message two full
// barriers).
bool CoreCriticalSectionBase::isHeldByCurrentThread() const {
  return owner.load(std::memory_order_relaxed) == pthread_self();
}

void CoreCriticalSectionBase::acquired() {
  owner.store(pthread_self(), std::memory_order_relaxed);
  depth = 1;
  registeredFrame = Vxgc::EnterFrame::current();
  if (registeredFrame != nullptr) registeredFrame->addAbortUnwindObject(this);
}

void CoreCriticalSectionBase::enter() {
  if (isHeldByCurrentThread()) {
    ++depth;
    return;
  }
  lock();
  acquired();
}

bool CoreCriticalSectionBase::tryEnter() {
  if (isHeldByCurrentThread()) {
    ++depth;
    return true;
  }
  if (!tryLock()) return false;
  acquired();
  return true;
}

void CoreCriticalSectionBase::releaseAll() {
  forgetHolder();
  unlock();
}

void CoreCriticalSectionBase::forgetHolder() {
  if (registeredFrame != nullptr) registeredFrame->removeAbortUnwindObject(this);
  registeredFrame = nullptr;
  depth = 0;
  owner.store(0, std::memory_order_relaxed);
}

void CoreCriticalSectionBase::leave() {
  if (!isHeldByCurrentThread()) return;
  if (--depth == 0) releaseAll();
}

void CoreCriticalSectionBase::unwind() {
  assert(isHeldByCurrentThread() && "only the holder's frame lists the section");
  releaseAll();
}

CoreCriticalSectionBase::HolderState CoreCriticalSectionBase::suspendHolder() {
  assert(isHeldByCurrentThread() && "waiting needs the section held");
  const HolderState state{depth, registeredFrame};
  // Another thread may enter and register the section on its own frame while
  // this one waits, so it leaves this thread's frame for the wait.
  forgetHolder();
  return state;
}

void CoreCriticalSectionBase::resumeHolder(HolderState state) {
  owner.store(pthread_self(), std::memory_order_relaxed);
  depth = state.depth;
  registeredFrame = state.frame;
  if (registeredFrame != nullptr) registeredFrame->addAbortUnwindObject(this);
}

PlatformCriticalSection::~PlatformCriticalSection() {
  if (isHeldByCurrentThread()) forgetHolder();
  if (fMutexValid && pthread_mutex_trylock(&fMutex) == 0) {
    pthread_mutex_unlock(&fMutex);
    pthread_mutex_destroy(&fMutex);
  }
  fMutexValid = false;
}

void PlatformCriticalSection::lock() {
  if (fMutexValid) pthread_mutex_lock(&fMutex);
}

bool PlatformCriticalSection::tryLock() { return !fMutexValid || pthread_mutex_trylock(&fMutex) == 0; }

void PlatformCriticalSection::unlock() {
  if (fMutexValid) pthread_mutex_unlock(&fMutex);
}
