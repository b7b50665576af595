// The mouse target under a point: older buttons by the records of their
// hit-test state (movies written by the SWF writer), ActionScript 3 buttons
// by their hit-test state object, sprites by the mouse-enabled and
// mouse-children bits the display hooks answer; stage bounds of buttons; and
// the object search through mask ranges.
#include <map>
#include <set>

#include "player/display/render_transform.h"
#include "tests/player/display/display_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace {

using display_test::StageFixture;

// Answers the display hooks' questions from tables the test fills.
class MouseHooks : public DisplayObjectHooks {
 public:
  std::uint32_t interactionFlags(SObject& object) override {
    const auto found = flags.find(&object);
    return found != flags.end() ? found->second : kMouseEnabled | kMouseChildren;
  }
  SObject* buttonStateObject(SObject&, std::int32_t state) override {
    return state >= 1 && state <= 4 ? states[state - 1] : nullptr;
  }
  bool spriteButtonMode(SObject& object) override { return buttonModes.count(&object) != 0; }
  bool isSimpleButton(SObject& object) override { return simpleButtons.count(&object) != 0; }

  std::map<const SObject*, std::uint32_t> flags;
  SObject* states[4] = {};  // up, over, down, hit test
  std::set<const SObject*> buttonModes;
  std::set<const SObject*> simpleButtons;
};

// Installs the hooks on the player for the scope.
struct InstalledHooks {
  InstalledHooks(CorePlayer& player, DisplayObjectHooks& hooks) : player(player) {
    player.m_displayObjectHooks = &hooks;
  }
  ~InstalledHooks() { player.m_displayObjectHooks = nullptr; }
  CorePlayer& player;
};

// A filled square drawn by script into the object (twips).
void drawSquare(SObject& object, std::int32_t x, std::int32_t y, std::int32_t size) {
  display_test::fillRectangle(object, {x, x + size, y, y + size}, 0x000000);
}

SObject* mouseTargetAt(SObject& root, const SPOINT& p) {
  SObject* target = nullptr;
  RenderTransform stage;
  root.findMouseTarget(stage, p, false, target);
  return target;
}

SRECT onStage(DisplayList& stage, const SRECT& r) {
  MATRIX m = stage.stageMatrix();
  SRECT out;
  matrixTransformRect(m, r, out);
  return out;
}

TEST(MouseTargetTest, AnOlderButtonIsHitOnlyInsideItsHitTestState) {
  using timeline_test::PlaybackFixture;
  // The up, over and down states show the 200 x 100 rectangle at the
  // button's origin; the hit-test state has it 1000 twips to the right.
  swfw::ButtonRecord shown;
  shown.characterId = 1;
  shown.states = swfw::ButtonRecord::kUp | swfw::ButtonRecord::kOver | swfw::ButtonRecord::kDown;
  swfw::ButtonRecord hit;
  hit.characterId = 1;
  hit.states = swfw::ButtonRecord::kHitTest;
  hit.depth = 2;
  hit.matrix = swfw::Matrix::translate(1000, 0);
  struct Form {
    const char* name;
    swfw::Tag button;
  };
  const Form forms[] = {
      {"DefineButton", swfw::defineButton(10, {shown, hit}, {})},
      {"DefineButton2", swfw::defineButton2(10, false, {shown, hit})},
  };
  struct Case {
    const char* name;
    SPOINT point;
    bool hit;
  };
  // The button stands at (2000, 1000).
  const Case cases[] = {
      {"inside_the_hit_state", {3050, 1050}, true},
      {"inside_the_up_state_only", {2050, 1050}, false},
      {"between_the_two", {2500, 1050}, false},
  };
  for (const Form& form : forms) {
    PlaybackFixture f;
    swfw::TagStream tags;
    swfw::PlaceObject place;
    place.depth = 1;
    place.characterId = 10;
    place.matrix = swfw::Matrix::translate(2000, 1000);
    tags.add(timeline_test::rectangleShape(1)).add(form.button);
    tags.add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 8;
    f.load(swfw::writeSwf(header, tags));
    SObject* button = f.at(1);
    ASSERT_NE(button, nullptr) << form.name;
    ASSERT_EQ(button->m_characterType, kCharButton) << form.name;
    f.stage->setButtonState(*button, 1, false);
    ASSERT_NE(button->firstChild(), nullptr) << form.name << ": the up state is shown";
    for (const Case& c : cases) {
      EXPECT_EQ(mouseTargetAt(*f.stage->root(), c.point), c.hit ? button : nullptr) << form.name << " " << c.name;
    }
    // The object search sees what is shown, not the hit-test state.
    RenderTransform identity;
    EXPECT_EQ(f.stage->root()->findObjectAt(identity, {2050, 1050}), button->firstChild()) << form.name;
    EXPECT_EQ(f.stage->root()->findObjectAt(identity, {3050, 1050}), nullptr) << form.name;

    // Stage bounds: the hit-test state's drawing; in content mode its
    // records' own bounds.
    SRECT bounds;
    button->getStageBounds(bounds, false);
    EXPECT_TRUE(display_test::sameRect(bounds, onStage(*f.stage, {3000, 3200, 1000, 1100})))
        << form.name << " " << display_test::rectText(bounds);
    button->getStageBounds(bounds, true);
    EXPECT_TRUE(display_test::sameRect(bounds, {0, 200, 0, 100})) << form.name << " " << display_test::rectText(bounds);
  }
}

