// net/transport/socket/primitive_socket_udp.h: the datagram (UDP) socket of
// the proxy discovery and the peer-to-peer transport, over the BSD
// interface: non-blocking once opened, with a 256 KB receive buffer,
// broadcast, address reuse and multicast membership. Invariant: m_fd is -1
// exactly when no descriptor is held. No lock: its users serialise access.
#pragma once

#include <cstdint>

#include "net/transport/socket/socket_address.h"

class CorePrimitiveSocketUDP {
 public:
  virtual ~CorePrimitiveSocketUDP() = default;
  [[nodiscard]] virtual bool isOpen() const = 0;
  virtual bool close() = 0;
  virtual std::int32_t receiveFrom(void* buffer, std::int32_t size, PlatformSocketAddress& from) = 0;
  virtual std::int32_t sendTo(const void* data, std::int32_t length, const PlatformSocketAddress& to) = 0;
  virtual std::int32_t broadcast(const void* data, std::int32_t length, std::int32_t port) = 0;
  // What a platform without these answers.
  virtual bool open(std::int32_t family) { return false; }
  virtual bool bind(const PlatformSocketAddress& address) { return false; }
  virtual bool setReuseAddress(bool on) { return false; }
  virtual bool setMulticastMembership(bool join, const PlatformSocketAddress& group) { return false; }
  [[nodiscard]] virtual std::int32_t getLocalPort() { return 0; }
};

class PlatformPrimitiveSocketUDP : public CorePrimitiveSocketUDP {
 public:
  PlatformPrimitiveSocketUDP() = default;
  PlatformPrimitiveSocketUDP(const PlatformPrimitiveSocketUDP&) = delete;
  PlatformPrimitiveSocketUDP& operator=(const PlatformPrimitiveSocketUDP&) = delete;
  ~PlatformPrimitiveSocketUDP() override { close(); }

  [[nodiscard]] bool isOpen() const override { return m_fd != -1; }
  // Makes a descriptor of the family (AF_INET or AF_INET6) when none is
  // held; then, open or not before, non-blocking with a 262,144-byte
  // receive buffer. False only when no descriptor can be made.
  bool open(std::int32_t family) override;
  // Shuts down and closes; true when nothing was held or close succeeded.
  bool close() override;
  // recvfrom; the sender goes into from (invalid when nothing was read). A
  // blocking socket that reads 0 bytes answers -1.
  std::int32_t receiveFrom(void* buffer, std::int32_t size, PlatformSocketAddress& from) override;
  // sendto the stored address with broadcasting switched off; 0 when the
  // option cannot be set.
  std::int32_t sendTo(const void* data, std::int32_t length, const PlatformSocketAddress& to) override;
  // Only on a closed socket (else 0, nothing sent): opens an IPv4 datagram
  // descriptor with broadcasting on and sends to 255.255.255.255:port.
  std::int32_t broadcast(const void* data, std::int32_t length, std::int32_t port) override;
  // As broadcast, to the given IPv4 address (host order) in place of
  // 255.255.255.255.
  std::int32_t broadcastTo(const void* data, std::int32_t length, std::uint32_t ipv4, std::int32_t port);
  // Shuts both directions down and keeps the descriptor: a receive blocked
  // on another thread returns at once, and the descriptor cannot be reused
  // under it until its owner closes it.
  void shutdownBoth();
  bool bind(const PlatformSocketAddress& address) override;
  // SO_REUSEADDR and SO_REUSEPORT; false when not open or either fails.
  bool setReuseAddress(bool on) override;
  // Joins or leaves a multicast group of the socket's family on any
  // interface; false when not open, for a group of the other family, or when
  // the kernel refuses.
  bool setMulticastMembership(bool join, const PlatformSocketAddress& group) override;
  // The local IPv4 port; 0 when unknown or not IPv4.
  [[nodiscard]] std::int32_t getLocalPort() override;

  std::int32_t m_family = 0;  // the family given to open
  int m_fd = -1;
  bool m_blocking = true;  // false once open
};
