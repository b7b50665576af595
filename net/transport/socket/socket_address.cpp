// net/transport/socket/socket_address.cpp: socket address records and the
// numeric text of kernel addresses.
#include "net/transport/socket/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

#include "player/core/ip_address.h"

// Keeps socket addresses in a fixed-size record and turns addresses the kernel reports into
// numeric text and a host-order port. The setters start from a zeroed record and mark it valid
// last, so a refused input leaves it empty. Comparison relies on that zeroing. The descriptor
// lookups share one helper, which asks the kernel and passes the result through the text
// conversion.
void PlatformSocketAddress::clear() {
  m_valid = false;
  std::memset(&m_addr, 0, sizeof m_addr);
  m_length = 0;
}

PlatformSocketAddress PlatformSocketAddress::initWithPort(const PlatformSocketAddress& source, std::int32_t port) {
  PlatformSocketAddress copy = source;
  copy.setPort(port);
  return copy;
}

// The record is cleared before the copy, so a refused call also drops the earlier address, and the
// source must not point into this same record.
void PlatformSocketAddress::setSockaddr(const sockaddr* address, std::int32_t length) {
  clear();
  if (address == nullptr || length < 0 || length > kCapacity) return;
  std::memcpy(&m_addr, address, std::size_t(length));
  m_length = length;
  m_valid = true;
}

void PlatformSocketAddress::setWildcard(std::int32_t family) {
  clear();
  if (family == AF_INET) {
    m_addr.v4.sin_family = AF_INET;
    m_addr.v4.sin_addr.s_addr = htonl(INADDR_ANY);
    m_length = std::int32_t(sizeof(sockaddr_in));
  } else if (family == AF_INET6) {
    m_addr.v6.sin6_family = AF_INET6;
    m_addr.v6.sin6_addr = in6addr_any;
    m_length = std::int32_t(sizeof(sockaddr_in6));
  } else {
    return;
  }
  m_valid = true;
}

void PlatformSocketAddress::setPort(std::int32_t port) {
  if (!m_valid) return;
  if (m_addr.generic.sa_family == AF_INET) {
    // The cast keeps the low 16 bits: 65616 would be stored as port 80.
    m_addr.v4.sin_port = htons(std::uint16_t(port));
  } else if (m_addr.generic.sa_family == AF_INET6) {
    m_addr.v6.sin6_port = htons(std::uint16_t(port));
  }
}

std::int32_t PlatformSocketAddress::port() const {
  if (!m_valid) return 0;
  if (m_addr.generic.sa_family == AF_INET) return ntohs(m_addr.v4.sin_port);
  if (m_addr.generic.sa_family == AF_INET6) return ntohs(m_addr.v6.sin6_port);
  return 0;
}

bool PlatformSocketAddress::equals(const PlatformSocketAddress& a, const PlatformSocketAddress& b) {
  if (!a.m_valid || !b.m_valid) return a.m_valid == b.m_valid;
  // Compares the whole union, so for IPv6 the flow label and scope id count too: the same address
  // with two scope ids is unequal.
  return a.m_length == b.m_length && std::memcmp(&a.m_addr, &b.m_addr, sizeof a.m_addr) == 0;
}

bool PlatformSocketAddress::equalsIgnoringPort(const PlatformSocketAddress& a, const PlatformSocketAddress& b) {
  // Works on copies, so neither argument changes; invalid records stay invalid and still compare
  // equal to each other.
  return equals(initWithPort(a, 0), initWithPort(b, 0));
}

bool IPAddress::setFromSocketAddress(const PlatformSocketAddress& address) {
  clear();
  if (!address.m_valid || address.m_addr.generic.sa_family != AF_INET) return false;
  std::memcpy(m_bytes, &address.m_addr.v4.sin_addr, 4);
  m_family = kIPv4;
  return true;
}

std::int32_t socketAddressText(const sockaddr* address, char (&text)[kSocketAddressTextCapacity], std::int32_t& port) {
  text[0] = 0;
  port = 0;
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    // The parameter is a reference to an array, so sizeof gives the full 64 bytes, not a pointer's
    // size.
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) text[0] = 0;
    port = ntohs(v4->sin_port);
    return AF_INET;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) text[0] = 0;
    port = ntohs(v6->sin6_port);
    return AF_INET6;
  }
  return 0;
}

bool socketAddressToText(const sockaddr* address, SpraxString& text, std::int32_t& port, std::int32_t* family) {
  char buffer[kSocketAddressTextCapacity];
  const std::int32_t found = socketAddressText(address, buffer, port);
  text.set(buffer);
  if (family != nullptr) *family = found;
  return true;
}

namespace {

using KernelAddressCall = int (*)(int, sockaddr*, socklen_t*);

bool kernelAddressText(KernelAddressCall call, int descriptor, SpraxString& text, std::int32_t& port,
                       std::int32_t* family) {
  // Cleared before any check, so a failure leaves no old text; *family is not written when the
  // answer is false.
  text.set("");
  port = 0;
  if (descriptor == -1) return false;
  PlatformSocketAddress::Storage storage{};
  // Passes the room available in; the kernel overwrites it with the address's size.
  socklen_t length = sizeof storage;
  if (call(descriptor, &storage.generic, &length) != 0) return false;
  return socketAddressToText(&storage.generic, text, port, family);
}

}  // namespace

bool getSocketLocalAddress(int descriptor, SpraxString& text, std::int32_t& port, std::int32_t* family) {
  return kernelAddressText(getsockname, descriptor, text, port, family);
}

bool getSocketPeerAddress(int descriptor, SpraxString& text, std::int32_t& port, std::int32_t* family) {
  // Fails for a socket that has no peer, such as one not yet connected.
  return kernelAddressText(getpeername, descriptor, text, port, family);
}
