// render/bitmap/bitmap_pixel_ops.cpp: pixel dissolve, flood fill, channel
// copy, merge, palette map, threshold and the colour-only write.
#include "render/bitmap/bitmap_pixel_ops.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gc/system_alloc.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/bitmap_queries.h"
#include "render/bitmap/pixel_conversions.h"
#include "render/gpu/canvas.h"
#include "render/gpu/core_graphics_canvas.h"

namespace {

constexpr std::uint32_t kDissolveTaps[33] = {
    0x0,       0x0,       0x3,       0x6,       0xC,       0x14,      0x30,      0x60,      0xB8,
    0x110,     0x240,     0x500,     0xCA0,     0x1B00,    0x3500,    0x6000,    0xB400,    0x12000,
    0x20400,   0x72000,   0x90000,   0x140000,  0x300000,  0x420000,  0xD80000,  0x1200000, 0x3880000,
    0x7200000, 0x9000000, 0x14000000, 0x32800000, 0x48000000, 0xA3000000};

bool isWordCanvas(const Canvas* c) {
  return c != nullptr && (c->pixelFormat == kCanvasRgb32Opaque || c->pixelFormat == kCanvasArgb32Premultiplied);
}

// Two canvases locked over the clipped rectangles of a two-canvas operation,
// with the first pixel and row step (in words) of each.
struct PixelOpRegion {
  std::uint32_t* source = nullptr;
  std::uint32_t* destination = nullptr;
  std::ptrdiff_t sourceStride = 0, destinationStride = 0;
  std::int32_t width = 0, height = 0;
};

class PixelOpLocks {
 public:
  PixelOpLocks(Canvas* source, SRECT sourceRect, Canvas* destination, SPOINT destinationPoint)
      : m_source(source), m_destination(destination) {
    if (!isWordCanvas(source) || !isWordCanvas(destination) || !source->isValid() || !destination->isValid()) return;
    SRECT destinationRect = {destinationPoint.x, destinationPoint.x + (sourceRect.xmax - sourceRect.xmin),
                             destinationPoint.y, destinationPoint.y + (sourceRect.ymax - sourceRect.ymin)};
    if (sourceRect.xmin >= sourceRect.xmax || sourceRect.ymin >= sourceRect.ymax) return;
    if (!clipCopyRects(source->width, source->height, destination->width, destination->height, sourceRect,
                       destinationRect))
      return;
    if (!source->lock(&sourceRect)) return;
    if (!destination->lock(&destinationRect)) {
      source->unlock(false);
      return;
    }
    m_locked = true;
    std::ptrdiff_t step = 0;
    region.source = reinterpret_cast<std::uint32_t*>(canvasPixelAddress(source, {sourceRect.xmin, sourceRect.ymin}, &step));
    region.sourceStride = step / 4;
    region.destination = reinterpret_cast<std::uint32_t*>(
        canvasPixelAddress(destination, {destinationRect.xmin, destinationRect.ymin}, &step));
    region.destinationStride = step / 4;
    region.width = sourceRect.xmax - sourceRect.xmin;
    region.height = sourceRect.ymax - sourceRect.ymin;
    sourceOrigin = {sourceRect.xmin, sourceRect.ymin};
    destinationRectangle = destinationRect;
  }
  ~PixelOpLocks() {
    if (!m_locked) return;
    m_destination->unlock(true);
    m_source->unlock(false);
  }
  PixelOpLocks(const PixelOpLocks&) = delete;
  PixelOpLocks& operator=(const PixelOpLocks&) = delete;

  [[nodiscard]] bool locked() const { return m_locked; }
  // Runs fn(sourceWord&, destinationWord&) over the region row by row.
  // Within one canvas the rectangles may overlap: the walk goes backwards
  // when the destination lies after the source in memory, so that every
  // source pixel is read before the destination pixel at its address is
  // written (one stride, rows no wider than it).
  template <typename Fn>
  void forEachPixel(Fn fn) {
    if (m_source == m_destination && region.destination > region.source) {
      for (std::int32_t y = region.height - 1; y >= 0; --y) {
        std::uint32_t* s = region.source + y * region.sourceStride;
        std::uint32_t* d = region.destination + y * region.destinationStride;
        for (std::int32_t x = region.width - 1; x >= 0; --x) fn(s[x], d[x]);
      }
      return;
    }
    for (std::int32_t y = 0; y < region.height; ++y) {
      std::uint32_t* s = region.source + y * region.sourceStride;
      std::uint32_t* d = region.destination + y * region.destinationStride;
      for (std::int32_t x = 0; x < region.width; ++x) fn(s[x], d[x]);
    }
  }

  PixelOpRegion region;
  SPOINT sourceOrigin = {0, 0};
  SRECT destinationRectangle = {0, 0, 0, 0};

