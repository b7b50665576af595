// render/raster/bitmap_fill.cpp: bitmap fill spans.
#include "render/raster/bitmap_fill.h"

#include <algorithm>
#include <cassert>

#include "render/bitmap/sbitmap_core.h"
#include "render/raster/blend_modes.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"
#include "render/raster/span_painters.h"

namespace {

// Where a span starts in bitmap space (16.16).
SPOINT bitmapSpanStart(const RBitmapFill& fill, std::int32_t x0, std::int32_t y) {
  SPOINT pos = matrixTransformPoint(fill.m_levelMatrix, SPOINT{wrapMul(x0, 0x10000), wrapMul(y, 0x10000)});
  if (fill.m_state & kBitmapVersion8) {
    pos.x = wrapAdd(pos.x, fill.m_samplerState.offsetX);
    pos.y = wrapAdd(pos.y, fill.m_samplerState.offsetY);
  }
  return pos;
}

void applyLut(const RBitmapFill& fill, RGBI* pixels, std::int32_t n) {
  if (fill.m_colorLut != nullptr) applyColorTransformTable(*fill.m_colorLut, pixels, n);
}

// The interior of a clipped fill where the fast path may sample.
bool insideClippedInterior(const RBitmapFill& fill, const SBitmapCore& bitmap, const SPOINT& p) {
  const std::int64_t x = p.x, y = p.y, w = bitmap.m_width, h = bitmap.m_height;
  if (fill.m_state & kBitmapVersion8) {
    return x >= 0x10000 && x < (w - 1) * 0x10000 && y >= 0x10000 && y < (h - 1) * 0x10000;
  }
  const bool smoothed = (fill.m_state & kBitmapSmoothed) != 0;
  const std::int64_t xEnd = (smoothed ? w - 1 : w) * 0x10000, yEnd = (smoothed ? h - 1 : h) * 0x10000;
  return x >= 0 && x < xEnd && y >= 0 && y < yEnd;
}

// One pixel of a clipped fill through the clamped reads.
RGBI clampedRead(RColor& color, const RBitmapFill& fill, const SPOINT& p) {
  SBitmapCore& bitmap = *fill.m_samplerState.bitmap;
  RGBI out{};
  const bool smoothed = (fill.m_state & kBitmapSmoothed) != 0;
  if (smoothed && (fill.m_state & kBitmapVersion8)) {
    bitmapGetPixelFiltered(bitmap, p.x, p.y, out, fill.m_samplerState, true, color.m_blendMode != 0);
  } else if (smoothed) {
    bitmapGetPixelBilinear(bitmap, p.x, p.y, out);
  } else {
    bitmapGetPixel(bitmap, p.x >> 16, p.y >> 16, out);
  }
  return out;
}

// Floor modulo of a 16.16 position into one period.
std::int64_t wrapPosition(std::int64_t pos, std::int64_t period) {
  std::int64_t m = pos % period;
  if (m < 0) m += period;
  return m;
}

// Pixels from pos (inside [0, period)) with step s before the position
// leaves [0, period); at least 1.
std::int32_t piecePixels(std::int64_t pos, std::int32_t s, std::int64_t period) {
  if (s > 0) return std::int32_t(std::min<std::int64_t>((period - pos + s - 1) / s, kMaxSpan));
  if (s < 0) return std::int32_t(std::min<std::int64_t>((pos - s) / -std::int64_t(s), kMaxSpan));
  return kMaxSpan;
}

// Produces n pixels of a repeated fill from pos (16.16) through `emit`
// (start index, count, position), which samples one piece: positions that
// stay inside one period of the bitmap. Each piece starts where the last
// one ended, wrapped into the period.
template <typename Emit>
void walkRepeated(const RBitmapFill& fill, SPOINT pos, std::int32_t n, Emit emit) {
  const SBitmapCore& bitmap = *fill.m_samplerState.bitmap;
  const std::int64_t px = std::int64_t(bitmap.m_width) * 0x10000, py = std::int64_t(bitmap.m_height) * 0x10000;
  const std::int32_t a = fill.m_samplerState.a, b = fill.m_samplerState.b;
  if (px <= 0 || py <= 0) return;
  std::int64_t x = pos.x, y = pos.y;
  std::int32_t done = 0;
  while (done < n) {
    x = wrapPosition(x, px);
    y = wrapPosition(y, py);
    const std::int32_t count = std::min({n - done, piecePixels(x, a, px), piecePixels(y, b, py)});
    assert(count >= 1 && "a position inside the period has a piece");
    emit(done, count, SPOINT{std::int32_t(x), std::int32_t(y)});
    x += std::int64_t(a) * count;
    y += std::int64_t(b) * count;
    done += count;
  }
}

// The fill's pixels x0..x1 - 1 as its sampler takes them, handed out in
// order: `edge(i, p)` for pixel i, which a clipped fill reads clamped at
// p, and `run(i, count, p)` for count pixels from i the sampler samples from
// p. False (nothing handed out) without a bitmap, a sampler or, repeated,
// any size.
template <typename Edge, typename Run>
bool walkBitmapSpan(RColor& color, std::int32_t x0, std::int32_t x1, Edge edge, Run run) {
  RBitmapFill& fill = *color.bitmapFill();
  RSamplerState& state = fill.m_samplerState;
  const std::int32_t n = x1 - x0;
  if (state.bitmap == nullptr || fill.m_sampler == nullptr || n <= 0) return false;
  SPOINT pos = bitmapSpanStart(fill, x0, color.m_raster->m_rowY);
  if ((fill.m_fillFlags & kBitmapClipped) == 0) {
    if (state.bitmap->m_width <= 0 || state.bitmap->m_height <= 0) return false;
    walkRepeated(fill, pos, n, run);
    return true;
  }
  // Unsmoothed, the nearest sampler reads the border pixels as the clamped
  // reads do: the whole span is one run.
  if ((fill.m_state & kBitmapSmoothed) == 0 && isNearestSampler(fill.m_sampler) && state.bitmap->m_width > 0 &&
      state.bitmap->m_height > 0) {
    run(0, n, pos);
    return true;
  }
  std::int32_t first = 0, last = n;  // the fast path's pixels
  SPOINT p = pos;
  while (first < last && !insideClippedInterior(fill, *state.bitmap, p)) {
    edge(first++, p);
    p.x = wrapAdd(p.x, state.a);
    p.y = wrapAdd(p.y, state.b);
  }
  // The pixels after the run, found from the end; handed out after it.
  while (last > first) {
    const SPOINT q{wrapAdd(pos.x, wrapMul(state.a, last - 1)), wrapAdd(pos.y, wrapMul(state.b, last - 1))};
    if (insideClippedInterior(fill, *state.bitmap, q)) break;
    --last;
  }
  if (last > first) run(first, last - first, p);
  for (std::int32_t i = last; i < n; ++i) {
    edge(i, SPOINT{wrapAdd(pos.x, wrapMul(state.a, i)), wrapAdd(pos.y, wrapMul(state.b, i))});
  }
  return true;
}

// The fill's pixels x0..x1 - 1 into out (any length). Writes every pixel,
// or (false) none: without a bitmap, a sampler or, repeated, any size.
bool produceBitmapPixels(RColor& color, std::int32_t x0, std::int32_t x1, RGBI* out) {
  RBitmapFill& fill = *color.bitmapFill();
  const bool done = walkBitmapSpan(
      color, x0, x1, [&](std::int32_t i, const SPOINT& p) { out[i] = clampedRead(color, fill, p); },
      [&](std::int32_t at, std::int32_t count, SPOINT p) { fill.m_sampler(fill.m_samplerState, p, count, out + at); });
  if (done) applyLut(fill, out, x1 - x0);
  return done;
}

// produceBitmapPixels and writeSpan32 in one for fills without a colour
// table: the smoothed samplers' interior runs and the nearest sampler's
// row runs go straight into the words.
bool writeBitmapPixels32(RColor& color, std::int32_t x0, std::int32_t x1, std::uint32_t* out, bool opaque) {
  RBitmapFill& fill = *color.bitmapFill();
  RRasterizer& raster = *color.m_raster;
  // A fill drawn into its own bitmap reads the whole span before it writes
  // any of it, as produceBitmapPixels does: the edge pixels and runs here
  // would otherwise read what earlier ones wrote.
  SBitmapCore* bitmap = fill.m_samplerState.bitmap;
  if (bitmap != nullptr && wordsOverlapBitmap(*bitmap, out, x1 - x0)) {
    return false;
  }
  const auto word = [&](std::int32_t i, const RGBI& c) {
    out[i] = ((c.alpha & 0xffu) << 24 | (c.red & 0xffu) << 16 | (c.green & 0xffu) << 8 | (c.blue & 0xffu)) |
             (opaque ? 0xff000000u : 0u);
  };
  return walkBitmapSpan(
      color, x0, x1, [&](std::int32_t i, const SPOINT& p) { word(i, clampedRead(color, fill, p)); },
      [&](std::int32_t at, std::int32_t count, SPOINT p) {
        // The whole span was found apart from the bitmap above.
        if (nearestSpanTo32(fill.m_sampler, fill.m_samplerState, p, count, out + at, opaque, true) ||
            smoothedSpanTo32(fill.m_sampler, fill.m_samplerState, p, count, out + at, opaque)) {
          return;
        }
        alignas(16) RGBI pixels[kMaxSpan];
        fill.m_sampler(fill.m_samplerState, p, count, pixels);
        raster.m_writeSpan(raster, x0 + at, x0 + at + count, pixels, opaque);
      });
}

// A clipped, unsmoothed fill that the nearest sampler reads one bitmap
// pixel a device pixel along the row, on a 32-bit target through the fast
// paths without a colour table (a placed picture): each chunk of the span
// is its start's bitmap row copied as nearestSpanTo32 copies it, which is
// what the chunk loop of bitmapSpanWriter writes through
// writeBitmapPixels32 and walkBitmapSpan, here with their checks made once
// for the span, the words found apart from the bitmap once for all its
// chunks. A chunk whose copy is declined (its 16.16 x leaves the 32-bit
// range) goes through writeBitmapPixels32 as before. False, nothing
// written, for any other fill or target and for a span on the bitmap's own
// pixels. The caller has found the target's row and pixel size.
bool copyNearestSpan32(RColor& color, std::int32_t x0, std::int32_t x1, bool opaque) {
  RRasterizer& raster = *color.m_raster;
  RBitmapFill& fill = *color.bitmapFill();
  RSamplerState& state = fill.m_samplerState;
  if ((fill.m_fillFlags & kBitmapClipped) == 0 || (fill.m_state & kBitmapSmoothed) != 0 ||
      fill.m_colorLut != nullptr || x0 >= x1 || raster.m_literalPaths ||
      raster.m_writeSpan != spanWriterFor(kCanvasArgb32Premultiplied)) {
    return false;
  }
  std::uint32_t* const row32 = reinterpret_cast<std::uint32_t*>(raster.m_rowAddr) + raster.m_xOffset;
  const std::uint8_t* base = nearestRowBaseApart(fill.m_sampler, state, row32 + x0, x1 - x0);
  if (base == nullptr) return false;
  for (std::int32_t x = x0; x < x1; x += kMaxSpan) {
    const std::int32_t end = std::min(x + kMaxSpan, x1);
    const SPOINT pos = bitmapSpanStart(fill, x, raster.m_rowY);
    if (!copyNearestRow32(*state.bitmap, base, pos, end - x, row32 + x, opaque)) {
      const bool written = writeBitmapPixels32(color, x, end, row32 + x, opaque);
      assert(written && "a clipped fill with a bitmap and a sampler writes its words");
      static_cast<void>(written);
    }
  }
  return true;
}

}  // namespace

