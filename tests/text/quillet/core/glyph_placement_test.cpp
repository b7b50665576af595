/*
 * Checks how a glyph request and an outline header become a pixel box, a transform and fitting
 * data. The helpers build a header with only the fields placement reads, a plain 12 pixel request,
 * and a result block filled with a known byte pattern, so that a test can tell written fields from
 * untouched ones. Each test then changes a few fields and compares the outcome, often in 16.16
 * fixed point where the exact unit matters. Later tests cover rotation, the ramp cutoffs,
 * agreement between the prepared and the direct path entry, and inputs far outside the fixed-point
 * range.
 */
#include "text/quillet/core/glyph_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/packed_hints.h"

namespace {

using namespace quillet;
using quillet_test::bitsOf;
using quillet_test::fx;
using quillet_test::OutlinePtr;
using quillet_test::TestPath;

// The tests expect phases 0, 1 and 2 from fitting, so 99 can only mean that the field was left
// alone.
constexpr std::int32_t kUnwrittenPhase = 99;

// The header fields placement reads; everything else stays 0.
PreparedOutline outlineHeader(float em, float originX, float originY, float scale = 0.0f) {
  PreparedOutline outline{};
  outline.emSize = em;
  outline.offsetX = originX;
  outline.offsetY = originY;
  outline.scale = scale;
  return outline;
}

// The value array holds both positions first and then both spans: 0 and 2 belong to the horizontal
// hint, 1 and 3 to the vertical one. The flag is or-ed in, so one outline can carry both hints.
void setHorizontalHint(PreparedOutline& outline, float position, float span) {
  outline.hintWord |= kHorizontalHint;
  outline.hintValues[0] = position;
  outline.hintValues[2] = span;
}

void setVerticalHint(PreparedOutline& outline, float position, float span) {
  outline.hintWord |= kVerticalHint;
  outline.hintValues[1] = position;
  outline.hintValues[3] = span;
}

// At 72 dots per inch a size of 12 is 12 pixels, apart from the truncation tested below. Kind and
// hint mode stay 0, which means grey and unfitted.
GlyphRequest request12px() {
  GlyphRequest request{};
  request.size = 12.0f;
  request.dpi = 72;
  request.xScale = 1.0f;
  request.yScale = 1.0f;
  request.outsideCutoff = -0.5f;
  request.insideCutoff = 0.5f;
  request.coverageExponent = 1.0f;
  request.subpixelFilterStrength = 0.25f;
  return request;
}

struct Placed {
  RenderParams params;
  GlyphBounds bounds;
  GlyphAdjustment adjustment;
  GlyphPlacement placement;
};

Placed place(const PreparedOutline* outline, const GlyphRequest& request, bool halfPixel) {
  Placed out;
  // The pattern exposes fields that placement does not write. It also gives the padding fixed
  // bytes, which the whole-struct memcmp in FromPathMatchesThePreparedOutline depends on.
  std::memset(&out, 0xA5, sizeof out);
  out.bounds.phase = kUnwrittenPhase;
  placeGlyph(nullptr, outline, request, out.params, out.bounds, out.adjustment, &out.placement, halfPixel);
  return out;
}

TEST(GlyphPlacementTest, NullOutlineOnlyEmptiesTheBounds) {
  Placed before;
  std::memset(&before, 0xA5, sizeof before);
  Placed after = before;
  placeGlyph(nullptr, nullptr, request12px(), after.params, after.bounds, after.adjustment, &after.placement, true);
  EXPECT_EQ(after.bounds.width, 0);
  EXPECT_EQ(after.bounds.height, 0);
  // Only width and height are set; the position, the phase and the other outputs must keep their
  // earlier bytes, so a caller may not read them after a null outline.
  EXPECT_EQ(after.bounds.x, before.bounds.x);
  EXPECT_EQ(after.bounds.phase, before.bounds.phase);
  EXPECT_EQ(std::memcmp(&after.params, &before.params, sizeof after.params), 0);
  EXPECT_EQ(std::memcmp(&after.adjustment, &before.adjustment, sizeof after.adjustment), 0);
  EXPECT_EQ(std::memcmp(&after.placement, &before.placement, sizeof after.placement), 0);

  placeGlyphFromPath(nullptr, nullptr, request12px(), after.params, after.bounds, after.adjustment, nullptr, true);
  EXPECT_EQ(after.bounds.width, 0);
}

TEST(GlyphPlacementTest, DeviceSizeIsOneSeventySecondTruncated) {
  const PreparedOutline outline = outlineHeader(0.73143f, 0.2f, 0.2f);
  const Placed placed = place(&outline, request12px(), false);
  // One seventy-second in 16.16 is 65536 / 72 = 910.2, cut to 910. The size is then 12 * 910 * 72
  // = 786240 units, or 11.99707, a little short of 12.
  EXPECT_EQ(toFixed(placed.params.deviceSize), 12 * 910 * 72);
  EXPECT_NEAR(placed.params.deviceSize, 11.99707f, 1e-5f);
}

TEST(GlyphPlacementTest, UnrotatedUnfittedGlyph) {
  const PreparedOutline outline = outlineHeader(0.73143f, 0.2f, 0.2f, 0.000687f);
  GlyphRequest request = request12px();
  request.penX = 10.0f;
  request.penY = 4.0f;
  const Placed placed = place(&outline, request, true);
  const float sx = placed.params.a;
  // The scale is the device size over the em size: 11.99707 / 0.73143 = 16.402 pixels for the unit
  // square.
  EXPECT_NEAR(sx, 16.402f, 1e-3f);
  EXPECT_EQ(placed.params.b, 0.0f);
  EXPECT_EQ(placed.params.c, 0.0f);
  EXPECT_EQ(placed.params.d, sx);
  // The left edge is 10 - 0.2 * 16.402 - 0.5 = 6.2195, where the 0.5 is the half-pixel shift. The
  // whole part becomes the box position, and the remaining 0.2195 becomes tx.
  EXPECT_EQ(placed.bounds.x, 6);
  EXPECT_EQ(placed.bounds.width, 17);
  EXPECT_NEAR(placed.params.tx, 0.2195f, 1e-3f);
  EXPECT_EQ(placed.bounds.phase, kUnwrittenPhase) << "no fitting, no phase";
  EXPECT_EQ(placed.params.thirdRow[0], 0.0f);
  EXPECT_EQ(placed.params.thirdRow[2], 1.0f);
  EXPECT_EQ(placed.params.hintMode, 0);
  EXPECT_EQ(placed.params.coverageExponent, 1.0f);
  EXPECT_EQ(placed.params.subpixelFilterStrength, 0.25f);
  EXPECT_EQ(placed.placement.flags, 0);
  // 0.2 has no exact 16.16 form, so equal bits show that the origin was copied and did not pass
  // through fixed point.
  EXPECT_EQ(bitsOf(placed.placement.originX), bitsOf(0.2f));
  EXPECT_EQ(placed.placement.scaleX, sx);
  EXPECT_EQ(placed.adjustment.snapDx, 0.0f);
  // Pixels per path unit: the unit-square scale times the path's scale.
  EXPECT_EQ(toFixed(placed.adjustment.scaleX), fixedMul(toFixed(sx), toFixed(0.000687f)));
  EXPECT_EQ(placed.placement.scaleWords[0], placed.adjustment.scaleX);
}

TEST(GlyphPlacementTest, PixelsPerEmAreLimited) {
  const PreparedOutline outline = outlineHeader(1.0f, 0.0f, 0.0f);
  GlyphRequest request = request12px();
  request.xScale = 500.0f;  // 6000 pixels per em
  request.yScale = -1.0f;
  const Placed placed = place(&outline, request, false);
  // The horizontal scale is cut to 2048 and the negative vertical scale is raised to 0, which also
  // empties the height.
  EXPECT_EQ(placed.params.a, 2048.0f);
  EXPECT_EQ(placed.params.d, 0.0f);
  EXPECT_EQ(placed.bounds.height, 0);
  // The glyph runs from sample 0 to sample 2048, and covering both ends takes 2049 columns.
  EXPECT_EQ(placed.bounds.width, 2049);

  // An em of 0 fails the division: no scale, no bitmap.
  const PreparedOutline noEm = outlineHeader(0.0f, 0.0f, 0.0f);
  const Placed empty = place(&noEm, request12px(), false);
  EXPECT_EQ(empty.bounds.width, 0);
  EXPECT_EQ(empty.bounds.height, 0);
}

// E = 1.0 and OX = 0 make the hint land exactly on the pen, so the pen's
// fraction sets the shift u = 0.5 - fraction.
TEST(GlyphPlacementTest, ThirdsMoveTheHintByAThirdAndRecordThePhase) {
  // The rows sit on the edges of the rule, where 0x2AAA is a sixth and 0x5555 a third of a pixel.
  // A shift of +0x2AAA already loses a third and gives phase 0, while -0x2AAA stays as it is with
  // phase 1; one unit lower, a third is added and the phase is 2. The remaining shift is thus
  // never more than about a sixth of a pixel.
  const struct {
    const char* name;
    std::int32_t fraction;  // of the pen
    std::int32_t phase;
    std::int32_t shift;  // u after the one-third rule
  } cases[] = {
      {"u_is_a_sixth", 0x8000 - 0x2AAA, 0, 0x2AAA - 0x5555},
      {"u_is_minus_a_sixth", 0x8000 + 0x2AAA, 1, -0x2AAA},
      {"u_below_minus_a_sixth", 0x8000 + 0x2AAB, 2, -0x2AAB + 0x5555},
      {"u_is_zero", 0x8000, 1, 0},
  };
  for (const auto& c : cases) {
    PreparedOutline outline = outlineHeader(1.0f, 0.0f, 0.0f);
    setHorizontalHint(outline, 0.0f, 0.0f);  // present, nothing to fit
    GlyphRequest request = request12px();
    request.kind = 1;
    request.hintMode = 2;
    request.penX = 20.0f + fx(c.fraction);
    const Placed placed = place(&outline, request, false);
    EXPECT_EQ(placed.bounds.phase, c.phase) << c.name;
    EXPECT_EQ(toFixed(placed.adjustment.snapDx), c.shift) << c.name;
    // The flags are compared as a whole, so a vertical snap reported without a vertical hint would
    // fail as well.
    EXPECT_EQ(placed.placement.flags, kPlacementFitted | kPlacementHorizontalSubpixel | kPlacementThirds |
                                          kPlacementHorizontalSnapped)
        << c.name;
    EXPECT_EQ(placed.params.hintMode, 2) << c.name;
  }
}

TEST(GlyphPlacementTest, WholePixelFittingCentresTheHintBetweenSamples) {
  // The sweep varies hint position, hint span and pen together, so the fit meets many different
  // fractions. The spans run from about 0.6 to 2.5 pixels.
  for (std::int32_t step = 0; step < 40; ++step) {
    PreparedOutline outline = outlineHeader(0.7f, 0.15f, 0.1f);
    setHorizontalHint(outline, 0.01f * float(step), 0.05f + 0.004f * float(step));
    GlyphRequest request = request12px();
    request.hintMode = 1;
    request.penX = 3.0f + 0.37f * float(step);
    const Placed placed = place(&outline, request, false);
    // Whole-pixel fitting reports the middle phase, the same one that thirds give for a shift of
    // zero.
    EXPECT_EQ(placed.bounds.phase, 1);
    // The hint lands half way between two samples.
    const std::int32_t lands = fixedMul(toFixed(placed.placement.scaleX), toFixed(placed.placement.hintX)) +
                               toFixed(placed.params.tx);
    // Masking keeps the fraction of the 16.16 position, and it must be exactly one half. No
    // tolerance is needed because the test repeats the multiplication in fixed point.
    EXPECT_EQ(lands & 0xFFFF, 0x8000) << step;
    // The span is a whole number of pixels after fitting (to within the
    // division's few units).
    const double span = double(placed.placement.scaleX) * 0.7 * double(outline.hintValues[2]);
    EXPECT_NEAR(span, std::round(span), 2e-3) << step;
  }
}

TEST(GlyphPlacementTest, VerticalSpanGrowsFromAFifthOfAPixel) {
  // E = 1.0 and SY = 1.0 make the span in pixels the hint value itself.
  const struct {
    std::int32_t span;
    std::int32_t target;
  } cases[] = {
      {kFixedOne + 0x3334, 2 * kFixedOne},
      {kFixedOne + 0x3333, kFixedOne},
      {kFixedOne + 0xCCCC, 2 * kFixedOne},
  };
  for (const auto& c : cases) {
    PreparedOutline outline = outlineHeader(1.0f, 0.0f, 0.0f);
    setVerticalHint(outline, 0.0f, fx(c.span));
    GlyphRequest request = request12px();
    request.size = 1.0f;
    request.yScale = fx(65553);  // 65520 (1 px at 72 dpi, truncated) times this is 1.0
    request.hintMode = 1;
    const Placed placed = place(&outline, request, false);
    // The expected values below hold only if the unfitted scale is exactly 1.0, so the test stops
    // here if it is not.
    ASSERT_EQ(toFixed(placed.placement.snapScaleY), kFixedOne);
    std::int32_t status;
    // Fitting multiplies the scale by target over span. With a scale of 1.0 that quotient is the
    // result itself: a span of 1.8 fitted to 2 gives about 1.111.
    EXPECT_EQ(toFixed(placed.placement.scaleY), fixedDiv(c.target, c.span, status)) << std::hex << c.span;
    EXPECT_EQ(placed.placement.flags, kPlacementFitted | kPlacementVerticalSnapped);
  }
}

TEST(GlyphPlacementTest, SpanThatRoundsToNothingKeepsTheScaleButIsSnapped) {
  PreparedOutline outline = outlineHeader(1.0f, 0.0f, 0.0f);
  // The span is about 0.001 * 12 = 0.012 pixels.
  setVerticalHint(outline, 0.25f, 0.001f);
  GlyphRequest request = request12px();
  request.hintMode = 1;
  const Placed placed = place(&outline, request, false);
  // Fitting to a target of 0 pixels would collapse the glyph, so the scale stays unfitted. The
  // snapped flag is still set, so it alone does not tell that the scale was changed.
  EXPECT_EQ(placed.placement.scaleY, placed.placement.snapScaleY);
  EXPECT_TRUE(placed.placement.flags & kPlacementVerticalSnapped);
}

TEST(GlyphPlacementTest, ThirdsOnGreyWidenTheBitmapLikeASubpixelKind) {
  PreparedOutline outline = outlineHeader(0.73143f, 0.2f, 0.2f);
  GlyphRequest request = request12px();
  request.penX = 10.0f;
  const Placed grey = place(&outline, request, false);
  request.hintMode = 2;
  const Placed thirds = place(&outline, request, false);
  request.hintMode = 0;
  request.kind = 1;
  const Placed subpixel = place(&outline, request, false);
  // The outline has no hints, so the mode alone sets these flags and neither snapped flag appears.
  EXPECT_EQ(thirds.placement.flags, kPlacementFitted | kPlacementHorizontalSubpixel | kPlacementThirds);
  EXPECT_EQ(thirds.bounds.width, subpixel.bounds.width);
  EXPECT_EQ(thirds.bounds.x, subpixel.bounds.x);
  // The extra column is needed across only; the height stays that of the grey glyph because the
  // sub-pixel axis is horizontal.
  EXPECT_EQ(thirds.bounds.width, grey.bounds.width + 1);
  EXPECT_EQ(thirds.bounds.height, grey.bounds.height);
}

TEST(GlyphPlacementTest, OutlineHintingDrawsFromTheRoundedPen) {
  PreparedOutline outline = outlineHeader(0.73143f, 0.2f, 0.2f);
  GlyphRequest request = request12px();
  request.penX = 10.3f;
  request.penY = 7.75f;
  const Placed plain = place(&outline, request, true);
  request.hintMode = 3;
  const Placed hinted = place(&outline, request, true);
  EXPECT_EQ(hinted.bounds.x, plain.bounds.x);
  EXPECT_EQ(hinted.bounds.width, plain.bounds.width);
  // The box still comes from the real pen, and only the translation changes: x moves from 10.3 to
  // 10, about -0.3, and y from 7.75 to 8, +0.25. Comparing in fixed point makes both differences
  // exact.
  EXPECT_EQ(toFixed(hinted.params.tx) - toFixed(plain.params.tx), toFixed(10.0f) - toFixed(10.3f));
  EXPECT_EQ(toFixed(hinted.params.ty) - toFixed(plain.params.ty), toFixed(8.0f) - toFixed(7.75f));
  EXPECT_EQ(hinted.params.hintMode, 3);
  EXPECT_EQ(hinted.bounds.phase, kUnwrittenPhase);
}

TEST(GlyphPlacementTest, RotatedGlyphIsNeverFitted) {
  PreparedOutline outline = outlineHeader(1.0f, 0.25f, 0.25f);
  setHorizontalHint(outline, 0.1f, 0.3f);
  setVerticalHint(outline, 0.1f, 0.3f);
  GlyphRequest request = request12px();
  request.xScale = 2.0f;
  request.kind = 1;
  request.hintMode = 2;
  // With the pen on the pivot, turning the glyph does not move its pen position.
  request.penX = request.pivotX = 50.0f;
  request.penY = request.pivotY = 30.0f;
  // The reference glyph is placed without hint mode, since fitting would change its scales and the
  // comparison with the unfitted turned glyph would fail.
  const Placed upright = [&] {
    GlyphRequest flat = request;
    flat.hintMode = 0;
    return place(&outline, flat, false);
  }();
  request.angle = 1.5707964f;  // a quarter turn
  const Placed turned = place(&outline, request, false);
  // The requested mode 2 is dropped and not just ignored: the parameters passed on to rendering
  // say 0. The sub-pixel flag stays because it comes from the kind, not from fitting.
  EXPECT_EQ(turned.params.hintMode, 0);
  EXPECT_EQ(turned.bounds.phase, kUnwrittenPhase);
  EXPECT_EQ(turned.placement.flags, kPlacementHorizontalSubpixel);
  EXPECT_EQ(turned.adjustment.snapDx, 0.0f);
  EXPECT_EQ(turned.placement.scaleX, upright.placement.scaleX) << "unfitted scale";
  // The wide glyph now stands upright: the extents swap.
  EXPECT_NEAR(turned.params.a, 0.0f, 1e-3f);
  EXPECT_NEAR(turned.params.c, upright.params.a, 1e-2f);
  EXPECT_NEAR(turned.params.b, -upright.params.d, 1e-2f);
  // Width and height swap only roughly, since each axis rounds its start in its own way and the
  // sub-pixel axis is now the other extent of the glyph.
  EXPECT_NEAR(turned.bounds.height, upright.bounds.width, 1);
  EXPECT_NEAR(turned.bounds.width, upright.bounds.height, 2);

  // A zero scale collapses the matrix to the pen; the half-pixel shift still
  // applies (49.5 rounds at a sixth on the sub-pixel axis).
  request.yScale = 0.0f;
  const Placed flat = place(&outline, request, true);
  EXPECT_EQ(flat.params.a, 0.0f);
  EXPECT_EQ(flat.params.d, 0.0f);
  EXPECT_EQ(flat.bounds.x, 49);
  EXPECT_EQ(flat.params.tx, 0.5f);
  // The vertical axis rounds to the nearest pixel: 30 - 0.5 = 29.5 goes up to 30 and leaves -0.5,
  // while the same half on the horizontal axis went down and left +0.5.
  EXPECT_EQ(flat.bounds.y, 30);
  EXPECT_EQ(flat.params.ty, -0.5f);
  EXPECT_EQ(flat.bounds.width, 0);
}

TEST(GlyphPlacementTest, CutoffsAreOrderedAndLimited) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float outside, inside;
    float expectedOutside, expectedInside;
    bool bitForBit;  // copied unchanged
  } cases[] = {
      {"in_order", -0.5f, 0.6f, -0.5f, 0.6f, true},
      {"reversed", 0.75f, -0.25f, -0.25f, 0.75f, false},
      {"too_large", -1.0f, 25.0f, -1.0f, 20.0f, false},
      {"too_small", -30.0f, 1.0f, -20.0f, 1.0f, false},
      {"both_beyond", 25.0f, 21.0f, 20.0f, 20.0f, false},
      {"nan_is_zero_and_kept", nan, 0.0f, nan, 0.0f, true},
  };
  const PreparedOutline outline = outlineHeader(1.0f, 0.0f, 0.0f);
  for (const auto& c : cases) {
    GlyphRequest request = request12px();
    request.outsideCutoff = c.outside;
    request.insideCutoff = c.inside;
    const Placed placed = place(&outline, request, false);
    // Cutoffs that are in order and within 20 either way keep their exact bits, while corrected
    // ones are only compared to 1e-4. The NaN row counts as 0 when checked and so passes, but the
    // NaN itself is copied; it needs the bit comparison because a NaN never equals itself.
    if (c.bitForBit) {
      EXPECT_EQ(bitsOf(placed.params.outsideCutoff), bitsOf(c.outside)) << c.name;
      EXPECT_EQ(bitsOf(placed.params.insideCutoff), bitsOf(c.inside)) << c.name;
    } else {
      EXPECT_NEAR(placed.params.outsideCutoff, c.expectedOutside, 1e-4f) << c.name;
      EXPECT_NEAR(placed.params.insideCutoff, c.expectedInside, 1e-4f) << c.name;
    }
  }
}

