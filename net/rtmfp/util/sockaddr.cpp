// net/rtmfp/util/sockaddr.cpp
#include "net/rtmfp/util/sockaddr.h"

#include <cstdio>
#include <cstring>

#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/list.h"

namespace RTMFPUtil {

namespace {

// Keeps an endpoint as a socket structure and converts it to and from raw sockaddrs, the other IP
// family, wire bytes and text. Address and port stay in network byte order inside, so the wire
// form is made of plain copies, and only getPort and setPort swap bytes. The family field decides
// which union member is valid, and AF_UNSPEC means unset. A change of family, address or port must
// end by renewing the cached hash, which clear sets to 0. The origin lies outside the structure
// and enters neither hash nor equality.
constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr std::uint8_t kIPv6Flag = 0x80;

// Digits come out lowest first and are written back reversed: 80 is collected as 0, 8. The do loop
// makes 0 print as one digit. The callers pass bytes and ports, at most five digits.
std::uint32_t appendDecimal(char* text, std::uint32_t at, unsigned value) {
  char digits[8];
  std::uint32_t n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) text[at++] = digits[--n];
  return at;
}

std::uint32_t appendHexGroup(char* text, std::uint32_t at, unsigned group) {
  static constexpr char kDigits[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (group >> shift) & 0xF;
    // Skips leading zeros but not the last digit: 0x0db8 gives db8, and 0 gives 0.
    if (digit == 0 && !started && shift != 0) continue;
    started = true;
    text[at++] = kDigits[digit];
  }
  return at;
}

}  // namespace

Sockaddr::Sockaddr() { std::memset(&address_, 0, sizeof(address_)); }

void Sockaddr::clear() {
  std::memset(&address_, 0, sizeof(address_));
  hash_ = 0;
}

socklen_t Sockaddr::lengthForSockaddr(const sockaddr* address) {
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET) return sizeof(sockaddr_in);
  if (address->sa_family == AF_INET6) return sizeof(sockaddr_in6);
  return 0;
}

bool Sockaddr::setSockaddr(const sockaddr* address) {
  const socklen_t length = lengthForSockaddr(address);
  if (length == 0) return false;
  // Read before clearing: the source may be this address itself.
  Storage copy;
  std::memcpy(&copy, address, length);
  clear();
  std::memcpy(&address_, &copy, length);
  hash_ = computeHash();
  return true;
}

// setSockaddr refuses an unset source before it clears anything, so this address then stays as it
// was.
bool Sockaddr::copyFrom(const Sockaddr* other) { return other != nullptr && setSockaddr(&other->address_.any); }

bool Sockaddr::getSockaddr(sockaddr* buffer, socklen_t* length) const {
  const socklen_t own = getSockaddrLength();
  if (own == 0) return false;
  // A null length skips this check, so the buffer must then have room for the family's whole
  // structure.
  if (length != nullptr && *length < own) return false;
  if (buffer != nullptr) std::memcpy(buffer, &address_, own);
  if (length != nullptr) *length = own;
  return true;
}

std::uint32_t Sockaddr::getAddressLength() const {
  if (family() == AF_INET) return 4;
  if (family() == AF_INET6) return 16;
  return 0;
}

const std::uint8_t* Sockaddr::getAddressBytes() const {
  if (family() == AF_INET) return reinterpret_cast<const std::uint8_t*>(&address_.v4.sin_addr);
  if (family() == AF_INET6) return reinterpret_cast<const std::uint8_t*>(&address_.v6.sin6_addr);
  return nullptr;
}

std::uint16_t Sockaddr::getPort() const {
  if (family() == AF_INET) return ntohs(address_.v4.sin_port);
  if (family() == AF_INET6) return ntohs(address_.v6.sin6_port);
  return 0;
}

bool Sockaddr::setPort(std::uint16_t port) {
  if (family() == AF_INET) {
    address_.v4.sin_port = htons(port);
  } else if (family() == AF_INET6) {
    address_.v6.sin6_port = htons(port);
  } else {
    return false;
  }
  hash_ = computeHash();
  return true;
}

