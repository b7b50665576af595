// render/filters/displacement_map_filter.cpp: the displacement map's range
// cache, bounds and application. A map channel c displaces by
// t = fX x (c - 128) in 1/65536 pixel (fX = the scale x 256): whole pixels
// t >> 16 and a fraction (t >> 8) & 0xFF in 1/256 pixel, computed in 64
// bits (the product of a large scale and a channel difference passes 32).
#include "render/filters/displacement_map_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gc/arm_numeric.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/filter_support.h"
#include "render/gpu/canvas.h"

namespace fs = filter_support;

namespace {

// The bit position of a component's channel; -1 for none.
std::int32_t channelShift(std::int32_t component) {
  switch (component) {
    case DisplacementMapFilter::kRed: return 16;
    case DisplacementMapFilter::kGreen: return 8;
    case DisplacementMapFilter::kBlue: return 0;
    case DisplacementMapFilter::kAlpha: return 24;
    // With -1 the axis stays still: displacementOf returns zero for it and computeRange leaves its
    // maximum at 0.
    default: return -1;
  }
}

// How far the largest channel difference moves a pixel, in whole pixels,
// held within the coordinate range: margins are multiplied by the units per
// pixel and added to coordinates.
std::int64_t largestMove(float scale, double canvasScale, std::int32_t maxDisplacement) {
  // The largest difference, at most 128, is taken in 1/256 of the scale: scale 50 on a canvas
  // scale of 2 with difference 128 gives 50 pixels. The absolute value lets a negative scale,
  // which moves pixels the other way, get the same margin.
  const double move = std::fabs(double(scale) * canvasScale * maxDisplacement / 256.0);
  return std::min<std::int64_t>(vmpi::armToInt64(move), fs::kCoordinateLimit);
}

std::int64_t wrapIndex(std::int64_t v, std::int64_t n) {
  // The remainder takes the sign of v in C++, so a negative one is moved up by n: with n = 10, -1
  // gives -1 and then 9. n must not be 0.
  const std::int64_t r = v % n;
  return r < 0 ? r + n : r;
}

// One axis's displacement of a map pixel: whole pixels and 1/256 fraction.
struct Displacement {
  std::int64_t whole = 0;
  std::int32_t fraction = 0;
};

// The shift and the mask together keep the fraction at 0..255 for negative moves as well. With
// factor 256 and channel 100, t is -7168: whole is -1 and fraction 228, which adds up to -28/256.
// Channel 128 means no move.
Displacement displacementOf(std::uint32_t mapPixel, std::int32_t shift, std::int64_t factor) {
  if (shift < 0) return {};
  const std::int64_t t = factor * (std::int64_t((mapPixel >> shift) & 0xFF) - 128);
  return {t >> 16, std::int32_t((t >> 8) & 0xFF)};
}

}  // namespace

// Setting a null map gives back the reference this filter holds.
DisplacementMapFilter::~DisplacementMapFilter() { setMapBitmap(nullptr); }

// The filter owns one reference to its map. The new map is referenced before the old one is
// released, and the cached range is dropped because it was measured on the old map. It also
// depends on m_componentX and m_componentY, so changing either needs m_rangeValid cleared too.
void DisplacementMapFilter::setMapBitmap(BitmapDataSurface* map) {
  if (map == m_mapBitmap) return;
  if (map != nullptr) map->addRef(nullptr);
  if (m_mapBitmap != nullptr) m_mapBitmap->release(nullptr);
  m_mapBitmap = map;
  m_rangeValid = false;
}

const char* DisplacementMapFilter::modeName(std::int32_t mode) {
  switch (mode) {
    case kWrap: return "wrap";
    case kClamp: return "clamp";
    case kIgnore: return "ignore";
    case kColor: return "color";
    default: return "unknown";
  }
}

std::int32_t DisplacementMapFilter::modeFromName(const char* name) {
  // Null and unknown names fall back to wrap, and the comparison is case-sensitive. The "unknown"
  // that modeName can return therefore reads back as wrap.
  if (name == nullptr) return kWrap;
  if (std::strcmp(name, "clamp") == 0) return kClamp;
  if (std::strcmp(name, "color") == 0) return kColor;
  if (std::strcmp(name, "ignore") == 0) return kIgnore;
  return kWrap;
}

