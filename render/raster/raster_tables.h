// render/raster/raster_tables.h: the rasteriser's constant tables: the
// reciprocals of the curve set-up, the bilinear weights of the bitmap
// samplers, the ordered dither of the 16-bit writer and the 5-to-8-bit
// channel expansion (the unpremultiply factors are geometry.h's). All are
// constant-initialised, so installing them per display context is nothing
// to do.
#pragma once

#include <array>
#include <cstdint>

// reciprocalTable[0] = 0, [k] = floor(2^24 / k) for k = 1..512.
extern const std::array<std::int32_t, 513> reciprocalTable;

// For fractions i/8 (x) and j/8 (y): weights of the top-left, top-right,
// bottom-left and bottom-right neighbours in eighths, summing to 8.
struct BilinearWeightTable {
  std::int32_t w[8][8][4];
};
extern const BilinearWeightTable bilinearWeights;

// The same weights as 16-bit lanes for two widened pixels each: `top`
// holds w[0] four times then w[1] four times, `bottom` w[2] then w[3].
struct BilinearLaneWeights {
  std::uint16_t top[8], bottom[8];
};
struct BilinearLaneWeightTable {
  BilinearLaneWeights w[8][8];
};
extern const BilinearLaneWeightTable bilinearLaneWeights;

// [row & 3][column & 3]: per-byte offsets 0..7 added with saturation to the
// packed channel bytes before they are cut to 5 bits.
inline constexpr std::uint32_t ditherTable[4][4] = {
    {0x00000707, 0x05050000, 0x01010505, 0x07070101},
    {0x06060202, 0x04040606, 0x03030404, 0x02020303},
    {0x03030404, 0x07070303, 0x02020707, 0x04040202},
    {0x06060000, 0x01010606, 0x05050101, 0x00000505},
};

// 0 for 0, else 8v + 7.
inline constexpr std::uint8_t expand5to8[32] = {0,   15,  23,  31,  39,  47,  55,  63,  71,  79,  87,
                                                95,  103, 111, 119, 127, 135, 143, 151, 159, 167, 175,
                                                183, 191, 199, 207, 215, 223, 231, 239, 247, 255};
