// tests/render/image/test_gif_writer.h: a small GIF encoder of our own for
// fixtures: a logical screen with an optional global colour table, extension
// blocks, one image (optionally offset, interlaced, with a local table)
// compressed with LZW in sub-blocks of up to 255 bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace image_test {

struct GifFixture {
  std::uint16_t screenWidth = 4, screenHeight = 4;
  std::uint8_t background = 0;
  std::int32_t globalColorBits = 1;  // 2 << bits entries; -1 for no global table
  std::int32_t localColorBits = -1;  // -1 for no local table
  std::uint16_t left = 0, top = 0, width = 4, height = 4;
  bool interlace = false;
  // With interlace, the writer sends the rows in pass order; false sends
  // the indices as given (for checking the decoder's own order).
  bool reorderInterlaced = true;
  std::int32_t minimumCodeSize = 2;
  // Indices of the image, row by row in display order.
  std::vector<std::uint8_t> indices;
  // Raw bytes placed between the screen descriptor (and table) and the image.
  std::vector<std::uint8_t> extensions;
  bool withTrailer = true;
};

[[nodiscard]] std::vector<std::uint8_t> encodeGif(const GifFixture& fixture);
// A graphic control extension; bit 0 of flags says the index is transparent.
[[nodiscard]] std::vector<std::uint8_t> gifGraphicControl(std::uint8_t flags, std::uint8_t index,
                                                          std::uint8_t blockLength = 4);
// LZW codes of the indices (clear first, end last), packed in sub-blocks and
// ended by the empty sub-block.
[[nodiscard]] std::vector<std::uint8_t> gifLzw(const std::vector<std::uint8_t>& indices, std::int32_t minimumCodeSize);

}  // namespace image_test