TEST(MouseTargetTest, InsideAButtonMeansAButtonCharacterOrASimpleButtonParent) {
  StageFixture f(10, true);
  MouseHooks hooks;
  InstalledHooks installed(*f.player, hooks);
  SObject* button = f.place(&f.root(), 1, kCharButton);
  SObject* simple = f.place(&f.root(), 2, kCharSprite);
  SObject* plain = f.place(&f.root(), 3, kCharSprite);
  hooks.simpleButtons.insert(simple);
  EXPECT_TRUE(f.place(button, 1, kCharEditText)->isInsideButton());
  EXPECT_TRUE(f.place(simple, 1, kCharEditText)->isInsideButton());
  EXPECT_FALSE(f.place(plain, 1, kCharEditText)->isInsideButton());
  EXPECT_FALSE(simple->isInsideButton()) << "the button itself is not inside one";
}

TEST(MouseTargetTest, MouseEnabledAndMouseChildrenChooseTheTarget) {
  // root > a > b > c, the sprites a, b and c nested; c draws a square at
  // (0, 0, 400) and d, a later child of a, one at (300, 0, 400).
  StageFixture f(10, true);
  MouseHooks hooks;
  InstalledHooks installed(*f.player, hooks);
  SObject* a = f.place(&f.root(), 1, kCharSprite);
  SObject* b = f.place(a, 1, kCharSprite);
  SObject* c = f.place(b, 1, kCharSprite);
  SObject* d = f.place(a, 2, kCharSprite);
  drawSquare(*c, 0, 0, 400);
  drawSquare(*d, 300, 0, 400);
  ASSERT_TRUE(c->m_flags & SObject::kActionScript3);
  constexpr std::uint32_t kOff = 0;
  constexpr std::uint32_t kEnabledOnly = DisplayObjectHooks::kMouseEnabled;
  constexpr std::uint32_t kChildrenOnly = DisplayObjectHooks::kMouseChildren;
  struct Case {
    const char* name;
    std::map<const SObject*, std::uint32_t> flags;
    SPOINT point;
    SObject* target;
  };
  const Case cases[] = {
      {"innermost_sprite", {}, {100, 100}, c},
      {"topmost_of_two_overlapping", {}, {350, 100}, d},
      {"outside_every_drawing", {}, {900, 100}, nullptr},
      {"mouse_disabled_is_skipped_for_its_parent", {{c, kChildrenOnly}}, {100, 100}, b},
      {"two_disabled_levels", {{c, kChildrenOnly}, {b, kChildrenOnly}}, {100, 100}, a},
      {"children_off_hits_the_container_as_a_whole", {{b, kEnabledOnly}}, {100, 100}, b},
      {"children_off_and_disabled", {{b, kOff}}, {100, 100}, a},
      {"children_off_above_two_children", {{a, kEnabledOnly}}, {350, 100}, a},
      {"stage_root_children_off", {{&f.root(), kEnabledOnly}}, {100, 100}, nullptr},
  };
  for (const Case& row : cases) {
    hooks.flags = row.flags;
    EXPECT_EQ(mouseTargetAt(f.root(), row.point), row.target) << row.name;
  }
}

