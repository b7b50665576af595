// net/transport/socket/address_resolution.cpp: getaddrinfo behind the
// transport's address lookups.
#include "net/transport/socket/address_resolution.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns a host text and port into getaddrinfo's address list, passing the port as decimal text
// because getaddrinfo takes the service as a string. resolveHostAddress hands the list over to its
// caller, while AddressInfoList keeps its list and frees it itself.
void portText(std::int32_t port, char (&out)[16]) { std::snprintf(out, sizeof out, "%d", int(port)); }

}  // namespace

int resolveHostAddress(const char* host, std::int32_t port, int flags, addrinfo** result, bool stream) {
  if (result == nullptr) return EAI_FAIL;
  *result = nullptr;
  char service[16];
  portText(port, service);
  addrinfo hints{};
  hints.ai_flags = flags;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_protocol = stream ? IPPROTO_TCP : IPPROTO_UDP;
  std::string unbracketed;
  // For "[::1]" the length is 5 and the 3 characters "::1" are copied. The string is declared
  // outside this block because host points into it until getaddrinfo returns.
  if (host != nullptr && host[0] == '[') {
    const std::size_t length = std::strlen(host);
    if (length < 2 || host[length - 1] != ']') return EAI_FAIL;
    unbracketed.assign(host + 1, length - 2);
    host = unbracketed.c_str();
  }
  return getaddrinfo(host, service, &hints, result);
}

addrinfo* AddressInfoList::resolve(const char* host, std::int32_t port, int flags, int family, int socketType,
                                   int protocol) {
  release();
  char service[16];
  portText(port, service);
  addrinfo hints{};
  hints.ai_flags = flags | AI_PASSIVE;
  hints.ai_family = family;
  hints.ai_socktype = socketType;
  hints.ai_protocol = protocol;
  // A failed lookup need not leave a usable pointer, so m_head is nulled to keep release from
  // freeing it.
  if (getaddrinfo(host, service, &hints, &m_head) != 0) m_head = nullptr;
  return m_head;
}

void AddressInfoList::release() {
  if (m_head != nullptr) freeaddrinfo(m_head);
  m_head = nullptr;
}
