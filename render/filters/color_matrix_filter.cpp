// render/filters/color_matrix_filter.cpp: the colour matrix's derived forms
// and its three pixel paths (alpha only, fixed point, float).
#include "render/filters/color_matrix_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "gc/arm_numeric.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/filter_support.h"
#include "render/gpu/canvas.h"

namespace fs = filter_support;

namespace {

// Row r, column r of a matrix of four rows by five columns lies at 5r + r, so the diagonal falls
// at 0, 6, 12 and 18.
constexpr std::int32_t kIdentityEntries[] = {0, 6, 12, 18};

bool isIdentityEntry(std::int32_t i) { return std::find(std::begin(kIdentityEntries), std::end(kIdentityEntries), i) != std::end(kIdentityEntries); }

// A fixed-point row value as a colour channel (0, value >> 11, or 255 from
// 255 x 2048 on).
std::uint32_t fixedChannel(std::int64_t v) {
  if (v < 0) return 0;
  return v < 522240 ? std::uint32_t(v >> 11) : 255;
}

// 32-bit words of a locked canvas addressed without the canvas lock.
struct WordRows {
  explicit WordRows(Canvas* canvas) : base(canvasPixelAddress(canvas, {0, 0}, &stride)) {}
  [[nodiscard]] std::uint32_t* row(std::int32_t y) const {
    return reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t(y) * stride);
  }
  // Must stay declared before base: members initialise in this order, so the 0 is stored first and
  // canvasPixelAddress then writes the real stride while base is set. Swapped, the 0 would
  // overwrite it and every row would be row 0.
  std::ptrdiff_t stride = 0;
  std::uint8_t* base;
};

}  // namespace

// Picks the path applyToSurface takes: alpha only, fixed point, or float when both flags stay
// false. The flags and m_fixedMatrix describe m_matrix as of the last call, so a changed matrix
// needs another.
void ColorMatrixFilter::prepareMatrix() {
  m_useFixed = m_alphaOnly = false;
  bool identityElsewhere = true;
  for (std::int32_t i = 0; i < 20 && identityElsewhere; ++i) {
    if (i == 18) continue;
    identityElsewhere = m_matrix[i] == (isIdentityEntry(i) ? 1.0f : 0.0f);
  }
  if (identityElsewhere && m_matrix[18] >= 0.0f && m_matrix[18] <= 1.0f) {
    m_alphaOnly = true;
    return;
  }
  for (std::int32_t row = 0; row < 4; ++row) {
    const float* f = m_matrix + row * 5;
    float positive = 0, negative = 0;
    for (std::int32_t i = 0; i < 4; ++i) {
      if (f[i] > 0) positive += f[i];
      if (f[i] < 0) negative += f[i];
    }
    // Channels are at most 255, so a row's fixed-point sum stays below 512 times this bound, about
    // 512 x 32000 = 16384000. Coefficients adding up to 15 with an offset of 255 give 30720 + 1020
    // = 31740 and pass; coefficients adding up to 16 give 32768 and leave the matrix to the float
    // path.
    const float p = 2048.0f * positive + 4.0f * std::max(f[4], 0.0f);
    const float n = 2048.0f * negative + 4.0f * std::min(f[4], 0.0f);
    if (p > 32000.0f || n < -32000.0f) return;
  }
  // Offsets are scaled by 2048 like the coefficients, so a row's five terms add up directly and
  // one shift by 11 finishes them.
  for (std::int32_t i = 0; i < 20; ++i) m_fixedMatrix[i] = roundToInt32(m_matrix[i] * 2048.0f);
  m_useFixed = true;
}

// Each output pixel depends on one input pixel, so the image never grows.
void ColorMatrixFilter::outputBounds(const SRECT&, const SRECT& input, SRECT& output, std::int32_t,
                                     const FilterScale&) const {
  output = input;
}

bool ColorMatrixFilter::apply(Canvas* source, const SRECT& sourceRect, Canvas* destination,
                              const SRECT& destinationRect, const SRECT& sourceBounds, const FilterScale& scale) {
  if (source == nullptr || source != destination)
    return applyPlain(source, sourceRect, destination, destinationRect, sourceBounds, scale);
  // Within one canvas the rows run over pixels not yet read when the
  // destination lies below or right of the source: filter a copy of the
  // source's pixels, placed so that the rectangle keeps its clipping.
  const SRECT from = fs::sanitize(sourceRect);
  const SRECT area = fs::intersect(from, fs::canvasBounds(*source));
  if (!fs::hasArea(area)) return applyPlain(source, sourceRect, destination, destinationRect, sourceBounds, scale);
  std::unique_ptr<Canvas> copy(
      fs::createTemporaryCanvas(*source, fs::width(area), fs::height(area), source->pixelFormat));
  if (copy == nullptr || !fs::copyRect(source, area, copy.get(), {0, 0}, true)) return false;
  // The rectangle moves by the clipped area's corner, not its own. One starting at x = -5 on the
  // canvas has its area at 0 and still starts at -5 on the copy, so the same five columns are
  // clipped again.
  return applyPlain(copy.get(), fs::offset(from, -std::int64_t(area.xmin), -std::int64_t(area.ymin)), destination,
                    destinationRect, sourceBounds, scale);
}

