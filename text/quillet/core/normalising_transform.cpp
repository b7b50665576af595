// text/quillet/core/normalising_transform.cpp
#include "text/quillet/core/normalising_transform.h"

#include "gc/system_alloc.h"
#include "text/quillet/core/fixed_point.h"

namespace quillet {

namespace {

// Works out the one scale and the two offsets that centre a path's box in the unit square, and
// holds thin entry points for creating, measuring and releasing the core's blocks. The arithmetic
// is 16.16, and prepareOutline turns the float results back into 16.16 to map its points.
constexpr std::int32_t kMarginGrowth = 91750;  // 1.4 in 16.16

}  // namespace

void computeNormalisingTransform(const SADFPathData& pathData, float* scale, float* offsetX, float* offsetY,
                                 float* emSize) {
  std::int32_t x0 = toFixed(pathData.xMin);
  std::int32_t y0 = toFixed(pathData.yMin);
  std::int32_t x1 = toFixed(pathData.xMax);
  std::int32_t y1 = toFixed(pathData.yMax);
  if (pathData.kind == 1) {
    const std::int32_t halfStroke = toFixed(pathData.strokeWidth) >> 1;
    x0 = wrapSub(x0, halfStroke);
    y0 = wrapSub(y0, halfStroke);
    x1 = wrapAdd(x1, halfStroke);
    y1 = wrapAdd(y1, halfStroke);
  }
  const std::int32_t width = wrapSub(x1, x0);
  const std::int32_t height = wrapSub(y1, y0);
  std::int32_t extent = height < width ? width : height;
  // Avoids a division by zero below; a lone point then lands at (0.5, 0.5).
  if (extent == 0) extent = kFixedOne;
  const std::int32_t grown = fixedMul(extent, kMarginGrowth);

  std::int32_t status;
  const std::int32_t s = fixedDiv(kFixedOne, grown, status);
  std::int32_t tx = wrapSub(wrapSub(grown, width) >> 1, x0);
  std::int32_t ty = wrapSub(wrapSub(grown, height) >> 1, y0);
  std::int32_t em = toFixed(pathData.emSize);
  if (s != kFixedOne) {
    tx = fixedMul(tx, s);
    ty = fixedMul(ty, s);
    em = fixedMul(em, s);
  }
  *scale = toFloat(s);
  *offsetX = toFloat(tx);
  *offsetY = toFloat(ty);
  *emSize = toFloat(em);
}

PreparedOutline* createPreparedOutline(CoreContext* context, const SADFPathData* pathData) {
  if (pathData == nullptr) return nullptr;
  return prepareOutline(context, pathData);
}

std::uint32_t preparedOutlineSize(const CoreContext*, const PreparedOutline* outline) {
  return outline != nullptr ? outline->totalSize : 0;
}

void releasePreparedOutline(CoreContext*, PreparedOutline* outline) { Vxgc::systemFreeIfSet(outline); }

void releaseGrid(CoreContext*, DistanceGrid* grid) { Vxgc::systemFreeIfSet(grid); }

void releaseDeviceOutline(CoreContext*, DeviceOutline* outline) { Vxgc::systemFreeIfSet(outline); }

}  // namespace quillet
