// render/bitmap/bitmap_queries.cpp: hit tests, comparison, colour bounds,
// noise, scrolling and the random generator (see bitmap_queries.h and
// bitmap_data_surface.h).
#include "render/bitmap/bitmap_queries.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/pixel_conversions.h"
#include "render/gpu/canvas.h"

namespace {

// The prime 2^31 - 1. A generator state lies between 1 and one less than this; 0 is no state,
// because multiplying it would give 0 for ever.
constexpr std::int32_t kParkMillerModulus = 2147483647;

// A surface's rectangle placed at a position.
SRECT placedSurfaceRect(const BitmapDataSurface& s, SPOINT position) {
  // SRECT takes xmin, xmax, ymin, ymax in that order and its upper bounds are exclusive here: a 10
  // x 5 surface at (3, 4) becomes {3, 13, 4, 9}.
  return {position.x, position.x + s.getWidth(), position.y, position.y + s.getHeight()};
}

// Compares with >= because intersecting two rectangles that lie apart crosses the bounds: columns
// 0 to 4 and 6 to 9 give xmin 6 and xmax 4.
bool queryRectIsEmpty(const SRECT& r) { return r.xmin >= r.xmax || r.ymin >= r.ymax; }

SRECT intersectQueryRects(const SRECT& a, const SRECT& b) {
  return {std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax)};
}

// The hit tests read false as "every pixel is solid" and then answer from the rectangles alone. A
// surface without a canvas also gives false.
bool isPremultipliedSurface(const BitmapDataSurface& s) {
  return s.canvas() != nullptr && s.canvas()->pixelFormat == kCanvasArgb32Premultiplied;
}

// Locks a canvas for a scope; `locked` tells whether it worked.
class QueryCanvasLock {
 public:
  // The && chain tests the pointer before it is used, and the canvas is locked last. Callers must
  // check locked() before they touch pixels; `changes` is kept for the unlock and says whether the
  // scope wrote to them.
  QueryCanvasLock(Canvas* canvas, const SRECT& rect, bool changes)
      : m_canvas(canvas), m_changes(changes), m_locked(canvas != nullptr && canvas->isValid() && canvas->lock(&rect)) {}
  ~QueryCanvasLock() {
    if (m_locked) m_canvas->unlock(m_changes);
  }
  // A copy would unlock the same canvas a second time.
  QueryCanvasLock(const QueryCanvasLock&) = delete;
  QueryCanvasLock& operator=(const QueryCanvasLock&) = delete;
  [[nodiscard]] bool locked() const { return m_locked; }

 private:
  Canvas* m_canvas;
  bool m_changes;
  bool m_locked;
};

}  // namespace

std::int32_t randomSeedInit(std::int32_t seed) {
  // The modulus itself is congruent to 0 and would lead to a zero state, so it is moved down by
  // one.
  if (seed > 0) return seed == kParkMillerModulus ? kParkMillerModulus - 1 : seed;
  // The remainder of a seed <= 0 is zero or negative, so the result is at least 1: 0 gives 1, -5
  // gives 6, and -2^31 leaves remainder -2 and gives 3.
  return 1 - seed % (kParkMillerModulus - 1);
}

std::int32_t randomNext(std::int32_t state) {
  // Computes 16807 * state mod (2^31 - 1) without leaving 32 bits, by Schrage's split of the
  // modulus into 16807 * 127773 + 2836. State 1 gives 16807; state 127773 gives -2836, which the
  // next line lifts to 2147480811.
  const std::int32_t next = 16807 * (state % 127773) - 2836 * (state / 127773);
  return next > 0 ? next : next + kParkMillerModulus;
}

std::int32_t bitsNeeded(std::uint32_t n) {
  std::int32_t bits = 0;
  // 5 is shifted to 2, 1 and 0, which is three steps, so it needs 3 bits.
  for (; n != 0; n >>= 1) ++bits;
  return bits;
}

// The stride counts 32-bit words, not bytes. The bounds are tested before the pixel is read, so a
// caller may probe neighbours outside them. When target and fill colour are equal nothing matches,
// which keeps a fill from meeting its own output again.
bool floodFillMatch(const SRECT& bounds, const std::uint32_t* pixels, std::int32_t x, std::int32_t y,
                    std::ptrdiff_t stride, std::uint32_t fillColor, std::uint32_t targetColor) {
  if (x < bounds.xmin || x >= bounds.xmax || y < bounds.ymin || y >= bounds.ymax) return false;
  const std::uint32_t p = pixels[x + std::ptrdiff_t(y) * stride];
  return p == targetColor && p != fillColor;
}