TEST(GlyphPlacementTest, FromPathMatchesThePreparedOutline) {
  TestPath path(-20, -200, 600, 760);
  // Each zone word packs two 16-bit values, the first in the low half; the shift binds tighter
  // than the or.
  path.record.zoneWord0 = 0x3A00u | 0x3C80u << 16;
  path.record.zoneWord1 = 0x3E40u | 0x4080u << 16;
  path.record.zoneMask = 3;
  path.moveTo(0, 0);
  path.lineTo(500, 700);
  OutlinePtr outline(prepareOutline(nullptr, path.data()));
  ASSERT_NE(outline, nullptr);
  // All four hint modes meet grey and sub-pixel kinds, with a fractional and partly negative pen,
  // so both entries go through the fitted and the unfitted branches.
  for (std::int32_t mode : {0, 1, 2, 3}) {
    for (std::int32_t kind : {0, 1, 3}) {
      GlyphRequest request = request12px();
      request.hintMode = mode;
      request.kind = kind;
      request.penX = 33.3f;
      request.penY = -7.1f;
      const Placed prepared = place(outline.get(), request, true);
      Placed direct;
      std::memset(&direct, 0xA5, sizeof direct);
      direct.bounds.phase = kUnwrittenPhase;
      placeGlyphFromPath(nullptr, path.data(), request, direct.params, direct.bounds, direct.adjustment,
                         &direct.placement, true);
      // The whole result is compared, padding included, which works because both blocks were
      // filled with the same pattern first. A field that only one of the entries writes would show
      // up here too.
      EXPECT_EQ(std::memcmp(&prepared, &direct, sizeof prepared), 0) << mode << " " << kind;
    }
  }
}

