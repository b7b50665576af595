// render/raster/span_painters.cpp: span writers, readers and solid writers
// per target format; row samplers and direct copiers per bitmap format; the
// one-pixel colour routines; the chunk drivers; the clamped single reads.
// Every sampler re-reads the bitmap's base address at entry (an allocation
// may have purged the bits) and clamps its reads to the bitmap, so a bad
// matrix can never read outside it.
#include "render/raster/span_painters.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

#include "render/bitmap/pixel_lanes.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/raster/bitmap_fill.h"
#include "render/raster/blend_modes.h"
#include "render/raster/fill_spans.h"
#include "render/raster/glyph_coverage.h"
#include "render/raster/raster_tables.h"

namespace {

// ---- target writers and readers --------------------------------------------

std::uint8_t* targetPixel(RRasterizer& raster, std::int32_t x, std::int32_t bytes) {
  // The product is formed in ptrdiff_t, so a wide row cannot overflow 32 bits. x is moved by
  // m_xOffset first: x 10 with offset 2 and 3 bytes a pixel starts at byte 36 of the row.
  return raster.m_rowAddr + std::ptrdiff_t(x + raster.m_xOffset) * bytes;
}

// Adds the four bytes of a word one by one, so that a carry cannot spill into the next channel.
// 0xF0 + 0x20 is 272 and stays at 255.
std::uint32_t saturatingByteAdd(std::uint32_t packed, std::uint32_t offsets) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t v = ((packed >> shift) & 0xff) + ((offsets >> shift) & 0xff);
    out |= std::min<std::uint32_t>(v, 255) << shift;
  }
  return out;
}

// Masks every argument to its own byte, so callers may pass a word merely shifted down, with other
// channels still above. The top bit of the result stays 0: three channels of 255 give 0x7FFF.
std::uint16_t pack555(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return std::uint16_t(((r & 0xf8) << 7) | ((g & 0xf8) << 2) | ((b & 0xff) >> 3));
}

// Alpha is dropped, as the format has no place for it. The dither offsets are picked by the
// pixel's place in the target row and not by its place in the span, so two spans that meet
// continue the same 4 by 4 pattern. The offsets are added before the low three bits are cut, which
// is what lets them tip a channel to the next level.
void writeSpan555(RRasterizer& raster, std::int32_t x0, std::int32_t x1, const RGBI* pixels, bool) {
  if (raster.m_rowAddr == nullptr) return;
  auto* out = reinterpret_cast<std::uint16_t*>(targetPixel(raster, x0, 2));
  const std::uint32_t* ditherRow = ditherTable[raster.m_rowY & 3];
  for (std::int32_t x = x0; x < x1; ++x) {
    const RGBI& p = pixels[x - x0];
    std::uint32_t packed = (p.red & 0xffu) << 16 | (p.green & 0xffu) << 8 | (p.blue & 0xffu);
    if (raster.m_dither) packed = saturatingByteAdd(packed, ditherRow[(x + raster.m_xOffset) & 3]);
    out[x - x0] = pack555(packed >> 16, packed >> 8, packed);
  }
}

// Stores blue, green, red byte by byte, because 3-byte pixels do not line up with any word. Alpha
// and the opaque flag have no effect here.
void writeSpan24(RRasterizer& raster, std::int32_t x0, std::int32_t x1, const RGBI* pixels, bool) {
  if (raster.m_rowAddr == nullptr) return;
  std::uint8_t* out = targetPixel(raster, x0, 3);
  for (std::int32_t i = 0; i < x1 - x0; ++i) {
    out[3 * i] = std::uint8_t(pixels[i].blue);
    out[3 * i + 1] = std::uint8_t(pixels[i].green);
    out[3 * i + 2] = std::uint8_t(pixels[i].red);
  }
}

// An opaque write ORs 0xff into the alpha byte and leaves the colour bytes alone. Without it the
// alpha of the records goes into the target unchanged.
void writeSpan32(RRasterizer& raster, std::int32_t x0, std::int32_t x1, const RGBI* pixels, bool opaque) {
  if (raster.m_rowAddr == nullptr) return;
  auto* out = reinterpret_cast<std::uint32_t*>(targetPixel(raster, x0, 4));
  const std::uint32_t alphaOr = opaque ? 0xff000000u : 0;
  const std::int32_t n = x1 - x0;
  std::int32_t i = 0;
  // Four pixels a step: the low byte of each 16-bit channel, in the order
  // blue, green, red, alpha of both the RGBI record and the word in memory.
  for (; i + 4 <= n; i += 4) {
    const U8x16 bytes = narrowToBytes(loadLanes<U16x8>(pixels + i), loadLanes<U16x8>(pixels + i + 2));
    storeLanes(out + i, reinterpret_cast<U32x4>(bytes) | alphaOr);
  }
  // The last one to three pixels, built to give the same words as the four-pixel step, so the
  // result does not depend on where a span is split.
  for (; i < n; ++i) {
    const RGBI& p = pixels[i];
    out[i] = ((p.alpha & 0xffu) << 24 | (p.red & 0xffu) << 16 | (p.green & 0xffu) << 8 | (p.blue & 0xffu)) | alphaOr;
  }
}

// The counterpart of writeSpan555, used when a pixel must be mixed with what the target holds. The
// row address must be set before the call. Channels are widened through expand5to8 and alpha is
// reported as 255, since the target stores none.
void readSpan555(RRasterizer& raster, std::int32_t x0, std::int32_t x1, RGBI* out) {
  const auto* in = reinterpret_cast<const std::uint16_t*>(targetPixel(raster, x0, 2));
  for (std::int32_t i = 0; i < x1 - x0; ++i) {
    const std::uint16_t w = in[i];
    out[i] = {expand5to8[w & 31], expand5to8[(w >> 5) & 31], expand5to8[(w >> 10) & 31], 255};
  }
}

void readSpan24(RRasterizer& raster, std::int32_t x0, std::int32_t x1, RGBI* out) {
  const std::uint8_t* in = targetPixel(raster, x0, 3);
  for (std::int32_t i = 0; i < x1 - x0; ++i) out[i] = {in[3 * i], in[3 * i + 1], in[3 * i + 2], 255};
}

// With layers present, an opaque 32-bit target reports alpha 255 whatever its top byte holds;
// otherwise the stored byte is handed on. The lane step and the tail below must agree on this
// rule.
void readSpan32(RRasterizer& raster, std::int32_t x0, std::int32_t x1, RGBI* out) {
  const auto* in = reinterpret_cast<const std::uint32_t*>(targetPixel(raster, x0, 4));
  const bool forceOpaque = raster.m_hasLayers && raster.m_format == kCanvasRgb32Opaque;
  const std::int32_t n = x1 - x0;
  std::int32_t i = 0;
  // Four pixels a step: each byte widened to its 16-bit channel.
  const U16x8 alphaOr = forceOpaque ? U16x8{0, 0, 0, 255, 0, 0, 0, 255} : U16x8{};
  // One load of four words becomes two stores, because an RGBI record is twice as wide as a word:
  // the low eight bytes make records i and i + 1, the high eight make i + 2 and i + 3.
  for (; i + 4 <= n; i += 4) {
    const U8x16 bytes = loadLanes<U8x16>(in + i);
    storeLanes(out + i, widenLow(bytes) | alphaOr);
    storeLanes(out + i + 2, widenHigh(bytes) | alphaOr);
  }
  for (; i < n; ++i) {
    const std::uint32_t w = in[i];
    out[i] = {std::uint16_t(w & 0xff), std::uint16_t((w >> 8) & 0xff), std::uint16_t((w >> 16) & 0xff),
              std::uint16_t(forceOpaque ? 255 : w >> 24)};
  }
}

// m_typeData points to a pixel already in the target's format, kept in the low 16 bits of a 32-bit
// word. It is repeated as it is, so no dithering takes place here.
void solidWrite555(RColor& fill, std::int32_t x0, std::int32_t x1, bool) {
  RRasterizer& raster = *fill.m_raster;
  if (raster.m_rowAddr == nullptr || fill.m_typeData == nullptr) return;
  const auto value = std::uint16_t(*static_cast<const std::uint32_t*>(fill.m_typeData));
  std::fill_n(reinterpret_cast<std::uint16_t*>(targetPixel(raster, x0, 2)), x1 - x0, value);
}

void solidWrite24(RColor& fill, std::int32_t x0, std::int32_t x1, bool) {
  RRasterizer& raster = *fill.m_raster;
  if (raster.m_rowAddr == nullptr || fill.m_typeData == nullptr) return;
  const auto* pattern = static_cast<const std::uint8_t*>(fill.m_typeData);
  std::uint8_t* out = targetPixel(raster, x0, 3);
  // Copies exactly three bytes a pixel; a 4-byte store would overwrite the first byte of the pixel
  // after the span.
  for (std::int32_t i = 0; i < x1 - x0; ++i) std::memcpy(out + 3 * i, pattern, 3);
}

