// api/desktop/menu_objects.cpp: binding script menus and items to core menus
// and items, and carrying choices, bubbling events and broadcasts to the
// listeners. Every dispatch first passes the gate below and runs under an
// exception frame whose exceptions go to the player's uncaught-exception
// report; the answer is then false.
#include "api/desktop/menu_objects.h"

#include <cassert>

#include "api/desktop/zr_menu.h"
#include "api/display/display_object.h"
#include "api/events/event_object.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_entry_guard.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/string_rep16.h"
#include "player/display/mouse_events.h"
#include "player/display/s_object.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace zemplar {

namespace {

// Links script menu objects with core menus and items, creating the side that is absent when it is
// first asked for, and dispatches events across that link. A choice runs the item's listeners,
// then climbs through the parent menus by dispatchBubblingEvent; a broadcast goes the other way,
// from a menu down to its items. Context menu items dispatch a second event after that, carrying
// the mouse target and the context menu's owner. Each dispatch answers for the listeners of its
// own object, not for those reached further along.
constexpr std::uint32_t kEventClass = 29;
constexpr std::uint32_t kContextMenuClipboardItemsClass = 172;
constexpr std::uint32_t kContextMenuEventClass = 269;
constexpr std::uint32_t kInteractiveObjectClass = 386;

// Script may be entered for a menu dispatch: the core is alive and has a
// player that is neither shutting down nor holding corrupt content.
bool menuDispatchAllowed(PlayerDudCore* core) {
  if (core == nullptr || core->isDestroying()) return false;
  CorePlayer* player = core->corePlayer();
  return player != nullptr && !player->isShuttingDown() && !player->hasCorruptContent();
}

// A plain Event of the type, neither bubbling nor cancelable; null when the
// construction gave no Event.
EventObject* newPlainEvent(PlayerToplevel* toplevel, String* type) {
  ScriptObject* made = toplevel->constructWithFormat<"Sbb">(toplevel->playerClass(kEventClass), type, false, false);
  // The class is checked before the static_cast below, which would accept an object of another
  // class without notice.
  if (made == nullptr || !toplevel->isPlayerClassInstance(made->toAtom(), kEventClass)) return nullptr;
  return static_cast<EventObject*>(made);
}

// Runs body under an exception frame; an exception is reported for the
// dispatcher and gives false.
template <typename Body>
bool guardedDispatch(EventDispatcherObject* dispatcher, PlayerDudCore* core, Body&& body) {
  // The frame has to be closed on both paths: endTry after a normal return, beginCatch before the
  // exception is read from the core's frames and reported. C++ exceptions other than
  // ThrownException are not caught here and pass to the caller.
  bool answer = false;
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    answer = body();
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    core->handleUncaughtException(core->frames().exceptionBeingThrown, dispatcher->getSecurityContext(),
                                  dispatcher->playerToplevel());
    answer = false;
  }
  return answer;
}

}  // namespace

// ---- MenuObject ----

MenuObject::MenuObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype), m_itemObjects(Vxgc::GC::getGC(this), kItemObjectsCapacity) {}

MenuObject::~MenuObject() {
  m_menu.clear();
  m_itemObjects.destroy();
}

Menu* MenuObject::getMenu() {
  // The core menu is made on first use and bound through setMenu, so it can find its script object
  // from then on.
  if (m_menu.get() == nullptr) {
    CorePlayer* player = playerCore()->corePlayer();
    setMenu(ZRMenu::create(player));
  }
  return m_menu.get();
}

void MenuObject::setMenu(Menu* menu) {
  // A null menu leaves the present binding as it is. Otherwise both directions are set together:
  // forMenu and getParentObject depend on the back reference from the core menu.
  if (menu == nullptr) return;
  m_menu = menu;
  menu->setScriptObject(this);
}

MenuObject* MenuObject::getParentObject() {
  Menu* parent = getMenu()->getParent();
  return parent == nullptr ? nullptr : static_cast<MenuObject*>(parent->getScriptObject());
}

// A core menu that already has a script object gives that one back, so script sees the same
// identity on repeated lookups. The context serves to find the toplevel that constructs a new one;
// setMenu then records it for the next lookup.
MenuObject* MenuObject::forMenu(Menu* menu, ScriptObject* context) {
  if (menu == nullptr) return nullptr;
  if (auto* bound = static_cast<MenuObject*>(menu->getScriptObject())) return bound;
  auto* toplevel = static_cast<PlayerToplevel*>(context->toplevel());
  auto* made = static_cast<MenuObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(kPlayerClassId)));
  made->setMenu(menu);
  return made;
}

