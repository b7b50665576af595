// render/bitmap/pixel_conversions.h: the table of row converters between
// canvas pixel formats (destination x 9 + source, formats 0..8), each
// copying, widening, narrowing with the 4x4 ordered dither, or compositing a
// premultiplied source over the destination. The table is built once and
// only read afterwards; an absent entry means the pair is not supported and
// the caller copies nothing.
#pragma once

#include <cstdint>

struct RowConversion {
  void* m_dst;              // destination row start
  const void* m_src;        // source row start
  std::int32_t m_count;     // pixels
  std::int32_t m_row;       // y of the row, for the dither
  std::int32_t m_column;    // x of the first pixel, for the dither
};

using RowConverter = void (*)(const RowConversion& row);

// Builds the table on the first call; later calls do nothing.
void registerBlitters();
// The converter of the pair, or null; formats outside 0..8 have none.
[[nodiscard]] RowConverter blitterFor(std::int32_t destinationFormat, std::int32_t sourceFormat);
// One row of opaque 32-bit pixels to 5-5-5 through the (4, 7) entry.
void convertRowTo555(std::int32_t row, std::int32_t column, std::int32_t count, const std::uint32_t* source32,
                     std::uint16_t* destination16);
// Scales each premultiplied pixel by the alpha of the mask pixel at the same
// index: 0 clears it, 255 keeps it, otherwise channel x alpha / 256.
void maskRowByAlpha(std::uint32_t* destination32, const std::uint32_t* mask32, std::int32_t count);

// Bytes per pixel of a canvas format (0 for an unknown one).
[[nodiscard]] std::int32_t canvasBytesPerPixel(std::int32_t format);
// The 4x4 dither value, rows 7 0 5 1 / 2 6 4 3 / 4 3 7 2 / 0 6 1 5.
[[nodiscard]] std::uint32_t ditherValue(std::int32_t row, std::int32_t column);
// 5-bit to 8-bit (0 gives 0, v gives 8v + 7) and 6-bit to 8-bit (4v + 3).
[[nodiscard]] std::uint32_t expand5To8(std::uint32_t v);
[[nodiscard]] std::uint32_t expand6To8(std::uint32_t v);
