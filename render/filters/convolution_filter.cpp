// render/filters/convolution_filter.cpp: the convolution filter's bounds,
// application and parameters. The taps read a padded copy of the source
// area, un-premultiplied once per pixel rather than once per tap, with the
// edge rule (clamping or the edge colour) applied while the copy is made.
#include "render/filters/convolution_filter.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/filter_support.h"
#include "render/gpu/canvas.h"

namespace fs = filter_support;

namespace {

// Rounds before clamping, so a sum below 0 or above 255 saturates instead of wrapping into the
// neighbouring byte when the channels are packed.
std::int32_t convolvedChannel(float v) { return std::clamp(roundToInt32(v), 0, 255); }

}  // namespace

void ConvolutionFilter::outputBounds(const SRECT&, const SRECT& input, SRECT& output, std::int32_t unitsPerPixel,
                                     const FilterScale&) const {
  // An empty input comes back untouched, so margins never turn it into a rectangle with area.
  output = input;
  if (rectIsEmpty(input)) return;
  // Negative sizes count as 0 and give no margin. A 5 by 3 matrix gives 2 and 1 pixels, which at
  // 20 units per pixel adds 40 units on the left and right and 20 at the top and bottom.
  const std::int64_t mx = std::max(m_matrixX, 0) >> 1, my = std::max(m_matrixY, 0) >> 1;
  output = fs::grow(input, mx * unitsPerPixel, my * unitsPerPixel);
}

// Places the result shifted by the margins outputBounds adds, cuts source and target by the same
// amounts, locks both and leaves the sums to applyToSurface. False means null canvases, another
// pixel format, or a failed copy or lock; a target wholly off the canvas counts as success.
bool ConvolutionFilter::apply(Canvas* source, const SRECT& sourceRectIn, Canvas* destination,
                              const SRECT& destinationRectIn, const SRECT& sourceBoundsIn, const FilterScale& scale) {
  const SRECT sourceRect = fs::sanitize(sourceRectIn);
  const SRECT destinationRect = fs::sanitize(destinationRectIn);
  const SRECT sourceBounds = fs::sanitize(sourceBoundsIn);
  if (source == nullptr || destination == nullptr) return false;
  if (!fs::isWordFormat(source->pixelFormat) || !fs::isWordFormat(destination->pixelFormat)) return false;
  std::unique_ptr<Canvas> copy;
  if (source == destination) {
    // Only the valid source area is copied. Its corner stays at (0, 0), so source coordinates need
    // no change, and anything beyond it follows the edge rule in applyToSurface just as it would
    // with the original canvas.
    const SRECT valid = {0, std::min(fs::width(sourceBounds), source->width), 0,
                         std::min(fs::height(sourceBounds), source->height)};
    copy.reset(fs::createTemporaryCanvas(*source, fs::width(valid), fs::height(valid), destination->pixelFormat));
    if (copy == nullptr || !fs::copyRect(source, valid, copy.get(), {0, 0}, true)) return false;
    source = copy.get();
  }
  const std::int32_t mx = std::max(m_matrixX, 0) >> 1, my = std::max(m_matrixY, 0) >> 1;
  const SRECT placed = fs::offset(destinationRect, mx, my);
  const SRECT target = fs::intersect(placed, fs::canvasBounds(*destination));
  if (!fs::hasArea(target)) return true;
  // The source area takes its size from destinationRect, not from sourceRect, so that the cut
  // below can be measured on the destination alone.
  const SRECT area = {sourceRect.xmin, fs::saturate(std::int64_t(sourceRect.xmin) + fs::width(destinationRect)),
                      sourceRect.ymin, fs::saturate(std::int64_t(sourceRect.ymin) + fs::height(destinationRect))};
  // Negative growth shrinks each side by what the canvas cut from placed. If placed starts at
  // column -3 and target at 0, the source area loses its first 3 columns too, and pixels stay
  // paired.
  const SRECT cut = fs::grow(area, -(std::int64_t(target.xmin) - placed.xmin),
                             -(std::int64_t(target.ymin) - placed.ymin), -(std::int64_t(placed.xmax) - target.xmax),
                             -(std::int64_t(placed.ymax) - target.ymax));
  // The source area moves by the margins, so that the destination's pixel
  // (0, 0) shows the source point (-mx, -my) as the bounds say; a copy for
  // a matrix without columns or rows too (one dimension may still have a
  // margin).
  const SRECT moved = fs::offset(cut, -mx, -my);
  if (m_matrixX <= 0 || m_matrixY <= 0) {
    (void)fs::copyRect(source, moved, destination, {target.xmin, target.ymin}, true);
    return true;
  }
  fs::ScopedLock sourceLock(source, &moved);
  if (!sourceLock.locked()) return false;
  fs::ScopedLock destinationLock(destination, &target);
  if (!destinationLock.locked()) return false;
  return applyToSurface(source, moved, destination, target, sourceBounds, scale, nullptr, nullptr);
}