// Scans the whole unscaled map for each axis's greatest distance from the neutral 128. It is const
// because it only fills the cache, which outputBounds and apply both read.
void DisplacementMapFilter::computeRange() const {
  m_maxDispX = m_maxDispY = 0;
  // Set before the early returns, so a missing or unusable map is remembered as range 0 and not
  // looked at again until the flag is cleared.
  m_rangeValid = true;
  if (m_mapBitmap == nullptr) return;
  m_mapBitmap->detachFromSymbol();
  Canvas* map = m_mapBitmap->canvas();
  if (map == nullptr || !m_mapBitmap->isValid() || map->getBaseAddress() == nullptr) return;
  const std::int32_t shiftX = channelShift(m_componentX), shiftY = channelShift(m_componentY);
  const bool premultiplied = map->pixelFormat == kCanvasArgb32Premultiplied;
  for (std::int32_t y = 0; y < map->height; ++y) {
    for (std::int32_t x = 0; x < map->width; ++x) {
      std::uint32_t p = m_mapBitmap->pixelAt(x, y);
      // applyToSurface also un-premultiplies map pixels before using a channel; the range has to
      // be measured on the same values or the margins would not fit the moves.
      if (premultiplied) p = argbUnpremultiply(p);
      // The distance is 0..128: channel 0 gives 128, channel 255 gives 127.
      if (shiftX >= 0) m_maxDispX = std::max(m_maxDispX, std::abs(std::int32_t((p >> shiftX) & 0xFF) - 128));
      if (shiftY >= 0) m_maxDispY = std::max(m_maxDispY, std::abs(std::int32_t((p >> shiftY) & 0xFF) - 128));
    }
  }
}

void DisplacementMapFilter::outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output,
                                         std::int32_t unitsPerPixel, const FilterScale& scale) const {
  output = input;
  if (rectIsEmpty(input)) return;
  // Growing the whole source and cutting it back to the source would return the input, so the map
  // scan can be skipped.
  if (m_mode != kColor && fs::sameRect(input, sourceBounds)) return;
  if (!m_rangeValid) computeRange();
  output = fs::grow(input, largestMove(m_scaleX, scale.x, m_maxDispX) * unitsPerPixel,
                    largestMove(m_scaleY, scale.y, m_maxDispY) * unitsPerPixel);
  // Only "color" mode can show something beyond the source. The other modes gain from the margin
  // only when the input is a smaller part of it.
  if (m_mode != kColor) rectIntersect(output, sourceBounds, output);
}

