// api/display/display_object.cpp: the display object itself: construction
// over a pending node, the abstract-base test, the numbered properties in
// 2D (the player's routines) and 3D (the node's 3D matrix and its
// decomposition), name, parent, root, stage, mask, and the display side of
// the event dispatcher.
#include "api/display/display_object.h"

#include <cassert>
#include <cmath>

#include "api/display/display_object_container.h"
#include "api/display/geom/matrix_3d_object.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/display/display_list.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "render/geom/matrix4x4.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_3d.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Puts a script object in front of one display-list node and turns property reads and writes into
// work on that node. A numbered property of a 2D node goes to the player's routines; once the node
// has a Surface3D, position, size, rotation and scale come from its 3D matrix instead. That
// surface also caches angles and scales, and m_decomposed tells whether they still match the
// matrix: reads decompose on demand, while writes change the cache and rebuild the matrix from it.
// Tree queries and the dispatcher hooks walk the nodes and map each back to its object with of().
constexpr std::uint32_t kDisplayIllegalOperationClass = 0;
constexpr double kDisplayRadiansPerDegree = 0.017453292519943295;

bool isRootKind(std::int32_t type) { return type == kCharScriptSprite || type == kCharRootClip; }

// Relies on kZ to kRotationZ being the unbroken run 22 to 25. Plain kRotation (10) lies outside
// it, so setting it leaves a 2D node 2D; kScaleZ (26) is handled by setScaledDisplayProperty.
bool is3DNumber(std::int32_t number) { return number >= DisplayObject::kZ && number <= DisplayObject::kRotationZ; }

// The String of a text for an error message.
String* displayObjectMessage(PlayerDudCore* core, const char* text) {
  return core->newStringUTF8CString(text != nullptr ? text : "");
}

}  // namespace

// ---- construction ----

DisplayObject::DisplayObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
    : EventDispatcherObject(ivtable, prototype), m_securityContext(securityContext) {
  // The events API reaches display objects through their ScriptObject
  // address (asScriptObject).
  assert(static_cast<const void*>(static_cast<ScriptObject*>(this)) == static_cast<const void*>(this) &&
         "a display object begins with its ScriptObject");
  PlayerDudCore* core = playerCore();
  if (auto* pending = static_cast<SObject*>(core->stageCharacter())) {
    m_node = pending;
    m_flags |= kTimelinePlaced;
    pending->setDisplayObject(this);
    // The pending node is taken once: if the slot stayed filled, the next display object
    // constructed would adopt the same node.
    core->setStageCharacter(nullptr);
  }
  m_flags = (m_flags | kMouseEnabled | kMouseChildren) & ~kDoubleClickEnabled;
  if (playerToplevel()->isPlayerClassInstance(toAtom(), kMovieClipClass)) m_flags |= kIsMovieClip;
}

// The node is not touched: a node that outlives its object holds it only
// weakly (its weak reference clears itself), and one that dies with it may
// be finalised already.
DisplayObject::~DisplayObject() {
  m_accessibilityProperties = nullptr;
  m_blendShader = nullptr;
  m_node = nullptr;
  m_flags = 0;
  m_securityContext = nullptr;
}

std::uint32_t DisplayObject::bytesUsed() const {
  return EventDispatcherObject::bytesUsed() + (m_node != nullptr ? kNodeBytes : 0);
}

// Walks up from the class's immediate base, skipping bases that are not built in; the first
// built-in one decides the outcome. A script class that extends the abstract class, even through
// other script classes, raises the error, while one whose nearest built-in base is some other
// class returns at once, although the abstract class may sit further up.
void DisplayObject::checkAbstractBase(VTable* ivtable, std::uint32_t classId) {
  auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
  Traits* abstractBase = toplevel->resolvePlayerClass(classId);
  Traits* own = ivtable->traits();
  for (Traits* base = own->base(); base != nullptr; base = base->base()) {
    if ((base->flags() & Traits::kBuiltinPool) == 0) continue;
    if (base != abstractBase || own->pool() == abstractBase->pool()) return;
    PlayerDudCore* core = toplevel->playerCore();
    const Multiname name(own->ns(), own->name());
    core->throwPlayerError(toplevel->argumentErrorClass(), 2012, core->multinameToString(&name));
  }
}

// Sets both directions of the link. Passing null clears only this object's side; the node it held
// before is not told.
void DisplayObject::bindNode(SObject* node) {
  m_node = node;
  if (node != nullptr) node->setDisplayObject(this);
}

