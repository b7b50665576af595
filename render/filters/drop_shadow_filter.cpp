// render/filters/drop_shadow_filter.cpp: the drop shadow family's bounds,
// application and parameters. The effect is computed on a one-byte alpha
// buffer that covers the read area with the blur's margins: filled with the
// source alpha (inverted for inner shadows and glows), blurred, then sampled
// once (offset) or twice (two-sided, the difference) with bilinear weights
// in 1/256 pixel; the sampled value picks the colour, which is written with
// the source alpha as the effect's kind asks.
#include "render/filters/drop_shadow_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gc/system_alloc.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/box_blur.h"
#include "render/filters/filter_support.h"
#include "render/gpu/canvas.h"
#include "render/raster/gradient_ramp.h"

namespace fs = filter_support;

namespace {


// A length in 1/256 pixel split into floor and fraction. The floor is taken
// for every value: a truncating division breaks the fraction (and with it
// the sampling weights) below -256 pixels.
void splitOffset(double length, std::int32_t& whole, std::int32_t& fraction) {
  const std::int32_t q = fs::roundNearestEven(256.0 * length);
  whole = q >> 8;
  fraction = q & 0xFF;
}

std::int32_t shadowMargin(std::int32_t quality, double scaledBlur) {
  const double extent = (1.0 + double(blurExtentFactor(quality)) * std::max(scaledBlur, 1.0)) * 0.5;
  return std::max(fs::roundNearestEven(extent), 0);
}

// Each channel: colour + (o x (256 - colour alpha)) >> 8.
std::uint32_t colourOver(std::uint32_t colour, std::uint32_t o) {
  const std::uint32_t keep = 256 - (colour >> 24);
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t c = ((colour >> shift) & 0xFF) + ((((o >> shift) & 0xFF) * keep) >> 8);
    result |= std::min<std::uint32_t>(c, 255) << shift;
  }
  return result;
}

// The blurred alpha of the read area and its position in source pixels.
struct AlphaBuffer {
  std::uint8_t* bytes = nullptr;
  std::int32_t width = 0, height = 0;
  std::int32_t originX = 0, originY = 0;  // source position of bytes[0]

  [[nodiscard]] bool holds(std::int64_t x, std::int64_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height;
  }
  [[nodiscard]] std::int32_t at(std::int64_t x, std::int64_t y) const {
    return bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
  // The bilinear sample of the 2 x 2 block whose weighted corner is (x, y)
  // and whose other pixels lie `sx`, `sy` (+1 or -1) away, with the
  // fractions' weights w(x, y) = (256 - fx)(256 - fy) / 256, w(x + sx, y) =
  // fx (256 - fy) / 256, w(x, y + sy) = fy (256 - fx) / 256 and the rest on
  // the far corner. A block that leaves the buffer samples 0.
  [[nodiscard]] std::int32_t sample(std::int64_t x, std::int64_t y, std::int32_t sx, std::int32_t sy, std::int32_t fx,
                                    std::int32_t fy) const {
    x -= originX;
    y -= originY;
    if (!holds(x, y) || !holds(x + sx, y + sy)) return 0;
    const std::int32_t a = at(x, y);
    if (fx == 0 && fy == 0) return a;
    const std::int32_t b = at(x + sx, y), c = at(x, y + sy), d = at(x + sx, y + sy);
    if (a == b && a == c && a == d) return a;
    const std::int32_t wa = ((256 - fx) * (256 - fy)) >> 8, wb = (fx * (256 - fy)) >> 8, wc = (fy * (256 - fx)) >> 8;
    const std::int32_t wd = 256 - wa - wb - wc;
    return (a * wa + b * wb + c * wc + d * wd) >> 8;
  }
};

// The alpha of a locked source canvas's pixels (255 for formats without
// alpha), read without taking the canvas lock per pixel.
class AlphaReader {
 public:
  explicit AlphaReader(Canvas* source)
      : m_base(canvasPixelAddress(source, {0, 0}, &m_stride)),
        m_hasAlpha(source->pixelFormat == kCanvasArgb32Premultiplied) {}
  [[nodiscard]] std::uint32_t operator()(std::int32_t x, std::int32_t y) const {
    if (!m_hasAlpha) return 255;
    std::uint32_t word;
    std::memcpy(&word, m_base + std::ptrdiff_t(y) * m_stride + std::ptrdiff_t(x) * 4, sizeof word);
    return word >> 24;
  }

