// api/display/display_object_container.cpp: the container natives over the
// child list of the container's node, and the class object.
#include "api/display/display_object_container.h"

#include "api/display/display_api_services.h"
#include "api/display/display_class_objects.h"
#include "api/display/geom/geometry_objects.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/display/display_list.h"
#include "player/display/player_display_properties.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Implements the script-facing child operations of a container over the linked child nodes of its
// node. An edit validates its arguments first, then goes through insertChild or removeChildNode,
// which turn a false result of the shared insertChildNode and removeChildNodeFromParent into a
// script error. Work by index needs the node's index array refreshed beforehand, while searches by
// object or name walk the sibling links and do not. Lookups meant for scripts compare the running
// code's security context with the child's before handing it over; childAt, findChildByName and
// collectObjectsUnderPoint are the unchecked forms beneath them.
String* containerMessage(PlayerDudCore* core, const char* text) { return core->newStringUTF8CString(text != nullptr ? text : ""); }

// Hands the hit display objects to an Array, in the search's order.
class ArrayHitCollector final : public HitObjectCollector {
 public:
  explicit ArrayHitCollector(ArrayObject* array) : m_array(array) {}
  // The cast is unchecked, so the search must pass display objects and nothing else. Writing at
  // the current length appends, which keeps the order of the hits.
  void add(Vxgc::RCObject* displayObject) override {
    auto* object = static_cast<DisplayObject*>(displayObject);
    m_array->setUintProperty(m_array->getLength(), object->toAtom());
  }

 private:
  ArrayObject* m_array;
};

// Whether the running code may reach the content of the other context.
bool mayAccess(ScriptSecurityContext* caller, ScriptSecurityContext* other) {
  // Equal contexts pass without a query, two nulls included. A null caller facing a non-null
  // context is refused.
  return caller == other || (caller != nullptr && caller->canAccess(other, false));
}

}  // namespace

// ---- helpers ----

void ContainerObject::throwRangeError() {
  // Callers go on to use the index or the node straight after the test, so they depend on this not
  // returning.
  PlayerToplevel* toplevel = playerToplevel();
  playerCore()->throwPlayerError(toplevel->rangeErrorClass(), 2006);
}

// Must run before childCount or childAt is relied on: while kChildrenChanged is set, the array
// does not match the sibling links.
void ContainerObject::rebuildIfStale() {
  SObject* own = node();
  if (own != nullptr && (own->m_flags & SObject::kChildrenChanged)) own->rebuildChildArray();
}

void ContainerObject::checkInsertable(DisplayObject* child) {
  PlayerToplevel* toplevel = playerToplevel();
  // Null is ruled out first because the later checks dereference the child.
  toplevel->checkNull(child, "child");
  PlayerDudCore* core = playerCore();
  if (child == this) core->throwPlayerError(toplevel->argumentErrorClass(), 2024);
  SObject* childNode = child->node();
  // Refuses only a child that already has a parent, is an instance of the class behind
  // kDud1MovieClass and meets a player at SWF version 10 or higher. The same child without a
  // parent, or at version 9, passes.
  if (childNode != nullptr && childNode->parent() != nullptr &&
      toplevel->isPlayerClassInstance(child->toAtom(), kDud1MovieClass) && core->corePlayer() != nullptr &&
      core->corePlayer()->getSwfVersion() >= 10)
    core->throwPlayerError(toplevel->argumentErrorClass(), 2180);
}

void ContainerObject::checkNotAncestor(DisplayObject* child) {
  SObject* own = node();
  SObject* childNode = child->node();
  if (own == nullptr || childNode == nullptr) return;
  // Starts at the parent because checkInsertable has already refused the object itself. With A
  // holding B and B holding C, adding A to C visits B, then A, and throws; linking it would close
  // the tree into a loop.
  for (SObject* a = own->parent(); a != nullptr; a = a->parent()) {
    if (a == childNode) playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2150);
  }
}

