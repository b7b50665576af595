// net/transport/local/platform_local_connection_manager.h: the platform half
// of a local-connection manager: its scope's segment (from the process's
// registry), the scope's lock and the clock. The lock is a process-private
// semaphore per scope, recursive per thread through a per-scope depth that
// every manager of the scope on the thread shares; a wait longer than
// kLockWaitMs counts as a failed lock. Without a segment every lock fails,
// so the manager does nothing.
#pragma once

#include <cstdint>

#include "net/transport/local/local_connection_manager.h"

class PlatformLocalConnectionManager final : public LocalConnectionManager {
 public:
  static constexpr std::uint32_t kSharedKey = 0x53414E44;  // "SAND"
  static constexpr std::uint32_t kStaleTimeoutMs = 300;
  static constexpr std::int64_t kLockWaitMs = 2000;

  PlatformLocalConnectionManager(CorePlayer* player, bool perUser);
  // Closes the listeners, then leaves the segment (removed when nobody else
  // is attached).
  ~PlatformLocalConnectionManager() override;

  long lock() override;
  void unlock() override;
  [[nodiscard]] std::uint32_t getLockTime() override { return m_lockTime; }
  [[nodiscard]] std::uint32_t getStaleTimeout() override { return kStaleTimeoutMs; }

  [[nodiscard]] bool hasSegment() const { return m_attached != nullptr; }
  // The segment key of the scope (per user: hashUserId of the user id).
  [[nodiscard]] static std::uint32_t scopeKey(bool perUser);

 private:
  std::uint8_t* m_attached = nullptr;
  std::uint32_t m_lockTime = 0;
  bool m_hasSemaphore = false;
  int m_segmentId = 0;
  bool m_hasSegmentId = false;
  bool m_perUser;
};
