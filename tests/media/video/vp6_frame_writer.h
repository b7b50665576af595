// tests/media/video/vp6_frame_writer.h: VP6 (Flash) frames written here, as
// no encoder we may use writes VP6. The raw header fields are set; the
// range-coded partitions are zero bytes, so that every coded decision reads
// 0 whatever its probability (no filter, no Huffman, no model updates, empty
// blocks; inter macroblocks copy the previous frame).
#pragma once

#include <cstdint>
#include <vector>

namespace vp6_test {

using Bytes = std::vector<std::uint8_t>;

// A key frame of cols x rows macroblocks, version 6, profile 0 (which
// carries a second-partition offset counted from the first byte).
inline Bytes keyFrame(int cols, int rows, int quantiser = 20) {
  const int partition = 64 + cols * rows * 16;
  Bytes b{std::uint8_t(quantiser << 1), std::uint8_t(6 << 3)};
  const int offset = 8 + partition;
  b.insert(b.end(), {std::uint8_t(offset >> 8), std::uint8_t(offset), std::uint8_t(rows), std::uint8_t(cols),
                     std::uint8_t(rows), std::uint8_t(cols)});
  b.resize(std::size_t(offset + partition), 0);
  return b;
}

// An inter frame for a decoder of cols x rows macroblocks.
inline Bytes interFrame(int cols, int rows, int quantiser = 20) {
  const int partition = 64 + cols * rows * 16;
  const int offset = 3 + partition;
  Bytes b{std::uint8_t(0x80 | quantiser << 1), std::uint8_t(offset >> 8), std::uint8_t(offset)};
  b.resize(std::size_t(offset + partition), 0);
  return b;
}

// A stream payload: frame type and codec byte, crop byte, frame (codec 4).
inline Bytes message4(const Bytes& frame, bool key, std::uint8_t crop = 0) {
  Bytes b{std::uint8_t((key ? 0x10 : 0x20) | 4), crop};
  b.insert(b.end(), frame.begin(), frame.end());
  return b;
}

// A codec 5 payload: the 24-bit alpha offset, picture frame, alpha frame.
inline Bytes message5(const Bytes& picture, const Bytes& alpha, bool key, std::uint8_t crop = 0) {
  const auto size = std::uint32_t(picture.size());
  Bytes b{std::uint8_t((key ? 0x10 : 0x20) | 5), crop, std::uint8_t(size >> 16), std::uint8_t(size >> 8),
          std::uint8_t(size)};
  b.insert(b.end(), picture.begin(), picture.end());
  b.insert(b.end(), alpha.begin(), alpha.end());
  return b;
}

}  // namespace vp6_test
