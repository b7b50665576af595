// api/display/bitmap_data_natives.cpp: the BitmapData natives that move
// pixels in blocks through vectors, copy between bitmaps, make noise and
// answer questions about two bitmaps. The byte-array transfers live with
// ByteArray (api/net/bitmap_data_pixels.cpp), whose layer is above this one.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/display/bitmap_data_object.h"
#include "api/display/bitmap_surface_host.h"
#include "api/display/filter_objects.h"
#include "api/display/geom/geometry_objects.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/bitmap_pixel_ops.h"
#include "render/filters/surface_filter.h"
#include "render/gpu/canvas.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// The rectangle clipped to the surface; false when nothing is left.
bool clipToSurface(const BitmapDataSurface* surface, SRECT r, SRECT& out) {
  out = SRECT{std::max(r.xmin, 0), std::min(r.xmax, surface->getWidth()), std::max(r.ymin, 0),
              std::min(r.ymax, surface->getHeight())};
  return out.xmin < out.xmax && out.ymin < out.ymax;
}

// The destination rectangle of a copy: at the point, the source's size,
// not clipped.
SRECT destinationRectOf(const SRECT& source, SPOINT at) {
  return SRECT{at.x, at.x + (source.xmax - source.xmin), at.y, at.y + (source.ymax - source.ymin)};
}

// One script word as stored: premultiplied, or made opaque.
std::uint32_t storedWord(bool transparent, std::uint32_t argb) {
  return transparent ? premultiplyColor(argb) : argb | 0xFF000000u;
}

// A vector native's rectangle after the clip to the surface, with the
// RangeError 1125 of a vector too short for it.
bool vectorRect(PlayerToplevel* toplevel, const BitmapDataSurface* surface, UIntVectorObject* vector, std::int32_t x,
                std::int32_t y, std::int32_t width, std::int32_t height, SRECT& out) {
  const std::int64_t right = std::int64_t(x) + std::max(width, 0), bottom = std::int64_t(y) + std::max(height, 0);
  const SRECT asked = {x, std::int32_t(std::min<std::int64_t>(right, INT32_MAX)), y,
                       std::int32_t(std::min<std::int64_t>(bottom, INT32_MAX))};
  if (!clipToSurface(surface, asked, out)) return false;
  const std::uint64_t needed = std::uint64_t(out.xmax - out.xmin) * std::uint64_t(out.ymax - out.ymin);
  if (vector == nullptr || needed > vector->get_length()) {
    DudCore* core = toplevel->core();
    const std::uint32_t length = vector != nullptr ? vector->get_length() : 0;
    toplevel->throwRangeErrorArgs(1125, core->newStringLatin1(std::to_string(needed - 1).c_str()),
                                  core->uintToString(length));
  }
  return true;
}

// The player class IllegalOperationError (pinned).
constexpr std::uint32_t kIllegalOperationError = 0;

// A coordinate computed in 64 bits, kept in the 32-bit range.
std::int32_t saturated(std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

SRECT offsetRect(const SRECT& r, std::int64_t dx, std::int64_t dy) {
  return SRECT{saturated(r.xmin + dx), saturated(r.xmax + dx), saturated(r.ymin + dy), saturated(r.ymax + dy)};
}

}  // namespace

BitmapDataSurface* BitmapDataObject::checkSourceArguments(BitmapDataObject* source, RectangleObject* sourceRect,
                                                          PointObject* destPoint) {
  checkNull(source, "sourceBitmapData");
  checkNull(sourceRect, "sourceRect");
  checkNull(destPoint, "destPoint");
  return source->checkValid(true);
}

// ---- block transfers ----

void BitmapDataObject::_getVector(UIntVectorObject* vector, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height) {
  BitmapDataSurface* surface = checkValid(true);
  SRECT r;
  if (!vectorRect(playerToplevel(), surface, vector, x, y, width, height, r)) return;
  const bool transparent = surface->isTransparent();
  std::uint32_t i = 0;
  for (std::int32_t row = r.ymin; row < r.ymax; ++row) {
    for (std::int32_t column = r.xmin; column < r.xmax; ++column) {
      const std::uint32_t word = surface->pixelAt(column, row);
      vector->setElementAt(i++, transparent ? argbUnpremultiply(word) : word);
    }
  }
}