void bitmapSpanProducer(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out) {
  produceBitmapPixels(fill, x0, x1, out);
}

void bitmapSpanWriter(RColor& color, std::int32_t x0, std::int32_t x1, bool opaque) {
  RRasterizer& raster = *color.m_raster;
  RBitmapFill& fill = *color.bitmapFill();
  const std::int32_t bytes = targetBytesPerPixel(raster.m_format);
  if (raster.m_rowAddr == nullptr || bytes == 0) return;
  if (copyNearestSpan32(color, x0, x1, opaque)) return;
  const bool clipped = (fill.m_fillFlags & kBitmapClipped) != 0;
  if (fill.m_directCopy != nullptr && !clipped && fill.m_samplerState.bitmap != nullptr) {
    const SPOINT pos = bitmapSpanStart(fill, x0, raster.m_rowY);
    std::uint8_t* row = raster.m_rowAddr + std::ptrdiff_t(raster.m_xOffset) * bytes;
    walkRepeated(fill, pos, x1 - x0, [&](std::int32_t at, std::int32_t count, SPOINT p) {
      fill.m_directCopy(fill.m_samplerState, p, count, row + std::ptrdiff_t(x0 + at) * bytes);
    });
    return;
  }
  if (raster.m_writeSpan == nullptr) return;
  const bool words = !raster.m_literalPaths && fill.m_colorLut == nullptr &&
                     raster.m_writeSpan == spanWriterFor(kCanvasArgb32Premultiplied);
  std::uint32_t* const row32 = words ? reinterpret_cast<std::uint32_t*>(raster.m_rowAddr) + raster.m_xOffset : nullptr;
  alignas(16) RGBI buffer[kMaxSpan];
  for (std::int32_t x = x0; x < x1; x += kMaxSpan) {
    const std::int32_t end = std::min(x + kMaxSpan, x1);
    if (words && writeBitmapPixels32(color, x, end, row32 + x, opaque)) continue;
    // The span is written whole or not at all; only then is it cleared.
    if (!produceBitmapPixels(color, x, end, buffer)) clearPixels(buffer, end - x);
    raster.m_writeSpan(raster, x, end, buffer, opaque);
  }
}