DisplayObject* DisplayObject::of(SObject* node) {
  return node != nullptr ? static_cast<DisplayObject*>(node->getDisplayObject()) : nullptr;
}

CorePlayer* DisplayObject::nodePlayer() const {
  SObject* node = m_node;
  return node != nullptr ? &node->player() : nullptr;
}

void DisplayObject::throwError(ClassClosure* errorClass, std::int32_t id, const char* argument) {
  PlayerDudCore* core = playerCore();
  // Without an argument the error gets a null String, not an empty one.
  core->throwPlayerError(errorClass, id, argument != nullptr ? displayObjectMessage(core, argument) : nullptr);
}

// ---- 3D transforms ----

Surface3D* DisplayObject::ensureTransform3D(bool invalidate) {
  SObject* node = m_node;
  if (node == nullptr) return nullptr;
  if (!node->hasMatrix3D()) {
    // The 2D matrix (translation included) becomes the 3D matrix with z
    // scale 1, and the 2D matrix the identity.
    Surface3D& state = node->ensureMatrix3D(true);
    // The matrix has just taken over the 2D values, so cached angles and scales no longer describe
    // it; the next read of one decomposes again.
    state.m_decomposed = false;
    matrixSetIdentity(node->m_matrix, node->player().usesSwf8Rules());
    node->m_flags |= SObject::kScriptControlled;
  }
  if (invalidate) {
    node->invalidate(SObject::kContentChanged);
    node->m_flags |= SObject::kScriptControlled;
  }
  return node->surface3D();
}

coreplayer::Surface* DisplayObject::ensureSurface() {
  SObject* node = m_node;
  return node != nullptr ? &node->ensureDrawSurface() : nullptr;
}

// Called after a 3D property has been written, so that a Matrix3D attached to the node picks up
// the new values. Nodes without one are left as they are.
void DisplayObject::refreshAttachedMatrix3D() {
  SObject* node = m_node;
  if (node == nullptr) return;
  if (auto* matrix = static_cast<Matrix3DObject*>(node->extra().matrix3DObject)) matrix->readFromDisplay();
}

// On failure the cache keeps its earlier contents, so callers have to choose their own fallback.
// The matrix itself is not changed here.
bool DisplayObject::decompose3D(Surface3D& state) {
  Vector4 translation, angles, scale;
  if (!state.m_matrix.decomposeEuler(translation, angles, scale)) return false;
  const double radians[3] = {angles.x, angles.y, angles.z};
  const double scales[3] = {scale.x, scale.y, scale.z};
  state.setRotationScale(radians, scales);
  return true;
}

// Each step is prepended, so the last one applies first: a point is scaled, then turned about x, y
// and z. Changing the order of the calls would give a different orientation for the same angles.
// The translation is put aside first because the matrix is reset before it is rebuilt.
void DisplayObject::recompose3D(Surface3D& state) {
  Matrix4x4& m = state.m_matrix;
  const float tx = m.m[3][0], ty = m.m[3][1], tz = m.m[3][2];
  m.setDiagonal(1.0f);
  // The cache holds degrees. The product is narrowed to float and widened again, so 90 degrees
  // becomes about 1.57079637 rather than the full double value.
  const auto radians = [](double degrees) { return double(float(degrees * kDisplayRadiansPerDegree)); };
  m.prependAxisRotation(Matrix4x4::kAxisZ, radians(state.m_rotationZ));
  m.prependAxisRotation(Matrix4x4::kAxisY, radians(state.m_rotationY));
  m.prependAxisRotation(Matrix4x4::kAxisX, radians(state.m_rotationX));
  static_cast<void>(
      m.prependScale(float(state.m_scaleX), float(state.m_scaleY), float(state.m_scaleZ), false));
  m.m[3][0] = tx;
  m.m[3][1] = ty;
  m.m[3][2] = tz;
}

// ---- numbered properties ----

