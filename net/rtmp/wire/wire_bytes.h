// net/rtmp/wire/wire_bytes.h: the fixed-width fields of RTMP headers and
// control payloads, big-endian unless named otherwise. No bounds checks:
// callers pass buffers they sized.
#pragma once
#include <cstdint>

namespace rtmp_wire {

[[nodiscard]] inline std::uint32_t readU24(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

inline void writeU24(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 16);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v);
}

[[nodiscard]] inline std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline void writeU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

}  // namespace rtmp_wire
