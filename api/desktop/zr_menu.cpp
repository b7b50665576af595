// api/desktop/zr_menu.cpp: making this platform's menus and items in the
// player's collector.
#include "api/desktop/zr_menu.h"

#include "player/core/core_player.h"

ZRMenu* ZRMenu::create(CorePlayer* player) {
  return new (player->getCollector(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned) ZRMenu(player);
}

ZRMenuItem* ZRMenuItem::create(CorePlayer* player, MenuItemEventManager* eventManager, bool isSeparator) {
  return new (player->getCollector(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned)
      ZRMenuItem(player, eventManager, isSeparator);
}
