// Interactive objects, sprites and shapes: the tab order and its change
// events, the focus rectangle's three states, a sprite's button members and
// its drags with their pixel bounds.
#include <gtest/gtest.h>

#include "tests/api/display/display_api_test_support.h"

namespace display_api_test {
namespace {

// Runs script-visible properties and drag calls of sprites against a test player and checks what
// scripts read back, which events fire and what the player itself stores. Each test makes its own
// sprites through the fixture, writes with set or call, then reads with get or looks straight at
// the player's fields. Change events registered through listen collect in the fixture's heard
// list, which heardOf counts by type. Those counts accumulate over a test, so the order of writes
// and checks matters.
class InteractiveSpriteTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  int heardOf(const char* type) {
    int n = 0;
    for (const Heard& h : heard) n += h.type == type;
    return n;
  }
};

TEST_F(InteractiveSpriteTest, TabIndexIsMinusOneOrNonNegativeAndAChangeIsAnnounced) {
  SpriteObject* sprite = newSprite();
  listen(sprite, "tabIndexChange", 1);
  EXPECT_EQ(get(sprite, "tabIndex"), atom::fromInteger(-1));
  const vm_test::ThrownError e = thrownBy([&] { set(sprite, "tabIndex", atom::fromInteger(-2)); });
  EXPECT_EQ(e.id, 2027);
  EXPECT_EQ(e.className, "RangeError");
  EXPECT_NE(e.message.find("tabIndex"), std::string::npos) << e.message;
  set(sprite, "tabIndex", atom::fromInteger(-1));
  // Zero here also shows that the rejected -2 left no trace: had it been stored, going back to -1
  // would count as a change.
  EXPECT_EQ(heardOf("tabIndexChange"), 0) << "unchanged";
  set(sprite, "tabIndex", atom::fromInteger(4));
  set(sprite, "tabIndex", atom::fromInteger(4));
  EXPECT_EQ(get(sprite, "tabIndex"), atom::fromInteger(4));
  EXPECT_EQ(heardOf("tabIndexChange"), 1);
}

TEST_F(InteractiveSpriteTest, TabEnabledFollowsButtonModeUntilSetAndAChangeIsAnnouncedOnce) {
  SpriteObject* sprite = newSprite();
  listen(sprite, "tabEnabledChange", 1);
  EXPECT_EQ(get(sprite, "tabEnabled"), atom::kFalse);
  set(sprite, "buttonMode", atom::kTrue);
  EXPECT_EQ(get(sprite, "tabEnabled"), atom::kTrue) << "a sprite never set reports its buttonMode";
  set(sprite, "tabEnabled", atom::kTrue);
  // The comparison is with the value reported, not with a stored one: buttonMode already made it
  // read true, so storing true announces nothing.
  EXPECT_EQ(heardOf("tabEnabledChange"), 0) << "set to the value it already had";
  set(sprite, "tabEnabled", atom::kFalse);
  EXPECT_EQ(heardOf("tabEnabledChange"), 1);
  EXPECT_EQ(get(sprite, "tabEnabled"), atom::kFalse) << "the stored value wins over buttonMode";
}

TEST_F(InteractiveSpriteTest, FocusRectIsUnsetOnOrOff) {
  SpriteObject* sprite = newSprite();
  struct Case {
    const char* name;
    Atom set;
    Atom read;
  };
  // The rows run in order on one sprite, so each starts from the state the row before left. Only
  // the true atom turns the rectangle on; an object or the number 1 reads back as false, with no
  // truthiness conversion.
  const Case cases[] = {
      {"true", atom::kTrue, atom::kTrue},
      {"undefined", atom::kUndefined, atom::kNullObject},
      {"false", atom::kFalse, atom::kFalse},
      {"null", atom::kNullObject, atom::kNullObject},
      {"object", newShape()->toAtom(), atom::kFalse},
      {"one", atom::fromInteger(1), atom::kFalse},
  };
  EXPECT_EQ(get(sprite, "focusRect"), atom::kNullObject);
  for (const Case& c : cases) {
    set(sprite, "focusRect", c.set);
    EXPECT_EQ(get(sprite, "focusRect"), c.read) << c.name;
  }
}

TEST_F(InteractiveSpriteTest, ButtonMembersOfASprite) {
  SpriteObject* sprite = newSprite();
  EXPECT_EQ(get(sprite, "useHandCursor"), atom::kTrue) << "true until set";
  int cached = 0;
  // Only the address matters: a non-null pointer lets the check below show that writing
  // useHandCursor clears the player's cached cursor.
  stage.player->m_handCursorObject = &cached;
  set(sprite, "useHandCursor", atom::kFalse);
  EXPECT_EQ(get(sprite, "useHandCursor"), atom::kFalse);
  EXPECT_EQ(stage.player->m_handCursorObject, nullptr);
  SpriteObject* area = newSprite();
  set(sprite, "hitArea", area->toAtom());
  EXPECT_EQ(get(sprite, "hitArea"), area->toAtom());
  EXPECT_EQ(get(sprite, "graphics"), get(sprite, "graphics"));
  EXPECT_EQ(get(sprite, "dropTarget"), atom::kNullObject);
  set(sprite, "doubleClickEnabled", atom::kTrue);
  set(sprite, "mouseEnabled", atom::kFalse);
  EXPECT_EQ(get(sprite, "doubleClickEnabled"), atom::kTrue);
  EXPECT_EQ(get(sprite, "mouseEnabled"), atom::kFalse);
}

TEST_F(InteractiveSpriteTest, DragBoundsAreCutToWholePixelsAndKeptInTwips) {
  SpriteObject* dragged = newSprite();
  SpriteObject* other = newSprite();
  static_cast<void>(call(dragged, "startDrag", {atom::kTrue, rectangle(10.7, 20.2, 5.5, 5.5)->toAtom()}));
  CorePlayer& player = *stage.player;
  EXPECT_EQ(player.m_dragObject, dragged->node());
  const SRECT& b = player.m_dragBounds;
  // A pixel is 20 twips, so 10.7 is cut to 10 and kept as 200.
  EXPECT_EQ(b.xmin, 10 * 20);
  EXPECT_EQ(b.ymin, 20 * 20);
  // The edge is summed before it is cut: 16.2 becomes 16, or 320 twips. Cutting x and width first
  // would give 10 + 5 = 15, or 300.
  EXPECT_EQ(b.xmax, 16 * 20) << "10.7 + 5.5 = 16.2";
  EXPECT_EQ(b.ymax, 25 * 20) << "20.2 + 5.5 = 25.7";
  // Bounds beyond the integer range saturate, as the device converts.
  static_cast<void>(call(dragged, "startDrag", {atom::kFalse, rectangle(-1e300, kNaN, 1e300, 5)->toAtom()}));
  EXPECT_EQ(player.m_dragBounds.ymin, 0) << "NaN gives 0";
  // stopDrag on any sprite ends the drag; a second one does nothing.
  static_cast<void>(call(other, "stopDrag"));
  EXPECT_EQ(player.m_dragObject, nullptr);
  static_cast<void>(call(other, "stopDrag"));
  // A touch point the player does not track is ignored.
  static_cast<void>(call(dragged, "startTouchDrag", {atom::fromInteger(7)}));
  static_cast<void>(call(dragged, "stopTouchDrag", {atom::fromInteger(7)}));
  // The pointer was already null after stopDrag, so this shows that the touch calls left no drag
  // behind.
  EXPECT_EQ(player.m_dragObject, nullptr);
}

}  // namespace
}  // namespace display_api_test
