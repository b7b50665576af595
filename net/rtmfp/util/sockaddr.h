// net/rtmfp/util/sockaddr.h: the endpoint address of the RTMFP libraries,
// an IPv4 or IPv6 address with a port, kept as the socket structure so it
// goes to the socket calls unchanged, plus a two-bit origin that travels
// with it in the protocol's address lists. Converts to and from the wire
// form (flags byte, address, big-endian port: 7 or 19 bytes) and to text.
// Linux's structures have no length byte: equality and the hash read the
// family, port and address only; flow information and scope are ignored.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

class List;

class Sockaddr : public Object {
 public:
  // The longest text: a full IPv6 address in brackets with a 5-digit port.
  static constexpr std::size_t kMaxTextLength = 47;

  Sockaddr();

  // Unsets the family (the origin stays).
  void clear();
  // False for null or a family other than IPv4 and IPv6.
  bool setSockaddr(const sockaddr* address);
  // Copies another address but not its origin; false for null or unset.
  bool copyFrom(const Sockaddr* other);
  // False when unset or when `length` is given and too small; copies into
  // `buffer` when given and stores the structure length when asked.
  bool getSockaddr(sockaddr* buffer, socklen_t* length) const;
  [[nodiscard]] const sockaddr* sockaddrPointer() const { return &address_.any; }

  // Structure length by family: 0 for null or another family.
  static socklen_t lengthForSockaddr(const sockaddr* address);
  [[nodiscard]] socklen_t getSockaddrLength() const { return lengthForSockaddr(&address_.any); }
  [[nodiscard]] int family() const { return address_.any.sa_family; }
  // 4, 16 or 0; the address bytes in network order, null when unset.
  [[nodiscard]] std::uint32_t getAddressLength() const;
  [[nodiscard]] const std::uint8_t* getAddressBytes() const;
  // Host order; 0 when unset.
  [[nodiscard]] std::uint16_t getPort() const;
  bool setPort(std::uint16_t port);

  [[nodiscard]] std::int32_t origin() const { return origin_; }
  void setOrigin(std::int32_t origin) { origin_ = origin & 3; }

  // IPv4 to IPv6 always; IPv6 to IPv4 only for IPv4-mapped addresses.
  [[nodiscard]] bool canConvertToFamily(int family) const;
  // Changes the family keeping the port, and the address when `keepAddress`
  // (IPv4 ↔ IPv4-mapped IPv6); otherwise the unspecified address. Checked
  // before anything changes.
  bool setFamily(int family, bool keepAddress);

  // Equal families, ports and addresses; unset addresses are never equal.
  static bool sockaddrsEqual(const sockaddr* a, const sockaddr* b);
  [[nodiscard]] bool isEqual(const Sockaddr* other) const;
  // Equal addresses hash equally whatever their origin; unset gives 0.
  // Kept up to date by every change: sets and dictionaries of addresses
  // order by it on every comparison.
  [[nodiscard]] std::uint32_t hash() const { return hash_; }

  // Writes 7 (IPv4 or unset: zeros) or 19 bytes; returns the count.
  std::uint32_t encode(std::uint8_t* buffer) const;
  // Reads the wire form; 0 (address unchanged) for null bytes or when the
  // form runs past `end`. A null end trusts the buffer to be long enough.
  std::uint32_t decode(const std::uint8_t* bytes, const std::uint8_t* end);

  // "a.b.c.d:port" or "[v6]:port", or the address alone; NUL-terminated in
  // a buffer of at least kMaxTextLength + 1 bytes. The length, or 0 for a
  // null text or an unset address.
  std::uint32_t toText(char* text, bool addressOnly) const;
  static std::uint32_t formatIPv4(const std::uint8_t* bytes, char* text);

  // A new list (count 1, retaining) of new addresses for the non-null
  // entries of a known family; null for a null array with a count.
  static List* listFromSockaddrs(const sockaddr* const* addresses, std::uint32_t count);

 private:
  union Storage {
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
  };
  [[nodiscard]] std::uint32_t computeHash() const;

  Storage address_;
  std::int32_t origin_ = 0;
  std::uint32_t hash_ = 0;
};

}  // namespace RTMFPUtil