// Works in two passes: first the padded copy, then one weighted sum per output pixel. Both
// canvases must already have a base address, which is why apply locks them first. Since every exit
// returns true, the result doesn't tell a caller whether pixels were written.
bool ConvolutionFilter::applyToSurface(Canvas* source, const SRECT& sourceRectIn, Canvas* destination,
                                       const SRECT& destinationRectIn, const SRECT& sourceBoundsIn, const FilterScale&,
                                       Canvas*, const SRECT*) {
  const SRECT sourceRect = fs::sanitize(sourceRectIn);
  const SRECT destinationRect = fs::sanitize(destinationRectIn);
  const SRECT sourceBounds = fs::sanitize(sourceBoundsIn);
  if (source == nullptr || destination == nullptr) return true;
  if (!fs::isWordFormat(source->pixelFormat) || !fs::isWordFormat(destination->pixelFormat)) return true;
  if (m_matrixX <= 0 || m_matrixY <= 0) return true;
  const SRECT d = fs::intersect(destinationRect, fs::canvasBounds(*destination));
  if (!fs::hasArea(d)) return true;
  // What the canvas cuts off at the left and top is also skipped in the source, so output pixel
  // (j, i) keeps its own kernel centre.
  const std::int64_t cutLeft = std::int64_t(d.xmin) - destinationRect.xmin;
  const std::int64_t cutTop = std::int64_t(d.ymin) - destinationRect.ymin;
  const std::int32_t w = std::min(fs::width(d), fs::saturate(fs::width(sourceRect) - cutLeft));
  const std::int32_t h = std::min(fs::height(d), fs::saturate(fs::height(sourceRect) - cutTop));
  if (w <= 0 || h <= 0) return true;
  if (source->getBaseAddress() == nullptr || destination->getBaseAddress() == nullptr) return true;
  const std::int32_t columns = m_matrixX, rows = m_matrixY;

  // Source pixels from (left, top): w + columns - 1 by h + rows - 1, each
  // un-premultiplied, clamped into the valid area or the edge colour beyond
  // it.
  const std::int64_t left = std::int64_t(sourceRect.xmin) + cutLeft - columns / 2;
  // The kernel's centre is tap rows / 2, counted from 0. With 3 rows the copy starts one row above
  // the first output row; with 4 it starts two above, leaving one below.
  const std::int64_t top = std::int64_t(sourceRect.ymin) + cutTop - rows / 2;
  // The last output pixel starts its taps at column w - 1 and ends at w + columns - 2, hence the
  // extra columns - 1. An output 100 wide with 3 columns needs 102.
  const std::int64_t paddedWidth = std::int64_t(w) + columns - 1, paddedHeight = std::int64_t(h) + rows - 1;
  const std::int32_t validWidth = std::clamp(fs::width(sourceBounds), 0, source->width);
  const std::int32_t validHeight = std::clamp(fs::height(sourceBounds), 0, source->height);
  auto* padded = static_cast<std::uint32_t*>(
      Vxgc::systemAlloc(std::size_t(paddedWidth) * std::size_t(paddedHeight) * 4, Vxgc::kCanFail));
  // When the memory can't be had the destination keeps its old pixels. Past this point there is no
  // return before systemFree, and a new early exit would have to free the block itself.
  if (padded == nullptr) return true;
  std::ptrdiff_t sourceStride = 0;
  const std::uint8_t* sourceBase = canvasPixelAddress(source, {0, 0}, &sourceStride);
  const bool premultiplied = source->pixelFormat == kCanvasArgb32Premultiplied;
  for (std::int64_t y = 0; y < paddedHeight; ++y) {
    for (std::int64_t x = 0; x < paddedWidth; ++x) {
      std::int64_t sx = left + x, sy = top + y;
      const bool outside = sx < 0 || sy < 0 || sx >= validWidth || sy >= validHeight;
      // The edge colour is already un-premultiplied, so it goes into the copy as it is.
      std::uint32_t word = m_edgeColor;
      // Without a valid pixel there is nothing to clamp to, and std::clamp must not get an upper
      // limit of -1. The edge colour then fills the copy even when m_clamp is set.
      if (validWidth > 0 && validHeight > 0 && (!outside || m_clamp)) {
        sx = std::clamp<std::int64_t>(sx, 0, validWidth - 1);
        sy = std::clamp<std::int64_t>(sy, 0, validHeight - 1);
        std::memcpy(&word, sourceBase + sy * sourceStride + sx * 4, sizeof word);
        // A format without premultiplied alpha gets alpha 255 in the copy, so the alpha sum and
        // m_preserveAlpha treat its pixels as opaque.
        word = premultiplied ? argbUnpremultiply(word) : word | 0xFF000000u;
      }
      padded[y * paddedWidth + x] = word;
    }
  }

  const float scale = m_divisor == 0.0f ? 1.0f : 1.0f / m_divisor;
  // The sizes can ask for more weights than the array holds; the sum stops at its end. With 5 by 5
  // and 9 weights, the first row and four taps of the second count.
  const std::int64_t taps = std::min<std::int64_t>(std::int64_t(columns) * rows, m_matrixCapacity);
  const bool premultipliedOut = destination->pixelFormat == kCanvasArgb32Premultiplied;
  for (std::int32_t i = 0; i < h; ++i) {
    std::ptrdiff_t stride = 0;
    auto* out = reinterpret_cast<std::uint32_t*>(canvasPixelAddress(destination, {d.xmin, d.ymin + i}, &stride));
    for (std::int32_t j = 0; j < w; ++j) {
      float blue = 0, green = 0, red = 0, alpha = 0;
      for (std::int64_t r = 0, t = 0; r < rows && t < taps; ++r) {
        // Because the copy starts at the first pixel's first tap, tap (c, r) of output (j, i) is
        // simply column j + c, row i + r. The edge rule is already applied, so no bounds test is
        // needed here.
        const std::uint32_t* line = padded + (i + r) * paddedWidth + j;
        for (std::int64_t c = 0; c < columns && t < taps; ++c, ++t) {
          const float weight = m_matrix[t];
          // A zero weight adds nothing, so skipping it saves the four products without changing
          // the sum.
          if (weight == 0.0f) continue;
          const std::uint32_t p = line[c];
          blue += weight * float(p & 0xFF);
          green += weight * float((p >> 8) & 0xFF);
          red += weight * float((p >> 16) & 0xFF);
          alpha += weight * float(p >> 24);
        }
      }
      // Taking off 0.499 before rounding brings the result close to truncation: 100.7 becomes
      // 100.201 and ends as 100, while an exact 100 becomes 99.501 and still rounds to 100.
      const float bias = m_bias - 0.499f;
      const std::uint32_t colour = 0xFF000000u | std::uint32_t(convolvedChannel(bias + red * scale)) << 16 |
                                   std::uint32_t(convolvedChannel(bias + green * scale)) << 8 |
                                   std::uint32_t(convolvedChannel(bias + blue * scale));
      if (!premultipliedOut) {
        out[j] = colour;
        continue;
      }
      // Adding rows / 2 and columns / 2 undoes the shift of the copy's start, so this is the pixel
      // under the kernel's centre. Its alpha is taken as it is, without divisor or bias.
      const std::uint32_t a = m_preserveAlpha
                                  ? padded[(i + rows / 2) * paddedWidth + j + columns / 2] >> 24
                                  : std::uint32_t(convolvedChannel(bias + alpha * scale));
      // The channels were summed un-premultiplied, and this destination stores them premultiplied.
      // At alpha 255 the two forms are the same word.
      out[j] = a == 255 ? colour : argbScale(colour, a);
    }
  }
  Vxgc::systemFree(padded);
  return true;
}

