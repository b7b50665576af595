// Clip properties set by number and by script value, and the player reset
// that follows an unloaded level 0, on a stage with a clip "menu" holding a
// clip "item".
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "older/older_model.h"
#include "player/core/script_security_context.h"
#include "player/display/player_display_properties.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace clip_properties_test {

using namespace timeline_test;
using swfw::PlaceObject;
using swfw::TagStream;

// Builds a movie in memory with two sprites. Character 3 is an empty single-frame clip, character
// 2 places it at depth 1 as "item", and the main timeline places character 2 at depth 1 as "menu".
std::vector<std::uint8_t> nestedMovie() {
  TagStream item;
  item.add(swfw::showFrame()).add(swfw::endTag());
  TagStream menu;
  PlaceObject placeItem;
  placeItem.depth = 1;
  placeItem.characterId = 3;
  placeItem.name = "item";
  menu.add(swfw::placeObject2(placeItem)).add(swfw::showFrame()).add(swfw::endTag());
  TagStream tags;
  // Sprite 3 is written before sprite 2, so it is already defined when sprite 2 places it.
  tags.add(swfw::defineSprite(3, item)).add(swfw::defineSprite(2, menu));
  PlaceObject placeMenu;
  placeMenu.depth = 1;
  placeMenu.characterId = 2;
  placeMenu.name = "menu";
  tags.add(swfw::placeObject2(placeMenu)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  return swfw::writeSwf(header, tags);
}

// Loads the nested movie and keeps direct pointers to both clips. A failed load leaves them null
// instead of crashing here, which is why the tests assert on a clip before using it.
struct PropertyStage {
  PropertyStage() : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.load(nestedMovie());
    f.player->m_displayList = f.stage;
    menu = f.at(1);
    item = menu != nullptr ? menu->firstChild() : nullptr;
  }
  // Tears the fixture down by hand in a fixed order, with the model last because the player was
  // built on it. The destructor of f still runs after this body, so the deleted pointers are set
  // to null to keep it from seeing freed objects.
  ~PropertyStage() {
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
  // Properties are chosen by number: in these tests 0 and 1 move the clip, 6 sets its alpha, 7 its
  // visibility and 13 its name.
  void set(SObject* o, std::int32_t index, double v) { playerSetProperty(*f.player, o, index, v); }
  double get(SObject* o, std::int32_t index) { return playerGetProperty(*f.player, o, index); }
  // Must stay declared before f: members are initialised in declaration order, and the constructor
  // of f receives this pointer.
  std::unique_ptr<Dud1Model> model;
  PlaybackFixture f;
  SObject* menu = nullptr;
  SObject* item = nullptr;
};

TEST(ClipPropertiesTest, PositionsAlphaAndSizes) {
  PropertyStage s;
  ASSERT_NE(s.item, nullptr);
  struct Case {
    double value;
    std::int32_t twips;
  };
  // Pixels become twips at 20 to the pixel, with the fraction cut toward zero: -3.33 gives -66.6
  // and so -66, and 0.049 gives 0.98 and so 0. NaN becomes 0, and values beyond 32 bits stop at
  // the nearest limit instead of wrapping.
  const Case positions[] = {{10.7, 214},  {std::nan(""), 0},        {-3.33, -66},
                            {1e12, 2147483647}, {-1e12, -2147483648}, {0.049, 0}};
  for (const Case& c : positions) {
    s.set(s.menu, 0, c.value);
    EXPECT_EQ(s.menu->m_matrix.tx, c.twips) << c.value;
    s.set(s.menu, 1, c.value);
    EXPECT_EQ(s.menu->m_matrix.ty, c.twips) << c.value;
  }
  // Alpha is given in percent and stored with 256 as full: 50 * 256 / 100 = 128.
  s.set(s.menu, 6, 50);
  EXPECT_EQ(s.menu->extra().colorTransform.aa, 128);
  s.set(s.menu, 6, std::nan(""));
  EXPECT_EQ(s.menu->extra().colorTransform.aa, 0);

  const double width = s.get(s.menu, 8);
  s.set(s.menu, 8, -5);
  EXPECT_EQ(s.get(s.menu, 8), width) << "a negative width changes nothing";
  s.set(s.menu, 2, 50);
  EXPECT_DOUBLE_EQ(s.get(s.menu, 2), 50);
  s.set(s.menu, 10, 90);
  // The angle is compared with a tolerance, while the scale above has to come back almost bit for
  // bit.
  EXPECT_NEAR(s.get(s.menu, 10), 90, 1e-9);
  s.set(nullptr, 0, 1);  // nothing to set
}

// These properties are set through a clip but land on the player or the stage, so they hold for
// the whole movie.
TEST(ClipPropertiesTest, PlayerWideProperties) {
  PropertyStage s;
  ASSERT_NE(s.menu, nullptr);
  // Starts out true, so that the false expected below shows that an explicit quality switches the
  // automatic mode off.
  s.f.player->m_automaticQuality = true;
  s.set(s.menu, 16, 2);
  EXPECT_EQ(s.f.player->m_quality, 2);
  EXPECT_TRUE(s.f.player->m_bestQuality);
  EXPECT_FALSE(s.f.player->m_automaticQuality);
  s.set(s.menu, 16, 0);
  EXPECT_EQ(s.f.player->m_quality, 0);
  s.set(s.menu, 17, 0);
  EXPECT_FALSE(s.f.stage->m_focusRectEnabled);
  s.set(s.menu, 17, 1);
  EXPECT_TRUE(s.f.stage->m_focusRectEnabled);
  // The fraction is dropped, not rounded: 12.9 is stored as 12.
  s.set(s.menu, 18, 12.9);
  EXPECT_EQ(s.f.player->m_soundBufferTime, 12);
}

TEST(ClipPropertiesTest, ScriptValuesByIndex) {
  PropertyStage s;
  ASSERT_NE(s.menu, nullptr);
  // Values are numbers read by the running code's rules; NaN is ignored.
  ScriptAtom text;
  // The string converts to 12 pixels, and 12 * 20 gives the 240 twips expected.
  s.f.player->newStringAtom(text, "12");
  playerSetPropertyFromValue(*s.f.player, s.menu, 0, text);
  EXPECT_EQ(s.menu->m_matrix.tx, 240);
  // The path by script value differs from the numeric setter here. The numeric one turns NaN into
  // position 0, while this one keeps the old 240.
  s.f.player->newStringAtom(text, "abc");
  playerSetPropertyFromValue(*s.f.player, s.menu, 0, text);
  EXPECT_EQ(s.menu->m_matrix.tx, 240) << "NaN ignored";
  // "_name" renames; "_target" is read-only.
  s.f.player->newStringAtom(text, "renamed");
  playerSetPropertyFromValue(*s.f.player, s.menu, 13, text);
  EXPECT_EQ(script_core_test::atomText(s.menu->name()), "renamed");
  playerSetPropertyFromValue(*s.f.player, s.menu, 11, text);
  EXPECT_EQ(script_core_test::atomText(s.menu->name()), "renamed");

  // Code of a domain that may not reach the clip changes nothing.
  script_core_test::TestSecurityContext stranger, owner;
  stranger.refused.insert(&owner);
  // The clip's script object gets the owner context while the running code gets the stranger,
  // which refuses the owner. The setter has to compare the two before it writes.
  s.model->clipObject(*s.f.player, s.menu->thread())->setSecurityContext(&owner);
  s.f.player->setCurrentSecurityContext(&stranger);
  ScriptAtom five;
  five.setInt(5, *s.f.player);
  playerSetPropertyFromValue(*s.f.player, s.menu, 1, five);
  EXPECT_NE(s.menu->m_matrix.ty, 100);
  s.f.player->setCurrentSecurityContext(nullptr);
  // The same value goes through once no context is current, 5 * 20 = 100 twips, so it was the
  // refusal that stopped the first call.
  playerSetPropertyFromValue(*s.f.player, s.menu, 1, five);
  EXPECT_EQ(s.menu->m_matrix.ty, 100);
}

// The clip a value's conversion removes (by its parent and depth), and the
// player.
struct Removal {
  CorePlayer* player = nullptr;
  // Non-null while the removal is still due. The conversion sets it to null, so the clip is
  // removed once and the test can tell that the conversion ran.
  SObject* parent = nullptr;
  std::int32_t depth = 0;
};
// Global because the native function receives only its call info and has no other way to reach the
// test's player and clip.
Removal g_removal;

// valueOf (method 0) and toString (method 1) that remove the clip first.
void removingConversion(NativeCallInfo& call) {
  if (g_removal.parent != nullptr)
    static_cast<void>(DisplayList::removeObject(*g_removal.player, g_removal.parent, g_removal.depth, nullptr));
  g_removal.parent = nullptr;
  // Both results are usable, a number for the position and a string for the name, so a bad value
  // cannot be the reason that nothing is set.
  if (call.methodIndex == 0) {
    call.result.setInt(7, *g_removal.player);
  } else {
    g_removal.player->newStringAtom(call.result, "renamed");
  }
}

// A value whose conversion removes the clip being set: the setter finds the
// clip gone and changes nothing (it used to write into the freed clip).
TEST(ClipPropertiesTest, AValueWhoseConversionRemovesTheClipSetsNothing) {
  struct Case {
    const char* name;
    std::int32_t property;
    const char* conversion;
  };
  const Case cases[] = {{"x_by_valueOf", 0, "valueOf"}, {"name_by_toString", 13, "toString"}};
  for (const Case& c : cases) {
    PropertyStage s;
    ASSERT_NE(s.item, nullptr) << c.name;
    ScriptObjectBase* value = s.f.player->newScriptObject(nullptr);
    // Holds the value for the whole iteration; the matching decrementRef() comes after the checks.
    value->incrementRef();
    ScriptObjectBase* conversion = s.f.player->newScriptObject(nullptr);
    // The index passed here arrives as methodIndex in removingConversion() and selects which
    // result it returns.
    conversion->setNativeFunction(&removingConversion, std::strcmp(c.conversion, "valueOf") == 0 ? 0 : 1);
    ScriptAtom function;
    function.setObject(conversion);
    value->setMember(s.f.player->names().constant(c.conversion), function, 0);
    ScriptAtom argument;
    argument.setObject(value);
    // Names the clip by parent and depth. The item is destroyed during the next call, so the
    // checks after it go through the menu and must not touch s.item.
    g_removal = {s.f.player, s.menu, s.item->m_depth};
    playerSetPropertyFromValue(*s.f.player, s.item, c.property, argument);
    EXPECT_EQ(g_removal.parent, nullptr) << c.name << ": the conversion ran";
    EXPECT_EQ(s.menu->firstChild(), nullptr) << c.name;
    // The player dies with this iteration's stage, so the global must not keep pointing at it.
    g_removal = {};
    value->decrementRef();
  }
}

// Hiding a clip clears focus held by that clip or by something inside it. Focus on an ancestor
// stays, as the last step shows by hiding the item while the menu has the focus.
TEST(ClipPropertiesTest, HidingAClipDropsTheFocusInside) {
  PropertyStage s;
  ASSERT_NE(s.item, nullptr);
  s.f.stage->m_textFocus = s.item;
  s.f.stage->m_keyFocus = s.item;
  s.f.stage->m_focusObject = s.item;
  s.set(s.item, 7, 0);  // hiding a sibling's subtree: the item itself
  EXPECT_EQ(s.f.stage->m_textFocus.get(), nullptr);
  EXPECT_EQ(s.f.stage->m_keyFocus.get(), nullptr);
  EXPECT_EQ(s.f.stage->m_focusObject.get(), nullptr);
  // Shown again, so that the next step tests hiding the parent alone.
  s.set(s.item, 7, 1);
  s.f.stage->m_textFocus = s.item;
  s.set(s.menu, 7, 0);  // its parent
  EXPECT_EQ(s.f.stage->m_textFocus.get(), nullptr);
  s.set(s.menu, 7, 1);
  s.f.stage->m_textFocus = s.menu;
  s.set(s.item, 7, 0);  // a child of the focused field's clip
  EXPECT_EQ(s.f.stage->m_textFocus.get(), s.menu);
}

TEST(ClipPropertiesTest, ResetLeavesAFreshRoot) {
  PropertyStage s;
  ASSERT_NE(s.menu, nullptr);
  SObject* oldRoot = s.f.stage->root();
  // Rotation and scale are moved away from their defaults, so that 0 and 100 on the new root show
  // that nothing was carried over from the old one.
  s.set(oldRoot, 10, 45);
  s.set(oldRoot, 2, 200);
  s.f.player->resetPlayer(false);
  SObject* root = s.f.stage->root();
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root, oldRoot);
  EXPECT_EQ(root->firstChild(), nullptr);
  EXPECT_DOUBLE_EQ(s.get(root, 10), 0);
  EXPECT_DOUBLE_EQ(s.get(root, 2), 100);
  EXPECT_DOUBLE_EQ(s.get(root, 3), 100);
  EXPECT_FALSE(s.f.player->m_resetting);
  // A closing player makes none.
  s.f.player->m_closing = true;
  s.f.player->resetPlayer(false);
  EXPECT_EQ(s.f.stage->root(), root);
}

}  // namespace clip_properties_test
