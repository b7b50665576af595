// render/raster/raster_edges.cpp: the set-up and stepping of active edges
// (lines by a 16.16 slope, curves by integer forward differences) and the
// block allocator their records come from. Arithmetic that can leave 32 bits
// on hostile coordinates wraps as on the device: crossings are only ever
// used after clamping to the clip.
#include "render/raster/raster_edges.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/geometry.h"
#include "render/raster/raster_tables.h"

// Turns an outline edge into a record that gives its x crossing on successive sub-scanlines, and
// hands out the memory for such records. setUp chooses the step mode and increments, and moves an
// edge that starts above y down to y at once. Later calls carry on from the position the last one
// left, so y must not go backwards. After rasterAllocatorReset, rasterAllocRecord hands out the
// same blocks again, so earlier records must no longer be in use.
void RActiveEdge::setUp(const REdge& edge, std::int32_t y, bool pixelResolution) {
  yMax = edge.y2;
  color1 = edge.color1;
  color2 = edge.color2;
  dir = edge.dir;
  fillRule = edge.fillRule;
  x1 = edge.x1;
  y1 = edge.y1;
  if (edge.isLine) {
    stepMode = kStepLine;
    const std::int32_t width = wrapMul(edge.x2 - edge.x1, 0x10000);
    const std::int32_t height = edge.y2 - edge.y1;
    dx = height != 0 ? std::int32_t(std::int64_t(width) / height) : width;
    xFixed = wrapMul(edge.x1, 0x10000);
    if (y != edge.y1) xFixed = wrapAdd(xFixed, wrapMul(dx, y - edge.y1));
    if (dx == 0) stepMode = kStepVertical;
    x = std::int16_t(wrapAdd(xFixed, 0x8000) >> 16);
    return;
  }
  stepMode = pixelResolution ? kStepCurvePixel : kStepCurve;
  const std::int32_t n = 2 * (edge.y2 - edge.y1);
  stepsLeft = n;
  // The curve takes n equal parameter steps, two per sub-scanline, so r is 2^24 / n and r2 about
  // 2^24 / n^2: for n = 4, 4194304 and 1048576. Height 0 reads entry 0 and makes all differences
  // 0.
  const std::int32_t r = reciprocalTable[std::size_t(n <= 512 ? n : 512)];
  const std::int32_t r2 = std::int32_t((std::int64_t(r) * r + 0x800000) >> 24);
  dx = wrapMul(2 * (edge.cx - edge.x1), r);
  ddx = wrapMul(2 * (edge.x1 + edge.x2 - 2 * edge.cx), r2);
  dy = wrapMul(2 * (edge.cy - edge.y1), r);
  ddy = wrapMul(2 * (edge.y1 + edge.y2 - 2 * edge.cy), r2);
  xFixed = wrapMul(edge.x1, 0x10000);
  yFixed = wrapMul(edge.y1, 0x10000);
  x = edge.x1;
  if (y <= edge.y1) return;
  advanceCurve(y);
}

// Position moves by the current differences before these change; >> 8 turns 2^-24 units into
// 16.16. advanceSupersampledCurve repeats this arithmetic, so change both together.
void RActiveEdge::curveStep() {
  xFixed = wrapAdd(xFixed, dx >> 8);
  dx = wrapAdd(dx, ddx);
  yFixed = wrapAdd(yFixed, dy >> 8);
  dy = wrapAdd(dy, ddy);
  --stepsLeft;
}

void RActiveEdge::advanceCurve(std::int32_t y) {
  const std::int32_t target = wrapMul(y, 0x10000);
  if (stepMode == kStepCurve) {
    advanceSupersampledCurve(target);
    return;
  }
  if (yFixed >= target || stepsLeft < 0) {
    x = std::int16_t(wrapAdd(xFixed, 0x8000) >> 16);
    return;
  }
  // stepsLeft starts at n and may fall to -1, so a curve takes at most n + 1 steps even if y never
  // reaches the target.
  do {
    curveStep();
  } while (yFixed < target && stepsLeft >= 0);
  // At pixel resolution one step can overshoot the row by much: pull the
  // crossing back along the chord from the curve's start.
  std::int32_t e = fixedMul(wrapSub(target, yFixed), wrapSub(xFixed, wrapMul(x1, 0x10000)));
  // From start (10, 20), a step to (14, 22) with target row 21 gives e = -1 * 4 / 2 = -2, so the
  // crossing is 12.
  if (e != 0) e = fixedDiv(e, wrapSub(yFixed, wrapMul(y1, 0x10000)));
  x = std::int16_t(wrapAdd(wrapAdd(xFixed, 0x8000), e) >> 16);
}

void* rasterAllocRecord(RasterAllocator& allocator, std::size_t recordSize) {
  if (allocator.used < allocator.perBlock && allocator.block != nullptr) {
    return static_cast<std::uint8_t*>(allocator.block) + recordSize * std::size_t(allocator.used++);
  }
  ++allocator.blockIndex;
  if (allocator.blockIndex >= allocator.blockCapacity) {
    const std::int32_t capacity = allocator.blockCapacity > 0 ? allocator.blockCapacity * 2 : 16;
    auto* blocks = static_cast<void**>(Vxgc::systemAlloc(sizeof(void*) * std::size_t(capacity), Vxgc::kCanFail));
    if (blocks == nullptr) {
      // Undoing the increment lets a later call try the same index again.
      --allocator.blockIndex;
      allocator.block = nullptr;
      return nullptr;
    }
    if (allocator.blockCapacity > 0) std::memcpy(blocks, allocator.blocks, sizeof(void*) * allocator.blockCapacity);
    std::memset(blocks + allocator.blockCapacity, 0, sizeof(void*) * std::size_t(capacity - allocator.blockCapacity));
    Vxgc::systemFreeIfSet(allocator.blocks);
    allocator.blocks = blocks;
    allocator.blockCapacity = capacity;
  }
  void*& slot = allocator.blocks[allocator.blockIndex];
  // A filled slot is a block kept from before a reset, sized by the recordSize of that time, so
  // one allocator must keep to one record size.
  if (slot == nullptr) slot = Vxgc::systemAlloc(recordSize * std::size_t(allocator.perBlock), 0);
  allocator.block = slot;
  allocator.used = 1;
  return slot;
}

void rasterAllocatorReset(RasterAllocator& allocator) {
  allocator.used = allocator.perBlock;
  allocator.blockIndex = -1;
  allocator.block = nullptr;
}