 private:
  std::ptrdiff_t m_stride = 0;
  const std::uint8_t* m_base;
  bool m_hasAlpha;
};

}  // namespace

DropShadowFilter::Offset DropShadowFilter::scaledOffset(const FilterScale& scale) const {
  const double distance = std::isnan(m_distance) ? 0.0 : m_distance;
  const double angle = std::isnan(m_angle) ? 0.0 : m_angle;
  Offset o{};
  splitOffset(distance * std::cos(angle) * scale.x, o.dx, o.fx);
  splitOffset(distance * std::sin(angle) * scale.y, o.dy, o.fy);
  return o;
}

SPOINT DropShadowFilter::blurMargins(const FilterScale& scale) const {
  return {shadowMargin(m_quality, 1.0 + (m_blurX - 1.0) * scale.x),
          shadowMargin(m_quality, 1.0 + (m_blurY - 1.0) * scale.y)};
}

void DropShadowFilter::outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output,
                                    std::int32_t unitsPerPixel, const FilterScale& scale) const {
  output = input;
  if (rectIsEmpty(input)) return;
  const Offset o = scaledOffset(scale);
  const SPOINT h = blurMargins(scale);
  const std::int64_t u = unitsPerPixel;
  if (m_twoSided) {
    const std::int64_t x = (std::int64_t(h.x) + std::abs(std::int64_t(o.dx))) * u;
    const std::int64_t y = (std::int64_t(h.y) + std::abs(std::int64_t(o.dy))) * u;
    output = fs::grow(input, x, y);
  } else {
    const std::int64_t left = (std::int64_t(o.dx) - h.x) * u, right = (std::int64_t(o.dx) + h.x) * u;
    const std::int64_t top = (std::int64_t(o.dy) - h.y) * u, bottom = (std::int64_t(o.dy) + h.y) * u;
    output = fs::grow(input, -std::min<std::int64_t>(left, 0), -std::min<std::int64_t>(top, 0),
                      std::max<std::int64_t>(right, 0), std::max<std::int64_t>(bottom, 0));
  }
  if (m_inner) rectIntersect(output, sourceBounds, output);
}

