// net/transport/socket/platform_datagram_socket.cpp: the BSD datagram socket
// of the script datagram sockets.
#include "net/transport/socket/platform_datagram_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <thread>
#include <utility>

#include "net/transport/socket/poll_wait.h"
#include "net/transport/socket/socket_address.h"

namespace {

bool setIPv6Only(int fd) {
  const int on = 1;
  return setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0;
}

}  // namespace

bool PlatformDatagramSocket::bind(const addrinfo* list) {
  if (m_fd != -1 || list == nullptr) return false;
  const bool ipv6Only = list->ai_family == AF_INET6;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    const int fd = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd == -1) continue;
    if (ipv6Only && !setIPv6Only(fd)) {
      ::close(fd);
      continue;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::bind(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
      ::close(fd);
      continue;
    }
    m_fd = fd;
    m_localAddressChanges.fetch_add(1, std::memory_order_release);
    return true;
  }
  return false;
}

bool PlatformDatagramSocket::connect(const addrinfo* list) {
  const ClaimedDescriptor claimed(m_claims, m_fd);
  const int fd = claimed.fd();
  if (fd == -1 || list == nullptr) return false;
  // Each attempt, even a failed one, may have given the socket a local
  // address of the route's: the receiving thread reads it again.
  bool connected = false;
  for (const addrinfo* entry = list; entry != nullptr && !connected; entry = entry->ai_next)
    connected = ::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0;
  m_localAddressChanges.fetch_add(1, std::memory_order_release);
  return connected;
}

std::int32_t PlatformDatagramSocket::send(const void* data, std::int32_t length, const addrinfo* list) {
  const ClaimedDescriptor claimed(m_claims, m_fd);
  const int fd = claimed.fd();
  if (fd == -1) return kSendFailed;
  const std::size_t size = std::size_t(length < 0 ? 0 : length);
  if (list == nullptr) {
    if (::send(fd, data, size, MSG_NOSIGNAL) >= 0) return kSent;
    return errno == EMSGSIZE ? kMessageTooLong : kSendFailed;
  }
  int lastError = 0;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (sendto(fd, data, size, MSG_NOSIGNAL, entry->ai_addr, entry->ai_addrlen) >= 0) return kSent;
    lastError = errno;
    if (lastError == EMSGSIZE) return kMessageTooLong;
  }
  return lastError == EMSGSIZE ? kMessageTooLong : kSendFailed;
}

std::int32_t PlatformDatagramSocket::receiveBatch(std::uint8_t* slots, std::int32_t slotCapacity,
                                                  Datagram* datagrams, std::int32_t count,
                                                  std::int32_t waitMilliseconds) {
  assert(count >= 1 && count <= kMaxBatch);
  datagrams[0] = Datagram{};
  const ClaimedDescriptor claimed(m_claims, m_fd);
  const int fd = claimed.fd();
  if (fd == -1) return 0;
  const std::size_t size = std::size_t(slotCapacity < 0 ? 0 : slotCapacity);
  iovec vectors[kMaxBatch];
  mmsghdr headers[kMaxBatch];
  // The kernel writes each sender and every size; the headers are set
  // again before each read, which rewrites the name lengths.
  const auto prepare = [&] {
    for (std::int32_t k = 0; k < count; ++k) {
      datagrams[k].source = PlatformSocketAddress::Storage{};
      vectors[k] = {slots + std::size_t(k) * size, size};
      headers[k] = mmsghdr{};
      headers[k].msg_hdr.msg_name = &datagrams[k].source.generic;
      headers[k].msg_hdr.msg_namelen = sizeof datagrams[k].source;
      headers[k].msg_hdr.msg_iov = &vectors[k];
      headers[k].msg_hdr.msg_iovlen = 1;
    }
  };
  // The last call emptied the queue: a sender still sending (on a shared
  // core it was set aside when its datagram woke this thread) goes on for a
  // moment, and what it sends is read in one call instead of each datagram
  // waking this thread again.
  if (std::exchange(m_nap, false)) std::this_thread::sleep_for(kDrainedNap);
  prepare();
  int received = recvmmsg(fd, headers, unsigned(count), MSG_DONTWAIT, nullptr);
  if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    datagrams[0] = Datagram{};
    return 0;
  }
  if (received <= 0) {
    // Nothing pending: wait. poll, not select: a descriptor number past
    // FD_SETSIZE must not write outside an fd_set.
    pollfd entry{fd, POLLIN, 0};
    if (pollWaitingOutSignals(&entry, 1, waitMilliseconds < 0 ? 0 : waitMilliseconds) <= 0) return 0;
    if (m_fd != fd) return 0;  // closed while waiting
    prepare();
    received = recvmmsg(fd, headers, unsigned(count), MSG_DONTWAIT, nullptr);
    if (received <= 0) {
      datagrams[0] = Datagram{};
      return 0;
    }
  }
  // A read that found fewer than it could take emptied the queue. A nap
  // follows only while the datagrams are small: the kernel's queue then
  // holds far more of them than a sender can make during the nap, so none
  // is dropped for it.
  bool small = true;
  for (int k = 0; k < received; ++k) {
    datagrams[k].length = std::int32_t(headers[k].msg_len);
    small = small && datagrams[k].length <= kNapDatagramSize;
  }
  m_nap = received < count && small;
  // The count is read before the address: a change during the read is seen
  // at the next call.
  const std::uint32_t changes = m_localAddressChanges.load(std::memory_order_acquire);
  if (!m_receivedLocalKnown || changes != m_receivedLocalChanges) {
    m_receivedLocal = PlatformSocketAddress::Storage{};
    socklen_t localLength = sizeof m_receivedLocal;
    if (getsockname(fd, &m_receivedLocal.generic, &localLength) != 0)
      m_receivedLocal = PlatformSocketAddress::Storage{};
    m_receivedLocalChanges = changes;
    m_receivedLocalKnown = true;
  }
  for (int k = 0; k < received; ++k) datagrams[k].destination = m_receivedLocal;
  return received;
}

bool PlatformDatagramSocket::close() { return m_claims.close(m_fd); }

bool PlatformDatagramSocket::getLocalAddress(SpraxString& text, std::int32_t* family) {
  std::int32_t port = 0;
  return getSocketLocalAddress(m_fd, text, port, family);
}

bool PlatformDatagramSocket::getRemoteAddress(SpraxString& text, std::int32_t* family) {
  std::int32_t port = 0;
  return getSocketPeerAddress(m_fd, text, port, family);
}

std::int32_t PlatformDatagramSocket::getLocalPort() {
  SpraxString text;
  std::int32_t port = 0;
  return getSocketLocalAddress(m_fd, text, port, nullptr) ? port : 0;
}

std::int32_t PlatformDatagramSocket::getRemotePort() {
  SpraxString text;
  std::int32_t port = 0;
  return getSocketPeerAddress(m_fd, text, port, nullptr) ? port : 0;
}
