// player/core/touch_point_state.h: the record the player keeps for one
// active touch point, in its map from touch-point id to state. The touch
// handling fills the pointer side; a touch drag (player/display/dragging.h)
// its drag side, which it clears again when the drag stops. Collected and
// scanned; the dragged object is the display list's node, held by identity
// (the node's destruction clears every drag that names it).
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/core_player.h"

struct CorePlayer::TouchPointState : Vxgc::GCFinalizedObject {
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> over;
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> target;
  // The touch position (stage twips).
  SPOINT position{0, 0};
  // The dragged object (null: the point drags nothing) and its drag: the
  // position when it started or last moved, and the constraint in twips
  // (xmin kEmptyRectCoord: none).
  void* dragObject = nullptr;
  bool dragging = false;
  bool lockCenter = false;
  SPOINT dragLast{0, 0};
  SRECT dragBounds{kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
};