void ConvolutionFilter::setMatrixSize(std::int32_t columns, std::int32_t rows) {
  m_matrixX = columns;
  m_matrixY = rows;
  if (columns <= 0 || rows <= 0) return;
  // Weights are not rearranged for a new row length. Going from 3 by 3 to 5 by 5, the old nine
  // become the first row and four places of the second.
  const std::int64_t n = std::int64_t(columns) * rows;
  if (n <= m_matrixCapacity) return;
  std::unique_ptr<float[]> grown(new float[std::size_t(n)]());
  // The old weights must be copied before the move below, which frees their array.
  if (m_matrix != nullptr) std::copy(m_matrix.get(), m_matrix.get() + m_matrixCapacity, grown.get());
  m_matrix = std::move(grown);
  m_matrixCapacity = std::int32_t(n);
}

void ConvolutionFilter::copyFrom(const ConvolutionFilter& other) {
  // Without this test a self-copy would free the weights at the reset and then read them.
  if (&other == this) return;
  m_matrixX = other.m_matrixX;
  m_matrixY = other.m_matrixY;
  m_matrixCapacity = other.m_matrixCapacity;
  m_matrix.reset();
  if (m_matrixCapacity > 0) {
    m_matrix.reset(new float[std::size_t(m_matrixCapacity)]);
    std::copy(other.m_matrix.get(), other.m_matrix.get() + m_matrixCapacity, m_matrix.get());
  }
  m_divisor = other.m_divisor;
  m_bias = other.m_bias;
  m_preserveAlpha = other.m_preserveAlpha;
  m_clamp = other.m_clamp;
  m_edgeColor = other.m_edgeColor;
}

