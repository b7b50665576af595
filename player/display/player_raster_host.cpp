// player/display/player_raster_host.cpp: the player's side of the
// rasteriser's needs.
#include "player/display/player_raster_host.h"

#include "player/core/core_player.h"
#include "player/core/frame_clients.h"
#include "player/core/sampler_label.h"
#include "player/display/static_text.h"
#include "render/raster/gradient_ramp.h"

// The player is held as a raw pointer and not owned, so it must outlive this host. The ramp cache
// is handed its fill routine here and calls back into the rasteriser's gradient code through it.
PlayerRasterHost::PlayerRasterHost(CorePlayer& player)
    : m_player(&player), m_ramps([](std::uint32_t* ramp, const GradientRecord& gradient, std::int32_t mode) {
        buildGradientRamp(ramp, gradient, mode);
      }) {}

// Defined here because the header only forward-declares SamplerLabelScope, and the unique_ptr
// needs the complete type to delete it.
PlayerRasterHost::~PlayerRasterHost() = default;

void PlayerRasterHost::flagCorruptContent() { m_player->flagCorruptContent(); }

bool PlayerRasterHost::usesSwf8Rules() const { return m_player->usesSwf8Rules(); }

std::int32_t PlayerRasterHost::swfVersion() const { return m_player->getSwfVersion(); }

void PlayerRasterHost::getRasterAllocators(std::int32_t index, RasterAllocator** run, RasterAllocator** edge) {
  m_allocators.get(index, run, edge);
}

GradientRampEntry* PlayerRasterHost::acquireGradientRamp(const GradientRecord& gradient, std::uint8_t mode) {
  return m_ramps.acquireGradientRamp(gradient, mode);
}

void PlayerRasterHost::releaseGradientRamp(GradientRampEntry* entry) { m_ramps.releaseGradientRamp(entry); }

void PlayerRasterHost::enterRenderSample() {
  // The depth is counted even without a sampler, so enter and leave must pair up. Two nested
  // passes run it 1, 2, 1, 0: the label opens at the first step and closes at the last.
  if (m_renderDepth++ != 0) return;
  FrameScriptEngine* engine = m_player->scriptEngine();
  zemplar::DudCore* core = engine != nullptr ? engine->samplerCore() : nullptr;
  if (core != nullptr && core->sampler() != nullptr)
    m_renderFrame = std::make_unique<zemplar::SamplerLabelScope>(core, "[render]");
}

void PlayerRasterHost::leaveRenderSample() {
  // An unmatched leave stops at the first test, keeping the depth from going negative.
  if (m_renderDepth == 0 || --m_renderDepth != 0) return;
  m_renderFrame.reset();
}

GlyphCoverageRenderer* PlayerRasterHost::glyphRenderer() {
  GlyphTextHooks* hooks = m_player->m_glyphTextHooks;
  return hooks != nullptr ? hooks->coverageRenderer() : nullptr;
}