bool Sockaddr::canConvertToFamily(int target) const {
  if (target == family()) return true;
  if (family() == AF_INET && target == AF_INET6) return true;
  if (family() == AF_INET6 && target == AF_INET) return std::memcmp(getAddressBytes(), kMappedPrefix, 12) == 0;
  return false;
}

bool Sockaddr::setFamily(int target, bool keepAddress) {
  const std::uint16_t port = getPort();
  if (target == family()) return true;
  std::uint8_t image[16];
  std::memcpy(image, kMappedPrefix, 12);
  std::memset(image + 12, 0, 4);
  if (keepAddress) {
    if (family() == AF_UNSPEC || !canConvertToFamily(target)) return false;
    if (family() == AF_INET) {
      std::memcpy(image + 12, getAddressBytes(), 4);
    } else {
      std::memcpy(image, getAddressBytes(), 16);
    }
  }
  if (target != AF_INET && target != AF_INET6) return false;
  clear();
  // Must precede setPort, which picks the field by family and fails on an unset address.
  address_.any.sa_family = sa_family_t(target);
  setPort(port);
  if (keepAddress) {
    if (target == AF_INET) {
      std::memcpy(&address_.v4.sin_addr, image + 12, 4);
    } else {
      std::memcpy(&address_.v6.sin6_addr, image, 16);
    }
  }
  // setPort hashed the address while it was still zero, so the hash is taken again.
  hash_ = computeHash();
  return true;
}

bool Sockaddr::sockaddrsEqual(const sockaddr* a, const sockaddr* b) {
  // Two null pointers compare equal; one null and one address do not.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in*>(b);
    return x->sin_port == y->sin_port && std::memcmp(&x->sin_addr, &y->sin_addr, 4) == 0;
  }
  if (a->sa_family == AF_INET6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(b);
    return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, 16) == 0;
  }
  return false;
}

bool Sockaddr::isEqual(const Sockaddr* other) const {
  return other != nullptr && sockaddrsEqual(&address_.any, &other->address_.any);
}

std::uint32_t Sockaddr::computeHash() const {
  // Hashes a zeroed image with just the fields equality reads. Padding, flow information or scope
  // copied in by setSockaddr would otherwise give equal addresses different hashes.
  Storage image;
  std::memset(&image, 0, sizeof(image));
  if (family() == AF_INET) {
    image.v4.sin_family = AF_INET;
    image.v4.sin_port = address_.v4.sin_port;
    image.v4.sin_addr = address_.v4.sin_addr;
    return hashBytes(&image, sizeof(sockaddr_in));
  }
  if (family() == AF_INET6) {
    image.v6.sin6_family = AF_INET6;
    image.v6.sin6_port = address_.v6.sin6_port;
    image.v6.sin6_addr = address_.v6.sin6_addr;
    return hashBytes(&image, sizeof(sockaddr_in6));
  }
  return 0;
}

std::uint32_t Sockaddr::encode(std::uint8_t* buffer) const {
  // The origin takes the two low bits and the family the top one: origin 2 on an IPv6 address
  // gives 0x82.
  buffer[0] = std::uint8_t(origin_ & 3);
  if (family() == AF_INET6) {
    buffer[0] |= kIPv6Flag;
    std::memcpy(buffer + 1, getAddressBytes(), 16);
    std::memcpy(buffer + 17, &address_.v6.sin6_port, 2);
    return 19;
  }
  if (family() == AF_INET) {
    std::memcpy(buffer + 1, getAddressBytes(), 4);
    std::memcpy(buffer + 5, &address_.v4.sin_port, 2);
  } else {
    std::memset(buffer, 0, 7);
  }
  return 7;
}

