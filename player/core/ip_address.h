// player/core/ip_address.h: IPAddress, a numeric IPv4 or IPv6 address read
// from and written as literal text, and the host-text helpers built on it.
// No name resolution and no I/O. Invariant: a cleared address has 16 zero
// bytes and family kNone; an IPv4 address uses the first 4 bytes only. The
// socket-address conversion lives with the socket addresses
// (net/transport/socket/socket_address.cpp).
#pragma once

#include <cstdint>

#include "player/core/sprax_string.h"

class PlatformSocketAddress;

struct IPAddress {
  enum Family : std::int32_t {
    kIPv4 = 1,
    kIPv6 = 2,
    kNone = 3,  // the cleared state
  };

  IPAddress() { clear(); }

  void clear();
  // Reads an IPv6 literal, else a dotted-quad IPv4 literal; the address is
  // cleared first and again on failure. bracketMode true requires an IPv6
  // literal in brackets ("[::1]"), false refuses brackets. Null or empty
  // text fails.
  bool parse(const char* text, bool bracketMode);
  // IPv4: the dotted quad. IPv6: in brackets, "::", "::1", "::ffff:" or
  // "::" before a dotted quad for the mapped and compatible forms, else the
  // eight groups in lower-case hex without leading zeros and without
  // compression. The cleared state gives empty text.
  [[nodiscard]] SpraxString toString() const;

  // Each predicate is false for a family it does not name.
  [[nodiscard]] bool isUnspecified() const;
  // IPv4 exactly 127.0.0.1 (not the whole 127 network), or ::1.
  [[nodiscard]] bool isLoopback() const;
  // 169.254/16 or fe80::/10.
  [[nodiscard]] bool isLinkLocal() const;
  [[nodiscard]] bool isIPv4Mapped() const;
  // ::a.b.c.d other than :: and ::1.
  [[nodiscard]] bool isIPv4Compatible() const;

  // Takes the IPv4 address of a valid IPv4 socket address; otherwise the
  // address stays cleared and the answer is false. Defined with the socket
  // addresses, so only code that links the transport calls it.
  bool setFromSocketAddress(const PlatformSocketAddress& address);

  std::uint8_t m_bytes[16];  // network order
  std::int32_t m_family;
};

// A ':' with no '[' anywhere before the first ':' (a host with a port, or a
// bare IPv6 literal).
[[nodiscard]] bool hasUnbracketedColon(const char* text);
// Makes host text a URL text: unchanged when it has an unbracketed colon;
// otherwise "http://" in front, with an address literal (bracketed or not)
// rewritten in its canonical form.
void hostToHttpURL(SpraxString& text);
