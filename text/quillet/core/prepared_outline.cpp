// text/quillet/core/prepared_outline.cpp
#include "text/quillet/core/prepared_outline.h"

#include "gc/system_alloc.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/packed_hints.h"

namespace quillet {

namespace {

constexpr std::uint32_t kElementSize = sizeof(OutlineElement);
// The largest count whose block size still fits the 32-bit size field.
constexpr std::int32_t kMaxElements = std::int32_t((0xFFFFFFFFu - kPreparedOutlineHeaderSize) / kElementSize);

// One coordinate through the 16.16 mapping v' = S * v + T.
struct AxisMap {
  std::int32_t scale;
  std::int32_t offset;
  std::int32_t apply(float v) const { return wrapAdd(fixedMul(scale, toFixed(v)), offset); }
};

}  // namespace

PreparedOutline* prepareOutline(CoreContext*, const SADFPathData* pathData) {
  if (pathData == nullptr) return nullptr;
  const std::int32_t count = pathData->elementCount;
  // The count comes with the path; a count the block cannot describe, or
  // elements that are not there, would make us read or size wrongly.
  if (count < 0 || count > kMaxElements) return nullptr;
  if (count > 0 && pathData->elements == nullptr) return nullptr;

  const std::uint32_t total = kPreparedOutlineHeaderSize + kElementSize * std::uint32_t(count);
  auto* outline = static_cast<PreparedOutline*>(Vxgc::systemAlloc(total, 0));
  if (outline == nullptr) return nullptr;
  outline->magic = kPreparedOutlineMagic;
  outline->totalSize = total;
  outline->elementOffset = kPreparedOutlineHeaderSize;
  outline->elementCount = std::uint32_t(count);
  outline->code = pathData->code;

  computeNormalisingTransform(*pathData, &outline->scale, &outline->offsetX, &outline->offsetY, &outline->emSize);
  const std::int32_t s = toFixed(outline->scale);
  const AxisMap mapX{s, toFixed(outline->offsetX)};
  const AxisMap mapY{s, toFixed(outline->offsetY)};

  std::int32_t x0 = mapX.apply(pathData->xMin);
  std::int32_t y0 = mapY.apply(pathData->yMin);
  std::int32_t x1 = mapX.apply(pathData->xMax);
  std::int32_t y1 = mapY.apply(pathData->yMax);

  outline->kind = pathData->kind;
  outline->strokeWidth = 0.0f;
  if (pathData->kind == 1) {
    const std::int32_t width = fixedMul(s, toFixed(pathData->strokeWidth));
    outline->strokeWidth = toFloat(width);
    const std::int32_t half = width >> 1;
    x0 = wrapSub(x0, half);
    y0 = wrapSub(y0, half);
    x1 = wrapAdd(x1, half);
    y1 = wrapAdd(y1, half);
  }

  // An absent hint leaves its position unwritten; in a fresh block that
  // would be whatever the allocator left there.
  outline->hintValues[0] = outline->hintValues[1] = 0.0f;
  unpackHints(*pathData, *outline);

  const SADFPathElement* in = pathData->elements;
  OutlineElement* out = outline->elements();
  for (std::int32_t i = 0; i < count; ++i) {
    out[i].type = in[i].type;
    out[i].x = toFloat(mapX.apply(in[i].x));
    out[i].y = toFloat(mapY.apply(in[i].y));
    if (in[i].type == 2) {
      out[i].cx = toFloat(mapX.apply(in[i].cx));
      out[i].cy = toFloat(mapY.apply(in[i].cy));
    } else {
      // Nothing reads them; zero keeps the block's bytes deterministic.
      out[i].cx = out[i].cy = 0.0f;
    }
  }

  outline->xMin = toFloat(x0);
  outline->yMin = toFloat(y0);
  outline->xMax = toFloat(x1);
  outline->yMax = toFloat(y1);
  return outline;
}

}  // namespace quillet
