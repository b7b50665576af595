// render/filters/blur_filter.cpp: the blur filter's bounds, application and
// parameters.
#include "render/filters/blur_filter.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "gc/system_alloc.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/box_blur.h"
#include "render/filters/filter_support.h"
#include "render/gpu/canvas.h"

namespace fs = filter_support;

namespace {


std::int32_t blurMargin(std::int32_t quality, double scaledBlur) {
  const double extent = 1.0 + double(blurExtentFactor(quality)) * std::max(scaledBlur, 1.0);
  return std::max(fs::roundNearestEven(extent) >> 1, 0);
}

// Zeroes the parts of `area` outside `valid` in the canvas.
void clearOutside(Canvas* canvas, const SRECT& area, const SRECT& valid) {
  SRECT pieces[4];
  const std::int32_t n = fs::subtract(area, valid, pieces);
  for (std::int32_t i = 0; i < n; ++i) {
    const SRECT target = fs::intersect(pieces[i], fs::canvasBounds(*canvas));
    if (fs::hasArea(target)) canvasFillRect(canvas, target, 0);
  }
}

}  // namespace

SPOINT BlurFilter::scaledMargins(const FilterScale& scale) const {
  return {blurMargin(m_quality, scaledBlurX(scale)), blurMargin(m_quality, scaledBlurY(scale))};
}

void BlurFilter::outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output,
                              std::int32_t unitsPerPixel, const FilterScale& scale) const {
  output = input;
  if (rectIsEmpty(input)) return;
  const SPOINT h = scaledMargins(scale);
  output = fs::grow(input, std::int64_t(h.x) * unitsPerPixel, std::int64_t(h.y) * unitsPerPixel);
}

bool BlurFilter::applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination,
                                const SRECT& destinationRect, const SRECT&, const FilterScale& scale, Canvas*,
                                const SRECT*) {
  return blurColumns(source, sourceRect, destination, destinationRect, scale, INT64_MIN, INT64_MAX);
}

bool BlurFilter::blurColumns(Canvas* source, const SRECT& sourceRectIn, Canvas* destination,
                             const SRECT& destinationRectIn, const FilterScale& scale, std::int64_t firstColumn,
                             std::int64_t endColumn) {
  const SRECT sourceRect = fs::sanitize(sourceRectIn);
  const SRECT destinationRect = fs::sanitize(destinationRectIn);
  if (source == nullptr || destination == nullptr) return true;
  SRECT from = sourceRect;
  SPOINT to = {destinationRect.xmin, destinationRect.ymin};
  if (!fs::clipCopy(*source, from, *destination, to)) return true;
  if (!fs::isWordFormat(destination->pixelFormat)) return true;
  const double blurX = scaledBlurX(scale), blurY = scaledBlurY(scale);
  // Quality below 1 makes no pass (a pass count below 1 would write
  // nothing and leave the working buffer unset).
  if (m_quality < 1 || (!(blurX > fs::kNoBlur) && !(blurY > fs::kNoBlur))) {
    (void)fs::copyRect(source, from, destination, to, true);
    return true;
  }
  const std::int32_t w = fs::width(from), h = fs::height(from);
  std::unique_ptr<Canvas> converted;
  std::unique_ptr<fs::ScopedLock> convertedLock;
  if (source->pixelFormat != destination->pixelFormat) {
    converted.reset(fs::createTemporaryCanvas(*source, w, h, destination->pixelFormat));
    if (converted == nullptr || !fs::copyRect(source, from, converted.get(), {0, 0}, true)) return true;
    convertedLock = std::make_unique<fs::ScopedLock>(converted.get(), nullptr);
    if (!convertedLock->locked()) return true;
    source = converted.get();
    from = {0, w, 0, h};
  }
  if (source->getBaseAddress() == nullptr || destination->getBaseAddress() == nullptr) return true;
  auto* buffer = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(w) * std::size_t(h) * 4, Vxgc::kCanFail));
  if (buffer == nullptr) return true;
  std::ptrdiff_t sourceStride = 0, destinationStride = 0;
  const std::uint8_t* in = canvasPixelAddress(source, {from.xmin, from.ymin}, &sourceStride);
  std::uint8_t* out = canvasPixelAddress(destination, to, &destinationStride);
  // Rows into the buffer transposed (h wide, w tall), then its rows back.
  blurRows32(in, sourceStride, buffer, std::ptrdiff_t(h) * 4, w, h, blurX, m_quality);
  // The vertical passes of the columns asked for (buffer row c is column c).
  const std::int64_t first = std::clamp<std::int64_t>(firstColumn - std::int64_t(to.x), 0, w);
  const std::int64_t end = std::clamp<std::int64_t>(endColumn - std::int64_t(to.x), first, w);
  blurRows32(buffer + std::size_t(first) * std::size_t(h) * 4, std::ptrdiff_t(h) * 4, out + first * 4,
             destinationStride, h, std::int32_t(end - first), blurY, m_quality);
  Vxgc::systemFree(buffer);
  return true;
}