// The prepared word is repeated over the span. The alpha is forced on a local copy, so the stored
// pattern keeps its own alpha for later spans that are not opaque.
void solidWrite32(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque) {
  RRasterizer& raster = *fill.m_raster;
  if (raster.m_rowAddr == nullptr || fill.m_typeData == nullptr) return;
  std::uint32_t value = *static_cast<const std::uint32_t*>(fill.m_typeData);
  if (opaque) value |= 0xff000000u;
  fillWords(reinterpret_cast<std::uint32_t*>(targetPixel(raster, x0, 4)), x1 - x0, value);
}

// ---- bitmap reads ------------------------------------------------------------

// The base address of a bitmap's pixels, restoring purged bits; null when
// there are none.
const std::uint8_t* samplerBase(SBitmapCore& bitmap) {
  // Video pixels have no address to read; they come through the bitmap's video source instead, so
  // callers must handle that format before or accept null.
  if (bitmap.m_format == kBitmapVideo) return nullptr;
  // Restoring is tried just when both addresses are missing and the bits are not external.
  // m_baseAddr goes before m_bits when both are set. The result may go stale at the next
  // allocation, so keep it no longer than one run.
  if (bitmap.m_baseAddr == nullptr && bitmap.m_bits == nullptr && !bitmap.m_external) bitmap.restoreBits();
  return bitmap.m_baseAddr != nullptr ? bitmap.m_baseAddr : bitmap.m_bits;
}

// Splits a word into records with blue first: 0x80402010 gives blue 0x10, green 0x20, red 0x40 and
// alpha 0x80. Nothing is scaled or unpremultiplied.
RGBI argbToRgbi(std::uint32_t w) {
  return {std::uint16_t(w & 0xff), std::uint16_t((w >> 8) & 0xff), std::uint16_t((w >> 16) & 0xff),
          std::uint16_t(w >> 24)};
}

// Pixel (x, y) of a bitmap, both inside it.
RGBI fetchPixel(const SBitmapCore& bitmap, const std::uint8_t* base, std::int32_t x, std::int32_t y) {
  // x and y are not checked here, so callers clamp or wrap them first. m_rowBytes may be negative
  // for a bitmap stored bottom-up, hence the signed product.
  const std::uint8_t* row = base + std::ptrdiff_t(bitmap.m_rowBytes) * y;
  switch (bitmap.m_format) {
    case kBitmapArgb32:
      return argbToRgbi(reinterpret_cast<const std::uint32_t*>(row)[x]);
    case kBitmapRgb555: {
      const std::uint16_t w = reinterpret_cast<const std::uint16_t*>(row)[x];
      return {expand5to8[w & 31], expand5to8[(w >> 5) & 31], expand5to8[(w >> 10) & 31], 255};
    }
    case kBitmapPalette1:
    case kBitmapPalette2:
    case kBitmapPalette4:
    case kBitmapPalette8: {
      const std::int32_t format = bitmap.m_format;
      // The format value is the base-2 logarithm of the bits per pixel. A value of 2 gives 4 bits
      // and 2 pixels a byte, so x 5 is found in byte 2 as its second pixel (5 & 1 is 1), and the
      // mask keeps the index in 0..15.
      const std::int32_t bits = 1 << format;
      const std::int32_t perByte = 8 / bits;
      const std::uint8_t byte = row[x / perByte];
      const std::int32_t index = (byte >> subPixelShiftTable[format][x & (perByte - 1)]) & ((1 << bits) - 1);
      // Without a colour table every index reads as opaque black, while an unknown format below
      // reads as transparent.
      if (bitmap.m_colorTable == nullptr) return {0, 0, 0, 255};
      return argbToRgbi(bitmap.m_colorTable->colors[index]);
    }
    default:
      return {0, 0, 0, 0};
  }
}

// The same with the format known at compile time for the common 32-bit
// case (kAnyFormat reads the bitmap's), so the samplers' inner loops carry
// no format switch.
constexpr std::int32_t kAnyFormat = -1;

template <std::int32_t Format>
RGBI fetchPixelAs(const SBitmapCore& bitmap, const std::uint8_t* base, std::int32_t x, std::int32_t y) {
  if constexpr (Format == kBitmapArgb32) {
    return argbToRgbi(reinterpret_cast<const std::uint32_t*>(base + std::ptrdiff_t(bitmap.m_rowBytes) * y)[x]);
  } else {
    return fetchPixel(bitmap, base, x, y);
  }
}

// size must be at least 1, since std::clamp is undefined when its upper bound is below the lower
// one. samplerUsable or an own size test comes before every use.
std::int32_t clampCoord(std::int32_t v, std::int32_t size) { return std::clamp(v, 0, size - 1); }

// Floor modulo, for wrapped neighbours and repeated footprints.
std::int32_t wrapCoord(std::int32_t v, std::int32_t size) {
  const std::int32_t m = v % size;
  // The C++ remainder takes the sign of v: -1 % 10 is -1, which becomes 9, the last column.
  return m < 0 ? m + size : m;
}

// Tests just the object and its size. The pixels may still be missing, so samplerBase has to be
// checked for null separately.
bool samplerUsable(const SBitmapCore* bitmap) {
  return bitmap != nullptr && bitmap->m_width > 0 && bitmap->m_height > 0;
}

void clearOut(RGBI* out, std::int32_t count) { clearPixels(out, count); }

void samplerNothing(RSamplerState&, SPOINT& pos, std::int32_t count, RGBI* out) {
  (void)pos;
  clearOut(out, count);
}

// Runs a sampler loop over the bitmap's pixels with the format fixed at
// compile time for 32-bit bitmaps; clears the output when there are none.
using SamplerLoop = void (*)(RSamplerState& state, const SBitmapCore& bitmap, const std::uint8_t* base, SPOINT& pos,
                             std::int32_t count, RGBI* out);

// The common frame of the row samplers: one test of the bitmap and one base address per call, then
// the loop that fits the format. The loops move pos past the pixels they produced; when the output
// is cleared, pos stays where it was.
void runSamplerLoop(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out, SamplerLoop loop32,
                    SamplerLoop loopAny) {
  SBitmapCore* bitmap = state.bitmap;
  const std::uint8_t* base = samplerUsable(bitmap) ? samplerBase(*bitmap) : nullptr;
  if (base == nullptr) {
    clearOut(out, count);
    return;
  }
  (bitmap->m_format == kBitmapArgb32 ? loop32 : loopAny)(state, *bitmap, base, pos, count, out);
}

// A 32-bit bitmap read at one pixel a step along one row, as an untransformed
// bitmap is: the columns follow one another, clamped at the row's ends. The
// words go out through `put(i, word)` for one pixel and `putRun(i, words, n)`
// for n pixels read from consecutive columns. False when the run's
// fixed-point x would leave the 32-bit range, where the general loop's
// wrapping steps decide.
template <typename Put, typename PutRun>
bool nearestRowWords(const SBitmapCore& bitmap, const std::uint8_t* base, SPOINT& pos, std::int32_t count, Put put,
                     PutRun putRun) {
  // Computed in 64 bits, and tested before anything is written or moved, so that a caller told
  // false can run the general loop from the same position. Column 32767 with a count of 2 is
  // refused.
  const std::int64_t endX = std::int64_t(pos.x) + std::int64_t(count) * 0x10000;
  if (endX > std::numeric_limits<std::int32_t>::max()) return false;
  const auto* row = reinterpret_cast<const std::uint32_t*>(
      base + std::ptrdiff_t(bitmap.m_rowBytes) * clampCoord(pos.y >> 16, bitmap.m_height));
  const std::int32_t width = bitmap.m_width;
  std::int32_t x = pos.x >> 16;
  std::int32_t i = 0;
  // Three stretches cover the run: columns left of the bitmap repeat the first pixel, the inner
  // ones are copied in one piece, the rest repeat the last. With width 4, a start at column -2 and
  // count 8, that is 2 pixels of column 0, a run of 4, and 2 of column 3.
  for (; i < count && x < 0; ++i, ++x) put(i, row[0]);
  // A start beyond the last column makes width - x negative; the max turns it into an empty run,
  // and the whole span then repeats the last pixel.
  const std::int32_t inside = std::min(count - i, std::max(0, width - x));
  if (inside > 0) putRun(i, row + x, inside);
  for (i += inside; i < count; ++i) put(i, row[width - 1]);
  // The position that count single steps would have reached, so the next run continues without a
  // seam whichever way this one was made.
  pos.x = std::int32_t(endX);
  return true;
}

bool nearestRowRun(const SBitmapCore& bitmap, const std::uint8_t* base, SPOINT& pos, std::int32_t count, RGBI* out) {
  return nearestRowWords(
      bitmap, base, pos, count, [out](std::int32_t i, std::uint32_t w) { out[i] = argbToRgbi(w); },
      [out](std::int32_t i, const std::uint32_t* words, std::int32_t n) {
        for (std::int32_t k = 0; k < n; ++k) out[i + k] = argbToRgbi(words[k]);
      });
}