bool BitmapDataSurface::hitTestPoint(std::uint32_t alphaThreshold, SPOINT position, SPOINT point) const {
  const SRECT placed = placedSurfaceRect(*this, position);
  if (point.x < placed.xmin || point.x >= placed.xmax || point.y < placed.ymin || point.y >= placed.ymax) return false;
  // Without per-pixel alpha, being inside the rectangle is already a hit.
  if (!isPremultipliedSurface(*this)) return true;
  return (pixelAt(point.x - position.x, point.y - position.y) >> 24) >= alphaThreshold;
}

bool BitmapDataSurface::hitTestRect(std::uint32_t alphaThreshold, SPOINT position, const SRECT& rect) const {
  const SRECT area = intersectQueryRects(rect, placedSurfaceRect(*this, position));
  if (queryRectIsEmpty(area)) return false;
  if (!isPremultipliedSurface(*this)) return true;
  const SRECT local = {area.xmin - position.x, area.xmax - position.x, area.ymin - position.y, area.ymax - position.y};
  QueryCanvasLock lock(canvas(), local, false);
  if (!lock.locked()) return false;
  // With a threshold of 0 to 255 in the top byte, comparing whole words is the same as comparing
  // alphas: for 0x80 the limit is 0x80000000, and the colour bits below cannot lift alpha 0x7F
  // over it.
  const std::uint32_t limit = alphaThreshold << 24;
  for (std::int32_t y = local.ymin; y < local.ymax; ++y)
    for (std::int32_t x = local.xmin; x < local.xmax; ++x)
      if (pixelAt(x, y) >= limit) return true;
  return false;
}

bool BitmapDataSurface::hitTestBitmap(std::uint32_t alphaThreshold, SPOINT position, const BitmapDataSurface& other,
                                      SPOINT otherPosition, std::uint32_t otherAlphaThreshold) const {
  const SRECT mine = placedSurfaceRect(*this, position);
  const SRECT theirs = placedSurfaceRect(other, otherPosition);
  const bool minePremultiplied = isPremultipliedSurface(*this);
  const bool theirsPremultiplied = isPremultipliedSurface(other);
  if (minePremultiplied && theirsPremultiplied) {
    // The loops run in the shared coordinate space of both positions; each surface's own position
    // is subtracted for its lock rectangle and its pixel reads.
    const SRECT area = intersectQueryRects(mine, theirs);
    if (queryRectIsEmpty(area)) return false;
    QueryCanvasLock lockMine(canvas(), {area.xmin - position.x, area.xmax - position.x, area.ymin - position.y,
                                        area.ymax - position.y}, false);
    QueryCanvasLock lockTheirs(other.canvas(), {area.xmin - otherPosition.x, area.xmax - otherPosition.x,
                                                area.ymin - otherPosition.y, area.ymax - otherPosition.y}, false);
    if (!lockMine.locked() || !lockTheirs.locked()) return false;
    for (std::int32_t y = area.ymin; y < area.ymax; ++y) {
      for (std::int32_t x = area.xmin; x < area.xmax; ++x) {
        if (pixelAt(x - position.x, y - position.y) >= alphaThreshold << 24 &&
            other.pixelAt(x - otherPosition.x, y - otherPosition.y) >= otherAlphaThreshold << 24)
          return true;
      }
    }
    return false;
  }
  // With alpha on one side only, the other surface counts as a solid rectangle. Its threshold is
  // then not used.
  if (minePremultiplied) return hitTestRect(alphaThreshold, position, theirs);
  if (theirsPremultiplied) return other.hitTestRect(otherAlphaThreshold, otherPosition, mine);
  return rectTestOverlap(mine, theirs);
}