bool BlurFilter::apply(Canvas* source, const SRECT& sourceRectIn, Canvas* destination, const SRECT& destinationRectIn,
                       const SRECT& sourceBoundsIn, const FilterScale& scale) {
  const SRECT sourceRect = fs::sanitize(sourceRectIn);
  const SRECT destinationRect = fs::sanitize(destinationRectIn);
  const SRECT sourceBounds = fs::sanitize(sourceBoundsIn);
  if (source == nullptr || destination == nullptr) return false;
  const SPOINT margin = scaledMargins(scale);
  const std::int32_t hx = margin.x, hy = margin.y;
  // The destination rectangle in destination pixels. The source area Q it
  // shows has its size, with its corner hx, hy before the source
  // rectangle's (transparent outside the valid part of the source). Q is
  // placed through its corner alone, in 64 bits: its far edges may lie
  // beyond the coordinate range, where saturating them would change its
  // size and misplace what it shows.
  const SRECT d = fs::offset(destinationRect, hx, hy);
  const SRECT visible = fs::intersect(d, fs::canvasBounds(*destination));
  const std::int64_t qx = std::int64_t(sourceRect.xmin) - hx, qy = std::int64_t(sourceRect.ymin) - hy;
  // A blur within one canvas reads a copy: the destination's pixels change
  // before all of the source has been read.
  std::unique_ptr<Canvas> copy;
  if (source == destination) {
    copy.reset(fs::createTemporaryCanvas(*source, source->width, source->height, source->pixelFormat));
    if (copy == nullptr || !fs::copyRect(source, fs::canvasBounds(*source), copy.get(), {0, 0}, true)) return false;
    source = copy.get();
  }
  const SRECT valid = fs::intersect(sourceBounds, fs::canvasBounds(*source));

  const bool coversDestination = fs::sameRect(visible, fs::canvasBounds(*destination));
  const bool fitsHalf = fs::width(d) * 0.5 >= scaledBlurX(scale) && fs::height(d) * 0.5 >= scaledBlurY(scale);
  if (coversDestination && (fs::swfVersionOf(*source) <= 9 || fitsHalf)) {
    fs::ScopedLock whole(destination, nullptr);
    if (!whole.locked()) return false;
    // Destination pixel p shows source point p - (dx, dy).
    const std::int64_t dx = std::int64_t(d.xmin) - qx, dy = std::int64_t(d.ymin) - qy;
    const SRECT validShown = fs::offset(valid, dx, dy);
    clearOutside(destination, d, validShown);
    const SRECT inside = fs::intersect(d, validShown);
    if (fs::hasArea(inside))
      (void)fs::copyRect(source, fs::offset(inside, -dx, -dy), destination, {inside.xmin, inside.ymin}, true);
    const SRECT around = fs::intersect(fs::grow(d, hx + 1, hy + 1), fs::canvasBounds(*destination));
    fs::ScopedLock blurLock(destination, &around);
    if (blurLock.locked()) (void)applyToSurface(destination, d, destination, d, sourceBounds, scale, nullptr, nullptr);
    return true;
  }

  // The temporary canvas holds E, Q grown by hx + 1 and hy + 1.
  const std::int64_t workWidth = std::int64_t(fs::width(d)) + 2 * std::int64_t(hx) + 2;
  const std::int64_t workHeight = std::int64_t(fs::height(d)) + 2 * std::int64_t(hy) + 2;
  if (workWidth > INT32_MAX || workHeight > INT32_MAX) return false;
  std::unique_ptr<Canvas> work(fs::createTemporaryCanvas(*source, std::int32_t(workWidth), std::int32_t(workHeight),
                                                         destination->pixelFormat));
  if (work == nullptr) return false;
  {
    // Work pixel p shows source point p + (ex, ey).
    const std::int64_t ex = qx - hx - 1, ey = qy - hy - 1;
    const SRECT all = fs::canvasBounds(*work);
    const SRECT validShown = fs::offset(valid, -ex, -ey);
    clearOutside(work.get(), all, validShown);
    fs::ScopedLock workLock(work.get(), nullptr);
    if (!workLock.locked()) return false;
    const SRECT inside = fs::intersect(all, validShown);
    if (fs::hasArea(inside))
      (void)fs::copyRect(source, fs::offset(inside, ex, ey), work.get(), {inside.xmin, inside.ymin}, true);
    // Only the columns copied out below are blurred vertically: the
    // margins are most of the canvas when the blur is large.
    (void)blurColumns(work.get(), all, work.get(), all, scale, std::int64_t(hx) + 1,
                      std::int64_t(hx) + 1 + fs::width(d));
  }
  const SRECT shown = {hx + 1, hx + 1 + fs::width(d), hy + 1, hy + 1 + fs::height(d)};
  (void)fs::copyRect(work.get(), shown, destination, {d.xmin, d.ymin}, true);
  return true;
}

SurfaceFilter* BlurFilter::clone() const {
  auto* out = new BlurFilter;
  out->m_blurX = m_blurX;
  out->m_blurY = m_blurY;
  out->m_quality = m_quality;
  return out;
}

bool BlurFilter::equals(const SurfaceFilter& other) const {
  if (other.filterType() != kBlur) return false;
  const auto& o = static_cast<const BlurFilter&>(other);
  return m_blurX == o.m_blurX && m_blurY == o.m_blurY && m_quality == o.m_quality;
}