void BitmapDataObject::_setVector(UIntVectorObject* vector, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height) {
  BitmapDataSurface* surface = checkValid(true);
  SRECT r;
  if (!vectorRect(playerToplevel(), surface, vector, x, y, width, height, r)) return;
  const bool transparent = surface->isTransparent();
  std::uint32_t i = 0;
  for (std::int32_t row = r.ymin; row < r.ymax; ++row) {
    for (std::int32_t column = r.xmin; column < r.xmax; ++column)
      surface->pixelAt(column, row) = storedWord(transparent, vector->elementAt(i++));
  }
  invalidate(r);
}

// ---- copies between bitmaps ----

void BitmapDataObject::copyPixels(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                  PointObject* destPoint, BitmapDataObject* alphaBitmapData, PointObject* alphaPoint,
                                  bool mergeAlpha) {
  BitmapDataSurface* surface = checkValid(true);
  BitmapDataSurface* source = checkSourceArguments(sourceBitmapData, sourceRect, destPoint);
  SRECT from = intRectOf(sourceRect);
  const SPOINT to = intPointOf(destPoint);
  Canvas* alphaCanvas = nullptr;
  SPOINT alphaAt = {0, 0};
  if (alphaBitmapData != nullptr) {
    BitmapDataSurface* alpha = alphaBitmapData->checkValid(true);
    if (alphaPoint != nullptr) alphaAt = intPointOf(alphaPoint);
    Canvas* canvas = alpha->canvas();
    if (alpha->getWidth() > 0 && alpha->getHeight() > 0 && canvas != nullptr && canvas->isValid() &&
        canvas->pixelFormat == kCanvasArgb32Premultiplied)
      alphaCanvas = canvas;
  }
  // Copying within one bitmap to a rectangle that overlaps the source's
  // (other than in place) could read pixels already written, whichever way
  // they overlap: the source's part inside the bitmap is copied aside first.
  Canvas* sourceCanvas = source->canvas();
  SPOINT at = to;
  std::unique_ptr<Canvas> aside;
  const std::int64_t toRight = std::int64_t(to.x) + (std::int64_t(from.xmax) - from.xmin);
  const std::int64_t toBottom = std::int64_t(to.y) + (std::int64_t(from.ymax) - from.ymin);
  const bool overlaps = to.x < from.xmax && from.xmin < toRight && to.y < from.ymax && from.ymin < toBottom;
  const bool inPlace = to.x == from.xmin && to.y == from.ymin;
  SRECT clipped;
  if (source == surface && overlaps && !inPlace && clipToSurface(source, from, clipped)) {
    aside = copyCanvasAside(surface->host(), sourceCanvas, clipped);
    if (aside == nullptr) return;
    // What the clip took off the top and left moves the destination and
    // the alpha point with it.
    const SPOINT shift = {clipped.xmin - from.xmin, clipped.ymin - from.ymin};
    at = {to.x + shift.x, to.y + shift.y};
    alphaAt = {alphaAt.x + shift.x, alphaAt.y + shift.y};
    from = {0, clipped.xmax - clipped.xmin, 0, clipped.ymax - clipped.ymin};
    sourceCanvas = aside.get();
  }
  std::unique_ptr<Canvas> alphaAside;
  if (alphaCanvas != nullptr && alphaBitmapData == this &&
      !setAlphaAside(surface->host(), alphaCanvas, alphaAt, std::int64_t(from.xmax) - from.xmin,
                     std::int64_t(from.ymax) - from.ymin, alphaAside))
    return;
  SRECT changed;
  rectSetEmpty(changed);
  BitmapBitsView view(sourceCanvas);
  (void)::copyPixels(view, surface->canvas(), from, at, alphaCanvas, alphaCanvas != nullptr ? &alphaAt : nullptr,
                     !mergeAlpha, &changed);
  if (!rectIsEmpty(changed)) invalidate(changed);
}