 private:
  Canvas* m_source;
  Canvas* m_destination;
  bool m_locked = false;
};

std::uint32_t pixelOpUnpremultiplied(std::uint32_t word, const Canvas* canvas) {
  return canvas->pixelFormat == kCanvasArgb32Premultiplied ? argbUnpremultiply(word) : word;
}

// Stores an un-premultiplied colour with its alpha into a canvas's word.
std::uint32_t pixelOpStored(std::uint32_t rgb, std::uint32_t alpha, const Canvas* canvas) {
  const std::uint32_t opaque = (rgb & 0xFFFFFF) | 0xFF000000u;
  return canvas->pixelFormat == kCanvasArgb32Premultiplied ? argbScale(opaque, alpha & 0xFF) : opaque;
}

// One segment of the flood fill: a run of row `row` from left to right,
// leading to the rows in direction.
struct FloodSegment {
  std::int32_t row, left, right, direction;
};
// The stack's first size; it doubles on the heap as a region needs.
constexpr std::size_t kFloodStackFirstEntries = 16000;

}  // namespace

std::uint32_t dissolveTapMask(std::int32_t bits) { return bits >= 0 && bits <= 32 ? kDissolveTaps[bits] : 0; }

std::int32_t canvasPixelDissolve(Canvas* source, SRECT sourceRect, Canvas* destination, SPOINT destinationPoint,
                                 std::int32_t randomSeed, std::uint32_t numPixels, std::uint32_t fillColor) {
  if (!isWordCanvas(destination) || source == nullptr) return randomSeed;
  if (destination->pixelFormat == kCanvasRgb32Opaque) fillColor |= 0xFF000000u;
  const bool sameCanvas = source == destination;
  // A source of another format is read through a copy in the destination's.
  // It is a memory canvas of the source's view, as new ones come (white).
  std::unique_ptr<ZRCoreGraphicsCanvas> converted;
  if (source->pixelFormat != destination->pixelFormat) {
    const std::int32_t w = std::max(0, std::min(sourceRect.xmax, source->width) - std::max(sourceRect.xmin, 0));
    const std::int32_t h = std::max(0, std::min(sourceRect.ymax, source->height) - std::max(sourceRect.ymin, 0));
    converted = std::make_unique<ZRCoreGraphicsCanvas>(source->view, w, h, destination->pixelFormat, kCanvasMemory);
    if (w == 0 || h == 0 || !converted->createBitmapContext() || !converted->isValid()) return randomSeed;
    BitmapBitsView view(source);
    const SPOINT shift = {std::min(sourceRect.xmin, 0), std::min(sourceRect.ymin, 0)};
    (void)copyPixels(view, converted.get(), sourceRect, shift, nullptr, nullptr, false, nullptr);
    destinationPoint = {destinationPoint.x - shift.x, destinationPoint.y - shift.y};
    sourceRect = {0, w, 0, h};
    source = converted.get();
  }
  PixelOpLocks locks(source, sourceRect, destination, destinationPoint);
  if (!locks.locked()) return randomSeed;
  const PixelOpRegion& r = locks.region;
  const std::int32_t xBits = bitsNeeded(std::uint32_t(r.width - 1));
  const std::int32_t yBits = bitsNeeded(std::uint32_t(r.height - 1));
  if (xBits == 0 || yBits == 0) return randomSeed;
  const std::uint32_t taps = dissolveTapMask(xBits + yBits);
  const std::uint32_t xMask = (1u << xBits) - 1;
  const auto write = [&](std::int32_t x, std::int32_t y) {
    if (sameCanvas) {
      r.source[x + y * r.sourceStride] = fillColor;
    } else {
      r.destination[x + y * r.destinationStride] = r.source[x + y * r.sourceStride];
    }
  };
  write(0, 0);
  std::uint32_t state = randomSeed != 0 ? std::uint32_t(randomSeed) : taps;
  // Writing more pixels than the rectangle holds only repeats the cycle; a
  // state of 0 (reachable only from a seed outside the sequence) would
  // never move again.
  const std::uint64_t limit = std::min<std::uint64_t>(numPixels, std::uint64_t(r.width) * std::uint64_t(r.height));
  for (std::uint64_t written = 0; written < limit && state != 0;) {
    const std::uint32_t x = state & xMask;
    const std::uint32_t y = xBits >= 32 ? 0 : state >> xBits;
    if (x < std::uint32_t(r.width) && y < std::uint32_t(r.height)) {
      write(std::int32_t(x), std::int32_t(y));
      ++written;
    }
    state = (state & 1) != 0 ? (state >> 1) ^ taps : state >> 1;
  }
  return std::int32_t(state);
}

