// text/quillet/core/device_outline.cpp
#include "text/quillet/core/device_outline.h"

#include <array>
#include <cstddef>

#include "text/quillet/core/axis_edge_snapping.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/prepared_outline.h"
#include "text/quillet/core/stem_hinting.h"
#include "text/quillet/core/system_block.h"

namespace quillet {

namespace {

constexpr std::int32_t kOutlineHinting = 3;      // hintMode
constexpr std::int32_t kSqrtFive = 0x23C6E;      // 2.2360... in 16.16
constexpr std::int32_t kOverflowSegments = 121;  // a squared deviation that left 32 bits
constexpr std::int32_t kTableLimit = 0x1FFF;     // squared deviations the flatness table covers

// Segments per curve for squared deviations up to 32 pixels^2 (24.8), by
// d2 >> 3: the smallest n with deviation / (2 n^2) below a tenth of a pixel.
constexpr std::array<std::int8_t, 1024> makeFlatnessTable() {
  std::array<std::int8_t, 1024> table{};
  for (int i = 0; i < 1024; ++i) {
    table[i] = i <= 1 ? 1 : i <= 20 ? 2 : i <= 103 ? 3 : i <= 327 ? 4 : i <= 799 ? 5 : 6;
  }
  return table;
}
constexpr std::array<std::int8_t, 1024> kFlatnessTable = makeFlatnessTable();

// floor(p * q / 2^24) of two 16.16 values: their product in 24.8, to 32 bits.
std::int32_t productQ24(std::int32_t p, std::int32_t q) {
  return std::int32_t(std::uint32_t(std::uint64_t((std::int64_t(p) * q) >> 24)));
}

struct Matrix {
  std::int32_t a, b, tx, c, d, ty;
  // A product by an exact 0 is 0: unrotated glyphs skip two of four.
  std::int32_t mapX(std::int32_t x, std::int32_t y) const {
    return wrapAdd(wrapAdd(tx, fixedMul(a, x)), b == 0 ? 0 : fixedMul(b, y));
  }
  std::int32_t mapY(std::int32_t x, std::int32_t y) const {
    return wrapAdd(wrapAdd(ty, c == 0 ? 0 : fixedMul(c, x)), fixedMul(d, y));
  }
};

struct CurveRecord {
  std::int32_t n;
  std::int32_t x0, y0;  // start
  std::int32_t x1, y1;  // control point
  std::int32_t x2, y2;  // end
};

// The matrix's scale of lengths: d for a plain uniform scale, else the square
// root of the determinant (meaningless for a reflecting matrix).
std::int32_t lengthScale(const Matrix& m) {
  if (m.a == m.d && m.b == 0 && m.c == 0) return m.d;
  const std::int32_t det = wrapSub(productQ24(m.a, m.d), productQ24(m.b, m.c));
  return std::int32_t(fixedSqrtQ24(std::uint32_t(det)));
}

// Segments for a curve whose control point lies (dx, dy) from its chord's
// midpoint: floor(sqrt(5 |deviation|)) + 1, keeping the error under 0.1 px.
[[gnu::always_inline]] inline std::int32_t segmentCount(std::int32_t dx, std::int32_t dy) {
  const std::int32_t d2 = wrapAdd(productQ24(dx, dx), productQ24(dy, dy));
  if (d2 < 0) return kOverflowSegments;
  if (d2 <= kTableLimit) return kFlatnessTable[std::size_t(d2 >> 3)];
  const std::uint32_t inverse = fixedRsqrtQ12(std::uint32_t(d2));  // 1 / |deviation|
  const std::int32_t root = std::int32_t(fixedRsqrt(inverse));      // sqrt(|deviation|)
  return (fixedMul(root, kSqrtFive) >> 16) + 1;
}

std::int32_t midpoint(std::int32_t a, std::int32_t b) { return wrapAdd(a, b) >> 1; }

// The lines of one flattened curve, written from out; returns the count.
[[gnu::always_inline]] inline std::int32_t flattenCurve(const CurveRecord& curve, DeviceElement* out) {
  auto line = [&](std::int32_t i, std::int32_t x, std::int32_t y) { out[i] = DeviceElement{1, x, y, 0, 0}; };
  if (curve.n <= 1) {
    line(0, curve.x2, curve.y2);
    return 1;
  }
  if (curve.n == 2) {
    line(0, midpoint(midpoint(curve.x0, curve.x2), curve.x1), midpoint(midpoint(curve.y0, curve.y2), curve.y1));
    line(1, curve.x2, curve.y2);
    return 2;
  }
  // P(t) = (A t + B) t + P0 with A = P0 + P2 - 2 P1, B = 2 (P1 - P0).
  const std::int32_t step = kReciprocalTable[std::size_t(curve.n)];
  const std::int32_t ax = wrapSub(wrapAdd(curve.x0, curve.x2), wrapMul(2, curve.x1));
  const std::int32_t ay = wrapSub(wrapAdd(curve.y0, curve.y2), wrapMul(2, curve.y1));
  const std::int32_t bx = wrapMul(2, wrapSub(curve.x1, curve.x0));
  const std::int32_t by = wrapMul(2, wrapSub(curve.y1, curve.y0));
  std::int32_t t = 0;
  for (std::int32_t k = 1; k < curve.n; ++k) {
    t += step;
    line(k - 1, wrapAdd(fixedMul(wrapAdd(fixedMul(ax, t), bx), t), curve.x0),
         wrapAdd(fixedMul(wrapAdd(fixedMul(ay, t), by), t), curve.y0));
  }
  line(curve.n - 1, curve.x2, curve.y2);
  return curve.n;
}

// The transform pass: elements mapped into device pixels. Skew: the matrix
// has a non-zero b or c; an unskewed one maps each coordinate by one product
// (a product by an exact 0 is 0, so both give the same values).
template <bool Skew>
void transformElements(const Matrix& m, const OutlineElement* in, std::int32_t count, DeviceElement* elements) {
  auto mapX = [&](std::int32_t x, std::int32_t y) {
    return Skew ? m.mapX(x, y) : wrapAdd(m.tx, fixedMul(m.a, x));
  };
  auto mapY = [&](std::int32_t x, std::int32_t y) {
    return Skew ? m.mapY(x, y) : wrapAdd(m.ty, fixedMul(m.d, y));
  };
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t type = in[i].type;
    const std::int32_t x = toFixed(in[i].x);
    const std::int32_t y = toFixed(in[i].y);
    DeviceElement& e = elements[i];
    e = DeviceElement{type, mapX(x, y), mapY(x, y), 0, 0};
    if (type == 2) {
      const std::int32_t cx = toFixed(in[i].cx);
      const std::int32_t cy = toFixed(in[i].cy);
      e.cx = mapX(cx, cy);
      e.cy = mapY(cx, cy);
    }
  }
}

// The device outline, its header and elements in one block of the size asked
// of allocate (null when that fails).
template <typename Allocate>
DeviceOutline* build(CoreContext* context, const PreparedOutline* outline, const RenderParams& params,
                     Allocate&& allocate) {
  const Matrix m{toFixed(params.a), toFixed(params.b), toFixed(params.tx),
                 toFixed(params.c), toFixed(params.d), toFixed(params.ty)};
  const std::int32_t count = std::int32_t(outline->elementCount);
  const OutlineElement* in = outline->elements();

  // The two working arrays, transformed elements and the lines per curve,
  // share one block, on the stack for outlines of up to 170 elements.
  const std::size_t elementBytes = std::size_t(count) * sizeof(DeviceElement);
  const ScratchBlock<4096> work(elementBytes + std::size_t(count) * sizeof(std::int32_t));
  if (!work) return nullptr;
  auto* elements = reinterpret_cast<DeviceElement*>(work.get());
  auto* curveLines = reinterpret_cast<std::int32_t*>(work.get() + elementBytes);

  if (m.b == 0 && m.c == 0) {
    transformElements<false>(m, in, count, elements);
  } else {
    transformElements<true>(m, in, count, elements);
  }

  std::int32_t strokeWidth = 0;
  if (outline->kind == kStrokedCentreLine) {
    strokeWidth = fixedMul(lengthScale(m), toFixed(outline->strokeWidth));
  }

  if (params.hintMode == kOutlineHinting && count <= kMaxHintedElements) {
    int done;
    if (outline->kind == kStrokedCentreLine) {
      const std::int32_t x0 = toFixed(outline->xMin), y0 = toFixed(outline->yMin);
      const std::int32_t x1 = toFixed(outline->xMax), y1 = toFixed(outline->yMax);
      done = hintAxisAlignedOutline(context, elements, count, &strokeWidth, m.mapX(x0, y0), m.mapY(x0, y0),
                                    m.mapX(x1, y1), m.mapY(x1, y1));
    } else {
      done = hintOutlineStems(context, elements, count, toFixed(params.deviceSize));
    }
    if (done == 0) return nullptr;
  }

  // Curve pass: sizes the output exactly.
  std::int64_t total = count;
  std::int32_t curveCount = 0;
  std::int32_t px = 0;
  std::int32_t py = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const DeviceElement& e = elements[i];
    if (e.type == 2) {
      const std::int32_t n = segmentCount(wrapSub(e.cx, midpoint(px, e.x)), wrapSub(e.cy, midpoint(py, e.y)));
      curveLines[curveCount++] = n;
      total += n - 1;
    }
    px = e.x;
    py = e.y;
  }
  // The count field is 32 bits; an outline that flattens beyond it is refused.
  if (total > INT32_MAX) return nullptr;

