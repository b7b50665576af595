// net/transport/socket/primitive_socket_udp.cpp: the BSD datagram socket.
#include "net/transport/socket/primitive_socket_udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "net/transport/socket/primitive_socket_tcp.h"

namespace {

constexpr int kReceiveBufferBytes = 262144;

bool setIntOption(int fd, int level, int name, std::int32_t value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

bool PlatformPrimitiveSocketUDP::open(std::int32_t family) {
  // Kept for setMulticastMembership, which picks the IPv4 or IPv6 request by it.
  m_family = family;
  // A descriptor already held is kept with its binding and memberships; only its mode and buffer
  // size are set again below.
  if (m_fd == -1) {
    const int fd = createSocketDescriptor(family, SOCK_DGRAM, IPPROTO_UDP);
    if (fd == -1) return false;
    m_fd = fd;
  }
  m_blocking = false;
  // The current flags are read first so that adding O_NONBLOCK does not clear the others.
  const int flags = fcntl(m_fd, F_GETFL);
  if (flags != -1) fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
  // The size is a request that the kernel may limit, so its result does not decide whether open
  // succeeds.
  static_cast<void>(setIntOption(m_fd, SOL_SOCKET, SO_RCVBUF, kReceiveBufferBytes));
  return true;
}

bool PlatformPrimitiveSocketUDP::close() {
  if (m_fd == -1) return true;
  shutdown(m_fd, SHUT_RDWR);
  // m_fd is reset even when close reports an error, because the number may already belong to
  // another file and must not be closed again.
  const bool closed = ::close(m_fd) == 0;
  m_fd = -1;
  return closed;
}

std::int32_t PlatformPrimitiveSocketUDP::receiveFrom(void* buffer, std::int32_t size, PlatformSocketAddress& from) {
  PlatformSocketAddress::Storage sender{};
  socklen_t length = sizeof sender;
  const auto received = recvfrom(m_fd, buffer, std::size_t(size < 0 ? 0 : size), 0, &sender.generic, &length);
  if (received >= 0) {
    from.setSockaddr(&sender.generic, std::int32_t(length));
  } else {
    // Clearing the sender keeps a caller from taking the previous datagram's address for this
    // one's.
    from.setSockaddr(nullptr, 0);
  }
  // An empty datagram is legal in UDP. After open the flag is false, so its 0 reaches the caller,
  // with the sender filled in.
  if (received == 0 && m_blocking) return -1;
  return std::int32_t(received);
}

std::int32_t PlatformPrimitiveSocketUDP::sendTo(const void* data, std::int32_t length,
                                                const PlatformSocketAddress& to) {
  // With the option off, the kernel refuses a broadcast address as destination. A 0 here means the
  // send was not attempted; a kernel failure of sendto gives -1.
  if (!setIntOption(m_fd, SOL_SOCKET, SO_BROADCAST, 0)) return 0;
  return std::int32_t(sendto(m_fd, data, std::size_t(length < 0 ? 0 : length), MSG_NOSIGNAL, to.address(),
                             socklen_t(to.m_length)));
}

std::int32_t PlatformPrimitiveSocketUDP::broadcast(const void* data, std::int32_t length, std::int32_t port) {
  return broadcastTo(data, length, INADDR_BROADCAST, port);
}

void PlatformPrimitiveSocketUDP::shutdownBoth() {
  if (m_fd != -1) shutdown(m_fd, SHUT_RDWR);
}

std::int32_t PlatformPrimitiveSocketUDP::broadcastTo(const void* data, std::int32_t length, std::uint32_t ipv4,
                                                     std::int32_t port) {
  // The descriptor made below stays open after the send, so a second broadcast returns 0 until
  // close is called. A following open keeps that descriptor and makes it non-blocking.
  if (m_fd != -1) return 0;
  close();
  m_fd = createSocketDescriptor(AF_INET, SOCK_DGRAM, 0);
  if (m_fd == -1) return 0;
  if (!setIntOption(m_fd, SOL_SOCKET, SO_BROADCAST, 1)) return 0;
  sockaddr_in everyone{};
  everyone.sin_family = AF_INET;
  everyone.sin_port = htons(std::uint16_t(port));
  // Example: 0xC0A801FF in host order becomes the bytes 192, 168, 1, 255 in network order.
  everyone.sin_addr.s_addr = htonl(ipv4);
  return std::int32_t(sendto(m_fd, data, std::size_t(length < 0 ? 0 : length), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&everyone), sizeof everyone));
}

bool PlatformPrimitiveSocketUDP::bind(const PlatformSocketAddress& address) {
  return ::bind(m_fd, address.address(), socklen_t(address.m_length)) == 0;
}

bool PlatformPrimitiveSocketUDP::setReuseAddress(bool on) {
  if (m_fd == -1) return false;
  // Both options are tried before the results are combined, so a failure of the first does not
  // skip the second. They matter to bind, so set them before it.
  const bool address = setIntOption(m_fd, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
  const bool port = setIntOption(m_fd, SOL_SOCKET, SO_REUSEPORT, on ? 1 : 0);
  return address && port;
}

bool PlatformPrimitiveSocketUDP::setMulticastMembership(bool join, const PlatformSocketAddress& group) {
  if (m_fd == -1) return false;
  if (m_family == AF_INET6) {
    if (group.family() != AF_INET6) return false;
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = group.m_addr.v6.sin6_addr;
    request.ipv6mr_interface = 0;
    return setsockopt(m_fd, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &request, sizeof request) == 0;
  }
  // A family of 0 also takes this path, matching createSocketDescriptor, which makes an IPv4
  // socket for it.
  if (group.family() != AF_INET) return false;
  ip_mreq request{};
  request.imr_multiaddr = group.m_addr.v4.sin_addr;
  request.imr_interface.s_addr = htonl(INADDR_ANY);
  return setsockopt(m_fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request, sizeof request) == 0;
}

std::int32_t PlatformPrimitiveSocketUDP::getLocalPort() {
  PlatformSocketAddress::Storage local{};
  socklen_t length = sizeof local;
  // The family test guards the IPv4 view read below; an IPv6 socket therefore gives 0, as does a
  // closed one, for which getsockname fails.
  if (getsockname(m_fd, &local.generic, &length) != 0 || local.generic.sa_family != AF_INET) return 0;
  return ntohs(local.v4.sin_port);
}
