// render/bitmap/span_converters.h: the two dithered row converters from
// 32-bit pixels into 16-bit 5-5-5 targets: opaque pixels copied (canvas
// format 7 to 4) and premultiplied pixels composited over what is there
// (format 8 over 4). They are the (4, 7) and (4, 8) entries of the row
// converter table; pixel_rules.h states what they do to each pixel.
#pragma once

#include <cstdint>

#include "render/bitmap/pixel_rules.h"

struct SpanConvertArgs {
  std::uint16_t* destination;   // first 16-bit pixel to write
  const std::uint32_t* source;  // first 0xAARRGGBB pixel to read
  std::int32_t count;           // pixels in the row
  std::int32_t row;             // y of the row: the dither row
  std::int32_t column;          // x of the first pixel: the dither column
};

// The positions after the last pixel.
struct SpanConvertEnd {
  std::uint16_t* destination;
  const std::uint32_t* source;
};

SpanConvertEnd convertOpaqueSpanTo555(const SpanConvertArgs& args);
// Alpha 0 leaves the destination pixel; alpha 255 replaces it.
SpanConvertEnd blendPremultipliedSpanOver555(const SpanConvertArgs& args);
