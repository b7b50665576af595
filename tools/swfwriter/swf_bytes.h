// tools/swfwriter/swf_bytes.h: the primitive encodings of SWF data, written
// into a growing buffer: little-endian integers, EncodedU32, NUL-terminated
// strings, colours, and bit-packed fields (most significant bit first). A byte
// write first closes a partly written bit field with zero bits, as the format
// aligns every byte field. Values are checked against their field widths by
// assertions only: malformed fixtures use raw bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace swfw {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

class SwfBytes {
 public:
  void u8(std::uint8_t v);
  void u16(std::uint16_t v);
  void s16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v);
  // 1 to 5 bytes, 7 bits each, least significant group first.
  void encodedU32(std::uint32_t v);
  // The bytes of s (which must hold no NUL) and a terminating NUL.
  void string(std::string_view s);
  void rgb(Rgba c);
  void rgba(Rgba c);
  void raw(std::span<const std::uint8_t> b);

  // n (0..32) bits of v; v must fit (asserted).
  void ub(int n, std::uint32_t v);
  // n (0..32) bits of v in two's complement; v must fit (asserted).
  void sb(int n, std::int32_t v);
  void bit(bool v) { ub(1, v ? 1 : 0); }
  // Pads a partly written byte with zero bits; no effect when aligned.
  void align();

  std::size_t size() const { return bytes_.size(); }
  // The whole bytes written so far; a partly written bit byte is not among
  // them until align() or a byte write closes it.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take();

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint8_t partial_ = 0;  // bits of the byte being filled, left-aligned
  int partialBits_ = 0;       // 0..7
};

// Bits needed to hold v as an unsigned field: 0 for 0.
int unsignedBits(std::uint32_t v);
// Bits needed to hold v as a signed field: 0 for 0, 1 for -1, 2 for 1.
int signedBits(std::int32_t v);

}  // namespace swfw
