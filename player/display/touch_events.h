// player/display/touch_events.h: the touch points and gesture steps of
// ActionScript 3 content on one stage. The object under a touch or gesture
// point (the stage's root when none) takes the event through the display
// hooks; a touch point's state (the player's map by touch id) remembers the
// object it began on, so that its end on the same object is a tap; a
// continuing gesture goes to the object its first step found, while that
// lives. Player thread only, inside the caller's entry guard.
#pragma once

#include <cstdint>

class CorePlayer;
class DisplayList;
struct GestureEventData;
struct TouchEventData;

// "touchBegin", "touchMove" or "touchEnd" (and "touchTap" when the touch
// ends on the object it began on) for a touch whose position is in stage
// twips (NaN reads as 0, positions beyond the 32-bit range saturate). True
// when a listener prevented a default. Nothing while the player is paused.
// The player tracks at most CorePlayer::kTouchListCapacity touches; a touch
// beyond them still raises its events, only its tap is lost.
bool playerTouchEvent(CorePlayer& player, DisplayList& displayList, const TouchEventData& touch);

// Delivers one gesture step (position in stage twips): false while the
// player is paused or when no object takes it; otherwise whether an event
// was dispatched, with resultOut (may be null) set to whether a listener
// prevented a default.
bool playerDeliverGesture(CorePlayer& player, DisplayList& displayList, const GestureEventData& gesture,
                          bool* resultOut = nullptr);
