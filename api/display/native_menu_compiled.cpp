// api/display/native_menu_compiled.cpp: the compiled halves of NativeMenu and
// NativeMenuItem, inert on this platform: they keep nothing, so a menu never
// holds an item and an item never has a label; each member answers a fixed
// value and ignores its arguments. clone makes a new object of the class.
#include "api/events/event_dispatcher_object.h"
#include "player/core/player_toplevel.h"
#include "api/display/display_compiled_support.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using namespace zemplar::display_compiled;

using zemplar::Atom;
using zemplar::EventDispatcherObject;
using zemplar::MethodEnv;
using zemplar::String;

namespace {

constexpr std::uint32_t kNativeMenuClass = 336;
constexpr std::uint32_t kNativeMenuItemClass = 360;

EventDispatcherObject* noItem(MethodEnv* env, const void* self) {
  return fixedAnswer<EventDispatcherObject*>(env, self, nullptr);
}

// A new object of the player class, made with no arguments.
EventDispatcherObject* cloneOf(MethodEnv* env, const void* self, std::uint32_t classId) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  return static_cast<EventDispatcherObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(classId)));
}

}  // namespace

// ---- NativeMenu ----

bool sprax_display_NativeMenu::s_get_isSupported(MethodEnv* env, zemplar::ClassClosure* self) {
  return fixedAnswer(env, self, false);
}
EventDispatcherObject* sprax_display_NativeMenu::get_parent(MethodEnv* env, EventDispatcherObject* self) {
  return noItem(env, self);
}
std::int32_t sprax_display_NativeMenu::get_numItems(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}
zemplar::ArrayObject* sprax_display_NativeMenu::get_items(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}
void sprax_display_NativeMenu::set_items(MethodEnv* env, EventDispatcherObject* self, zemplar::ArrayObject*) {
  ignoreRequest(env, self);
}
EventDispatcherObject* sprax_display_NativeMenu::addItem(MethodEnv* env, EventDispatcherObject* self,
                                                         EventDispatcherObject*) {
  return noItem(env, self);
}
EventDispatcherObject* sprax_display_NativeMenu::addItemAt(MethodEnv* env, EventDispatcherObject* self,
                                                           EventDispatcherObject*, std::int32_t) {
  return noItem(env, self);
}
EventDispatcherObject* sprax_display_NativeMenu::getItemAt(MethodEnv* env, EventDispatcherObject* self, std::int32_t) {
  return noItem(env, self);
}
EventDispatcherObject* sprax_display_NativeMenu::getItemByName(MethodEnv* env, EventDispatcherObject* self, String*) {
  return noItem(env, self);
}
EventDispatcherObject* sprax_display_NativeMenu::removeItem(MethodEnv* env, EventDispatcherObject* self,
                                                            EventDispatcherObject*) {
  return noItem(env, self);
}
EventDispatcherObject* sprax_display_NativeMenu::removeItemAt(MethodEnv* env, EventDispatcherObject* self,
                                                              std::int32_t) {
  return noItem(env, self);
}
EventDispatcherObject* sprax_display_NativeMenu::addSubmenu(MethodEnv* env, EventDispatcherObject* self,
                                                            EventDispatcherObject*, String*) {
  return noItem(env, self);
}
EventDispatcherObject* sprax_display_NativeMenu::addSubmenuAt(MethodEnv* env, EventDispatcherObject* self,
                                                              EventDispatcherObject*, std::int32_t, String*) {
  return noItem(env, self);
}
bool sprax_display_NativeMenu::containsItem(MethodEnv* env, EventDispatcherObject* self, EventDispatcherObject*) {
  return fixedAnswer(env, self, false);
}
std::int32_t sprax_display_NativeMenu::getItemIndex(MethodEnv* env, EventDispatcherObject* self,
                                                   EventDispatcherObject*) {
  return fixedAnswer(env, self, -1);
}
void sprax_display_NativeMenu::removeAllItems(MethodEnv* env, EventDispatcherObject* self) { ignoreRequest(env, self); }
void sprax_display_NativeMenu::setItemIndex(MethodEnv* env, EventDispatcherObject* self, EventDispatcherObject*,
                                            std::int32_t) {
  ignoreRequest(env, self);
}
void sprax_display_NativeMenu::display(MethodEnv* env, EventDispatcherObject* self, zemplar::StageObject*, double,
                                       double) {
  ignoreRequest(env, self);
}
Atom sprax_display_NativeMenu::dispatchContextMenuSelect(MethodEnv* env, EventDispatcherObject* self,
                                                         zemplar::MouseEventObject*) {
  return fixedAnswer(env, self, zemplar::atom::kUndefined);
}
EventDispatcherObject* sprax_display_NativeMenu::clone(MethodEnv* env, EventDispatcherObject* self) {
  return cloneOf(env, self, kNativeMenuClass);
}

