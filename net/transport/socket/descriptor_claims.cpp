// net/transport/socket/descriptor_claims.cpp: claims on socket descriptors.
#include "net/transport/socket/descriptor_claims.h"

#include <sys/socket.h>
#include <unistd.h>

// Counts the claims on each descriptor under one lock, so claim, release and close cannot
// interleave. Close swaps the socket's number for -1; the last release then sees the mismatch and
// closes the descriptor.
int DescriptorClaims::claim(const std::atomic<std::int32_t>& socketFd) {
  std::lock_guard<std::mutex> lock(m_lock);
  const int fd = socketFd.load();
  if (fd == -1) return -1;
  for (Claimed& claimed : m_claimed) {
    if (claimed.fd != fd) continue;
    ++claimed.count;
    return fd;
  }
  m_claimed.push_back(Claimed{fd, 1});
  return fd;
}

void DescriptorClaims::release(const std::atomic<std::int32_t>& socketFd, int fd) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (std::size_t i = 0; i < m_claimed.size(); ++i) {
    if (m_claimed[i].fd != fd) continue;
    if (--m_claimed[i].count > 0) return;
    m_claimed.erase(m_claimed.begin() + std::ptrdiff_t(i));
    if (socketFd.load() != fd) ::close(fd);  // closed meanwhile: left to us
    return;
  }
}

bool DescriptorClaims::close(std::atomic<std::int32_t>& socketFd) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The swap makes a repeated close find -1 and return false instead of closing the same number
  // twice.
  const int fd = socketFd.exchange(-1);
  if (fd == -1) return false;
  // close alone does not wake a thread blocked on the descriptor.
  shutdown(fd, SHUT_RDWR);
  // A claimed descriptor stays open, so its number cannot be reissued before release compares it.
  for (const Claimed& claimed : m_claimed)
    if (claimed.fd == fd) return true;
  return ::close(fd) == 0;
}