TEST(MouseTargetTest, AnActionScript3ButtonIsHitByItsHitTestStateObject) {
  StageFixture f(10, true);
  MouseHooks hooks;
  InstalledHooks installed(*f.player, hooks);
  SObject* button = f.place(&f.root(), 1, kCharButton);
  // The state objects live apart from the tree, as the button's script
  // object keeps them.
  SObject* holder = f.place(&f.root(), 2, kCharScriptSprite);
  holder->m_flags &= ~SObject::kVisible;
  SObject* up = f.place(holder, 1, kCharShape);
  SObject* down = f.place(holder, 2, kCharShape);
  SObject* hitState = f.place(holder, 3, kCharShape);
  drawSquare(*up, 0, 0, 200);
  drawSquare(*down, 100, 100, 200);
  drawSquare(*hitState, 1000, 0, 200);
  hooks.states[0] = hooks.states[1] = up;
  hooks.states[2] = down;
  hooks.states[3] = hitState;
  struct Case {
    const char* name;
    std::uint32_t buttonFlags;
    SPOINT point;
    SObject* target;
  };
  const Case cases[] = {
      {"inside_the_hit_state", 3, {1100, 100}, button},
      {"inside_the_up_state_only", 3, {100, 100}, nullptr},
      {"mouse_disabled", DisplayObjectHooks::kMouseChildren, {1100, 100}, nullptr},
  };
  for (const Case& c : cases) {
    hooks.flags = {{button, c.buttonFlags}};
    EXPECT_EQ(mouseTargetAt(f.root(), c.point), c.target) << c.name;
  }
  SRECT bounds;
  button->getStageBounds(bounds, false);
  EXPECT_TRUE(display_test::sameRect(bounds, onStage(*f.stage, {1000, 1200, 0, 200})))
      << display_test::rectText(bounds);
  button->getStageBounds(bounds, true);
  EXPECT_TRUE(display_test::sameRect(bounds, {0, 300, 0, 300})) << "up, over and down united "
                                                                 << display_test::rectText(bounds);
}

TEST(MouseTargetTest, TheObjectSearchLooksThroughMaskRangesTwice) {
  // A mask at depth 1 (square 0..200) covers depths 2..5; in its range a
  // sprite with a script object holds a shape (0..600); above the range a
  // shape at 150..350. The range of a mask holding the point is searched
  // once more for objects acting as buttons.
  StageFixture f(10, true);
  MouseHooks hooks;
  InstalledHooks installed(*f.player, hooks);
  SObject* mask = f.place(&f.root(), 1, kCharShape);
  drawSquare(*mask, 0, 0, 200);
  mask->setClipDepth(5);
  SObject* sprite = f.place(&f.root(), 3, kCharSprite);
  SObject* shape = f.place(sprite, 1, kCharShape);
  drawSquare(*shape, 0, 0, 600);
  SObject* unmasked = f.place(&f.root(), 6, kCharShape);
  drawSquare(*unmasked, 150, 150, 200);
  auto* spriteScript = new (f.fx.gc) display_test::FakeDisplayObject();
  auto* shapeScript = new (f.fx.gc) display_test::FakeDisplayObject();
  sprite->setDisplayObject(spriteScript);
  shape->setDisplayObject(shapeScript);
  struct Case {
    const char* name;
    bool buttonMode;
    SPOINT point;
    SObject* found;
    std::vector<Vxgc::RCObject*> hits;
  };
  const Case cases[] = {
      {"inside_the_mask", false, {100, 100}, shape, {shapeScript}},
      {"outside_the_mask", false, {400, 400}, nullptr, {}},
      {"button_inside_the_mask", true, {100, 100}, sprite, {shapeScript, spriteScript}},
      {"button_outside_the_mask", true, {400, 400}, nullptr, {}},
      {"beyond_the_masked_range", false, {300, 300}, unmasked, {}},
      {"an_object_above_the_range_stays_on_top", true, {180, 180}, unmasked, {shapeScript, spriteScript}},
  };
  for (const Case& c : cases) {
    hooks.buttonModes.clear();
    if (c.buttonMode) hooks.buttonModes.insert(sprite);
    EXPECT_EQ(sprite->actsAsButton(), c.buttonMode) << c.name;
    display_test::CollectedHits collected;
    RenderTransform stage;
    EXPECT_EQ(f.root().findObjectsAt(stage, c.point, false, &collected), c.found) << c.name;
    EXPECT_EQ(collected.hits, c.hits) << c.name;
  }
  // A sprite's script object would own its timeline; this stand-in does not.
  sprite->setDisplayObject(nullptr);
}

}  // namespace
