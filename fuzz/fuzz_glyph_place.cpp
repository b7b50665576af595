// The glyph core's preparation and placement on arbitrary outlines and
// requests: path data (bounds, stroke, em size, packed hints, element types
// and coordinates, NaN, infinities and magnitudes beyond 16.16 included) goes
// through prepareOutline, placeGlyph and placeGlyphFromPath, and the rest of
// the input through the fixed-point library. The element array is exactly as
// long as its count, so the sanitizers see any read past it. Placement of the
// prepared outline and of the path data must agree to the bit; any mismatch
// or broken block invariant traps.
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "text/quillet/core/core_context.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/packed_hints.h"
#include "text/quillet/core/prepared_outline.h"

namespace {

using namespace quillet;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::int16_t i16() { return std::int16_t(u8() | u8() << 8); }
  std::uint32_t u32() {
    return std::uint32_t(u8()) | std::uint32_t(u8()) << 8 | std::uint32_t(u8()) << 16 | std::uint32_t(u8()) << 24;
  }
  std::int32_t i32() { return std::int32_t(u32()); }
  [[nodiscard]] bool empty() const { return m_at >= m_size; }

  // Raw bits, sixteenths, whole numbers up to 32768, or a value at an edge.
  float value() {
    static const float kEdges[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1024.0f, 2048.0f, 32767.99f, 32768.0f, -32768.0f, 40000.0f, 1e9f,
        -1e9f, 3e38f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 1.0f / 65536,
        1.5707964f, 0.73143f, 72.0f,
    };
    switch (u8() & 3) {
      case 0: return std::bit_cast<float>(u32());
      case 1: return float(i16()) / 16.0f;
      case 2: return kEdges[u8() % (sizeof kEdges / sizeof kEdges[0])];
      default: return float(i16());
    }
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

struct Results {
  RenderParams params;
  GlyphBounds bounds;
  GlyphAdjustment adjustment;
  GlyphPlacement placement;
};

GlyphRequest readRequest(FuzzBytes& in) {
  GlyphRequest request{};
  request.penX = in.value();
  request.penY = in.value();
  request.size = in.value();
  const std::uint8_t dpi = in.u8();
  request.dpi = dpi < 128 ? 72 : dpi < 192 ? std::int32_t(dpi) : in.i32();
  request.xScale = in.value();
  request.yScale = in.value();
  request.pivotX = in.u8() & 1 ? in.value() : request.penX;
  request.pivotY = in.u8() & 1 ? in.value() : request.penY;
  request.angle = in.u8() & 1 ? in.value() : 0.0f;
  const std::uint8_t kind = in.u8();
  request.kind = kind < 240 ? kind % 5 : in.i32();
  const std::uint8_t mode = in.u8();
  request.hintMode = mode < 240 ? mode % 4 : in.i32();
  request.outsideCutoff = in.value();
  request.insideCutoff = in.value();
  request.coverageExponent = in.value();
  request.subpixelFilter = in.i32();
  request.subpixelFilterStrength = in.value();
  return request;
}

// Checks the block against the path it came from.
void checkOutline(const PreparedOutline& outline, const SADFPathData& data) {
  check(outline.magic == kPreparedOutlineMagic);
  check(outline.elementOffset == 80);
  check(outline.elementCount == std::uint32_t(data.elementCount));
  check(outline.totalSize == 80 + 20 * outline.elementCount);
  check(preparedOutlineSize(nullptr, &outline) == outline.totalSize);
  check(outline.code == data.code);
  check(outline.kind == data.kind);
  check(outline.hintWord == data.zoneMask);
  // Every coordinate is the float of a 16.16 number, so it converts back
  // (all but -32768.0, which the conversion to 16.16 cannot hold).
  const auto isFixed = [](float v) {
    return std::bit_cast<std::uint32_t>(toFloat(toFixed(v))) == std::bit_cast<std::uint32_t>(v) || v == -32768.0f;
  };
  const OutlineElement* elements = outline.elements();
  for (std::uint32_t i = 0; i < outline.elementCount; ++i) {
    check(elements[i].type == data.elements[i].type);
    check(isFixed(elements[i].x) && isFixed(elements[i].y));
  }
}

void exerciseArithmetic(FuzzBytes& in) {
  while (!in.empty()) {
    const std::int32_t a = in.i32();
    const std::int32_t b = in.i32();
    std::int32_t status = -1;
    const std::int32_t q = fixedDiv(a, b, status);
    check(status >= kDivDone && status <= kDivByZero);
    check(status == kDivDone || q == 0);
    if (b == kFixedOne) check(q == a);
    fixedSqrt(std::uint32_t(a));
    fixedSqrtQ24(std::uint32_t(a));
    fixedRsqrt(std::uint32_t(a));
    fixedRsqrtQ12(std::uint32_t(a));
    std::int32_t ux = 7, uy = 9;
    if (fixedNormalize(a, b, ux, uy) == 0) check(a == 0 && b == 0 && ux == 7 && uy == 9);
    const std::int32_t s = fixedSin(a);
    const std::int32_t c = fixedCos(a);
    check(s >= -kFixedOne && s <= kFixedOne && c >= -kFixedOne && c <= kFixedOne);
    fixedPow(a, b);
    // Exact below 256.0.
    const std::int32_t small = a >> 8;
    check(toFixed(toFloat(small)) == small);
    std::uint16_t packed = 0x1234;
    const int hint = packHintValue(std::bit_cast<float>(std::uint32_t(b)), packed);
    check(hint == kHintPacked || hint == kHintTooSmall || hint == kHintTooLarge);
    unpackHintValue(std::uint16_t(a));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzBytes in(bytes, size);
  const std::uint8_t flags = in.u8();
  const bool halfPixel = flags & 1;
  const bool withPlacement = (flags & 2) == 0;

  SADFPathData data{};
  data.kind = std::int32_t(in.u8()) - 1;
  data.strokeWidth = in.value();
  data.xMin = in.value();
  data.yMin = in.value();
  data.xMax = in.value();
  data.yMax = in.value();
  data.emSize = in.u8() & 1 ? in.value() : 1024.0f;
  data.code = in.u32();
  data.zoneWord0 = in.u32();
  data.zoneWord1 = in.u32();
  data.zoneMask = in.u32();
  const std::int32_t count = in.u8() % 48;
  std::unique_ptr<SADFPathElement[]> elements(count > 0 ? new SADFPathElement[count] : nullptr);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t type = in.u8();
    elements[i].type = type < 250 ? type % 3 : in.i32();
    elements[i].x = in.value();
    elements[i].y = in.value();
    elements[i].cx = in.value();
    elements[i].cy = in.value();
  }
  data.elements = elements.get();
  data.contourCount = 0;
  // A count the elements do not back is refused, never read.
  data.elementCount = flags & 4 ? -1 - count : count;

  CoreContext* context = createCoreContext(nullptr);
  PreparedOutline* outline = createPreparedOutline(context, &data);
  check((outline != nullptr) == (data.elementCount >= 0));
  if (outline != nullptr) checkOutline(*outline, data);

  const GlyphRequest request = readRequest(in);
  Results fromOutline;
  Results fromPath;
  std::memset(&fromOutline, 0x5A, sizeof fromOutline);
  std::memset(&fromPath, 0x5A, sizeof fromPath);
  if (outline != nullptr) {
    placeGlyph(context, outline, request, fromOutline.params, fromOutline.bounds, fromOutline.adjustment,
               withPlacement ? &fromOutline.placement : nullptr, halfPixel);
    placeGlyphFromPath(context, &data, request, fromPath.params, fromPath.bounds, fromPath.adjustment,
                       withPlacement ? &fromPath.placement : nullptr, halfPixel);
    check(std::memcmp(&fromOutline, &fromPath, sizeof fromOutline) == 0);
    check(fromOutline.params.hintMode == 0 || toFixed(request.angle) == 0);

    // The hints survive a trip through the packed form.
    SADFPathData repacked{};
    packHints(*outline, repacked);
    check(repacked.zoneMask == data.zoneMask);
  }
  placeGlyph(context, nullptr, request, fromOutline.params, fromOutline.bounds, fromOutline.adjustment, nullptr,
             halfPixel);
  check(fromOutline.bounds.width == 0 && fromOutline.bounds.height == 0);

  releasePreparedOutline(context, outline);
  destroyCoreContext(context);
  exerciseArithmetic(in);
  return 0;
}
