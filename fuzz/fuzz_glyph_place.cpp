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

#include "fuzz/glyph_fuzz_input.h"
#include "text/quillet/core/core_context.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/packed_hints.h"
#include "text/quillet/core/prepared_outline.h"

namespace {

using namespace quillet;
using glyph_fuzz::FuzzBytes;
using glyph_fuzz::readPathData;
using glyph_fuzz::readRequest;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Results {
  RenderParams params;
  GlyphBounds bounds;
  GlyphAdjustment adjustment;
  GlyphPlacement placement;
};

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

  std::unique_ptr<SADFPathElement[]> elements;
  SADFPathData data = readPathData(in, flags, elements);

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