// Handles everything that needs no per-pixel displacement itself, with fills and plain copies, and
// passes only the area under the map to applyToSurface. False can also come after those fills and
// copies, when a lock fails, so the destination may then be partly written.
bool DisplacementMapFilter::apply(Canvas* source, const SRECT& wantedSourceRect, Canvas* destination,
                                  const SRECT& destinationRect, const SRECT& wantedBounds, const FilterScale& scale) {
  if (source == nullptr || destination == nullptr) return false;
  if (!fs::isWordFormat(source->pixelFormat) || !fs::isWordFormat(destination->pixelFormat)) return false;
  const SRECT sourceRect = fs::sanitize(wantedSourceRect), sourceBounds = fs::sanitize(wantedBounds);
  Canvas* map = nullptr;
  if (m_mapBitmap != nullptr) {
    m_mapBitmap->detachFromSymbol();
    // A bitmap that is no longer valid is treated like no map at all: the source is copied without
    // displacement.
    map = m_mapBitmap->isValid() ? m_mapBitmap->canvas() : nullptr;
    if (map != nullptr) {
      // The 0.99 rounds a partial pixel up, so the scaled map still covers its last column: 11
      // pixels at scale 1.5 give 17.49 and so 17.
      const std::int32_t width = vmpi::armToInt32(0.99 + scale.x * map->width);
      const std::int32_t height = vmpi::armToInt32(0.99 + scale.y * map->height);
      // If no scaled copy comes back, map is null and the plain copy further down is taken.
      if (width != map->width || height != map->height) map = m_mapBitmap->getScaledCopy(width, height, false, 4);
    }
  }
  if (!m_rangeValid) computeRange();
  std::int64_t mx = 0, my = 0;
  // These must be the margins outputBounds adds in "color" mode, so that the destination's pixel
  // (0, 0) stands for the source point (-mx, -my). In the other modes the picture isn't shifted.
  if (m_mode == kColor) {
    mx = largestMove(m_scaleX, scale.x, m_maxDispX);
    my = largestMove(m_scaleY, scale.y, m_maxDispY);
  }
  // Fills and fetches write this word directly, so it is refreshed from m_color before either
  // happens. applyToSurface doesn't compute it and uses whatever the last apply left.
  m_colorPremultiplied = argbScale(m_color | 0xFF000000u, m_color >> 24);
  const SRECT placed = fs::offset(fs::sanitize(destinationRect), mx, my);
  // The valid source area in destination coordinates, to be compared with placed.
  const SRECT validPlaced = fs::offset(sourceBounds, mx, my);
  // Displaced pixels are read after others have been written: within one
  // canvas they come from a copy.
  std::unique_ptr<Canvas> copy;
  if (source == destination) {
    // The whole canvas is copied, not just sourceRect, because a displaced read can land anywhere
    // in the source.
    copy.reset(fs::createTemporaryCanvas(*source, source->width, source->height, source->pixelFormat));
    if (copy == nullptr || !fs::copyRect(source, fs::canvasBounds(*source), copy.get(), {0, 0}, true)) return false;
    source = copy.get();
  }
  SRECT pieces[4];
  // What lies beyond the valid source is filled with the colour, whatever the mode. Where the map
  // covers such pixels, applyToSurface writes over them later.
  std::int32_t n = fs::subtract(placed, validPlaced, pieces);
  for (std::int32_t i = 0; i < n; ++i) {
    const SRECT part = fs::intersect(pieces[i], fs::canvasBounds(*destination));
    if (fs::hasArea(part)) canvasFillRect(destination, part, m_colorPremultiplied);
  }
  if (map == nullptr) {
    (void)fs::copyRect(source, sourceRect, destination, {placed.xmin, placed.ymin}, true);
    return true;
  }
  // The map point is given in unscaled pixels relative to the source, so it is scaled and then
  // moved by the margin: 10 at scale 2 with a margin of 5 lands at 25.
  const std::int32_t mapX = fs::saturate(vmpi::armToInt64(m_mapPointX * scale.x) + mx);
  const std::int32_t mapY = fs::saturate(vmpi::armToInt64(m_mapPointY * scale.y) + my);
  const SRECT mapPlaced = {mapX, fs::saturate(std::int64_t(mapX) + map->width), mapY,
                           fs::saturate(std::int64_t(mapY) + map->height)};
  // Pixels the map doesn't cover are not displaced and are copied straight across. Cutting the
  // pieces to validPlaced keeps these copies off the area just filled with colour.
  n = fs::subtract(placed, mapPlaced, pieces);
  for (std::int32_t i = 0; i < n; ++i) {
    const SRECT part = fs::intersect(pieces[i], validPlaced);
    if (fs::hasArea(part)) (void)fs::copyRect(source, fs::offset(part, -mx, -my), destination, {part.xmin, part.ymin}, true);
  }
  const SRECT area = fs::intersect(fs::intersect(placed, mapPlaced), fs::canvasBounds(*destination));
  if (!fs::hasArea(area)) return true;
  // The three rectangles passed on have one size and differ only in origin, so one offset finds
  // the matching pixel in each. With mapX 25, destination column 25 is map column 0.
  const SRECT from = fs::offset(area, -mx, -my);
  const SRECT mapArea = fs::offset(area, -std::int64_t(mapX), -std::int64_t(mapY));
  // The locks are released at every return, in reverse order.
  fs::ScopedLock sourceLock(source, &from);
  if (!sourceLock.locked()) return false;
  fs::ScopedLock destinationLock(destination, &area);
  if (!destinationLock.locked()) return false;
  fs::ScopedLock mapLock(map, &mapArea);
  if (!mapLock.locked()) return false;
  (void)applyToSurface(source, from, destination, area, sourceBounds, scale, map, &mapArea);
  return true;
}

