// net/rtmfp/util/bit_vector.cpp
#include "net/rtmfp/util/bit_vector.h"

#include <cstdlib>
#include <cstring>

#include "net/rtmfp/rtmfp_memory.h"

namespace RTMFPUtil {

// Packs bits eight to a byte and resizes through setLength, which gets the new block before it
// changes length_. setBytes normally resizes and then copies over the storage; a source inside
// that storage is copied to a separate block that replaces it. Growth relies on the spare bits of
// the last byte already being 0, since it clears only the bytes it adds.
BitVector::BitVector(const void* bytes, std::uint32_t byteCount) {
  if (!setBytes(bytes, byteCount)) std::abort();
}

BitVector::BitVector(std::uint32_t bitCount) {
  if (!setLength(bitCount)) std::abort();
}

BitVector::~BitVector() { rtmfpFree(bits_); }

bool BitVector::setBit(bool value, std::uint32_t index) {
  if (index >= length_) return false;
  const std::uint8_t mask = std::uint8_t(1u << (index % 8));
  if (value) {
    bits_[index / 8] |= mask;
  } else {
    bits_[index / 8] &= std::uint8_t(~mask);
  }
  return true;
}

bool BitVector::getBit(std::uint32_t index) const {
  return index < length_ && (bits_[index / 8] & (1u << (index % 8))) != 0;
}

bool BitVector::setLength(std::uint32_t bits) {
  if (bits == length_) return true;
  const std::uint32_t oldBytes = byteLength();
  const std::uint32_t newBytes = bytesForBits(bits);
  // Sizes that need the same number of bytes skip the allocator: growing from 9 to 12 bits only
  // moves length_ over bits that are already 0.
  if (newBytes != oldBytes) {
    auto* resized = static_cast<std::uint8_t*>(bits_ == nullptr ? rtmfpCalloc(newBytes, 1)
                                                                 : rtmfpRealloc(bits_, newBytes));
    if (resized == nullptr) return false;
    bits_ = resized;
    if (newBytes > oldBytes) {
      std::memset(bits_ + oldBytes, 0, newBytes - oldBytes);
      length_ = bits;
      return true;
    }
  }
  // Clears the bits cut off by shrinking, or a later growth would bring them back. At 12 bits the
  // mask is (1 << 4) - 1 = 0x0F.
  if (newBytes != 0 && bits % 8 != 0) bits_[newBytes - 1] &= std::uint8_t((1u << (bits % 8)) - 1);
  length_ = bits;
  return true;
}

bool BitVector::setBytes(const void* bytes, std::uint32_t byteCount) {
  if (byteCount > 0 && bytes == nullptr) return false;
  // The length in bits must fit in 32 bits, so at most 536870911 bytes are accepted.
  if (byteCount > UINT32_MAX / 8) return false;
  const auto* source = static_cast<const std::uint8_t*>(bytes);
  if (byteCount > 0 && bits_ != nullptr && source >= bits_ && source < bits_ + byteLength()) {
    // The source is this vector's own storage, which resizing would free:
    // copy it to a new block first.
    auto* block = static_cast<std::uint8_t*>(rtmfpCalloc(byteCount, 1));
    if (block == nullptr) return false;
    std::memcpy(block, source, byteCount);
    rtmfpFree(bits_);
    bits_ = block;
    length_ = byteCount * 8;
    return true;
  }
  if (!setLength(byteCount * 8)) return false;
  if (byteCount > 0) std::memcpy(bits_, bytes, byteCount);
  return true;
}

}  // namespace RTMFPUtil
