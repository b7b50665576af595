// tools/abcwriter/byte_writer.cpp: little-endian and variable-length encodings.
#include "tools/abcwriter/byte_writer.h"

#include <bit>
#include <cassert>

namespace abc {

// Breaks each value into single bytes, lowest first, and appends them through u8, with u30 and
// strings building on var32.
void ByteWriter::u16(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v & 0xFF));
  u8(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::u30(std::uint32_t v) {
  assert(v < (1u << 30) && "u30 value out of range");
  var32(v);
}

void ByteWriter::var32(std::uint32_t v) {
  // Emits seven bits per byte while more remain: 300 becomes AC 02. After four bytes the shifts
  // total 28, so at most four bits are left.
  for (int i = 0; i < 4; ++i) {
    if (v < 0x80) {
      u8(static_cast<std::uint8_t>(v));
      return;
    }
    u8(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  u8(static_cast<std::uint8_t>(v));  // fifth byte: bits 28-31
}

void ByteWriter::d64(double v) { d64Bits(std::bit_cast<std::uint64_t>(v)); }

void ByteWriter::d64Bits(std::uint64_t bits) {
  for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void ByteWriter::string(std::string_view s) {
  u30(static_cast<std::uint32_t>(s.size()));
  for (char c : s) u8(static_cast<std::uint8_t>(c));
}

}  // namespace abc
