// text/quillet/player_glyph_hooks.h: PlayerGlyphHooks, the glyph renderer as
// a player's display list uses it: static text is placed through text
// renderer objects, and the rasteriser's glyph fills are painted and
// released through the player's renderer. Attach one per player
// (CorePlayer::m_glyphTextHooks) for as long as the player draws.
#pragma once

#include "player/display/static_text.h"
#include "render/raster/raster_player.h"

class CorePlayer;

namespace quillet {

class PlayerGlyphHooks final : public GlyphTextHooks, public GlyphCoverageRenderer {
 public:
  explicit PlayerGlyphHooks(CorePlayer& player) : m_player(player) {}
  ~PlayerGlyphHooks() override = default;

  bool usesAdvancedAntiAliasing(SObject& object) override;
  void* beginText(SObject& object, const MATRIX& textMatrix, const MATRIX& boundsMatrix, bool forceGrey,
                  std::int32_t& order) override;
  float textScale(void* text) override;
  void drawGlyph(void* text, SCharacter& font, std::uint32_t code, std::uint32_t argb, std::int32_t height, float penX,
                 float penY) override;
  void endText(void* text) override;
  GlyphCoverageRenderer* coverageRenderer() override { return this; }

  void renderGlyphCoverage(RDensityInfo& info, GlyphEntry& entry) override;
  void releaseGlyphCoverage(void* coverage) override;

 private:
  CorePlayer& m_player;
};

}  // namespace quillet
