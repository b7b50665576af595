// net/transport/socket/socket_address.h: socket addresses as the kernel
// takes them, in the native layout with room for IPv6 (families AF_INET and
// AF_INET6), and the numeric text and port of the addresses the kernel
// reports for a descriptor. Invariant: an address record is valid exactly
// when it holds m_length bytes of a stored address; the bytes past them are
// zero, so records compare bytewise. No I/O besides getsockname and
// getpeername; no name resolution (address_resolution.h).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "player/core/sprax_string.h"

class CoreSocketAddress {
 public:
  virtual ~CoreSocketAddress() = default;
  // A textual form of the address; this platform gives none (empty text).
  [[nodiscard]] virtual SpraxString getText() const = 0;
  [[nodiscard]] virtual bool isValid() const = 0;
};

class PlatformSocketAddress : public CoreSocketAddress {
 public:
  // The largest address stored: an IPv6 socket address.
  static constexpr std::int32_t kCapacity = std::int32_t(sizeof(sockaddr_in6));

  PlatformSocketAddress() { clear(); }
  // A copy of source with its port replaced (network order); an invalid
  // source gives an invalid record.
  [[nodiscard]] static PlatformSocketAddress initWithPort(const PlatformSocketAddress& source, std::int32_t port);

  [[nodiscard]] SpraxString getText() const override { return SpraxString(""); }
  [[nodiscard]] bool isValid() const override { return m_valid; }

  // Stores length bytes of a kernel address; a length above kCapacity (or
  // below 0, or a null address) leaves the record invalid.
  void setSockaddr(const sockaddr* address, std::int32_t length);
  // The any-address with port 0 of AF_INET or AF_INET6; another family
  // leaves the record invalid.
  void setWildcard(std::int32_t family);
  // Valid AF_INET and AF_INET6 records take the port; others stay unchanged.
  void setPort(std::int32_t port);

  // Both invalid, or both valid with identical bytes (ports compared too).
  [[nodiscard]] static bool equals(const PlatformSocketAddress& a, const PlatformSocketAddress& b);
  // The same with both ports taken as 0.
  [[nodiscard]] static bool equalsIgnoringPort(const PlatformSocketAddress& a, const PlatformSocketAddress& b);

  [[nodiscard]] const sockaddr* address() const { return &m_addr.generic; }
  [[nodiscard]] std::int32_t family() const { return m_valid ? m_addr.generic.sa_family : AF_UNSPEC; }
  // The port in host order, 0 for an invalid record or another family.
  [[nodiscard]] std::int32_t port() const;

  bool m_valid = false;
  union Storage {
    sockaddr generic;
    sockaddr_in v4;
    sockaddr_in6 v6;
  } m_addr;
  std::int32_t m_length = 0;  // bytes of m_addr in use: 16 for IPv4, 28 for IPv6

 private:
  void clear();
};

// Room for the longest numeric address text with its terminating NUL.
constexpr std::size_t kSocketAddressTextCapacity = 64;
// The numeric text of an AF_INET or AF_INET6 address (no scope) into text,
// its port in host order, and its family as the answer. A null address or
// another family gives empty text, port 0 and 0. No allocation.
std::int32_t socketAddressText(const sockaddr* address, char (&text)[kSocketAddressTextCapacity], std::int32_t& port);
// The numeric text of an AF_INET or AF_INET6 address (no scope), its port in
// host order and (when asked) its family. Another family gives empty text,
// port 0 and family 0; the answer is true in every case.
bool socketAddressToText(const sockaddr* address, SpraxString& text, std::int32_t& port, std::int32_t* family);
// socketAddressToText of the descriptor's local (getsockname) or peer
// (getpeername) address. False, with empty text and port 0, for descriptor
// -1 or when the kernel call fails.
bool getSocketLocalAddress(int descriptor, SpraxString& text, std::int32_t& port, std::int32_t* family);
bool getSocketPeerAddress(int descriptor, SpraxString& text, std::int32_t& port, std::int32_t* family);