MenuItemObject* MenuObject::getItemObjectAt(std::uint32_t index) {
  MenuItem* item = getMenu()->getItemAt(index);
  if (item == nullptr) return nullptr;
  bool created = false;
  MenuItemObject* object = MenuItemObject::forItem(item, this, created);
  if (created && object != nullptr) {
    // A new object goes in at its item's position where the list reaches that far. With two
    // entries, index 1 inserts before the second, while index 5 appends and the object lands at
    // position 2.
    if (index < m_itemObjects.length()) {
      m_itemObjects.insert(index, object);
    } else {
      m_itemObjects.add(object);
    }
  }
  return object;
}

// Makes the script objects of the items, and of submenus at every depth, when the first select
// listener arrives. Making one also binds it to the item's script manager, if it has one; without
// that binding a choice of the item would find no object to report to.
void MenuObject::listenersChanged(String* type) {
  if (m_selectPrepared || type == nullptr) return;
  if (!String::equals(type, playerCore()->internStringLatin1("select"))) return;
  const std::uint32_t n = getNumItems();
  for (std::uint32_t i = 0; i < n; ++i) {
    MenuItemObject* object = getItemObjectAt(i);
    if (object == nullptr) continue;
    if (MenuObject* submenu = object->getSubmenuObject()) submenu->listenersChanged(type);
  }
  // Set after the walk, so later select listeners skip it. The recursion sets the flag in the
  // submenus as well, and a listener added to one of them later does not walk it again.
  m_selectPrepared = true;
}

bool MenuObject::broadcastEvent(String* type) {
  PlayerDudCore* core = playerCore();
  if (!menuDispatchAllowed(core)) return false;
  return guardedDispatch(this, core, [&] {
    EventObject* event = newPlainEvent(playerToplevel(), type);
    if (event == nullptr) return false;
    bool prevented = false;
    if (willTriggerType(type, false, nullptr)) {
      propagateEvent(event, nullptr);
      prevented = event->defaultPrevented();
    }
    // The count is read again on each round because listeners run inside the loop and may add or
    // remove items. Items build their own event in dispatchItemEvent, so what stops the loop is a
    // listener of this menu stopping the propagation of the menu's event.
    for (std::uint32_t i = 0; i < getNumItems(); ++i) {
      if (event->propagationStopped()) break;
      if (MenuItemObject* object = getItemObjectAt(i)) object->dispatchItemEvent(type);
    }
    return prevented;
  });
}

bool MenuObject::dispatchDisplaying() { return broadcastEvent(playerCore()->internStringLatin1("displaying")); }

// Runs this menu's listeners, then calls itself on the parent menu. For an item in a submenu of a
// main menu, the submenu hears the event first and the main menu second. An exception that leaves
// the body at one level ends the climb there.
bool MenuObject::dispatchBubblingEvent(EventObject* event) {
  PlayerDudCore* core = playerCore();
  if (!menuDispatchAllowed(core)) return false;
  return guardedDispatch(this, core, [&] {
    bool prevented = false;
    if (event != nullptr && willTriggerType(event->type(), false, nullptr)) {
      // Only the current target moves as the event climbs; the listeners are called directly, so
      // the target stays the item that was chosen.
      event->setCurrentTarget(this);
      callListeners(event, core, false);
      prevented = event->defaultPrevented();
    }
    MenuObject* parent = getParentObject();
    if (event != nullptr && parent != nullptr && !event->propagationStopped()) {
      // The parent's answer is dropped, and prevented was read before the climb, so a parent's
      // listener does not change what this level returns.
      static_cast<void>(parent->dispatchBubblingEvent(event));
    }
    return prevented;
  });
}

// The display API knows the menu classes by name only and reaches their
// instances through their ScriptObject address (instanceKnownByName).
template <typename T>
T* beginsWithScriptObject(T* object) {
  // If the ScriptObject base sat at an offset, code that holds the plain ScriptObject address
  // would not be pointing at the start of the object. Further bases of these classes must
  // therefore come after it.
  assert(static_cast<const void*>(static_cast<ScriptObject*>(object)) == static_cast<const void*>(object) &&
         "a menu object begins with its ScriptObject");
  return object;
}

ScriptObject* MenuClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return beginsWithScriptObject(new (allocScriptObject(ivtable, sizeof(MenuObject))) MenuObject(ivtable, prototype));
}

// ---- MenuItemObject ----

MenuItemObject::~MenuItemObject() {
  m_isSeparator = false;
  m_submenuObject.clear();
  m_label.clear();
  m_item.clear();
}

MenuItem* MenuItemObject::getItem() {
  if (m_item.get() == nullptr) createItem();
  return m_item.get();
}