template <std::int32_t Format, bool RowRuns = true>
void nearestLoop(RSamplerState& state, const SBitmapCore& bitmap, const std::uint8_t* base, SPOINT& pos,
                 std::int32_t count, RGBI* out) {
  if constexpr (Format == kBitmapArgb32 && RowRuns) {
    // A row run that is refused has changed neither pos nor out, so falling through to the loop
    // below starts cleanly.
    if (state.a == 0x10000 && state.b == 0 && nearestRowRun(bitmap, base, pos, count, out)) return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    out[i] = fetchPixelAs<Format>(bitmap, base, clampCoord(pos.x >> 16, bitmap.m_width),
                                  clampCoord(pos.y >> 16, bitmap.m_height));
    // The steps wrap at 32 bits instead of overflowing a signed integer. A wrapped position is
    // harmless to the read, because both coordinates are clamped again for the next pixel.
    pos.x = wrapAdd(pos.x, state.a);
    pos.y = wrapAdd(pos.y, state.b);
  }
}

void samplerNearest(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out) {
  runSamplerLoop(state, pos, count, out, nearestLoop<kBitmapArgb32>, nearestLoop<kAnyFormat>);
}

// Gives up the row shortcut and steps pixel by pixel. rowSamplerFor hands it out for literal
// fills, and since it is a different function, nearestRowBase does not take it for a row that can
// be copied.
void samplerNearestLiteral(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out) {
  runSamplerLoop(state, pos, count, out, nearestLoop<kBitmapArgb32, false>, nearestLoop<kAnyFormat, false>);
}

// A format-6 bitmap: the video decoder converts the pixels sampled (nearest
// only), a whole row at a time when the row is read untransformed.
void samplerVideo(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out) {
  SBitmapCore* bitmap = state.bitmap;
  // state.videoSource points to the place where the source pointer is kept, so the current source
  // is looked up at every call instead of being remembered.
  BitmapVideoSource* source = state.videoSource != nullptr ? *state.videoSource : nullptr;
  if (source == nullptr || !samplerUsable(bitmap) || count <= 0) {
    clearOut(out, count);
    return;
  }
  const std::int32_t width = bitmap->m_width, height = bitmap->m_height;
  std::uint32_t word = 0;
  if (state.a == 0x10000 && state.b == 0) {
    const std::int32_t row = clampCoord(pos.y >> 16, height);
    for (std::int32_t i = 0; i < count;) {
      const std::int32_t x = clampCoord(pos.x >> 16, width);
      // Runs inside the row go through getRow32 in chunks.
      std::uint32_t words[64];
      // Outside the row the clamped column is read one pixel at a time: left of it n is set to 1,
      // right of it width - x is 1. Inside, up to 64 go at once: width 100, column 90 and 200
      // pixels give one run of 10, then single reads of column 99.
      const std::int32_t n = pos.x < 0 ? 1 : std::min({count - i, width - x, std::int32_t(64)});
      // A failed read yields transparent pixels; without the fill the uninitialised words would
      // reach the output.
      if (!source->getRow32(x << 16, row << 16, n, words)) std::fill_n(words, n, 0u);
      for (std::int32_t k = 0; k < n; ++k) out[i + k] = argbToRgbi(words[k]);
      i += n;
      pos.x = wrapAdd(pos.x, std::int32_t(n) << 16);
    }
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    // word keeps its value between pixels, so it is zeroed on failure to avoid repeating the
    // previous pixel.
    if (!source->getPixel32(clampCoord(pos.x >> 16, width), clampCoord(pos.y >> 16, height), &word)) word = 0;
    out[i] = argbToRgbi(word);
    pos.x = wrapAdd(pos.x, state.a);
    pos.y = wrapAdd(pos.y, state.b);
  }
}

// The four neighbours of a smoothed sample: past the last column or row
// they wrap to the first of the same bitmap.
struct Neighbours {
  RGBI p[4];
};

template <std::int32_t Format>
Neighbours fetchNeighbours(const SBitmapCore& bitmap, const std::uint8_t* base, std::int32_t px, std::int32_t py) {
  // The position is clamped before the neighbours are derived. A sample left of the bitmap
  // therefore mixes columns 0 and 1, and one past the right edge mixes the last column with column
  // 0.
  const std::int32_t x0 = clampCoord(px, bitmap.m_width), y0 = clampCoord(py, bitmap.m_height);
  const std::int32_t x1 = x0 + 1 >= bitmap.m_width ? 0 : x0 + 1;
  const std::int32_t y1 = y0 + 1 >= bitmap.m_height ? 0 : y0 + 1;
  return {{fetchPixelAs<Format>(bitmap, base, x0, y0), fetchPixelAs<Format>(bitmap, base, x1, y0),
           fetchPixelAs<Format>(bitmap, base, x0, y1), fetchPixelAs<Format>(bitmap, base, x1, y1)}};
}

template <std::int32_t Format>
void smoothedOpaqueLoop(RSamplerState& state, const SBitmapCore& bitmap, const std::uint8_t* base, SPOINT& pos,
                        std::int32_t count, RGBI* out) {
  for (std::int32_t i = 0; i < count; ++i) {
    const Neighbours n = fetchNeighbours<Format>(bitmap, base, pos.x >> 16, pos.y >> 16);
    // The three highest fraction bits of each axis pick one of 8 by 8 weight sets; a fraction of
    // 0x8000 gives index 4. The weights follow the order of fetchNeighbours: top left, top right,
    // bottom left, bottom right.
    const std::int32_t* w = bilinearWeights.w[(pos.x >> 13) & 7][(pos.y >> 13) & 7];
    std::uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
      // Three channels are summed in one 32-bit word. The weights add up to 8, so green needs 11
      // bits (255 * 8 is 2040) and so does red on top of it. Just 10 bits are left for blue, which
      // is halved first: 127 * 8 is 1016 and does not carry into green.
      const std::uint32_t packed = (n.p[k].red & 0xffu) << 21 | (n.p[k].green & 0xffu) << 10 | (n.p[k].blue & 0xffu) >> 1;
      sum += packed * std::uint32_t(w[k]);
    }
    // Every shift is the field's offset plus 3 for the division by 8. Blue was halved, so it takes
    // 2: 1016 >> 2 is 254, which means a full blue of 255 comes out as 254.
    out[i] = {std::uint16_t((sum >> 2) & 0xff), std::uint16_t((sum >> 13) & 0xff), std::uint16_t(sum >> 24), 255};
    pos.x = wrapAdd(pos.x, state.a);
    pos.y = wrapAdd(pos.y, state.b);
  }
}

void samplerSmoothedOpaque(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out) {
  runSamplerLoop(state, pos, count, out, smoothedOpaqueLoop<kBitmapArgb32>, smoothedOpaqueLoop<kAnyFormat>);
}

template <std::int32_t Format>
void smoothedCompositingLoop(RSamplerState& state, const SBitmapCore& bitmap, const std::uint8_t* base, SPOINT& pos,
                             std::int32_t count, RGBI* out) {
  for (std::int32_t i = 0; i < count; ++i) {
    const Neighbours n = fetchNeighbours<Format>(bitmap, base, pos.x >> 16, pos.y >> 16);
    const std::int32_t* w = bilinearWeights.w[(pos.x >> 13) & 7][(pos.y >> 13) & 7];
    std::int32_t b = 0, g = 0, r = 0, a = 0;
    // Four separate sums instead of the packed one above, so alpha is filtered with the colours
    // and blue keeps its low bit: 255 * 8 >> 3 is 255 again.
    for (int k = 0; k < 4; ++k) {
      b += n.p[k].blue * w[k];
      g += n.p[k].green * w[k];
      r += n.p[k].red * w[k];
      a += n.p[k].alpha * w[k];
    }
    out[i] = {std::uint16_t(b >> 3), std::uint16_t(g >> 3), std::uint16_t(r >> 3), std::uint16_t(a >> 3)};
    pos.x = wrapAdd(pos.x, state.a);
    pos.y = wrapAdd(pos.y, state.b);
  }
}

void samplerSmoothedCompositing(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out) {
  runSamplerLoop(state, pos, count, out, smoothedCompositingLoop<kBitmapArgb32>, smoothedCompositingLoop<kAnyFormat>);
}

// The smoothed loops of 32-bit bitmaps with the four neighbours of a sample
// in one 128-bit lane group: every channel times its weight in 16 bits
// (at most 255 x 8), summed and divided by 8. The opaque loop's packed sum
// carries blue without its low bit and keeps no alpha; clearing that bit
// before the multiply gives the same quotient (2s / 8 = s / 4), and the
// alpha lane is set to 255.
U16x8 bilinearLanes(U32x4 quad, const BilinearLaneWeights& weights) {
  const U8x16 bytes = reinterpret_cast<U8x16>(quad);
  // The low half of quad is the top pair and the high half the bottom pair. After both are
  // weighted and added, the left and right columns still sit in the two halves of sum; adding the
  // swapped halves joins them, so both halves of the result hold the same finished pixel.
  const U16x8 sum =
      widenLow(bytes) * loadLanes<U16x8>(weights.top) + widenHigh(bytes) * loadLanes<U16x8>(weights.bottom);
  return (sum + __builtin_shufflevector(sum, sum, 4, 5, 6, 7, 0, 1, 2, 3)) >> 3;
}

