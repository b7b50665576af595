// api/display/display_compiled.cpp: the compiled halves of DisplayObject,
// InteractiveObject, DisplayObjectContainer, Shape, Sprite, Stage and
// SimpleButton: their constructors and the two hit tests that forward to
// _hitTest.
#include "api/display/display_object.h"
#include "api/display/display_object_container.h"
#include "api/display/interactive_object.h"
#include "api/display/morph_shape_object.h"
#include "api/display/movie_clip_object.h"
#include "api/display/shape_object.h"
#include "api/display/simple_button_object.h"
#include "api/display/sprite_object.h"
#include "api/display/stage_object.h"
#include "api/events/event_object.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::MethodEnv;

namespace {

// Calls the base class's constructor with no arguments.
void constructBase(MethodEnv* env, zemplar::ScriptObject* self) {
  // The receiver is tested before toAtom() is called on it, so a null receiver becomes a script
  // error and not a native null access.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The single entry is the receiver itself, so the count of 1 passed below means no script
  // arguments.
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

// The object's own context-menu handler as a weak "contextMenu" listener of
// priority -1, without capture.
void listenForContextMenu(MethodEnv* env, zemplar::InteractiveObject* self) {
  zemplar::ScriptObject* handler = zemplar::PlayerScriptObject::getMethodClosure(self, "onContextMenuEvent");
  zemplar::DudCore* core = env->core();
  // In order: event type, listener, useCapture, priority, useWeakReference. Priority -1 places the
  // handler after listeners of the default priority 0 on the same object, and the weak reference
  // means that this registration alone does not keep the closure alive. A missing handler is
  // passed on as null.
  const zemplar::Atom argv[5] = {core->internConstantString("contextMenu")->toAtom(),
                                 handler != nullptr ? handler->toAtom() : zemplar::atom::kNullObject,
                                 zemplar::atom::kFalse, zemplar::atom::fromInteger(-1), zemplar::atom::kTrue};
  static_cast<void>(zemplar::compiled::callPublic(env, self->toAtom(), "addEventListener", 5, argv));
}

}  // namespace

void sprax_display_DisplayObject::iinit(MethodEnv* env, zemplar::DisplayObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
}

bool sprax_display_DisplayObject::hitTestObject(MethodEnv* env, zemplar::DisplayObject* self,
                                                zemplar::DisplayObject* obj) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The first argument selects the kind of test: false compares with obj, and the zeros and the
  // false after it merely fill the places of the point and the shape flag. hitTestPoint passes
  // true with real coordinates and null for the object.
  return self->_hitTest(false, 0, 0, false, obj);
}

bool sprax_display_DisplayObject::hitTestPoint(MethodEnv* env, zemplar::DisplayObject* self, double x, double y,
                                               bool shapeFlag) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self->_hitTest(true, x, y, shapeFlag, nullptr);
}

// A container's own constructor refuses direct instances instead.
void sprax_display_InteractiveObject::iinit(MethodEnv* env, zemplar::InteractiveObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  // Constructors run from the base outwards, so for a Sprite the chain comes through here before
  // the container's constructor goes on. Containers leave at this line and skip both steps below;
  // their own step is ctor(), called once this constructor has returned.
  if (self->playerToplevel()->isPlayerClassInstance(self->toAtom(), zemplar::ContainerObject::kPlayerClassId)) return;
  self->_constructInteractiveObject();
  listenForContextMenu(env, self);
}

void sprax_display_InteractiveObject::set_contextMenu(MethodEnv* env, zemplar::InteractiveObject* self,
                                                      zemplar::MenuObject* cm) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The handler is registered on each assignment, also when cm is null, and before the slot
  // changes: if addEventListener throws, the previous menu stays stored.
  listenForContextMenu(env, self);
  zemplar::aotStoreSlotObj(env, &self->m_slots.m_contextMenu, self, cm != nullptr ? zemplar::asScriptObject(cm) : nullptr);
}

void sprax_display_DisplayObjectContainer::iinit(MethodEnv* env, zemplar::ContainerObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  // Must follow constructBase, since ctor() works on an object whose interactive and display base
  // constructors have already finished.
  self->ctor();
}

void sprax_display_Shape::iinit(MethodEnv* env, zemplar::ShapeObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
}

void sprax_display_Sprite::iinit(MethodEnv* env, zemplar::SpriteObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  // By now the container's ctor() has run through constructBase, so an instance refused there
  // never gets its children built.
  self->constructChildren();
}

void sprax_display_MorphShape::iinit(MethodEnv* env, zemplar::MorphShapeObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
}

void sprax_display_MovieClip::iinit(MethodEnv* env, zemplar::MovieClipObject* self) {
  const zemplar::CompiledFrame frame(env);
  // A movie clip adds no step of its own: its children are built by constructChildren() in
  // Sprite's constructor, which this call runs on the way up the chain.
  constructBase(env, self);
}

// The labels of the current scene.
zemplar::ArrayObject* sprax_display_MovieClip::get_currentLabels(MethodEnv* env, zemplar::MovieClipObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::ScriptObject* scene = self->get_currentScene();
  // A clip without a current scene raises the null reference error here instead of answering null;
  // null is answered only when the scene's labels value is null or no object.
  if (scene == nullptr) zemplar::aotThrowNullReference(env);
  const zemplar::Atom labels = zemplar::compiled::getPublic(env, scene->toAtom(), "labels");
  // The kind test accepts objects in general, and the cast to an array is unchecked, so it relies
  // on the scene's labels property holding an Array.
  return zemplar::atom::isNonNull(labels, zemplar::AtomKind::Object) ? zemplar::atom::pointer<zemplar::ArrayObject>(labels)
                                                                       : nullptr;
}

void sprax_display_Stage::iinit(MethodEnv* env, zemplar::StageObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
}

// The states given, in this order, through their setters; then the up
// state is shown.
void sprax_display_SimpleButton::iinit(MethodEnv* env, zemplar::SimpleButtonObject* self,
                                       zemplar::DisplayObject* upState, zemplar::DisplayObject* overState,
                                       zemplar::DisplayObject* downState, zemplar::DisplayObject* hitTestState) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  const struct {
    const char* name;
    zemplar::DisplayObject* value;
  } states[] = {{"upState", upState}, {"overState", overState}, {"downState", downState},
                {"hitTestState", hitTestState}};
  for (const auto& state : states) {
    // A null state is skipped without calling its setter. With upState and downState given and the
    // other two null, just those two setters run, in that order. Assigning by public name takes
    // the same path as an assignment in script.
    if (state.value != nullptr) zemplar::compiled::setPublic(env, self->toAtom(), state.name, state.value->toAtom());
  }
  // Runs once, after the last setter, so that the button is updated with all the given states in
  // place; it also runs when all four are null.
  self->_updateButton();
}

}  // namespace aot::player
