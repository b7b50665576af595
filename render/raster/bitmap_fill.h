// render/raster/bitmap_fill.h: the span functions of bitmap fills (type 1):
// the writer (the fill's m_drawSpan), the RGBI producer and its compositing
// variant (m_blendSpan), and the one-pixel colour. Repeated fills are cut
// into pieces that never cross a wrap; clipped fills read their border
// pixels one by one with clamped reads. The record, level and sampler are
// the fill cache's.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class RColor;

void bitmapSpanWriter(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque);
void bitmapSpanProducer(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
void bitmapSpanCompositor(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* buffer);
void bitmapPixelColor(RColor& fill, std::int32_t x);