std::uint32_t Sockaddr::decode(const std::uint8_t* bytes, const std::uint8_t* end) {
  if (bytes == nullptr) return 0;
  // The flags byte fixes the size, so the end is checked twice: here for that byte, then for the
  // whole form.
  if (end != nullptr && end <= bytes) return 0;
  const bool v6 = (bytes[0] & kIPv6Flag) != 0;
  const std::uint32_t size = v6 ? 19 : 7;
  if (end != nullptr && std::size_t(end - bytes) < size) return 0;
  clear();
  origin_ = bytes[0] & 3;
  // Selects the union member with port and address zero. The raw copies below bypass setPort, so
  // the hash is renewed after them.
  setFamily(v6 ? AF_INET6 : AF_INET, false);
  if (v6) {
    std::memcpy(&address_.v6.sin6_addr, bytes + 1, 16);
    std::memcpy(&address_.v6.sin6_port, bytes + 17, 2);
  } else {
    std::memcpy(&address_.v4.sin_addr, bytes + 1, 4);
    std::memcpy(&address_.v4.sin_port, bytes + 5, 2);
  }
  hash_ = computeHash();
  return size;
}

std::uint32_t Sockaddr::formatIPv4(const std::uint8_t* bytes, char* text) {
  std::uint32_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text[at++] = '.';
    at = appendDecimal(text, at, bytes[i]);
  }
  text[at] = '\0';
  return at;
}

std::uint32_t Sockaddr::toText(char* text, bool addressOnly) const {
  if (text == nullptr || (family() != AF_INET && family() != AF_INET6)) return 0;
  std::uint32_t at = 0;
  if (family() == AF_INET) {
    at = formatIPv4(getAddressBytes(), text);
  } else {
    const std::uint8_t* bytes = getAddressBytes();
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    // The longest run of zero groups (the first of equal ones), if 2 or more.
    int runStart = -1;
    int runLength = 0;
    for (int i = 0; i < 8;) {
      if (groups[i] != 0) {
        ++i;
        continue;
      }
      int j = i;
      while (j < 8 && groups[j] == 0) ++j;
      // In 2001:db8:0:0:1:0:0:1 the runs at groups 2 and 5 are both two long; the strict test
      // keeps the first, giving 2001:db8::1:0:0:1.
      if (j - i > runLength) {
        runStart = i;
        runLength = j - i;
      }
      i = j;
    }
    if (runLength < 2) runStart = -1;
    // Matches ::a.b.c.d and ::ffff:a.b.c.d. The run must be exactly six or five groups long, so
    // ::1, with a run of seven, stays hexadecimal.
    const bool dottedTail =
        runStart == 0 && (runLength == 6 || (runLength == 5 && groups[5] == 0xFFFF));
    if (!addressOnly) text[at++] = '[';
    const int lastGroup = dottedTail ? 5 : 7;
    for (int i = 0; i <= lastGroup;) {
      if (i == runStart) {
        // The group before the run has already written its colon, so one more completes the pair;
        // a run at the start writes both.
        text[at++] = ':';
        if (i == 0) text[at++] = ':';
        i += runLength;
        continue;
      }
      at = appendHexGroup(text, at, groups[i]);
      if (i < lastGroup) text[at++] = ':';
      ++i;
    }
    if (dottedTail) {
      // After ::ffff the separating colon is still missing, while a run of six has just left one
      // at the end.
      if (text[at - 1] != ':') text[at++] = ':';
      at += formatIPv4(bytes + 12, text + at);
    }
    if (!addressOnly) text[at++] = ']';
  }
  if (!addressOnly) {
    text[at++] = ':';
    at = appendDecimal(text, at, getPort());
  }
  text[at] = '\0';
  return at;
}

List* Sockaddr::listFromSockaddrs(const sockaddr* const* addresses, std::uint32_t count) {
  if (addresses == nullptr && count > 0) return nullptr;
  auto* list = new List(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto* address = new Sockaddr();
    if (address->setSockaddr(addresses[i])) list->append(address);
    // The list retained what it took, so this leaves it the sole owner; a refused entry, null
    // included, is destroyed here.
    address->release();
  }
  return list;
}

}  // namespace RTMFPUtil
