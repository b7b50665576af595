// text/quillet/core/glyph_render.cpp
#include "text/quillet/core/glyph_render.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "text/quillet/core/coverage.h"
#include "text/quillet/core/device_outline.h"
#include "text/quillet/core/distance_bands.h"
#include "text/quillet/core/distance_grid.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/prepared_outline.h"
#include "text/quillet/core/system_block.h"
#include "text/quillet/core/winding_sign.h"

namespace quillet {

namespace {

// Renders a prepared outline either as coverage pixels or as raw signed distances. Both drivers
// size a grid of 16.16 samples, fill it with the far value, build the outline in device pixels and
// let the distance bands write into the grid. A filled outline gets its signs from a winding pass
// that follows the bands; a stroked centre line skips that pass and is shifted by half its width
// instead. The bitmap driver shifts only the cutoffs and hands the grid on to coverage, while the
// sampling driver also shifts the samples and writes them out as floats.
constexpr std::int32_t kMaxHalfStroke = 108 * kFixedOne;

// Carries the context that the release call takes, so an early return or an unwinding exception
// frees the outline as well.
struct ReleaseDeviceOutline {
  CoreContext* context;
  void operator()(DeviceOutline* outline) const { releaseDeviceOutline(context, outline); }
};
using DeviceOutlinePtr = std::unique_ptr<DeviceOutline, ReleaseDeviceOutline>;

// Half a stroked centre line's width, at most 108 pixels.
std::int32_t halfStroke(const DeviceOutline& outline) { return std::min(outline.strokeWidth >> 1, kMaxHalfStroke); }

float lowered(float cutoff, std::int32_t by) { return toFloat(wrapSub(toFixed(cutoff), by)); }

// Lowers both cutoffs of params while a stroked centre line is measured and
// puts the caller's values back however the scope ends.
class LoweredCutoffs {
 public:
  // Testing a sample v against cutoffs lowered by half is the same as testing v + half against the
  // caller's. With half 2.0, cutoffs of -1.0 and 1.0 become -3.0 and -1.0, so a sample of -2.0
  // lies midway between them, on the stroke's edge.
  LoweredCutoffs(RenderParams& params, std::int32_t by)
      : m_params(params), m_outside(params.outsideCutoff), m_inside(params.insideCutoff) {
    params.insideCutoff = lowered(m_inside, by);
    params.outsideCutoff = lowered(m_outside, by);
  }
  // Puts back the saved floats instead of adding the amount again, since the trip through 16.16
  // can lose low bits.
  ~LoweredCutoffs() {
    m_params.outsideCutoff = m_outside;
    m_params.insideCutoff = m_inside;
  }
  LoweredCutoffs(const LoweredCutoffs&) = delete;
  LoweredCutoffs& operator=(const LoweredCutoffs&) = delete;