// The two neighbours of column x0 in a row: x0 + 1, or column 0 past the
// last column.
std::uint64_t neighbourPair(const std::uint32_t* row, std::int32_t x0, std::int32_t width) {
  std::uint64_t pair;
  // Two neighbouring columns are fetched in one 8-byte load, with column x0 in the low word. At
  // the last column that load would run past the row, so the pair is put together from x0 and
  // column 0 in the same order.
  if (x0 + 1 < width) {
    std::memcpy(&pair, row + x0, sizeof(pair));
  } else {
    pair = row[x0] | std::uint64_t(row[0]) << 32;
  }
  return pair;
}

template <bool Opaque, bool RowFixed>
void smoothedLanesLoop(RSamplerState& state, const SBitmapCore& bitmap, const std::uint8_t* base, SPOINT& pos,
                       std::int32_t count, RGBI* out) {
  const std::int32_t width = bitmap.m_width, height = bitmap.m_height;
  const std::ptrdiff_t rowBytes = bitmap.m_rowBytes;
  const std::int32_t a = state.a, b = state.b;
  std::int32_t x = pos.x, y = pos.y;
  // Blue is the low byte of a word, so the opaque mask clears its lowest bit. Blue 255 then gives
  // 254 * 8 >> 3, which is 254, as 127 * 8 >> 2 does in smoothedOpaqueLoop.
  const U32x4 keep = U32x4{} + (Opaque ? 0xFFFFFFFEu : 0xFFFFFFFFu);
  const U16x8 alphaKeep = Opaque ? U16x8{0xFFFF, 0xFFFF, 0xFFFF, 0} : U16x8{} + 0xFFFF;
  const U16x8 alphaSet = Opaque ? U16x8{0, 0, 0, 255} : U16x8{};
  const auto rowAt = [base, rowBytes](std::int32_t row) {
    return reinterpret_cast<const std::uint32_t*>(base + rowBytes * row);
  };
  // Rows of a span whose y does not move (b = 0) are found once.
  const std::int32_t firstRow = clampCoord(y >> 16, height);
  const std::uint32_t* top = rowAt(firstRow);
  const std::uint32_t* bottom = rowAt(firstRow + 1 >= height ? 0 : firstRow + 1);
  for (std::int32_t i = 0; i < count; ++i) {
    // With RowFixed the two row pointers found above hold for the whole span, so the caller must
    // pass a state whose b is 0; otherwise every sample would read the first one's rows.
    if constexpr (!RowFixed) {
      const std::int32_t y0 = clampCoord(y >> 16, height);
      top = rowAt(y0);
      bottom = rowAt(y0 + 1 >= height ? 0 : y0 + 1);
    }
    const std::int32_t x0 = clampCoord(x >> 16, width);
    const U64x2 pairs = {neighbourPair(top, x0, width), neighbourPair(bottom, x0, width)};
    const U32x4 quad = reinterpret_cast<U32x4>(pairs) & keep;
    const BilinearLaneWeights& weights = bilinearLaneWeights.w[(x >> 13) & 7][(y >> 13) & 7];
    const U16x8 lanes = (bilinearLanes(quad, weights) & alphaKeep) | alphaSet;
    // Copies 8 of the 16 bytes, one record. Storing the full group would write a second record,
    // past the end of out on the last sample.
    std::memcpy(out + i, &lanes, sizeof(RGBI));
    x = wrapAdd(x, a);
    y = wrapAdd(y, b);
  }
  // The position is stepped in locals and written back once, so the next run continues from here.
  pos = {x, y};
}

// Where the interior walk puts its samples, handed over as two or one
// pixel's channels (each at most 255, alpha as the bitmap gives it): RGBI
// records as the sampler makes them, or the 32-bit words writeSpan32 would
// make of those records (the low byte of each channel, alpha forced by an
// opaque write or an opaque sampler).
template <bool Opaque>
struct RgbiSamples {
  RGBI* out;
  static U16x8 withAlpha(U16x8 v) {
    const U16x8 alphaKeep = Opaque ? U16x8{0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0} : U16x8{} + 0xFFFF;
    const U16x8 alphaSet = Opaque ? U16x8{0, 0, 0, 255, 0, 0, 0, 255} : U16x8{};
    return (v & alphaKeep) | alphaSet;
  }
  // Writes records i and i + 1, so the walk may call it just while two pixels remain; the last odd
  // one goes through one.
  void two(std::int32_t i, U16x8 v) const { storeLanes(out + i, withAlpha(v)); }
  void one(std::int32_t i, U16x8 v) const {
    const U16x8 pixel = withAlpha(v);
    std::memcpy(out + i, &pixel, sizeof(RGBI));
  }
};
struct WordSamples {
  std::uint32_t* out;
  std::uint32_t alphaOr;
  // Lanes below 256 as bytes (SSE2 packs them in one instruction).
  U32x4 words(U16x8 v) const {
#if defined(__SSE2__)
    // v is given twice because the pack takes two groups; the finished words are in the low half
    // and the upper half is a copy. The saturation of the pack plays no part, since the lanes are
    // at most 255 after the division by 8.
    const auto bytes = reinterpret_cast<U32x4>(_mm_packus_epi16(reinterpret_cast<__m128i>(v), reinterpret_cast<__m128i>(v)));
#else
    const auto bytes = reinterpret_cast<U32x4>(narrowToBytes(v, v));
#endif
    return bytes | alphaOr;
  }
  void two(std::int32_t i, U16x8 v) const {
    const U32x4 w = words(v);
    // Stores two words of the four, and one() stores a single word, so nothing after the span is
    // touched.
    std::memcpy(out + i, &w, 2 * sizeof(std::uint32_t));
  }
  void one(std::int32_t i, U16x8 v) const {
    const U32x4 w = words(v);
    std::memcpy(out + i, &w, sizeof(std::uint32_t));
  }
};

// A span of a row-fixed walk (b = 0) whose every sample has both columns
// inside the bitmap: no clamps, no wrap to column 0, two pixels a step.
template <bool Opaque, typename Samples>
void smoothedLanesInterior(const std::uint32_t* top, const std::uint32_t* bottom, std::int32_t x, std::int32_t a,
                           std::int32_t fy, std::int32_t count, const Samples& out) {
  // rowFixedInterior must have accepted the span first: the loads below take columns x0 and x0 + 1
  // of both rows without any check. The span's y fraction arrives as fy, already reduced to 0..7.
  const U32x4 keep = U32x4{} + (Opaque ? 0xFFFFFFFEu : 0xFFFFFFFFu);
  // The four neighbours of column x0 widened: the top pair, then the bottom.
  struct Quad {
    U16x8 upper, lower;
  };
  const auto quadAt = [&](std::int32_t x0) {
    std::uint64_t upper, lower;
    std::memcpy(&upper, top + x0, sizeof(upper));
    std::memcpy(&lower, bottom + x0, sizeof(lower));
    const U8x16 quad = reinterpret_cast<U8x16>(reinterpret_cast<U32x4>(U64x2{upper, lower}) & keep);
    return Quad{widenLow(quad), widenHigh(quad)};
  };
  const auto weighted = [&](const Quad& quad, std::int32_t at) {
    const BilinearLaneWeights& w = bilinearLaneWeights.w[(at >> 13) & 7][fy];
    return quad.upper * loadLanes<U16x8>(w.top) + quad.lower * loadLanes<U16x8>(w.bottom);
  };
  // Finishes one pixel from a position: the weighted left and right columns are added across the
  // halves and divided by 8. It serves the sample in front of the paired loop and the one left
  // over after either loop.
  const auto single = [&](std::int32_t at, std::int32_t position) {
    const U16x8 last = weighted(quadAt(position >> 16), position);
    const U16x8 halves = last + __builtin_shufflevector(last, last, 4, 5, 6, 7, 0, 1, 2, 3);
    out.one(at, halves >> 3);
  };
  std::int32_t i = 0;
  if (a == 0x8000 && count >= 2) {
    // Bitmaps magnified twice over: once the first sample of a pair sits in
    // the left half of its texel, both share their four texels, and the two
    // weights hold for the whole span.
    if ((x & 0x8000) != 0) {
      // A first sample in the right half of its texel is done alone. The next step of 0x8000 then
      // lands in the left half of the following texel, where the pairing below holds.
      single(0, x);
      x = wrapAdd(x, a);
      i = 1;
    }
    // The fraction is now below 0x8000, so its index is 0 to 3 and the partner's, half a texel on,
    // is that plus 4, at most 7. A fraction of 0x2000 gives the indexes 1 and 5. Two steps move x
    // by a whole texel, so these weights stay right for the whole loop.
    const BilinearLaneWeights& left = bilinearLaneWeights.w[(x >> 13) & 7][fy];
    const BilinearLaneWeights& right = bilinearLaneWeights.w[((x >> 13) & 7) + 4][fy];
    const U16x8 leftTop = loadLanes<U16x8>(left.top), leftBottom = loadLanes<U16x8>(left.bottom);
    const U16x8 rightTop = loadLanes<U16x8>(right.top), rightBottom = loadLanes<U16x8>(right.bottom);
    for (; i + 2 <= count; i += 2) {
      const Quad quad = quadAt(x >> 16);
      const U16x8 first = quad.upper * leftTop + quad.lower * leftBottom;
      const U16x8 second = quad.upper * rightTop + quad.lower * rightBottom;
      // The first operand gathers the left columns of both pixels, the second the right columns.
      // Their sum holds the first pixel in its low half and the second in its high half, in the
      // order two() stores them.
      const U16x8 sum = __builtin_shufflevector(first, second, 0, 1, 2, 3, 8, 9, 10, 11) +
                        __builtin_shufflevector(first, second, 4, 5, 6, 7, 12, 13, 14, 15);
      out.two(i, sum >> 3);
      x = wrapAdd(x, 0x10000);
    }
  }
  for (; i + 2 <= count; i += 2) {
    // Magnified bitmaps give neighbouring pixels the same four texels.
    const Quad quad = quadAt(x >> 16);
    const std::int32_t xNext = wrapAdd(x, a);
    const U16x8 first = weighted(quad, x);
    // The texels are loaded again only when the second sample falls into another column. This
    // holds for a negative step too, as the columns are compared for equality and not for order.
    const U16x8 second = weighted(xNext >> 16 == x >> 16 ? quad : quadAt(xNext >> 16), xNext);
    const U16x8 sum = __builtin_shufflevector(first, second, 0, 1, 2, 3, 8, 9, 10, 11) +
                      __builtin_shufflevector(first, second, 4, 5, 6, 7, 12, 13, 14, 15);
    out.two(i, sum >> 3);
    // Past the span's last sample the position is never read: it may wrap.
    x = wrapAdd(xNext, a);
  }
  // One sample is left when the count is odd, or when the single one at the start has made the
  // remainder odd.
  if (i < count) single(i, x);
}

