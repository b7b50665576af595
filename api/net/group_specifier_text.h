// api/net/group_specifier_text.h: the option records of group specifier
// texts ("G:" and lower-case hexadecimal records: VLU length of the rest,
// VLU type, value bytes) and the two readings of an IP multicast address
// text (IPv6, 18 bytes; IPv4, 6 bytes) that GroupSpecifier's compiled half
// builds its texts from. Plain text in, plain text or an error kind out;
// which script error a kind becomes is the caller's. Every reading is
// linear in the length of its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zemplar::groupspec {

enum class TextError {
  kNone,
  kArgument,        // ArgumentError without message
  kRange,           // RangeError without message
  kInvalidAddress,  // ArgumentError "Invalid address"
};

template <typename T>
struct Reading {
  T value{};
  TextError error = TextError::kNone;
  [[nodiscard]] bool ok() const { return error == TextError::kNone; }
};

// Two lower-case digits per byte, high nibble first.
[[nodiscard]] std::string hexOfBytes(const std::uint8_t* bytes, std::size_t count);
// One byte value as two digits; kRange for values outside 0..255 (NaN
// included). The value is truncated toward zero first.
[[nodiscard]] Reading<std::string> hexByte(double value);
// 7-bit groups, most significant first, bit 7 set on every byte but the
// last: 0 "00", 127 "7f", 128 "8100", 300 "822c".
[[nodiscard]] std::string vlu(std::uint64_t value);
// The record of a type with no value ("0100" for type 0).
[[nodiscard]] std::string flagRecord(std::uint32_t type);
// The record prefix of a value whose hexadecimal text is valueLength code
// units long: vlu((length of vlu(type) + valueLength) / 2, truncated) then
// vlu(type). The value itself follows (it may be any text: bootstrap peer
// identifiers are taken unchecked).
[[nodiscard]] std::string recordPrefix(std::uint32_t type, std::size_t valueLength);

// The port a script passed: absent (null or undefined), or its truth value
// and its numeric value (ToNumber).
struct PortArgument {
  bool absent = true;
  bool truthy = false;
  double number = 0;
};

// The IPv6 reading: 16 address bytes and 2 port bytes as 36 hexadecimal
// digits. Errors are kArgument or kRange.
[[nodiscard]] Reading<std::string> readIPv6(std::string_view address, const PortArgument& port);
// The IPv4 reading: 4 address bytes and 2 port bytes as 12 digits. The
// port comes from the text (":port" after the dotted quad) when the
// argument is absent, else from the argument. kInvalidAddress when no
// dotted quad (with its port, when needed) is found; kRange for a number
// above 255 or a port outside 0..65535.
[[nodiscard]] Reading<std::string> readIPv4(std::string_view address, const PortArgument& port);
// The value of an IP multicast address record: the IPv6 reading, or when
// it fails for any reason the IPv4 reading (whose error is the result's).
[[nodiscard]] Reading<std::string> ipMulticastAddressValue(std::string_view address, const PortArgument& port);

}  // namespace zemplar::groupspec
