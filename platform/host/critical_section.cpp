// platform/host/critical_section.cpp
#include "platform/host/critical_section.h"

#include <cassert>

// Only the holder stores its own handle into owner, and clears it before
// unlocking, so no other thread can see its own handle there.
bool CoreCriticalSectionBase::isHeldByCurrentThread() const { return owner.load() == pthread_self(); }

void CoreCriticalSectionBase::acquired() {
  owner.store(pthread_self());
  depth = 1;
  registeredFrame = Vxgc::EnterFrame::current();
  if (registeredFrame != nullptr) registeredFrame->addAbortUnwindObject(this);
}

void CoreCriticalSectionBase::enter() {
  if (isHeldByCurrentThread()) {
    ++depth;
    return;
  }
  lockPlatform();
  acquired();
}

bool CoreCriticalSectionBase::tryEnter() {
  if (isHeldByCurrentThread()) {
    ++depth;
    return true;
  }
  if (!tryLockPlatform()) return false;
  acquired();
  return true;
}

void CoreCriticalSectionBase::releaseAll() {
  if (registeredFrame != nullptr) registeredFrame->removeAbortUnwindObject(this);
  registeredFrame = nullptr;
  depth = 0;
  owner.store(0);
  unlockPlatform();
}

void CoreCriticalSectionBase::leave() {
  if (!isHeldByCurrentThread()) return;
  if (--depth == 0) releaseAll();
}

void CoreCriticalSectionBase::unwind() {
  assert(isHeldByCurrentThread() && "only the holder's frame lists the section");
  releaseAll();
}