bool DropShadowFilter::apply(Canvas* source, const SRECT& sourceRectIn, Canvas* destination,
                             const SRECT& destinationRectIn, const SRECT& sourceBoundsIn, const FilterScale& scale) {
  const SRECT sourceRect = fs::sanitize(sourceRectIn);
  const SRECT destinationRect = fs::sanitize(destinationRectIn);
  const SRECT sourceBounds = fs::sanitize(sourceBoundsIn);
  if (source == nullptr || destination == nullptr) return false;
  if (destination->pixelFormat != kCanvasArgb32Premultiplied) return false;
  // An effect within one canvas reads a copy: the object drawn over its own
  // shadow, and the source alpha of inner and knockout effects, must be the
  // pixels as they were.
  std::unique_ptr<Canvas> copy;
  if (source == destination) {
    copy.reset(fs::createTemporaryCanvas(*source, source->width, source->height, source->pixelFormat));
    if (copy == nullptr || !fs::copyRect(source, fs::canvasBounds(*source), copy.get(), {0, 0}, true)) return false;
    source = copy.get();
  }
  SPOINT shift = {0, 0};
  if (!m_inner) {
    SRECT unit;
    outputBounds(sourceBounds, {0, 100, 0, 100}, unit, 1, scale);
    shift = {-unit.xmin, -unit.ymin};
  }
  SRECT reach;
  outputBounds(sourceBounds, sourceRect, reach, 1, scale);
  if (rectIsEmpty(reach) || !fs::hasArea(destinationRect)) return true;
  const SRECT area = {reach.xmin, fs::saturate(std::int64_t(reach.xmin) + fs::width(destinationRect)), reach.ymin,
                      fs::saturate(std::int64_t(reach.ymin) + fs::height(destinationRect))};
  const SRECT placed = fs::offset(destinationRect, shift.x, shift.y);
  const SRECT target = fs::intersect(placed, fs::canvasBounds(*destination));
  if (!fs::hasArea(target)) return true;
  const SRECT clipped = fs::grow(area, -(std::int64_t(target.xmin) - placed.xmin),
                                 -(std::int64_t(target.ymin) - placed.ymin), -(std::int64_t(placed.xmax) - target.xmax),
                                 -(std::int64_t(placed.ymax) - target.ymax));
  const SRECT origin = fs::swfVersionOf(*source) >= 10 ? clipped : area;
  fs::ScopedLock sourceLock(source, &clipped);
  if (!sourceLock.locked()) return false;
  fs::ScopedLock destinationLock(destination, &target);
  if (!destinationLock.locked()) return false;
  return applyToSurface(source, clipped, destination, target, sourceBounds, scale, nullptr, &origin);
}