// ---- NativeMenuItem ----

EventDispatcherObject* sprax_display_NativeMenuItem::get_menu(MethodEnv* env, EventDispatcherObject* self) {
  return noItem(env, self);
}
EventDispatcherObject* sprax_display_NativeMenuItem::get_submenu(MethodEnv* env, EventDispatcherObject* self) {
  return noItem(env, self);
}
void sprax_display_NativeMenuItem::set_submenu(MethodEnv* env, EventDispatcherObject* self, EventDispatcherObject*) {
  ignoreRequest(env, self);
}
Atom sprax_display_NativeMenuItem::get_data(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, zemplar::atom::kNullObject);
}
void sprax_display_NativeMenuItem::set_data(MethodEnv* env, EventDispatcherObject* self, Atom) { ignoreRequest(env, self); }
String* sprax_display_NativeMenuItem::get_name(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
void sprax_display_NativeMenuItem::set_name(MethodEnv* env, EventDispatcherObject* self, String*) { ignoreRequest(env, self); }
String* sprax_display_NativeMenuItem::get_label(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
void sprax_display_NativeMenuItem::set_label(MethodEnv* env, EventDispatcherObject* self, String*) { ignoreRequest(env, self); }
String* sprax_display_NativeMenuItem::get_keyEquivalent(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
void sprax_display_NativeMenuItem::set_keyEquivalent(MethodEnv* env, EventDispatcherObject* self, String*) {
  ignoreRequest(env, self);
}
zemplar::ArrayObject* sprax_display_NativeMenuItem::get_keyEquivalentModifiers(MethodEnv* env,
                                                                               EventDispatcherObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}
void sprax_display_NativeMenuItem::set_keyEquivalentModifiers(MethodEnv* env, EventDispatcherObject* self,
                                                              zemplar::ArrayObject*) {
  ignoreRequest(env, self);
}
bool sprax_display_NativeMenuItem::get_isSeparator(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeMenuItem::get_checked(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}
void sprax_display_NativeMenuItem::set_checked(MethodEnv* env, EventDispatcherObject* self, bool) { ignoreRequest(env, self); }
bool sprax_display_NativeMenuItem::get_enabled(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, false);
}
void sprax_display_NativeMenuItem::set_enabled(MethodEnv* env, EventDispatcherObject* self, bool) { ignoreRequest(env, self); }
std::int32_t sprax_display_NativeMenuItem::get_mnemonicIndex(MethodEnv* env, EventDispatcherObject* self) {
  return fixedAnswer(env, self, 0);
}
void sprax_display_NativeMenuItem::set_mnemonicIndex(MethodEnv* env, EventDispatcherObject* self, std::int32_t) {
  ignoreRequest(env, self);
}
EventDispatcherObject* sprax_display_NativeMenuItem::clone(MethodEnv* env, EventDispatcherObject* self) {
  return cloneOf(env, self, kNativeMenuItemClass);
}

}  // namespace aot::player
