// player/display/dragging.cpp: drag start and end for the mouse and touch
// points, and the drop target.
#include "player/display/dragging.h"

#include <cstring>
#include <string>

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/touch_point_state.h"
#include "player/display/display_list.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "player/display/target_paths.h"
#include "player/swf/script_thread.h"

namespace {

// The dragged mark: script controls the object's position.
constexpr std::uint32_t kDragged = SObject::kScriptControlled;

// Without bounds the result is the empty rectangle, which dragMove reads as no constraint rather
// than as a point to hold the object at.
void dragBoundsToTwips(const DragBounds* bounds, SRECT& out) {
  if (bounds == nullptr) {
    rectSetEmpty(out);
    return;
  }
  // SRECT takes both x limits before both y limits, so right comes before top. A left of 10 and a
  // right of 50 pixels become xmin 200 and xmax 1000.
  out = {wrapMul(bounds->left, 20), wrapMul(bounds->right, 20), wrapMul(bounds->top, 20),
         wrapMul(bounds->bottom, 20)};
}

// The lock-centre bit is cleared as well as set because ending a drag leaves the object's flags
// alone: without the clearing, an object once dragged locked would stay locked in its next drag.
void markDragged(SObject& object, bool lockCenter) {
  object.m_flags |= kDragged;
  if (lockCenter) {
    object.m_flags |= kDragLockCenter;
  } else {
    object.m_flags &= ~kDragLockCenter;
  }
}

// The copy comes from systemAlloc because updateDropTarget releases the object's old string with
// systemFree; the two must stay paired. The extra byte carries the terminating zero.
char* copyForObject(const std::string& text) {
  auto* copy = static_cast<char*>(Vxgc::systemAlloc(text.size() + 1, 0));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

void startDrag(CorePlayer& player, SObject* object, bool lockCenter, const DragBounds* bounds) {
  if (object == nullptr) return;
  player.m_dragObject = object;
  player.m_dragging = true;
  markDragged(*object, lockCenter);
  // Despite its name this is the pointer position already accounted for: dragMove measures the
  // motion from it and then moves it on, so it has to be set before the first move.
  player.m_dragStartMouse = {player.m_lastMousePos.x, player.m_lastMousePos.y};
  dragBoundsToTwips(bounds, player.m_dragBounds);
}

void stopDrag(CorePlayer& player) {
  auto* object = static_cast<SObject*>(player.m_dragObject);
  if (object == nullptr) return;
  updateDropTarget(*object, {player.m_lastMousePos.x, player.m_lastMousePos.y});
  // Only these two fields are reset. The marks on the object and the stored bounds stay behind,
  // and the next startDrag overwrites them.
  player.m_dragObject = nullptr;
  player.m_dragging = false;
}

bool startTouchDrag(CorePlayer& player, std::int32_t touchId, SObject* object, bool lockCenter,
                    const DragBounds* bounds) {
  CorePlayer::TouchPointState* point = player.findTouchPoint(touchId);
  if (point == nullptr || object == nullptr) return false;
  point->dragObject = object;
  point->dragging = true;
  point->lockCenter = lockCenter;
  markDragged(*object, lockCenter);
  // The touch point's counterpart of m_dragStartMouse; touchDragMove lends it to the player for
  // each move and takes the advanced value back.
  point->dragLast = point->position;
  dragBoundsToTwips(bounds, point->dragBounds);
  return true;
}

void stopTouchDrag(CorePlayer& player, std::int32_t touchId) {
  CorePlayer::TouchPointState* point = player.findTouchPoint(touchId);
  if (point == nullptr || point->dragObject == nullptr) return;
  updateDropTarget(*static_cast<SObject*>(point->dragObject), point->position);
  point->dragObject = nullptr;
  point->dragging = false;
}

// While the player is paused the previous drop target stays as it was. Otherwise the old path is
// dropped first, so a path never outlives the hit it was made for.
void updateDropTarget(SObject& dragged, const SPOINT& stagePoint) {
  CorePlayer& player = dragged.player();
  if (player.m_paused) return;
  DisplayList* displayList = dragged.getDisplayList();
  SObject* hit = nullptr;
  if (displayList != nullptr) {
    MATRIX device;
    // The hit test works in device pixels while the caller gives a stage point, so the point goes
    // through the display list's device matrix first.
    displayList->getDeviceMatrix(device);
    SPOINT pixels;
    matrixTransformPoint(device, stagePoint, pixels);
    // The dragged object is not hit-testable while the test runs, so it
    // never finds itself or its children.
    const std::uint32_t visible = dragged.m_flags & SObject::kVisible;
    dragged.m_flags &= ~SObject::kVisible;
    hit = displayList->hitTestPoint(pixels);
    // Only the saved bit is put back: an object that was already hidden saved 0 and stays hidden.
    dragged.m_flags |= visible;
  }
  // The string is detached from the object before it is freed, so the object never holds a pointer
  // to released memory.
  char* oldPath = dragged.extra().ownedString;
  dragged.setOwnedString(nullptr);
  Vxgc::systemFree(oldPath);
  if (hit == nullptr) {
    dragged.setLinkedDisplayObject(nullptr);
    return;
  }
  // A hit counts as a clip only when it is the root object of its own thread. Other hits give null
  // here: they get no path but are still linked below.
  ScriptThread* clip = hit->thread() != nullptr && hit->thread()->rootObject() == hit ? hit->thread() : nullptr;
  const std::uint32_t nameKind = hit->name().kind();
  if (clip != nullptr && (nameKind == ScriptAtom::kString || nameKind == ScriptAtom::kInternedString)) {
    std::string path;
    if (playerGetTargetPath(player, path, clip, '/', false)) dragged.setOwnedString(copyForObject(path));
  }
  dragged.setLinkedDisplayObject(hit->getDisplayObject());
}

// Compares addresses only and takes no drop target, as the object is going away. The loop runs on
// after a match because several touch points may drag the same object.
void forgetDraggedObject(CorePlayer& player, const SObject& object) {
  if (player.m_dragObject == &object) {
    player.m_dragObject = nullptr;
    player.m_dragging = false;
  }
  if (player.m_touchPoints == nullptr) return;
  for (std::uint32_t i = 0; i < player.m_touchPoints->count(); ++i) {
    CorePlayer::TouchPointState* point = player.m_touchPoints->valueAt(i);
    if (point == nullptr || point->dragObject != &object) continue;
    point->dragObject = nullptr;
    point->dragging = false;
  }
}

namespace {

// With no parent the stage point is used unchanged.
SPOINT toParent(CorePlayer& player, SObject* parent, const SPOINT& stagePoint) {
  SPOINT p = stagePoint;
  if (parent != nullptr) playerGlobalToLocal(player, parent, p, false);
  return p;
}

SPOINT toStage(CorePlayer& player, SObject* parent, const SPOINT& local) {
  SPOINT p = local;
  if (parent != nullptr) playerLocalToGlobal(player, parent, p, false);
  return p;
}

std::int32_t clampTo(std::int32_t v, std::int32_t low, std::int32_t high) { return v < low ? low : v > high ? high : v; }

}  // namespace

void dragMove(CorePlayer& player, const SPOINT& pointer) {
  auto* object = static_cast<SObject*>(player.m_dragObject);
  if (player.m_paused || object == nullptr) return;
  if (object->getDisplayList() == nullptr) {
    player.m_dragObject = nullptr;
    player.m_dragging = false;
    return;
  }
  // Positions in the parent's space: the conversions take every ancestor's
  // matrix (3D ones through their projection) and the stage's.
  SObject* parent = object->parent();
  const SPOINT here = toParent(player, parent, pointer);
  SPOINT position;
  if ((object->m_flags & kDragLockCenter) != 0) {
    position = here;
  } else {
    // Both pointer positions go through the parent's present matrix, so only the pointer's motion
    // moves the object. Under a parent scaled by 2, a pointer motion of 40 twips adds 20 to tx.
    const SPOINT before = toParent(player, parent, player.m_dragStartMouse);
    position = {wrapAdd(object->m_matrix.tx, here.x - before.x), wrapAdd(object->m_matrix.ty, here.y - before.y)};
  }
  SPOINT last = pointer;
  const SRECT& bounds = player.m_dragBounds;
  if (!rectIsEmpty(bounds)) {
    const SPOINT clamped{clampTo(position.x, bounds.xmin, bounds.xmax), clampTo(position.y, bounds.ymin, bounds.ymax)};
    if (clamped.x != position.x || clamped.y != position.y) {
      // The pointer the clamped position stands for: the object keeps its
      // offset to the pointer on the free axis and waits on the pinned one.
      const SPOINT wanted = toStage(player, parent, position);
      const SPOINT got = toStage(player, parent, clamped);
      // Example with an unscaled parent: xmax is 1000, tx is 980 and the pointer goes from 500 to
      // 560. The wanted 1040 is clamped to 1000, so last becomes 560 - 40 = 520, and the object
      // leaves the limit only once the pointer is back below 520.
      last = {wrapAdd(pointer.x, got.x - wanted.x), wrapAdd(pointer.y, got.y - wanted.y)};
      position = clamped;
    }
  }
  if (object->m_matrix.tx != position.x || object->m_matrix.ty != position.y) {
    object->m_matrix.tx = position.x;
    object->m_matrix.ty = position.y;
    object->invalidate(SObject::kTransformChanged);
  }
  player.m_dragStartMouse = last;
  // The drop target is taken at the real pointer, not at the adjusted point kept for the next
  // move.
  updateDropTarget(*object, pointer);
}

// Runs dragMove on the touch point's drag by lending it the player's mouse drag fields: save them,
// load the point's, move, copy the results back, restore. A new field that dragMove reads or
// writes must join all of these steps.
std::int32_t touchDragMove(CorePlayer& player, std::int32_t touchId, const SPOINT& position) {
  CorePlayer::TouchPointState* point = player.findTouchPoint(touchId);
  if (point == nullptr || point->dragObject == nullptr || !point->dragging) return -1;
  void* savedObject = player.m_dragObject;
  const bool savedDragging = player.m_dragging;
  const SPOINT savedLast = player.m_dragStartMouse;
  const SRECT savedBounds = player.m_dragBounds;
  player.m_dragObject = point->dragObject;
  player.m_dragging = true;
  player.m_dragStartMouse = point->dragLast;
  player.m_dragBounds = point->dragBounds;
  // Kept so that stopTouchDrag can take the final drop target at the last position.
  point->position = position;
  dragMove(player, position);
  point->dragLast = player.m_dragStartMouse;
  // dragMove clears the player's object when it has left every stage; that has to reach the touch
  // point before the mouse drag is restored over it.
  if (player.m_dragObject == nullptr) {
    point->dragObject = nullptr;
    point->dragging = false;
  }
  player.m_dragObject = savedObject;
  player.m_dragging = savedDragging;
  player.m_dragStartMouse = savedLast;
  player.m_dragBounds = savedBounds;
  return touchId;
}
