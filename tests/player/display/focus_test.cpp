// Keyboard focus of a stage: tab-order keys and the order tab indexes
// impose, Tab stepping and wrapping, arrow targets, the focus-change events
// that refuse a change, and the older model's "onKillFocus" removing the
// object about to get the focus.
#include "player/display/focus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "older/older_model.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/input_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace {

using input_test::InputStage;
using Events = std::vector<std::string>;

// The expected keys fit twice the top edge plus a third of the left edge, so rows outweigh
// columns: {100, 200, 50, 60} gives 2 * 50 + 100 / 3 = 133. The table pins the rounding too, since
// a left edge of -2 must give 0 and not -1.
TEST(FocusTest, TabOrderKeysAndDirections) {
  struct Case {
    const char* name;
    SRECT bounds;
    std::int32_t key;
  };
  const Case cases[] = {
      {"origin", {0, 100, 0, 100}, 0},          {"right", {100, 200, 0, 100}, 33},
      {"below", {0, 100, 100, 200}, 200},       {"left_of_origin", {-100, 0, 0, 100}, -33},
      {"right_and_below", {100, 200, 50, 60}, 133}, {"truncated_toward_zero", {-2, 0, 0, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tabOrderKey(c.bounds), c.key) << c.name;
  // A rectangle lies below or to the right when it is further along that axis and its extent on
  // the other axis meets a's. Here a ends at x = 100, so a candidate starting at 100 still counts
  // and one starting at 101 does not.
  const SRECT a{0, 100, 0, 100};
  EXPECT_TRUE(isInDirection(a, kFocusDown, {100, 200, 500, 600})) << "touching edges overlap";
  EXPECT_FALSE(isInDirection(a, kFocusDown, {101, 200, 500, 600}));
  EXPECT_TRUE(isInDirection(a, kFocusRight, {500, 600, 100, 200}));
  // A direction value of 7 must give false, even for a rectangle compared with itself.
  EXPECT_FALSE(isInDirection(a, 7, a));
}

// Sprites that take part in tab order (tabEnabled), with a square each.
struct TabStage {
  InputStage s{10};
  std::vector<SObject*> items;
  // The depth comes from the number of items added so far, so the sprites of one stage never share
  // a depth. A tabIndex of -1 leaves the index unset, which matters because a single index changes
  // how the whole order is built.
  SObject* add(const std::string& name, std::int32_t x, std::int32_t y, std::int32_t tabIndex = -1) {
    SObject* node = s.sprite(&s.f.root(), std::int32_t(items.size()) + 1, name, {x, x + 100, y, y + 100});
    s.hooks.properties[{node, "tabEnabled"}] = true;
    if (tabIndex >= 0) node->setTabIndex(tabIndex);
    items.push_back(node);
    return node;
  }
  // Gives the tab order as "name=key" lines, so one comparison checks both sequence and keys. When
  // buildTabOrder returns false the result is an empty list.
  std::vector<std::string> order() {
    TabOrder order(s.f.fx.gc);
    std::vector<std::string> out;
    if (!buildTabOrder(*s.f.stage, order)) return out;
    for (std::uint32_t i = 0; i < order.size(); ++i)
      out.push_back(s.hooks.nameOf(order.objects.get(i)->getDisplayObject()) + "=" +
                    std::to_string(order.keys[i]));
    return out;
  }
  std::string focused() {
    SObject* f = s.f.stage->m_focusObject;
    return f != nullptr ? s.hooks.nameOf(f->getDisplayObject()) : "none";
  }
};

TEST(FocusTest, TheTabOrderFollowsPositionsUnlessTabIndexesAreSet) {
  {
    // The sprites are added in the reverse of the expected order, so a list that merely kept
    // insertion or depth order would fail.
    TabStage t;
    t.add("below", 0, 100);
    t.add("right", 100, 0);
    t.add("origin", 0, 0);
    EXPECT_EQ(t.order(), (Events{"origin=0", "right=33", "below=200"}));
  }
  TabStage indexed;
  // Once some sprites have an index, those without one (a, c and e) drop out of the order. The
  // keys are then positions in the sorted sequence and not the indexes themselves: d with index 2
  // gets 0, b with index 7 gets 1.
  indexed.add("a", 0, 0);
  indexed.add("b", 100, 0, 7);
  indexed.add("c", 200, 0);
  indexed.add("d", 300, 0, 2);
  indexed.add("e", 400, 0);
  EXPECT_EQ(indexed.order(), (Events{"d=0", "b=1"}));
  // Tab visits only those two, in index order, and wraps.
  std::vector<std::string> visited;
  // Two steps reach d and b, and the third has nowhere further to go; with no report pointer it
  // starts again at d.
  for (int i = 0; i < 3; ++i) {
    playerMoveTabFocus(*indexed.s.f.stage, false, nullptr);
    visited.push_back(indexed.focused());
  }
  EXPECT_EQ(visited, (Events{"d", "b", "d"}));
}

TEST(FocusTest, TabStepsWrapsOrReportsTheWrap) {
  TabStage t;
  t.add("one", 0, 0);
  t.add("two", 100, 0);
  DisplayList& stage = *t.s.f.stage;
  // The pointer passed to playerMoveTabFocus chooses the behaviour at the ends. With one, the
  // focus stays and the value becomes 1 past the last object or -1 before the first; with null,
  // the focus goes round to the other end.
  std::int32_t wrap = 0;
  playerMoveTabFocus(stage, false, &wrap);
  EXPECT_EQ(t.focused(), "one");
  playerMoveTabFocus(stage, false, &wrap);
  EXPECT_EQ(t.focused(), "two");
  EXPECT_EQ(wrap, 0);
  playerMoveTabFocus(stage, false, &wrap);
  EXPECT_EQ(wrap, 1) << "past the end is reported";
  EXPECT_EQ(t.focused(), "two") << "and the focus stays";
  playerMoveTabFocus(stage, false, nullptr);
  EXPECT_EQ(t.focused(), "one") << "without a report the order wraps";
  // The focus is on "one", the first object, so a backward step leaves the order at its start.
  playerMoveTabFocus(stage, true, &wrap);
  EXPECT_EQ(wrap, -1);
  playerMoveTabFocus(stage, true, nullptr);
  EXPECT_EQ(t.focused(), "two");
  // The events of the two script models: focusOut then focusIn.
  const Events events = t.s.take();
  // The log holds the events of every step above, so the test looks at the last two, which come
  // from the final backward wrap from "one" to "two".
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "one:focusOut(related=two)");
  EXPECT_EQ(events.back(), "two:focusIn(related=one)");
}

TEST(FocusTest, ArrowTargetsArePerDirection) {
  TabStage t;
  // The squares are 100 wide: "up" shares the centre's columns and "left" its rows, while
  // "down_right" shares neither. It is still the target for both down and right, because nothing
  // lies straight below or beside the centre on those sides.
  SObject* centre = t.add("centre", 500, 500);
  t.add("up", 500, 100);
  t.add("down_right", 900, 900);
  t.add("left", 100, 500);
  FocusCandidate from{centre, {500, 600, 500, 600}};
  FocusCandidate targets[4];
  findArrowTargets(*t.s.f.stage, &from, targets);
  const auto name = [&](const FocusCandidate& c) {
    return c.object != nullptr ? t.s.hooks.nameOf(c.object->getDisplayObject()) : std::string("none");
  };
  EXPECT_EQ(name(targets[kFocusUp]), "up");
  EXPECT_EQ(name(targets[kFocusDown]), "down_right");
  EXPECT_EQ(name(targets[kFocusRight]), "down_right") << "below and right: a candidate both ways";
  EXPECT_EQ(name(targets[kFocusLeft]), "left");
  FocusCandidate at;
  // The lookup wants the exact bounds of a tabbable object: the square of "left" finds it, and the
  // same square widened to 300 finds nothing, although it covers that object.
  EXPECT_TRUE(findTabbableAt(*t.s.f.stage, {100, 200, 500, 600}, at));
  EXPECT_EQ(name(at), "left");
  EXPECT_FALSE(findTabbableAt(*t.s.f.stage, {100, 300, 500, 600}, at));
}

TEST(FocusTest, FocusingTheFocusedObjectCallsNothing) {
  TabStage t;
  SObject* one = t.add("one", 0, 0);
  playerSetFocus(*t.s.f.stage, one);
  // Taking the events also empties the log, so the next check sees just what the repeated call
  // sends.
  EXPECT_EQ(t.s.take(), (Events{"one:focusIn"}));
  playerSetFocus(*t.s.f.stage, one);
  EXPECT_EQ(t.s.take(), Events{});
}

TEST(FocusTest, APreventedFocusChangeKeepsTheFocus) {
  TabStage t;
  SObject* one = t.add("one", 0, 0);
  SObject* two = t.add("two", 100, 0);
  // The flag is set on both nodes because the events that can refuse a change are expected on
  // nodes of the newer script model.
  one->m_flags |= SObject::kActionScript3;
  two->m_flags |= SObject::kActionScript3;
  playerSetKeyboardFocus(*t.s.f.stage, one, kFocusByKeyboard, true);
  t.s.take();
  // A second change to the focused object itself sends nothing for the
  // pointer and one event for the keyboard.
  EXPECT_FALSE(dispatchFocusChange(*t.s.f.stage, one, kFocusByMouse, 0));
  EXPECT_FALSE(dispatchFocusChange(*t.s.f.stage, one, kFocusByKeyboard, 9));
  EXPECT_EQ(t.s.take(), (Events{"one:keyFocusChange(related=one)"}));

  // The entry names the event without its details, as record() cuts the line at the bracket before
  // looking it up.
  t.s.hooks.prevent.insert("one:keyFocusChange");
  playerMoveTabFocus(*t.s.f.stage, false, nullptr);
  EXPECT_EQ(t.focused(), "one");
  // The question goes to the object losing the focus, with the next one as related. A refusal ends
  // the change there, so neither focusOut nor focusIn follows.
  EXPECT_EQ(t.s.take(), (Events{"one:keyFocusChange(related=two)"}));

  // A text field clicked in SWF 9 and later content.
  auto* field = new (t.s.f.fx.gc) display_test::FakeTextField();
  // Depth 20 keeps the field clear of depths 1 and 2, which add() gave to "one" and "two".
  SObject* text = t.s.sprite(&t.s.f.root(), 20, "text", {0, 100, 300, 400}, kCharEditText);
  text->setTextField(field);
  text->m_flags |= SObject::kActionScript3;
  t.s.hooks.prevent.insert("one:mouseFocusChange");
  // The refusal has to hold back both the stage's focus object and its text focus. The same call
  // is repeated below with the listener gone, to show that the refusal alone stopped it.
  playerSetButtonFocus(*t.s.f.stage, text, true, kFocusByMouse, true);
  EXPECT_EQ(t.focused(), "one");
  EXPECT_EQ(t.s.f.stage->m_textFocus.get(), nullptr);
  t.s.hooks.prevent.clear();
  playerSetButtonFocus(*t.s.f.stage, text, true, kFocusByMouse, true);
  EXPECT_EQ(t.focused(), "text");
  EXPECT_EQ(t.s.f.stage->m_textFocus.get(), text);
  text->setTextField(nullptr);
}

// ---- the older script model's handlers ----

std::vector<std::function<void(NativeCallInfo&)>>& natives() {
  // The list is static, so it outlives each stage; ~OlderModelStage empties it, and the next
  // stage's handlers are numbered from 0 again.
  static std::vector<std::function<void(NativeCallInfo&)>> list;
  return list;
}
// A native function is registered as a plain function pointer, which cannot carry a lambda's
// captures. The method index therefore selects the body in natives().
void dispatchNative(NativeCallInfo& info) { natives()[std::size_t(info.methodIndex)](info); }

// An SWF 8 movie placing the sprites "first" (depth 1) and "second" (2).
struct OlderModelStage {
  // The model is declared before f and so exists when f is given its pointer. The movie, the
  // player and the domain global share one security context, set up before the movie is loaded.
  OlderModelStage() : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.movie().m_securityContext = &world;
    f.player->setCurrentSecurityContext(&world);
    f.player->setDomainGlobal(&world, f.player->newScriptObject(nullptr));
    swfw::TagStream sprite;
    sprite.add(swfw::showFrame()).add(swfw::endTag());
    swfw::TagStream tags;
    tags.add(swfw::defineSprite(2, sprite));
    // Both placements use character 2, the empty one-frame sprite, and differ in depth and name.
    for (std::uint16_t depth = 1; depth <= 2; ++depth) {
      swfw::PlaceObject place;
      place.depth = depth;
      place.characterId = 2;
      place.name = depth == 1 ? "first" : "second";
      tags.add(swfw::placeObject2(place));
    }
    tags.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 8;
    f.load(swfw::writeSwf(header, tags));
  }
  // Members are destroyed in reverse order, which would take f away before the model. The body
  // therefore tears down by hand, from the timeline to the player and then the model, and nulls
  // the pointers it deletes so that f does not meet them again.
  ~OlderModelStage() {
    f.player->setCurrentSecurityContext(nullptr);
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
    natives().clear();
  }
  // The body is stored first, so its index is the list's size minus one. The function becomes a
  // member of the clip's older-model object. A failed assertion here returns from this helper, not
  // from the calling test.
  void handle(SObject* clip, const char* name, std::function<void(NativeCallInfo&)> body) {
    natives().push_back(std::move(body));
    ScriptObjectBase* function = f.player->newScriptObject(nullptr);
    function->setNativeFunction(&dispatchNative, std::int32_t(natives().size() - 1));
    ScriptAtom value;
    value.setObject(function);
    ScriptObjectBase* object = model->clipObject(*f.player, clip->thread());
    ASSERT_NE(object, nullptr);
    object->setMember(f.player->names().constant(name), value, 0);
  }

  script_core_test::TestSecurityContext world;
  std::unique_ptr<Dud1Model> model;
  timeline_test::PlaybackFixture f;
};

TEST(FocusTest, AnOnKillFocusThatRemovesTheNextObjectLeavesNoFocus) {
  OlderModelStage s;
  SObject* first = s.f.at(1);
  SObject* second = s.f.at(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  playerSetFocus(*s.f.stage, first);
  ASSERT_EQ(s.f.stage->m_focusObject.get(), first);
  int killed = 0, set = 0;
  // The handler runs in the middle of the focus change and removes depth 2, where "second" sits,
  // so the object chosen as the next focus is gone before it can receive it.
  s.handle(first, "onKillFocus", [&](NativeCallInfo&) {
    ++killed;
    DisplayList::removeObject(*s.f.player, s.f.rootClip(), 2, nullptr);
  });
  s.handle(second, "onSetFocus", [&](NativeCallInfo&) { ++set; });
  playerSetFocus(*s.f.stage, second);
  EXPECT_EQ(killed, 1);
  EXPECT_EQ(set, 0) << "the removed object hears nothing";
  // The focus does not fall back to "first", which has already been told that it lost it.
  EXPECT_EQ(s.f.stage->m_focusObject.get(), nullptr);
  EXPECT_EQ(s.f.at(2), nullptr);
}

}  // namespace
