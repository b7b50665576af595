// player/core/player_view_pointer.cpp: the view's pointer, touch and gesture
// entries. The view checks the player's state, keeps the pointer state (last
// position, button, press and pan) and pans an enlarged stage; what a
// pointer does on the stage (clip events, listeners, buttons, focus and the
// script events) is the display list's.
#include <algorithm>
#include <cstdint>

#include "gc/arm_numeric.h"
#include "platform/host/behavior_list.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/core/input_event_data.h"
#include "player/core/player_entry_guard.h"
#include "player/core/player_view.h"
#include "player/core/player_window.h"

namespace coreplayer {

namespace {

// Kinds of the display list's script mouse events (its MouseEventKind).
constexpr std::int32_t kMouseMoveKind = 1;
constexpr std::int32_t kLeftDownKind = 3;
constexpr std::int32_t kLeftUpKind = 4;

// Whether the point (twips) lies in the content rectangle the client gives
// in pixels; 64-bit, so no client size overflows.
bool pointInContent(const SRECT& pixels, std::int32_t x, std::int32_t y) {
  // A pixel is 20 twips, so a content width of 550 pixels reaches to x = 11000, and a point
  // exactly on that edge counts as inside.
  const auto twips = [](std::int32_t v) { return std::int64_t(v) * 20; };
  return x >= twips(pixels.xmin) && x <= twips(pixels.xmax) && y >= twips(pixels.ymin) && y <= twips(pixels.ymax);
}

// A 64-bit result brought back into the 32-bit range.
std::int32_t saturate(std::int64_t v) {
  // For example, 2147483647 + 20 becomes 2147483647 instead of wrapping to a negative coordinate.
  return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Clears the player's in-input-handler flag on every way out.
struct PointerHandlerScope {
  explicit PointerHandlerScope(CorePlayer& player) : player(player) {}
  ~PointerHandlerScope() { player.m_inInputHandler = false; }
  CorePlayer& player;
};

void setGlobalButtonHeld(CorePlayer& player, bool held) {
  // The globals may be absent; the change is then dropped, and globalButtonHeld reads as false.
  if (player.m_globals != nullptr) player.m_globals->m_buttonHeld = held;
}

bool globalButtonHeld(const CorePlayer& player) { return player.m_globals != nullptr && player.m_globals->m_buttonHeld; }

}  // namespace

void View::refreshStageDragArea() {
  CoreDisplayList* displayList = m_displayList;
  SRECT stage{};
  SRECT bounds{0, 0, 0, 0};
  if (displayList == nullptr || !displayList->movieStageRect(stage)) return;
  m_client->getViewBounds(bounds);
  const std::int64_t width = (std::int64_t(bounds.xmax) - bounds.xmin) * 20;
  const std::int64_t height = (std::int64_t(bounds.ymax) - bounds.ymin) * 20;
  // One larger dimension is enough to allow panning. A stage of 11000 by 8000 twips in a view of
  // 275 by 200 pixels, which is 5500 by 4000 twips, gets the area x 0 to 5500 and y 0 to 4000.
  const bool larger = std::int64_t(stage.xmax) - stage.xmin > width || std::int64_t(stage.ymax) - stage.ymin > height;
  if (!larger || width <= 0 || height <= 0) {
    displayList->m_stageDragArea = SRECT{0, 0, 0, 0};
    return;
  }
  // An existing area is kept so that a new press continues from where the stage was panned to. It
  // is emptied above once the stage fits, and the next enlargement starts at the stage's origin
  // again.
  if (displayList->hasStageDragArea()) return;
  displayList->m_stageDragArea =
      SRECT{stage.xmin, saturate(stage.xmin + width), stage.ymin, saturate(stage.ymin + height)};
}

void View::panStage(const SPOINT& point) {
  CorePlayer& player = *m_player;
  CoreDisplayList* displayList = m_displayList;
  SRECT stage{};
  if (displayList != nullptr && displayList->hasStageDragArea() && displayList->movieStageRect(stage)) {
    SRECT& area = displayList->m_stageDragArea;
    // The area moves against the pointer's motion, never past the stage's
    // edges on either side.
    // 64-bit: points and rectangles may lie anywhere in the 32-bit range.
    const auto limit = [](std::int64_t motion, std::int64_t low, std::int64_t high) {
      // Including 0 in both limits keeps the low bound at or below the high one, which std::clamp
      // requires, even when the area already reaches past a stage edge.
      return std::clamp<std::int64_t>(motion, std::min<std::int64_t>(low, 0), std::max<std::int64_t>(high, 0));
    };
    // With the stage at x 0 to 11000, the area at 0 to 5500 and the anchor at 3000, a move to 1000
    // gives dx = 2000 and the area 2000 to 7500. A move to 4000 instead would give -1000, which is
    // limited to 0.
    const std::int64_t dx = limit(std::int64_t(player.m_panAnchor.x) - point.x, std::int64_t(stage.xmin) - area.xmin,
                                  std::int64_t(stage.xmax) - area.xmax);
    const std::int64_t dy = limit(std::int64_t(player.m_panAnchor.y) - point.y, std::int64_t(stage.ymin) - area.ymin,
                                  std::int64_t(stage.ymax) - area.ymax);
    area = SRECT{saturate(area.xmin + dx), saturate(area.xmax + dx), saturate(area.ymin + dy),
                 saturate(area.ymax + dy)};
    // The stage is fitted to the moved area before rendering, so the pan shows at once and not
    // only with the next frame.
    player.fitStageToView(*this);
    static_cast<void>(render());
  }
  // The anchor follows the pointer even when the area could not move, so each step measures only
  // the motion since the last one.
  player.m_panAnchor = point;
}

bool View::onMouseMove(std::int32_t x, std::int32_t y, bool force) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || displayList == nullptr || !player->acceptsScriptInput()) return false;
  if (!force && x == player->m_lastMousePos.x && y == player->m_lastMousePos.y) return false;
  player->m_lastMousePos.x = x;
  player->m_lastMousePos.y = y;
  player->m_mouseDisplayList = displayList;
  const SPOINT point{x, y};

