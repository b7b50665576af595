// Script menus and items over core menus: the binding both ways, the item
// objects made on first need, selections bubbling from an item to its menu,
// broadcasts to a menu and its items, the gate that refuses every dispatch
// of a closing or corrupt player, and the one-time preparation for "select".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/desktop/menu_objects.h"
#include "api/desktop/zr_menu.h"
#include "player/core/core_player.h"
#include "tests/api/display/display_api_test_support.h"

namespace display_api_test {
namespace {

using zemplar::MenuItemObject;
using zemplar::MenuObject;

// A core menu holding up to eight items, and items that know their menu, so
// the binding runs over real positions.
class ListMenu final : public Menu {
 public:
  explicit ListMenu(CorePlayer* player) : Menu(player) {}
  Menu* getParent() override { return parent; }
  std::uint32_t getNumItems() override { return count; }
  // Same shifting insert as a list needs: index may be at most count, and a ninth item is refused.
  MenuItem* addItemAt(MenuItem* item, std::uint32_t index) override {
    if (count == 8 || index > count) return nullptr;
    for (std::uint32_t i = count; i > index; --i) items[i] = items[i - 1].get();
    items[index] = item;
    ++count;
    return item;
  }
  MenuItem* getItemAt(std::uint32_t index) override { return index < count ? items[index].get() : nullptr; }
  // Removal of a single item is inert in this menu; the tests empty it through removeAllItems
  // instead, which clears the slots from the last one down.
  MenuItem* removeItemAt(std::uint32_t) override { return nullptr; }
  void removeAllItems() override {
    while (count > 0) items[--count].clear();
  }

  Vxgc::WriteBarrierRC<MenuItem> items[8];
  std::uint32_t count = 0;
  Menu* parent = nullptr;
};

// Answers getMenu with the menu it was built for, which is what lets a selection bubble from the
// item object to the menu object.
class ListItem final : public MenuItem {
 public:
  ListItem(CorePlayer* player, MenuItemEventManager* manager, Menu* menu)
      : MenuItem(player, manager, false), menu(menu) {}
  Menu* getMenu() override { return menu; }
  void setLabel(StringRep16*) override {}
  Menu* getSubmenu() override { return nullptr; }
  // A plain pointer with no counted reference, whereas the menu's slots hold counted references to
  // their items.
  Menu* menu;
};

class MenuObjectsTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  CorePlayer* player() { return stage.player; }
  Vxgc::GC* gc() { return stage.fx.gc; }

  // Constructs through the class object as script would, without arguments, and keeps the result
  // for the length of the test.
  MenuObject* newMenu() {
    return kept->keep(static_cast<MenuObject*>(top->constructWithFormat<"">(cls(MenuObject::kPlayerClassId))));
  }
  MenuItemObject* newItem() {
    return kept->keep(
        static_cast<MenuItemObject*>(top->constructWithFormat<"">(cls(MenuItemObject::kPlayerClassId))));
  }
  // A script menu over a core menu of n items, each with its own channel.
  MenuObject* menuWithItems(std::uint32_t n, ListMenu** core = nullptr) {
    auto* list = new (gc()) ListMenu(player());
    for (std::uint32_t i = 0; i < n; ++i) {
      // One channel per item, because an item's script object is found again through its channel.
      // A shared channel would mix up the items' objects.
      auto* manager = new (gc()) MenuItemEventManagerKYN(player());
      list->addItem(new (gc()) ListItem(player(), manager, list));
      static_cast<void>(i);
    }
    MenuObject* menu = newMenu();
    // Binds the list to the script menu. No item objects exist yet at this point; they are made
    // when a test asks for them.
    menu->setMenu(list);
    if (core != nullptr) *core = list;
    return menu;
  }
  // Reduces the record of heard events to listener numbers in order of arrival, so one comparison
  // checks who ran, how often and in which order.
  std::vector<int> heardIds() {
    std::vector<int> ids;
    for (const Heard& h : heard) ids.push_back(h.listener);
    return ids;
  }
};

// Covers the lookup in both directions: script object to core object on first use, and core object
// back to the same script object.
TEST_F(MenuObjectsTest, ScriptAndCoreMenusFindEachOther) {
  MenuObject* menu = newMenu();
  Menu* core = menu->getMenu();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(menu->getMenu(), core) << "one core menu per script menu";
  EXPECT_EQ(core->getScriptObject(), menu);
  EXPECT_EQ(MenuObject::forMenu(core, menu), menu);
  EXPECT_EQ(MenuObject::forMenu(nullptr, menu), nullptr);
  EXPECT_EQ(menu->getParentObject(), nullptr);

  Menu* unbound = ZRMenu::create(player());
  // A core menu without a script object gets a new one here. Asking again must return that one,
  // which shows that the first call stored the binding.
  MenuObject* made = MenuObject::forMenu(unbound, menu);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, menu);
  EXPECT_EQ(MenuObject::forMenu(unbound, menu), made);

