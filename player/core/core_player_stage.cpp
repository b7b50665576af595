// player/core/core_player_stage.cpp: the player's presentation settings that
// the stage's script face sets: the render quality by name, colour
// correction, the lookup of a tracked touch point for touch drags, the
// cursor, the stage limits, stages that go, the focused text field's
// editing and input area, and older-model colour transforms.
#include <cmath>
#include <cstdint>

#include "platform/host/clock.h"
#include "player/core/c_string_utils.h"
#include "player/core/display_list_manager.h"
#include "player/core/core_player.h"
#include "player/core/player_view.h"
#include "player/core/player_window.h"
#include "player/core/script_object_base.h"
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

// The adaptive rule decides only after this many frames since its last change.
constexpr std::int32_t kAdaptSettleFrames = 10;

// The counters are never reset: a player that adapts for months stops them
// at the top of their range instead of wrapping.
void countAdaptFrame(std::int32_t& counter) {
  if (counter < INT32_MAX) ++counter;
}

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

void CorePlayer::updateStageView(CoreDisplayList& displayList, std::int32_t mode) {
  checkStageResize(displayList);
  // Content before SWF 8 renders at full quality unless its movie prefers
  // low quality, which no movie setting of this player asks for.
  if (getSwfVersion() >= 8)
    displayList.setQualityBytes(m_adaptMode == 0 ? 1 : 0, m_adaptUp ? 1 : 0);
  else
    displayList.setQualityBytes(0, 0);
  const bool fixed = usesFixedStageRect(displayList) && !rectIsEmpty(m_scrollRect);
  displayList.refreshStageMatrix(fixed ? &m_scrollRect : nullptr);
  if (mode == kStageViewRedraw) displayList.render();
  if (mode == kStageViewInvalidate) displayList.invalidateAll();
  m_profiler->viewChanged();
}

bool CorePlayer::usesFixedStageRect(const CoreDisplayList& displayList) const {
  coreplayer::View* view = displayList.coreView();
  return view != nullptr && view->usesFixedStageRect();
}

void CorePlayer::updateAdaptiveQuality() {
  if (!m_adaptOn) return;
  const auto elapsed = double(getMillisecondClock() - m_frameClock);
  const double interval = rootFrameInterval();
  if (elapsed > interval || m_framesToRun > 1)
    countAdaptFrame(m_adaptLate);
  else if (elapsed < double(std::lrint(interval * 0.25)))
    countAdaptFrame(m_adaptEarly);
  countAdaptFrame(m_adaptFrames);
  if (m_adaptFrames > 4 && m_adaptCount > kAdaptSettleFrames) {
    std::int32_t quality = m_adaptMode;
    if (m_adaptMode == 2) {
      if (m_adaptFrames < 3 * std::int64_t(m_adaptLate)) quality = 0;
    } else if (m_adaptFrames < 3 * std::int64_t(m_adaptEarly)) {
      quality = 1;
    }
    if (quality != m_adaptMode) {
      m_adaptMode = quality;
      m_adaptCount = 0;
      auto cursor = m_displayListManager.beginIteration();
      while (CoreDisplayList* displayList = m_displayListManager.nextDisplayList(cursor))
        updateStageView(*displayList, kStageViewInvalidate);
      m_displayListManager.endIteration(cursor);
    }
  }
  countAdaptFrame(m_adaptCount);
}

void CorePlayer::setStageClipRect(std::int32_t xmin, std::int32_t xmax, std::int32_t ymin, std::int32_t ymax) {
  const SRECT rect{xmin, xmax, ymin, ymax};
  const bool changed = rect.xmin != m_scrollRect.xmin || rect.xmax != m_scrollRect.xmax ||
                       rect.ymin != m_scrollRect.ymin || rect.ymax != m_scrollRect.ymax;
  m_scrollRect = rect;
  // Only a view that shows the fixed rectangle sees it change.
  if (m_displayList == nullptr || !usesFixedStageRect(*m_displayList)) return;
  if (changed) {
    updateStageView(*m_displayList, kStageViewInvalidate);
  } else {
    checkStageResize(*m_displayList);
  }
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

bool CorePlayer::showCursor(bool show) {
  const bool wasShown = !m_pointerHidden;
  m_pointerHidden = !show;
  coreplayer::Window* window = getActiveWindow();
  if (window == nullptr) {
    setCursorKind(show ? coreplayer::kCursorArrow : coreplayer::kCursorHidden);
    return wasShown;
  }
  coreplayer::View* view = window->view();
  if (view != nullptr && view->client() != nullptr && view->client()->hasCursor()) setCursorKind(view->updateCursor());
  return wasShown;
}

void CorePlayer::removeDisplayList(CoreDisplayList* displayList) {
  if (displayList == nullptr) return;
  m_displayListManager.remove(displayList);
  if (m_displayList == displayList) m_displayList = nullptr;
  if (m_mouseDisplayList == displayList) m_mouseDisplayList = nullptr;
  coreplayer::View* view = displayList->coreView();
  coreplayer::Window* window = getActiveWindow();
  if (window != nullptr && view != nullptr && view->window() == window) setActiveWindow(nullptr);
  delete displayList;
}

bool CorePlayer::isFocusTextEditing(CoreDisplayList* displayList) const {
  return displayList != nullptr && displayList->isFocusTextEditing();
}

void CorePlayer::clampStageLimits() {
  constexpr std::int32_t kMaxStageTwips = 2880;
  if (std::int64_t(m_stageLimits.xmax) - m_stageLimits.xmin >= kMaxStageTwips)
    m_stageLimits.xmax = m_stageLimits.xmin + kMaxStageTwips;
  if (std::int64_t(m_stageLimits.ymax) - m_stageLimits.ymin >= kMaxStageTwips)
    m_stageLimits.ymax = m_stageLimits.ymin + kMaxStageTwips;
}

void CorePlayer::updateTextInputArea(std::int32_t flags) {
  if ((flags & kTextInputAreaFlag) == 0 || m_displayList == nullptr) return;
  coreplayer::View* view = m_displayList->coreView();
  CoreDisplayList* displayList = view != nullptr ? view->displayList() : nullptr;
  if (displayList == nullptr) return;
  std::int32_t area[4] = {};
  SRECT caret;
  rectSetEmpty(caret);
  if (!displayList->focusedTextInputArea(area, caret)) return;
  static_cast<void>(setTextInputArea(area, caret));
}

bool CorePlayer::getColorTransformData(const ScriptAtom& value, double out[8]) const {
  const ScriptObjectBase* object = value.object();
  if (object == nullptr || object->m_nativeKind != ScriptObjectBase::kKindColorTransform) return false;
  const auto* numbers = static_cast<const double*>(object->nativeData());
  if (numbers == nullptr) return false;
  for (int i = 0; i < 8; ++i) out[i] = numbers[i];
  return true;
}
