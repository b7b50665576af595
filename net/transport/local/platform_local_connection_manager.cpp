// net/transport/local/platform_local_connection_manager.cpp: the scopes'
// semaphores and lock depths, and the manager's segment.
#include "net/transport/local/platform_local_connection_manager.h"

#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "net/transport/local/shared_memory_registry.h"
#include "platform/host/clock.h"

namespace {

// One semaphore per scope for the whole process, starting at 1.
struct ScopeSemaphore {
  sem_t semaphore;
  bool ready;
  ScopeSemaphore() { ready = sem_init(&semaphore, 0, 1) == 0; }
};

ScopeSemaphore& scopeSemaphore(bool perUser) {
  static ScopeSemaphore scopes[2];
  return scopes[perUser ? 1 : 0];
}

// This thread's lock depth of each scope.
long& lockDepth(bool perUser) {
  thread_local long depths[2] = {0, 0};
  return depths[perUser ? 1 : 0];
}

// Waits at most kLockWaitMs of real time (whatever clock the host gives the
// player): a holder that never posts costs a failed lock, not a hang. The
// deadline is on the realtime clock, the one sem_timedwait (which the
// thread sanitizer understands) takes.
bool waitBounded(sem_t& semaphore) {
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += PlatformLocalConnectionManager::kLockWaitMs / 1000;
  deadline.tv_nsec += (PlatformLocalConnectionManager::kLockWaitMs % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  for (;;) {
    if (sem_timedwait(&semaphore, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::uint32_t PlatformLocalConnectionManager::scopeKey(bool perUser) {
  return perUser ? hashUserId(std::uint32_t(::getuid())) : kSharedKey;
}

PlatformLocalConnectionManager::PlatformLocalConnectionManager(CorePlayer* player, bool perUser)
    : LocalConnectionManager(player), m_perUser(perUser) {
  ScopeSemaphore& scope = scopeSemaphore(perUser);
  if (!scope.ready) return;
  m_hasSemaphore = true;
  // A thread that holds the scope's lock already (another player's manager
  // of the scope, made from its status call) does not wait for itself.
  const bool held = lockDepth(perUser) > 0;
  if (!held && !waitBounded(scope.semaphore)) return;
  bool inUse = false;
  m_hasSegmentId = sharedMemoryOpen(&m_segmentId, scopeKey(perUser), kSegmentSize, perUser, inUse);
  if (m_hasSegmentId) {
    m_attached = sharedMemoryAttach(m_segmentId);
    if (m_attached != nullptr) {
      setMemory(m_attached, !inUse);
      if (!isValid()) {
        static_cast<void>(sharedMemoryDetach(m_attached));
        setMemory(nullptr, false);
        m_attached = nullptr;
      }
    }
    if (m_attached == nullptr) sharedMemoryRemoveIfUnused(&m_segmentId);
  }
  if (!held) sem_post(&scope.semaphore);
}

PlatformLocalConnectionManager::~PlatformLocalConnectionManager() {
  closeAll();
  if (m_attached == nullptr) return;
  // Leaving and removing under the lock: a manager being made meanwhile
  // either finds the segment attached or makes a fresh one.
  ScopeSemaphore& scope = scopeSemaphore(m_perUser);
  const bool locked = lockDepth(m_perUser) == 0 && waitBounded(scope.semaphore);
  static_cast<void>(sharedMemoryDetach(m_attached));
  setMemory(nullptr, false);
  m_attached = nullptr;
  sharedMemoryRemoveIfUnused(&m_segmentId);
  if (locked) sem_post(&scope.semaphore);
}

long PlatformLocalConnectionManager::lock() {
  if (m_attached == nullptr || !m_hasSegmentId) return 0;
  long& depth = lockDepth(m_perUser);
  if (depth == 0 && (!m_hasSemaphore || !waitBounded(scopeSemaphore(m_perUser).semaphore))) return 0;
  // Also inside a lock another manager of the scope took on this thread:
  // this manager's own time would be that of its last lock.
  m_lockTime = std::uint32_t(getMillisecondClock());
  return ++depth;
}

void PlatformLocalConnectionManager::unlock() {
  if (!m_hasSegmentId) return;
  long& depth = lockDepth(m_perUser);
  if (depth <= 1) {
    if (depth == 1) sem_post(&scopeSemaphore(m_perUser).semaphore);
    depth = 0;
    return;
  }
  --depth;
}
