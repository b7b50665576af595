// gc/vmpi_spin_lock.h: the memory manager's only lock type, a word that is
// zero when free. Never recursive: code that must be re-entrant records an
// owner thread beside the lock. Waiters spin briefly, then yield the processor,
// since the holder may be descheduled on a machine with only two cores.
#pragma once
#include <atomic>
#include <cstdint>

#include <sched.h>

struct vmpi_spin_lock_t {
  std::atomic<std::uint32_t> lock{0};
};

inline void vmpiLockInit(vmpi_spin_lock_t* l) { l->lock.store(0, std::memory_order_relaxed); }

// True when the lock was free and is now held by the caller.
[[nodiscard]] inline bool vmpiLockTestAndAcquire(vmpi_spin_lock_t* l) {
  return l->lock.load(std::memory_order_relaxed) == 0 &&
         l->lock.exchange(1, std::memory_order_acquire) == 0;
}

inline void vmpiLockAcquire(vmpi_spin_lock_t* l) {
  for (unsigned spins = 0; !vmpiLockTestAndAcquire(l); ++spins) {
    if (spins >= 64) {
      sched_yield();
      spins = 0;
    }
  }
}

inline void vmpiLockRelease(vmpi_spin_lock_t* l) { l->lock.store(0, std::memory_order_release); }

[[nodiscard]] inline bool vmpiLockIsHeld(const vmpi_spin_lock_t* l) {
  return l->lock.load(std::memory_order_relaxed) != 0;
}