double DisplayObject::getDisplayProperty(std::int32_t number) {
  SObject* node = m_node;
  // An object without a node answers 0 for every number.
  if (node == nullptr) return 0;
  Surface3D* state = node->surface3D();
  if (state == nullptr) return playerGetProperty(node->player(), node, number);
  switch (number) {
    // The matrix translation is in twips, 20 to the pixel: 100 in m[3][0] reads as x = 5.
    case kX: return state->m_matrix.m[3][0] / 20.0f;
    case kY: return state->m_matrix.m[3][1] / 20.0f;
    case kZ: return state->m_matrix.m[3][2] / 20.0f;
    case kWidth:
    case kHeight: {
      SRECT bounds;
      // Size is measured from the transformed bounds, so rotation affects it. With xmin 100 and
      // xmax 2100 the width is 2000 / 20 = 100. Empty bounds are answered before the subtraction,
      // as their edges give no meaningful size.
      node->getBoundsInWorld(bounds, false, false);
      if (rectIsEmpty(bounds)) return 0;
      return number == kWidth ? (double(bounds.xmax) - bounds.xmin) / 20.0 : (double(bounds.ymax) - bounds.ymin) / 20.0;
    }
    case kRotation:
    case kRotationX:
    case kRotationY:
    case kRotationZ:
      // Angles are extracted only when asked for and stale. In 3D, plain rotation means rotation
      // about z, so kRotation falls through to m_rotationZ.
      if (!state->m_decomposed && !decompose3D(*state)) return 0;
      if (number == kRotationX) return state->m_rotationX;
      if (number == kRotationY) return state->m_rotationY;
      return state->m_rotationZ;
    default: return playerGetProperty(node->player(), node, number);
  }
}

double DisplayObject::getScaledDisplayProperty(std::int32_t number) {
  SObject* node = m_node;
  if (node == nullptr) return 0;
  Surface3D* state = node->surface3D();
  // Alpha is not part of the matrix, so it goes to the player's table even for a 3D node.
  if (state != nullptr && number != kAlpha) {
    // A matrix that cannot be decomposed reports scale 1, whereas its rotations read as 0.
    if (!state->m_decomposed && !decompose3D(*state)) return 1.0;
    if (number == kScaleX) return state->m_scaleX;
    if (number == kScaleY) return state->m_scaleY;
    return state->m_scaleZ;
  }
  if (number == kScaleZ) return 1.0;
  // The player's table holds scales and alpha as percentages, scripts see fractions: 50 reads as
  // 0.5.
  return playerGetProperty(node->player(), node, number) / 100.0;
}

bool DisplayObject::getBooleanDisplayProperty(std::int32_t number) {
  SObject* node = m_node;
  return node != nullptr && playerGetProperty(node->player(), node, number) != 0.0;
}

void DisplayObject::setBooleanDisplayProperty(std::int32_t number, bool value) {
  SObject* node = m_node;
  if (node != nullptr) playerSetProperty(node->player(), node, number, value ? 1.0 : 0.0);
}

void DisplayObject::setDisplayProperty(std::int32_t number, double value) {
  SObject* node = m_node;
  if (node == nullptr) return;
  // Writing z or one of the 3D rotations turns a 2D node into a 3D one; x, y, width, height and
  // rotation do not.
  if (is3DNumber(number) && !node->hasMatrix3D()) static_cast<void>(ensureTransform3D(true));
  if (!node->hasMatrix3D()) {
    playerSetProperty(node->player(), node, number, value);
    return;
  }
  // The node is 3D by now, so this call serves to mark it changed before the write, also when it
  // was 3D all along.
  static_cast<void>(ensureTransform3D(true));
  set3DProperty(number, value);
  refreshAttachedMatrix3D();
}

