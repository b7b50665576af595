// net/transport/socket/descriptor_claims.h: DescriptorClaims, the rule that
// keeps a descriptor number from being reused under a thread that works on
// it. A worker claims the socket's descriptor before a blocking call and
// releases it after; a close meanwhile shuts the descriptor down (waking
// the worker) and clears the socket's number, but the last claim closes the
// descriptor itself, so the kernel cannot hand its number to another file
// while a call may still be made on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class DescriptorClaims {
 public:
  // The socket's descriptor, claimed; -1 (nothing claimed) when it has none.
  [[nodiscard]] int claim(const std::atomic<std::int32_t>& socketFd);
  // Ends a claim; closes the descriptor when the socket closed it meanwhile
  // and this was its last claim.
  void release(const std::atomic<std::int32_t>& socketFd, int fd);
  // Takes the socket's descriptor away: shut down at once, closed now or by
  // its last claim. False when there was none; else whether close succeeded
  // (true when it is left to a claim).
  bool close(std::atomic<std::int32_t>& socketFd);

 private:
  struct Claimed {
    int fd;
    std::int32_t count;
  };
  std::mutex m_lock;
  std::vector<Claimed> m_claimed;
};

// A claim for one scope.
class ClaimedDescriptor {
 public:
  ClaimedDescriptor(DescriptorClaims& claims, const std::atomic<std::int32_t>& socketFd)
      : m_claims(claims), m_socketFd(socketFd), m_fd(claims.claim(socketFd)) {}
  ~ClaimedDescriptor() {
    if (m_fd != -1) m_claims.release(m_socketFd, m_fd);
  }
  ClaimedDescriptor(const ClaimedDescriptor&) = delete;
  ClaimedDescriptor& operator=(const ClaimedDescriptor&) = delete;
  [[nodiscard]] int fd() const { return m_fd; }

 private:
  DescriptorClaims& m_claims;
  const std::atomic<std::int32_t>& m_socketFd;
  int m_fd;
};
