// tools/swfwriter/swf_bytes.cpp: little-endian, variable-length and bit-packed
// encodings.
#include "tools/swfwriter/swf_bytes.h"

#include <bit>
#include <cassert>

namespace swfw {

// Appends values to one growing byte vector, with a side accumulator for bits that do not yet fill
// a byte. Byte-sized writes go through u8 or raw, which close the accumulator with align first, so
// byte fields and bit fields can follow each other freely. Signed fields are cut to their width
// and handed to ub, while unsignedBits and signedBits give callers the widths to pass in.
void SwfBytes::u8(std::uint8_t v) {
  align();
  bytes_.push_back(v);
}

void SwfBytes::u16(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v & 0xFF));
  u8(static_cast<std::uint8_t>(v >> 8));
}

void SwfBytes::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

void SwfBytes::encodedU32(std::uint32_t v) {
  // At most four groups carry the continuation bit, so a fifth byte holds the remaining 4 bits.
  // 300 becomes 0xAC 0x02.
  for (int i = 0; i < 4 && v >= 0x80; ++i) {
    u8(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  u8(static_cast<std::uint8_t>(v));
}

void SwfBytes::string(std::string_view s) {
  assert(s.find('\0') == std::string_view::npos && "SWF strings end at their first NUL");
  for (char c : s) u8(static_cast<std::uint8_t>(c));
  u8(0);
}

void SwfBytes::rgb(Rgba c) {
  u8(c.r);
  u8(c.g);
  u8(c.b);
}

void SwfBytes::rgba(Rgba c) {
  rgb(c);
  u8(c.a);
}

void SwfBytes::raw(std::span<const std::uint8_t> b) {
  align();
  bytes_.insert(bytes_.end(), b.begin(), b.end());
}

void SwfBytes::ub(int n, std::uint32_t v) {
  assert(n >= 0 && n <= 32 && "bit field wider than 32 bits");
  assert((n == 32 || v >> n == 0) && "value does not fit its bit field");
  for (int i = n - 1; i >= 0; --i) {
    // Bits fill the byte from the top down: ub(3, 5) on an empty byte leaves 0xA0.
    partial_ = static_cast<std::uint8_t>(partial_ | ((v >> i) & 1) << (7 - partialBits_));
    if (++partialBits_ == 8) {
      bytes_.push_back(partial_);
      partial_ = 0;
      partialBits_ = 0;
    }
  }
}

void SwfBytes::sb(int n, std::int32_t v) {
  assert(signedBits(v) <= n && "value does not fit its signed bit field");
  std::uint32_t bits = static_cast<std::uint32_t>(v);
  // Clears the sign extension above the field, which ub would reject: -2 in 3 bits becomes 6. A
  // shift by 32 is undefined, so full width skips the mask.
  if (n < 32) bits &= (std::uint32_t{1} << n) - 1;
  ub(n, bits);
}

void SwfBytes::align() {
  if (partialBits_ == 0) return;
  bytes_.push_back(partial_);
  partial_ = 0;
  partialBits_ = 0;
}

std::vector<std::uint8_t> SwfBytes::take() {
  align();
  // The move empties the buffer, so size() and bytes() no longer describe the result afterwards.
  return std::move(bytes_);
}

int unsignedBits(std::uint32_t v) { return 32 - std::countl_zero(v); }

int signedBits(std::int32_t v) {
  if (v == 0) return 0;
  // A negative value needs the bits of its complement plus the sign bit.
  std::uint32_t magnitude = static_cast<std::uint32_t>(v < 0 ? ~v : v);
  return unsignedBits(magnitude) + 1;
}

}  // namespace swfw
