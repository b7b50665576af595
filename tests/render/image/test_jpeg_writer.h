// tests/render/image/test_jpeg_writer.h: JPEG fixtures made with libjpeg's
// encoder, in memory: grey, YCbCr, CMYK and YCCK images of given samples, and
// images of two to four components in no known colour space, with optional
// APP14 segments written after the encoder's own markers.
#pragma once

#include <cstdint>
#include <vector>

namespace image_test {

// Ycck: CMYK samples stored as YCCK (Adobe transform 2). UnknownN: N
// components stored as given, with neither a JFIF nor an Adobe marker.
enum class JpegKind { Grey, YCbCr, Cmyk, Ycck, Unknown2, Unknown3, Unknown4 };

[[nodiscard]] int jpegComponents(JpegKind kind);

struct JpegFixture {
  JpegKind kind = JpegKind::YCbCr;
  std::int32_t width = 16;
  std::int32_t height = 16;
  int quality = 90;
  bool progressive = false;
  // Samples row by row, components interleaved (1 for grey, 3 RGB, 4 CMYK,
  // N for UnknownN);
  // empty: every sample is `fill`'s component.
  std::vector<std::uint8_t> samples;
  std::uint8_t fill[4] = {128, 128, 128, 128};
  // Each entry is the data of one APP14 segment.
  std::vector<std::vector<std::uint8_t>> app14;
};

[[nodiscard]] std::vector<std::uint8_t> encodeJpeg(const JpegFixture& fixture);

// The data of a deblocking-strength segment: "Sprax", version, strength.
[[nodiscard]] std::vector<std::uint8_t> deblockingSegment(std::uint16_t version, std::uint16_t strength);

}  // namespace image_test
