// The core menu model: lookups by name and by identity over a menu that
// holds items, this platform's empty menus and items, and the report of a
// chosen item through its channel (the user-input flag, no bound object).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/desktop/menu_model.h"
#include "api/desktop/zr_menu.h"
#include "older/older_model.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace {

using zemplar::String;

// A menu that keeps up to four items, so the lookups of the base class run
// over real positions.
class ListMenu final : public Menu {
 public:
  explicit ListMenu(CorePlayer* player) : Menu(player) {}
  Menu* getParent() override { return nullptr; }
  std::uint32_t getNumItems() override { return count; }
  // Accepts positions 0 to count, where count means append, and refuses a full menu or a position
  // that would leave a gap.
  MenuItem* addItemAt(MenuItem* item, std::uint32_t index) override {
    if (count == 4 || index > count) return nullptr;
    // Shifts from the end down so that no slot is overwritten before it has been copied. With two
    // items and index 0, slot 1 goes to slot 2, then slot 0 to slot 1.
    for (std::uint32_t i = count; i > index; --i) items[i] = items[i - 1].get();
    items[index] = item;
    ++count;
    return item;
  }
  MenuItem* getItemAt(std::uint32_t index) override { return index < count ? items[index].get() : nullptr; }
  // Counts the call before the range check, so removeCalls shows whether the base class called it
  // at all. The result is a raw pointer whose slot has been cleared, so a caller that goes on
  // using the item must hold its own reference.
  MenuItem* removeItemAt(std::uint32_t index) override {
    ++removeCalls;
    if (index >= count) return nullptr;
    MenuItem* item = items[index].get();
    for (std::uint32_t i = index; i + 1 < count; ++i) items[i] = items[i + 1].get();
    // After the shift the last slot still repeats its neighbor; clearing it drops that extra
    // reference. Removing index 1 of 2 skips the loop and clears slot 1 directly.
    items[--count].clear();
    return item;
  }
  void removeAllItems() override {
    while (count > 0) items[--count].clear();
  }

  Vxgc::WriteBarrierRC<MenuItem> items[4];
  std::uint32_t count = 0;
  int removeCalls = 0;
};

// Owns the collector, the older model and the fake player, plus two lists of references for
// objects and strings that the tests use through raw pointers.
class MenuModelTest : public ::testing::Test {
 protected:
  MenuModelTest() : player(new player_test::FakePlayer(async, fx.gc, log, &model)) {}
  // The references go first and the player next, while the collector it was built on still exists;
  // the members are destroyed only after this body.
  ~MenuModelTest() override {
    held.clear();
    names.clear();
    delete player;
  }

  MenuItem* newItem(const char* name) {
    MenuItem* item = ZRMenuItem::create(player, nullptr, false);
    if (name != nullptr) item->setName(text(name));
    return item;
  }
  // The reference is stored in names, so the raw pointer stays usable until the fixture goes away,
  // even for a temporary argument.
  String* text(const char* s) {
    auto* string = String::createDynamic(fx.gc, s, std::int32_t(std::strlen(s)), 0, true);
    names.push_back(std::make_unique<Vxgc::WriteBarrierRC<String>>(string));
    return string;
  }

  // Declaration order matters: the player's constructor takes the collector, the model, async and
  // the log, so they must be declared before it.
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  player_test::CallLog log;
  player_test::FakePlayer* player;
  std::vector<std::unique_ptr<Vxgc::WriteBarrierRC<Vxgc::RCObject>>> held;
  std::vector<std::unique_ptr<Vxgc::WriteBarrierRC<String>>> names;

  template <typename T>
  T* keep(T* object) {
    held.push_back(std::make_unique<Vxgc::WriteBarrierRC<Vxgc::RCObject>>(object));
    return object;
  }
};

