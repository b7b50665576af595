// render/surface/morph_interpolation.h: values of a morph shape at a ratio
// between its start and end records. The ratio t is 16.16 (0 the start,
// 0x10000 the end) and is not clamped unless said, so t beyond the range
// extrapolates. Integer values follow a + round(t (b - a) / 65536), halves up.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

// One value: the difference and the sum wrap in 32 bits as on the device
// (so values at the ends of the range mix without overflow), the product
// is 64-bit.
[[nodiscard]] std::int32_t morphValue(std::int32_t a, std::int32_t b, std::int32_t t);
// Each byte of 0xAARRGGBB; t <= 0 gives start, t >= 0x10000 gives end.
[[nodiscard]] std::uint32_t interpolateColor(std::uint32_t start, std::uint32_t end, std::int32_t t);
void interpolateShort4(const std::uint16_t start[4], const std::uint16_t end[4], std::int32_t t,
                       std::uint16_t out[4]);
void interpolateRect(const SRECT& start, const SRECT& end, std::int32_t t, SRECT& out);
// Under SWF 8 rules both inputs are turned to float form in place and the
// result is float; otherwise float inputs are turned to fixed in place and
// the result is fixed. The translation always follows the integer rule.
void interpolateMatrix(MATRIX& start, MATRIX& end, std::int32_t t, MATRIX& out, bool swf8Rules);