// The rows a row-fixed walk from pos over count samples reads, when every
// sample has both columns inside [0, width - 1): no step wraps.
struct InteriorRows {
  const std::uint32_t* top;
  const std::uint32_t* bottom;
};
bool rowFixedInterior(const RSamplerState& state, const SBitmapCore& bitmap, const std::uint8_t* base,
                      const SPOINT& pos, std::int32_t count, InteriorRows& rows) {
  if (state.b != 0 || count <= 0) return false;
  // Worked out in 64 bits so that a long walk cannot wrap and look valid. The position changes
  // evenly, so when the first and last sample are inside, all those between are too, in either
  // direction.
  const std::int64_t first = pos.x, last = first + std::int64_t(state.a) * (count - 1);
  // Leaves out the last column, whose right neighbour would lie outside. With width 10 the columns
  // 0 to 8 pass; with width 1 the limit is 0 and every span is refused.
  const std::int64_t limit = std::int64_t(bitmap.m_width - 1) << 16;
  if (first < 0 || last < 0 || first >= limit || last >= limit) return false;
  const std::int32_t height = bitmap.m_height, row = clampCoord(pos.y >> 16, height);
  const auto rowAt = [&](std::int32_t r) {
    return reinterpret_cast<const std::uint32_t*>(base + std::ptrdiff_t(bitmap.m_rowBytes) * r);
  };
  // The row below the last one is row 0, the same wrap as in smoothedLanesLoop, so both walks give
  // the same pixels at the bottom edge.
  rows = {rowAt(row), rowAt(row + 1 >= height ? 0 : row + 1)};
  return true;
}

template <bool Opaque>
void smoothedLanes(RSamplerState& state, const SBitmapCore& bitmap, const std::uint8_t* base, SPOINT& pos,
                   std::int32_t count, RGBI* out) {
  // Picks the cheapest walk the span allows: a moving y needs new rows for each sample, a fixed y
  // with some column at the edge needs clamping, and the rest takes the unchecked interior walk.
  if (state.b != 0) {
    smoothedLanesLoop<Opaque, false>(state, bitmap, base, pos, count, out);
    return;
  }
  InteriorRows rows;
  if (!rowFixedInterior(state, bitmap, base, pos, count, rows)) {
    smoothedLanesLoop<Opaque, true>(state, bitmap, base, pos, count, out);
    return;
  }
  smoothedLanesInterior<Opaque>(rows.top, rows.bottom, pos.x, state.a, (pos.y >> 13) & 7, count,
                                RgbiSamples<Opaque>{out});
  // The interior walk gets x by value, so the position is advanced here. y stays, as b is 0 on
  // this path.
  pos.x = std::int32_t(pos.x + std::int64_t(state.a) * count);
}

void samplerSmoothedOpaqueLanes(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out) {
  runSamplerLoop(state, pos, count, out, smoothedLanes<true>, smoothedOpaqueLoop<kAnyFormat>);
}

void samplerSmoothedCompositingLanes(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out) {
  runSamplerLoop(state, pos, count, out, smoothedLanes<false>, smoothedCompositingLoop<kAnyFormat>);
}

// Bilinear with 8-bit fractions; the neighbour positions come from `place`
// (wrap or clamp).
template <typename Place>
RGBI bilinear8(const SBitmapCore& bitmap, const std::uint8_t* base, std::int32_t x, std::int32_t y, Place place) {
  const std::int32_t fx = (x >> 8) & 0xff, fy = (y >> 8) & 0xff;
  const std::int32_t px = x >> 16, py = y >> 16;
  // place gets the raw column plus one and folds it itself. In a bitmap of width 10, column 9 has
  // the right neighbour 0 when wrapping and 9 when clamping.
  const std::int32_t c0 = place(px, bitmap.m_width, false), c1 = place(px + 1, bitmap.m_width, true);
  const std::int32_t r0 = place(py, bitmap.m_height, false), r1 = place(py + 1, bitmap.m_height, true);
  // The three divisions round down, and w11 takes what is missing, so the weights total exactly
  // 256 and a flat area keeps its colour. With fx and fy of 1 the weights are 254, 0, 0 and 2.
  const std::int32_t w00 = (256 - fx) * (256 - fy) / 256, w10 = fx * (256 - fy) / 256, w01 = fy * (256 - fx) / 256;
  const std::int32_t w11 = 256 - w00 - w10 - w01;
  const RGBI p[4] = {fetchPixel(bitmap, base, c0, r0), fetchPixel(bitmap, base, c1, r0),
                     fetchPixel(bitmap, base, c0, r1), fetchPixel(bitmap, base, c1, r1)};
  const std::int32_t w[4] = {w00, w10, w01, w11};
  std::int32_t b = 0, g = 0, r = 0, a = 0;
  for (int k = 0; k < 4; ++k) {
    b += p[k].blue * w[k];
    g += p[k].green * w[k];
    r += p[k].red * w[k];
    a += p[k].alpha * w[k];
  }
  return {std::uint16_t(b >> 8), std::uint16_t(g >> 8), std::uint16_t(r >> 8), std::uint16_t(a >> 8)};
}

