// api/display/native_menu_compiled.cpp: the compiled halves of NativeMenu and
// NativeMenuItem. This platform's menus hold no items and its items show no
// label, so each member answers a fixed value and ignores its arguments;
// clone makes a new object of the class.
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
using zemplar::MenuItemObject;
using zemplar::MenuObject;
using zemplar::MethodEnv;
using zemplar::String;

namespace {

// The ids playerClass takes to find the class that each clone function constructs.
constexpr std::uint32_t kNativeMenuClass = 336;
constexpr std::uint32_t kNativeMenuItemClass = 360;

// Answers a typed null for members that would hand out a menu or an item. The type is spelled out
// because a bare nullptr would make fixedAnswer deduce the pointer type wrongly.
template <typename T>
T* noItem(MethodEnv* env, const void* self) {
  return fixedAnswer<T*>(env, self, nullptr);
}

// A new object of the player class, made with no arguments.
EventDispatcherObject* cloneOf(MethodEnv* env, const void* self, std::uint32_t classId) {
  // The frame is opened first and lasts until the return, so it covers both the receiver check and
  // the construction.
  const zemplar::CompiledFrame frame(env);
  // Checked before anything is built. Beyond this check self is not used, so no state of the
  // original reaches the clone.
  checkReceiver(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // The class id alone decides what is made: cloning an instance of a script subclass gives a
  // plain object of the player class. The cast is unchecked, so classId must name a class whose
  // objects are EventDispatcherObjects.
  return static_cast<EventDispatcherObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(classId)));
}

}  // namespace

// ---- NativeMenu ----

bool sprax_display_NativeMenu::s_get_isSupported(MethodEnv* env, zemplar::MenuClass* self) {
  // A static getter: self is the class object, not a menu. The false tells script that the other
  // members have no effect here.
  return fixedAnswer(env, self, false);
}
MenuObject* sprax_display_NativeMenu::get_parent(MethodEnv* env, MenuObject* self) {
  return noItem<MenuObject>(env, self);
}
std::int32_t sprax_display_NativeMenu::get_numItems(MethodEnv* env, MenuObject* self) {
  return fixedAnswer(env, self, 0);
}
// The list is null rather than an empty array, although numItems answers 0; script that reads its
// length has to test for null first.
zemplar::ArrayObject* sprax_display_NativeMenu::get_items(MethodEnv* env, MenuObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}
// The array is dropped, so a get_items that follows still answers null.
void sprax_display_NativeMenu::set_items(MethodEnv* env, MenuObject* self, zemplar::ArrayObject*) {
  ignoreRequest(env, self);
}
// Answers null, not the item passed in, so script cannot chain on the result; numItems stays 0
// afterwards.
MenuItemObject* sprax_display_NativeMenu::addItem(MethodEnv* env, MenuObject* self,
                                                         MenuItemObject*) {
  return noItem<MenuItemObject>(env, self);
}
MenuItemObject* sprax_display_NativeMenu::addItemAt(MethodEnv* env, MenuObject* self,
                                                           MenuItemObject*, std::int32_t) {
  return noItem<MenuItemObject>(env, self);
}
// The index is not looked at: a negative or too large one gives null like any other and raises no
// range error.
MenuItemObject* sprax_display_NativeMenu::getItemAt(MethodEnv* env, MenuObject* self, std::int32_t) {
  return noItem<MenuItemObject>(env, self);
}
MenuItemObject* sprax_display_NativeMenu::getItemByName(MethodEnv* env, MenuObject* self, String*) {
  return noItem<MenuItemObject>(env, self);
}
MenuItemObject* sprax_display_NativeMenu::removeItem(MethodEnv* env, MenuObject* self,
                                                            MenuItemObject*) {
  return noItem<MenuItemObject>(env, self);
}
// As with getItemAt, no index is out of range; null means that nothing was removed.
MenuItemObject* sprax_display_NativeMenu::removeItemAt(MethodEnv* env, MenuObject* self,
                                                              std::int32_t) {
  return noItem<MenuItemObject>(env, self);
}
// Neither the submenu nor the label is kept, and no item is made to hold them, so the submenu's
// parent remains null too.
MenuItemObject* sprax_display_NativeMenu::addSubmenu(MethodEnv* env, MenuObject* self,
                                                            MenuObject*, String*) {
  return noItem<MenuItemObject>(env, self);
}
MenuItemObject* sprax_display_NativeMenu::addSubmenuAt(MethodEnv* env, MenuObject* self,
                                                              MenuObject*, std::int32_t, String*) {
  return noItem<MenuItemObject>(env, self);
}
// Agrees with getItemIndex: false here goes with -1 there, even for an item that was just passed
// to addItem.
bool sprax_display_NativeMenu::containsItem(MethodEnv* env, MenuObject* self, MenuItemObject*) {
  return fixedAnswer(env, self, false);
}
std::int32_t sprax_display_NativeMenu::getItemIndex(MethodEnv* env, MenuObject* self,
                                                   MenuItemObject*) {
  // -1 means "not in the menu"; 0 would claim the first position.
  return fixedAnswer(env, self, -1);
}
void sprax_display_NativeMenu::removeAllItems(MethodEnv* env, MenuObject* self) { ignoreRequest(env, self); }
void sprax_display_NativeMenu::setItemIndex(MethodEnv* env, MenuObject* self, MenuItemObject*,
                                            std::int32_t) {
  ignoreRequest(env, self);
}
// Returns without showing anything; the stage and the position are unused.
void sprax_display_NativeMenu::display(MethodEnv* env, MenuObject* self, zemplar::StageObject*, double,
                                       double) {
  ignoreRequest(env, self);
}
// The answer is an Atom, so "no result" is the undefined atom and not a null pointer. The event
// passed in is not touched.
Atom sprax_display_NativeMenu::dispatchContextMenuSelect(MethodEnv* env, MenuObject* self,
                                                         zemplar::MouseEventObject*) {
  return fixedAnswer(env, self, zemplar::atom::kUndefined);
}
// The only member of NativeMenu that makes an object. cloneOf returns the general dispatcher type,
// and instanceKnownByName turns it into the menu type.
MenuObject* sprax_display_NativeMenu::clone(MethodEnv* env, MenuObject* self) {
  return instanceKnownByName<MenuObject>(cloneOf(env, self, kNativeMenuClass));
}