bool insertChildNode(SObject& parent, SObject& child, std::int32_t index, bool dispatchEvents) {
  // A Shape draws for its parent's timeline.
  DisplayObject* object = DisplayObject::of(&child);
  // Set before the link is made, so the shape already carries the new parent's thread when
  // addChildAt runs.
  if (object != nullptr && object->playerToplevel()->isPlayerClassInstance(object->toAtom(), DisplayObject::kShapeClass))
    child.setThread(parent.thread());
  return DisplayList::addChildAt(child, &parent, index, dispatchEvents);
}

bool removeChildNodeFromParent(SObject& child, bool dispatchEvents, DisplayList::DrawnArea* keep) {
  // The services are reached through a display object: the child's, else
  // its parent's.
  DisplayObject* object = DisplayObject::of(&child);
  // Resolved before the removal, since afterwards the child may have no parent left to fall back
  // on.
  if (object == nullptr) object = DisplayObject::of(child.parent());
  if (!DisplayList::removeChild(child.player(), child, dispatchEvents, keep)) return false;
  // Tested again after the removal because listeners can run during it and may attach the child
  // elsewhere. Only a node that is still detached is noted.
  if (child.parent() == nullptr) {
    DisplayApiServices* services = object != nullptr ? DisplayApiServices::of(object->playerCore()) : nullptr;
    if (services != nullptr) services->noteDetachedNode(&child);
  }
  // Runs whether or not the child has found a new parent by now.
  child.freeRenderCacheTree(true);
  return true;
}

// Dereferences both nodes without a test, so callers must have ruled out null on either side.
void ContainerObject::insertChild(SObject* child, std::int32_t index) {
  if (!insertChildNode(*node(), *child, index, true))
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2150);
}

void ContainerObject::removeChildNode(SObject* child) {
  if (!removeChildNodeFromParent(*child, true)) playerCore()->throwPlayerError(playerToplevel()->errorClass(), 2094);
}

void ContainerObject::checkChildAccess(DisplayObject* child, const char* operation) {
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  ScriptSecurityContext* caller = running != nullptr ? running->securityContext() : nullptr;
  ScriptSecurityContext* target = child->securityContext();
  // With no code running the caller is null, and access then passes only if the child's context is
  // null too.
  if (mayAccess(caller, target)) return;
  PlayerDudCore* core = playerCore();
  // The message takes the operation, the caller's URL and the child's URL in that order;
  // containerMessage turns a null text into an empty string.
  core->throwPlayerError(playerToplevel()->securityErrorClass(), 2047, containerMessage(core, operation),
                         containerMessage(core, caller != nullptr ? caller->url() : nullptr),
                         containerMessage(core, target != nullptr ? target->url() : nullptr));
}

// ---- natives ----

void ContainerObject::ctor() {
  PlayerToplevel* toplevel = playerToplevel();
  // A subclass instance has traits of its own, so the comparison fails and its construction goes
  // on.
  if (traits() == toplevel->resolvePlayerClass(kPlayerClassId)) throwNotInstantiable(toplevel->playerClass(kPlayerClassId));
}

DisplayObject* ContainerObject::addChild(DisplayObject* child) {
  checkInsertable(child);
  rebuildIfStale();
  checkNotAncestor(child);
  SObject* own = node();
  // A missing node on either side is no error: the child is returned and nothing is linked.
  if (own == nullptr || child->node() == nullptr) return child;
  // Appends: with three children the index is 3, one past the last. A child already in this
  // container is still included in that count.
  insertChild(child->node(), own->childCount());
  return child;
}

DisplayObject* ContainerObject::addChildAt(DisplayObject* child, std::int32_t index) {
  checkInsertable(child);
  SObject* own = node();
  // Index 0 is valid even in an empty container, so it needs neither a fresh array nor the count.
  // For others the count itself is allowed: with three children 3 appends, while 4 and -1 throw.
  if (index != 0) {
    rebuildIfStale();
    if (index < 0 || own == nullptr || index > own->childCount()) throwRangeError();
  }
  // Follows the range test, so a bad index is reported ahead of an ancestor when both apply.
  checkNotAncestor(child);
  if (own == nullptr || child->node() == nullptr) return child;
  insertChild(child->node(), index);
  return child;
}

