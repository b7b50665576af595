// render/raster/span_painters.h: the functions through which the rasteriser
// touches pixels, chosen from tables: per target format a span writer,
// reader and solid writer; per bitmap format the row samplers (nearest,
// smoothed, filtered) and the direct copiers into 5-5-5 and 32-bit targets;
// per fill type the one-pixel colour routine. Target formats without
// entries (other than 4, 6, 7, 8) cannot be painted: their entries are null.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"

// Target format entries (null for formats that cannot be painted).
[[nodiscard]] RasterWriteSpan spanWriterFor(std::int32_t format);
[[nodiscard]] RasterReadSpan spanReaderFor(std::int32_t format);
[[nodiscard]] RDrawSpan solidWriterFor(std::int32_t format);
// Bytes per pixel of a paintable target format (0 otherwise).
[[nodiscard]] std::int32_t targetBytesPerPixel(std::int32_t format);

// Writes m_rgb over the span through the rasteriser's span writer (fills
// whose record holds no pattern, such as a gradient without its ramp).
void colorDrawSpan(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque);
// The solid fill's RGBI producer (its m_blendSpan).
void solidBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst);

// Row samplers by bitmap-store format (formats 0..2 and unknown ones get a
// do-nothing sampler). `literal` asks for the general per-pixel loops even
// where a faster one with the same results exists (the differential tests).
enum class SamplerKind : std::uint8_t { kNearest, kSmoothedOpaque, kSmoothedCompositing, kFiltered };
[[nodiscard]] RRowSampler rowSamplerFor(SamplerKind kind, std::int32_t bitmapFormat, bool literal = false);
// The smoothed samplers' count samples from pos straight into a 32-bit
// target's words, as the sampler and writeSpan32 (opaque or not) would
// write them: done (true) for the lanes samplers of 32-bit bitmaps on a
// row-fixed walk that stays inside the bitmap's columns; otherwise false
// and nothing is written.
[[nodiscard]] bool smoothedSpanTo32(RRowSampler sampler, RSamplerState& state, const SPOINT& pos, std::int32_t count,
                                    std::uint32_t* out, bool opaque);
// The same for the nearest sampler of a 32-bit bitmap read one pixel a step
// along a row (a = 1, b = 0): its words are copied. apart: the caller has
// found the words off the bitmap's pixels (wordsOverlapBitmap), for these
// count words or a span holding them.
[[nodiscard]] bool nearestSpanTo32(RRowSampler sampler, RSamplerState& state, const SPOINT& pos, std::int32_t count,
                                   std::uint32_t* out, bool opaque, bool apart = false);
// The first row of the 32-bit bitmap that the nearest sampler reads one
// pixel a step along a row (a = 1, b = 0), from which nearestSpanTo32 copies
// words; null for any other sampler, step or format and for a bitmap
// without pixels (purged bits are restored first).
[[nodiscard]] const std::uint8_t* nearestRowBase(RRowSampler sampler, RSamplerState& state);
// The same where count words from out lie off the bitmap's pixels, else
// null: one check for the chunks of a span that copyNearestRow32 copies.
[[nodiscard]] const std::uint8_t* nearestRowBaseApart(RRowSampler sampler, RSamplerState& state,
                                                      const std::uint32_t* out, std::int32_t count);
// nearestSpanTo32's copy of count words from pos, from the base
// nearestRowBaseApart gave for words holding these: false, nothing
// written, where the run's 16.16 x would leave the 32-bit range.
[[nodiscard]] bool copyNearestRow32(const SBitmapCore& bitmap, const std::uint8_t* base, const SPOINT& pos,
                                    std::int32_t count, std::uint32_t* out, bool opaque);
// True for the nearest sampler of the fast paths, which clamps every
// position into the bitmap as bitmapGetPixel does. (The literal one is
// left out: its fills keep the per-pixel border reads they are checked by.)
[[nodiscard]] bool isNearestSampler(RRowSampler sampler);
// True when count words from out lie on any of the bitmap's pixels (purged
// bits are restored to find them), whichever way its rows run.
[[nodiscard]] bool wordsOverlapBitmap(SBitmapCore& bitmap, const std::uint32_t* out, std::int32_t count);
// The copier from a bitmap format into a target format, or null.
[[nodiscard]] RDirectCopier directCopierFor(std::int32_t bitmapFormat, std::int32_t targetFormat);

// The one-pixel colour routine of a fill type (sets m_rgb at x on the
// current row); null for types whose colour is constant (0 and 5).
using RPixelColor = void (*)(RColor& fill, std::int32_t x);
[[nodiscard]] RPixelColor pixelColorFor(std::int32_t type);

// Cut a span into pieces of at most 256 pixels, produce each with the fill's
// m_blendSpan into a cleared buffer and write it with the span writer (the
// m_drawSpan of gradient and perspective fills).
void gradientChunkDriver(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque);
void perspectiveChunkDriver(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque);

// The pixel (x, y) of a bitmap, clamped to it, as RGBI; opaque black for an
// empty bitmap. Restores purged bits first. Bilinear and filtered reads take
// 16.16 positions.
void bitmapGetPixel(SBitmapCore& bitmap, std::int32_t x, std::int32_t y, RGBI& out);
void bitmapGetPixelBilinear(SBitmapCore& bitmap, std::int32_t x, std::int32_t y, RGBI& out);
void bitmapGetPixelFiltered(SBitmapCore& bitmap, std::int32_t x, std::int32_t y, RGBI& out,
                            const RSamplerState& state, bool clipped, bool blends);
