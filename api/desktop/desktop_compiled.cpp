// api/desktop/desktop_compiled.cpp: the compiled halves of ContextMenu,
// ContextMenuBuiltInItems and ContextMenuClipboardItems. This platform
// shows no context menus: a ContextMenu holds no items, hands out new
// switch records on every read and ignores what is set.
#include "api/desktop/menu_objects.h"
#include "api/display/display_compiled_support.h"
#include "api/events/event_dispatcher_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using namespace zemplar::display_compiled;

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

namespace {

// Answers context menu calls with constants, and builds objects only for the switch records and
// the clones. Members that build one open a frame, check the receiver and then construct through
// newOf, which finds the class by its number on the environment's toplevel; the rest go through
// fixedAnswer or ignoreRequest. No state is kept between calls, so a change a script makes to a
// record it has read is gone at the next read.
constexpr std::uint32_t kClipboardItemsClass = 172;
constexpr std::uint32_t kBuiltInItemsClass = 224;
constexpr std::uint32_t kContextMenuClass = 393;
// These are script property names, looked up at run time: a misspelt one still compiles, and a
// switch left out of the list is not carried over by clone.
constexpr const char* kClipboardSwitches[] = {"cut", "copy", "paste", "clear", "selectAll"};
constexpr const char* kBuiltInSwitches[] = {"save", "zoom", "quality", "play", "loop", "rewind", "forwardAndBack", "print"};

// The result is a plain ScriptObject; a caller that needs a narrower type casts it and relies on
// the class number being the right one.
ScriptObject* newOf(MethodEnv* env, std::uint32_t classId) {
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  return toplevel->constructWithFormat<"">(toplevel->playerClass(classId));
}

ScriptObject* newClipboardItems(MethodEnv* env) { return newOf(env, kClipboardItemsClass); }

// A new record of the class, then each switch copied from the original
// through the public properties (read there, written on the copy).
template <std::size_t N>
ScriptObject* copySwitches(MethodEnv* env, ScriptObject* self, std::uint32_t classId, const char* const (&names)[N]) {
  // Opened before the receiver check and the property calls, so an error raised by either finds
  // this method's frame in place.
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // The class comes from classId, not from self, so cloning an instance of a script subclass gives
  // a plain record of the built-in class.
  ScriptObject* copy = newOf(env, classId);
  // N is deduced from the table, so the loop covers it whole: five switches for the clipboard
  // record, eight for the built-in one.
  for (const char* name : names)
    zemplar::compiled::setPublic(env, copy->toAtom(), name, zemplar::compiled::getPublic(env, self->toAtom(), name));
  return copy;
}

}  // namespace

// ---- ContextMenuClipboardItems ----

ScriptObject* sprax_ui_ContextMenuClipboardItems::clone(MethodEnv* env, ScriptObject* self) {
  return copySwitches(env, self, kClipboardItemsClass, kClipboardSwitches);
}

// ---- ContextMenuBuiltInItems ----

ScriptObject* sprax_ui_ContextMenuBuiltInItems::clone(MethodEnv* env, ScriptObject* self) {
  return copySwitches(env, self, kBuiltInItemsClass, kBuiltInSwitches);
}

// ---- ContextMenu ----

bool sprax_ui_ContextMenu::s_get_isSupported(MethodEnv* env, zemplar::ContextMenuClass* self) {
  return fixedAnswer(env, self, false);
}

// A new record with every switch on, on every read.
ScriptObject* sprax_ui_ContextMenu::get_builtInItems(MethodEnv* env, zemplar::ContextMenuObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // Nothing is set after construction, so the switches hold whatever the record's constructor
  // gives them.
  return newOf(env, kBuiltInItemsClass);
}

zemplar::ArrayObject* sprax_ui_ContextMenu::get_customItems(MethodEnv* env, zemplar::ContextMenuObject* self) {
  // Null, not an empty array: a script has to test the answer before it uses it as a list.
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}

std::int32_t sprax_ui_ContextMenu::get_numItems(MethodEnv* env, zemplar::ContextMenuObject* self) {
  // Agrees with the null item list: a loop from 0 to numItems does not run.
  return fixedAnswer(env, self, 0);
}

zemplar::ArrayObject* sprax_ui_ContextMenu::get_items(MethodEnv* env, zemplar::ContextMenuObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}
void sprax_ui_ContextMenu::set_items(MethodEnv* env, zemplar::ContextMenuObject* self, zemplar::ArrayObject*) {
  // The array is dropped, so get_items still answers null after an assignment.
  ignoreRequest(env, self);
}

