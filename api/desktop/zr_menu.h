// api/desktop/zr_menu.h: this platform's menus and menu items. The phone
// shows no native menus: a ZRMenu keeps no items and has no parent, a
// ZRMenuItem ignores its label and opens no submenu, and nothing reports a
// chosen item. They are still complete menu-model objects, so the script
// menu classes bind to them as they would to real ones.
#pragma once

#include "api/desktop/menu_model.h"

class ZRMenu final : public Menu {
 public:
  // The one way the system makes a core menu: a new ZRMenu in the player's
  // collector, bound to no script object.
  [[nodiscard]] static ZRMenu* create(CorePlayer* player);

  explicit ZRMenu(CorePlayer* player) : Menu(player) {}

  [[nodiscard]] Menu* getParent() override { return nullptr; }
  [[nodiscard]] std::uint32_t getNumItems() override { return 0; }
  MenuItem* addItemAt(MenuItem*, std::uint32_t) override { return nullptr; }
  [[nodiscard]] MenuItem* getItemAt(std::uint32_t) override { return nullptr; }
  MenuItem* removeItemAt(std::uint32_t) override { return nullptr; }
  void removeAllItems() override {}
};

class ZRMenuItem final : public MenuItem {
 public:
  // A new item in the player's collector with the given channel; unnamed.
  [[nodiscard]] static ZRMenuItem* create(CorePlayer* player, MenuItemEventManager* eventManager,
                                          bool isSeparator);

  ZRMenuItem(CorePlayer* player, MenuItemEventManager* eventManager, bool isSeparator)
      : MenuItem(player, eventManager, isSeparator) {}

  [[nodiscard]] Menu* getMenu() override { return nullptr; }
  void setLabel(StringRep16*) override {}
  [[nodiscard]] Menu* getSubmenu() override { return nullptr; }
};
