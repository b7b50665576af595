// api/display/bitmap_data_object.cpp: BitmapData objects and their class
// object: construction, size, lifetime, single pixels and the rectangle
// operations on one bitmap. The transfers and the operations between
// bitmaps are bitmap_data_natives.cpp's, draw is bitmap_data_draw.cpp's.
#include "api/display/bitmap_data_object.h"

#include <algorithm>
#include <cmath>

#include "api/display/bitmap_surface_host.h"
#include "api/display/geom/geometry_objects.h"
#include "gc/arm_numeric.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/swf/bitmap_tags.h"
#include "player/swf/s_character.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_pixel_ops.h"
#include "render/bitmap/bitmap_queries.h"
#include "render/gpu/canvas.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"

namespace zemplar {

namespace {

// No bitmap reaches past 8191 pixels; coordinates are kept within
// +-2^29 so that the pixel operations' sums of a point and a size cannot
// overflow (results inside any bitmap are the same).
constexpr std::int32_t kCoordinateLimit = 1 << 29;

std::int32_t limitCoordinate(std::int32_t v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

}  // namespace

SRECT intRectOf(const RectangleObject* rect) {
  const auto& r = rect->m_slots;
  auto round = [](double v) { return limitCoordinate(vmpi::armToInt32(std::nearbyint(v))); };
  return SRECT{round(r.x), round(r.x + r.width), round(r.y), round(r.y + r.height)};
}

SPOINT intPointOf(const PointObject* point) {
  return SPOINT{limitCoordinate(vmpi::armToInt32(point->m_slots.x)),
                limitCoordinate(vmpi::armToInt32(point->m_slots.y))};
}

SRECT surfaceRect(const BitmapDataSurface* surface) { return SRECT{0, surface->getWidth(), 0, surface->getHeight()}; }

std::uint32_t premultiplyColor(std::uint32_t argb) { return argbScale(argb | 0xFF000000u, argb >> 24); }

std::uint32_t storedColor(const BitmapDataSurface* surface, std::uint32_t argb) {
  return surface->isTransparent() ? premultiplyColor(argb) : argb | 0xFF000000u;
}

BitmapDataObject::~BitmapDataObject() {
  if (m_surface != nullptr) m_surface->release(nullptr);
  m_surface = nullptr;
}

std::uint32_t BitmapDataObject::bytesUsed() const {
  std::uint64_t bytes = PlayerScriptObject::bytesUsed();
  if (m_surface != nullptr) bytes += std::uint64_t(m_surface->getWidth()) * std::uint64_t(m_surface->getHeight()) * 4;
  return std::uint32_t(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
}

void BitmapDataObject::setSurface(BitmapDataSurface* surface) {
  if (m_surface != nullptr) m_surface->release(nullptr);
  m_surface = surface;
}

void BitmapDataObject::throwInvalid() {
  PlayerToplevel* toplevel = playerToplevel();
  playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2015);
}

void BitmapDataObject::checkNull(const void* value, const char* name) { playerToplevel()->checkNull(value, name); }

BitmapDataSurface* BitmapDataObject::checkValid(bool needsPixels) {
  if (m_surface == nullptr) throwInvalid();
  if (m_surface->symbolBitmap() != nullptr) {
    if (!needsPixels) return m_surface;
    m_surface->detachFromSymbol();
  }
  if (m_surface->canvas() == nullptr || !m_surface->isValid()) throwInvalid();
  return m_surface;
}

void BitmapDataObject::invalidate(const SRECT& rect) { m_surface->invalidateRect(rect); }

BitmapDataObject* BitmapDataObject::wrapSurface(PlayerToplevel* toplevel, BitmapDataSurface* surface) {
  auto* object = static_cast<BitmapDataObject*>(
      toplevel->constructWithFormat<"ii">(toplevel->playerClass(kPlayerClassId), 1, 1));
  surface->addRef(nullptr);
  object->setSurface(surface);
  return object;
}

// ---- construction, size and lifetime ----

void BitmapDataObject::ctor(std::int32_t width, std::int32_t height, bool transparent, std::uint32_t fillColor) {
  PlayerToplevel* toplevel = playerToplevel();
  auto* surface = new BitmapDataSurface(PlayerBitmapSurfaceHost::of(playerCore()));
  // A subclass linked to a bitmap character takes its pixels; the
  // arguments then play no part.
  if (SCharacter* symbol = toplevel->findSymbolForClass(traits(), kCharBitmap)) {
    BitmapSymbol shared;
    shared.bitmap = bitmapOfCharacter(*symbol);
    shared.decoder = &movieBitmapDecoder();
    shared.character = symbol;
    shared.movie = symbol->player;
    surface->initFromSymbol(shared);
  } else {
    surface->init(width, height, transparent, fillColor);
  }
  if (!surface->isValid()) {
    surface->release(nullptr);
    throwInvalid();
  }
  setSurface(surface);
}

BitmapDataObject* BitmapDataObject::clone() {
  PlayerToplevel* toplevel = playerToplevel();
  auto* copy = static_cast<BitmapDataObject*>(
      toplevel->constructWithFormat<"ii">(toplevel->playerClass(kPlayerClassId), 1, 1));
  auto* surface = new BitmapDataSurface(PlayerBitmapSurfaceHost::of(playerCore()));
  surface->initFrom(m_surface);
  if (!surface->isValid()) {
    surface->release(nullptr);
    throwInvalid();
  }
  copy->setSurface(surface);
  return copy;
}

void BitmapDataObject::dispose() {
  if (m_surface == nullptr) return;
  if (m_surface->isValid()) invalidate(surfaceRect(m_surface));
  m_surface->dispose();
}

std::int32_t BitmapDataObject::get_width() { return checkValid(false)->getWidth(); }

std::int32_t BitmapDataObject::get_height() { return checkValid(false)->getHeight(); }

bool BitmapDataObject::get_transparent() { return checkValid(true)->isTransparent(); }

void BitmapDataObject::lock() { checkValid(false)->setLocked(true); }

void BitmapDataObject::unlock(RectangleObject* changeRect) {
  BitmapDataSurface* surface = checkValid(false);
  surface->setLocked(false);
  invalidate(changeRect != nullptr ? intRectOf(changeRect) : surfaceRect(surface));
}

// ---- single pixels ----

namespace {

// The fast path's test: a symbol's pixels are copied first (reads too), and
// only a surface with a canvas of its own passes.
BitmapDataSurface* pixelSurface(BitmapDataSurface* surface) {
  if (surface == nullptr) return nullptr;
  if (surface->symbolBitmap() != nullptr) surface->detachFromSymbol();
  return surface->canvas() != nullptr && surface->isValid() ? surface : nullptr;
}

bool insideSurface(const BitmapDataSurface* surface, std::int32_t x, std::int32_t y) {
  return x >= 0 && y >= 0 && x < surface->getWidth() && y < surface->getHeight();
}

// A shown, unlocked bitmap learns of the one pixel; others are not told
// pixel by pixel.
void announcePixel(BitmapDataSurface* surface, std::int32_t x, std::int32_t y) {
  surface->m_scaledCopyValid = surface->m_gpuCopyValid = false;
  if (!surface->isLocked() && surface->hasDependents()) surface->invalidateRect({x, x + 1, y, y + 1});
}

}  // namespace

std::uint32_t BitmapDataObject::getPixel32(std::int32_t x, std::int32_t y) {
  BitmapDataSurface* surface = pixelSurface(m_surface);
  if (surface == nullptr) throwInvalid();
  if (!insideSurface(surface, x, y)) return 0;
  const std::uint32_t word = surface->pixelAt(x, y);
  return surface->isTransparent() ? argbUnpremultiply(word) : word;
}

std::uint32_t BitmapDataObject::getPixel(std::int32_t x, std::int32_t y) { return getPixel32(x, y) & 0xFFFFFFu; }

void BitmapDataObject::setPixel32(std::int32_t x, std::int32_t y, std::uint32_t color) {
  BitmapDataSurface* surface = pixelSurface(m_surface);
  if (surface == nullptr) throwInvalid();
  if (!insideSurface(surface, x, y)) return;
  surface->pixelAt(x, y) = storedColor(surface, color);
  announcePixel(surface, x, y);
}

void BitmapDataObject::setPixel(std::int32_t x, std::int32_t y, std::uint32_t color) {
  BitmapDataSurface* surface = pixelSurface(m_surface);
  if (surface == nullptr) throwInvalid();
  if (!insideSurface(surface, x, y)) return;
  std::uint32_t& pixel = surface->pixelAt(x, y);
  pixel = surface->isTransparent() ? argbScale(color | 0xFF000000u, pixel >> 24) : color | 0xFF000000u;
  announcePixel(surface, x, y);
}

// ---- rectangles and colours ----

void BitmapDataObject::fillRect(RectangleObject* rect, std::uint32_t color) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(rect, "rect");
  const SRECT r = intRectOf(rect);
  canvasFillRect(surface->canvas(), r, storedColor(surface, color));
  invalidate(r);
}

void BitmapDataObject::floodFill(std::int32_t x, std::int32_t y, std::uint32_t color) {
  BitmapDataSurface* surface = checkValid(true);
  // An opaque canvas takes the colour as it is: its alpha byte is ignored.
  const std::uint32_t fill = surface->isTransparent() ? premultiplyColor(color) : color;
  SRECT changed;
  rectSetEmpty(changed);
  if (canvasFloodFill(surface->canvas(), surfaceRect(surface), x, y, fill, changed) && !rectIsEmpty(changed))
    invalidate(changed);
}

void BitmapDataObject::colorTransform(RectangleObject* rect, ColorTransformObject* transform) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(rect, "rect");
  checkNull(transform, "colorTransform");
  const SRECT r = intRectOf(rect);
  colorTransformRect(surface->canvas(), r, colorTransformOf(transform));
  invalidate(r);
}