// The new filter belongs to the caller and shares no weights with this one.
SurfaceFilter* ConvolutionFilter::clone() const {
  auto* out = new ConvolutionFilter;
  out->copyFrom(*this);
  return out;
}

bool ConvolutionFilter::equals(const SurfaceFilter& other) const {
  // The type test has to come first, as it is what makes the cast below valid.
  if (other.filterType() != kConvolution) return false;
  const auto& o = static_cast<const ConvolutionFilter&>(other);
  // Capacity is compared too, so a filter shrunk from 5 by 5 to 3 by 3 differs from one that was 3
  // by 3 from the start, even when the nine weights in use agree.
  if (m_matrixX != o.m_matrixX || m_matrixY != o.m_matrixY || m_matrixCapacity != o.m_matrixCapacity ||
      std::memcmp(&m_divisor, &o.m_divisor, sizeof m_divisor) != 0 ||
      std::memcmp(&m_bias, &o.m_bias, sizeof m_bias) != 0 || m_preserveAlpha != o.m_preserveAlpha ||
      m_clamp != o.m_clamp || m_edgeColor != o.m_edgeColor) {
    return false;
  }
  return m_matrixCapacity == 0 ||
         std::memcmp(m_matrix.get(), o.m_matrix.get(), std::size_t(m_matrixCapacity) * sizeof(float)) == 0;
}
