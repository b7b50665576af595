// IP address literals on arbitrary bytes: both bracket modes, the canonical
// text (every parsed address prints a text that parses back to itself), the
// C library's inet_pton as an oracle (every literal it reads we read to the
// same bytes; we also take IPv4 parts with leading zeros, which it refuses),
// and the host-text helpers. A broken property traps.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "player/core/ip_address.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void checkRoundTrip(const IPAddress& address) {
  const SpraxString text = address.toString();
  IPAddress again;
  check(again.parse(text.c_str(), address.m_family == IPAddress::kIPv6));
  check(again.m_family == address.m_family);
  check(std::memcmp(again.m_bytes, address.m_bytes, 16) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  for (const bool bracketMode : {false, true}) {
    IPAddress address;
    if (address.parse(t, bracketMode)) {
      check(address.m_family == IPAddress::kIPv4 || address.m_family == IPAddress::kIPv6);
      checkRoundTrip(address);
      // A mapped or compatible address is never unspecified or loopback.
      if (address.isIPv4Mapped() || address.isIPv4Compatible()) check(!address.isUnspecified() && !address.isLoopback());
      static_cast<void>(address.isLinkLocal());
    } else {
      check(address.m_family == IPAddress::kNone);
    }
  }
  unsigned char bytes[16];
  IPAddress ours;
  if (inet_pton(AF_INET, t, bytes) == 1) {
    check(ours.parse(t, false) && ours.m_family == IPAddress::kIPv4 && std::memcmp(ours.m_bytes, bytes, 4) == 0);
  }
  if (inet_pton(AF_INET6, t, bytes) == 1) {
    check(ours.parse(t, false) && ours.m_family == IPAddress::kIPv6 && std::memcmp(ours.m_bytes, bytes, 16) == 0);
  }
  SpraxString host(t);
  const bool colon = hasUnbracketedColon(t);
  hostToHttpURL(host);
  check(colon ? std::strcmp(host.c_str(), t) == 0 : std::strncmp(host.c_str(), "http://", 7) == 0);
  return 0;
}
