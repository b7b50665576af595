// render/raster/raster_player.h: what the rasteriser asks of the player and
// of the text layer. The player (CorePlayer) and the glyph renderer sit in
// layers the rasteriser may not include, or that the rasteriser's tests
// replace, so it states its needs here and an adapter above implements them.
// A rasteriser without a player uses the defaults: content of the newest
// version, no sampler, no ramps (gradients paint their fallback colour), no
// glyph renderer, and a private allocator pair of its own.
#pragma once

#include <cstdint>

#include "player/core/gradient_ramp_cache.h"
#include "player/core/small_allocators.h"

class RDensityInfo;
struct GlyphEntry;

// The glyph renderer of a player: renders and releases the coverage bitmaps
// of glyph fills (RDensityInfo).
class GlyphCoverageRenderer {
 public:
  // Renders the coverage bitmap of one placed glyph into entry.coverage,
  // leaving it null when it cannot be rendered.
  virtual void renderGlyphCoverage(RDensityInfo& info, GlyphEntry& entry) = 0;
  // Takes back a coverage bitmap made by renderGlyphCoverage.
  virtual void releaseGlyphCoverage(void* coverage) = 0;

 protected:
  ~GlyphCoverageRenderer() = default;
};

class RasterPlayer {
 public:
  // Marks the content as truncated or invalid.
  virtual void flagCorruptContent() = 0;
  // The player follows the SWF 8 rules (float matrices).
  [[nodiscard]] virtual bool usesSwf8Rules() const = 0;
  // The SWF version of the running content.
  [[nodiscard]] virtual std::int32_t swfVersion() const = 0;
  // The player's allocator pair `index` (0 or 1), made on first use; nothing
  // happens when *run is already set.
  virtual void getRasterAllocators(std::int32_t index, RasterAllocator** run, RasterAllocator** edge) = 0;
  // The shared ramp of a gradient (null when none can be made) and its
  // release.
  virtual GradientRampEntry* acquireGradientRamp(const GradientRecord& gradient, std::uint8_t mode) = 0;
  virtual void releaseGradientRamp(GradientRampEntry* entry) = 0;
  // The sampler's "[render]" call-stack entry around a render pass; both do
  // nothing without a sampler. Every enter is followed by one leave, also
  // when the pass is left by an exception.
  virtual void enterRenderSample() = 0;
  virtual void leaveRenderSample() = 0;
  // The player's glyph renderer, made on first use; null when there is none.
  virtual GlyphCoverageRenderer* glyphRenderer() = 0;

 protected:
  ~RasterPlayer() = default;
};