  SRECT content{0, 0, 0, 0};
  m_client->getContentSize(content);
  const bool inside = pointInContent(content, x, y);
  // A move outside the content still reaches clips in SWF 6 and later while m_buttonPressState is
  // 1, which lets a drag continue past the edge. Otherwise 0 is passed in place of the clip event.
  const bool clipEvent = (player->getSwfVersion() >= 6 && player->m_buttonPressState == 1) || inside;
  bool result = displayList->viewPointerScript(clipEvent ? kClipEventMouseMove : 0, "onMouseMove", point, inside);

  // When the text focus takes the move, panning and button tracking are skipped, but the script
  // mouse event still goes out and the move counts as handled.
  if (displayList->viewOfferToTextFocus(point, globalButtonHeld(*player), 0)) {
    static_cast<void>(displayList->viewMouseEvent(kMouseMoveKind, point, 0));
    return true;
  }
  if (player->m_stagePanning) {
    panStage(point);
  } else {
    result |= updateMouse(point, player->m_leftButtonDown, 0, true);
  }
  result |= displayList->viewMouseEvent(kMouseMoveKind, point, 0);
  return result;
}

bool View::onMouseDown(std::int32_t x, std::int32_t y, std::int32_t clickCount) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || displayList == nullptr) return false;
  if (player->hasCorruptContent() || player->m_paused) return false;
  bool result = false;
  const bool ran = PlayerEntryGuard::run(player, [&] {
    if (!player->m_inputBlocked) {
      // Both flags are set before acceptsScriptInput is asked, so onMouseUp recognises its press
      // even if script input was refused at this moment.
      player->m_pressedInside = true;
      player->m_leftButtonDown = true;
      if (player->acceptsScriptInput()) {
        const SPOINT point{x, y};
        result |= displayList->viewPointerScript(kClipEventMouseDown, "onMouseDown", point, false);
        result |= updateMouse(point, true, clickCount, true);
        result |= displayList->viewMouseEvent(kLeftDownKind, point, clickCount);
        // The area is refreshed only after the scripts and buttons have handled the press, since
        // they may change the stage. A pan starts only if none of them takes the pointer.
        refreshStageDragArea();
        if (!displayList->pressTakesPointer() && displayList->hasStageDragArea()) {
          player->m_panAnchor = point;
          player->m_stagePanning = true;
          // Capturing the mouse keeps moves coming while the pan leaves the view; onMouseUp
          // releases it.
          m_client->captureMouse();
        }
      }
    }
    // Set even when input is blocked, but not when the guard refuses. It comes last, so the
    // handlers above still see the previous value.
    setGlobalButtonHeld(*player, true);
  });
  return ran && result;
}

bool View::onMouseUp(std::int32_t x, std::int32_t y, std::int32_t clickCount) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || displayList == nullptr || player->hasCorruptContent()) return false;
  bool result = false;
  const bool ran = PlayerEntryGuard::run(player, [&] {
    PointerHandlerScope scope(*player);
    // Released ahead of the pause check, so a pan's capture ends even if the player was paused
    // during it.
    m_client->releaseMouse();
    if (player->m_paused) {
      // A release while paused still ends the hold and the pan: no button
      // stays held across the pause.
      setGlobalButtonHeld(*player, false);
      player->m_leftButtonDown = false;
      player->m_stagePanning = false;
      return;
    }
    if (m_window == nullptr || m_window->getWindowFlag()) {
      player->m_inInputHandler = true;
      if (player->m_pressedInside) {
        // Clearing the flag lets one press answer one release; a second release finds it false and
        // reaches no script.
        player->m_pressedInside = false;
        player->m_leftButtonDown = false;
        if (player->acceptsScriptInput()) {
          const SPOINT point{x, y};
          result |= displayList->viewPointerScript(kClipEventMouseUp, "onMouseUp", point, true);
          if (displayList->viewOfferToTextFocus(point, false, clickCount)) {
            static_cast<void>(displayList->viewMouseEvent(kLeftUpKind, point, clickCount));
            result = true;
          } else {
            // A release that ends a pan skips updateMouse, so it does not also act as a button
            // release. The left-up script event is sent in both cases.
            if (player->m_stagePanning)
              player->m_stagePanning = false;
            else
              result |= updateMouse(point, false, clickCount, true);
            result |= displayList->viewMouseEvent(kLeftUpKind, point, clickCount);
          }
        }
      }
    }
    // Cleared after the handlers have run, so they still see the button as held during the
    // release.
    setGlobalButtonHeld(*player, false);
  });
  // The lambda did not run when the guard refused, so the hold is ended here; otherwise the frame
  // step would go on tracking a button that is already up.
  if (!ran) setGlobalButtonHeld(*player, false);
  return ran && result;
}