void DisplayObject::set3DProperty(std::int32_t number, double value) {
  SObject* node = m_node;
  Surface3D& state = *node->surface3D();
  // NaN would otherwise spread through the matrix, so x = NaN moves the object to 0.
  if (std::isnan(value)) value = 0;
  Matrix4x4& m = state.m_matrix;
  switch (number) {
    case kX: m.m[3][0] = float(value * 20.0); break;
    case kY: m.m[3][1] = float(value * 20.0); break;
    case kZ: m.m[3][2] = float(value * 20.0); break;
    case kRotation:
    case kRotationX:
    case kRotationY:
    case kRotationZ:
      // The rebuild uses all the cached angles and scales, so they must match the matrix before
      // one is replaced; stale ones would overwrite the rest of the transform.
      if (!state.m_decomposed) static_cast<void>(decompose3D(state));
      if (number == kRotationX) {
        state.m_rotationX = value;
      } else if (number == kRotationY) {
        state.m_rotationY = value;
      } else {
        state.m_rotationZ = value;
      }
      recompose3D(state);
      break;
    case kWidth:
    case kHeight: {
      // A text field's size is set by the player's routine instead of by scaling its matrix.
      if (node->m_characterType == kCharEditText) {
        playerSetProperty(node->player(), node, number, value);
        return;
      }
      // Decomposes even when the cache is marked current, since the kept scales are read from it
      // next. A matrix that fails here is left unchanged.
      if (!decompose3D(state)) return;
      const double kept[2] = {state.m_scaleX, state.m_scaleY};
      // The matrix is rebuilt at scale 1 for a moment so that the bounds below give the unscaled
      // size, with rotation still in effect.
      state.m_scaleX = state.m_scaleY = state.m_scaleZ = 1.0;
      recompose3D(state);
      SRECT bounds;
      node->getBoundsInWorld(bounds, false, false);
      const double unscaled =
          rectIsEmpty(bounds) ? 0 : (number == kWidth ? double(bounds.xmax) - bounds.xmin : double(bounds.ymax) - bounds.ymin);
      // Setting width 50 on content 2000 twips wide gives 50 * 20 / 2000 = 0.5. Content without
      // extent gets scale 0, which avoids a division by zero.
      const double scale = unscaled == 0 ? 0 : value * 20.0 / unscaled;
      state.m_scaleX = number == kWidth ? scale : kept[0];
      state.m_scaleY = number == kHeight ? scale : kept[1];
      recompose3D(state);
      // Makes the next read of an angle or scale take it from the matrix again instead of from the
      // values just used.
      state.m_decomposed = false;
      if (DisplayList* displayList = node->getDisplayList()) {
        SObject* focus = displayList->m_focusObject;
        // The focus rectangle surrounds an object inside the resized node, so its old outline no
        // longer fits.
        if (focus != nullptr && focus->isDescendantOf(node)) displayList->invalidateFocusRect(nullptr);
      }
      break;
    }
    // Numbers without a 3D meaning go to the player's routine and return before the surface's
    // redraw mark.
    default: playerSetProperty(node->player(), node, number, value); return;
  }
  if (state.m_owner != nullptr) state.m_owner->m_redraw = true;
}

void DisplayObject::setScaledDisplayProperty(std::int32_t number, double value) {
  SObject* node = m_node;
  if (node == nullptr) return;
  // Setting scaleZ is the one scale write that turns a 2D node 3D, even when the value is 1.
  if (number == kScaleZ && !node->hasMatrix3D()) static_cast<void>(ensureTransform3D(true));
  Surface3D* state = node->surface3D();
  if (state == nullptr || number == kAlpha) {
    playerSetProperty(node->player(), node, number, value * 100.0);
    return;
  }
  // A scale of 0 would flatten an axis and lose its direction, so no later decomposition could
  // recover the rotation. NaN and tiny values of either sign become the positive minimum.
  if (std::isnan(value) || std::fabs(value) < kMinimumScale3D) value = kMinimumScale3D;
  if (!state->m_decomposed && !decompose3D(*state)) return;
  if (number == kScaleX) {
    state->m_scaleX = value;
  } else if (number == kScaleY) {
    state->m_scaleY = value;
  } else {
    state->m_scaleZ = value;
  }
  recompose3D(*state);
  if (state->m_owner != nullptr) state->m_owner->m_redraw = true;
  // Unlike setDisplayProperty, this path does not run ensureTransform3D on a node that is already
  // 3D, so it marks the change itself.
  node->invalidate(SObject::kContentChanged);
  node->m_flags |= SObject::kScriptControlled;
  refreshAttachedMatrix3D();
}

// ---- name, parent, root, stage, mask ----

String* DisplayObject::get_name() {
  SObject* node = m_node;
  if (node == nullptr) return nullptr;
  const std::uint32_t kind = node->name().kind();
  // A name atom of another kind, such as undefined, reads as null instead of being converted to
  // text.
  if (kind != ScriptAtom::kString && kind != ScriptAtom::kInternedString) return nullptr;
  PlayerDudCore* core = playerCore();
  String* text = core->newStringFromRep(node->name().stringRep());
  return text != nullptr ? core->internString(text) : nullptr;
}

void DisplayObject::set_name(String* name) {
  PlayerToplevel* toplevel = playerToplevel();
  // Comes before the node test, so a null name raises even on an object without a node.
  toplevel->checkNull(name, "name");
  SObject* node = m_node;
  if (node == nullptr) return;
  if (m_flags & kTimelinePlaced) throwError(toplevel->playerClass(kDisplayIllegalOperationClass), 2078);
  ScriptAtom value;
  node->player().internScriptString(value, name);
  // The name is interned first, then compared, so assigning the present name again does not reach
  // setName.
  if (!(value == node->name())) node->setName(value);
}