  MenuItemObject* item = newItem();
  MenuItem* coreItem = item->getItem();
  ASSERT_NE(coreItem, nullptr);
  EXPECT_EQ(item->getItem(), coreItem);
  // Starts as true so that the false checked below can only come from forItem writing it.
  bool created = true;
  EXPECT_EQ(MenuItemObject::forItem(coreItem, menu, created), item);
  EXPECT_FALSE(created);
  EXPECT_EQ(item->getMenuObject(), nullptr) << "this platform's items are in no menu";
  EXPECT_EQ(item->getSubmenuObject(), nullptr);
}

// The order of the two calls is the point: position 3 is asked for first and so lands in slot 0 of
// the object list, and position 1 follows in slot 1. The list order is thus not the menu order.
TEST_F(MenuObjectsTest, ItemObjectsAreMadeOnFirstNeedAndKeptInCallOrder) {
  MenuObject* menu = menuWithItems(4);
  MenuItemObject* third = menu->getItemObjectAt(3);
  MenuItemObject* first = menu->getItemObjectAt(1);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(menu->getItemObjectAt(3), third) << "the item's channel finds its object again";
  // Two objects for four items: asking for position 3 twice added nothing, and the items not asked
  // for have no object in the list.
  ASSERT_EQ(menu->itemObjectCount(), 2u);
  EXPECT_EQ(menu->itemObject(0), third) << "index 1 lies past a list of one";
  EXPECT_EQ(menu->itemObject(1), first);
  EXPECT_EQ(menu->getItemObjectAt(4), nullptr);
  EXPECT_EQ(third->getMenuObject(), menu);
}

TEST_F(MenuObjectsTest, ASelectionReachesTheItemThenBubblesToItsMenuAndIsNeverPrevented) {
  MenuObject* menu = menuWithItems(2);
  MenuItemObject* item = menu->getItemObjectAt(0);
  MenuItemObject* silent = menu->getItemObjectAt(1);
  listen(item, "select", 1, [](EventObject* e) { e->preventDefault(); });
  listen(menu, "select", 2, [](EventObject* e) { e->preventDefault(); });

  EXPECT_FALSE(item->select(core)) << "a menu event cannot be canceled";
  EXPECT_EQ(heardIds(), (std::vector<int>{1, 2}));
  // The menu's listener sees the item as target, so a handler placed on the menu can tell which
  // item was chosen.
  EXPECT_EQ(heard[1].target, item);

  heard.clear();
  EXPECT_FALSE(silent->select(core));
  EXPECT_EQ(heardIds(), (std::vector<int>{2}));
  EXPECT_EQ(heard[0].target, silent) << "an item without listeners is still the target";

  heard.clear();
  // Replaces what listener 1 does without registering it again; the listener itself stays on the
  // item. It remains in force for the rest of the test, so the menu is not reached below either.
  actions[1] = [](EventObject* e) { e->stopPropagation(); };
  EXPECT_FALSE(item->select(core));
  EXPECT_EQ(heardIds(), (std::vector<int>{1})) << "a stopped event stays away from the menu";

  heard.clear();
  MenuItemEventManager* channel = item->getItem()->eventManager();
  EXPECT_FALSE(channel->select(false));
  EXPECT_TRUE(heard.empty()) << "a player without its VM core runs no script";
  player()->attachScriptEngine(core->frameScripts());
  // Raised beforehand so that the check after the selection shows the channel taking the flag
  // down, not just leaving it alone.
  player()->m_userEventInProgress = true;
  EXPECT_FALSE(channel->select(true));
  EXPECT_EQ(heardIds(), (std::vector<int>{1}));
  EXPECT_FALSE(player()->m_userEventInProgress);
  player()->attachScriptEngine(nullptr);
}

// Listener 3 sits on the menu and 1 and 2 on its items, so the expected order 3, 1, 2 means the
// menu is told first and the items follow by position.
TEST_F(MenuObjectsTest, ABroadcastReachesTheMenuThenEachItemUntilStopped) {
  MenuObject* menu = menuWithItems(2);
  listen(menu->getItemObjectAt(0), "displaying", 1);
  listen(menu->getItemObjectAt(1), "displaying", 2);
  listen(menu, "displaying", 3);
  EXPECT_FALSE(menu->dispatchDisplaying());
  EXPECT_EQ(heardIds(), (std::vector<int>{3, 1, 2}));

  heard.clear();
  actions[1] = [](EventObject* e) { e->stopPropagation(); };
  EXPECT_FALSE(menu->broadcastEvent(str("displaying")));
  EXPECT_EQ(heardIds(), (std::vector<int>{3, 1, 2})) << "each item gets an event of its own";

  heard.clear();
  // Stopping the menu's own event ends the broadcast before the items are told, while stopping an
  // item's event above left the next item unaffected.
  actions[3] = [](EventObject* e) { e->stopPropagation(); };
  EXPECT_FALSE(menu->broadcastEvent(str("displaying")));
  EXPECT_EQ(heardIds(), (std::vector<int>{3}));
}

