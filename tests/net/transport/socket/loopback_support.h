// Loopback fixtures of the socket tests, made with the BSD calls directly so
// that a fault of the code under test cannot hide in them: a listening TCP
// socket, a bound UDP socket, a port nobody listens on, and the backlog the
// kernel keeps for a listening socket (read through NETLINK_SOCK_DIAG, as
// `ss` reads it). Tests reach 127.0.0.1 and ::1 only.
#pragma once

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace net_test {

// A descriptor closed on destruction.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset(int next = -1) {
    if (fd != -1) ::close(fd);
    fd = next;
  }
};

inline sockaddr_in loopbackV4(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

inline std::uint16_t boundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// A TCP listener on 127.0.0.1 with a port of the kernel's choice.
struct LoopbackListener {
  Descriptor socket{::socket(AF_INET, SOCK_STREAM, 0)};
  std::uint16_t port = 0;
  LoopbackListener() {
    const sockaddr_in address = loopbackV4(0);
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(socket.fd, 16) == 0)
      port = boundPort(socket.fd);
  }
  // The next connection, -1 when none.
  int accept() const { return ::accept(socket.fd, nullptr, nullptr); }
};

// A UDP socket bound to 127.0.0.1 with a port of the kernel's choice.
struct LoopbackDatagram {
  Descriptor socket{::socket(AF_INET, SOCK_DGRAM, 0)};
  std::uint16_t port = 0;
  LoopbackDatagram() {
    const sockaddr_in address = loopbackV4(0);
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      port = boundPort(socket.fd);
  }
  bool sendTo(std::uint16_t to, const void* data, std::size_t size) const {
    const sockaddr_in address = loopbackV4(to);
    return ::sendto(socket.fd, data, size, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
           ssize_t(size);
  }
};

// A loopback port with nobody listening: bound once, then released.
inline std::uint16_t refusedPort() {
  LoopbackListener listener;
  return listener.port;
}

// The accept-queue limit (the backlog) of the listening TCP socket of a
// family on a port; -1 when the kernel does not report one.
inline int listenBacklog(int family, std::uint16_t port) {
  Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG));
  if (netlink.fd == -1) return -1;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = std::uint8_t(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = 1u << 10;  // TCP_LISTEN
  if (::send(netlink.fd, &message, sizeof message, 0) != ssize_t(sizeof message)) return -1;
  alignas(nlmsghdr) char buffer[32768];
  while (true) {
    const ssize_t received = ::recv(netlink.fd, buffer, sizeof buffer, 0);
    if (received <= 0) return -1;
    const auto size = std::size_t(received);
    for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
      const auto* h = reinterpret_cast<const nlmsghdr*>(buffer + offset);
      if (h->nlmsg_len < sizeof(nlmsghdr) || offset + h->nlmsg_len > size) return -1;
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return -1;
      const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (ntohs(diag->id.idiag_sport) == port) return int(diag->idiag_wqueue);
      offset += NLMSG_ALIGN(h->nlmsg_len);
    }
  }
}

inline double millisecondsBetween(std::chrono::steady_clock::time_point start,
                                  std::chrono::steady_clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}
inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return millisecondsBetween(start, std::chrono::steady_clock::now());
}

}  // namespace net_test
