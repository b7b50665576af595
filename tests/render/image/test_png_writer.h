// tests/render/image/test_png_writer.h: a small PNG encoder of our own for
// fixtures: any colour type and bit depth, Adam7, every row filter in turn,
// PLTE and tRNS, the compressed data split over several IDAT chunks, and the
// faults the decoder must survive (a bad CRC, a missing IEND).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image_test {

struct PngFixture {
  std::int32_t colorType = 6;
  std::int32_t bitDepth = 8;
  std::int32_t width = 4;
  std::int32_t height = 4;
  bool interlace = false;
  // Samples row by row, channels interleaved, each in 0 .. 2^depth - 1
  // (palette indices for type 3).
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> palette;  // RGB triples; PLTE when not empty
  std::vector<std::uint8_t> trns;     // tRNS data when not empty
  std::int32_t idatParts = 1;         // the compressed data split this many ways
  std::int32_t badCrcIdat = -1;       // this IDAT (0-based) gets a wrong CRC
  bool withIend = true;
  // Chunks placed after IHDR: type and data.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extraChunks;
};

[[nodiscard]] std::int32_t pngChannels(std::int32_t colorType);
// Deterministic samples in range for the fixture's type, depth and size.
void fillPngSamples(PngFixture& fixture, std::uint32_t seed);
// The filtered, uncompressed image data (all passes) of the fixture.
[[nodiscard]] std::vector<std::uint8_t> pngImageData(const PngFixture& fixture);
[[nodiscard]] std::vector<std::uint8_t> encodePng(const PngFixture& fixture);
// One chunk: length, type, data, CRC.
[[nodiscard]] std::vector<std::uint8_t> pngChunk(const std::string& type, const std::vector<std::uint8_t>& data);

}  // namespace image_test
