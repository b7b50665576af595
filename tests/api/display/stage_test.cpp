// The Stage: alignment letters and the relayout they cause, scale modes by
// exact name and quality names of any case, the frame rate's bounds and the
// frame timer it restarts, the child checks of removeChildAt, the members a
// stage does not have (2071) and the name checks of its compiled half.
#include <gtest/gtest.h>

#include <string>

#include "tests/api/display/display_api_test_support.h"

namespace display_api_test {
namespace {

// Sets stage members as script does, then checks both what script reads back and what the player
// holds: the packed stage flags, the frame interval, the timer period and the root's changed mark.
// Refused values go through thrownBy, which hands back the error's id and class for comparison.
// Several tests set a good value first and read it again after a refusal, to show that a failed
// call leaves the state alone. relaidOut clears the mark it reads, so the order of its calls
// matters.
class StageTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  std::string text(Atom value) { return vm_test::text(core->atomToString(value)); }
  std::uint32_t stageFlags() { return stage.stage->stageFlags(); }
  // Whether the stage was laid out again since the last call.
  bool relaidOut() {
    SObject* root = stage.stage->root();
    const bool changed = (root->m_flags & SObject::kContentChanged) != 0;
    // Without this reset the mark left by one alignment change would make the next, unchanged one
    // look like a relayout too.
    root->m_flags &= ~SObject::kContentChanged;
    return changed;
  }
};

TEST_F(StageTest, AlignmentLettersOfEitherCaseReadBackInTheOrderTBLR) {
  struct Case {
    const char* set;
    const char* read;
  };
  // Letters are picked out one at a time and unknown ones skipped: "xyzLq" keeps only L, and "rb"
  // reads back as "BR" because B comes before R in the fixed order.
  const Case cases[] = {{"tl", "TL"}, {"LT", "TL"}, {"rb", "BR"}, {"xyzLq", "L"}, {"", ""}, {"TBLR", "TBLR"},
                        {"xyz", ""}};
  for (const Case& c : cases) {
    set(stageObject, "align", str(c.set)->toAtom());
    EXPECT_EQ(text(get(stageObject, "align")), c.read) << c.set;
  }
  set(stageObject, "align", str("tl")->toAtom());
  // The last case above left no alignment, so "tl" is a real change here.
  EXPECT_TRUE(relaidOut());
  set(stageObject, "align", str("LT")->toAtom());
  EXPECT_FALSE(relaidOut()) << "the same alignment again relayouts nothing";
  // The alignment occupies bits 4 to 7 of the flags and the scale mode the four bits below, which
  // is why the masks are 0xF0 and 0xF.
  EXPECT_EQ(stageFlags() & 0xF0, DisplayList::kAlignTop | DisplayList::kAlignLeft);
  // Null is an error, unlike the empty string, which simply clears the alignment.
  const vm_test::ThrownError e = thrownBy([&] { set(stageObject, "align", atom::kNullObject); });
  EXPECT_EQ(e.id, 2007);
}

TEST_F(StageTest, ScaleModesByExactNameQualitiesByAnyCase) {
  set(stageObject, "scaleMode", str("noScale")->toAtom());
  EXPECT_EQ(text(get(stageObject, "scaleMode")), "noScale");
  EXPECT_EQ(stageFlags() & 0xF, DisplayList::kScaleNone);
  set(stageObject, "align", str("B")->toAtom());
  EXPECT_EQ(stageFlags() & 0xF, DisplayList::kScaleNone) << "the alignment keeps the scale mode";
  // Only the case differs from a valid name, and that is enough for a refusal; the mode set
  // earlier must survive it.
  const vm_test::ThrownError upper = thrownBy([&] { set(stageObject, "scaleMode", str("SHOWALL")->toAtom()); });
  EXPECT_EQ(upper.id, 2008);
  EXPECT_EQ(upper.className, "ArgumentError");
  EXPECT_EQ(text(get(stageObject, "scaleMode")), "noScale");

  struct Case {
    const char* set;
    const char* read;
  };
  // The getter answers in capitals whatever was written, and "BEST" and "high" both read as
  // MEDIUM. An unknown name raises no error, unlike an unknown scale mode.
  const Case qualities[] = {{"low", "LOW"},       {"BEST", "MEDIUM"}, {"high", "MEDIUM"}, {"autolow", "LOW"},
                            {"unknown", "LOW"}, {"Medium", "MEDIUM"}};
  for (const Case& c : qualities) {
    set(stageObject, "quality", str(c.set)->toAtom());
    EXPECT_EQ(text(get(stageObject, "quality")), c.read) << c.set;
  }
  const vm_test::ThrownError none = thrownBy([&] { set(stageObject, "quality", atom::kNullObject); });
  EXPECT_EQ(none.id, 2007);
}

TEST_F(StageTest, FrameRateIsBoundedAndRestartsTheTimer) {
  // Marks the timer as running so that a new rate also restarts it, which the timerPeriod checks
  // below rely on.
  stage.player->m_timerRunning = true;
  struct Case {
    double set;
    double rate;
    double period;
  };
  // The period is 1000 / rate in milliseconds. Zero and negative rates become 0.01, giving 100000,
  // and rates above 1000 become 1000. The 0.01 is a replacement and not a lower bound: 0.005 is
  // positive, so it stays and gives 200000.
  const Case cases[] = {{0, 0.01, 100000}, {-3, 0.01, 100000}, {5000, 1000, 1}, {1000, 1000, 1},
                        {24, 24, 1000.0 / 24}, {0.005, 0.005, 200000}};
  for (const Case& c : cases) {
    set(stageObject, "frameRate", num(c.set));
    EXPECT_DOUBLE_EQ(getNumber(stageObject, "frameRate"), c.rate) << c.set;
    EXPECT_DOUBLE_EQ(stage.movie().m_frameInterval, c.period) << c.set;
  }
  // A tiny positive rate keeps its enormous period; the timer's whole
  // milliseconds stop at the largest interval.
  set(stageObject, "frameRate", num(1e-300));
  EXPECT_DOUBLE_EQ(stage.movie().m_frameInterval, 1e303);
  EXPECT_EQ(stage.player->timerPeriod, 2147483647);
  set(stageObject, "frameRate", num(24));
  // The interval itself keeps its fraction; only the timer's period is a whole number, and
  // truncation would have given 41.
  EXPECT_EQ(stage.player->timerPeriod, 42) << "41.67 ms rounded";
  set(stageObject, "frameRate", num(kNaN));
  EXPECT_DOUBLE_EQ(getNumber(stageObject, "frameRate"), 24) << "NaN changes nothing";
}

TEST_F(StageTest, RemoveChildAtChecksTheIndexFirst) {
  ShapeObject* child = newShape();
  static_cast<void>(call(stageObject, "addChild", {child->toAtom()}));
  // The count is read instead of assumed, and since addChild appends, the child sits at count - 1
  // while count is the first index out of range.
  const std::int32_t count = core->toInt32(get(stageObject, "numChildren"));
  const vm_test::ThrownError e =
      thrownBy([&] { static_cast<void>(call(stageObject, "removeChildAt", {atom::fromInteger(count)})); });
  EXPECT_EQ(e.id, 2006);
  EXPECT_EQ(e.className, "RangeError");
  // The refused call removed nothing: the child is still last, and a successful removal returns
  // it.
  EXPECT_EQ(call(stageObject, "removeChildAt", {atom::fromInteger(count - 1)}), child->toAtom());
}

TEST_F(StageTest, MembersAStageDoesNotHaveThrow2071) {
  struct Case {
    const char* name;
    Atom value;
  };
  // Each value suits its property's type, so the error comes from the stage refusing the member
  // and not from a bad argument.
  const Case cases[] = {{"x", num(1)},          {"name", str("n")->toAtom()}, {"visible", atom::kFalse},
                        {"tabIndex", atom::fromInteger(1)}, {"alpha", num(0.5)}, {"width", num(10)},
                        {"mouseEnabled", atom::kFalse}, {"focusRect", atom::kTrue}, {"rotationZ", num(3)}};
  for (const Case& c : cases) {
    const vm_test::ThrownError e = thrownBy([&] { set(stageObject, c.name, c.value); });
    EXPECT_EQ(e.id, 2071) << c.name;
    EXPECT_EQ(e.className, "IllegalOperationError") << c.name;
  }
  EXPECT_EQ(getNumber(stageObject, "x"), 0) << "the getters stay the display object's";
}

TEST_F(StageTest, CompiledEntryPointsCheckTheirNames) {
  const vm_test::ThrownError direction = thrownBy(
      [&] { static_cast<void>(call(stageObject, "assignFocus", {atom::kNullObject, str("left")->toAtom()})); });
  EXPECT_EQ(direction.id, 2004);
  // The same null object with a valid direction passes, so the 2004 above was about the name
  // alone.
  EXPECT_FALSE(thrownBy([&] {
                 static_cast<void>(call(stageObject, "assignFocus", {atom::kNullObject, str("top")->toAtom()}));
               }).thrown);
  const vm_test::ThrownError orientation =
      thrownBy([&] { static_cast<void>(call(stageObject, "setOrientation", {str("sideways")->toAtom()})); });
  EXPECT_EQ(orientation.id, 2004);
  const vm_test::ThrownError aspect =
      thrownBy([&] { static_cast<void>(call(stageObject, "setAspectRatio", {str("square")->toAtom()})); });
  EXPECT_EQ(aspect.id, 2004);
  EXPECT_EQ(get(stageObject, "nativeWindow"), atom::kNullObject);
}

TEST_F(StageTest, InertMembersAndFocus) {
  EXPECT_EQ(call(stageObject, "codecCapability", {str("h264")->toAtom()}), atom::kNullObject);
  auto* rect = atom::pointer<ScriptObject>(get(stageObject, "simulatedFullScreenSourceRect"));
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(getNumber(rect, "width"), 320);
  EXPECT_EQ(getNumber(rect, "height"), 480);
  EXPECT_EQ(call(stageObject, "isFocusInaccessible"), atom::kFalse) << "nothing has focus";
  SpriteObject* sprite = newSprite();
  static_cast<void>(call(stageObject, "addChild", {sprite->toAtom()}));
  set(stageObject, "focus", sprite->toAtom());
  // The getter returns the very object that was assigned.
  EXPECT_EQ(get(stageObject, "focus"), sprite->toAtom());
  set(stageObject, "focus", atom::kNullObject);
  EXPECT_TRUE(atom::isNullOrUndefined(get(stageObject, "focus")));
}

// The stage is never a child: a container off the stage refuses it
// (2150) by addChild and addChildAt, and the stage stays the root of its
// tree, which keeps its children.
TEST_F(StageTest, NoContainerTakesTheStage) {
  // This child is the witness: after the refused calls it must still report the same stage.
  SpriteObject* onStage = newSprite();
  static_cast<void>(call(stageObject, "addChild", {onStage->toAtom()}));
  SpriteObject* holder = newSprite();
  const std::pair<const char*, std::vector<Atom>> calls[] = {{"addChild", {stageObject->toAtom()}},
                                                              {"addChildAt", {stageObject->toAtom(), num(0)}}};
  for (const auto& [method, args] : calls) {
    // The init captures copy the structured bindings, which a C++17 lambda cannot capture
    // directly.
    const vm_test::ThrownError e = thrownBy([&, m = method, a = args] { static_cast<void>(call(holder, m, a)); });
    EXPECT_TRUE(e.thrown) << method;
    EXPECT_EQ(e.id, 2150) << method;
  }
  // A refusal that came too late would leave the root with a parent or the holder with a child.
  EXPECT_EQ(stage.stage->root()->parent(), nullptr);
  EXPECT_EQ(get(holder, "numChildren"), num(0));
  EXPECT_EQ(get(onStage, "stage"), stageObject->toAtom());
}

}  // namespace
}  // namespace display_api_test
