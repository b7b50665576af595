// render/image/image_signatures.h: the leading bytes that identify PNG and
// GIF data, for the decoders and for the mip-level builder, which must not
// hand such data to the JPEG decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// At least 8 bytes, the PNG signature.
[[nodiscard]] inline bool hasPngSignature(const std::uint8_t* data, std::size_t length) {
  return length >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
}

// At least 6 bytes, "GIF87a" or "GIF89a".
[[nodiscard]] inline bool hasGifSignature(const std::uint8_t* data, std::size_t length) {
  return length >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}
