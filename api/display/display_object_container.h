// api/display/display_object_container.h: zemplar::ContainerObject, the
// native half of sprax.display.DisplayObjectContainer and the base of the
// Sprite, Stage, Loader and text-line objects, with its class object. It
// keeps no list of its own: the children are the child list of its node,
// edited through the display list (insertion and removal with their
// events); operations by index use the node's index array, rebuilt when
// stale. The checks of every operation run in the order written and the
// first that fails raises with nothing changed.
#pragma once

#include <cstdint>

#include "api/display/interactive_object.h"
#include "player/display/display_list.h"

class SObject;

namespace zemplar {

class ArrayObject;
class PointObject;

class ContainerObject : public InteractiveObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 405;

  ContainerObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : InteractiveObject(ivtable, prototype, securityContext) {}

  // ---- natives ----
  // ArgumentError 2012 for a direct instance of DisplayObjectContainer.
  void ctor();
  // TypeError 2007 ("child"), ArgumentError 2024 (itself), 2180 (older
  // content moved), 2150 (an ancestor).
  DisplayObject* addChild(DisplayObject* child);
  // As addChild; RangeError 2006 for an index outside 0..numChildren
  // (index 0 is never out of range).
  DisplayObject* addChildAt(DisplayObject* child, std::int32_t index);
  // TypeError 2007, ArgumentError 2025 (not a child), Error 2094 (a removal
  // of the child already under way).
  DisplayObject* removeChild(DisplayObject* child);
  // RangeError 2006; null, removing nothing, for a child without a script
  // object or security context; SecurityError 2047.
  DisplayObject* removeChildAt(std::int32_t index);
  std::int32_t getChildIndex(DisplayObject* child);
  // Within the same parent: no events.
  void setChildIndex(DisplayObject* child, std::int32_t index);
  DisplayObject* getChildAt(std::int32_t index);
  // TypeError 2007 ("name"); the first child of that name, or null.
  DisplayObject* getChildByName(String* name);
  // True for the object itself.
  bool contains(DisplayObject* child);
  void swapChildrenAt(std::int32_t index1, std::int32_t index2);
  void swapChildren(DisplayObject* child1, DisplayObject* child2);
  std::int32_t get_numChildren();
  bool get_mouseChildren() { return (flags() & kMouseChildren) != 0; }
  void set_mouseChildren(bool value) { setFlag(kMouseChildren, value); }
  // The display objects of the subtree under the point (pixels, truncated)
  // that the running code may access.
  ArrayObject* getObjectsUnderPoint(PointObject* point);
  bool areInaccessibleObjectsUnderPoint(PointObject* point);

  // ---- for the Stage natives and buttons ----
  // The script object of the child at the index (RangeError 2006 outside
  // 0..count - 1), null when it has none; no security check.
  DisplayObject* childAt(std::int32_t index);
  // The first child node whose name is the name (null when none).
  SObject* findChildByName(String* name);
  // Every display object of the subtree under the point; TypeError 2007
  // ("point") for null.
  ArrayObject* collectObjectsUnderPoint(PointObject* point);

 private:
  // The checks shared by the two insertions, before the index test.
  void checkInsertable(DisplayObject* child);
  // ArgumentError 2150 when the child is this object's ancestor.
  void checkNotAncestor(DisplayObject* child);
  // Links the child before position index of this node's list (moving it
  // from its parent) and keeps the display lists' listener counts.
  // ArgumentError 2150 when the child's "removed" listeners put this node
  // inside the child meanwhile.
  void insertChild(SObject* child, std::int32_t index);
  void removeChildNode(SObject* child);
  void rebuildIfStale();
  // SecurityError 2047 naming the operation when the running code may not
  // access the child's content.
  void checkChildAccess(DisplayObject* child, const char* operation);
  [[noreturn]] void throwRangeError();
};

// The display API's insertion of the child node before position index of
// parent's children (moving it from its old parent), with the display
// list's events when asked and the display lists' listener counts kept; a
// Shape takes the parent's timeline. False when the display list refused
// the link (the parent had ended up inside the child).
bool insertChildNode(SObject& parent, SObject& child, std::int32_t index, bool dispatchEvents);
// The display API's removal of the child from its parent (the detached node
// noted for the player's teardown, its drawing caches freed); false when a
// removal of the child is under way already. keep: as for
// DisplayList::removeChild.
bool removeChildNodeFromParent(SObject& child, bool dispatchEvents, DisplayList::DrawnArea* keep = nullptr);

class ContainerClass final : public PlayerClassClosure {
 public:
  explicit ContainerClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012.
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
