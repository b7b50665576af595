// tools/abcwriter/byte_writer.h: the primitive encodings of the ABC format
// (u8, u16, u30, 32-bit variable-length integers, d64, strings), written into a
// growing byte buffer. Also the raw mode for malformed fixtures: nothing here
// checks ranges except u30, so tests can write any bytes they need.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace abc {

class ByteWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v);
  // Unsigned variable-length integer below 2^30 (asserted).
  void u30(std::uint32_t v);
  // The same variable-length form for any 32-bit pattern (int and uint
  // constants); up to five bytes, no sign extension.
  void var32(std::uint32_t v);
  void d64(double v);
  void d64Bits(std::uint64_t bits);
  // u30 byte length, then the bytes.
  void string(std::string_view s);
  void raw(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace abc