// The area average of a shrinking footprint (see the filtered sampler).
RGBI footprintAverage(const SBitmapCore& bitmap, const std::uint8_t* base, std::int32_t x, std::int32_t y,
                      std::int32_t sx, std::int32_t sy, bool clipped, bool blends) {
  // The box runs from x to x + sx and from y to y + sy, with both end pixels included. If the end
  // wraps past the 32-bit range, last falls below first, the loop has no turns and total stays 0.
  const std::int32_t colFirst = x >> 16, colLast = wrapAdd(x, sx) >> 16;
  const std::int32_t rowFirst = y >> 16, rowLast = wrapAdd(y, sy) >> 16;
  // End pixels count by the part the box covers, inner ones 256. From column 2.25 over 2.5 columns
  // the end is 4.75, so columns 2, 3 and 4 weigh 191, 256 and 192.
  const std::int32_t wFirstCol = 255 - ((x >> 8) & 255), wLastCol = (wrapAdd(x, sx) & 0xffff) >> 8;
  const std::int32_t wFirstRow = 255 - ((y >> 8) & 255), wLastRow = (wrapAdd(y, sy) & 0xffff) >> 8;
  auto place = [&](std::int32_t v, std::int32_t size) { return clipped ? clampCoord(v, size) : wrapCoord(v, size); };
  std::int64_t sb = 0, sg = 0, sr = 0, sa = 0, total = 0;
  // A footprint never spans more than a bounded number of source pixels:
  // sx and sy come from the fill's matrix, limited by the caller.
  for (std::int32_t row = rowFirst; row <= rowLast; ++row) {
    std::int32_t wRow = 256;
    // First is tested before last, so a box that begins and ends in the same row takes the weight
    // of the first. The column weights below follow the same order.
    if (row == rowFirst) wRow = wFirstRow;
    else if (row == rowLast) wRow = wLastRow;
    for (std::int32_t col = colFirst; col <= colLast; ++col) {
      std::int32_t w = 256;
      if (col == colFirst) w = wFirstCol;
      else if (col == colLast) w = wLastCol;
      // Inner rows have weight 256, which would leave w unchanged, so the product is formed for
      // the two border rows alone.
      if (row == rowFirst || row == rowLast) w = (w * wRow) >> 8;
      const RGBI p = fetchPixel(bitmap, base, place(col, bitmap.m_width), place(row, bitmap.m_height));
      // For a fill that does not blend, transparent pixels are left out of total as well, so they
      // do not darken the average; a blending fill counts them and gets a partly transparent edge.
      if (p.alpha == 0 && !blends) continue;
      sb += std::int64_t(p.blue) * w;
      sg += std::int64_t(p.green) * w;
      sr += std::int64_t(p.red) * w;
      sa += std::int64_t(p.alpha) * w;
      total += w;
    }
  }
  // Also keeps total from being 0 in the divisions below, as a positive alpha sum needs a positive
  // weight. A blending fill over clear pixels gives transparent; otherwise the box's first pixel
  // is returned, clamped into the bitmap.
  if (sa == 0) {
    if (blends && total > 0) return {0, 0, 0, 0};
    return fetchPixel(bitmap, base, clampCoord(colFirst, bitmap.m_width), clampCoord(rowFirst, bitmap.m_height));
  }
  if (total >= 65536) {
    return {std::uint16_t(sb / total), std::uint16_t(sg / total), std::uint16_t(sr / total), std::uint16_t(sa / total)};
  }
  // One division instead of four: the sums are multiplied by a 24-bit reciprocal. It rounds down,
  // so a channel can come out one lower: with total 40000, k is 419 and a flat 200 gives 199.
  const std::int64_t k = (std::int64_t{1} << 24) / total;
  return {std::uint16_t((sb * k) >> 24), std::uint16_t((sg * k) >> 24), std::uint16_t((sr * k) >> 24),
          std::uint16_t((sa * k) >> 24)};
}

// |v| of a 16.16 step, the most negative one saturating.
std::int32_t stepMagnitude(std::int32_t v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

// Footprints are limited so that one pixel never averages more than this
// many source columns or rows (a matrix scaling by thousands would
// otherwise make every pixel read the whole bitmap).
constexpr std::int32_t kMaxFootprint = 64;

RGBI filteredSample(const SBitmapCore& bitmap, const std::uint8_t* base, std::int32_t x, std::int32_t y,
                    const RSamplerState& state, bool highQuality, bool clipped, bool blends) {
  // The footprint is an upright box, its sides taken from the larger x step and the larger y step
  // of the matrix; a turned matrix is therefore covered by a box and not by its exact outline.
  std::int32_t sx = std::max(stepMagnitude(state.a), stepMagnitude(state.c));
  std::int32_t sy = std::max(stepMagnitude(state.b), stepMagnitude(state.d));
  if (highQuality && (sx > 0x10000 || sy > 0x10000)) {
    // Limits the box, not the distance between samples: with a step of 200 columns the average
    // takes in about the first 64 of them and the others go unread.
    sx = std::min(sx, kMaxFootprint << 16);
    sy = std::min(sy, kMaxFootprint << 16);
    return footprintAverage(bitmap, base, x, y, sx, sy, clipped, blends);
  }
  // Reached for steps of at most one source pixel, or without the high quality flag. Neighbours
  // wrap to the opposite edge; clipped matters just to the area average above.
  return bilinear8(bitmap, base, x, y, [](std::int32_t v, std::int32_t size, bool next) {
    (void)next;
    return wrapCoord(v, size);
  });
}

void samplerFiltered(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out) {
  SBitmapCore* bitmap = state.bitmap;
  const std::uint8_t* base = samplerUsable(bitmap) ? samplerBase(*bitmap) : nullptr;
  if (base == nullptr) {
    clearOut(out, count);
    return;
  }
  // The fill's flags are read once for the run. Without a bitmap fill as owner all three stay
  // false, which means the wrapping bilinear filter for every step size.
  bool highQuality = false, clipped = false, blends = false;
  if (state.owner != nullptr && state.owner->m_type == kColorBitmap && state.owner->bitmapFill() != nullptr) {
    highQuality = (state.owner->bitmapFill()->m_state & kBitmapHighQuality) != 0;
    clipped = (state.owner->bitmapFill()->m_fillFlags & kBitmapClipped) != 0;
    blends = state.owner->m_blendMode != 0;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    out[i] = filteredSample(*bitmap, base, pos.x, pos.y, state, highQuality, clipped, blends);
    pos.x = wrapAdd(pos.x, state.a);
    pos.y = wrapAdd(pos.y, state.b);
  }
}

// ---- direct copiers ------------------------------------------------------------

void copyInto555(RSamplerState& state, SPOINT& pos, std::int32_t count, std::uint8_t* out) {
  SBitmapCore* bitmap = state.bitmap;
  const std::uint8_t* base = samplerUsable(bitmap) ? samplerBase(*bitmap) : nullptr;
  auto* dst = reinterpret_cast<std::uint16_t*>(out);
  for (std::int32_t i = 0; i < count; ++i) {
    // Unlike the samplers, a missing bitmap leaves the target as it is, since out is the target
    // row itself and not a buffer to be cleared.
    if (base == nullptr) break;
    const std::int32_t px = clampCoord(pos.x >> 16, bitmap->m_width), py = clampCoord(pos.y >> 16, bitmap->m_height);
    // Equal formats are copied word for word. Going through the expanded record would be wasted
    // work, and the other formats are packed here without the dithering writeSpan555 can apply.
    if (bitmap->m_format == kBitmapRgb555) {
      dst[i] = reinterpret_cast<const std::uint16_t*>(base + std::ptrdiff_t(bitmap->m_rowBytes) * py)[px];
    } else {
      const RGBI p = fetchPixel(*bitmap, base, px, py);
      dst[i] = pack555(p.red, p.green, p.blue);
    }
    pos.x = wrapAdd(pos.x, state.a);
    pos.y = wrapAdd(pos.y, state.b);
  }
}

void copyInto32(RSamplerState& state, SPOINT& pos, std::int32_t count, std::uint8_t* out) {
  SBitmapCore* bitmap = state.bitmap;
  const std::uint8_t* base = samplerUsable(bitmap) ? samplerBase(*bitmap) : nullptr;
  auto* dst = reinterpret_cast<std::uint32_t*>(out);
  // Affects bitmaps that are not 32-bit: for blend mode 0 their alpha is written as 255 even when
  // the colour table says otherwise. A 32-bit bitmap's words go out with the alpha they have.
  const bool opaqueFill = state.owner != nullptr && state.owner->m_blendMode == 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (base == nullptr) break;
    const std::int32_t px = clampCoord(pos.x >> 16, bitmap->m_width), py = clampCoord(pos.y >> 16, bitmap->m_height);
    if (bitmap->m_format == kBitmapArgb32) {
      dst[i] = reinterpret_cast<const std::uint32_t*>(base + std::ptrdiff_t(bitmap->m_rowBytes) * py)[px];
    } else {
      const RGBI p = fetchPixel(*bitmap, base, px, py);
      const std::uint32_t alpha = opaqueFill ? 255u : p.alpha;
      dst[i] = alpha << 24 | std::uint32_t(p.red) << 16 | std::uint32_t(p.green) << 8 | p.blue;
    }
    pos.x = wrapAdd(pos.x, state.a);
    pos.y = wrapAdd(pos.y, state.b);
  }
}

// ---- chunk drivers ----------------------------------------------------------------

void chunkDriver(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque) {
  RRasterizer& raster = *fill.m_raster;
  if (raster.m_writeSpan == nullptr) return;
  alignas(16) RGBI buffer[kMaxSpan];
  while (x0 < x1) {
    const std::int32_t n = std::min(x1 - x0, kMaxSpan);
    // m_blendSpan combines with what the buffer holds, so each chunk has to begin transparent;
    // otherwise the colours of the chunk before would show through.
    clearPixels(buffer, n);
    fill.m_blendSpan(fill, x0, x0 + n, buffer);
    raster.m_writeSpan(raster, x0, x0 + n, buffer, opaque);
    x0 += n;
  }
}

}  // namespace