bool DropShadowFilter::applyToSurface(Canvas* source, const SRECT& sourceRectIn, Canvas* destination,
                                      const SRECT& destinationRectIn, const SRECT& sourceBoundsIn,
                                      const FilterScale& scale, Canvas*, const SRECT* extraRect) {
  const SRECT sourceRect = fs::sanitize(sourceRectIn);
  const SRECT destinationRect = fs::sanitize(destinationRectIn);
  const SRECT sourceBounds = fs::sanitize(sourceBoundsIn);
  if (source == nullptr || destination == nullptr || !fs::isWordFormat(destination->pixelFormat)) return true;
  // Output pixel (i, j) of the destination rectangle shows source position
  // (R.xmin + i, R.ymin + j); both are cut to what the destination holds.
  const SRECT d = fs::intersect(destinationRect, fs::canvasBounds(*destination));
  if (!fs::hasArea(d)) return true;
  const std::int64_t cutLeft = std::int64_t(d.xmin) - destinationRect.xmin;
  const std::int64_t cutTop = std::int64_t(d.ymin) - destinationRect.ymin;
  const std::int32_t w = std::min(fs::width(d), fs::saturate(fs::width(sourceRect) - cutLeft));
  const std::int32_t h = std::min(fs::height(d), fs::saturate(fs::height(sourceRect) - cutTop));
  if (w <= 0 || h <= 0) return true;
  const SRECT r = {fs::saturate(sourceRect.xmin + cutLeft), fs::saturate(sourceRect.xmin + cutLeft + w),
                   fs::saturate(sourceRect.ymin + cutTop), fs::saturate(sourceRect.ymin + cutTop + h)};
  const SRECT originRect = extraRect != nullptr ? fs::sanitize(*extraRect) : sourceRect;
  const std::int64_t originX = std::int64_t(originRect.xmin) + cutLeft, originY = std::int64_t(originRect.ymin) + cutTop;

  const Offset o = scaledOffset(scale);
  const SPOINT margins = blurMargins(scale);
  const bool gradient = colorRamp() != nullptr;
  const bool drawsSource = m_compositeSource && !m_knockout;
  const SRECT read = m_twoSided ? fs::grow(r, std::abs(std::int64_t(o.dx)), std::abs(std::int64_t(o.dy)))
                                : fs::offset(r, -std::int64_t(o.dx), -std::int64_t(o.dy));
  // The source is copied only where it is valid: past its bounds a canvas
  // kept larger than its drawing holds what its allocation or an older
  // drawing left there, which counts as transparent.
  const SRECT valid = fs::intersect(sourceBounds, fs::canvasBounds(*source));
  const SRECT copied = fs::intersect(r, valid);
  const SPOINT copiedAt = {fs::saturate(std::int64_t(d.xmin) + copied.xmin - r.xmin),
                           fs::saturate(std::int64_t(d.ymin) + copied.ymin - r.ymin)};
  if ((m_inner || m_onTop) && drawsSource && fs::hasArea(copied)) {
    (void)fs::copyRect(source, copied, destination, copiedAt, true);
  }
  if (source->getBaseAddress() == nullptr || destination->getBaseAddress() == nullptr) return true;

  const std::uint32_t c1 = argbScale(m_color | 0xFF000000u, m_color >> 24);
  const std::uint32_t c2 = argbScale(m_shadowColor | 0xFF000000u, m_shadowColor >> 24);

  // The alpha buffer: the read area with the blur's margins (one more on
  // the left and at the top), taller when the vertical blur would otherwise
  // be limited to half the buffer.
  const double blurX = 1.0 + (m_blurX - 1.0) * scale.x, blurY = 1.0 + (m_blurY - 1.0) * scale.y;
  const std::int64_t marginX = std::max<std::int64_t>(std::int64_t(margins.x) + 1, 0);
  std::int64_t marginY = std::max<std::int64_t>(std::int64_t(margins.y) + 1, 0);
  const std::int64_t bufferWidth = std::int64_t(fs::width(read)) + 2 * marginX + 1;
  std::int64_t bufferHeight = std::int64_t(fs::height(read)) + 2 * marginY + 1;
  if (blurY > double(bufferHeight / 2)) {
    const std::int64_t extra = fs::roundNearestEven(blurY - double(bufferHeight / 2));
    marginY += extra;
    bufferHeight += 2 * extra;
  }
  if (!fs::sizeAllowed(*source, bufferWidth, bufferHeight) || bufferWidth <= 0 || bufferHeight <= 0) return false;
  AlphaBuffer alpha;
  alpha.width = std::int32_t(bufferWidth);
  alpha.height = std::int32_t(bufferHeight);
  alpha.originX = fs::saturate(std::int64_t(read.xmin) - marginX - 1);
  alpha.originY = fs::saturate(std::int64_t(read.ymin) - marginY - 1);
  const std::size_t bytes = std::size_t(bufferWidth) * std::size_t(bufferHeight);
  alpha.bytes = static_cast<std::uint8_t*>(Vxgc::systemAlloc(bytes, Vxgc::kCanFail));
  if (alpha.bytes == nullptr) return false;
  std::unique_ptr<std::uint8_t, void (*)(void*)> alphaOwner(alpha.bytes, Vxgc::systemFree);

  // Inner shadows and glows blur the inverted alpha; bevels and gradient
  // filters sample the plain alpha on a transparent background.
  const bool inverted = m_inner && !m_twoSided && !gradient;
  std::memset(alpha.bytes, inverted ? 255 : 0, bytes);
  const SRECT bufferArea = {alpha.originX, fs::saturate(std::int64_t(alpha.originX) + alpha.width), alpha.originY,
                            fs::saturate(std::int64_t(alpha.originY) + alpha.height)};
  const SRECT filled = fs::intersect(valid, bufferArea);
  const AlphaReader sourceAlpha(source);
  for (std::int32_t y = filled.ymin; y < filled.ymax; ++y) {
    std::uint8_t* row = alpha.bytes + std::size_t(y - alpha.originY) * alpha.width;
    for (std::int32_t x = filled.xmin; x < filled.xmax; ++x) {
      const std::uint32_t a = sourceAlpha(x, y);
      row[x - alpha.originX] = std::uint8_t(inverted ? 255 - a : a);
    }
  }
  // Quality below 1 makes no pass: the alpha stays as it is (a pass count
  // below 1 would write nothing into the second buffer).
  if ((blurX > fs::kNoBlur || blurY > fs::kNoBlur) && m_quality >= 1) {
    auto* transposed = static_cast<std::uint8_t*>(Vxgc::systemAlloc(bytes, Vxgc::kCanFail));
    if (transposed == nullptr) return false;
    blurRows8(alpha.bytes, alpha.width, transposed, alpha.height, alpha.width, alpha.height, blurX, m_quality);
    // Of the vertical passes only the columns the samples below read are
    // run (the margins around a small image are most of the buffer); the
    // other columns keep values nothing reads.
    std::int64_t first = alpha.width, end = 0;
    for (const std::int64_t shift : {-std::int64_t(o.dx), m_twoSided ? std::int64_t(o.dx) : -std::int64_t(o.dx)}) {
      first = std::min(first, std::int64_t(r.xmin) + shift - 1 - alpha.originX);
      end = std::max(end, std::int64_t(r.xmax) + shift + 1 - alpha.originX);
    }
    first = std::clamp<std::int64_t>(first, 0, alpha.width);
    end = std::clamp<std::int64_t>(end, first, alpha.width);
    blurRows8(transposed + std::size_t(first) * std::size_t(alpha.height), alpha.height, alpha.bytes + first,
              alpha.width, alpha.height, std::int32_t(end - first), blurY, m_quality);
    Vxgc::systemFree(transposed);
  }

  const std::uint32_t* ramp = colorRamp();
  const std::int64_t strength = m_strength;
  const auto colourOf = [&](std::int32_t v) -> std::uint32_t {
    if (ramp != nullptr) {
      std::int64_t index = (strength * v) >> 8;
      if (m_twoSided) index = (index + 256) / 2;
      return ramp[std::clamp<std::int64_t>(index, 0, 255)];
    }
    if (v >= 0) return argbScale(c1, std::uint32_t(std::clamp<std::int64_t>((v * strength) >> 8, 0, 255)));
    return argbScale(c2, std::uint32_t(std::clamp<std::int64_t>((-v * strength) >> 8, 0, 255)));
  };
  const SRECT sourceCanvas = fs::canvasBounds(*source);
  const SRECT insideArea = m_inner ? sourceCanvas : valid;
  std::int32_t lastValue = 0;
  std::uint32_t colour = colourOf(0);
  for (std::int32_t j = 0; j < h; ++j) {
    std::ptrdiff_t stride = 0;
    auto* out = reinterpret_cast<std::uint32_t*>(canvasPixelAddress(destination, {d.xmin, d.ymin + j}, &stride));
    const std::int64_t y = std::int64_t(r.ymin) + j;
    const std::int64_t ay = originY + j;
    for (std::int32_t i = 0; i < w; ++i) {
      const std::int64_t x = std::int64_t(r.xmin) + i;
      std::int32_t v;
      if (m_twoSided) {
        v = alpha.sample(x + o.dx, y + o.dy, 1, 1, o.fx, o.fy) - alpha.sample(x - o.dx, y - o.dy, -1, -1, o.fx, o.fy);
      } else {
        v = alpha.sample(x - o.dx, y - o.dy, -1, -1, o.fx, o.fy);
      }
      if (v != lastValue) {
        lastValue = v;
        colour = colourOf(v);
      }
      const std::int64_t ax = originX + i;
      const bool inside = ax >= insideArea.xmin && ax < insideArea.xmax && ay >= insideArea.ymin && ay < insideArea.ymax;
      const std::uint32_t as = inside ? sourceAlpha(std::int32_t(ax), std::int32_t(ay)) : 0;
      std::uint32_t& pixel = out[i];
      if (m_inner) {
        if (!inside) {
          pixel = 0;
        } else if (!drawsSource) {
          pixel = argbScale(colour, as);
        } else if ((pixel >> 24) == 255) {
          pixel = colourOver(colour, pixel);
        } else {
          pixel = argbScale(colourOver(colour, argbUnpremultiply(pixel) | 0xFF000000u), pixel >> 24);
        }
      } else if (m_knockout) {
        pixel = (!inside || m_onTop) ? colour : argbScale(colour, 255 - as);
      } else {
        pixel = (inside && m_onTop) ? colourOver(colour, pixel) : colour;
      }
    }
  }
  alphaOwner.reset();
  if (!m_knockout && !m_inner && m_compositeSource && !m_onTop && fs::hasArea(copied))
    (void)fs::copyRect(source, copied, destination, copiedAt, false);
  return true;
}