// Returns null when the surfaces cannot be compared and also when all their pixels are equal, so
// null alone does not tell the two apart. Otherwise the caller receives a newly allocated surface.
BitmapDataSurface* BitmapDataSurface::compare(const BitmapDataSurface& other) const {
  if (!hasValidCanvas() || !other.hasValidCanvas() || getWidth() != other.getWidth() || getHeight() != other.getHeight())
    return nullptr;
  const std::int32_t width = getWidth(), height = getHeight();
  QueryCanvasLock lockMine(canvas(), {0, width, 0, height}, false);
  QueryCanvasLock lockTheirs(other.canvas(), {0, width, 0, height}, false);
  if (!lockMine.locked() || !lockTheirs.locked()) return nullptr;
  const bool minePremultiplied = isPremultipliedSurface(*this);
  const bool theirsPremultiplied = isPremultipliedSurface(other);
  BitmapDataSurface* result = nullptr;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // A surface without alpha gets a full alpha byte, so that it can equal an opaque pixel of a
      // premultiplied one.
      std::uint32_t a = minePremultiplied ? pixelAt(x, y) : pixelAt(x, y) | 0xFF000000u;
      std::uint32_t b = theirsPremultiplied ? other.pixelAt(x, y) : other.pixelAt(x, y) | 0xFF000000u;
      if (a == b) continue;
      // The result is made at the first difference. It starts filled with 0, so equal pixels,
      // earlier or later, need no write.
      if (result == nullptr) {
        result = new BitmapDataSurface(host());
        result->init(width, height, true, 0);
      }
      if (minePremultiplied) a = argbUnpremultiply(a);
      if (theirsPremultiplied) b = argbUnpremultiply(b);
      std::uint32_t difference;
      // Colour differences take precedence: each channel is subtracted modulo 256 and the result
      // is opaque, so 0x10 against 0x20 gives 0xF0. If just the alphas differ, their difference
      // goes into the alpha byte over white: 0x80 against 0xFF gives 0x81FFFFFF.
      if ((a & 0xFFFFFF) != (b & 0xFFFFFF)) {
        difference = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
          difference |= (((a >> shift) - (b >> shift)) & 0xFF) << shift;
      } else {
        difference = (((a >> 24) - (b >> 24)) & 0xFF) << 24 | 0xFFFFFF;
      }
      result->setPixel32(x, y, difference);
    }
  }
  return result;
}

