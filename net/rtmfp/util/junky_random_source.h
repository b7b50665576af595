// net/rtmfp/util/junky_random_source.h: the cheap, predictable generator of
// the RTMFP libraries (Park-Miller minimal standard) for choices that need
// no secrecy: skip-list levels and the group layer's picks. Never key
// material: that comes from RandomNumberGenerator.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

class JunkyRandomSource : public Object {
 public:
  // Seeds with the object's own address.
  JunkyRandomSource() : state_(std::uint32_t(reinterpret_cast<std::uintptr_t>(this))) {}

  // A seed of 0 stays 0 for ever: callers must not use it.
  void setSeed(std::uint32_t seed) { state_ = seed; }
  // state := state × 16807 mod (2^31 − 1); returns the new state.
  std::uint32_t next() {
    const std::uint32_t lo = 16807u * (state_ & 0xFFFF);
    const std::uint32_t hi = 16807u * (state_ >> 16);
    std::uint32_t x = lo + ((hi & 0x7FFF) << 16) + (hi >> 15);
    if (x & 0x80000000u) x += 0x80000001u;
    state_ = x;
    return x;
  }
  static constexpr std::uint32_t maxValue() { return 0x7FFFFFFF; }

 private:
  std::uint32_t state_;
};

}  // namespace RTMFPUtil