bool View::updateMouse(const SPOINT& point, bool down, std::int32_t clickCount, bool render) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || displayList == nullptr || player->m_paused) return false;
  // Buttons are tracked before the press state and position are stored, so the display list still
  // sees the previous values in the player during this call.
  const bool changed = displayList->viewUpdateMouse(*this, point, down, clickCount, render);
  // Content of SWF 5 and lower sees a pointer off the stage as no pointer.
  SRECT stage{};
  if (player->getSwfVersion() <= 5 && displayList->movieStageRect(stage) &&
      !(point.x >= stage.xmin && point.x <= stage.xmax && point.y >= stage.ymin && point.y <= stage.ymax)) {
    // The state -1 stands apart from 0 (up) and 1 (down), and the last position is left alone. On
    // a stage of x 0 to 11000, a point at 11001 takes this path in SWF 5 content.
    player->m_buttonPressState = -1;
    return changed;
  }
  // This value feeds onMouseMove: after a press it is 1, which lets later moves outside the
  // content reach clips.
  player->m_buttonPressState = down ? 1 : 0;
  player->m_lastMousePos.x = point.x;
  player->m_lastMousePos.y = point.y;
  player->m_mouseDisplayList = displayList;
  return changed;
}

bool View::onTouch(const TouchEventData& touch) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || displayList == nullptr || displayList->touchListenerCount() <= 0) return false;
  if (!player->acceptsScriptInput()) return false;
  bool handled = false;
  bool result = false;
  // NaN reads as 0 and positions beyond the 32-bit range saturate.
  const SPOINT at{vmpi::armConvert<std::int32_t>(touch.x), vmpi::armConvert<std::int32_t>(touch.y)};
  switch (touch.stage) {
    case TouchEventData::kBegan: {
      SRECT content{0, 0, 0, 0};
      m_client->getContentSize(content);
      // The drag position is updated before the touch event, so listeners find it current. A touch
      // that begins outside the content leaves it unchanged but still sends its event.
      if (pointInContent(content, at.x, at.y))
        displayList->viewTouchDragMove(touch.id, at);
      // A beginning touch returns here and keeps any mouse capture; moved and ended touches go on
      // to release it.
      return displayList->viewTouchEvent(touch, handled);
    }
    case TouchEventData::kMoved:
      result = displayList->viewTouchEvent(touch, handled);
      break;
    case TouchEventData::kEnded:
      // An ending touch moves the drag only if there is a target, and does so before the event, so
      // the target is at its final position when listeners run.
      if (displayList->hasDragTarget()) displayList->viewTouchDragMove(touch.id, at);
      result = displayList->viewTouchEvent(touch, handled);
      break;
    default:
      return false;
  }
  m_client->releaseMouse();
  return result;
}

bool View::onGesture(const GestureEventData& gesture) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || displayList == nullptr || displayList->gestureListenerCount() <= 0) return false;
  if (!player->acceptsScriptInput()) return false;
  const bool result = displayList->viewGestureEvent(gesture);
  // The capture is released after every gesture step that reached the list, whether or not a
  // listener handled it.
  m_client->releaseMouse();
  return result;
}

bool View::onOrientationChanging(const char* before, const char* after) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || displayList == nullptr) return false;
  bool prevented = false;
  const bool ran = PlayerEntryGuard::run(
      player, [&] { prevented = displayList->viewOrientationEvent(true, before, after); });
  // If the guard refuses, no listener was asked, so the answer is false and the turn is not
  // reported as prevented.
  return ran && prevented;
}

void View::onOrientationChange(const char* before, const char* after) {
  CorePlayer* player = m_player;
  CoreDisplayList* displayList = m_displayList;
  if (player == nullptr || displayList == nullptr) return;
  // Both results are dropped, because the turn has already happened and a listener can no longer
  // prevent it.
  static_cast<void>(
      PlayerEntryGuard::run(player, [&] { static_cast<void>(displayList->viewOrientationEvent(false, before, after)); }));
}

}  // namespace coreplayer