void MenuItemObject::setItem(MenuItem* item) {
  if (item == nullptr) return;
  m_item = item;
  MenuItemEventManager* manager = item->eventManager();
  // Only a manager of the script kind can hold the back reference. For an item with another
  // manager, or none, this object knows the item but the item does not know this object.
  if (MenuItemEventManagerKYN* bound = manager == nullptr ? nullptr : manager->asKYNManager()) {
    bound->setScriptObject(this);
  }
}

void MenuItemObject::createItem() {
  CorePlayer* player = playerCore()->corePlayer();
  auto* manager = new (player->getCollector()) MenuItemEventManagerKYN(player);
  // Bound before the item exists, so the item starts out with a manager that can already report a
  // choice. For the same reason m_item is assigned directly, without going through setItem.
  manager->setScriptObject(this);
  m_item = ZRMenuItem::create(player, manager, m_isSeparator);
  // A label may have been stored before there was a core item to show it; it is handed over now,
  // as the separator flag was on creation.
  if (m_item.get() != nullptr && m_label.get() != nullptr) {
    m_item.get()->setLabel(StringRep16::newFromString(player->names(), m_label.get()));
  }
}

// Returns the object already bound to the item's script manager, with created false, or builds a
// new one and sets created. getItemObjectAt relies on the flag to add only new objects to its
// list.
MenuItemObject* MenuItemObject::forItem(MenuItem* item, ScriptObject* context, bool& created) {
  created = false;
  MenuItemEventManager* manager = item->eventManager();
  MenuItemEventManagerKYN* bound = manager == nullptr ? nullptr : manager->asKYNManager();
  if (bound != nullptr && bound->getScriptObject() != nullptr) {
    return static_cast<MenuItemObject*>(bound->getScriptObject());
  }
  created = true;
  auto* toplevel = static_cast<PlayerToplevel*>(context->toplevel());
  auto* made = static_cast<MenuItemObject*>(toplevel->constructWithFormat<"Sb">(
      toplevel->playerClass(kPlayerClassId), static_cast<String*>(nullptr), false));
  // Replaces any core item with the given one, so getItem does not go on to create another.
  made->setItem(item);
  return made;
}

MenuObject* MenuItemObject::getSubmenuObject() {
  Menu* submenu = getItem()->getSubmenu();
  if (submenu == nullptr) return nullptr;
  MenuObject* object = MenuObject::forMenu(submenu, this);
  if (object != m_submenuObject.get()) m_submenuObject = object;
  return object;
}

MenuObject* MenuItemObject::getMenuObject() { return MenuObject::forMenu(getItem()->getMenu(), this); }

// The event stays with the item and does not climb to its menu. Broadcasts come down from the
// menu, which has by then run its own listeners.
bool MenuItemObject::dispatchItemEvent(String* type) {
  PlayerDudCore* core = playerCore();
  if (!menuDispatchAllowed(core)) return false;
  return guardedDispatch(this, core, [&] {
    EventObject* event = newPlainEvent(playerToplevel(), type);
    if (event == nullptr || !willTriggerType(type, false, nullptr)) return false;
    propagateEvent(event, nullptr);
    return event->defaultPrevented();
  });
}

bool MenuItemObject::select(DudCore*) {
  PlayerDudCore* core = playerCore();
  if (!menuDispatchAllowed(core)) return false;
  bool prevented = false;
  // The guard's own result is dropped and the answer travels through the captured variable, which
  // stays false if the body does not run.
  static_cast<void>(PlayerEntryGuard::run(core->corePlayer(), [&] {
    prevented = guardedDispatch(this, core, [&] {
      String* type = core->internStringLatin1("select");
      EventObject* event = newPlainEvent(playerToplevel(), type);
      if (event == nullptr) return false;
      bool own = false;
      if (willTriggerType(type, false, nullptr)) {
        propagateEvent(event, nullptr);
        // Read before the event climbs, so a menu listener that prevents the default later does
        // not count towards the item's answer.
        own = event->defaultPrevented();
      } else {
        // Without listeners on the item propagateEvent is skipped, so the target is set by hand;
        // menu listeners still learn which item was chosen.
        event->setTarget(eventTarget());
      }
      MenuObject* menu = getMenuObject();
      if (menu != nullptr && !event->propagationStopped()) static_cast<void>(menu->dispatchBubblingEvent(event));
      return own;
    });
  }));
  return prevented;
}

ScriptObject* MenuItemClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return beginsWithScriptObject(
      new (allocScriptObject(ivtable, sizeof(MenuItemObject))) MenuItemObject(ivtable, prototype));
}

// ---- ContextMenuObject ----

// The fields release their references as they go, the clipboard items
// first and the built-in items last (reverse declaration order).
ContextMenuObject::~ContextMenuObject() = default;

