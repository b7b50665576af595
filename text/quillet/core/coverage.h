// text/quillet/core/coverage.h: the last stage of a render, signed
// distances to pixels. At or below the outside cutoff a sample has no
// coverage, at or above the inside cutoff full coverage, linear (optionally
// bent by an exponent) in between. Kind 0 writes one byte per pixel; kind 1
// packs three samples across each pixel into the red, green and blue bytes of
// a 32-bit pixel (alpha the largest), with an optional limit on colour
// fringes. Other kinds write nothing.
#pragma once
#include <array>
#include <cstdint>

namespace quillet {

struct DistanceGrid;
struct GlyphBitmap;
struct RenderParams;

// floor(i * 0.299), floor(i * 0.587), floor(i * 0.114): BT.601 luma weights.
extern const std::array<std::int32_t, 256> kLumaRed;
extern const std::array<std::int32_t, 256> kLumaGreen;
extern const std::array<std::int32_t, 256> kLumaBlue;

// Fills bitmap's pixels (which arrive cleared) from grid. Reads the cutoffs,
// the exponent and the sub-pixel filter of params; kind is the render kind.
// The grid holds width x height samples for kind 0 and 3 * width x height
// for kind 1. A kind-1 render into a one-byte bitmap (bitmap kind 0) would
// write four times its pixels: it writes nothing.
void convertToCoverage(const DistanceGrid& grid, const RenderParams& params, std::int32_t kind,
                       GlyphBitmap& bitmap);

}  // namespace quillet