namespace {

// The painters of one target format.
struct TargetFormatEntries {
  RasterWriteSpan writer;
  RasterReadSpan reader;
  RDrawSpan solid;
  std::int32_t bytesPerPixel;
};

// The tables are static, so the returned pointer stays valid. Both 32-bit formats share one set;
// what differs between them is decided by the opaque flag and inside readSpan32. An unknown format
// gives null, which the lookups below turn into a null painter or 0 bytes.
const TargetFormatEntries* targetEntries(std::int32_t format) {
  static const TargetFormatEntries rgb555 = {writeSpan555, readSpan555, solidWrite555, 2};
  static const TargetFormatEntries rgb24 = {writeSpan24, readSpan24, solidWrite24, 3};
  static const TargetFormatEntries argb32 = {writeSpan32, readSpan32, solidWrite32, 4};
  switch (format) {
    case kCanvasRgb555:
      return &rgb555;
    case kCanvasRgb24:
      return &rgb24;
    case kCanvasRgb32Opaque:
    case kCanvasArgb32Premultiplied:
      return &argb32;
    default:
      return nullptr;
  }
}

}  // namespace

RasterWriteSpan spanWriterFor(std::int32_t format) {
  const TargetFormatEntries* entries = targetEntries(format);
  return entries != nullptr ? entries->writer : nullptr;
}

RasterReadSpan spanReaderFor(std::int32_t format) {
  const TargetFormatEntries* entries = targetEntries(format);
  return entries != nullptr ? entries->reader : nullptr;
}

RDrawSpan solidWriterFor(std::int32_t format) {
  const TargetFormatEntries* entries = targetEntries(format);
  return entries != nullptr ? entries->solid : nullptr;
}

std::int32_t targetBytesPerPixel(std::int32_t format) {
  const TargetFormatEntries* entries = targetEntries(format);
  return entries != nullptr ? entries->bytesPerPixel : 0;
}

void colorDrawSpan(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque) {
  RRasterizer& raster = *fill.m_raster;
  if (raster.m_writeSpan == nullptr) return;
  alignas(16) RGBI buffer[kMaxSpan];
  // Filled once and used for every chunk, which works because all pixels are alike and the writers
  // take the buffer as const. Nothing is blended: the colour replaces the target.
  std::fill_n(buffer, kMaxSpan, fill.m_rgb);
  for (std::int32_t x = x0; x < x1; x += kMaxSpan) raster.m_writeSpan(raster, x, std::min(x + kMaxSpan, x1), buffer, opaque);
}

void solidBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst) {
  const std::int32_t n = x1 - x0;
  // Modes up to kBlendNormal composite m_rgb directly and return here without looking at the
  // layers' transform tables.
  if (fill.m_blendMode <= kBlendNormal) {
    compositeColorOver(fill.m_rgb, dst, n);
    return;
  }
  // A copy, since the transform tables change the colour in place and m_rgb is needed unchanged
  // for the next span.
  RGBI colour = fill.m_rgb;
  if (fill.m_layers != nullptr) {
    std::int32_t cursor = 0;
    // cursor carries the place in the layers from call to call, and a null table ends the walk.
    // Several tables act one after the other on the same colour, so their order matters.
    while (ColorTransformTable* table = nextLayerTransformTable(*fill.m_layers, &cursor)) {
      applyColorTransformTable(*table, &colour, 1);
    }
  }
  // Hands over one colour for n target pixels; the true goes with that, as colour is a single
  // record and not a row.
  blendSpan(&colour, dst, n, fill.m_blendMode, true, fill.m_blendShader);
}

RRowSampler rowSamplerFor(SamplerKind kind, std::int32_t bitmapFormat, bool literal) {
  // Asked before the range test below, which lets through just the formats from kBitmapPalette8 to
  // kBitmapArgb32. Narrower palettes get samplerNothing here, although fetchPixel can decode them.
  if (bitmapFormat == kBitmapVideo) return samplerVideo;
  if (bitmapFormat < kBitmapPalette8 || bitmapFormat > kBitmapArgb32) return samplerNothing;
  switch (kind) {
    case SamplerKind::kNearest:
      // literal picks the plain loops, otherwise the versions with row runs or lanes are used. The
      // filtered sampler has one form and serves both.
      return literal ? samplerNearestLiteral : samplerNearest;
    case SamplerKind::kSmoothedOpaque:
      return literal ? samplerSmoothedOpaque : samplerSmoothedOpaqueLanes;
    case SamplerKind::kSmoothedCompositing:
      return literal ? samplerSmoothedCompositing : samplerSmoothedCompositingLanes;
    default:
      return samplerFiltered;
  }
}

// Compares the function itself, so samplerNearestLiteral answers false and literal fills stay off
// the paths that depend on this test.
bool isNearestSampler(RRowSampler sampler) { return sampler == samplerNearest; }

// Null means that no direct copy exists for the pair, for example for a 24-bit target, and the
// caller has to take the sampler and writer path.
RDirectCopier directCopierFor(std::int32_t bitmapFormat, std::int32_t targetFormat) {
  if (bitmapFormat < kBitmapPalette8 || bitmapFormat > kBitmapArgb32) return nullptr;
  if (targetFormat == kCanvasRgb555) return copyInto555;
  if (targetFormat == kCanvasRgb32Opaque || targetFormat == kCanvasArgb32Premultiplied) return copyInto32;
  return nullptr;
}

RPixelColor pixelColorFor(std::int32_t type) {
  switch (type) {
    case kColorBitmap:
      return bitmapPixelColor;
    case kColorGradient:
      return gradientPixel;
    case kColorGlyphSubpixel:
    case kColorGlyph8:
      return glyphPixelColor;
    case kColorPerspective:
      return perspectivePixel;
    case kColorShader:
      return shaderPixel;
    default:
      return nullptr;
  }
}

void gradientChunkDriver(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque) {
  RRasterizer& raster = *fill.m_raster;
  // The words are put straight into the row, so the installed writer must be writeSpan32 itself:
  // any other writer would be bypassed. Literal paths keep to the buffered way.
  if (!raster.m_literalPaths && raster.m_rowAddr != nullptr && raster.m_writeSpan == writeSpan32 && x0 < x1) {
    // Chunk by chunk as chunkDriver goes: each chunk's walk starts afresh
    // from its first pixel, which an incremental walk across chunks would
    // not reproduce.
    for (std::int32_t x = x0; x < x1; x += kMaxSpan) {
      const std::int32_t end = std::min(x + kMaxSpan, x1);
      // A chunk the direct painter declines is done by chunkDriver over the same range, while the
      // following chunks try the direct way again.
      if (!gradientSpanTo32(fill, x, end, reinterpret_cast<std::uint32_t*>(targetPixel(raster, x, 4)), opaque)) {
        chunkDriver(fill, x, end, opaque);
      }
    }
    return;
  }
  chunkDriver(fill, x0, x1, opaque);
}

void perspectiveChunkDriver(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque) {
  chunkDriver(fill, x0, x1, opaque);
}

namespace {

// wordsOverlapBitmap for a bitmap whose first row is at base.
bool wordsOverlapRows(const SBitmapCore& bitmap, const std::uint8_t* base, const std::uint32_t* out,
                      std::int32_t count) {
  // Tells whether the words to be written share memory with the bitmap. It compares whole rows,
  // padding included, so it can report an overlap where no pixel is shared, which costs speed but
  // not correctness.
  if (count <= 0) return false;
  // Rows run down from base, or up from it where the row step is negative
  // (a bottom-up canvas's bitmap): the pixels span both ends' rows.
  const std::ptrdiff_t step = bitmap.m_rowBytes, last = step * std::ptrdiff_t(bitmap.m_height - 1);
  // Compared as integers, because ordering pointers into different objects is unspecified in C++.
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
  // With a row step of -400 and 3 rows, last is -800, so the pixels reach from 800 bytes below
  // base to 400 above it, the end of the first row.
  const std::uintptr_t low = at + std::uintptr_t(std::min<std::ptrdiff_t>(0, last));
  const std::uintptr_t high = at + std::uintptr_t(std::max<std::ptrdiff_t>(0, last) + (step < 0 ? -step : step));
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(out);
  // Both ranges exclude their ends, so an output that starts right where the bitmap stops does not
  // count as overlapping.
  return from < high && from + std::uintptr_t(count) * sizeof(std::uint32_t) > low;
}

}  // namespace

bool wordsOverlapBitmap(SBitmapCore& bitmap, const std::uint32_t* out, std::int32_t count) {
  if (!samplerUsable(&bitmap) || count <= 0) return false;
  const std::uint8_t* base = samplerBase(bitmap);
  return base != nullptr && wordsOverlapRows(bitmap, base, out, count);
}

// Non-null exactly when samplerNearest would walk one row of a usable 32-bit bitmap at a pixel a
// step and the bitmap has pixels. The address then goes to copyNearestRow32, which relies on these
// conditions and does not test them again.
const std::uint8_t* nearestRowBase(RRowSampler sampler, RSamplerState& state) {
  if (sampler != samplerNearest || state.a != 0x10000 || state.b != 0) return nullptr;
  SBitmapCore* bitmap = state.bitmap;
  if (!samplerUsable(bitmap) || bitmap->m_format != kBitmapArgb32) return nullptr;
  return samplerBase(*bitmap);
}