ScriptObject* ContextMenuClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // Before anything is made: no running code, no menu.
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  auto* menu = beginsWithScriptObject(
      new (allocScriptObject(ivtable, sizeof(ContextMenuObject))) ContextMenuObject(ivtable, prototype));
  // Version 10 itself is included: content of version 9 gets a menu without a clipboard items
  // record.
  if (context != nullptr && context->swfVersion() >= 10) {
    PlayerToplevel* toplevel = playerToplevel();
    menu->setClipboardItemsRecord(
        toplevel->constructWithFormat<"">(toplevel->playerClass(kContextMenuClipboardItemsClass)));
  }
  return menu;
}

// ---- ContextMenuItemObject ----

ScriptObject* ContextMenuItemObject::mouseTarget() {
  CorePlayer* player = playerCore()->corePlayer();
  Vxgc::GCWeakRef* hovered = player != nullptr ? player->m_interactive[kHoveredSlot] : nullptr;
  auto* node = hovered != nullptr ? static_cast<SObject*>(hovered->get()) : nullptr;
  ScriptObject* object = DisplayObject::of(node);
  PlayerToplevel* toplevel = playerToplevel();
  // Climbs the public parent property until it meets an InteractiveObject. A hovered object that
  // is not one gives its nearest ancestor that is, and a chain that ends without one gives null.
  while (object != nullptr && !toplevel->isPlayerClassInstance(object->toAtom(), kInteractiveObjectClass)) {
    const Atom parent = toplevel->getPublicProperty(object->toAtom(), playerCore()->internConstantString("parent"));
    object = atom::isNonNull(parent, AtomKind::Object) ? atom::pointer<ScriptObject>(parent) : nullptr;
  }
  return object;
}

bool ContextMenuItemObject::select(DudCore* dudCore) {
  PlayerDudCore* core = playerCore();
  if (!menuDispatchAllowed(core)) return false;
  // The plain select event, with its climb through the menus, is finished before menuItemSelect
  // starts. An exception thrown by its listeners is reported inside that call, so it does not keep
  // the second event from being sent; its answer is dropped.
  static_cast<void>(MenuItemObject::select(dudCore));
  bool prevented = false;
  static_cast<void>(PlayerEntryGuard::run(core->corePlayer(), [&] {
    prevented = guardedDispatch(this, core, [&] {
      ScriptObject* target = mouseTarget();
      Vxgc::GCWeakRef* ownerRef = core->corePlayer()->m_contextMenuOwner;
      // The owner is held weakly and may be gone by now, in which case the event carries null.
      auto* owner = ownerRef != nullptr ? static_cast<ScriptObject*>(ownerRef->get()) : nullptr;
      String* type = core->internStringLatin1("menuItemSelect");
      PlayerToplevel* toplevel = playerToplevel();
      ScriptObject* made = toplevel->constructWithFormat<"Sbboo">(toplevel->playerClass(kContextMenuEventClass), type,
                                                                  false, false, target, owner);
      if (!willTriggerType(type, false, nullptr)) return false;
      auto* event = static_cast<EventObject*>(made);
      propagateEvent(event, nullptr);
      return event->defaultPrevented();
    });
  }));
  return prevented;
}

bool ContextMenuItemObject::selectItem(DudCore* dudCore, bool userInitiated) {
  CorePlayer* player = userInitiated ? playerCore()->corePlayer() : nullptr;
  // Choices not made by the user, and those without a player, leave the flag alone.
  if (player == nullptr) return select(dudCore);
  // The flag is put back on every way out, so a nested selection keeps the
  // outer one.
  struct ContextMenuEventFlag {
    CorePlayer* player;
    bool before;
    // The old value is saved before the flag goes up. In a nested choice the inner object saves
    // true and puts true back; the outer one saved false and lowers the flag at the end.
    explicit ContextMenuEventFlag(CorePlayer* p) : player(p), before(p->m_contextMenuEventInProgress) {
      p->m_contextMenuEventInProgress = true;
    }
    ~ContextMenuEventFlag() { player->m_contextMenuEventInProgress = before; }
    ContextMenuEventFlag(const ContextMenuEventFlag&) = delete;
    ContextMenuEventFlag& operator=(const ContextMenuEventFlag&) = delete;
  } flag(player);
  // The flag object lives until this call has returned, so both events of the choice run with the
  // flag up.
  return select(dudCore);
}

ScriptObject* ContextMenuItemClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return beginsWithScriptObject(
      new (allocScriptObject(ivtable, sizeof(ContextMenuItemObject))) ContextMenuItemObject(ivtable, prototype));
}

}  // namespace zemplar
