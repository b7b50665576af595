/*
 * Checks two ways of placing a glyph against each other: placeGlyph works from an outline header
 * and fills a GlyphPlacement, and placeCachedGlyph must then reach the same result from that
 * record and the request, without the outline. The first test runs them one after the other over a
 * grid of settings. The other two fill the record by hand and check worked numbers for position,
 * scale and sub-pixel phase.
 */
#include "text/quillet/core/cached_placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/text/quillet/core/quillet_test_support.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/packed_hints.h"

namespace cached_placement_test {

using namespace quillet;
using quillet_test::bitsOf;

// Put into phase before a placement, so that a path which leaves phase alone shows up as 99
// instead of passing for a phase of 0, 1 or 2.
constexpr std::int32_t kUnwritten = 99;

// No elements follow this header, so whatever placeGlyph needs must come from these fields and the
// request.
PreparedOutline hintedHeader() {
  PreparedOutline outline{};
  outline.emSize = 0.7f;
  outline.offsetX = 0.15f;
  outline.offsetY = 0.1f;
  outline.scale = 0.00068f;
  outline.hintWord = kHorizontalHint | kVerticalHint;
  outline.hintValues[0] = 0.07f;
  outline.hintValues[1] = 0.03f;
  outline.hintValues[2] = 0.11f;
  outline.hintValues[3] = 0.52f;
  return outline;
}

GlyphRequest request(float penX, float penY, std::int32_t kind, std::int32_t hintMode) {
  GlyphRequest r{};
  r.penX = penX;
  r.penY = penY;
  r.size = 13.0f;
  r.dpi = 72;
  r.xScale = 1.0f;
  r.yScale = 1.0f;
  r.kind = kind;
  r.hintMode = hintMode;
  r.outsideCutoff = -0.5f;
  r.insideCutoff = 0.5f;
  r.coverageExponent = 1.0f;
  return r;
}

// The cached placement lands where a fresh unrotated placement would: the
// same position, phase and snap offsets, for every pixel kind and fitting
// mode, with and without hints, at many pen positions.
TEST(CachedPlacementTest, RepeatsAFreshPlacement) {
  for (bool hinted : {true, false}) {
    for (std::int32_t kind = 0; kind <= 4; ++kind) {
      for (std::int32_t mode = 0; mode <= 3; ++mode) {
        for (bool halfPixel : {false, true}) {
          for (int step = 0; step < 23; ++step) {
            PreparedOutline outline = hintedHeader();
            // The four hint values stay filled in; clearing the word alone makes this the unhinted
            // case.
            if (!hinted) outline.hintWord = 0;
            // Over the 23 steps x runs from 3 to about 6.8 and y from 40 down to about 33.6, so
            // the pens fall on many different fractions of a pixel.
            const GlyphRequest r = request(3.0f + 0.173f * float(step), 40.0f - 0.291f * float(step), kind, mode);
            RenderParams params;
            GlyphBounds fresh;
            GlyphAdjustment freshAdjustment;
            GlyphPlacement placement;
            fresh.phase = kUnwritten;
            placeGlyph(nullptr, &outline, r, params, fresh, freshAdjustment, &placement, halfPixel);

            GlyphBounds cached;
            std::memset(&cached, 0, sizeof cached);
            cached.phase = kUnwritten;
            GlyphAdjustment cachedAdjustment;
            // With this fill, a field that placeCachedGlyph fails to write differs from the fresh
            // one in the byte comparison below.
            std::memset(&cachedAdjustment, 0xA5, sizeof cachedAdjustment);
            placeCachedGlyph(nullptr, r, placement, cached, cachedAdjustment, halfPixel);
            const std::string where = "kind " + std::to_string(kind) + " mode " + std::to_string(mode) +
                                      " step " + std::to_string(step) + (hinted ? " hinted" : "");
            EXPECT_EQ(cached.x, fresh.x) << where;
            EXPECT_EQ(cached.y, fresh.y) << where;
            EXPECT_EQ(cached.phase, fresh.phase) << where;
            EXPECT_EQ(std::memcmp(&cachedAdjustment, &freshAdjustment, sizeof freshAdjustment), 0) << where;
          }
        }
      }
    }
  }
}

TEST(CachedPlacementTest, UnfittedPlacement) {
  GlyphPlacement placement{};
  placement.scaleX = 16.0f;
  placement.scaleY = 16.0f;
  placement.originX = 0.25f;
  placement.originY = 0.5f;
  // Four different words show which one is picked: fittedScaleY must come out as 4, the fourth.
  for (int i = 0; i < 4; ++i) placement.scaleWords[i] = float(i + 1);
  GlyphBounds bounds{};
  bounds.phase = kUnwritten;
  GlyphAdjustment adjustment;
  // X = 10.3 - 0.25 * 16 = 6.3: the whole-pixel part of X + 0.5 is 6.
  placeCachedGlyph(nullptr, request(10.3f, 20.6f, 0, 0), placement, bounds, adjustment, false);
  EXPECT_EQ(bounds.x, 6);
  EXPECT_EQ(bounds.y, 13);  // 20.6 - 8 + 0.5 = 13.1
  EXPECT_EQ(bounds.phase, kUnwritten);
  EXPECT_EQ(bitsOf(adjustment.snapDx), 0u);
  EXPECT_EQ(bitsOf(adjustment.snapDy), 0u);
  EXPECT_EQ(adjustment.fittedScaleY, 4.0f);

  // A negative scale adds itself: the bitmap starts a scale's width left.
  placement.scaleX = -16.0f;
  placeCachedGlyph(nullptr, request(10.3f, 20.6f, 0, 0), placement, bounds, adjustment, false);
  // 10.3 + 4 - 16 + 0.5 is -1.2, and the shift rounds down, so the expected x is -2 and not -1.
  EXPECT_EQ(bounds.x, (toFixed(10.3f) + 4 * 0x10000 - 16 * 0x10000 + 0x8000) >> 16);
}

// Here u is 0x8000 less the pen's fraction, in 1/65536 pixel. At a sixth (0x2AAA) the phase is 0
// and the shift u - 0x5555, which is -0x2AAB. At minus a sixth the phase is still 1 and the shift
// u itself; one unit lower it becomes 2 with u + 0x5555. The shift stays within about a sixth of a
// pixel.
TEST(CachedPlacementTest, ThirdsMoveTheHintAndSetThePhase) {
  const struct {
    const char* name;
    std::int32_t fraction;  // of the pen, with hint and origin at 0
    std::int32_t phase;
    std::int32_t shift;
  } cases[] = {
      {"on_the_centre", 0x8000, 1, 0},
      {"u_is_a_sixth", 0x8000 - 0x2AAA, 0, 0x2AAA - 0x5555},
      {"u_is_minus_a_sixth", 0x8000 + 0x2AAA, 1, -0x2AAA},
      {"u_below_minus_a_sixth", 0x8000 + 0x2AAB, 2, -0x2AAB + 0x5555},
  };
  for (const auto& c : cases) {
    GlyphPlacement placement{};
    placement.flags = kPlacementFitted | kPlacementHorizontalSubpixel | kPlacementThirds | kPlacementHorizontalSnapped;
    placement.scaleX = placement.scaleY = placement.snapScaleY = 10.0f;
    GlyphBounds bounds{};
    GlyphAdjustment adjustment;
    // 20 plus a 16-bit fraction needs 21 significant bits and a float has 24, so the boundary
    // cases land exactly on their bounds.
    placeCachedGlyph(nullptr, request(20.0f + quillet_test::fx(c.fraction), 0.0f, 1, 2), placement, bounds,
                     adjustment, false);
    EXPECT_EQ(bounds.phase, c.phase) << c.name;
    EXPECT_EQ(toFixed(adjustment.snapDx), c.shift) << c.name;
  }
}

}  // namespace cached_placement_test
