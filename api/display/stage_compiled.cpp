// api/display/stage_compiled.cpp: the compiled half of sprax.display.Stage.
// A stage is no ordinary display object: the properties it does not have
// throw IllegalOperationError 2071, the container operations and listener
// registration first require access to the stage's owner, and the focus,
// orientation and aspect-ratio entry points check their names before the
// natives act.
#include <string_view>

#include "api/display/display_object.h"
#include "api/display/interactive_object.h"
#include "api/display/stage_object.h"
#include "api/events/event_dispatcher_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::MethodEnv;
using zemplar::StageObject;
using zemplar::String;

namespace {

// Script calls on a Stage enter here: an entry point links a CompiledFrame, tests self through
// checkedStage, and then passes the call to StageObject, answers it or throws. The frame is linked
// before the test so that an error thrown by the test already has the method on the call chain.
// Setters for properties a stage lacks share one path through refuse, which ignores the value.
// Container and listener calls run requireOwnerPermissions before the native sees its arguments,
// so a refused caller changes nothing. Entry points that take a fixed set of names compare them
// here, because the natives behind them pass the string on unchecked.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;

// Callers use the result, or self, without another test, so aotThrowNullReference must not return.
// The check has to come before the first use of self in an entry point.
StageObject* checkedStage(MethodEnv* env, StageObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// IllegalOperationError 2071: the Stage does not have the property.
[[noreturn]] void throwNotOnStage(StageObject* self) {
  // The error class is looked up through the stage's own toplevel, so self must have passed
  // checkedStage before this runs.
  zemplar::PlayerToplevel* toplevel = self->playerToplevel();
  self->playerCore()->throwPlayerError(toplevel->playerClass(kIllegalOperationErrorClass), 2071);
}

// ArgumentError 2004 (Stage.kInvalidParamError), without a parameter name.
[[noreturn]] void throwInvalidParam(StageObject* self) {
  // The error does not say which argument was bad; assignFocus, setOrientation and setAspectRatio
  // share it.
  self->playerCore()->throwPlayerError(self->playerToplevel()->argumentErrorClass(), 2004);
}

// The refused members: the method frame stays linked while the error is
// thrown.
void refuse(MethodEnv* env, StageObject* self) {
  // The frame is a local of this function, and it is unlinked when the exception unwinds through
  // it. The setters below therefore need no frame of their own.
  const zemplar::CompiledFrame frame(env);
  throwNotOnStage(checkedStage(env, self));
}

// Whether the string is one of the names (null matches none).
template <std::size_t N>
bool isOneOf(String* value, const std::string_view (&names)[N]) {
  // Returning early keeps a null string away from the UTF-8 conversion and makes the callers treat
  // null as an invalid name.
  if (value == nullptr) return false;
  // The view below points into this temporary's buffer, so the temporary has to stay in scope
  // until the comparisons are done.
  const zemplar::TempUtf8String text(value);
  const std::string_view given(text.c_str(), std::size_t(text.length()));
  for (std::string_view name : names) {
    // The match is exact and depends on case: "top" is accepted as a direction, while "Top" and
    // "top " are not.
    if (given == name) return true;
  }
  return false;
}

}  // namespace

// No name is checked here, since StageObject::set_displayState converts the string through its own
// table and also makes the permission checks.
void sprax_display_Stage::set_displayState(MethodEnv* env, StageObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  checkedStage(env, self)->set_displayState(value);
}

// The direction must be one of FocusDirection's TOP, BOTTOM and NONE.
void sprax_display_Stage::assignFocus(MethodEnv* env, StageObject* self, zemplar::InteractiveObject* objectToFocus,
                                      String* direction) {
  const zemplar::CompiledFrame frame(env);
  // The result is dropped on purpose: the call is made for its null check, and self is used
  // directly afterwards.
  checkedStage(env, self);
  static constexpr std::string_view kDirections[] = {"top", "bottom", "none"};
  // The direction is checked before the focus moves, so a bad or null direction leaves the old
  // focus in place and sends no focus events. A null objectToFocus is let through, and
  // _assignFocus takes it as clearing the focus.
  if (!isOneOf(direction, kDirections)) throwInvalidParam(self);
  self->_assignFocus(objectToFocus, direction);
}

// The answer is null for every stage, without reading the window that StageObject holds and
// without an owner check. A null self still raises the null reference error.
zemplar::WindowObject* sprax_display_Stage::get_nativeWindow(MethodEnv* env, StageObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkedStage(env, self);
  return nullptr;
}

void sprax_display_Stage::setOrientation(MethodEnv* env, StageObject* self, String* newOrientation) {
  const zemplar::CompiledFrame frame(env);
  checkedStage(env, self);
  // These four names are the whole accepted set. A string such as "unknown" raises error 2004 and
  // does not reach the view client.
  static constexpr std::string_view kOrientations[] = {"default", "rotatedLeft", "rotatedRight", "upsideDown"};
  if (!isOneOf(newOrientation, kOrientations)) throwInvalidParam(self);
  // The native returns silently when the stage has no view client, so a valid name can still have
  // no effect.
  self->set__orientation(newOrientation);
}

// Two names are accepted, compared exactly; anything else, null included, raises error 2004 before
// the native is called.
void sprax_display_Stage::setAspectRatio(MethodEnv* env, StageObject* self, String* newAspectRatio) {
  const zemplar::CompiledFrame frame(env);
  checkedStage(env, self);
  static constexpr std::string_view kAspectRatios[] = {"portrait", "landscape"};
  if (!isOneOf(newAspectRatio, kAspectRatios)) throwInvalidParam(self);
  self->set__aspectRatio(newAspectRatio);
}

// ---- properties a stage does not have ----

void sprax_display_Stage::set_name(MethodEnv* env, StageObject* self, String*) { refuse(env, self); }
// The parameter is unnamed because the value plays no part: setting null or the current value is
// refused just like any other.
void sprax_display_Stage::set_mask(MethodEnv* env, StageObject* self, zemplar::DisplayObject*) { refuse(env, self); }
void sprax_display_Stage::set_visible(MethodEnv* env, StageObject* self, bool) { refuse(env, self); }
void sprax_display_Stage::set_x(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_y(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_z(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_scaleX(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_scaleY(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_scaleZ(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_rotation(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_rotationX(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_rotationY(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_rotationZ(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_alpha(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_cacheAsBitmap(MethodEnv* env, StageObject* self, bool) { refuse(env, self); }
void sprax_display_Stage::set_opaqueBackground(MethodEnv* env, StageObject* self, zemplar::Atom) { refuse(env, self); }
void sprax_display_Stage::set_scrollRect(MethodEnv* env, StageObject* self, zemplar::RectangleObject*) { refuse(env, self); }
void sprax_display_Stage::set_filters(MethodEnv* env, StageObject* self, zemplar::ArrayObject*) { refuse(env, self); }
void sprax_display_Stage::set_blendMode(MethodEnv* env, StageObject* self, String*) { refuse(env, self); }
void sprax_display_Stage::set_transform(MethodEnv* env, StageObject* self, zemplar::TransformObject*) { refuse(env, self); }
void sprax_display_Stage::set_accessibilityProperties(MethodEnv* env, StageObject* self, zemplar::ScriptObject*) { refuse(env, self); }
void sprax_display_Stage::set_scale9Grid(MethodEnv* env, StageObject* self, zemplar::RectangleObject*) { refuse(env, self); }
// Refusal covers the interactive properties as well, but not mouseChildren, whose setter further
// down works for callers with access to the owner.
void sprax_display_Stage::set_tabEnabled(MethodEnv* env, StageObject* self, bool) { refuse(env, self); }
void sprax_display_Stage::set_tabIndex(MethodEnv* env, StageObject* self, std::int32_t) { refuse(env, self); }
void sprax_display_Stage::set_focusRect(MethodEnv* env, StageObject* self, zemplar::Atom) { refuse(env, self); }
void sprax_display_Stage::set_mouseEnabled(MethodEnv* env, StageObject* self, bool) { refuse(env, self); }
void sprax_display_Stage::set_accessibilityImplementation(MethodEnv* env, StageObject* self, zemplar::ScriptObject*) { refuse(env, self); }
// Only writing is refused for width and height; their getters below return the native values after
// the owner check.
void sprax_display_Stage::set_width(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_height(MethodEnv* env, StageObject* self, double) { refuse(env, self); }
void sprax_display_Stage::set_contextMenu(MethodEnv* env, StageObject* self, zemplar::MenuObject*) { refuse(env, self); }
// Here a read is refused, not a write.
zemplar::TextSnapshotObject* sprax_display_Stage::get_textSnapshot(MethodEnv* env, StageObject* self) {
  refuse(env, self);
  // Control does not get this far, because refuse throws. The statement is there because refuse is
  // not declared noreturn and the function must return a value.
  return nullptr;
}

// ---- the container's operations, for code that may access the owner ----

zemplar::DisplayObject* sprax_display_Stage::addChild(MethodEnv* env, StageObject* self,
                                                      zemplar::DisplayObject* child) {
  const zemplar::CompiledFrame frame(env);
  // The check throws SecurityError 2070 for a caller without access, before the child is looked
  // at. Calling it through checkedStage also fixes the order: a null stage is reported before a
  // lack of access.
  checkedStage(env, self)->requireOwnerPermissions();
  return self->addChild(child);
}

zemplar::DisplayObject* sprax_display_Stage::addChildAt(MethodEnv* env, StageObject* self,
                                                        zemplar::DisplayObject* child, std::int32_t index) {
  const zemplar::CompiledFrame frame(env);
  // The index is passed on as it came; access is settled first, so a caller without it gets the
  // security error whatever the index is.
  checkedStage(env, self)->requireOwnerPermissions();
  return self->addChildAt(child, index);
}

void sprax_display_Stage::setChildIndex(MethodEnv* env, StageObject* self, zemplar::DisplayObject* child,
                                        std::int32_t index) {
  const zemplar::CompiledFrame frame(env);
  // Reordering needs the same access as adding, though the child is already on the stage.
  checkedStage(env, self)->requireOwnerPermissions();
  self->setChildIndex(child, index);
}

void sprax_display_Stage::addEventListener(MethodEnv* env, StageObject* self, String* type,
                                           zemplar::FunctionObject* listener, bool useCapture,
                                           std::int32_t priority, bool useWeakReference) {
  const zemplar::CompiledFrame frame(env);
  // The access check precedes registration, so a refused caller leaves no listener behind.
  checkedStage(env, self)->requireOwnerPermissions();
  self->scriptAddEventListener(type, listener, useCapture, priority, useWeakReference);
}

bool sprax_display_Stage::dispatchEvent(MethodEnv* env, StageObject* self, zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  checkedStage(env, self)->requireOwnerPermissions();
  // The call goes to the EventDispatcher's compiled entry point with the same env, not to a native
  // of the stage as in the neighbouring methods. Anything that entry does for ordinary dispatchers
  // therefore applies here too.
  return sprax_events_EventDispatcher::dispatchEvent(env, self, event);
}

bool sprax_display_Stage::hasEventListener(MethodEnv* env, StageObject* self, String* type) {
  const zemplar::CompiledFrame frame(env);
  // Even a question about listeners needs access, so a caller without it gets an error and not a
  // false that could be taken for an answer.
  checkedStage(env, self)->requireOwnerPermissions();
  return self->hasEventListener(type);
}

bool sprax_display_Stage::willTrigger(MethodEnv* env, StageObject* self, String* type) {
  const zemplar::CompiledFrame frame(env);
  // The same rule as for hasEventListener holds here: access is checked before the answer is
  // worked out.
  checkedStage(env, self)->requireOwnerPermissions();
  return self->willTrigger(type);
}

double sprax_display_Stage::get_width(MethodEnv* env, StageObject* self) {
  const zemplar::CompiledFrame frame(env);
  // Reading the size needs owner access, although nothing is changed.
  checkedStage(env, self)->requireOwnerPermissions();
  return self->get_width();
}

double sprax_display_Stage::get_height(MethodEnv* env, StageObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkedStage(env, self)->requireOwnerPermissions();
  return self->get_height();
}

bool sprax_display_Stage::get_mouseChildren(MethodEnv* env, StageObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkedStage(env, self)->requireOwnerPermissions();
  return self->get_mouseChildren();
}

void sprax_display_Stage::set_mouseChildren(MethodEnv* env, StageObject* self, bool value) {
  const zemplar::CompiledFrame frame(env);
  // This setter is allowed where set_mouseEnabled is refused, but the caller needs access to the
  // owner.
  checkedStage(env, self)->requireOwnerPermissions();
  self->set_mouseChildren(value);
}

std::int32_t sprax_display_Stage::get_numChildren(MethodEnv* env, StageObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The child count is also kept from callers without access to the owner.
  checkedStage(env, self)->requireOwnerPermissions();
  return self->get_numChildren();
}

}  // namespace aot::player