void BitmapDataObject::copyChannel(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                   PointObject* destPoint, std::uint32_t sourceChannel, std::uint32_t destChannel) {
  BitmapDataSurface* surface = checkValid(true);
  BitmapDataSurface* source = checkSourceArguments(sourceBitmapData, sourceRect, destPoint);
  const SRECT from = intRectOf(sourceRect);
  const SPOINT to = intPointOf(destPoint);
  surface->copyChannel(source->canvas(), from, to, sourceChannel, destChannel);
  invalidate(destinationRectOf(from, to));
}

void BitmapDataObject::merge(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                             std::uint32_t redMultiplier, std::uint32_t greenMultiplier,
                             std::uint32_t blueMultiplier, std::uint32_t alphaMultiplier) {
  BitmapDataSurface* surface = checkValid(true);
  BitmapDataSurface* source = checkSourceArguments(sourceBitmapData, sourceRect, destPoint);
  const SRECT from = intRectOf(sourceRect);
  const SPOINT to = intPointOf(destPoint);
  surface->merge(source->canvas(), from, to, redMultiplier, greenMultiplier, blueMultiplier, alphaMultiplier);
  invalidate(destinationRectOf(from, to));
}

void BitmapDataObject::paletteMap(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                  PointObject* destPoint, ArrayObject* redArray, ArrayObject* greenArray,
                                  ArrayObject* blueArray, ArrayObject* alphaArray) {
  BitmapDataSurface* surface = checkValid(true);
  BitmapDataSurface* source = checkSourceArguments(sourceBitmapData, sourceRect, destPoint);
  // The element conversions may run script that throws: the tables are
  // plain storage released by the unwinding.
  std::vector<std::uint32_t> tables(4 * 256, 0);
  ArrayObject* arrays[4] = {redArray, greenArray, blueArray, alphaArray};
  const std::uint32_t* passed[4] = {};
  DudCore* core = playerCore();
  for (std::int32_t c = 0; c < 4; ++c) {
    if (arrays[c] == nullptr) continue;
    std::uint32_t* table = &tables[std::size_t(c) * 256];
    const std::uint32_t count = std::min<std::uint32_t>(arrays[c]->getLength(), 256);
    for (std::uint32_t i = 0; i < count; ++i) table[i] = std::uint32_t(core->toInt32(arrays[c]->getUintProperty(i)));
    passed[c] = table;
  }
  const SRECT from = intRectOf(sourceRect);
  const SPOINT to = intPointOf(destPoint);
  source->paletteMap(surface->canvas(), from, to, passed[0], passed[1], passed[2], passed[3]);
  invalidate(destinationRectOf(from, to));
}

std::int32_t BitmapDataObject::pixelDissolve(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                             PointObject* destPoint, std::int32_t randomSeed, std::int32_t numPixels,
                                             std::uint32_t fillColor) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(sourceBitmapData, "sourceBitmapData");
  checkNull(sourceRect, "sourceRect");
  checkNull(destPoint, "destPoint");
  playerToplevel()->checkNonNegative(numPixels, "numPixels");
  BitmapDataSurface* source = sourceBitmapData->checkValid(true);
  // Content before version 10 passes the fill colour as it is, whatever the
  // destination's transparency.
  CorePlayer* player = playerCore()->corePlayer();
  const std::int32_t version = player != nullptr ? player->getSwfVersion() : 10;
  const std::uint32_t fill = version >= 10 ? premultiplyColor(fillColor) : fillColor;
  const SRECT from = intRectOf(sourceRect);
  const SPOINT to = intPointOf(destPoint);
  const std::int32_t next = canvasPixelDissolve(source->canvas(), from, surface->canvas(), to, randomSeed,
                                                std::uint32_t(numPixels), fill);
  invalidate(destinationRectOf(from, to));
  return next;
}

