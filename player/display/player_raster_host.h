// player/display/player_raster_host.h: PlayerRasterHost, what a player gives
// its stages' rasterisers: the content's rules and version, the corrupt-
// content flag, the allocator pairs of the render pass and the shared cache
// of gradient ramps. One per stage; it outlives the stage's rasteriser.
#pragma once

#include <cstdint>
#include <memory>

#include "player/core/gradient_ramp_cache.h"
#include "player/core/small_allocators.h"
#include "render/raster/raster_player.h"

class CorePlayer;
namespace zemplar {
class SamplerLabelScope;
}

class PlayerRasterHost final : public RasterPlayer {
 public:
  explicit PlayerRasterHost(CorePlayer& player);
  ~PlayerRasterHost();
  PlayerRasterHost(const PlayerRasterHost&) = delete;
  PlayerRasterHost& operator=(const PlayerRasterHost&) = delete;

  void flagCorruptContent() override;
  [[nodiscard]] bool usesSwf8Rules() const override;
  [[nodiscard]] std::int32_t swfVersion() const override;
  void getRasterAllocators(std::int32_t index, RasterAllocator** run, RasterAllocator** edge) override;
  GradientRampEntry* acquireGradientRamp(const GradientRecord& gradient, std::uint8_t mode) override;
  void releaseGradientRamp(GradientRampEntry* entry) override;
  // The "[render]" frame of the script core's sampler around the outermost
  // of nested render passes; nothing without a sampler.
  void enterRenderSample() override;
  void leaveRenderSample() override;
  // The text layer's, when the player has glyph hooks; else null.
  GlyphCoverageRenderer* glyphRenderer() override;

 private:
  CorePlayer* m_player;
  RasterAllocators m_allocators;
  GradRampHashTable m_ramps;
  std::unique_ptr<zemplar::SamplerLabelScope> m_renderFrame;
  std::int32_t m_renderDepth = 0;
};