// ---- NativeMenuItem ----

MenuObject* sprax_display_NativeMenuItem::get_menu(MethodEnv* env, MenuItemObject* self) {
  return noItem<MenuObject>(env, self);
}
MenuObject* sprax_display_NativeMenuItem::get_submenu(MethodEnv* env, MenuItemObject* self) {
  return noItem<MenuObject>(env, self);
}
// The menu passed in is not stored, so get_submenu answers null afterwards.
void sprax_display_NativeMenuItem::set_submenu(MethodEnv* env, MenuItemObject* self, MenuObject*) {
  ignoreRequest(env, self);
}
Atom sprax_display_NativeMenuItem::get_data(MethodEnv* env, MenuItemObject* self) {
  // Data is untyped, so null is given as the null object atom, where the typed getters answer a
  // null pointer.
  return fixedAnswer(env, self, zemplar::atom::kNullObject);
}
// The value is not kept: script cannot use data to carry its own state from one handler to
// another.
void sprax_display_NativeMenuItem::set_data(MethodEnv* env, MenuItemObject* self, Atom) { ignoreRequest(env, self); }
String* sprax_display_NativeMenuItem::get_name(MethodEnv* env, MenuItemObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
void sprax_display_NativeMenuItem::set_name(MethodEnv* env, MenuItemObject* self, String*) { ignoreRequest(env, self); }
// A null String and not an empty one; script that calls a method on the label must allow for that.
String* sprax_display_NativeMenuItem::get_label(MethodEnv* env, MenuItemObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
void sprax_display_NativeMenuItem::set_label(MethodEnv* env, MenuItemObject* self, String*) { ignoreRequest(env, self); }
String* sprax_display_NativeMenuItem::get_keyEquivalent(MethodEnv* env, MenuItemObject* self) {
  return fixedAnswer<String*>(env, self, nullptr);
}
void sprax_display_NativeMenuItem::set_keyEquivalent(MethodEnv* env, MenuItemObject* self, String*) {
  ignoreRequest(env, self);
}
// Null rather than an empty array, in line with NativeMenu's items.
zemplar::ArrayObject* sprax_display_NativeMenuItem::get_keyEquivalentModifiers(MethodEnv* env,
                                                                               MenuItemObject* self) {
  return fixedAnswer<zemplar::ArrayObject*>(env, self, nullptr);
}
void sprax_display_NativeMenuItem::set_keyEquivalentModifiers(MethodEnv* env, MenuItemObject* self,
                                                              zemplar::ArrayObject*) {
  ignoreRequest(env, self);
}
bool sprax_display_NativeMenuItem::get_isSeparator(MethodEnv* env, MenuItemObject* self) {
  return fixedAnswer(env, self, false);
}
bool sprax_display_NativeMenuItem::get_checked(MethodEnv* env, MenuItemObject* self) {
  return fixedAnswer(env, self, false);
}
void sprax_display_NativeMenuItem::set_checked(MethodEnv* env, MenuItemObject* self, bool) { ignoreRequest(env, self); }
// False even right after set_enabled(true), as the setter keeps nothing; script must not wait for
// the value to change.
bool sprax_display_NativeMenuItem::get_enabled(MethodEnv* env, MenuItemObject* self) {
  return fixedAnswer(env, self, false);
}
void sprax_display_NativeMenuItem::set_enabled(MethodEnv* env, MenuItemObject* self, bool) { ignoreRequest(env, self); }
// 0 is a fixed answer, not a position in a label, since the label itself is null.
std::int32_t sprax_display_NativeMenuItem::get_mnemonicIndex(MethodEnv* env, MenuItemObject* self) {
  return fixedAnswer(env, self, 0);
}
void sprax_display_NativeMenuItem::set_mnemonicIndex(MethodEnv* env, MenuItemObject* self, std::int32_t) {
  ignoreRequest(env, self);
}
// Works as NativeMenu's clone does, with the item's class id; the id and the type named here must
// stay a matching pair.
MenuItemObject* sprax_display_NativeMenuItem::clone(MethodEnv* env, MenuItemObject* self) {
  return instanceKnownByName<MenuItemObject>(cloneOf(env, self, kNativeMenuItemClass));
}

}  // namespace aot::player