bool canvasFloodFill(Canvas* canvas, const SRECT& bounds, std::int32_t x, std::int32_t y, std::uint32_t color,
                     SRECT& changedRect) {
  if (!isWordCanvas(canvas)) return false;
  if (canvas->pixelFormat == kCanvasRgb32Opaque) color |= 0xFF000000u;
  if (x < bounds.xmin || x >= bounds.xmax || y < bounds.ymin || y >= bounds.ymax) return false;
  if (!canvas->isValid() || !canvas->lock(&bounds)) return false;
  std::ptrdiff_t step = 0;
  auto* pixels = reinterpret_cast<std::uint32_t*>(canvasPixelAddress(canvas, {0, 0}, &step));
  const std::ptrdiff_t stride = step / 4;
  const std::uint32_t target = pixels[x + y * stride];
  bool filled = false;
  if (!floodFillMatch(bounds, pixels, x, y, stride, color, target)) {
    canvas->unlock(false);
    return false;
  }
  std::size_t capacity = kFloodStackFirstEntries;
  auto* stack = static_cast<FloodSegment*>(Vxgc::systemAlloc(sizeof(FloodSegment) * capacity, Vxgc::kCanFail));
  if (stack == nullptr) {
    canvas->unlock(false);
    return false;
  }
  std::size_t used = 0;
  // Set only when memory for a larger stack cannot be had: the fill stops
  // with what it has done.
  bool overflow = false;
  const auto push = [&](std::int32_t row, std::int32_t left, std::int32_t right, std::int32_t direction) {
    if (row + direction < 0 || row + direction >= canvas->height) return;
    if (used == capacity) {
      const std::size_t grown = capacity * 2;
      auto* larger = static_cast<FloodSegment*>(Vxgc::systemAlloc(sizeof(FloodSegment) * grown, Vxgc::kCanFail));
      if (larger == nullptr) {
        overflow = true;
        return;
      }
      std::memcpy(larger, stack, sizeof(FloodSegment) * used);
      Vxgc::systemFree(stack);
      stack = larger;
      capacity = grown;
    }
    stack[used++] = {row, left, right, direction};
  };
  const auto fill = [&](std::int32_t px, std::int32_t py) {
    pixels[px + py * stride] = color;
    if (!filled) changedRect = {px, px + 1, py, py + 1};
    changedRect = {std::min(changedRect.xmin, px), std::max(changedRect.xmax, px + 1), std::min(changedRect.ymin, py),
                   std::max(changedRect.ymax, py + 1)};
    filled = true;
  };
  const auto matches = [&](std::int32_t px, std::int32_t py) {
    return floodFillMatch(bounds, pixels, px, py, stride, color, target);
  };
  // Scanline seed fill (Heckbert): each entry is a run of the row above or
  // below whose neighbours in its direction are to be scanned. The seed
  // goes both ways: the start row is scanned downwards from its column, and
  // the row above it upwards from the same column (popped last), so a
  // corridor narrower than a leak still fills up through the start column.
  if (y >= 0 && y < canvas->height) {
    if (y > 0) stack[used++] = {y, x, x, -1};
    stack[used++] = {y - 1, x, x, 1};
  }
  while (used > 0 && !overflow) {
    const FloodSegment s = stack[--used];
    const std::int32_t row = s.row + s.direction;
    std::int32_t px = s.left;
    // Leftwards from the run's left end.
    while (matches(px, row)) fill(px--, row);
    std::int32_t runStart;
    if (px >= s.left) {
      // The left end did not match: find the first match inside the run.
      ++px;
      while (px <= s.right && !matches(px, row)) ++px;
      if (px > s.right) continue;
      runStart = px;
    } else {
      runStart = px + 1;
      if (runStart < s.left) push(row, runStart, s.left - 1, -s.direction);  // leak on the left
      px = s.left + 1;
    }
    for (;;) {
      while (matches(px, row)) fill(px++, row);
      push(row, runStart, px - 1, s.direction);
      if (px - 1 > s.right) push(row, s.right + 1, px - 1, -s.direction);  // leak on the right
      // The next run inside the popped span.
      ++px;
      while (px <= s.right && !matches(px, row)) ++px;
      if (px > s.right) break;
      runStart = px;
    }
  }
  Vxgc::systemFree(stack);
  canvas->unlock(filled);
  return filled;
}

