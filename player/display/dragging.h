// player/display/dragging.h: starting and ending drags of display objects
// with the mouse (one object at a time) and with touch points (one object
// per tracked point), and the drop target a drag leaves on its object. The
// drag state is the player's (CorePlayer's drag fields, a touch point's
// record); moving the dragged object with the pointer belongs to the
// pointer handling. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class CorePlayer;
class SObject;

// Pixel bounds of a drag: the player keeps them in twips.
struct DragBounds {
  std::int32_t left, top, right, bottom;
};

// The object follows the mouse from now on; any drag of another object
// ends without a drop target. The object gets the dragged mark (script
// controls its position) and, with lockCenter, the lock-centre mark;
// bounds (null: none) are stored times 20. Nothing for a null object.
void startDrag(CorePlayer& player, SObject* object, bool lockCenter, const DragBounds* bounds);
// Ends the mouse drag, whichever object it moves: its drop target is taken
// once more first. Nothing when no drag runs.
void stopDrag(CorePlayer& player);
// The touch point's drag, as startDrag; false (nothing done) for a touch
// point the player does not track or a null object.
bool startTouchDrag(CorePlayer& player, std::int32_t touchId, SObject* object, bool lockCenter,
                    const DragBounds* bounds);
// Ends the touch point's drag, taking its drop target once more; nothing
// for an untracked point or one that drags nothing.
void stopTouchDrag(CorePlayer& player, std::int32_t touchId);
// The dragged object's drop target under the stage point (twips): the
// topmost object there other than the dragged one and its subtree. Its
// display object is stored on the dragged object (null when none), and its
// slash target path when its clip has a script object named by a string.
void updateDropTarget(SObject& dragged, const SPOINT& stagePoint);
// The pointer moved to the stage point (twips): the dragged object follows
// it, by the pointer's motion since the last move or, with lock-centre,
// with its origin under the pointer; a constraint clamps the position in
// the parent's space, and the drop target follows. A dragged object off
// every stage ends the drag. Nothing while paused or without a drag.
void dragMove(CorePlayer& player, const SPOINT& pointer);
// The same for a touch point's drag; the mouse drag is left as it was.
// Returns the touch id, or -1 for a point that drags nothing.
std::int32_t touchDragMove(CorePlayer& player, std::int32_t touchId, const SPOINT& position);
// A node that dies ends the drags that move it.
void forgetDraggedObject(CorePlayer& player, const SObject& object);

// The lock-centre mark of a dragged object's flags.
inline constexpr std::uint32_t kDragLockCenter = 0x100;