// Finds the top and bottom target rows first, then searches columns between those rows only, and
// only outside the span already known. A colour with bits outside the mask can equal no masked
// pixel.
bool canvasColorBounds(Canvas* canvas, const SRECT& rect, std::uint32_t mask, std::uint32_t color, bool findColor,
                       SRECT& outRect) {
  if (canvas == nullptr) return false;
  const SRECT area = {std::max(rect.xmin, 0), std::min(rect.xmax, canvas->width), std::max(rect.ymin, 0),
                      std::min(rect.ymax, canvas->height)};
  QueryCanvasLock lock(canvas, area, false);
  if (!lock.locked() || canvasBytesPerPixel(canvas->pixelFormat) != 4) return false;
  // On an opaque canvas the top byte is forced into the test as 0xFF, whatever alpha the caller
  // put into mask and colour.
  if (canvas->pixelFormat == kCanvasRgb32Opaque) {
    mask |= 0xFF000000u;
    color |= 0xFF000000u;
  }
  std::ptrdiff_t stride = 0;
  const std::uint8_t* first = canvasPixelAddress(canvas, {area.xmin, area.ymin}, &stride);
  const std::int32_t width = area.xmax - area.xmin, height = area.ymax - area.ymin;
  const auto isTarget = [&](std::int32_t x, std::int32_t y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(first + std::ptrdiff_t(y) * stride);
    return ((row[x] & mask) == color) == findColor;
  };
  // The first row holding a target, and its first target column.
  std::int32_t top = -1, topColumn = 0;
  for (std::int32_t y = 0; y < height && top < 0; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      if (isTarget(x, y)) {
        top = y, topColumn = x;
        break;
      }
  if (top < 0) {
    outRect = {0, 0, 0, 0};
    return true;
  }
  // The last row holding a target, and its last target column.
  std::int32_t bottom = top, bottomColumn = topColumn;
  // This scan always ends with a find, at the latest in the top row, which is known to hold a
  // target.
  for (std::int32_t y = height - 1; y >= top; --y) {
    std::int32_t found = -1;
    for (std::int32_t x = width - 1; x >= 0; --x)
      if (isTarget(x, y)) {
        found = x;
        break;
      }
    if (found >= 0) {
      bottom = y, bottomColumn = found;
      break;
    }
  }
  // Both columns hold a target, so the left edge is no further right than the smaller one and the
  // right edge no further left than the larger. With 4 and 9, only columns 0 to 3 and those from
  // 10 up remain to be searched.
  std::int32_t left = std::min(topColumn, bottomColumn);
  std::int32_t right = std::max(topColumn, bottomColumn);
  for (std::int32_t x = 0; x < left; ++x) {
    bool hit = false;
    for (std::int32_t y = top; y <= bottom && !hit; ++y) hit = isTarget(x, y);
    if (hit) {
      left = x;
      break;
    }
  }
  for (std::int32_t x = width - 1; x > right; --x) {
    bool hit = false;
    for (std::int32_t y = top; y <= bottom && !hit; ++y) hit = isTarget(x, y);
    if (hit) {
      right = x;
      break;
    }
  }
  outRect = {left, right + 1, top, bottom + 1};
  return true;
}

void BitmapDataSurface::noise(const SRECT& rect, std::int32_t randomSeed, std::uint32_t low, std::uint32_t high,
                              std::uint32_t channelOptions, bool grayScale) {
  if (!hasValidCanvas()) return;
  // The sequence starts at the first pixel of the clipped rectangle, so pixels outside the surface
  // use up no random numbers.
  const SRECT area = {std::max(rect.xmin, 0), std::min(rect.xmax, getWidth()), std::max(rect.ymin, 0),
                      std::min(rect.ymax, getHeight())};
  QueryCanvasLock lock(canvas(), area, true);
  if (!lock.locked()) return;
  std::int32_t state = randomSeedInit(randomSeed);
  const std::uint32_t range = high + 1 - low;
  const auto draw = [&] {
    // The state advances before it is used, so the seed itself is never a sample. Seed 1 with
    // range 0 to 255 gives 16807 % 256 = 167, then 282475249 % 256 = 241.
    state = randomNext(state);
    return low + std::uint32_t(state) % range;
  };
  const bool premultiplied = isPremultipliedSurface(*this);
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 255;
  for (std::int32_t y = area.ymin; y < area.ymax; ++y) {
    for (std::int32_t x = area.xmin; x < area.xmax; ++x) {
      if (grayScale) {
        red = green = blue = draw();
      } else {
        // The order red, green, blue, alpha is part of the output, since each selected channel
        // takes the next number. A channel that is not selected stays 0 and takes none.
        if ((channelOptions & 1) != 0) red = draw();
        if ((channelOptions & 2) != 0) green = draw();
        if ((channelOptions & 4) != 0) blue = draw();
      }
      const std::uint32_t rgb = red << 16 | green << 8 | blue;
      if (!premultiplied) {
        pixelAt(x, y) = 0xFF000000u | rgb;
        continue;
      }
      // Alpha is drawn only for premultiplied canvases, after the colour. The opaque colour is
      // then scaled by it, to keep the stored word premultiplied.
      if ((channelOptions & 8) != 0) alpha = draw();
      pixelAt(x, y) = argbScale(0xFF000000u | rgb, alpha);
    }
  }
}

// Pixels that no moved row covers keep their old values. A shift as large as the canvas or larger
// leaves everything as it is.
void canvasScroll(Canvas* canvas, std::int32_t dx, std::int32_t dy, std::int32_t height, std::int32_t width) {
  if (canvas == nullptr || (dx == 0 && dy == 0)) return;
  const std::int32_t bytesPerPixel = canvasBytesPerPixel(canvas->pixelFormat);
  // In 64 bits: a shift of -2^31 has no 32-bit magnitude.
  const std::int64_t rowLength = (std::int64_t(width) - std::abs(std::int64_t(dx))) * bytesPerPixel;
  const std::int64_t rows = std::int64_t(height) - std::abs(std::int64_t(dy));
  if (rowLength < 1 || rows < 1) return;
  if (IGPUCompositing* gpu = canvas->getGPUCompositing()) {
    (void)gpu->scroll(dx, dy, height, width);
    return;
  }
  QueryCanvasLock lock(canvas, {0, canvas->width, 0, canvas->height}, true);
  if (!lock.locked()) return;
  // Negating is free of overflow here, because the checks above have limited the shift to less
  // than the width.
  const std::int32_t sourceX = dx < 0 ? -dx : 0;
  const std::int32_t destinationX = dx < 0 ? 0 : dx;
  for (std::int32_t i = 0; i < rows; ++i) {
    // Rows are copied in the order that reads each one before it is overwritten. With height 10,
    // dy = 3 copies row 6 to 9 first and row 0 to 3 last; dy = -3 copies row 3 to 0 first. For dy
    // = 0 memmove handles the overlap within a row.
    const std::int32_t sourceY = dy < 0 ? -dy + i : height - dy - 1 - i;
    const std::int32_t destinationY = dy < 0 ? i : height - 1 - i;
    std::memmove(canvasPixelAddress(canvas, {destinationX, destinationY}, nullptr),
                 canvasPixelAddress(canvas, {sourceX, sourceY}, nullptr), std::size_t(rowLength));
  }
}

void BitmapDataSurface::scroll(std::int32_t dx, std::int32_t dy) {
  if (!hasValidCanvas()) return;
  canvasScroll(canvas(), dx, dy, getHeight(), getWidth());
}
