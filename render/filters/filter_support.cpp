// render/filters/filter_support.cpp: rectangles, rounding, the player's
// answers and temporary canvases of the filters.
#include "render/filters/filter_support.h"

#include <algorithm>
#include <cmath>

#include "gc/arm_numeric.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/gpu/canvas.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/render_view.h"

namespace filter_support {

// Callers add and subtract coordinates in 64 bits and narrow only here, so a sum past the 32-bit
// range stops at plus or minus kCoordinateLimit instead of wrapping round.
std::int32_t saturate(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, -kCoordinateLimit, kCoordinateLimit));
}

// Each amount moves its side outward and a negative one moves it inward, which is how
// DropShadowFilter::apply trims its read area. Shrinking too far leaves a minimum above its
// maximum, so test the result with hasArea.
SRECT grow(const SRECT& r, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  return {saturate(std::int64_t(r.xmin) - left), saturate(std::int64_t(r.xmax) + right),
          saturate(std::int64_t(r.ymin) - top), saturate(std::int64_t(r.ymax) + bottom)};
}

// Rectangles that don't meet give an inverted result, not a zeroed one: x 0..10 with 20..30 yields
// 20..10.
SRECT intersect(const SRECT& a, const SRECT& b) {
  return {std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax)};
}

SRECT canvasBounds(const Canvas& canvas) { return {0, canvas.width, 0, canvas.height}; }

std::int32_t subtract(const SRECT& from, const SRECT& hole, SRECT out[4]) {
  if (!hasArea(from)) return 0;
  const SRECT common = intersect(from, hole);
  if (!hasArea(common)) {
    out[0] = from;
    return 1;
  }
  std::int32_t n = 0;
  const auto add = [&](const SRECT& r) {
    if (hasArea(r)) out[n++] = r;
  };
  // The left and right strips take the full height, so the top and bottom ones span only the
  // common columns and no pixel is covered twice. From 0..10 by 0..10, a hole at x 2..5, y 3..6
  // leaves areas 20, 50, 9 and 12, which is 100 - 9.
  add({from.xmin, common.xmin, from.ymin, from.ymax});
  add({common.xmax, from.xmax, from.ymin, from.ymax});
  add({common.xmin, common.xmax, from.ymin, common.ymin});
  add({common.xmin, common.xmax, common.ymax, from.ymax});
  return n;
}

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
std::int32_t roundNearestEven(double v) { return vmpi::armToInt32(std::nearbyint(v)); }

std::int32_t swfVersionOf(const Canvas& canvas) {
  return canvas.player != nullptr ? canvas.player->swfVersion() : kLargeBitmapsSwfVersion;
}

bool sizeAllowed(const Canvas& canvas, std::int64_t width, std::int64_t height) {
  // Must precede the casts below, which would otherwise turn a width of 2^32 + 1 into 1.
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return false;
  if (canvas.player != nullptr) return canvas.player->isBitmapSizeAllowed(std::int32_t(width), std::int32_t(height));
  return isBitmapSizeWithinLargestLimit(width, height);
}

// The caller owns the returned canvas; null means an empty or refused size, or a bitmap context
// that could not be set up.
Canvas* createTemporaryCanvas(const Canvas& like, std::int32_t width, std::int32_t height, std::int32_t format) {
  if (width <= 0 || height <= 0 || !sizeAllowed(like, width, height)) return nullptr;
  auto* canvas = new ZRCoreGraphicsCanvas(like.view, width, height, format, kCanvasMemory);
  if (canvas->createBitmapContext() && canvas->isValid()) return canvas;
  delete canvas;
  return nullptr;
}

// On success both rect and at are rewritten; on false neither changes. Copying x 0..10 to at.x =
// -3 gives the target 0..7, so rect becomes 3..10 and at.x 0.
bool clipCopy(const Canvas& from, SRECT& rect, const Canvas& to, SPOINT& at) {
  // In 64 bits first, so that rectangles of any size and position come out
  // cut to both canvases without overflow.
  const SRECT source = intersect(rect, canvasBounds(from));
  const std::int64_t dx = std::int64_t(at.x) - rect.xmin, dy = std::int64_t(at.y) - rect.ymin;
  const SRECT target = intersect(offset(source, dx, dy), canvasBounds(to));
  if (!hasArea(source) || !hasArea(target)) return false;
  rect = offset(target, -dx, -dy);
  at = {target.xmin, target.ymin};
  return true;
}

// Also false when clipping leaves nothing to copy, not just when the copy itself fails.
bool copyRect(Canvas* from, const SRECT& rect, Canvas* to, SPOINT at, bool replace) {
  if (from == nullptr || to == nullptr) return false;
  SRECT cut = rect;
  if (!clipCopy(*from, cut, *to, at)) return false;
  BitmapBitsView view(from);
  return copyPixels(view, to, cut, at, nullptr, nullptr, replace, nullptr);
}

bool isWordFormat(std::int32_t format) { return format == kCanvasRgb32Opaque || format == kCanvasArgb32Premultiplied; }

ScopedLock::ScopedLock(Canvas* canvas, const SRECT* rect) : m_canvas(canvas) {
  // Forgetting the canvas after a failed lock keeps the destructor from unlocking what was never
  // locked.
  if (m_canvas != nullptr && !m_canvas->lock(rect)) m_canvas = nullptr;
}

ScopedLock::~ScopedLock() {
  if (m_canvas != nullptr) m_canvas->unlock(true);
}

}  // namespace filter_support