RectangleObject* BitmapDataObject::getColorBoundsRect(std::uint32_t mask, std::uint32_t color, bool findColor) {
  BitmapDataSurface* surface = checkValid(true);
  // The mask selects stored bits: only the colour is premultiplied.
  const std::uint32_t target = surface->isTransparent() ? premultiplyColor(color) : color;
  SRECT found;
  if (!canvasColorBounds(surface->canvas(), surfaceRect(surface), mask, target, findColor, found)) return nullptr;
  return static_cast<RectangleObject*>(
      playerToplevel()->newRectangle(found.xmin, found.ymin, found.xmax - found.xmin, found.ymax - found.ymin));
}

ObjectVectorObject* BitmapDataObject::histogram(RectangleObject* hRect) {
  BitmapDataSurface* surface = checkValid(true);
  const SRECT whole = surfaceRect(surface);
  SRECT r = whole;
  if (hRect != nullptr) rectIntersect(intRectOf(hRect), whole, r);
  PlayerToplevel* toplevel = playerToplevel();
  auto* numberVectors = static_cast<DoubleVectorClass*>(toplevel->coreClass(Toplevel::CoreClass::VectorDouble));
  auto* vectors = static_cast<VectorClass*>(toplevel->coreClass(Toplevel::CoreClass::Vector));
  ObjectVectorObject* result = vectors->newVector(numberVectors, 4);
  DoubleVectorObject* channels[4];
  for (std::uint32_t i = 0; i < 4; ++i) {
    channels[i] = numberVectors->newVector(256);
    result->setUintProperty(i, channels[i]->toAtom());
  }
  if (rectIsEmpty(r) || r.xmin >= r.xmax || r.ymin >= r.ymax) return result;
  // Counted as doubles straight into the four vectors: red, green, blue,
  // alpha of each unpremultiplied pixel.
  double counts[4][256] = {};
  const bool transparent = surface->isTransparent();
  for (std::int32_t y = r.ymin; y < r.ymax; ++y) {
    for (std::int32_t x = r.xmin; x < r.xmax; ++x) {
      const std::uint32_t word = surface->pixelAt(x, y);
      const std::uint32_t p = transparent ? argbUnpremultiply(word) : word;
      counts[0][p >> 16 & 0xFF] += 1.0;
      counts[1][p >> 8 & 0xFF] += 1.0;
      counts[2][p & 0xFF] += 1.0;
      counts[3][p >> 24] += 1.0;
    }
  }
  for (std::uint32_t c = 0; c < 4; ++c)
    for (std::uint32_t i = 0; i < 256; ++i) channels[c]->setElementAt(i, counts[c][i]);
  return result;
}

void BitmapDataObject::scroll(std::int32_t dx, std::int32_t dy) {
  BitmapDataSurface* surface = checkValid(true);
  surface->scroll(dx, dy);
  invalidate(surfaceRect(surface));
}

// ---- the class ----

ScriptObject* BitmapDataClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(BitmapDataObject))) BitmapDataObject(ivtable, prototype);
}

}  // namespace zemplar
