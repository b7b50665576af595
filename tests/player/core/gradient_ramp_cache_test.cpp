/*
 * Checks that equal gradients share one counted ramp and that the last release frees it. The cache
 * gets a builder that counts its calls and writes its inputs into the ramp, so the tests can tell
 * a shared entry from a newly built one. The global counter has to be reset at the start of a
 * test.
 */
#include "player/core/gradient_ramp_cache.h"

#include <gtest/gtest.h>

namespace {

int gBuilds = 0;

// Stands in for the rasteriser: the ramp records what it was built from.
void recordingBuilder(std::uint32_t* ramp, const GradientRecord& g, std::int32_t mode) {
  ++gBuilds;
  ramp[0] = g.colours[0];
  ramp[256] = std::uint32_t(mode);
}

GradientRecord twoStops(std::uint32_t a, std::uint32_t b) {
  GradientRecord g{};
  g.count = 2;
  g.ratios[0] = 0;
  g.ratios[1] = 255;
  g.colours[0] = a;
  g.colours[1] = b;
  return g;
}

TEST(GradientRampCacheTest, SharingAndRelease) {
  gBuilds = 0;
  GradRampHashTable cache(recordingBuilder);
  GradientRecord g = twoStops(0xFF000000, 0xFFFFFFFF);
  GradientRecord sameStops = g;
  sameStops.ratios[5] = 99;     // beyond the stop count: not part of the key
  sameStops.colours[7] = 1234;
  GradientRampEntry* first = cache.acquireGradientRamp(g, 0x10);
  GradientRampEntry* second = cache.acquireGradientRamp(sameStops, 0x10);
  EXPECT_EQ(first, second);
  EXPECT_EQ(cache.acquireGradientRamp(g, 0x4 | 0x10), first) << "mode bits above the low two share";
  EXPECT_EQ(first->count, 3);
  EXPECT_EQ(gBuilds, 1);
  EXPECT_EQ(first->ramp[0], 0xFF000000u);

  GradientRampEntry* linear = cache.acquireGradientRamp(g, 1);
  EXPECT_NE(linear, first) << "another interpolation mode";
  EXPECT_EQ(linear->ramp[256], 1u);
  GradientRecord other = twoStops(0xFF000000, 0xFFFFFFFE);
  EXPECT_NE(cache.acquireGradientRamp(other, 0), first);
  EXPECT_EQ(cache.count(), 3);

  // first was acquired three times, so it takes three releases; the entries for mode 1 and for the
  // other colours stay.
  for (int i = 0; i < 3; ++i) cache.releaseGradientRamp(first);
  EXPECT_EQ(cache.count(), 2) << "the last release frees the entry";
  EXPECT_NE(cache.acquireGradientRamp(g, 0), nullptr);
  // Builds so far: first, linear, the other colours, and now the first gradient again.
  EXPECT_EQ(gBuilds, 4) << "the next acquisition builds a new ramp";
}

}  // namespace