// For each pixel it reads the map, turns two channels into a move, and samples the source there,
// blending four pixels when the move has a fraction. All three canvases need a base address
// already. It returns true even when nothing could be drawn.
bool DisplacementMapFilter::applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination,
                                           const SRECT& destinationRect, const SRECT& sourceBoundsIn,
                                           const FilterScale& scale, Canvas* map, const SRECT* mapRect) {
  const SRECT sourceBounds = fs::sanitize(sourceBoundsIn);
  if (source == nullptr || destination == nullptr || map == nullptr || mapRect == nullptr) return true;
  if (!fs::isWordFormat(source->pixelFormat) || !fs::isWordFormat(destination->pixelFormat) ||
      !fs::isWordFormat(map->pixelFormat)) {
    return true;
  }
  if (source->getBaseAddress() == nullptr || destination->getBaseAddress() == nullptr ||
      map->getBaseAddress() == nullptr) {
    return true;
  }
  // Every rectangle is cut to what its canvas holds, keeping the three in
  // step.
  const SRECT d = fs::sanitize(destinationRect), m = fs::sanitize(*mapRect), r = fs::sanitize(sourceRect);
  // left and top are offsets from the rectangles' own corners, shared by destination and map. If d
  // starts at column -3 and is 10 wide, left is 3 and w is 7, so i runs from 3 to 9 and writes
  // columns 0 to 6. The source isn't cut here, as fetch deals with coordinates outside it.
  std::int64_t left = std::max<std::int64_t>({0, -std::int64_t(d.xmin), -std::int64_t(m.xmin)});
  std::int64_t top = std::max<std::int64_t>({0, -std::int64_t(d.ymin), -std::int64_t(m.ymin)});
  const std::int64_t w = std::min<std::int64_t>({fs::width(d), fs::width(m), std::int64_t(destination->width) - d.xmin,
                                                 std::int64_t(map->width) - m.xmin}) - left;
  const std::int64_t h = std::min<std::int64_t>({fs::height(d), fs::height(m),
                                                 std::int64_t(destination->height) - d.ymin,
                                                 std::int64_t(map->height) - m.ymin}) - top;
  if (w <= 0 || h <= 0) return true;
  const std::int64_t validWidth = std::clamp(fs::width(sourceBounds), 0, source->width);
  const std::int64_t validHeight = std::clamp(fs::height(sourceBounds), 0, source->height);
  // Wrapping divides by these sizes and clamping uses them less 1, so neither may run when one is
  // 0.
  const bool emptySource = validWidth == 0 || validHeight == 0;
  // Nothing to sample: only the colour of "color" mode can be written.
  if (emptySource && m_mode != kColor) return true;

  std::ptrdiff_t sourceStride = 0, destinationStride = 0, mapStride = 0;
  const std::uint8_t* sourceBase = canvasPixelAddress(source, {0, 0}, &sourceStride);
  std::uint8_t* destinationBase = canvasPixelAddress(destination, {0, 0}, &destinationStride);
  const std::uint8_t* mapBase = canvasPixelAddress(map, {0, 0}, &mapStride);
  const bool mapPremultiplied = map->pixelFormat == kCanvasArgb32Premultiplied;
  // Scale 10 gives 2560. Channel 255 then makes t = 2560 x 127 = 325120, which is 4 whole pixels
  // and a fraction of 246, or about 4.96.
  const std::int64_t factorX = vmpi::armToInt32(double(m_scaleX) * scale.x * 256.0);
  const std::int64_t factorY = vmpi::armToInt32(double(m_scaleY) * scale.y * 256.0);
  const std::int32_t shiftX = channelShift(m_componentX), shiftY = channelShift(m_componentY);
  const auto word = [](const std::uint8_t* base, std::ptrdiff_t stride, std::int64_t x, std::int64_t y) {
    std::uint32_t v;
    std::memcpy(&v, base + y * stride + x * 4, sizeof v);
    return v;
  };
  // The only place that reads the source, so the mode's edge rule also covers the extra neighbours
  // of the blend. In wrap mode the neighbour right of the last column is column 0; in "color" mode
  // an edge pixel blends into the colour. "ignore" takes the clamping branch, because a pixel put
  // back at its own place can still have a neighbour past the edge.
  const auto fetch = [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
    switch (m_mode) {
      case kWrap:
        return word(sourceBase, sourceStride, wrapIndex(x, validWidth), wrapIndex(y, validHeight));
      case kColor:
        if (x < 0 || y < 0 || x >= validWidth || y >= validHeight) return m_colorPremultiplied;
        return word(sourceBase, sourceStride, x, y);
      default:
        return word(sourceBase, sourceStride, std::clamp<std::int64_t>(x, 0, validWidth - 1),
                    std::clamp<std::int64_t>(y, 0, validHeight - 1));
    }
  };

  for (std::int64_t j = top; j < top + h; ++j) {
    for (std::int64_t i = left; i < left + w; ++i) {
      std::uint32_t mapPixel = word(mapBase, mapStride, m.xmin + i, m.ymin + j);
      if (mapPremultiplied) mapPixel = argbUnpremultiply(mapPixel);
      Displacement dispX = displacementOf(mapPixel, shiftX, factorX);
      Displacement dispY = displacementOf(mapPixel, shiftY, factorY);
      std::int64_t x = std::int64_t(r.xmin) + i + dispX.whole, y = std::int64_t(r.ymin) + j + dispY.whole;
      // Each axis is tested by itself, so a move that leaves the source sideways can still
      // displace the pixel vertically.
      if (m_mode == kIgnore) {
        // A coordinate that leaves the source stays where it was (that axis
        // is not displaced at all, fraction included).
        if (x < 0 || x >= validWidth) {
          x = std::int64_t(r.xmin) + i;
          dispX.fraction = 0;
        }
        if (y < 0 || y >= validHeight) {
          y = std::int64_t(r.ymin) + j;
          dispY.fraction = 0;
        }
      }
      const std::uint32_t p0 = fetch(x, y);
      std::uint32_t result = p0;
      const std::int32_t fx = dispX.fraction, fy = dispY.fraction;
      // Without a fraction the source word is copied exactly, with one read in place of four.
      if (fx != 0 || fy != 0) {
        const std::uint32_t p1 = fetch(x + 1, y), p2 = fetch(x, y + 1), p3 = fetch(x + 1, y + 1);
        // The weights are in 1/256: fractions of 128 on both axes give 64 four times. Each is cut
        // down separately, so their sum can fall short of 256 but never pass it; fractions of 1
        // and 1 give 254, 0, 0 and 0.
        const std::uint32_t w0 = ((256 - fx) * (256 - fy)) >> 8, w1 = (fx * (256 - fy)) >> 8;
        const std::uint32_t w2 = ((256 - fx) * fy) >> 8, w3 = (fx * fy) >> 8;
        result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          // With weights adding up to 256 at most, a channel can't exceed 255 and won't carry into
          // the next one. A flat 255 under weights adding up to 254 comes out as 253.
          const std::uint32_t c = (w0 * ((p0 >> shift) & 0xFF) + w1 * ((p1 >> shift) & 0xFF) +
                                   w2 * ((p2 >> shift) & 0xFF) + w3 * ((p3 >> shift) & 0xFF)) >> 8;
          result |= c << shift;
        }
      }
      std::memcpy(destinationBase + (d.ymin + j) * destinationStride + (d.xmin + i) * 4, &result, sizeof result);
    }
  }
  return true;
}