DisplayObject* ContainerObject::removeChild(DisplayObject* child) {
  playerToplevel()->checkNull(child, "child");
  SObject* own = node();
  SObject* childNode = child->node();
  // Compares the direct parent only, so a grandchild is refused although contains would accept it.
  if (own == nullptr || childNode == nullptr || childNode->parent() != own)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2025);
  removeChildNode(childNode);
  return child;
}

DisplayObject* ContainerObject::removeChildAt(std::int32_t index) {
  rebuildIfStale();
  SObject* own = node();
  if (own == nullptr || index < 0 || index >= own->childCount()) throwRangeError();
  SObject* childNode = own->childAt(index);
  if (childNode == nullptr) return nullptr;
  DisplayObject* child = of(childNode);
  if (child == nullptr || child->securityContext() == nullptr) return nullptr;
  // Checked before the removal, so a refused caller leaves the child list as it was.
  checkChildAccess(child, "removeChildAt");
  removeChildNode(childNode);
  return child;
}

std::int32_t ContainerObject::getChildIndex(DisplayObject* child) {
  playerToplevel()->checkNull(child, "child");
  SObject* own = node();
  SObject* childNode = child->node();
  std::int32_t i = 0;
  // Walks the sibling links rather than the index array, so no rebuild is needed, at a cost that
  // grows with the position. A child without a node never matches, because the loop ends at null,
  // and so reaches the throw.
  for (SObject* c = own != nullptr ? own->firstChild() : nullptr; c != nullptr; c = c->nextSibling(), ++i) {
    if (c == childNode) return i;
  }
  playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2025);
}

void ContainerObject::setChildIndex(DisplayObject* child, std::int32_t index) {
  playerToplevel()->checkNull(child, "child");
  rebuildIfStale();
  SObject* own = node();
  // Unlike addChildAt, the count itself is out of range here, as moving a child adds no position:
  // with three children the highest index is 2.
  if (own == nullptr || index < 0 || index >= own->childCount()) throwRangeError();
  SObject* childNode = child->node();
  if (childNode == nullptr || childNode->parent() != own)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2025);
  insertChild(childNode, index);
}

DisplayObject* ContainerObject::childAt(std::int32_t index) {
  rebuildIfStale();
  SObject* own = node();
  if (own == nullptr || index < 0 || index >= own->childCount()) throwRangeError();
  return of(own->childAt(index));
}

DisplayObject* ContainerObject::getChildAt(std::int32_t index) {
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  // Comes before the lookup, so without running code even a bad index gives null instead of a
  // range error.
  if (running == nullptr) return nullptr;
  DisplayObject* child = childAt(index);
  if (child == nullptr || child->securityContext() == nullptr) return nullptr;
  checkChildAccess(child, "getChildAt");
  return child;
}

SObject* ContainerObject::findChildByName(String* name) {
  SObject* own = node();
  if (own == nullptr) return nullptr;
  ScriptAtom value;
  // The name is converted to an interned atom once, which lets the loop compare atoms instead of
  // text.
  own->player().internScriptString(value, name);
  for (SObject* c = own->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->name() == value) return c;
  }
  return nullptr;
}

DisplayObject* ContainerObject::getChildByName(String* name) {
  playerToplevel()->checkNull(name, "name");
  SObject* found = findChildByName(name);
  if (found == nullptr) return nullptr;
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  DisplayObject* child = of(found);
  if (running == nullptr || child == nullptr || child->securityContext() == nullptr) return nullptr;
  // Only the first match is considered: if access to it is refused this throws, and later children
  // of the same name are not tried.
  checkChildAccess(child, "getChildByName");
  return child;
}

bool ContainerObject::contains(DisplayObject* child) {
  playerToplevel()->checkNull(child, "child");
  SObject* own = node();
  if (own == nullptr) return false;
  // Climbs from the child towards the root, so the cost depends on its depth and not on the size
  // of this subtree.
  for (SObject* n = child->node(); n != nullptr; n = n->parent()) {
    if (n == own) return true;
  }
  return false;
}