void bitmapSpanCompositor(RColor& color, std::int32_t x0, std::int32_t x1, RGBI* buffer) {
  RBitmapFill& fill = *color.bitmapFill();
  const RSamplerState& state = fill.m_samplerState;
  const std::int32_t n = std::min(x1 - x0, kMaxSpan);
  SBitmapCore* bitmap = state.bitmap;
  if (bitmap == nullptr) return;
  if (state.a == 0x10000 && state.b == 0 && color.m_blendMode == kBlendNormal && (fill.m_state & kBitmapSmoothed) == 0 &&
      fill.m_colorLut == nullptr && bitmap->m_format == kBitmapArgb32 && color.m_layers == nullptr) {
    const SPOINT pos = bitmapSpanStart(fill, x0, color.m_raster->m_rowY);
    const std::int64_t w = bitmap->m_width, h = bitmap->m_height;
    const std::uint8_t* base = bitmap->m_baseAddr != nullptr ? bitmap->m_baseAddr : bitmap->m_bits;
    if (base != nullptr && pos.x >= 0 && pos.x <= (w - n) * 0x10000 && pos.y >= 0 && pos.y <= h * 0x10000 - 1) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(base + std::ptrdiff_t(bitmap->m_rowBytes) * (pos.y >> 16));
      compositeArgbOver(row + (pos.x >> 16), buffer, n);
      return;
    }
  }
  alignas(16) RGBI pixels[kMaxSpan];
  clearPixels(pixels, n);
  produceBitmapPixels(color, x0, x0 + n, pixels);
  if (color.m_blendMode > kBlendNormal) {
    if (color.m_layers != nullptr) {
      std::int32_t cursor = 0;
      while (ColorTransformTable* table = nextLayerTransformTable(*color.m_layers, &cursor)) {
        applyColorTransformTable(*table, pixels, n);
      }
    }
    blendSpan(pixels, buffer, n, color.m_blendMode, false, color.m_blendShader);
    return;
  }
  compositeOver(pixels, buffer, n);
}

void bitmapPixelColor(RColor& color, std::int32_t x) {
  RBitmapFill& fill = *color.bitmapFill();
  color.m_rgb = {0, 0, 0, 0};
  if (fill.m_samplerState.bitmap == nullptr || fill.m_sampler == nullptr) return;
  SPOINT pos = bitmapSpanStart(fill, x, color.m_raster->m_rowY);
  if (fill.m_fillFlags & kBitmapClipped) {
    color.m_rgb = clampedRead(color, fill, pos);
  } else {
    walkRepeated(fill, pos, 1, [&](std::int32_t, std::int32_t, SPOINT p) {
      fill.m_sampler(fill.m_samplerState, p, 1, &color.m_rgb);
    });
  }
  applyLut(fill, &color.m_rgb, 1);
}
