// api/desktop/menu_objects.h: the native halves of NativeMenu and
// NativeMenuItem. zemplar::MenuObject binds a script menu to one core Menu
// and zemplar::MenuItemObject a script item to one core MenuItem, both ways,
// so either side finds the other; they carry "select" choices, bubbling
// events and broadcasts such as "displaying" to the script listeners.
#pragma once

#include <cstdint>

#include "api/desktop/menu_model.h"
#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "vm/core/list.h"

namespace zemplar {

class EventObject;
class MenuItemObject;

class MenuObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 336;

  MenuObject(VTable* ivtable, ScriptObject* prototype);
  ~MenuObject() override;

  // A "select" listener added or removed for the first time makes the
  // submenus of the item objects ready too (once per menu).
  void listenersChanged(String* type) override;

  // Calls this menu's listeners for an event on its way up from an item, then
  // hands it to the parent menu. True when this menu's listeners prevented
  // the default.
  virtual bool dispatchBubblingEvent(EventObject* event);
  // The "displaying" broadcast, before the menu is shown.
  virtual bool dispatchDisplaying();
  // A new event of the type to this menu and then to each item object; true
  // when the menu's own listeners prevented the default.
  virtual bool broadcastEvent(String* type);

  // The bound core menu, made on first use.
  Menu* getMenu();
  void setMenu(Menu* menu);
  [[nodiscard]] std::uint32_t getNumItems() { return getMenu()->getNumItems(); }
  // The script menu of the core menu's parent, or null.
  MenuObject* getParentObject();
  // The script object of the core item at the index, made on first need.
  MenuItemObject* getItemObjectAt(std::uint32_t index);
  // The script menu of a core menu, made and bound when it has none; null
  // for a null menu. The context object supplies the toplevel.
  static MenuObject* forMenu(Menu* menu, ScriptObject* context);

  [[nodiscard]] bool selectPrepared() const { return m_selectPrepared; }
  [[nodiscard]] std::uint32_t itemObjectCount() const { return m_itemObjects.length(); }
  [[nodiscard]] MenuItemObject* itemObject(std::uint32_t index) const { return m_itemObjects.get(index); }

 private:
  // Menus hold few items: the list starts small rather than at the
  // growth rule's first step.
  static constexpr std::uint32_t kItemObjectsCapacity = 8;

  Vxgc::WriteBarrierRC<Menu> m_menu;
  List<MenuItemObject*, LIST_RCObjects> m_itemObjects;
  bool m_selectPrepared = false;
};

class MenuItemObject : public EventDispatcherObject, public MenuItemSelection {
 public:
  static constexpr std::uint32_t kPlayerClassId = 360;

  MenuItemObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  ~MenuItemObject() override;

  // The choice of the item: a new "select" event to the item's listeners and
  // then up through its menus. True only when a listener of the item itself
  // prevented the default.
  virtual bool select(DudCore* core);
  // A new event of the type to the item's listeners.
  virtual bool dispatchItemEvent(String* type);
  bool selectItem(DudCore* core, bool) override { return select(core); }

  // The bound core item, made on first use.
  MenuItem* getItem();
  void setItem(MenuItem* item);
  void createItem();
  // The script object of a core item, made and bound when it has none;
  // created tells which.
  static MenuItemObject* forItem(MenuItem* item, ScriptObject* context, bool& created);
  MenuObject* getSubmenuObject();
  MenuObject* getMenuObject();

 private:
  Vxgc::WriteBarrierRC<MenuItem> m_item;
  Vxgc::WriteBarrierRC<String> m_label;
  bool m_isSeparator = false;
  Vxgc::WriteBarrierRC<MenuObject> m_submenuObject;
};

// The native half of sprax.ui.ContextMenu: the storage of a context menu's
// settings (on this phone its compiled accessors neither read nor write
// them). A menu made by code of SWF 10 or later holds a clipboard-items
// record from the start (only selectAll on); one of SWF 9 holds none.
class ContextMenuObject final : public MenuObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 393;
  ContextMenuObject(VTable* ivtable, ScriptObject* prototype) : MenuObject(ivtable, prototype) {}
  ~ContextMenuObject() override;

  [[nodiscard]] ScriptObject* clipboardItemsRecord() const { return m_clipboardItems; }
  void setClipboardItemsRecord(ScriptObject* items) { m_clipboardItems = items; }

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_builtInItems;
  Vxgc::WriteBarrierRC<ScriptObject> m_customItems;
  Vxgc::WriteBarrierRC<ScriptObject> m_link;
  bool m_clipboardMenu = false;
  Vxgc::WriteBarrierRC<ScriptObject> m_clipboardItems;
};

// The native half of sprax.ui.ContextMenuItem: a chosen item also sends the
// item a ContextMenuEvent "menuItemSelect" naming the interactive object
// under the pointer (the nearest interactive ancestor of the object there)
// and the menu's owner.
class ContextMenuItemObject final : public MenuItemObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 396;
  ContextMenuItemObject(VTable* ivtable, ScriptObject* prototype) : MenuItemObject(ivtable, prototype) {}

  // The plain "select" first (its answer unused); then "menuItemSelect" when
  // the item listens for it. True only when one of those listeners
  // prevented the default; false, after a report, when script threw.
  bool select(DudCore* core) override;
  // A choice the user made is handled as a context-menu interaction: what
  // needs one (the older model's clipboard write) may go on while its
  // handlers run. Any other choice is a plain select.
  bool selectItem(DudCore* core, bool userInitiated) override;

  // The interactive object under the pointer: the player's hovered object
  // or its nearest interactive ancestor (through the parent getter, so a
  // parent script may not access raises there); null when nothing live is
  // under the pointer or no ancestor is interactive.
  ScriptObject* mouseTarget();
};

class MenuClass final : public EventDispatcherClass {
 public:
  explicit MenuClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class MenuItemClass final : public EventDispatcherClass {
 public:
  explicit MenuItemClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class ContextMenuClass final : public EventDispatcherClass {
 public:
  explicit ContextMenuClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  // SecurityError 2000 when no code runs: the menu takes the running code's
  // SWF version.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class ContextMenuItemClass final : public EventDispatcherClass {
 public:
  explicit ContextMenuItemClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