void ContainerObject::swapChildren(DisplayObject* child1, DisplayObject* child2) {
  // Both indexes are read before either move, since the first move shifts siblings. In A, B, C,
  // swapping A and C reads 0 and 2 and ends as C, B, A. These calls also reject a null or foreign
  // child before anything has moved.
  const std::int32_t index1 = getChildIndex(child1);
  const std::int32_t index2 = getChildIndex(child2);
  insertChild(child1->node(), index2);
  insertChild(child2->node(), index1);
}

void ContainerObject::swapChildrenAt(std::int32_t index1, std::int32_t index2) {
  DisplayObject* child1 = childAt(index1);
  DisplayObject* child2 = childAt(index2);
  // One child without a script object cancels the whole swap silently; a bad index has already
  // thrown in childAt.
  if (child1 == nullptr || child2 == nullptr) return;
  insertChild(child1->node(), index2);
  insertChild(child2->node(), index1);
}

std::int32_t ContainerObject::get_numChildren() {
  SObject* own = node();
  if (own == nullptr) return 0;
  rebuildIfStale();
  return own->childCount();
}

ArrayObject* ContainerObject::collectObjectsUnderPoint(PointObject* point) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(point, "point");
  ArrayObject* all = toplevel->newArray(0);
  // Each coordinate is truncated to whole pixels first.
  SPOINT p{wrapMul(vmpi::armToInt32(point->m_slots.x), 20), wrapMul(vmpi::armToInt32(point->m_slots.y), 20)};
  SObject* own = node();
  DisplayList* displayList = own != nullptr ? own->getDisplayList() : nullptr;
  if (displayList == nullptr) return all;
  CorePlayer& player = own->player();
  // The coordinates are now stage twips: 10.7 pixels was cut to 10 and became 200, not 214. The
  // root's transform takes them on towards device space.
  playerLocalToGlobal(player, displayList->root(), p, true);
  const std::int32_t a = displayList->antialias();
  // The search expects coordinates enlarged by the antialias factor: at factor 4, 50 becomes 200.
  const SPOINT device{wrapMul(p.x, a), wrapMul(p.y, a)};
  RenderTransform parent;
  // The search begins at this node, so its ancestors' transforms are combined beforehand;
  // otherwise a nested container would be tested away from where it is drawn.
  SObject::concatAncestorTransform(*own, parent.matrix);
  ArrayHitCollector collector(all);
  static_cast<void>(own->findObjectsAt(parent, device, false, &collector));
  // The layer records are released by hand, so any early return added after the search has to
  // release them too.
  parent.freeLayerRecords();
  return all;
}

ArrayObject* ContainerObject::getObjectsUnderPoint(PointObject* point) {
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  ScriptSecurityContext* caller = running != nullptr ? running->securityContext() : nullptr;
  ArrayObject* all = collectObjectsUnderPoint(point);
  ArrayObject* accessible = playerToplevel()->newArray(0);
  for (std::uint32_t i = 0; i < all->getLength(); ++i) {
    const Atom element = all->getUintProperty(i);
    auto* object = atom::pointer<DisplayObject>(element);
    // Objects the caller may not reach are dropped without an error, and the rest keep their
    // order.
    if (mayAccess(caller, object->securityContext()))
      accessible->setUintProperty(accessible->getLength(), element);
  }
  return accessible;
}

bool ContainerObject::areInaccessibleObjectsUnderPoint(PointObject* point) {
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  ScriptSecurityContext* caller = running != nullptr ? running->securityContext() : nullptr;
  ArrayObject* all = collectObjectsUnderPoint(point);
  for (std::uint32_t i = 0; i < all->getLength(); ++i) {
    auto* object = atom::pointer<DisplayObject>(all->getUintProperty(i));
    // Stops at the first object out of reach and reveals only that one exists, not which.
    if (!mayAccess(caller, object->securityContext())) return true;
  }
  return false;
}

// ---- the class object ----

Atom ContainerClass::construct(std::int32_t, Atom*) { throwNotInstantiable(this); }

ScriptObject* ContainerClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The context is obtained before the allocation, so a throw here leaves no half-built object
  // behind.
  ScriptSecurityContext* context =
      prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId, ContainerObject::kPlayerClassId});
  return new (allocScriptObject(ivtable, sizeof(ContainerObject))) ContainerObject(ivtable, prototype, context);
}

}  // namespace zemplar
