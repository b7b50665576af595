// player/display/dragging.cpp: drag start and end for the mouse and touch
// points, and the drop target.
#include "player/display/dragging.h"

#include <cstring>
#include <string>

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/touch_point_state.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/display/target_paths.h"
#include "player/swf/script_thread.h"

namespace {

// The dragged mark: script controls the object's position.
constexpr std::uint32_t kDragged = SObject::kScriptControlled;

void dragBoundsToTwips(const DragBounds* bounds, SRECT& out) {
  if (bounds == nullptr) {
    rectSetEmpty(out);
    return;
  }
  out = {wrapMul(bounds->left, 20), wrapMul(bounds->right, 20), wrapMul(bounds->top, 20),
         wrapMul(bounds->bottom, 20)};
}

void markDragged(SObject& object, bool lockCenter) {
  object.m_flags |= kDragged;
  if (lockCenter) {
    object.m_flags |= kDragLockCenter;
  } else {
    object.m_flags &= ~kDragLockCenter;
  }
}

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
  player.m_dragStartMouse = {player.m_lastMousePos.x, player.m_lastMousePos.y};
  dragBoundsToTwips(bounds, player.m_dragBounds);
}

void stopDrag(CorePlayer& player) {
  auto* object = static_cast<SObject*>(player.m_dragObject);
  if (object == nullptr) return;
  updateDropTarget(*object, {player.m_lastMousePos.x, player.m_lastMousePos.y});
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

void updateDropTarget(SObject& dragged, const SPOINT& stagePoint) {
  CorePlayer& player = dragged.player();
  if (player.m_paused) return;
  DisplayList* displayList = dragged.getDisplayList();
  SObject* hit = nullptr;
  if (displayList != nullptr) {
    MATRIX device;
    displayList->getDeviceMatrix(device);
    SPOINT pixels;
    matrixTransformPoint(device, stagePoint, pixels);
    // The dragged object is not hit-testable while the test runs, so it
    // never finds itself or its children.
    const std::uint32_t visible = dragged.m_flags & SObject::kVisible;
    dragged.m_flags &= ~SObject::kVisible;
    hit = displayList->hitTestPoint(pixels);
    dragged.m_flags |= visible;
  }
  char* oldPath = dragged.extra().ownedString;
  dragged.setOwnedString(nullptr);
  Vxgc::systemFree(oldPath);
  if (hit == nullptr) {
    dragged.setLinkedDisplayObject(nullptr);
    return;
  }
  ScriptThread* clip = hit->thread() != nullptr && hit->thread()->rootObject() == hit ? hit->thread() : nullptr;
  const std::uint32_t nameKind = hit->name().kind();
  if (clip != nullptr && (nameKind == ScriptAtom::kString || nameKind == ScriptAtom::kInternedString)) {
    std::string path;
    if (playerGetTargetPath(player, path, clip, '/', false)) dragged.setOwnedString(copyForObject(path));
  }
  dragged.setLinkedDisplayObject(hit->getDisplayObject());
}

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