TEST_F(MenuModelTest, ThePlatformMenuIsEmptyAndRefusesEveryChange) {
  ZRMenu* menu = keep(ZRMenu::create(player));
  MenuItem* item = keep(newItem("a"));
  EXPECT_EQ(menu->getNumItems(), 0u);
  EXPECT_EQ(menu->getParent(), nullptr);
  EXPECT_EQ(menu->addItem(item), nullptr);
  EXPECT_EQ(menu->addItemAt(item, 0), nullptr);
  EXPECT_EQ(menu->getItemAt(0), nullptr);
  EXPECT_EQ(menu->getItemByName(text("a")), nullptr);
  EXPECT_EQ(menu->getItemByName(nullptr), nullptr);
  EXPECT_FALSE(menu->containsItem(item));
  EXPECT_EQ(menu->getItemIndex(item), -1);
  EXPECT_EQ(menu->removeItem(item), nullptr);
  EXPECT_EQ(menu->removeItemAt(0), nullptr);
  menu->removeAllItems();
  EXPECT_EQ(menu->getNumItems(), 0u);
  EXPECT_EQ(menu->getScriptObject(), nullptr);
  EXPECT_EQ(menu->player(), player);

  EXPECT_EQ(item->getMenu(), nullptr);
  EXPECT_EQ(item->getSubmenu(), nullptr);
  EXPECT_FALSE(item->isSeparator());
  EXPECT_TRUE(keep(ZRMenuItem::create(player, nullptr, true))->isSeparator());
}

// The items sit at positions 0 to 3 as x, unnamed, x, xy. "x" must therefore give position 0 and
// not 2, while "X" and "y" show that neither another case nor a partial match counts.
TEST_F(MenuModelTest, ANameFindsTheFirstItemWithThatNameAndANullNameOnlyAnUnnamedOne) {
  auto* menu = keep(new (fx.gc) ListMenu(player));
  MenuItem* x1 = newItem("x");
  MenuItem* unnamed = newItem(nullptr);
  MenuItem* x2 = newItem("x");
  MenuItem* longer = newItem("xy");
  for (MenuItem* item : {x1, unnamed, x2, longer}) ASSERT_EQ(menu->addItem(item), item);

  struct Case {
    const char* name;
    MenuItem* expected;
  } const cases[] = {{"x", x1}, {"xy", longer}, {"", nullptr}, {"X", nullptr}, {"y", nullptr}};
  for (const Case& c : cases) EXPECT_EQ(menu->getItemByName(text(c.name)), c.expected) << '"' << c.name << '"';
  EXPECT_EQ(menu->getItemByName(nullptr), unnamed);

  unnamed->setName(text("z"));
  EXPECT_EQ(menu->getItemByName(nullptr), nullptr) << "a null name never matches a named item";
}

// The three items share one name, so any comparison by name would confuse them and the outside
// item would seem to be in the menu.
TEST_F(MenuModelTest, ItemsAreFoundAndRemovedByIdentityNeverByName) {
  auto* menu = keep(new (fx.gc) ListMenu(player));
  MenuItem* first = newItem("same");
  MenuItem* second = newItem("same");
  menu->addItem(first);
  menu->addItem(second);
  MenuItem* outside = keep(newItem("same"));

  EXPECT_EQ(menu->getItemIndex(second), 1);
  EXPECT_EQ(menu->getItemIndex(outside), -1);
  EXPECT_TRUE(menu->containsItem(first));
  EXPECT_FALSE(menu->containsItem(outside));

  EXPECT_EQ(menu->removeItem(outside), nullptr);
  EXPECT_EQ(menu->removeCalls, 0) << "an item not in the menu removes nothing";
  // Removal clears the menu's reference to this item, and the test compares the pointer
  // afterwards, so it takes a reference of its own first.
  keep(second);
  EXPECT_EQ(menu->removeItem(second), second);
  EXPECT_EQ(menu->removeCalls, 1);
  EXPECT_EQ(menu->getNumItems(), 1u);
  EXPECT_EQ(menu->getItemAt(0), first);
}

TEST_F(MenuModelTest, AChoiceWithoutABoundObjectAnswersFalseAndAUserChoiceLeavesTheUserFlagDown) {
  auto* manager = keep(new (fx.gc) MenuItemEventManagerKYN(player));
  MenuItem* item = keep(ZRMenuItem::create(player, manager, false));
  ASSERT_EQ(item->eventManager()->asKYNManager(), manager);
  EXPECT_EQ(manager->getScriptObject(), nullptr);

  // The rows cover the four combinations. A choice not made by the user leaves the flag as it was,
  // so true stays true in the second row. A user's choice ends with it down even if it was up
  // before, as the fourth row shows.
  struct Case {
    bool flagBefore, userInitiated, flagAfter;
  } const cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, false}};
  for (const Case& c : cases) {
    player->m_userEventInProgress = c.flagBefore;
    EXPECT_FALSE(manager->select(c.userInitiated));
    EXPECT_EQ(player->m_userEventInProgress, c.flagAfter) << c.flagBefore << ' ' << c.userInitiated;
  }
}

}  // namespace
