// tests/render/raster/raster_test_player.h: a player for rasteriser tests,
// fuzzing and benchmarks: counters of what the rasteriser asked, a real
// ramp cache, the player's allocator pairs; and the three-stop gradient
// (red, green, blue) the goldens and benchmarks paint.
#pragma once

#include <cstdint>
#include <memory>

#include "player/core/gradient_ramp_cache.h"
#include "player/core/small_allocators.h"
#include "render/raster/gradient_ramp.h"
#include "render/raster/raster_player.h"

namespace raster_test {

class FakeRasterPlayer : public RasterPlayer {
 public:
  FakeRasterPlayer()
      : ramps(std::make_unique<GradRampHashTable>([](std::uint32_t* ramp, const GradientRecord& g, std::int32_t mode) {
          buildGradientRamp(ramp, g, mode);
        })) {}
  void flagCorruptContent() override { ++corruptFlags; }
  bool usesSwf8Rules() const override { return version >= 8; }
  std::int32_t swfVersion() const override { return version; }
  void getRasterAllocators(std::int32_t index, RasterAllocator** run, RasterAllocator** edge) override {
    allocators.get(index, run, edge);
  }
  GradientRampEntry* acquireGradientRamp(const GradientRecord& gradient, std::uint8_t mode) override {
    if (!rampsAvailable) return nullptr;
    return ramps->acquireGradientRamp(gradient, mode);
  }
  void releaseGradientRamp(GradientRampEntry* entry) override { ramps->releaseGradientRamp(entry); }
  void enterRenderSample() override { ++samplesEntered; }
  void leaveRenderSample() override { ++samplesLeft; }
  GlyphCoverageRenderer* glyphRenderer() override { return renderer; }

  std::int32_t version = 10;
  std::int32_t corruptFlags = 0;
  std::int32_t samplesEntered = 0;
  std::int32_t samplesLeft = 0;
  bool rampsAvailable = true;
  GlyphCoverageRenderer* renderer = nullptr;
  RasterAllocators allocators;
  std::unique_ptr<GradRampHashTable> ramps;
};

// Opaque red at 0, green at 128, blue at 255.
inline GradientRecord redGreenBlueGradient() {
  GradientRecord g{};
  g.count = 3;
  g.ratios[1] = 128;
  g.ratios[2] = 255;
  g.colours[0] = 0xffff0000;
  g.colours[1] = 0xff00ff00;
  g.colours[2] = 0xff0000ff;
  return g;
}

}  // namespace raster_test