void BitmapDataSurface::copyChannel(Canvas* source, SRECT sourceRect, SPOINT destinationPoint,
                                    std::uint32_t sourceChannel, std::uint32_t destinationChannel) {
  PixelOpLocks locks(source, sourceRect, canvas(), destinationPoint);
  if (!locks.locked()) return;
  const auto shiftOf = [](std::uint32_t channel) {
    return channel == 1 ? 16 : channel == 2 ? 8 : channel == 4 ? 0 : channel == 8 ? 24 : -1;
  };
  const int from = shiftOf(sourceChannel), to = shiftOf(destinationChannel);
  if (to < 0) return;
  Canvas* destination = canvas();
  locks.forEachPixel([&](std::uint32_t s, std::uint32_t& d) {
    const std::uint32_t value = from < 0 ? 0 : pixelOpUnpremultiplied(s, source) >> from & 0xFF;
    const std::uint32_t word = (pixelOpUnpremultiplied(d, destination) & ~(0xFFu << to)) | value << to;
    d = pixelOpStored(word, word >> 24, destination);
  });
}

void BitmapDataSurface::merge(Canvas* source, SRECT sourceRect, SPOINT destinationPoint, std::uint32_t redMultiplier,
                              std::uint32_t greenMultiplier, std::uint32_t blueMultiplier,
                              std::uint32_t alphaMultiplier) {
  PixelOpLocks locks(source, sourceRect, canvas(), destinationPoint);
  if (!locks.locked()) return;
  Canvas* destination = canvas();
  const auto mix = [](std::uint32_t m, std::uint32_t s, std::uint32_t d) {
    return ((m * s + (256 - m) * d) >> 8) & 0xFF;
  };
  locks.forEachPixel([&](std::uint32_t sw, std::uint32_t& dw) {
    const std::uint32_t s = pixelOpUnpremultiplied(sw, source), d = pixelOpUnpremultiplied(dw, destination);
    const std::uint32_t rgb = mix(redMultiplier, s >> 16 & 0xFF, d >> 16 & 0xFF) << 16 |
                              mix(greenMultiplier, s >> 8 & 0xFF, d >> 8 & 0xFF) << 8 |
                              mix(blueMultiplier, s & 0xFF, d & 0xFF);
    dw = pixelOpStored(rgb, mix(alphaMultiplier, s >> 24, d >> 24), destination);
  });
}

void BitmapDataSurface::paletteMap(Canvas* destination, SRECT sourceRect, SPOINT destinationPoint,
                                   const std::uint32_t* redArray, const std::uint32_t* greenArray,
                                   const std::uint32_t* blueArray, const std::uint32_t* alphaArray) {
  Canvas* source = canvas();
  PixelOpLocks locks(source, sourceRect, destination, destinationPoint);
  if (!locks.locked()) return;
  locks.forEachPixel([&](std::uint32_t sw, std::uint32_t& dw) {
    const std::uint32_t s = pixelOpUnpremultiplied(sw, source);
    const std::uint32_t sum = (redArray != nullptr ? redArray[s >> 16 & 0xFF] : s & 0xFF0000u) +
                              (greenArray != nullptr ? greenArray[s >> 8 & 0xFF] : s & 0xFF00u) +
                              (blueArray != nullptr ? blueArray[s & 0xFF] : s & 0xFFu) +
                              (alphaArray != nullptr ? alphaArray[s >> 24] : s & 0xFF000000u);
    dw = pixelOpStored(sum, sum >> 24, destination);
  });
}

std::uint32_t BitmapDataSurface::threshold(Canvas* destination, SRECT sourceRect, SPOINT destinationPoint,
                                           std::uint32_t thresholdValue, std::uint32_t color, std::uint32_t mask,
                                           std::int32_t operation, bool copySource) {
  if (operation < 0 || operation > 5) return 0;
  PixelOpLocks locks(canvas(), sourceRect, destination, destinationPoint);
  if (!locks.locked()) return 0;
  const std::uint32_t t = thresholdValue & mask;
  // An opaque canvas holds alpha 0xFF in every pixel, whatever is written.
  const std::uint32_t keepOpaque = destination->pixelFormat == kCanvasRgb32Opaque ? 0xFF000000u : 0;
  std::uint32_t count = 0;
  locks.forEachPixel([&](std::uint32_t s, std::uint32_t& d) {
    const std::uint32_t v = s & mask;
    const bool pass = operation == 0   ? v < t
                      : operation == 1 ? v > t
                      : operation == 2 ? v == t
                      : operation == 3 ? v != t
                      : operation == 4 ? v <= t
                                       : v >= t;
    if (pass) {
      d = color | keepOpaque;
      ++count;
    } else if (copySource) {
      d = s | keepOpaque;
    }
  });
  return count;
}

void BitmapDataSurface::setPixelRGB(std::int32_t x, std::int32_t y, std::uint32_t rgb) {
  if (!hasValidCanvas() || x < 0 || y < 0 || x >= getWidth() || y >= getHeight()) return;
  std::uint32_t& word = pixelAt(x, y);
  word = isTransparent() ? argbScale(rgb | 0xFF000000u, word >> 24) : rgb | 0xFF000000u;
  invalidateRect({x, x + 1, y, y + 1});
}
