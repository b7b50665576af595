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

// One phase of one touch (position in stage twips; NaN reads as 0,
// positions beyond the 32-bit range saturate) on the object under it (the
// stage's root when none). A begin tracks the point (a begin for a live id
// replaces it) and sends "touchBegin"; a move sends "touchMove" and, as the
// point passes from object to object, "touchOut" and "touchRollOut" to the
// objects it leaves and "touchRollOver" and "touchOver" to those it enters
// (shared ancestors excepted); an end sends "touchEnd", "touchTap" when it
// ends on the object it began on (or on one that tracks as a menu), the
// leaving events of the object it was over, and forgets the point. Moves and
// ends of an unknown id send nothing and answer true. Answers whether any
// event went out; handledOut (may be null) receives the last dispatch's
// answer (a listener prevented the default). Nothing while the player is
// paused or over a text field that refuses the mouse. The player tracks at
// most CorePlayer::kTouchListCapacity touches.
bool playerTouchEvent(CorePlayer& player, DisplayList& displayList, const TouchEventData& touch,
                      bool* handledOut = nullptr);

// Delivers one gesture step (position in stage twips): false while the
// player is paused or when no object takes it; otherwise whether an event
// was dispatched, with resultOut (may be null) set to whether a listener
// prevented a default.
bool playerDeliverGesture(CorePlayer& player, DisplayList& displayList, const GestureEventData& gesture,
                          bool* resultOut = nullptr);