std::uint32_t BitmapDataObject::threshold(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                          PointObject* destPoint, String* operation, std::uint32_t thresholdValue,
                                          std::uint32_t color, std::uint32_t mask, bool copySource) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(sourceBitmapData, "sourceBitmapData");
  checkNull(sourceRect, "sourceRect");
  checkNull(destPoint, "destPoint");
  checkNull(operation, "operation");
  BitmapDataSurface* source = sourceBitmapData->checkValid(true);
  static constexpr const char* kOperations[] = {"<", ">", "==", "!=", "<=", ">="};
  std::int32_t code = -1;
  for (std::int32_t i = 0; i < 6; ++i) {
    if (operation->equalsLatin1(kOperations[i])) code = i;
  }
  PlayerDudCore* core = playerCore();
  if (code < 0) {
    core->throwPlayerError(playerToplevel()->argumentErrorClass(), 2005, core->newStringLatin1("0"),
                           core->newStringLatin1("Operation"));
  }
  const SRECT from = intRectOf(sourceRect);
  const SPOINT to = intPointOf(destPoint);
  const std::uint32_t count = source->threshold(surface->canvas(), from, to, thresholdValue,
                                                premultiplyColor(color), mask, code, copySource);
  invalidate(destinationRectOf(from, to));
  return count;
}

// ---- filters ----

void BitmapDataObject::applyFilter(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
                                   PointObject* destPoint, BitmapFilterObject* filterObject) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(sourceBitmapData, "sourceBitmapData");
  checkNull(sourceRect, "sourceRect");
  checkNull(destPoint, "destPoint");
  checkNull(filterObject, "filterObject");
  BitmapDataSurface* source = sourceBitmapData->checkValid(true);
  filterObject->prepareSurfaceFilter();
  SurfaceFilter* filter = filterObject->getSurfaceFilter();
  const SRECT from = intRectOf(sourceRect);
  const SPOINT to = intPointOf(destPoint);
  const SRECT whole = surfaceRect(source);
  const FilterScale scale;
  SRECT out;
  filter->outputBounds(whole, from, out, 1, scale);
  // The output's offset from the source rectangle (a blur's margins). The
  // output lands that far from the destination point; the engine takes the
  // target in source terms, where its rectangle lies that far once more.
  const std::int64_t dx = rectIsEmpty(out) ? 0 : std::int64_t(out.xmin) - from.xmin;
  const std::int64_t dy = rectIsEmpty(out) ? 0 : std::int64_t(out.ymin) - from.ymin;
  const std::int64_t width = rectIsEmpty(out) ? 0 : std::int64_t(out.xmax) - out.xmin;
  const std::int64_t height = rectIsEmpty(out) ? 0 : std::int64_t(out.ymax) - out.ymin;
  const SRECT changed = {saturated(to.x + dx), saturated(to.x + dx + width), saturated(to.y + dy),
                         saturated(to.y + dy + height)};
  const SRECT target = offsetRect(changed, dx, dy);
  if (!filter->apply(source->canvas(), from, surface->canvas(), target, whole, scale)) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(playerToplevel()->playerClass(kIllegalOperationError), 2077);
  }
  invalidate(changed);
}

RectangleObject* BitmapDataObject::generateFilterRect(RectangleObject* sourceRect, BitmapFilterObject* filterObject) {
  BitmapDataSurface* surface = checkValid(false);
  checkNull(sourceRect, "sourceRect");
  checkNull(filterObject, "filterObject");
  SurfaceFilter* filter = filterObject->getSurfaceFilter();
  PlayerToplevel* toplevel = playerToplevel();
  SRECT inside;
  if (!clipToSurface(surface, intRectOf(sourceRect), inside))
    return static_cast<RectangleObject*>(toplevel->newRectangle(0, 0, 0, 0));
  SRECT out;
  filter->outputBounds(surfaceRect(surface), inside, out, 1, FilterScale{});
  if (rectIsEmpty(out)) return static_cast<RectangleObject*>(toplevel->newRectangle(0, 0, 0, 0));
  return static_cast<RectangleObject*>(toplevel->newRectangle(
      out.xmin, out.ymin, saturated(std::int64_t(out.xmax) - out.xmin), saturated(std::int64_t(out.ymax) - out.ymin)));
}

// ---- generated pixels ----

