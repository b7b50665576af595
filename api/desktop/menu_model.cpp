// api/desktop/menu_model.cpp: the lookups of Menu, the counted fields of the
// model's objects and the report of a chosen item to its script object.
#include "api/desktop/menu_model.h"

#include "api/events/event_dispatcher_object.h"
#include "player/core/core_player.h"

// Implements the menu lookups on top of the platform's getNumItems, getItemAt and removeItemAt,
// and passes a chosen item on to script. A choice enters at MenuItemEventManagerKYN::select, which
// forwards it to the bound script object and returns whether the default was prevented. The
// binding comes from setScriptObject, which must have run before a choice can reach script.
Menu::Menu(CorePlayer* player) : m_player(player) {}

Menu::~Menu() {
  m_player = nullptr;
  m_scriptObject.clear();
}

MenuItem* Menu::getItemByName(zemplar::String* name) {
  const std::uint32_t n = getNumItems();
  for (std::uint32_t i = 0; i < n; ++i) {
    MenuItem* item = getItemAt(i);
    if (item == nullptr) continue;
    zemplar::String* itemName = item->getName();
    // A text name passes over unnamed items before equals is called, so equals gets two non-null
    // strings.
    if (name == nullptr ? itemName == nullptr : itemName != nullptr && zemplar::String::equals(name, itemName)) {
      return item;
    }
  }
  return nullptr;
}

std::int32_t Menu::getItemIndex(MenuItem* item) {
  const std::uint32_t n = getNumItems();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (getItemAt(i) == item) return static_cast<std::int32_t>(i);
  }
  return -1;
}

MenuItem* Menu::removeItem(MenuItem* item) {
  const std::int32_t index = getItemIndex(item);
  // The test for -1 comes before the cast, which would turn it into 4294967295.
  return index == -1 ? nullptr : removeItemAt(static_cast<std::uint32_t>(index));
}

void Menu::setScriptObject(zemplar::EventDispatcherObject* object) { m_scriptObject = object; }

MenuItem::MenuItem(CorePlayer* player, MenuItemEventManager* eventManager, bool isSeparator)
    : m_player(player), m_eventManager(eventManager), m_isSeparator(isSeparator) {}

MenuItem::~MenuItem() {
  m_player = nullptr;
  m_eventManager.clear();
  m_name.clear();
  m_isSeparator = false;
}

MenuItemEventManagerKYN::MenuItemEventManagerKYN(CorePlayer* player) : MenuItemEventManager(player) {}

MenuItemEventManagerKYN::~MenuItemEventManagerKYN() { m_scriptObject.clear(); }

void MenuItemEventManagerKYN::setScriptObject(zemplar::EventDispatcherObject* object) { m_scriptObject = object; }

bool MenuItemEventManagerKYN::select(bool userInitiated) {
  CorePlayer* owner = player();
  // The player runs script only while its VM core is attached.
  const bool hasCore = owner != nullptr && owner->scriptEngine() != nullptr;
  zemplar::EventDispatcherObject* object = m_scriptObject.get();
  if (userInitiated && owner != nullptr) owner->m_userEventInProgress = true;
  bool prevented = false;
  if (hasCore && object != nullptr) {
    // The cast crosses from the dispatcher to a separate interface, so it is checked at run time;
    // an object that does not implement MenuItemSelection leaves the answer false.
    if (auto* selection = dynamic_cast<MenuItemSelection*>(object)) prevented = selection->selectItem(object->core(), userInitiated);
  }
  if (userInitiated && owner != nullptr) owner->m_userEventInProgress = false;
  return prevented;
}
