// net/rtmfp/util/bit_vector.h: a growable array of bits (bit i in byte i/8
// at bit i mod 8 from the least significant). The storage holds exactly
// ⌈length/8⌉ bytes from the RTMFP memory hooks, and bits past the length
// are always 0; a refused resize leaves the vector unchanged.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

class BitVector : public Object {
 public:
  BitVector() = default;
  // setBytes or setLength, ending the process when it fails.
  BitVector(const void* bytes, std::uint32_t byteCount);
  explicit BitVector(std::uint32_t bitCount);
  ~BitVector() override;

  [[nodiscard]] std::uint32_t length() const { return length_; }
  [[nodiscard]] std::uint32_t byteLength() const { return bytesForBits(length_); }
  [[nodiscard]] const std::uint8_t* bytes() const { return bits_; }
  static constexpr std::uint32_t bytesForBits(std::uint32_t n) { return n / 8 + (n % 8 != 0 ? 1 : 0); }

  // False (nothing changed) for an index at or past the length.
  bool setBit(bool value, std::uint32_t index);
  [[nodiscard]] bool getBit(std::uint32_t index) const;
  bool setLength(std::uint32_t bits);
  // Replaces the contents with `byteCount` bytes, which may lie in this
  // vector's own storage; false for null bytes with a count.
  bool setBytes(const void* bytes, std::uint32_t byteCount);

 private:
  std::uint8_t* bits_ = nullptr;
  std::uint32_t length_ = 0;
};

}  // namespace RTMFPUtil