// Returns false for a null canvas or a format without 32-bit words, but true when clipping leaves
// nothing to draw.
bool ColorMatrixFilter::applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination,
                                       const SRECT& wantedRect, const SRECT&, const FilterScale&, Canvas*,
                                       const SRECT*) {
  if (source == nullptr || destination == nullptr) return false;
  const SRECT destinationRect = fs::sanitize(wantedRect);
  SRECT from = fs::sanitize(sourceRect);
  SPOINT to = {destinationRect.xmin, destinationRect.ymin};
  if (!fs::clipCopy(*source, from, *destination, to)) return true;
  // Both rectangles keep the size they share.
  const std::int32_t w = std::min(fs::width(from), fs::width(destinationRect) - (to.x - destinationRect.xmin));
  // Clipping may have moved `to` inside the destination rectangle, and those rows no longer count:
  // a rectangle 10 high from y = -3 with `to` at 0 has 7 left. The result can be zero or negative.
  const std::int32_t h = std::min(fs::height(from), fs::height(destinationRect) - (to.y - destinationRect.ymin));
  if (!fs::isWordFormat(source->pixelFormat) || !fs::isWordFormat(destination->pixelFormat)) return false;
  if (w <= 0 || h <= 0) return true;
  const bool premultipliedIn = source->pixelFormat == kCanvasArgb32Premultiplied;
  const bool premultipliedOut = destination->pixelFormat == kCanvasArgb32Premultiplied;

  const auto level = [](float v) { return std::uint32_t(std::clamp(fs::roundNearestEven(v), 0, 255)); };
  // With all four inputs 0 only the offsets remain, so the result for an empty pixel is worked out
  // once here.
  std::uint32_t transparent =
      0xFF000000u | level(m_matrix[4]) << 16 | level(m_matrix[9]) << 8 | level(m_matrix[14]);
  if (premultipliedOut) transparent = argbScale(transparent, level(m_matrix[19]));

  if (source->getBaseAddress() == nullptr || destination->getBaseAddress() == nullptr) return true;
  const WordRows in(source), out(destination);

  if (m_alphaOnly) {
    // The factor runs from 0 to 256, not 255, so that 1.0 leaves a pixel unchanged: (255 x 256) >>
    // 8 = 255. At 0.5 it is 128 and 255 becomes 127.
    const std::uint32_t f = vmpi::armConvert<std::uint32_t>(m_matrix[18] * 256.0f);
    for (std::int32_t y = 0; y < h; ++y) {
      const std::uint32_t* s = in.row(from.ymin + y) + from.xmin;
      std::uint32_t* o = out.row(to.y + y) + to.x;
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint32_t p = s[x];
        o[x] = (((p >> 24) * f) >> 8) << 24 | ((((p >> 16) & 0xFF) * f) >> 8) << 16 |
               ((((p >> 8) & 0xFF) * f) >> 8) << 8 | (((p & 0xFF) * f) >> 8);
      }
    }
    return true;
  }

  const std::int32_t* k = m_fixedMatrix;
  const float* m = m_matrix;
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint32_t* s = in.row(from.ymin + y) + from.xmin;
    std::uint32_t* o = out.row(to.y + y) + to.x;
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint32_t p = s[x];
      // The matrix applies to plain colour, so premultiplied input is divided out first. Other
      // input counts as opaque, which means that it never meets the zero test below.
      p = premultipliedIn ? argbUnpremultiply(p) : p | 0xFF000000u;
      if (p == 0) {
        o[x] = transparent;
        continue;
      }
      const std::int64_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF, a = p >> 24;
      std::uint32_t colour, alpha;
      if (m_useFixed) {
        const auto value = [&](std::int32_t row) {
          const std::int32_t* f = k + row * 5;
          // With a red coefficient of 0.5, stored as 1024, red 201 gives 205824, and the shift by
          // 11 drops the fraction: 100.
          return f[0] * r + f[1] * g + f[2] * b + f[3] * a + f[4];
        };
        colour = fixedChannel(value(0)) << 16 | fixedChannel(value(1)) << 8 | fixedChannel(value(2));
        const std::int64_t av = value(3);
        alpha = av < 0 ? 0 : av <= 522239 ? std::uint32_t(av >> 11) : 255;
      } else {
        const auto value = [&](std::int32_t row) {
          const float* f = m + row * 5;
          // Summed in double and rounded once at the end, where the fixed-point path rounds down.
          return fs::roundNearestEven(double(f[0]) * double(r) + double(f[1]) * double(g) + double(f[2]) * double(b) +
                                      double(f[3]) * double(a) + double(f[4]));
        };
        const auto channel = [&](std::int32_t row) { return std::uint32_t(std::clamp(value(row), 0, 255)); };
        colour = channel(0) << 16 | channel(1) << 8 | channel(2);
        const std::int32_t av = value(3);
        alpha = av < 0 ? 0 : av > 254 ? 255 : std::uint32_t(av);
      }
      colour |= 0xFF000000u;
      // Colour carries alpha 255 here, so argbScale applies the new alpha to all four channels. A
      // destination that isn't premultiplied stays opaque and the computed alpha is dropped.
      o[x] = (alpha == 255 || !premultipliedOut) ? colour : argbScale(colour, alpha);
    }
  }
  return true;
}

SurfaceFilter* ColorMatrixFilter::clone() const {
  auto* out = new ColorMatrixFilter;
  std::copy(std::begin(m_matrix), std::end(m_matrix), out->m_matrix);
  // The derived forms are copied too, so the clone can filter without a prepareMatrix call.
  out->m_useFixed = m_useFixed;
  out->m_alphaOnly = m_alphaOnly;
  std::copy(std::begin(m_fixedMatrix), std::end(m_fixedMatrix), out->m_fixedMatrix);
  return out;
}

bool ColorMatrixFilter::equals(const SurfaceFilter& other) const {
  if (other.filterType() != kColorMatrix) return false;
  const auto& o = static_cast<const ColorMatrixFilter&>(other);
  // Compares bytes, not values: 0.0 and -0.0 count as different. The derived forms follow from the
  // matrix and need no comparison.
  return std::memcmp(m_matrix, o.m_matrix, sizeof m_matrix) == 0;
}