TEST_F(MenuObjectsTest, AClosingOrCorruptPlayerRefusesEveryDispatch) {
  MenuObject* menu = menuWithItems(1);
  MenuItemObject* item = menu->getItemObjectAt(0);
  // Listeners for both event types are on the item and on the menu, so silence in the cases below
  // comes from the player's state and not from a lack of listeners.
  for (const char* type : {"select", "displaying"}) {
    listen(item, type, 1);
    listen(menu, type, 2);
  }
  struct Case {
    const char* what;
    bool closing, corrupt;
  } const cases[] = {{"closing", true, false}, {"corrupt", false, true}};
  for (const Case& c : cases) {
    // Both flags are written in each round, which clears the one from the previous case, so every
    // refusal is owed to a single condition.
    player()->m_closing = c.closing;
    player()->setCorruptContent(c.corrupt);
    EXPECT_FALSE(item->select(core)) << c.what;
    EXPECT_FALSE(item->dispatchItemEvent(str("select"))) << c.what;
    EXPECT_FALSE(menu->dispatchDisplaying()) << c.what;
    EXPECT_FALSE(menu->dispatchBubblingEvent(nullptr)) << c.what;
    EXPECT_TRUE(heard.empty()) << c.what;
  }
  player()->m_closing = false;
  player()->setCorruptContent(false);
  // With both flags down the same objects dispatch again, so the refusals left no lasting mark on
  // them.
  EXPECT_FALSE(item->select(core));
  EXPECT_EQ(heardIds(), (std::vector<int>{1, 2}));
}

// Preparation is tied to the event type: "displaying" does not trigger it, "select" does. Once
// set, the mark survives removal of the listener that caused it.
TEST_F(MenuObjectsTest, OnlyASelectListenerPreparesTheMenuAndOnlyOnce) {
  MenuObject* menu = newMenu();
  listen(menu, "displaying", 1);
  EXPECT_FALSE(menu->selectPrepared());
  FunctionObject* f = listener(2);
  static_cast<void>(call(menu, "addEventListener", {str("select")->toAtom(), f->toAtom()}));
  EXPECT_TRUE(menu->selectPrepared());
  EXPECT_EQ(menu->itemObjectCount(), 0u) << "this platform's menu has no items to prepare";
  static_cast<void>(call(menu, "removeEventListener", {str("select")->toAtom(), f->toAtom()}));
  EXPECT_TRUE(menu->selectPrepared());
}

// Listeners that empty the menu and collect, or close the player, while the
// dispatch still holds the item, its menu and the event.
TEST_F(MenuObjectsTest, ListenersThatEmptyTheMenuOrCloseThePlayerMidDispatch) {
  ListMenu* list = nullptr;
  MenuObject* menu = menuWithItems(2, &list);
  bool created = false;
  // Obtained through forItem and not through the menu's getItemObjectAt; the object depends on the
  // item's channel, which is the reference the listener below takes away.
  MenuItemObject* item = MenuItemObject::forItem(list->getItemAt(0), menu, created);
  ASSERT_TRUE(created) << "held only through its item's channel";
  // Drops the menu's references to its items and then forces a collection and a reap in the middle
  // of a dispatch. The code still running must hold whatever it uses after the listener returns.
  // It captures list by reference, which matters further down.
  auto emptyAndCollect = [&](EventObject*) {
    list->removeAllItems();
    gc()->collect();
    gc()->reap(true);
  };
  listen(item, "select", 1, emptyAndCollect);
  listen(menu, "select", 2);
  EXPECT_FALSE(item->select(core));
  EXPECT_EQ(heardIds(), (std::vector<int>{1, 2})) << "the test's item still names its menu";

  heard.clear();
  // The player starts closing while the item's listener runs, so the gate has to be consulted
  // again on the way from item to menu; checking it only at the start would let listener 2 run.
  actions[1] = [&](EventObject*) { player()->m_closing = true; };
  EXPECT_FALSE(item->select(core));
  EXPECT_EQ(heardIds(), (std::vector<int>{1})) << "a closed player runs no further listener";
  player()->m_closing = false;

  heard.clear();
  // Points list at the new menu, so emptyAndCollect, which captured the variable itself, now
  // empties this menu and not the first one.
  MenuObject* full = menuWithItems(2, &list);
  listen(full->getItemObjectAt(1), "displaying", 4);
  // The menu is told before its items, so by the time the items' turn comes the list is empty and
  // listener 4 is not called. The dispatch must not rely on an item count taken before the menu's
  // listeners ran.
  listen(full, "displaying", 3, emptyAndCollect);
  EXPECT_FALSE(full->dispatchDisplaying());
  EXPECT_EQ(heardIds(), (std::vector<int>{3})) << "an emptied menu has no items left to tell";
}

}  // namespace
}  // namespace display_api_test
