// api/desktop/menu_model.h: the player-side menu model that does not depend
// on script: Menu (one menu), MenuItem (one item of a menu) and
// MenuItemEventManager (the channel through which a chosen item is reported
// to script), with MenuItemEventManagerKYN, the channel bound to a script
// item object. Platforms supply the concrete menus and items (zr_menu.h).
// All are counted collected objects allocated in the player's collector; the
// cycles between a core object and its script object are the collector's.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "vm/core/string.h"

class CorePlayer;
class StringRep16;

namespace zemplar {
class DudCore;
class EventDispatcherObject;
}  // namespace zemplar

class MenuItem;

// One menu. The item slots are left to the platform; the lookups by name and
// by identity are defined here over them.
class Menu : public Vxgc::RCObject {
 public:
  explicit Menu(CorePlayer* player);
  ~Menu() override;

  // The menu that holds this menu as a submenu, or null.
  [[nodiscard]] virtual Menu* getParent() = 0;
  [[nodiscard]] virtual std::uint32_t getNumItems() = 0;
  virtual MenuItem* addItem(MenuItem* item) { return addItemAt(item, getNumItems()); }
  // Inserts the item and returns it.
  virtual MenuItem* addItemAt(MenuItem* item, std::uint32_t index) = 0;
  [[nodiscard]] virtual bool containsItem(MenuItem* item) { return getItemIndex(item) != -1; }
  [[nodiscard]] virtual MenuItem* getItemAt(std::uint32_t index) = 0;
  // The first item whose name equals the given one; a null name finds the
  // first unnamed item only.
  [[nodiscard]] virtual MenuItem* getItemByName(zemplar::String* name);
  // The position of the item itself (identity, never its name), or -1.
  [[nodiscard]] virtual std::int32_t getItemIndex(MenuItem* item);
  virtual MenuItem* removeItem(MenuItem* item);
  virtual MenuItem* removeItemAt(std::uint32_t index) = 0;
  virtual void removeAllItems() = 0;

  // The script menu object bound to this menu (a NativeMenu), or null.
  [[nodiscard]] zemplar::EventDispatcherObject* getScriptObject() const { return m_scriptObject.get(); }
  void setScriptObject(zemplar::EventDispatcherObject* object);

  [[nodiscard]] CorePlayer* player() const { return m_player; }

 private:
  Vxgc::WriteBarrierRC<zemplar::EventDispatcherObject> m_scriptObject;
  CorePlayer* m_player;
};

class MenuItemEventManager;

// One item of a menu. The name is what getItemByName compares; the label,
// the submenu and the rest are the platform's.
class MenuItem : public Vxgc::RCObject {
 public:
  MenuItem(CorePlayer* player, MenuItemEventManager* eventManager, bool isSeparator);
  ~MenuItem() override;

  // The menu that holds the item, or null.
  [[nodiscard]] virtual Menu* getMenu() = 0;
  [[nodiscard]] virtual zemplar::String* getName() { return m_name.get(); }
  virtual void setName(zemplar::String* name) { m_name = name; }
  // The platform's part: the label the item shows and the menu it opens.
  virtual void setLabel(StringRep16* label) = 0;
  [[nodiscard]] virtual Menu* getSubmenu() = 0;

  [[nodiscard]] MenuItemEventManager* eventManager() const { return m_eventManager.get(); }
  [[nodiscard]] bool isSeparator() const { return m_isSeparator; }
  [[nodiscard]] CorePlayer* player() const { return m_player; }

 private:
  CorePlayer* m_player;
  Vxgc::WriteBarrierRC<MenuItemEventManager> m_eventManager;
  Vxgc::WriteBarrierRC<zemplar::String> m_name;
  bool m_isSeparator;
};

class MenuItemEventManagerKYN;

// The channel through which a chosen item reaches script.
class MenuItemEventManager : public Vxgc::RCObject {
 public:
  explicit MenuItemEventManager(CorePlayer* player) : m_player(player) {}
  ~MenuItemEventManager() override { m_player = nullptr; }

  // Reports the item chosen; true when a listener prevented the default.
  virtual bool select(bool userInitiated) = 0;
  // The manager bound to a script item object, or null when there is none.
  [[nodiscard]] virtual MenuItemEventManagerKYN* asKYNManager() { return nullptr; }

  [[nodiscard]] CorePlayer* player() const { return m_player; }

 private:
  CorePlayer* m_player;
};

// What a script item object does when its item is chosen: the script item
// class implements it, so the model reaches it without depending on script.
class MenuItemSelection {
 public:
  // True when a listener of the item prevented the default. userInitiated:
  // the user made the choice (the platform reported it as such).
  virtual bool selectItem(zemplar::DudCore* core, bool userInitiated) = 0;

 protected:
  ~MenuItemSelection() = default;
};

// The channel of an item made for a script item object (a NativeMenuItem).
class MenuItemEventManagerKYN : public MenuItemEventManager {
 public:
  explicit MenuItemEventManagerKYN(CorePlayer* player);
  ~MenuItemEventManagerKYN() override;

  // Hands the choice to the bound item object. A user-initiated choice holds
  // the player's user-input flag up for the call and leaves it down after.
  bool select(bool userInitiated) override;
  [[nodiscard]] MenuItemEventManagerKYN* asKYNManager() override { return this; }

  [[nodiscard]] zemplar::EventDispatcherObject* getScriptObject() const { return m_scriptObject.get(); }
  void setScriptObject(zemplar::EventDispatcherObject* object);

 private:
  Vxgc::WriteBarrierRC<zemplar::EventDispatcherObject> m_scriptObject;
};
