// render/bitmap/bitmap_queries.h: the read-only questions script asks of a
// bitmap canvas (colour bounds), the in-place scroll, and the Park-Miller
// generator that noise, pixel dissolve and Perlin noise share. The surface's
// own queries (hit tests, compare, noise) are BitmapDataSurface members.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class Canvas;

// A seed as the generator's state in 1..2147483646: a positive seed stays
// (2147483647 becomes 2147483646), s <= 0 becomes 1 - (s mod 2147483646).
[[nodiscard]] std::int32_t randomSeedInit(std::int32_t seed);
// The Park-Miller minimal standard step.
[[nodiscard]] std::int32_t randomNext(std::int32_t state);
// Bits needed to write n: 0 for 0, else floor(log2 n) + 1.
[[nodiscard]] std::int32_t bitsNeeded(std::uint32_t n);
// Bounds (relative to the rectangle's first pixel, upper bounds exclusive;
// (0, 0, 0, 0) when none) of the pixels for which ((pixel AND mask) ==
// color) equals findColor. False when the canvas is missing, invalid or
// cannot be locked.
[[nodiscard]] bool canvasColorBounds(Canvas* canvas, const SRECT& rect, std::uint32_t mask, std::uint32_t color,
                                     bool findColor, SRECT& outRect);
// Moves the canvas's pixels by (dx, dy) with overlap-safe row moves.
void canvasScroll(Canvas* canvas, std::int32_t dx, std::int32_t dy, std::int32_t height, std::int32_t width);
// The flood fill's cell test: inside the bounds, equal to the target and
// not already the fill colour.
[[nodiscard]] bool floodFillMatch(const SRECT& bounds, const std::uint32_t* pixels, std::int32_t x, std::int32_t y,
                                  std::ptrdiff_t stride, std::uint32_t fillColor, std::uint32_t targetColor);
