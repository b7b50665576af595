// player/core/core_player_stage.cpp: the player's presentation settings that
// the stage's script face sets: the render quality by name, colour
// correction, and the lookup of a tracked touch point for touch drags.
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/touch_point_state.h"

namespace {

// One quality name: the level it sets and whether the quality adapts to the
// frame timing. No name sets level 2 or best rendering.
struct QualityName {
  const char* name;
  std::int32_t level;
  bool automatic;
};
constexpr QualityName kQualityNames[] = {
    {"LOW", 0, false},    {"MEDIUM", 1, false},    {"HIGH", 1, false}, {"AUTOLOW", 0, true},
    {"AUTOMEDIUM", 1, true}, {"AUTOHIGH", 1, true}, {"BEST", 1, false},
};

constexpr std::int32_t kColorCorrectionUnsupported = 1;

}  // namespace

bool CorePlayer::setQualityByName(const char* name) {
  if (name == nullptr) return false;
  for (const QualityName& entry : kQualityNames) {
    if (!equalsIgnoreCase(name, entry.name)) continue;
    m_adaptMode = entry.level;
    m_adaptOn = entry.automatic;
    m_adaptUp = false;
    m_quality = entry.level;
    m_bestQuality = false;
    m_qualityChanged = true;
    return true;
  }
  return false;
}

std::int32_t CorePlayer::getColorCorrectionSupport() {
  if (m_colorCorrectionSupport != 0) return m_colorCorrectionSupport;
  // The core has no platform colour profile: without one the answer is
  // unsupported, as it is with colour management off.
  m_colorCorrectionSupport = kColorCorrectionUnsupported;
  return m_colorCorrectionSupport;
}

void CorePlayer::setColorCorrectionMode(std::int32_t mode) {
  if (mode < 0 || mode > 2 || mode == m_colorCorrectionMode) return;
  static_cast<void>(getColorCorrectionSupport());
  m_colorCorrectionMode = mode;
  if (m_displayList != nullptr) m_displayList->invalidateAll();
}

CorePlayer::TouchPointState* CorePlayer::findTouchPoint(std::int32_t id) const {
  return m_touchPoints != nullptr ? m_touchPoints->get(id) : nullptr;
}