ContainerObject* DisplayObject::get_parent() {
  SObject* node = m_node;
  if (node == nullptr) return nullptr;
  PlayerCodeContext* running = playerCore()->currentCodeContext();
  SObject* parentNode = node->parent();
  DisplayObject* parent = of(parentNode);
  if (running == nullptr || parent == nullptr) return nullptr;
  PlayerToplevel* toplevel = playerToplevel();
  if (!toplevel->isPlayerClassInstance(parent->toAtom(), kContainerClass)) return nullptr;
  auto* container = static_cast<ContainerObject*>(parent);
  const DisplayList* displayList = parentNode->getDisplayList();
  // The display list's root is returned before the security contexts are looked at.
  if (displayList != nullptr && displayList->root() == parentNode) return container;
  ScriptSecurityContext* parentContext = parent->securityContext();
  // A parent without a security context reads as no parent, not as an error.
  if (parentContext == nullptr) return nullptr;
  ScriptSecurityContext* caller = running->securityContext();
  if (caller != nullptr && caller != parentContext && !caller->canAccess(parentContext, true)) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(toplevel->securityErrorClass(), 2047, displayObjectMessage(core, "parent"),
                           displayObjectMessage(core, caller->url()), displayObjectMessage(core, parentContext->url()));
  }
  return container;
}

DisplayObject* DisplayObject::get_root() {
  for (SObject* n = m_node; n != nullptr; n = n->parent()) {
    // The first root-kind node ends the search: if its object is missing or of the wrong class the
    // answer is null, and nodes further up are not tried.
    if (!isRootKind(n->m_characterType)) continue;
    DisplayObject* root = of(n);
    if (root == nullptr || !playerToplevel()->isPlayerClassInstance(root->toAtom(), kPlayerClassId)) return nullptr;
    return root;
  }
  return nullptr;
}

StageObject* DisplayObject::get_stage() {
  SObject* node = m_node;
  const DisplayList* displayList = node != nullptr ? node->getDisplayList() : nullptr;
  if (displayList == nullptr) return nullptr;
  SObject* stageNode = displayList->root();
  DisplayObject* stage = of(stageNode);
  if (stage == nullptr || !playerToplevel()->isPlayerClassInstance(stage->toAtom(), kStageClass)) return nullptr;
  // Having a display list does not prove that the node is in the tree, as a detached node may have
  // one too; only a parent chain that reaches the stage node counts. The stage itself matches on
  // the first step.
  for (SObject* n = node; n != nullptr; n = n->parent()) {
    if (n == stageNode) return static_cast<StageObject*>(stage);
  }
  return nullptr;
}

DisplayObject* DisplayObject::get_mask() {
  SObject* node = m_node;
  // A node that serves as a mask answers null, whatever its partner link holds.
  if (node == nullptr || (node->m_flags & SObject::kIsMask)) return nullptr;
  return of(node->extra().maskPartner);
}

void DisplayObject::set_mask(DisplayObject* mask) {
  SObject* node = m_node;
  if (node == nullptr) return;
  static_cast<void>(node->setMask(mask != nullptr ? mask->node() : nullptr));
}

// ---- the display side of the dispatcher ----

EventDispatcherObject* DisplayObject::displayParent() {
  SObject* node = m_node;
  return node != nullptr ? of(node->parent()) : nullptr;
}

EventDispatcherObject* DisplayObject::displayStage() { return get_stage(); }

EventDispatcherObject* DisplayObject::firstDisplayChild() {
  SObject* node = m_node;
  // Children without a script object are passed over, as they are in nextDisplaySibling, so a walk
  // using both meets only nodes that have one.
  for (SObject* child = node != nullptr ? node->firstChild() : nullptr; child != nullptr; child = child->nextSibling()) {
    if (DisplayObject* object = of(child)) return object;
  }
  return nullptr;
}

EventDispatcherObject* DisplayObject::nextDisplaySibling() {
  SObject* node = m_node;
  for (SObject* sibling = node != nullptr ? node->nextSibling() : nullptr; sibling != nullptr;
       sibling = sibling->nextSibling()) {
    if (DisplayObject* object = of(sibling)) return object;
  }
  return nullptr;
}

void DisplayObject::localToGlobal(SPOINT& twips) {
  // Converts the point in place, in twips; without a node it stays as it was.
  if (CorePlayer* player = nodePlayer()) playerLocalToGlobal(*player, m_node, twips, false);
}

void DisplayObject::globalToLocal(SPOINT& twips) {
  if (CorePlayer* player = nodePlayer()) playerGlobalToLocal(*player, m_node, twips, false);
}

CoreDisplayList* DisplayObject::getDisplayList() {
  SObject* node = m_node;
  return node != nullptr ? node->getDisplayList() : nullptr;
}

}  // namespace zemplar