 private:
  RenderParams& m_params;
  float m_outside;
  float m_inside;
};

// Sixteen samples a step, and a grid of sixteen or more ends with the
// sixteen before its end (some samples set twice to the same value).
void fillFar(std::int32_t* values, std::size_t n) {
  if (n < 16) {
    std::fill(values, values + n, kFarDistance);
    return;
  }
  auto fill16 = [](std::int32_t* at) {
    for (int k = 0; k < 16; ++k) at[k] = kFarDistance;
  };
  for (std::size_t i = 0; i + 16 <= n; i += 16) fill16(values + i);
  // For n = 20 the loop fills samples 0 to 15 and this call fills 4 to 19.
  if (n % 16 != 0) fill16(values + n - 16);
}

}  // namespace

void renderGlyphBitmap(CoreContext* context, const PreparedOutline* outline, RenderParams& params,
                       GlyphBitmap& bitmap) {
  const std::int32_t kind = params.kind;
  if (bitmap.width == 0 || bitmap.height == 0) return;
  const std::size_t pixels = std::size_t(bitmap.width) * bitmap.height;
  // A kind 0 bitmap has one byte a pixel, the others four. Clearing comes before the checks below,
  // so their early returns leave a blank bitmap.
  std::memset(bitmap.pixels, 0, bitmap.kind == 0 ? pixels : pixels * 4);
  if (outline == nullptr || outline->magic != kPreparedOutlineMagic) return;

  DistanceGrid shape;
  if (!shapeGridForKind(kind, bitmap.width, bitmap.height, shape)) return;
  const std::size_t samples = std::size_t(shape.columns) * std::size_t(shape.rows);
  // Glyphs of up to about 2,000 samples (44 by 44) keep their grid on the
  // stack.
  const ScratchBlock<8192> block(sizeof(DistanceGrid) + samples * sizeof(std::int32_t));
  if (!block) return;
  auto* grid = reinterpret_cast<DistanceGrid*>(block.get());
  *grid = shape;
  // The samples follow the header in the same block. This must come after the copy of shape, which
  // would overwrite the pointer.
  grid->values = reinterpret_cast<std::int32_t*>(block.get() + sizeof(DistanceGrid));
  fillFar(grid->values, samples);

  DeviceOutlineStore deviceStore;
  const DeviceOutline* device = buildDeviceOutline(context, outline, params, deviceStore);
  if (device == nullptr) return;
  if (device->kind == kStrokedCentreLine) {
    // The scope spans both calls, because the bands and the coverage step each take the lowered
    // cutoffs from params.
    const LoweredCutoffs scope(params, halfStroke(*device));
    rasterizeDistanceBands(*device, params, *grid);
    convertToCoverage(*grid, params, kind, bitmap);
  } else {
    rasterizeDistanceBands(*device, params, *grid);
    applyWindingSign(context, *device, params, *grid);
    convertToCoverage(*grid, params, kind, bitmap);
  }
}

void sampleDistanceField(CoreContext* context, const PreparedOutline* outline, float spread, float* out,
                         std::uint16_t w, std::uint16_t h) {
  const std::size_t n = std::size_t(w) * h;
  if (n == 0) return;
  if (outline == nullptr) {
    std::fill(out, out + n, toFloat(0));
    return;
  }
  // Cells of m / w by m / h: the unit square spans the grid.
  const std::int32_t wide = wrapMul(w, kFixedOne);
  const std::int32_t high = wrapMul(h, kFixedOne);
  // With w = 32 and h = 64, m is 32.0: cells are 1.0 wide and 0.5 high, and the inverses come out
  // as 1.0 and 2.0.
  const std::int32_t m = w < h ? wide : high;
  std::int32_t status;
  const std::int32_t inverse = fixedDiv(kFixedOne, m, status);
  DistanceGrid grid;
  grid.columns = w;
  grid.rows = h;
  grid.cellWidth = fixedDiv(m, wide, status);
  grid.cellHeight = fixedDiv(m, high, status);
  grid.inverseCellWidth = fixedMul(inverse, wide);
  grid.inverseCellHeight = fixedMul(inverse, high);
  auto values = allocateSystemBlock<std::int32_t>(n * sizeof(std::int32_t));
  grid.values = values.get();
  fillFar(grid.values, n);

  RenderParams params{};
  // The unit square becomes m by m pixels, which is what w cells of m / w and h cells of m / h
  // cover.
  params.a = toFloat(m);
  params.d = toFloat(m);
  params.b = params.c = params.tx = params.ty = toFloat(0);
  params.thirdRow[0] = params.thirdRow[1] = toFloat(0);
  params.thirdRow[2] = toFloat(kFixedOne);
  params.kind = 0;
  params.hintMode = 0;
  params.outsideCutoff = -spread;
  params.insideCutoff = spread;
  params.coverageExponent = toFloat(kFixedOne);
  params.subpixelFilter = 0;
  params.subpixelFilterStrength = toFloat(kFixedOne / 2);

  DeviceOutlinePtr device(buildDeviceOutline(context, outline, params), ReleaseDeviceOutline{context});
  if (!device) return;
  if (device->kind == kStrokedCentreLine) {
    const std::int32_t half = halfStroke(*device);
    // params is local and nothing reads it after the bands, so the cutoffs need no restoring here.
    params.insideCutoff = lowered(params.insideCutoff, half);
    params.outsideCutoff = lowered(params.outsideCutoff, half);
    rasterizeDistanceBands(*device, params, grid);
    // Turns distances from the centre line into distances from the stroke's edge: with half 2.0, a
    // sample of -2.0 becomes 0.0 and one of 0.0 becomes 2.0.
    for (std::size_t i = 0; i < n; ++i) grid.values[i] = wrapAdd(grid.values[i], half);
  } else {
    rasterizeDistanceBands(*device, params, grid);
    applyWindingSign(context, *device, params, grid);
  }
  device.reset();
  for (std::size_t i = 0; i < n; ++i) out[i] = toFloat(grid.values[i]);
}

}  // namespace quillet