SurfaceFilter* DisplacementMapFilter::clone() const {
  auto* out = new DisplacementMapFilter;
  // Goes through the setter so that the clone holds its own reference to the map, which both
  // filters share.
  out->setMapBitmap(m_mapBitmap);
  out->m_mapPointX = m_mapPointX;
  out->m_mapPointY = m_mapPointY;
  out->m_componentX = m_componentX;
  out->m_componentY = m_componentY;
  out->m_scaleX = m_scaleX;
  out->m_scaleY = m_scaleY;
  out->m_mode = m_mode;
  out->m_color = m_color;
  out->m_colorPremultiplied = m_colorPremultiplied;
  out->m_maxDispX = m_maxDispX;
  out->m_maxDispY = m_maxDispY;
  // The copied maxima aren't relied on: the clone measures the map again when it first needs the
  // range.
  out->m_rangeValid = false;
  return out;
}

bool DisplacementMapFilter::equals(const SurfaceFilter& other) const {
  if (other.filterType() != kDisplacementMap) return false;
  const auto& o = static_cast<const DisplacementMapFilter&>(other);
  // Maps are equal only when they are the same object; their pixels aren't compared. The cached
  // range and the premultiplied colour are left out because they derive from the other fields.
  // Scales compare by value, so 0 equals -0 and a NaN scale makes a filter unequal even to its
  // clone.
  return m_mapBitmap == o.m_mapBitmap && m_mapPointX == o.m_mapPointX && m_mapPointY == o.m_mapPointY &&
         m_componentX == o.m_componentX && m_componentY == o.m_componentY && m_scaleX == o.m_scaleX &&
         m_scaleY == o.m_scaleY && m_mode == o.m_mode && m_color == o.m_color;
}
