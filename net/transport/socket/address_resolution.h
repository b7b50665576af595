// net/transport/socket/address_resolution.h: host texts to socket addresses
// through getaddrinfo (the only lookup used, so any thread may resolve),
// and AddressInfoList, the owner of one result list. A bracketed IPv6
// literal ("[::1]", the URL form) is resolved without its brackets.
#pragma once

#include <netdb.h>

#include <cstdint>

// getaddrinfo of host and the decimal port with the given flags, any family,
// and stream/TCP or datagram/UDP. Returns its error code (0 on success) and
// the list in *result, which the caller frees with freeaddrinfo. A null
// result, or a host that opens a bracket without closing it, gives EAI_FAIL.
int resolveHostAddress(const char* host, std::int32_t port, int flags, addrinfo** result, bool stream);

// Owns the list of its last resolve; freed by the next resolve and on
// destruction.
class AddressInfoList {
 public:
  AddressInfoList() = default;
  AddressInfoList(const AddressInfoList&) = delete;
  AddressInfoList& operator=(const AddressInfoList&) = delete;
  ~AddressInfoList() { release(); }

  // getaddrinfo with flags | AI_PASSIVE and the given family, socket type and
  // protocol; the head of the list, null when nothing resolves (callers pass
  // AI_NUMERICHOST: numeric texts only, never a name lookup).
  addrinfo* resolve(const char* host, std::int32_t port, int flags, int family, int socketType, int protocol);
  [[nodiscard]] addrinfo* head() const { return m_head; }

 private:
  void release();

  addrinfo* m_head = nullptr;
};