bool DropShadowFilter::sameShadow(const DropShadowFilter& o) const {
  return filterType() == o.filterType() && m_color == o.m_color && m_shadowColor == o.m_shadowColor &&
         m_blurX == o.m_blurX && m_blurY == o.m_blurY && m_quality == o.m_quality && m_strength == o.m_strength &&
         m_angle == o.m_angle && m_distance == o.m_distance && m_inner == o.m_inner && m_knockout == o.m_knockout &&
         m_compositeSource == o.m_compositeSource && m_twoSided == o.m_twoSided && m_onTop == o.m_onTop;
}

void DropShadowFilter::copyShadowTo(DropShadowFilter& out) const {
  out.m_color = m_color;
  out.m_shadowColor = m_shadowColor;
  out.m_blurX = m_blurX;
  out.m_blurY = m_blurY;
  out.m_quality = m_quality;
  out.m_strength = m_strength;
  out.m_angle = m_angle;
  out.m_distance = m_distance;
  out.m_inner = m_inner;
  out.m_knockout = m_knockout;
  out.m_compositeSource = m_compositeSource;
  out.m_twoSided = m_twoSided;
  out.m_onTop = m_onTop;
}

SurfaceFilter* DropShadowFilter::clone() const {
  auto* out = new DropShadowFilter;
  copyShadowTo(*out);
  return out;
}

