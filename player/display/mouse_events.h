// player/display/mouse_events.h: the mouse events of ActionScript 3 content
// on one stage: the object under the point takes "mouseDown", "mouseUp",
// "click" or "doubleClick" (clicks counted here unless the platform counts
// them), the right and middle buttons' events and "mouseMove"; the hover
// state gives "mouseOver", "mouseOut", "rollOver" and "rollOut". The
// pressed, last-click and hovered objects are the player's weak references
// (CorePlayer::m_interactive), so a removed object simply drops out. The
// events themselves go out through the display hooks. Player thread only,
// inside the caller's entry guard.
#pragma once

#include <cstdint>

class CorePlayer;
class DisplayList;

// What happened (the kind argument).
enum class MouseEventKind : std::int32_t {
  kMove = 1,          // "mouseMove", then the hover update
  kHoverRefresh = 2,  // the hover update only (the frame step, button held)
  kLeftDown = 3,
  kLeftUp = 4,        // "mouseUp", then "click" or "doubleClick"
  kLeave = 5,         // the pointer left the content: nothing is under it
  kRightDown = 6,
  kRightUp = 7,
  kMiddleDown = 8,
  kMiddleUp = 9,
};

// Slots of CorePlayer::m_interactive the mouse events keep.
inline constexpr std::int32_t kHoveredSlot = 0;
inline constexpr std::int32_t kLeftPressedSlot = 1;
inline constexpr std::int32_t kLastLeftClickSlot = 2;
inline constexpr std::int32_t kRightPressedSlot = 3;
inline constexpr std::int32_t kLastRightClickSlot = 4;
inline constexpr std::int32_t kMiddlePressedSlot = 5;
inline constexpr std::int32_t kLastMiddleClickSlot = 6;

// A click count that asks the player to count clicks itself.
inline constexpr std::int32_t kCountClicks = -1;
// Two releases on one object less than this apart make a double click.
inline constexpr std::int64_t kDoubleClickMs = 500;

// One mouse happening at (x, y), stage twips. clickCount is the platform's
// count or kCountClicks. Returns whether a listener prevented a default;
// handledOut (may be null) receives the down event's answer for the three
// presses and false otherwise. Nothing while the player is paused, and
// nothing at all over a text field that refuses mouse events. Other kinds
// dispatch nothing.
bool playerMouseEvent(CorePlayer& player, DisplayList& displayList, std::int32_t kind, std::int32_t x,
                      std::int32_t y, std::int32_t clickCount, bool* handledOut = nullptr);