  // Output pass: each curve starts where the element before it ends, as in
  // the curve pass.
  std::byte* block = allocate(sizeof(DeviceOutline) + std::size_t(total) * sizeof(DeviceElement));
  if (block == nullptr) return nullptr;
  auto* result = reinterpret_cast<DeviceOutline*>(block);
  result->kind = outline->kind;
  result->strokeWidth = strokeWidth;
  result->count = std::int32_t(total);
  result->elements = reinterpret_cast<DeviceElement*>(block + sizeof(DeviceOutline));
  DeviceElement* out = result->elements;
  const std::int32_t* lines = curveLines;
  px = py = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const DeviceElement& e = elements[i];
    if (e.type == 2) {
      out += flattenCurve(CurveRecord{*lines++, px, py, e.cx, e.cy, e.x, e.y}, out);
    } else {
      *out++ = DeviceElement{e.type, e.x, e.y, 0, 0};
    }
    px = e.x;
    py = e.y;
  }
  return result;
}

}  // namespace

DeviceOutline* buildDeviceOutline(CoreContext* context, const PreparedOutline* outline, const RenderParams& params) {
  SystemBlock<std::byte> block;
  DeviceOutline* result = build(context, outline, params, [&](std::size_t size) {
    block = allocateSystemBlock<std::byte>(size);
    return block.get();
  });
  block.release();
  return result;
}

DeviceOutline* buildDeviceOutline(CoreContext* context, const PreparedOutline* outline, const RenderParams& params,
                                  DeviceOutlineStore& store) {
  return build(context, outline, params, [&](std::size_t size) { return store.reserve(size); });
}

}  // namespace quillet