bool DropShadowFilter::equals(const SurfaceFilter& other) const {
  const auto* o = dynamic_cast<const DropShadowFilter*>(&other);
  return o != nullptr && sameShadow(*o);
}

SurfaceFilter* GlowFilter::clone() const {
  auto* out = new GlowFilter;
  copyShadowTo(*out);
  return out;
}

SurfaceFilter* BevelFilter::clone() const {
  auto* out = new BevelFilter;
  copyShadowTo(*out);
  return out;
}

GradientGlowAndBevelFilter::GradientGlowAndBevelFilter(bool bevel) {
  m_twoSided = bevel;
  rebuildRamp();
}

void GradientGlowAndBevelFilter::rebuildRamp() {
  m_gradient.count = std::min<std::uint8_t>(m_gradient.count, kMaxStops);
  buildGradientRamp(m_ramp, m_gradient, 0);
}

SurfaceFilter* GradientGlowAndBevelFilter::clone() const {
  auto* out = new GradientGlowAndBevelFilter(m_twoSided);
  copyShadowTo(*out);
  out->m_gradient = m_gradient;
  std::copy(std::begin(m_ramp), std::end(m_ramp), out->m_ramp);
  return out;
}

bool GradientGlowAndBevelFilter::equals(const SurfaceFilter& other) const {
  const auto* o = dynamic_cast<const GradientGlowAndBevelFilter*>(&other);
  if (o == nullptr || !sameShadow(*o) || m_gradient.count != o->m_gradient.count) return false;
  const std::int32_t n = m_gradient.count;
  return std::equal(m_gradient.ratios, m_gradient.ratios + n, o->m_gradient.ratios) &&
         std::equal(m_gradient.colours, m_gradient.colours + n, o->m_gradient.colours);
}