// Nothing is compared: the calls only have to run to the end. A conversion out of range or a
// signed overflow would be reported by a build with sanitizers, not by an EXPECT.
TEST(GlyphPlacementTest, ValuesBeyondTheFormatStayDefined) {
  const float inf = std::numeric_limits<float>::infinity();
  // 16.16 holds values from -32768 to just under 32768, so the list has both ends of that range as
  // well as values far beyond it, infinities and a NaN.
  const float values[] = {40000.0f, -1e9f, inf, -inf, std::nanf(""), 32767.99f, -32768.0f, 3e38f};
  PreparedOutline outline = outlineHeader(1e-4f, 30000.0f, -30000.0f, 1e9f);
  setHorizontalHint(outline, 32000.0f, 20000.0f);
  setVerticalHint(outline, -32000.0f, 0.0001f);
  for (float value : values) {
    for (std::int32_t mode : {1, 2, 3}) {
      GlyphRequest request = request12px();
      // pivotY stays 0 while penY takes the value, so the turned placement below also has a huge
      // distance between pen and pivot.
      request.penX = request.penY = request.pivotX = value;
      request.size = value;
      request.dpi = 0x7FFFFFFF;
      request.xScale = value;
      request.hintMode = mode;
      request.kind = 1;
      place(&outline, request, true);
      // The second call repeats the request turned, because rotation skips the fitting and takes
      // the general matrix instead.
      request.angle = 0.5f;
      place(&outline, request, true);
    }
  }
}

}  // namespace
