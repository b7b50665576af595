// media/video/integer_idct.h: the accurate integer 8x8 inverse DCT (13-bit
// constants) of the H.263 decoder: rows first with two extra fraction bits
// kept, then columns, in the order of libavcodec's integer IDCT so that inter
// pictures do not drift from it.
#pragma once

#include <cstdint>

// 64 coefficients in row order to 64 sample differences. Most blocks take
// 32-bit lanes; columns whose row results could overflow them take 64 bits.
void inverseDct(const std::int16_t* coefficients, std::int32_t* out);

// The same transform without vector instructions (what inverseDct does on a
// processor without AVX2): rows in 32 bits, where sixteen-bit inputs always
// fit, columns in 32 or 64 bits.
void inverseDctScalar(const std::int16_t* coefficients, std::int32_t* out);

// The same transform all in 64 bits, without shortcuts.
void inverseDctWide(const std::int16_t* coefficients, std::int32_t* out);