const std::uint8_t* nearestRowBaseApart(RRowSampler sampler, RSamplerState& state, const std::uint32_t* out,
                                        std::int32_t count) {
  // Null covers both a span that does not qualify and one that overlaps its own bitmap; in either
  // case the caller must use the sampler and its buffer.
  const std::uint8_t* base = nearestRowBase(sampler, state);
  return base != nullptr && !wordsOverlapRows(*state.bitmap, base, out, count) ? base : nullptr;
}

bool copyNearestRow32(const SBitmapCore& bitmap, const std::uint8_t* base, const SPOINT& pos, std::int32_t count,
                      std::uint32_t* out, bool opaque) {
  // The sampler's words come back unchanged through writeSpan32, so they
  // are copied, with the alpha forced where the target is opaque.
  const std::uint32_t alphaOr = opaque ? 0xff000000u : 0u;
  // Works on a copy, so the caller's position is not advanced. On false nothing has been written,
  // as nearestRowWords refuses before its first pixel.
  SPOINT p = pos;
  return nearestRowWords(
      bitmap, base, p, count, [out, alphaOr](std::int32_t i, std::uint32_t w) { out[i] = w | alphaOr; },
      [out, alphaOr](std::int32_t i, const std::uint32_t* words, std::int32_t n) { orWords(out + i, words, n, alphaOr); });
}

bool nearestSpanTo32(RRowSampler sampler, RSamplerState& state, const SPOINT& pos, std::int32_t count,
                     std::uint32_t* out, bool opaque, bool apart) {
  // apart says that the caller has already ruled out an overlap, for instance through
  // nearestRowBaseApart, and saves the test here.
  const std::uint8_t* base = nearestRowBase(sampler, state);
  // A bitmap drawn into itself goes through the sampler's buffer, which
  // reads the whole span before any of it is written.
  if (base == nullptr || (!apart && wordsOverlapRows(*state.bitmap, base, out, count))) return false;
  return copyNearestRow32(*state.bitmap, base, pos, count, out, opaque);
}

bool smoothedSpanTo32(RRowSampler sampler, RSamplerState& state, const SPOINT& pos, std::int32_t count,
                      std::uint32_t* out, bool opaque) {
  const bool opaqueSampler = sampler == samplerSmoothedOpaqueLanes;
  // Accepts the two lane samplers alone. The literal ones are separate functions and return false
  // here, so their spans keep going through the RGBI buffer.
  if (!opaqueSampler && sampler != samplerSmoothedCompositingLanes) return false;
  SBitmapCore* bitmap = state.bitmap;
  if (!samplerUsable(bitmap) || bitmap->m_format != kBitmapArgb32) return false;
  const std::uint8_t* base = samplerBase(*bitmap);
  InteriorRows rows;
  // Spans touching the last column, or with a moving y, are left to the sampler; false comes back
  // before any word is written.
  if (base == nullptr || !rowFixedInterior(state, *bitmap, base, pos, count, rows)) return false;
  // The opaque sampler's pixels get alpha 255 even if the write is not marked opaque, as its RGBI
  // records would have it.
  const WordSamples words{out, opaque || opaqueSampler ? 0xff000000u : 0u};
  const std::int32_t fy = (pos.y >> 13) & 7;
  if (opaqueSampler) {
    smoothedLanesInterior<true>(rows.top, rows.bottom, pos.x, state.a, fy, count, words);
  } else {
    smoothedLanesInterior<false>(rows.top, rows.bottom, pos.x, state.a, fy, count, words);
  }
  return true;
}

// Reads one pixel, with coordinates in whole pixels and clamped to the border. An empty bitmap
// reads as opaque black, one whose pixels are missing as transparent.
void bitmapGetPixel(SBitmapCore& bitmap, std::int32_t x, std::int32_t y, RGBI& out) {
  if (bitmap.m_width <= 0 || bitmap.m_height <= 0) {
    out = {0, 0, 0, 255};
    return;
  }
  if (bitmap.m_format == kBitmapVideo) {
    std::uint32_t word = 0;
    BitmapVideoSource* source = bitmap.m_videoSource;
    if (source == nullptr || !source->getPixel32(clampCoord(x, bitmap.m_width), clampCoord(y, bitmap.m_height), &word)) {
      word = 0;
    }
    out = argbToRgbi(word);
    return;
  }
  const std::uint8_t* base = samplerBase(bitmap);
  if (base == nullptr) {
    out = {0, 0, 0, 0};
    return;
  }
  out = fetchPixel(bitmap, base, clampCoord(x, bitmap.m_width), clampCoord(y, bitmap.m_height));
}

// x and y are 16.16 positions here. Outside the bitmap the colour is that of the nearest border
// pixel, where the row samplers would mix in the opposite edge.
void bitmapGetPixelBilinear(SBitmapCore& bitmap, std::int32_t x, std::int32_t y, RGBI& out) {
  if (bitmap.m_width <= 0 || bitmap.m_height <= 0) {
    out = {0, 0, 0, 255};
    return;
  }
  const std::uint8_t* base = samplerBase(bitmap);
  if (base == nullptr) {
    out = {0, 0, 0, 0};
    return;
  }
  const std::int32_t* w0 = bilinearWeights.w[(x >> 13) & 7][(y >> 13) & 7];
  // Weights of the columns and rows folded at the borders.
  std::int32_t w[4] = {w0[0], w0[1], w0[2], w0[3]};
  std::int32_t col = x >> 16, row = y >> 16;
  const std::int32_t width = bitmap.m_width, height = bitmap.m_height;
  // The weight of a column that does not exist is moved to its neighbour, so the four still add up
  // to 8. At column -1 everything goes to column 0. Width 1 is caught here too, because the branch
  // below would make the column -1.
  if (col < 0 || width == 1) {
    col = 0;
    w[0] += w[1], w[1] = 0, w[2] += w[3], w[3] = 0;
  } else if (col >= width - 1) {
    // Stepping back one column keeps both reads inside while the right one takes all the weight:
    // with width 10, column 9 becomes the pair 8 and 9 with weight on 9 alone.
    col = width - 2;
    w[1] += w[0], w[0] = 0, w[3] += w[2], w[2] = 0;
  }
  if (row < 0 || height == 1) {
    row = 0;
    w[0] += w[2], w[2] = 0, w[1] += w[3], w[3] = 0;
  } else if (row >= height - 1) {
    row = height - 2;
    w[2] += w[0], w[0] = 0, w[3] += w[1], w[1] = 0;
  }
  // Matters for a bitmap one pixel wide or high, where the second index would fall outside; its
  // weight is 0 by then, but the pixel is still read.
  const std::int32_t col1 = std::min(col + 1, width - 1), row1 = std::min(row + 1, height - 1);
  // Clipped fills read their border pixels here: 32-bit bitmaps without
  // the format switch.
  const auto fetch = [&](std::int32_t x, std::int32_t y) {
    return bitmap.m_format == kBitmapArgb32 ? fetchPixelAs<kBitmapArgb32>(bitmap, base, x, y)
                                            : fetchPixel(bitmap, base, x, y);
  };
  const RGBI p[4] = {fetch(col, row), fetch(col1, row), fetch(col, row1), fetch(col1, row1)};
  std::int32_t b = 0, g = 0, r = 0, a = 0;
  for (int k = 0; k < 4; ++k) {
    b += p[k].blue * w[k];
    g += p[k].green * w[k];
    r += p[k].red * w[k];
    a += p[k].alpha * w[k];
  }
  out = {std::uint16_t(b >> 3), std::uint16_t(g >> 3), std::uint16_t(r >> 3), std::uint16_t(a >> 3)};
}

void bitmapGetPixelFiltered(SBitmapCore& bitmap, std::int32_t x, std::int32_t y, RGBI& out,
                            const RSamplerState& state, bool clipped, bool blends) {
  if (bitmap.m_width <= 0 || bitmap.m_height <= 0) {
    out = {0, 0, 0, 255};
    return;
  }
  const std::uint8_t* base = samplerBase(bitmap);
  if (base == nullptr) {
    out = {0, 0, 0, 0};
    return;
  }
  const std::int32_t sx = std::max(stepMagnitude(state.a), stepMagnitude(state.c));
  const std::int32_t sy = std::max(stepMagnitude(state.b), stepMagnitude(state.d));
  // Steps of at most one source pixel in both axes use the bilinear filter, larger ones the area
  // average. Unlike filteredSample no quality flag is asked, and both ways clamp at the border.
  if (sx <= 0x10000 && sy <= 0x10000) {
    out = bilinear8(bitmap, base, x, y, [](std::int32_t v, std::int32_t size, bool) { return clampCoord(v, size); });
    return;
  }
  out = footprintAverage(bitmap, base, x, y, std::min(sx, kMaxFootprint << 16), std::min(sy, kMaxFootprint << 16),
                         true, blends);
  (void)clipped;
}
