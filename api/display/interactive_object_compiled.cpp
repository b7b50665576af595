// api/display/interactive_object_compiled.cpp: the context menu of the
// compiled half of InteractiveObject: the contextMenu getter, the default
// edit menu of text (five items labelled from the platform's user-interface
// strings, whose "select" listeners send the edit commands to the
// application), the "contextMenu" handler and the clipboard items. Menus are
// reached through their public members, as script reaches them, so
// subclasses that override a member are heard.
#include "api/display/display_compiled_support.h"
#include "api/display/interactive_object.h"
#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "api/events/mouse_event.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::EventDispatcherObject;
using zemplar::InteractiveObject;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

namespace context_menu {

// Makes the context menu of a text field on first request, brings its items up to date each time
// it is opened, and shows it. Two kinds of menu are served, told apart by whether a new
// ContextMenu has its own "clipboardItems" property: one gets a clipboard-items object, the other
// is replaced by a menu of five separate items. The menu and those items are kept in the object's
// m_slots, filled by the contextMenu getter and used again by the event handler, which therefore
// reads the getter first. Choosing one of the five items leads through its listener to
// sendEditCommand.
constexpr std::uint32_t kNativeMenuClass = 336;
constexpr std::uint32_t kNativeMenuItemClass = 360;
constexpr std::uint32_t kContextMenuClass = 393;
constexpr std::uint32_t kClipboardItemsClass = 172;
constexpr std::uint32_t kNativeApplicationClass = 359;
constexpr std::uint32_t kURLRequestClass = 130;

// An unchecked cast: the environment has to belong to a player toplevel.
zemplar::PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

// Folds null and every value that is no object into a null pointer, so callers have one case to
// test.
ScriptObject* objectOf(Atom value) {
  return zemplar::atom::isNonNull(value, zemplar::AtomKind::Object) ? zemplar::atom::pointer<ScriptObject>(value)
                                                                      : nullptr;
}

// Gives a null pointer its proper atom, so it can be passed to script as an argument or property
// value.
Atom atomOf(ScriptObject* object) { return object != nullptr ? object->toAtom() : zemplar::atom::kNullObject; }

// A new object of the player class, made with no arguments.
ScriptObject* newOf(MethodEnv* env, std::uint32_t classId) {
  zemplar::PlayerToplevel* toplevel = toplevelOf(env);
  return toplevel->constructWithFormat<"">(toplevel->playerClass(classId));
}

// Uses the script conversion, so an overridden member that answers with something other than a
// Boolean still counts by its truth value.
bool booleanOf(MethodEnv* env, Atom value) { return env->core()->toBoolean(value); }

Atom callWith(MethodEnv* env, ScriptObject* receiver, const char* name, std::initializer_list<Atom> args) {
  // Tested first because toAtom below needs an object; script sees its usual null-reference error.
  // Unlike the argument arrays of the input-method calls, args holds no slot for the receiver.
  if (receiver == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::compiled::callPublic(env, receiver->toAtom(), name, std::int32_t(args.size()), args.begin());
}

void setOn(MethodEnv* env, ScriptObject* receiver, const char* name, Atom value) {
  if (receiver == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::compiled::setPublic(env, receiver->toAtom(), name, value);
}

Atom getOn(MethodEnv* env, ScriptObject* receiver, const char* name) {
  if (receiver == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::compiled::getPublic(env, receiver->toAtom(), name);
}

// Whether this system's ContextMenu carries its own clipboard items (newer
// class libraries do; the default edit menu serves the older ones).
bool contextMenuHasClipboardItems(MethodEnv* env) {
  // The menu made here serves only the question and is dropped afterwards.
  ScriptObject* menu = newOf(env, kContextMenuClass);
  const Atom name = env->core()->internConstantString("clipboardItems")->toAtom();
  return booleanOf(env, callWith(env, menu, "hasOwnProperty", {name}));
}

template <typename T>
void storeMenuSlot(MethodEnv* env, InteractiveObject* self, T** slot, ScriptObject* value) {
  // The value comes in as a plain ScriptObject and its class is not tested here, so callers must
  // pass an object that fits the slot.
  zemplar::aotStoreSlotObj(env, slot, self, value);
}

// A menu or item slot's object as the script object it begins with.
template <typename T>
ScriptObject* scriptObjectOf(T* object) {
  return object != nullptr ? zemplar::asScriptObject(object) : nullptr;
}

// One item of the default edit menu: labelled with the text of its key,
// kept in its slot, its "select" going to the listener method.
void addEditItem(MethodEnv* env, InteractiveObject* self, ScriptObject* menu, const char* key,
                 zemplar::MenuItemObject** slot, const char* listener) {
  zemplar::DudCore* core = env->core();
  // The label is fetched when the item is made and is not refreshed later.
  zemplar::String* label = self->_getEditString(core->internConstantString(key));
  zemplar::PlayerToplevel* toplevel = toplevelOf(env);
  ScriptObject* item = toplevel->constructWithFormat<"S">(toplevel->playerClass(kNativeMenuItemClass), label);
  static_cast<void>(callWith(env, menu, "addItem", {item->toAtom()}));
  // Kept so that the event handler can switch this very item on or off at each opening.
  storeMenuSlot(env, self, slot, item);
  // The listener is found by name on the object, so the name passed in must match one of its
  // methods.
  ScriptObject* handler = zemplar::PlayerScriptObject::getMethodClosure(self, listener);
  static_cast<void>(
      callWith(env, item, "addEventListener", {core->internConstantString("select")->toAtom(), atomOf(handler)}));
}

// nativeApplication.<command>(), its answer dropped.
void sendEditCommand(MethodEnv* env, const void* self, const char* command) {
  const zemplar::CompiledFrame frame(env);
  // The receiver is only checked; the command itself goes to the application object and carries no
  // hint of which object's menu it came from.
  zemplar::display_compiled::checkReceiver(env, self);
  zemplar::ClassClosure* application = toplevelOf(env)->playerClass(kNativeApplicationClass);
  ScriptObject* instance = objectOf(getOn(env, application, "nativeApplication"));
  // If the getter gave no object, callWith raises the null-reference error here.
  static_cast<void>(callWith(env, instance, command, {}));
}

}  // namespace context_menu

zemplar::MenuObject* sprax_display_InteractiveObject::get_contextMenu(MethodEnv* env, InteractiveObject* self) {
  const zemplar::CompiledFrame frame(env);
  using namespace context_menu;
  zemplar::display_compiled::checkReceiver(env, self);
  // A menu is made only for a text field that takes a selection and has none yet. In every other
  // case the slot is returned as it is, which may be null.
  if (self->_isRichTextEditor() && self->m_slots.m_contextMenu == nullptr) {
    ScriptObject* menu = newOf(env, kContextMenuClass);
    const Atom name = env->core()->internConstantString("clipboardItems")->toAtom();
    if (booleanOf(env, callWith(env, menu, "hasOwnProperty", {name}))) {
      // Stored before its properties are set, so a read of contextMenu during the setters finds
      // this menu and does not make a second one.
      storeMenuSlot(env, self, &self->m_slots.m_contextMenu, menu);
      setOn(env, menu, "clipboardItems", atomOf(p_get_clipboardItems(env, self)));
      setOn(env, menu, "clipboardMenu", zemplar::atom::kTrue);
      // Configures the object the menu hands back, which need not be the one just assigned if the
      // property's setter keeps another.
      p_configureClipboardItems(env, self, objectOf(getOn(env, menu, "clipboardItems")));
    } else {
      // The menu made above is discarded on this path; the call also fills the five item slots
      // that the event handler tests later.
      storeMenuSlot(env, self, &self->m_slots.m_contextMenu, scriptObjectOf(p__defaultV9ContextMenu(env, self)));
    }
  }
  return self->m_slots.m_contextMenu;
}

zemplar::MenuObject* sprax_display_InteractiveObject::p__defaultV9ContextMenu(MethodEnv* env,
                                                                                InteractiveObject* self) {
  const zemplar::CompiledFrame frame(env);
  using namespace context_menu;
  zemplar::display_compiled::checkReceiver(env, self);
  ScriptObject* menu = newOf(env, kNativeMenuClass);
  auto& slots = self->m_slots;
  // The items appear in the order of these calls.
  addEditItem(env, self, menu, "EDIT__CUT", &slots._cutItem, "_cutSelected");
  addEditItem(env, self, menu, "EDIT__COPY", &slots._copyItem, "_copySelected");
  addEditItem(env, self, menu, "EDIT__PASTE", &slots._pasteItem, "_pasteSelected");
  addEditItem(env, self, menu, "EDIT__DELETE", &slots._deleteItem, "_deleteSelected");
  addEditItem(env, self, menu, "EDIT__SELECT_ALL", &slots._selectAllItem, "_selectAllSelected");
  // Selecting everything does not depend on what can be cut or pasted, so this item is on from the
  // start; the event handler sets the states of the other four.
  setOn(env, scriptObjectOf(slots._selectAllItem), "enabled", zemplar::atom::kTrue);
  return zemplar::display_compiled::instanceKnownByName<zemplar::MenuObject>(menu);
}

void sprax_display_InteractiveObject::p_onContextMenuEvent(MethodEnv* env, InteractiveObject* self,
                                                           zemplar::MouseEventObject* event) {
  const zemplar::CompiledFrame frame(env);
  using namespace context_menu;
  zemplar::display_compiled::checkReceiver(env, self);
  // A listener that prevented the default has dealt with the event: no menu is shown, and the
  // event travels on.
  if (booleanOf(env, callWith(env, event, "isDefaultPrevented", {}))) return;
  // For a text field this read is also what makes the menu, so the slots used below are filled by
  // it.
  ScriptObject* menu = objectOf(getOn(env, self, "contextMenu"));
  // Returns without stopping the event, so an object further along its path can still answer it.
  if (menu == nullptr) return;
  self->_setContextMenuOwner();
  if (self->_isRichTextEditor()) {
    auto& slots = self->m_slots;
    // Asked anew at each opening; the answer decides which of the two menu kinds has to be
    // updated.
    if (contextMenuHasClipboardItems(env)) {
      ScriptObject* items = objectOf(getOn(env, scriptObjectOf(slots.m_contextMenu), "clipboardItems"));
      // Focus and selection may have changed since the menu was made, so the states are worked out
      // again before it is shown.
      if (items != nullptr) p_configureClipboardItems(env, self, items);
      zemplar::String* link = self->_getTextLinkAtMouse(event);
      ScriptObject* request = nullptr;
      if (link != nullptr && link->length() > 0) {
        zemplar::PlayerToplevel* toplevel = toplevelOf(env);
        request = toplevel->constructWithFormat<"S">(toplevel->playerClass(kURLRequestClass), link);
      }
      // Written even when there is no request, so a link from an earlier opening does not stay on
      // the menu.
      setOn(env, scriptObjectOf(slots.m_contextMenu), "link", atomOf(request));
    } else if (slots._cutItem != nullptr) {
      // The five slots are filled together, so the test of the cut item stands for the others too.
      setOn(env, scriptObjectOf(slots._cutItem), "enabled", zemplar::atom::fromBoolean(self->_textCanCut()));
      setOn(env, scriptObjectOf(slots._copyItem), "enabled", zemplar::atom::fromBoolean(self->_textCanCopy()));
      setOn(env, scriptObjectOf(slots._pasteItem), "enabled", zemplar::atom::fromBoolean(self->_textCanPaste()));
      setOn(env, scriptObjectOf(slots._deleteItem), "enabled", zemplar::atom::fromBoolean(self->_textCanClear()));
      setOn(env, scriptObjectOf(slots._selectAllItem), "enabled", zemplar::atom::kTrue);
    }
  }
  // Placed after the states are updated and before the menu is displayed, so changes made to the
  // menu during this call are there when it appears.
  static_cast<void>(callWith(env, menu, "dispatchContextMenuSelect", {atomOf(event)}));
  ScriptObject* stage = objectOf(getOn(env, self, "stage"));
  // The position is read in stage coordinates because the stage is what display is given along
  // with it.
  const Atom stageX = getOn(env, event, "stageX");
  const Atom stageY = getOn(env, event, "stageY");
  static_cast<void>(callWith(env, menu, "display", {atomOf(stage), stageX, stageY}));
  // Reached only after a menu was shown; without it an ancestor handling the same event could open
  // a second menu.
  static_cast<void>(callWith(env, event, "stopPropagation", {}));
}

ScriptObject* sprax_display_InteractiveObject::p_get_clipboardItems(MethodEnv* env, InteractiveObject* self) {
  const zemplar::CompiledFrame frame(env);
  using namespace context_menu;
  zemplar::display_compiled::checkReceiver(env, self);
  // A new object on each call; nothing here keeps it, so it lasts only as long as its taker holds
  // it.
  return newOf(env, kClipboardItemsClass);
}

void sprax_display_InteractiveObject::p_configureClipboardItems(MethodEnv* env, InteractiveObject* self,
                                                                ScriptObject* items) {
  const zemplar::CompiledFrame frame(env);
  using namespace context_menu;
  zemplar::display_compiled::checkReceiver(env, self);
  // Each state asks the field with the text focus. With no field focused, these four come out
  // false and only selectAll is on.
  setOn(env, items, "cut", zemplar::atom::fromBoolean(self->_textCanCut()));
  setOn(env, items, "copy", zemplar::atom::fromBoolean(self->_textCanCopy()));
  setOn(env, items, "paste", zemplar::atom::fromBoolean(self->_textCanPaste()));
  setOn(env, items, "clear", zemplar::atom::fromBoolean(self->_textCanClear()));
  setOn(env, items, "selectAll", zemplar::atom::kTrue);
}

void sprax_display_InteractiveObject::p__cutSelected(MethodEnv* env, InteractiveObject* self, zemplar::EventObject*) {
  // The event is not used, since the command is fixed by which listener was called.
  context_menu::sendEditCommand(env, self, "cut");
}
void sprax_display_InteractiveObject::p__copySelected(MethodEnv* env, InteractiveObject* self, zemplar::EventObject*) {
  context_menu::sendEditCommand(env, self, "copy");
}
void sprax_display_InteractiveObject::p__pasteSelected(MethodEnv* env, InteractiveObject* self, zemplar::EventObject*) {
  context_menu::sendEditCommand(env, self, "paste");
}
void sprax_display_InteractiveObject::p__deleteSelected(MethodEnv* env, InteractiveObject* self,
                                                        zemplar::EventObject*) {
  // The delete item sends "clear", the same name its state has among the clipboard items.
  context_menu::sendEditCommand(env, self, "clear");
}
void sprax_display_InteractiveObject::p__selectAllSelected(MethodEnv* env, InteractiveObject* self,
                                                           zemplar::EventObject*) {
  context_menu::sendEditCommand(env, self, "selectAll");
}

}  // namespace aot::player