zemplar::MenuItemObject* sprax_ui_ContextMenu::addItemAt(MethodEnv* env, zemplar::ContextMenuObject* self,
                                                         zemplar::MenuItemObject*, std::int32_t) {
  // The answer is null, not the item passed in, and the index is not looked at, so no position is
  // out of range.
  return fixedAnswer<zemplar::MenuItemObject*>(env, self, nullptr);
}

bool sprax_ui_ContextMenu::containsItem(MethodEnv* env, zemplar::ContextMenuObject* self, zemplar::MenuItemObject*) {
  // Stays false even straight after addItemAt with the same item.
  return fixedAnswer(env, self, false);
}

zemplar::MenuItemObject* sprax_ui_ContextMenu::getItemAt(MethodEnv* env, zemplar::ContextMenuObject* self, std::int32_t) {
  // The index is not examined; any value, negative ones included, gives null.
  return fixedAnswer<zemplar::MenuItemObject*>(env, self, nullptr);
}

zemplar::MenuItemObject* sprax_ui_ContextMenu::removeItemAt(MethodEnv* env, zemplar::ContextMenuObject* self, std::int32_t) {
  return fixedAnswer<zemplar::MenuItemObject*>(env, self, nullptr);
}

std::int32_t sprax_ui_ContextMenu::getItemIndex(MethodEnv* env, zemplar::ContextMenuObject* self, zemplar::MenuItemObject*) {
  // -1 means not found, in step with containsItem answering false.
  return fixedAnswer(env, self, -1);
}

void sprax_ui_ContextMenu::removeAllItems(MethodEnv* env, zemplar::ContextMenuObject* self) { ignoreRequest(env, self); }

void sprax_ui_ContextMenu::display(MethodEnv* env, zemplar::ContextMenuObject* self, zemplar::StageObject*, double, double) {
  ignoreRequest(env, self);
}

// A new, empty ContextMenu: nothing is copied.
zemplar::MenuObject* sprax_ui_ContextMenu::clone(MethodEnv* env, zemplar::ContextMenuObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // The cast holds only while kContextMenuClass names the class whose instances are
  // ContextMenuObject.
  return static_cast<zemplar::ContextMenuObject*>(newOf(env, kContextMenuClass));
}

zemplar::URLRequestObject* sprax_ui_ContextMenu::get_link(MethodEnv* env, zemplar::ContextMenuObject* self) {
  return fixedAnswer<zemplar::URLRequestObject*>(env, self, nullptr);
}
void sprax_ui_ContextMenu::set_link(MethodEnv* env, zemplar::ContextMenuObject* self, zemplar::URLRequestObject*) {
  ignoreRequest(env, self);
}

bool sprax_ui_ContextMenu::get_clipboardMenu(MethodEnv* env, zemplar::ContextMenuObject* self) {
  // Reads false even after a script has set it to true.
  return fixedAnswer(env, self, false);
}
void sprax_ui_ContextMenu::set_clipboardMenu(MethodEnv* env, zemplar::ContextMenuObject* self, bool) {
  ignoreRequest(env, self);
}

// A new record with every switch off, selectAll included.
ScriptObject* sprax_ui_ContextMenu::get_clipboardItems(MethodEnv* env, zemplar::ContextMenuObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  ScriptObject* items = newClipboardItems(env);
  // Only selectAll has to be switched off by hand; the other four switches keep the value the
  // constructor gave them.
  zemplar::compiled::setPublic(env, items->toAtom(), "selectAll", zemplar::atom::kFalse);
  return items;
}
void sprax_ui_ContextMenu::set_clipboardItems(MethodEnv* env, zemplar::ContextMenuObject* self, ScriptObject*) {
  // The record is dropped; the next read builds a new one with the switches off again.
  ignoreRequest(env, self);
}

// ---- ContextMenuItem ----

zemplar::String* sprax_ui_ContextMenuItem::get_caption(MethodEnv* env, zemplar::ContextMenuItemObject* self) {
  // The three item getters answer constants, so nothing stored on the item shows through them.
  return fixedAnswer<zemplar::String*>(env, self, nullptr);
}
bool sprax_ui_ContextMenuItem::get_separatorBefore(MethodEnv* env, zemplar::ContextMenuItemObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_ui_ContextMenuItem::get_visible(MethodEnv* env, zemplar::ContextMenuItemObject* self) {
  return fixedAnswer(env, self, false);
}

}  // namespace aot::player