void BitmapDataObject::noise(std::int32_t randomSeed, std::uint32_t low, std::uint32_t high,
                             std::uint32_t channelOptions, bool grayScale) {
  BitmapDataSurface* surface = checkValid(true);
  const std::uint32_t lowest = std::min<std::uint32_t>(low, 255);
  const std::uint32_t highest = lowest > high ? lowest : std::min<std::uint32_t>(high, 255);
  const SRECT whole = surfaceRect(surface);
  surface->noise(whole, randomSeed, lowest, highest, channelOptions, grayScale);
  invalidate(whole);
}

void BitmapDataObject::perlinNoise(double baseX, double baseY, std::uint32_t numOctaves, std::int32_t randomSeed,
                                   bool stitch, bool fractalNoise, std::uint32_t channelOptions, bool grayScale,
                                   ArrayObject* offsets) {
  BitmapDataSurface* surface = checkValid(true);
  const std::uint32_t octaves = std::min<std::uint32_t>(numOctaves, 255);
  std::vector<double> offsetsX(octaves + 1, 0.0), offsetsY(octaves + 1, 0.0);
  if (offsets != nullptr) {
    PlayerToplevel* toplevel = playerToplevel();
    const std::uint32_t count = std::min<std::uint32_t>(offsets->getLength(), octaves);
    for (std::uint32_t i = 0; i < count; ++i) {
      const Atom element = offsets->getUintProperty(i);
      if (!atom::isNonNull(element, AtomKind::Object) || !toplevel->isPoint(element)) continue;
      const auto* point = atom::pointer<PointObject>(element);
      offsetsX[i] = point->m_slots.x;
      offsetsY[i] = point->m_slots.y;
    }
  }
  const SRECT whole = surfaceRect(surface);
  if (surface->perlinNoise(whole, baseX, baseY, std::int32_t(octaves), randomSeed, stitch, fractalNoise,
                           channelOptions, grayScale, offsetsX.data(), offsetsY.data()))
    invalidate(whole);
}

// ---- questions about two bitmaps ----

Atom BitmapDataObject::compare(BitmapDataObject* otherBitmapData) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(otherBitmapData, "otherBitmapData");
  BitmapDataSurface* other = otherBitmapData->checkValid(true);
  DudCore* core = playerCore();
  if (surface->getWidth() != other->getWidth()) return core->intToAtom(-3);
  if (surface->getHeight() != other->getHeight()) return core->intToAtom(-4);
  BitmapDataSurface* difference = surface->compare(*other);
  if (difference == nullptr) return core->intToAtom(0);
  // The wrapper takes its own reference; the one compare made goes.
  BitmapDataObject* result = nullptr;
  try {
    result = wrapSurface(playerToplevel(), difference);
  } catch (...) {
    difference->release(nullptr);
    throw;
  }
  difference->release(nullptr);
  return result->toAtom();
}

bool BitmapDataObject::hitTest(PointObject* firstPoint, std::uint32_t firstAlphaThreshold, Atom secondObject,
                               PointObject* secondBitmapDataPoint, std::uint32_t secondAlphaThreshold) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(firstPoint, "firstPoint");
  const SPOINT first = intPointOf(firstPoint);
  const std::uint32_t t1 = std::min<std::uint32_t>(firstAlphaThreshold, 255);
  PlayerToplevel* toplevel = playerToplevel();
  if (atom::isNonNull(secondObject, AtomKind::Object) && toplevel->isRectangle(secondObject))
    return surface->hitTestRect(t1, first, intRectOf(atom::pointer<RectangleObject>(secondObject)));
  if (atom::isNonNull(secondObject, AtomKind::Object) && toplevel->isPoint(secondObject))
    return surface->hitTestPoint(t1, first, intPointOf(atom::pointer<PointObject>(secondObject)));
  BitmapDataSurface* other = toplevel->getBitmapDataSurface(secondObject);
  checkNull(secondBitmapDataPoint, "secondBitmapDataPoint");
  const std::uint32_t t2 = std::min<std::uint32_t>(secondAlphaThreshold, 255);
  // A shared symbol's pixels are copied before they are compared.
  other->detachFromSymbol();
  return surface->hitTestBitmap(t1, first, *other, intPointOf(secondBitmapDataPoint), t2);
}

}  // namespace zemplar
