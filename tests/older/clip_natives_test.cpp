// Tests of the movie-clip natives (class 900) and the conversions they
// share, on a movie with a clip "menu" at (10, 20) px holding a red
// 10 x 5 px rectangle, a six-frame clip "reel" with the label "go" on its
// third frame, and both exported under "box" and "reel".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "older/natives/clip_conversions.h"
#include "older/natives/clip_points.h"
#include "older/natives/clip_properties.h"
#include "media/message/vl_message.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/core/gradient_ramp_cache.h"
#include "player/core/number_text.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/display_list.h"
#include "player/display/drawing_command_list.h"
#include "player/display/s_object.h"
#include "player/swf/audio_source.h"
#include "player/swf/place_info.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/surface/cached_surface.h"
#include "tests/older/older_fixture.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/render_test_support.h"

namespace {

using older_fixture::OlderFixture;

// Calls script natives directly by class id and index, then checks the display objects, timelines
// and drawing commands they leave behind. ClipStage loads the small movie from clipMovie and finds
// clips by display depth; DrawStage, further down, draws on a root clip and hands back the command
// just appended. Script values are mostly in pixels and are checked in twips, 20 to the pixel,
// while script depths become display depths by adding kScriptDepthOffset. Several tests pass
// objects whose conversion runs script that removes the clip being worked on, so pointers to that
// clip must not be used after such a call.
constexpr std::uint32_t kClip = 900;
constexpr std::uint32_t kBitmapClass = 1100;
constexpr std::uint32_t kTransformClass = 1106;

// Builds the movie bottom up, since a tag refers to characters by id: shape 1 goes into sprite 2,
// and sprites 2 and 3 are then exported and placed. The tests look up "menu" at display depth 1
// and "reel" at depth 2, so changing these depths breaks them.
swfw::TagStream clipMovie() {
  swfw::TagStream box;
  swfw::PlaceObject shape;
  shape.depth = 1;
  shape.characterId = 1;
  box.add(swfw::placeObject2(shape)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::TagStream reel;
  for (int frame = 0; frame < 6; ++frame) {
    // The label tag belongs to the frame that the following showFrame closes. Added at index 2 it
    // names the third frame, which is why going to "go" gives a zero-based current frame of 2.
    if (frame == 2) reel.add(swfw::frameLabel("go"));
    reel.add(swfw::showFrame());
  }
  reel.add(swfw::endTag());
  swfw::TagStream tags;
  tags.add(timeline_test::rectangleShape(1)).add(swfw::defineSprite(2, box)).add(swfw::defineSprite(3, reel));
  tags.add(swfw::exportAssets({{2, "box"}, {3, "reel"}}));
  swfw::PlaceObject menu;
  menu.depth = 1;
  menu.characterId = 2;
  menu.name = "menu";
  menu.matrix = swfw::Matrix{};
  // Twips: 200 / 20 = 10 px across and 400 / 20 = 20 px down. The reel gets no matrix, so the
  // transform test can tell a copied translation from its own.
  menu.matrix->tx = 200;
  menu.matrix->ty = 400;
  swfw::PlaceObject reelPlace;
  reelPlace.depth = 2;
  reelPlace.characterId = 3;
  reelPlace.name = "reel";
  tags.add(swfw::placeObject2(menu)).add(swfw::placeObject2(reelPlace)).add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

// The version given here is that of the movie. Code of another version is imitated with asCode, so
// a test can run SWF 5 code against an SWF 8 movie.
struct ClipStage {
  explicit ClipStage(std::uint8_t version = 8) : f(version, clipMovie()) {}
  CorePlayer& player() { return f.player(); }
  SObject* root() { return f.stage().rootClip(); }
  // Takes a display-list depth. Clips placed by script are found under their script depth plus
  // kScriptDepthOffset, for instance -16384 + 16384 = 0, while clips placed by the timeline are
  // found under the tag's own depth. The parent must not be null; a depth without an object gives
  // null.
  SObject* child(SObject* parent, std::int32_t depth) {
    for (SObject* c = parent->firstChild(); c != nullptr; c = c->nextSibling())
      if (c->m_depth == depth) return c;
    return nullptr;
  }
  // The script object is reached through the display object's timeline, so this is meant for
  // sprites, and the object passed must still be on the display list.
  ScriptObjectBase* clip(SObject* object) { return f.model().clipObject(player(), object->thread()); }
  ScriptObjectBase* rootClip() { return clip(root()); }
  ScriptAtom call(std::int32_t index, ScriptObjectBase* self, std::vector<ScriptAtom> args = {}) {
    return f.callNative(kClip, index, self, std::move(args));
  }
  // A point object {x, y}.
  ScriptObject* point(const ScriptAtom& x, const ScriptAtom& y) {
    ScriptObject* p = f.object();
    p->setMember(f.name("x"), x, 0);
    p->setMember(f.name("y"), y, 0);
    return p;
  }
  // Reads an own member and converts it to a number. A missing member gives NaN, which is equal to
  // nothing, so an EXPECT_EQ on a member that was not written fails instead of passing by chance.
  double member(ScriptObjectBase* o, const char* name) {
    ScriptSlot* slot = static_cast<ScriptObject*>(o)->findSlotByName(name);
    return slot != nullptr ? player().toNumber(slot->m_value.get(), false) : std::nan("");
  }
  // A transparent bitmap object of the size, filled with opaque red.
  ScriptObject* bitmap(double width, double height) {
    ScriptObject* o = f.object();
    static_cast<void>(f.callNative(kBitmapClass, 0, o,
                                   {f.number(width), f.number(height), ScriptAtom(true), f.number(0xFFFF0000u)}, true));
    // Checked here so that a constructor that attached no bitmap shows up at once, and not later
    // as a native that ignores its argument.
    EXPECT_EQ(o->m_nativeKind, 27);
    return o;
  }
  // Runs body as code of the SWF version.
  template <typename Body>
  void asCode(std::uint8_t version, Body body) {
    // The context lives on this stack frame while the player holds a pointer to it, so it has to
    // be popped before the function returns. The natives called by the body then see this version
    // as that of the running code, whatever the movie's version is.
    ActionContext code(f.stage().fx.gc);
    code.m_swfVersion = version;
    player().pushActionContext(&code);
    body();
    player().popActionContext();
  }
  OlderFixture f;
};

// Leading white space and a sign are accepted, and parsing stops at the first character that is no
// digit of the radix: "12z" in base 10 gives 12. Radix 1 and radix 37 lie just outside the
// accepted range and give NaN, as does text without a digit. "Zz" in base 36 is 35 x 36 + 35 =
// 1295, so letters count in either case.
TEST(ClipConversionsTest, NumberParsing) {
  struct Case {
    const char* text;
    std::int32_t radix;
    double value;  // NaN: nothing parsed
  } const cases[] = {{"  -ff", 16, -255}, {"12z", 10, 12}, {"z", 10, NAN}, {"7", 1, NAN},
                     {"7", 37, NAN},      {"\t\r\n+101", 2, 5}, {"Zz", 36, 35 * 36 + 35}, {"", 10, NAN}};
  for (const Case& c : cases) {
    const double v = parseIntWithRadix(c.text, c.radix);
    // NaN differs from itself, so rows that expect nothing to be parsed need their own check.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(v)) << c.text;
    else
      EXPECT_EQ(v, c.value) << c.text;
  }
  // The prefix tests look at the text as it stands: a sign is allowed, but a leading space makes
  // both answer false, unlike parseIntWithRadix above, which skips it. "018" is refused because 8
  // is no octal digit.
  EXPECT_TRUE(isOctalLiteral("-017"));
  EXPECT_TRUE(isOctalLiteral("0"));
  EXPECT_FALSE(isOctalLiteral("018"));
  EXPECT_FALSE(isOctalLiteral(" 017"));
  EXPECT_TRUE(hasHexPrefix("+0X1"));
  EXPECT_FALSE(hasHexPrefix(" 0x1"));
}

TEST(ClipConversionsTest, ScriptMatrices) {
  ClipStage s;
  ScriptObject* m = s.f.object();
  const double values[] = {1, 0, 0, 1, 10, 5};
  const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
  // Stops after five of the six names, which leaves "ty" out on purpose; it is added further down
  // to complete the matrix.
  for (int i = 0; i < 5; ++i) m->setMember(s.f.name(names[i]), s.f.number(values[i]), 0);
  MATRIX out;
  // A marker value: if the failed read wrote members as it went along, tx would hold 200
  // afterwards and not 77.
  out.tx = 77;
  // Without "ty" the read fails and the matrix stays.
  EXPECT_FALSE(readScriptMatrix(s.player(), OlderFixture::value(m), out, 20));
  EXPECT_EQ(out.tx, 77);
  m->setMember(s.f.name("ty"), s.f.number(values[5]), 0);
  ASSERT_TRUE(readScriptMatrix(s.player(), OlderFixture::value(m), out, 20));
  // With factor 20 the translation turns from pixels into twips, 10 x 20 = 200 and 5 x 20 = 100,
  // while the scale factors stay at 1.
  EXPECT_EQ(out.tx, 200);
  EXPECT_EQ(out.ty, 100);
  EXPECT_DOUBLE_EQ(matrixGetA(out), 1.0);
  EXPECT_DOUBLE_EQ(matrixGetD(out), 1.0);
  // Factor 1 scales factors and translation down by 20.
  ASSERT_TRUE(readScriptMatrix(s.player(), OlderFixture::value(m), out, 1));
  // The same object read with factor 1: tx stays 10 and a becomes 1 / 20 = 0.05. The tolerance
  // allows for the rounding of the stored factor.
  EXPECT_EQ(out.tx, 10);
  EXPECT_NEAR(matrixGetA(out), 0.05, 1e-4);
  // Extreme translations wrap in 32 bits instead of overflowing.
  m->setMember(s.f.name("tx"), s.f.number(1e300), 0);
  // Success is what counts for tx = 1e300; the resulting translation is not compared. The next
  // line passes a plain number, which is no matrix object and so fails.
  ASSERT_TRUE(readScriptMatrix(s.player(), OlderFixture::value(m), out, 20));
  EXPECT_FALSE(readScriptMatrix(s.player(), s.f.number(3), out, 20));
}

TEST(ClipConversionsTest, BoundsObjects) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ASSERT_NE(menu, nullptr);
  // The clip's own bounds, whatever its position: the 10 x 5 px rectangle.
  ScriptAtom bounds = s.call(5, s.clip(menu));
  ScriptObjectBase* b = bounds.object();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(s.member(b, "xMin"), 0);
  EXPECT_EQ(s.member(b, "xMax"), 10);
  EXPECT_EQ(s.member(b, "yMax"), 5);
  // Mapped into the root's space it moves by the clip's offset.
  bounds = s.call(5, s.clip(menu), {s.f.string("_level0")});
  ASSERT_NE(bounds.object(), nullptr);
  // The rectangle from (0, 0) to (10, 5) moves by the clip's (10, 20): xMin becomes 0 + 10 = 10
  // and yMax 5 + 20 = 25.
  EXPECT_EQ(s.member(bounds.object(), "xMin"), 10);
  EXPECT_EQ(s.member(bounds.object(), "yMax"), 25);
  // An empty clip: the empty rectangle passes through.
  s.f.callNative(901, 0, s.rootClip(), {s.f.string("blank"), s.f.integer(40)});
  SObject* blank = s.child(s.root(), 40 + kScriptDepthOffset);
  ASSERT_NE(blank, nullptr);
  bounds = s.call(5, s.clip(blank));
  ASSERT_NE(bounds.object(), nullptr);
  // The four edges share one value, 134217727 twips / 20 = 6710886.35. A clip without content
  // therefore does not report zeros, and script can tell it from a clip whose bounds are a point
  // at the origin.
  for (const char* name : {"xMin", "xMax", "yMin", "yMax"})
    EXPECT_DOUBLE_EQ(s.member(bounds.object(), name), 6710886.35);
}

// Index 2 maps a point from the clip's space to the stage and index 3 maps it back, both by
// rewriting the members of the object passed in. In twips, x is 1.5 x 20 + 200 = 230, or 11.5 px,
// and y is -2.25 x 20 + 400 = 355, or 17.75 px. The inputs are whole twips, so exact comparison
// works.
TEST(ClipConversionsTest, PointConversion) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ASSERT_NE(menu, nullptr);
  ScriptObject* p = s.point(s.f.number(1.5), s.f.number(-2.25));
  s.call(2, s.clip(menu), {OlderFixture::value(p)});
  EXPECT_EQ(s.member(p, "x"), 11.5);
  EXPECT_EQ(s.member(p, "y"), 17.75);
  s.call(3, s.clip(menu), {OlderFixture::value(p)});
  EXPECT_EQ(s.member(p, "x"), 1.5);
  EXPECT_EQ(s.member(p, "y"), -2.25);

  // A string "x", an inherited "x" or a second argument change nothing.
  ScriptObject* text = s.point(s.f.string("1"), s.f.number(2));
  s.call(2, s.clip(menu), {OlderFixture::value(text)});
  // Looking at y is enough: a conversion would have moved it from 2 to 22.
  EXPECT_EQ(s.member(text, "y"), 2);
  ScriptObject* inherited = s.f.object();
  inherited->setMember(s.f.name("y"), s.f.number(2), 0);
  // The prototype supplies the missing "x", so a lookup that followed the chain would find a
  // complete point and change "y".
  inherited->setMember(s.f.name("__proto__"), OlderFixture::value(s.point(s.f.number(1), s.f.number(1))), 0);
  s.call(2, s.clip(menu), {OlderFixture::value(inherited)});
  EXPECT_EQ(s.member(inherited, "y"), 2);
  // With one argument this call would move x from 1.5 to 11.5; the surplus argument makes the
  // native do nothing.
  s.call(2, s.clip(menu), {OlderFixture::value(p), s.f.integer(1)});
  EXPECT_EQ(s.member(p, "x"), 1.5);

  // Extreme coordinates saturate on the way to twips.
  const double extremes[] = {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 2147483648.0, -2147483648.0};
  // 2147483648 is one more than a signed 32-bit integer holds, and multiplying by 20 makes matters
  // worse. The results are not pinned down; they must merely be numbers. As member gives NaN for a
  // missing slot, the check also shows that "x" is still there.
  for (double v : extremes) {
    ScriptObject* q = s.point(s.f.number(v), s.f.number(v));
    s.call(2, s.clip(menu), {OlderFixture::value(q)});
    EXPECT_FALSE(std::isnan(s.member(q, "x"))) << v;
  }
}

TEST(ClipPropertiesTest, IndexAndSetter) {
  ClipStage s;
  struct Case {
    const char* name;
    std::int32_t index;
  } const cases[] = {{"_x", 0}, {"_Y", 1}, {"_alpha", 6}, {"_ymouse", 21}, {"x", -1}, {"_nothing", -1}, {"", -1}};
  // "_Y" finds index 1, so the letter case does not matter here. Names without the underscore,
  // unknown names and the empty string give -1, and so does a value that is no string, as the next
  // check shows.
  for (const Case& c : cases) EXPECT_EQ(getClipPropertyIndex(s.player(), s.f.string(c.name)), c.index) << c.name;
  EXPECT_EQ(getClipPropertyIndex(s.player(), s.f.integer(3)), -1);
  SObject* menu = s.child(s.root(), 1);
  setClipProperty(s.player(), menu, getClipPropertyIndex(s.player(), s.f.string("_x")), s.f.number(12.5));
  // The setter takes pixels: 12.5 x 20 = 250 twips.
  EXPECT_EQ(menu->m_matrix.tx, 250);
  // One past the index of "_ymouse", which is 21. Nothing is compared afterwards; the call just
  // has to return.
  setClipProperty(s.player(), menu, 22, s.f.number(1));
}

// Script counts frames from 1 and m_currentFrame from 0, so the text "5" leads to 4. Text that is
// neither a number nor a known label leaves the playhead where it was.
TEST(MovieClipNativesTest, TimelineControl) {
  ClipStage s;
  SObject* reel = s.child(s.root(), 2);
  ASSERT_NE(reel, nullptr);
  ScriptThread* t = reel->thread();
  ScriptObjectBase* self = s.clip(reel);
  s.call(17, self, {s.f.string("5")});
  EXPECT_EQ(t->m_currentFrame, 4);
  s.call(17, self, {s.f.string("missing")});
  EXPECT_EQ(t->m_currentFrame, 4);
  s.call(16, self, {s.f.string("go")});
  EXPECT_EQ(t->m_currentFrame, 2);
  s.call(13, self);
  s.call(17, self, {s.f.integer(1)});
  // Stepping back from the first frame stays at 0 and does not wrap to the last one. Index 14 then
  // steps forward to 1.
  s.call(15, self);
  EXPECT_EQ(t->m_currentFrame, 0);
  s.call(14, self);
  EXPECT_EQ(t->m_currentFrame, 1);
  // Indexes without a method leave the result undefined.
  for (std::int32_t index : {9, 502, 27, -1, 100000}) EXPECT_TRUE(s.call(index, self).isUndefined()) << index;
  // The answer is the version of the movie, which ClipStage sets to 8 unless told otherwise.
  EXPECT_EQ(s.player().toNumber(s.call(24, self), false), 8);
}

// On the stage the rectangle covers x from 10 to 20 and y from 20 to 25, so (15, 22) is inside and
// (5, 22) lies to its left. With a single argument the target is given by path; a path that leads
// nowhere, or no argument, is answered with false.
TEST(MovieClipNativesTest, HitTests) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ScriptObjectBase* self = s.clip(menu);
  EXPECT_TRUE(s.call(4, self, {s.f.number(15), s.f.number(22)}).booleanValue());
  EXPECT_FALSE(s.call(4, self, {s.f.number(5), s.f.number(22)}).booleanValue());
  // The shape test on a movie's root clip: no world transform, no hit.
  EXPECT_FALSE(s.call(4, s.rootClip(), {s.f.number(15), s.f.number(22), ScriptAtom(true)}).booleanValue());
  EXPECT_TRUE(s.call(4, self, {s.f.string("_level0.menu")}).booleanValue());
  EXPECT_FALSE(s.call(4, self, {s.f.string("_level0.nothing")}).booleanValue());
  EXPECT_FALSE(s.call(4, self).booleanValue());
}

TEST(MovieClipNativesTest, Drags) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ScriptObjectBase* self = s.clip(menu);
  // Two coordinates, or undefined as the third argument: unconstrained.
  for (const std::vector<ScriptAtom>& args :
       {std::vector<ScriptAtom>{ScriptAtom(true), s.f.integer(0), s.f.integer(0)},
        std::vector<ScriptAtom>{ScriptAtom(false), s.f.integer(1), ScriptAtom(), s.f.integer(3), s.f.integer(4)}}) {
    s.call(20, self, args);
    EXPECT_TRUE(s.player().m_dragging);
    // A drag without usable limits is recorded as an empty m_dragBounds, so the emptiness of the
    // rectangle stands for "no constraint" and has to be tested before the edges are used.
    EXPECT_EQ(s.player().m_dragObject, static_cast<void*>(menu));
    EXPECT_TRUE(rectIsEmpty(s.player().m_dragBounds));
    // Ending a drag needs no receiving clip: the state belongs to the player, so null is passed
    // here.
    s.call(21, nullptr);
    EXPECT_FALSE(s.player().m_dragging);
  }
  // Left 1, top 2 and right 30 are given and the bottom is missing. That is enough for a
  // constraint: the edges become 20 and 600 twips, and the missing one counts as 0. The bottom
  // stays 0 although the top is 2 px, so the edges are not put in order.
  s.call(20, self, {ScriptAtom(false), s.f.integer(1), s.f.integer(2), s.f.integer(30)});
  EXPECT_EQ(s.player().m_dragBounds.xmin, 20);
  EXPECT_EQ(s.player().m_dragBounds.xmax, 600);
  EXPECT_EQ(s.player().m_dragBounds.ymax, 0);
}

// The lower limit depends on the version of the running code, not on that of the movie: -16385 is
// refused for version 6 and accepted for version 5. At the upper end 2130690044 is the last depth
// taken, and one more is refused.
TEST(MovieClipNativesTest, AttachDepthLimits) {
  struct Case {
    std::uint8_t codeVersion;
    std::int32_t depth;
    bool placed;
  } const cases[] = {{6, -16385, false}, {5, -16385, true}, {8, 2130690044, true}, {8, 2130690045, false}};
  for (const Case& c : cases) {
    ClipStage s(8);
    ScriptAtom result;
    s.asCode(c.codeVersion, [&] {
      // Places a clip at an allowed depth first. Its result is overwritten by the next call, so in
      // the refused rows the check below looks at what the refusal itself returned.
      result = s.call(0, s.rootClip(), {s.f.string("box"), s.f.string("b"), s.f.integer(0)});
      result = s.call(0, s.rootClip(), {s.f.string("box"), s.f.string("b"), s.f.number(c.depth)});
    });
    // For -16385 this is -16385 + 16384 = -1, a negative display depth that version 5 code can
    // really reach.
    const std::int32_t listDepth = c.depth + kScriptDepthOffset;
    EXPECT_EQ(s.child(s.root(), listDepth) != nullptr, c.placed) << c.depth;
    // SWF 5 code gets no reference back although the clip is there.
    EXPECT_EQ(result.kind() == ScriptAtom::kClip, c.placed && c.codeVersion > 5) << c.depth;
  }
  ClipStage s;
  // An unknown linkage name leaves the occupant in place.
  s.call(0, s.rootClip(), {s.f.string("box"), s.f.string("first"), s.f.integer(3)});
  SObject* first = s.child(s.root(), 3 + kScriptDepthOffset);
  ASSERT_NE(first, nullptr);
  s.call(0, s.rootClip(), {s.f.string("nothing"), s.f.string("second"), s.f.integer(3)});
  // Comparing the pointer, not just testing for an object, shows that the old clip was not removed
  // and replaced by a new one.
  EXPECT_EQ(s.child(s.root(), 3 + kScriptDepthOffset), first);
}

TEST(MovieClipNativesTest, DepthsAndRemoval) {
  ClipStage s;
  ScriptObjectBase* root = s.rootClip();
  s.call(0, root, {s.f.string("box"), s.f.string("a"), s.f.integer(3)});
  s.call(0, root, {s.f.string("box"), s.f.string("b"), s.f.integer(10)});
  // The next free depth is one above the highest in use: clips at 3 and 10 give 11, not the gap at
  // 4.
  EXPECT_EQ(s.player().toNumber(s.call(22, root), false), 11);
  SObject* a = s.child(s.root(), 3 + kScriptDepthOffset);
  ASSERT_NE(a, nullptr);
  // The answer is in script terms again, so kScriptDepthOffset has been taken off the display
  // depth. Index 23 below takes the same kind of depth and gives undefined when its argument is
  // undefined.
  EXPECT_EQ(s.player().toNumber(s.call(10, s.clip(a)), false), 3);
  EXPECT_EQ(s.call(23, root, {s.f.integer(10)}).kind(), ScriptAtom::kClip);
  EXPECT_TRUE(s.call(23, root, {ScriptAtom()}).isUndefined());

  // -16385 is refused, -16384 reaches display depth 0.
  s.call(1, s.clip(a), {s.f.integer(-16385)});
  // A refused move leaves the clip at its old depth. The move to -16384 then succeeds, as -16384 +
  // 16384 = 0.
  EXPECT_EQ(a->m_depth, 3 + kScriptDepthOffset);
  s.call(1, s.clip(a), {s.f.integer(-16384)});
  EXPECT_EQ(a->m_depth, 0);
  // Brings the clip back to an ordinary depth, so that the extreme values that follow start from a
  // known place.
  s.call(1, s.clip(a), {s.f.integer(5)});
  EXPECT_EQ(a->m_depth, 5 + kScriptDepthOffset);
  // Extreme depths neither wrap into range nor overflow.
  for (double v : {2147483647.0, -2147483648.0, std::nan(""), 1e300}) s.call(1, s.clip(a), {s.f.number(v)});

  // removeClip: SWF 8 code keeps a clip at script depth 1048576, SWF 9 removes it.
  s.call(0, root, {s.f.string("box"), s.f.string("high"), s.f.integer(1048576)});
  const std::int32_t high = 1048576 + kScriptDepthOffset;
  ASSERT_NE(s.child(s.root(), high), nullptr);
  // The clip is looked up again for each call, because the second one removes it. Code of version
  // 8 has to leave it, which the assertion in between makes sure of; otherwise the second lookup
  // would pass null on.
  s.asCode(8, [&] { s.call(19, s.clip(s.child(s.root(), high))); });
  ASSERT_NE(s.child(s.root(), high), nullptr);
  s.asCode(9, [&] { s.call(19, s.clip(s.child(s.root(), high))); });
  EXPECT_EQ(s.child(s.root(), high), nullptr);
  // A timeline-placed clip stays.
  s.call(19, s.clip(s.child(s.root(), 1)));
  EXPECT_NE(s.child(s.root(), 1), nullptr);
}

TEST(MovieClipNativesTest, Clones) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  // The drawing goes with the copy; SWF 5 code gets no reference back.
  s.f.callNative(901, 4, s.clip(menu), {s.f.integer(3), s.f.integer(4)});
  // The copy lands beside its source, under the same parent, which is why it is looked up among
  // the root's children and not among those of the menu.
  ScriptAtom result = s.call(18, s.clip(menu), {s.f.string("twin"), s.f.integer(7)});
  EXPECT_EQ(result.kind(), ScriptAtom::kClip);
  SObject* twin = s.child(s.root(), 7 + kScriptDepthOffset);
  ASSERT_NE(twin, nullptr);
  // The copy shares the character and takes over the matrix, hence tx = 200. The drawing made by
  // script is compared by its number of commands.
  EXPECT_EQ(twin->m_character, menu->m_character);
  EXPECT_EQ(twin->m_matrix.tx, 200);
  ASSERT_NE(twin->drawingCommands(), nullptr);
  EXPECT_EQ(twin->drawingCommands()->count(), menu->drawingCommands()->count());
  s.asCode(5, [&] { result = s.call(18, s.clip(menu), {s.f.string("old"), s.f.integer(8)}); });
  EXPECT_TRUE(result.isUndefined());
  // The version 5 call returned undefined, yet the clip was made. Only the reference is withheld,
  // so the display list has to be asked directly.
  EXPECT_NE(s.child(s.root(), 8 + kScriptDepthOffset), nullptr);
  // A movie's root timeline and depths past the limit are refused.
  EXPECT_TRUE(s.call(18, s.rootClip(), {s.f.string("root"), s.f.integer(9)}).isUndefined());
  EXPECT_TRUE(s.call(18, s.clip(menu), {s.f.string("far"), s.f.number(2130690045)}).isUndefined());
}

TEST(MovieClipNativesTest, EmptyClipsShareTheirCharacter) {
  ClipStage s;
  s.f.callNative(901, 0, s.rootClip(), {s.f.string("one"), s.f.integer(1)});
  // Creating an empty clip accepts script depth -16385, which attaching refuses for newer code.
  // The clip ends up at display depth -1, as the lookup below expects.
  s.f.callNative(901, 0, s.rootClip(), {s.f.string("two"), s.f.integer(-16385)});
  SObject* one = s.child(s.root(), 1 + kScriptDepthOffset);
  SObject* two = s.child(s.root(), -1);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Both clips point to one character record, so code that changes the character of an empty clip
  // would change the other clip too.
  EXPECT_EQ(one->m_character, two->m_character);
  EXPECT_EQ(one->m_character->id, 0xFFFA);
}

TEST(MovieClipNativesTest, DisplayProperties) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ScriptObjectBase* self = s.clip(menu);
  // Reading cacheAsBitmap gives the clip a surface.
  EXPECT_FALSE(s.call(401, self).booleanValue());
  // The getter has a side effect: it answers false and still leaves a surface behind. The later
  // parts of this test read the scroll rectangle from that surface.
  EXPECT_NE(menu->drawSurface(), nullptr);

  struct Background {
    ScriptAtom value;
    double read;  // NaN: undefined
  } const backgrounds[] = {{s.f.integer(0x123456), 0x123456}, {s.f.integer(-1), 16777215},
                           {s.f.string("red"), NAN}, {ScriptAtom::null(), NAN}};
  for (const Background& b : backgrounds) {
    // Numbers are cut to 24 bits, so -1 reads back as 0xFFFFFF = 16777215. Text that is no number,
    // and null, leave no background, which the getter reports as undefined; these rows also clear
    // the value left by the row before.
    s.call(404, self, {b.value});
    const ScriptAtom read = s.call(403, self);
    if (std::isnan(b.read))
      EXPECT_TRUE(read.isUndefined());
    else
      EXPECT_EQ(s.player().toNumber(read, false), b.read);
  }

  ScriptObject* rect = s.f.object();
  const double values[] = {1.9, 2, 100.5, 50};
  const char* names[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) rect->setMember(s.f.name(names[i]), s.f.number(values[i]), 0);
  // Fractions are dropped in pixels before the conversion to twips: 1.9 becomes 1 and then 20, and
  // 100.5 becomes 100 and then 2000. Converting first would have given 38 and 2010.
  s.call(406, self, {OlderFixture::value(rect)});
  // A reference into the clip's surface, so the checks further down see later changes without
  // fetching it again.
  const coreplayer::SurfaceState& state = menu->drawSurface()->m_state;
  EXPECT_EQ(state.scrollX, 20);
  EXPECT_EQ(state.scrollY, 40);
  EXPECT_EQ(state.scrollWidth, 2000);
  EXPECT_EQ(state.scrollHeight, 1000);
  // Cleared, then set from an object without a height: the flag is set
  // again over the previous rectangle.
  s.call(406, self, {ScriptAtom::null()});
  EXPECT_EQ(state.mode & coreplayer::Surface::kModeScrollRect, 0u);
  ScriptObject* partial = s.f.object();
  // Copies three members and leaves out "height". The incomplete rectangle is not stored, as the
  // width check shows, but the mode flag comes back.
  for (int i = 0; i < 3; ++i) partial->setMember(s.f.name(names[i]), s.f.number(values[i]), 0);
  s.call(406, self, {OlderFixture::value(partial)});
  EXPECT_NE(state.mode & coreplayer::Surface::kModeScrollRect, 0u);
  EXPECT_EQ(state.scrollWidth, 2000);

  struct Blend {
    ScriptAtom value;
    const char* name;  // null: undefined
  } const blends[] = {{s.f.integer(258), "layer"}, {s.f.integer(16), "layer"}, {ScriptAtom(true), "layer"},
                      {s.f.string("multiply"), "multiply"}, {s.f.string("opaque"), nullptr},
                      {ScriptAtom(), "normal"}};
  for (const Blend& b : blends) {
    // Each value is written and read back by name. A name that is not known, here "opaque", reads
    // back as undefined, while setting undefined gives "normal" again; the numbers and the boolean
    // in the table come out as "layer".
    s.call(501, self, {b.value});
    const ScriptAtom read = s.call(500, self);
    if (b.name == nullptr)
      EXPECT_TRUE(read.isUndefined());
    else
      EXPECT_EQ(s.f.text(read), b.name);
  }

  // The index is cut to a whole number, 3.7 to 3. Setting undefined takes it away again, and the
  // getter then answers undefined and not 0.
  s.call(201, self, {s.f.number(3.7)});
  EXPECT_EQ(s.player().toNumber(s.call(200, self), false), 3);
  s.call(201, self, {ScriptAtom()});
  EXPECT_TRUE(s.call(200, self).isUndefined());

  s.call(301, self, {ScriptAtom(true)});
  EXPECT_TRUE(s.call(300, self).booleanValue());
}

TEST(MovieClipNativesTest, Masks) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  SObject* reel = s.child(s.root(), 2);
  // Null clears the mask and reports success even though no mask was set.
  EXPECT_TRUE(s.call(11, s.clip(menu), {ScriptAtom::null()}).booleanValue());
  EXPECT_TRUE(s.call(11, s.clip(menu), {s.f.string("_level0.reel")}).booleanValue());
  EXPECT_EQ(menu->extra().maskPartner.get(), reel);
  // A clip cannot mask itself, its parent or its child.
  EXPECT_FALSE(s.call(11, s.clip(menu), {s.f.string("_level0.menu")}).booleanValue());
  EXPECT_FALSE(s.call(11, s.clip(menu), {s.f.string("_level0")}).booleanValue());
  // Gives the menu a child of its own, so that the refusal of a descendant can be tested. The name
  // "reel" here is the export name, not the clip on the root.
  s.call(0, s.clip(menu), {s.f.string("reel"), s.f.string("inner"), s.f.integer(1)});
  EXPECT_FALSE(s.call(11, s.clip(menu), {s.f.string("_level0.menu.inner")}).booleanValue());
  // Two clips masking each other in turn: the second assignment takes the
  // first apart, and hit tests still end.
  EXPECT_TRUE(s.call(11, s.clip(reel), {s.f.string("_level0.menu")}).booleanValue());
  EXPECT_EQ(reel->extra().maskPartner.get(), menu);
  // The link is held on both sides, so maskPartner alone does not tell the mask from the masked
  // clip. The kIsMask flag does: after the second assignment the menu is the mask and the reel is
  // the one being masked.
  EXPECT_EQ(menu->extra().maskPartner.get(), reel);
  EXPECT_TRUE((menu->m_flags & SObject::kIsMask) != 0);
  EXPECT_FALSE((reel->m_flags & SObject::kIsMask) != 0);
  // The answer itself does not matter, so just its kind is checked. What matters is that the shape
  // test comes back although the two clips refer to each other.
  EXPECT_EQ(s.call(4, s.clip(menu), {s.f.number(15), s.f.number(22), ScriptAtom(true)}).kind(),
            ScriptAtom::kBoolean);
}

// A bitmap attached under a clip: its own record at the depth, sized in
// twips, with the snapping mode and smoothing asked for, redrawn through
// the record; the depth's former object is replaced.
TEST(MovieClipNativesTest, AttachedBitmaps) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ScriptObjectBase* self = s.clip(menu);
  ScriptObject* picture = s.bitmap(6, 4);
  // Null stands for two cases, no object at the depth and an object that shows no bitmap, so the
  // checks below do not tell them apart.
  const auto shown = [&](std::int32_t depth) {
    SObject* child = s.child(menu, depth + kScriptDepthOffset);
    return child != nullptr ? bitmapDataRefOf(*child) : nullptr;
  };
  struct Snapping {
    std::vector<ScriptAtom> extra;  // arguments after bitmap and depth
    std::int32_t mode;
    std::uint8_t smoothing;
  } const snappings[] = {{{}, BitmapDataRef::kSnapAuto, 0},
                         {{s.f.string("always"), ScriptAtom(true)}, BitmapDataRef::kSnapAlways, 1},
                         {{s.f.string("never")}, BitmapDataRef::kSnapNever, 0},
                         {{s.f.string("Always")}, BitmapDataRef::kSnapAuto, 0}};
  for (const Snapping& c : snappings) {
    // The depth stays the same for each row, so every pass after the first replaces the object of
    // the one before. The last row shows that "Always" is not taken for "always" and falls back to
    // the automatic mode.
    std::vector<ScriptAtom> args{OlderFixture::value(picture), s.f.integer(3)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_TRUE(s.call(25, self, args).isUndefined());
    BitmapDataRef* ref = shown(3);
    ASSERT_NE(ref, nullptr);
    // The new object shows the very surface of the bitmap object and not a copy of its pixels.
    // Later changes to the bitmap are therefore visible on the stage.
    EXPECT_EQ(ref->surface(), static_cast<BitmapDataSurface*>(picture->nativeData()));
    EXPECT_EQ(ref->pixelSnapping, c.mode);
    EXPECT_EQ(ref->smoothing, c.smoothing);
    EXPECT_EQ(ref->object(), s.child(menu, 3 + kScriptDepthOffset));
  }
  // Counts by hand because child would stop at the first match and hide a second object left at
  // the same depth.
  std::int32_t atDepth = 0;
  for (SObject* child = menu->firstChild(); child != nullptr; child = child->nextSibling())
    atDepth += child->m_depth == 3 + kScriptDepthOffset ? 1 : 0;
  EXPECT_EQ(atDepth, 1) << "each attach replaced the last";
  SObject* placed = s.child(menu, 3 + kScriptDepthOffset);
  EXPECT_EQ(placed->m_character->id, 65535);
  // The bounds come from the bitmap's size, 6 x 20 = 120 and 4 x 20 = 80 twips.
  EXPECT_EQ(placed->m_character->bounds.xmax, 120);
  EXPECT_EQ(placed->m_character->bounds.ymax, 80);
  EXPECT_TRUE(s.player().m_surfacesInUse);
  // A pixel change redraws the object.
  placed->m_flags &= ~SObject::kContentChanged;
  // The flag was cleared just before, so finding it set afterwards shows that the bitmap told the
  // object that displays it.
  s.f.callNative(kBitmapClass, 11, picture, {s.f.integer(0), s.f.integer(0), s.f.integer(0)});
  EXPECT_NE(placed->m_flags & SObject::kContentChanged, 0u);
  // The lowest display-list depth is taken; a negative one, a sprite and
  // other objects are not.
  EXPECT_EQ(shown(-16384), nullptr);
  s.call(25, self, {s.f.string("_level0.menu"), s.f.integer(-16384)});
  EXPECT_EQ(shown(-16384), nullptr) << "a sprite shows no bitmap";
  s.call(25, self, {OlderFixture::value(picture), s.f.integer(-16384)});
  EXPECT_NE(shown(-16384), nullptr);
  s.call(25, self, {OlderFixture::value(picture), s.f.integer(-16385)});
  EXPECT_EQ(shown(-16385), nullptr);
  s.call(25, self, {OlderFixture::value(s.f.object()), s.f.integer(7)});
  // Without a depth nothing is attached. Depth 0 is checked below because a missing argument could
  // easily be read as 0.
  s.call(25, self, {OlderFixture::value(picture)});
  EXPECT_EQ(shown(7), nullptr);
  EXPECT_EQ(shown(0), nullptr);

  // A depth whose valueOf disposes the bitmap attaches nothing; one that
  // removes the clip neither.
  const ScriptAtom disposer = s.f.recorder([&](NativeCallInfo&) { s.f.callNative(kBitmapClass, 22, picture); });
  ScriptObject* hostile = s.f.object();
  hostile->setMember(s.f.name("valueOf"), disposer, 0);
  // The bitmap argument is valid when the call starts and disposed once the depth has been
  // converted. The native therefore has to look at the bitmap again after the conversion.
  s.call(25, self, {OlderFixture::value(picture), OlderFixture::value(hostile)});
  EXPECT_EQ(shown(0), nullptr);
  // The first bitmap is disposed by now, so the next case needs a fresh one; with the old one it
  // would stop early for the wrong reason.
  ScriptObject* second = s.bitmap(2, 2);
  const ScriptAtom remover =
      s.f.recorder([&](NativeCallInfo&) { DisplayList::removeObject(s.player(), s.root(), 1, nullptr); });
  hostile->setMember(s.f.name("valueOf"), remover, 0);
  s.call(25, self, {OlderFixture::value(second), OlderFixture::value(hostile)});
  // Shows that the conversion really ran. From here on menu and self refer to a removed clip and
  // must not be used.
  EXPECT_EQ(s.child(s.root(), 1), nullptr);
}

// A bitmap attached by code of another movie (a level that then unloads)
// names the movie of the clip that holds it, which outlives the object; the
// object stays drawable and goes without touching the unloaded movie.
TEST(MovieClipNativesTest, AttachedBitmapOutlivesTheCallingMovie) {
  ClipStage s;
  auto* movies = dynamic_cast<CorePlayerMovies*>(s.player().movies());
  ASSERT_NE(movies, nullptr);
  auto* level = static_cast<ScriptPlayer*>(movies->findOrCreateLevel(3, false, true));
  ASSERT_NE(level, nullptr);
  SObject* menu = s.child(s.root(), 1);
  ScriptObject* picture = s.bitmap(4, 4);
  std::vector<ScriptAtom> args{OlderFixture::value(picture), s.f.integer(2)};
  // The call record is filled in by hand, because the calling movie has to be the level while the
  // receiving clip belongs to the root movie. The call helper of the fixture has no argument for
  // that.
  NativeCallInfo info{&s.player(), level, std::int32_t(args.size()), args.data(), 0, ScriptAtom(), s.clip(menu), 25};
  findNativeDispatcher(kClip)(info);
  SObject* placed = s.child(menu, 2 + kScriptDepthOffset);
  ASSERT_NE(placed, nullptr);
  // The character must name the root movie, to which the receiving clip belongs, and not the
  // level, which is about to go.
  EXPECT_EQ(placed->m_character->player, &s.f.rootMovie());
  movies->unloadLevel(3);
  // Marks the root as changed so that render really draws the bitmap object again after the level
  // has gone. The removal afterwards covers the other moment at which the movie named by the
  // character could be used.
  s.root()->invalidate(SObject::kContentChanged);
  s.f.stage().stage->render();
  DisplayList::removeObject(s.player(), menu, 2 + kScriptDepthOffset, nullptr);
  EXPECT_EQ(s.child(menu, 2 + kScriptDepthOffset), nullptr);
}

// Loading figures: a nested clip counts its sprite's bytes; a movie of
// image content answers the image bytes received against the length the
// server announced (what arrived once complete, when none was announced).
TEST(MovieClipNativesTest, BytesOfClipsAndImages) {
  ClipStage s;
  ScriptObjectBase* reel = s.clip(s.child(s.root(), 2));
  // Index 6 gives the total and index 7 the part loaded. The test movie is there in full, so both
  // agree for the nested clip.
  const double total = s.player().toNumber(s.call(6, reel), false);
  EXPECT_GT(total, 0);
  EXPECT_EQ(s.player().toNumber(s.call(7, reel), false), total);
  ScriptPlayer& movie = s.f.rootMovie();
  // Turns the running movie into one of image content by setting its fields, so no image has to be
  // loaded. From here on the answers come from the movie's counters and not from the sprite's
  // size.
  movie.m_loadKind = ScriptPlayer::kContentPng;
  movie.m_bytesReceived = 1200;
  struct Case {
    std::int32_t announced;
    bool complete;
    double total;
  } const cases[] = {{5000, false, 5000}, {0, false, 0}, {0, true, 1200}};
  for (const Case& c : cases) {
    movie.m_bytesTotalHint = c.announced;
    movie.m_loadComplete = c.complete;
    // The nested clip gives the same figures as the root: under image content there is no separate
    // count for a sprite. An unannounced length reads as 0 while loading and as the 1200 bytes
    // received once complete.
    for (ScriptObjectBase* clip : {s.rootClip(), reel}) {
      EXPECT_EQ(s.player().toNumber(s.call(6, clip), false), c.total) << c.announced << c.complete;
      EXPECT_EQ(s.player().toNumber(s.call(7, clip), false), 1200);
    }
  }
}

// The transform setter takes the matrix and colour transform of the clip
// the transform object was made for; other values change nothing.
TEST(MovieClipNativesTest, TransformSetterAndChildDrawingFlag) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  SObject* reel = s.child(s.root(), 2);
  ColorTransform tint;
  tint.setIdentity();
  tint.ra = 128;
  tint.rb = 40;
  // The flags are brought up to date after the fields have been changed and before the transform
  // is handed to the clip.
  tint.updateFlags();
  static_cast<void>(menu->setColorTransform(tint));
  ScriptObject* transform = s.f.object();
  ScriptAtom menuValue;
  menuValue.setClip(menu->thread(), s.player());
  static_cast<void>(s.f.callNative(kTransformClass, 0, transform, {menuValue}, true));
  ASSERT_EQ(transform->m_nativeKind, 38);
  const MATRIX before = reel->m_matrix;
  // Neither a plain object nor the clip itself is accepted in place of a transform object; the
  // reel keeps its position and the identity multiplier 256.
  s.call(420, s.clip(reel), {OlderFixture::value(s.f.object())});
  s.call(420, s.clip(reel), {menuValue});
  EXPECT_EQ(reel->m_matrix.tx, before.tx);
  EXPECT_EQ(reel->extra().colorTransform.ra, 256);
  s.call(420, s.clip(reel), {OlderFixture::value(transform)});
  // The matrix is replaced, not combined: the reel now has the menu's 200 and 400 twips. The
  // colour terms 128 and 40 come from the tint given to the menu above.
  EXPECT_EQ(reel->m_matrix.tx, 200);
  EXPECT_EQ(reel->m_matrix.ty, 400);
  EXPECT_EQ(reel->extra().colorTransform.ra, 128);
  EXPECT_EQ(reel->extra().colorTransform.rb, 40);
  EXPECT_NE(reel->m_flags & SObject::kContentChanged, 0u);

  s.call(503, s.clip(reel), {ScriptAtom(true)});
  EXPECT_EQ(reel->extra().childRenderFlag, 1);
  // A call without an argument clears the flag set just before; it does not leave it as it was.
  s.call(503, s.clip(reel));
  EXPECT_EQ(reel->extra().childRenderFlag, 0);
}

// An audio source that writes what reaches it into a shared log: "A+7"
// (attached by SWF 7 code), "A-" (detached), "A<8,0,0>" (a message's
// type, payload length and stream id).
class LoggingAudioSource : public AudioSource {
 public:
  // The log is kept by reference and shared between sources, which is what shows the order of
  // their calls. The string has to live longer than the sources that write to it.
  LoggingAudioSource(const char* name, std::string& log) : m_name(name), m_log(log) {}
  void attach(ScriptThread* timeline, AudioSource** slot, bool newerSwf) override {
    m_log += m_name + "+" + (newerSwf ? "8" : "7") + " ";
    // The source is handed the address of the timeline's own field, which allows it to clear that
    // field later without knowing more about the clip.
    EXPECT_EQ(slot, &timeline->m_audioSource);
  }
  void detach(ScriptThread*) override { m_log += m_name + "- "; }
  void takeAudioMessage(ScriptThread*, AudioMessagePtr message) override {
    m_log += m_name + "<" + std::to_string(message->type()) + "," + std::to_string(message->length()) + "," +
             std::to_string(message->streamId()) + "> ";
  }

 private:
  std::string m_name;
  std::string& m_log;
};

// attachAudio: an audio source replaces the attached one and both hear of
// it; the same source again, an object of another kind or one without a
// source changes nothing; any other value detaches, once.
TEST(MovieClipNativesTest, AttachAudioSteps) {
  ClipStage s;
  ScriptThread* reel = s.child(s.root(), 2)->thread();
  std::string log;
  LoggingAudioSource a("A", log);
  LoggingAudioSource b("B", log);
  // The objects get no destruction callback, since the sources are local variables of the test and
  // not owned by the script objects.
  auto sourceObject = [&](AudioSource* source) {
    ScriptObject* o = s.f.object();
    o->m_nativeKind = ScriptObjectBase::kKindAudioSource;
    o->setNativeData(source);
    return OlderFixture::value(o);
  };
  const ScriptAtom objectA = sourceObject(&a);
  const ScriptAtom objectB = sourceObject(&b);
  const ScriptAtom empty = sourceObject(nullptr);
  struct Case {
    std::optional<ScriptAtom> argument;  // none: no argument
    std::uint8_t version;
    const char* log;
    AudioSource* attached;
  } const cases[] = {
      {ScriptAtom::null(), 8, "", nullptr},
      {objectA, 7, "A+7 A<8,0,0> ", &a},
      {objectA, 8, "", &a},
      {OlderFixture::value(s.f.object()), 8, "", &a},
      {empty, 8, "", &a},
      {std::nullopt, 8, "", &a},
      {objectB, 8, "A- B+8 B<8,0,0> ", &b},
      {s.f.integer(5), 8, "B- ", nullptr},
      {ScriptAtom(), 8, "", nullptr},
  };
  // The rows build on each other: each starts with the source that the previous one left attached,
  // so their order matters. The last two leave nothing attached, which also means that the
  // timeline holds no pointer to the local sources when they go away.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    log.clear();
    std::vector<ScriptAtom> args;
    // Keeps a call without arguments apart from one that passes undefined. The first changes
    // nothing, while undefined counts as another value and detaches.
    if (c.argument) args.push_back(*c.argument);
    s.asCode(c.version, [&] { s.call(8, s.clip(s.child(s.root(), 2)), args); });
    // For the change to B the log reads "A- B+8 B<8,0,0> ": the old source is detached first, then
    // the new one is attached, and a message of type 8 without payload follows.
    EXPECT_EQ(log, c.log) << i;
    EXPECT_EQ(reel->m_audioSource, c.attached) << i;
  }
}

// A stream attached to a clip may go first (its object is collected: the
// clip's slot is cleared) or last (the clip is removed: the stream forgets
// it); either way nothing is left pointing at freed memory.
TEST(MovieClipNativesTest, AttachedStreamLifetimes) {
  ClipStage s;
  auto streamObject = [&] {
    ScriptObject* o = s.f.object();
    auto* stream = new NetStream(&s.player(), nullptr);
    // The links go both ways, from the stream to its object and from the object to the stream,
    // with onScriptObjectDestroyed registered as the object's callback. The data pointer has to be
    // turned back with fromNativeData, as is done for the second stream.
    stream->m_scriptObject = o;
    o->m_nativeKind = ScriptObjectBase::kKindAudioSource;
    o->setNativeData(stream->asNativeData(), &NetStream::onScriptObjectDestroyed);
    return o;
  };
  ScriptObject* first = streamObject();
  ScriptThread* reel = s.child(s.root(), 2)->thread();
  s.call(8, s.clip(s.child(s.root(), 2)), {OlderFixture::value(first)});
  ASSERT_EQ(reel->m_audioSource, first->nativeData());
  // Calls the callback directly, standing in for the collection of the object, so the moment does
  // not depend on the collector.
  NetStream::onScriptObjectDestroyed(first, first->nativeData());
  EXPECT_EQ(reel->m_audioSource, nullptr);
  // Detaching after the stream has gone must find an empty slot and do nothing.
  s.call(8, s.clip(s.child(s.root(), 2)), {ScriptAtom::null()});

  ScriptObject* second = streamObject();
  NetStream* stream = NetStream::fromNativeData(second->nativeData());
  s.call(8, s.clip(s.child(s.root(), 2)), {OlderFixture::value(second)});
  ASSERT_EQ(stream->m_audioTimeline, reel);
  DisplayList::removeObject(s.player(), s.root(), 2, nullptr);
  // The stream's fields are checked after one more advance of the timelines following the removal,
  // not straight after it.
  s.f.stage().movies->advanceTimelines(nullptr);
  EXPECT_EQ(stream->m_audioTimeline, nullptr);
  EXPECT_EQ(stream->m_audioSlot, nullptr);
  NetStream::onScriptObjectDestroyed(second, second->nativeData());

  // Attached to one clip, then to another: the first clip lets go of it, so
  // freeing the stream leaves neither clip pointing at it.
  ScriptObject* third = streamObject();
  ScriptThread* main = s.root()->thread();
  ScriptThread* other = s.child(s.root(), 1)->thread();
  s.call(8, s.clip(s.child(s.root(), 1)), {OlderFixture::value(third)});
  // The same stream goes to a second clip without being detached first. Were the old slot kept,
  // the timeline of the menu would still point to the stream after it is freed below.
  s.call(8, s.rootClip(), {OlderFixture::value(third)});
  EXPECT_EQ(other->m_audioSource, nullptr);
  EXPECT_EQ(main->m_audioSource, third->nativeData());
  NetStream::onScriptObjectDestroyed(third, third->nativeData());
  EXPECT_EQ(main->m_audioSource, nullptr);
  EXPECT_EQ(other->m_audioSource, nullptr);
  // Removing the first clip at the end shows that taking it down no longer reaches for the stream.
  DisplayList::removeObject(s.player(), s.root(), 1, nullptr);
  s.f.stage().movies->advanceTimelines(nullptr);
}

// An argument whose valueOf and toString remove the receiving clip: every
// native reads the clip (and its drawing) again after converting, so none
// touches the freed object, and nothing is done to a clip that is gone.
TEST(MovieClipNativesTest, ArgumentsThatRemoveTheClip) {
  // Says how the hostile value is packed: as the argument itself, as the "x" of a rectangle
  // object, or as the "ty" of a matrix object. In the last two the removal happens while a member
  // is being read.
  enum Form { kPlain, kRectangleX, kGradientMatrix };
  struct Case {
    std::uint32_t classId;
    std::int32_t index;
    Form form;
    std::vector<std::int32_t> slots;  // argument positions of the hostile value; others 0
    std::int32_t argc;
  } const cases[] = {
      {900, 20, kPlain, {1}, 5},          // startDrag constrained
      {900, 11, kPlain, {0}, 1},          // setMask by path
      {900, 406, kRectangleX, {0}, 1},    // scrollRect
      {900, 201, kPlain, {0}, 1},         // tabIndex
      {900, 23, kPlain, {0}, 1},          // getInstanceAtDepth
      {900, 1, kPlain, {0}, 1},           // swapDepths with a target
      {901, 3, kPlain, {0}, 2},           // moveTo
      {901, 4, kPlain, {1}, 2},           // lineTo
      {901, 5, kPlain, {3}, 4},           // curveTo
      {901, 1, kPlain, {0}, 2},           // beginFill
      {901, 6, kPlain, {0}, 3},           // lineStyle
      {901, 2, kGradientMatrix, {4}, 5},  // beginGradientFill
      {901, 13, kRectangleX, {0}, 1},     // scale9Grid
  };
  constexpr std::int32_t kDepth = 5 + kScriptDepthOffset;
  for (const Case& c : cases) {
    // Each case needs a stage of its own, since the clip is gone after the call and may take other
    // state with it.
    ClipStage s;
    s.f.callNative(901, 0, s.rootClip(), {s.f.string("victim"), s.f.integer(5)});
    SObject* victim = s.child(s.root(), kDepth);
    ASSERT_NE(victim, nullptr);
    ScriptObjectBase* self = s.clip(victim);
    const ScriptAtom remover =
        s.f.recorder([&s](NativeCallInfo&) { DisplayList::removeObject(s.player(), s.root(), kDepth, nullptr); });
    ScriptObject* hostile = s.f.object();
    hostile->setMember(s.f.name("valueOf"), remover, 0);
    // Set under both names, so the clip goes whether the native asks for a number or for text.
    hostile->setMember(s.f.name("toString"), remover, 0);
    ScriptAtom value = OlderFixture::value(hostile);
    if (c.form == kRectangleX) {
      ScriptObject* rect = s.f.object();
      rect->setMember(s.f.name("x"), value, 0);
      for (const char* name : {"y", "width", "height"}) rect->setMember(s.f.name(name), s.f.integer(10), 0);
      value = OlderFixture::value(rect);
    } else if (c.form == kGradientMatrix) {
      ScriptObject* matrix = s.f.object();
      for (const char* name : {"a", "b", "c", "d", "tx"}) matrix->setMember(s.f.name(name), s.f.integer(1), 0);
      matrix->setMember(s.f.name("ty"), value, 0);
      value = OlderFixture::value(matrix);
    }
    std::vector<ScriptAtom> args(std::size_t(c.argc), s.f.integer(0));
    if (c.form == kGradientMatrix) {
      // The arguments in front of the matrix have to be acceptable, or the native could give up
      // before it reads the matrix and the removal would not happen.
      args[0] = s.f.string("linear");
      for (int i = 1; i < 4; ++i) args[std::size_t(i)] = OlderFixture::value(s.f.array({s.f.integer(0)}));
    }
    for (std::int32_t slot : c.slots) args[std::size_t(slot)] = value;
    s.f.callNative(c.classId, c.index, self, args);
    // An empty depth proves that the hostile value was converted. Without this check a native that
    // ignored its argument would pass as well.
    EXPECT_EQ(s.child(s.root(), kDepth), nullptr) << c.classId << "/" << c.index;
    // Matters for the startDrag row: a drag begun after the conversion would hold on to a removed
    // clip.
    EXPECT_FALSE(s.player().m_dragging) << c.classId << "/" << c.index;
  }
}

// A movie loaded into a clip goes with its container: a name whose toString
// removes the container leaves attach and create without a parent.
TEST(MovieClipNativesTest, ChildClipsOfAMovieRemovedWhileNamingThem) {
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);
  for (const bool attach : {false, true}) {
    ClipStage s;
    auto* loaded = new ScriptPlayer(s.f.rootMovie().host());
    loaded->pushSwfData(file.data(), std::int32_t(file.size()));
    SCharacter container(&s.f.rootMovie(), 300, kCharScriptSprite, 0);
    // Makes the sprite character belong to the loaded movie while the object that shows it sits in
    // the root movie, the arrangement a loaded clip has.
    container.player = loaded;
    constexpr std::int32_t kDepth = 7 + kScriptDepthOffset;
    PlaceInfo info;
    info.character = &container;
    info.depth = kDepth;
    info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kOwnedCharacter;
    SObject* holder = DisplayList::placeObject(s.player(), s.root(), info);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->thread(), nullptr);
    ScriptObjectBase* self = s.clip(holder);
    const ScriptAtom remover =
        s.f.recorder([&s](NativeCallInfo&) { DisplayList::removeObject(s.player(), s.root(), kDepth, nullptr); });
    ScriptObject* hostile = s.f.object();
    // A name is converted to text, so toString is enough here. It runs before the new child is
    // placed, at a time when its parent has just been removed.
    hostile->setMember(s.f.name("toString"), remover, 0);
    const ScriptAtom name = OlderFixture::value(hostile);
    const ScriptAtom result = attach ? s.call(0, self, {s.f.string("box"), name, s.f.integer(1)})
                                     : s.f.callNative(901, 0, self, {name, s.f.integer(1)});
    EXPECT_TRUE(result.isUndefined()) << attach;
    EXPECT_EQ(s.child(s.root(), kDepth), nullptr) << attach;
    // Freed at the end, when the holder that refers to it through its character has been removed.
    delete loaded;
  }
}


namespace drawing {

using older_fixture::OlderFixture;

constexpr std::uint32_t kDraw = 901;

// The last command of the clip's drawing, or null.
const std::uint32_t* lastCommand(SObject* object) {
  // Walks from the first command, using next to get from one to the following, and keeps the last.
  // A clip without a list and an empty list both give null.
  const DrawingCommandList* list = object->drawingCommands();
  const std::uint32_t* last = nullptr;
  for (const std::uint32_t* c = list != nullptr ? list->first() : nullptr; c != nullptr; c = list->next(c)) last = c;
  return last;
}

// Draws on the root clip, whose display object and script object are looked up once and kept, so
// its tests must not replace the root.
struct DrawStage {
  explicit DrawStage(std::uint8_t version) : f(version) {
    root = f.stage().rootClip();
    self = f.model().clipObject(f.player(), root->thread());
  }
  // Draws and answers the command appended (null when none was).
  const std::uint32_t* draw(std::int32_t index, std::vector<ScriptAtom> args) {
    // The list may not exist before the first drawing call, which counts as 0 commands here. It is
    // fetched again after the call because the native may have created it. The growth in count
    // tells an appended command from an older one.
    const DrawingCommandList* list = root->drawingCommands();
    const std::int32_t before = list != nullptr ? list->count() : 0;
    f.callNative(kDraw, index, self, std::move(args));
    list = root->drawingCommands();
    return list != nullptr && list->count() > before ? lastCommand(root) : nullptr;
  }
  ScriptObject* array(std::vector<double> values) {
    std::vector<ScriptAtom> elements;
    for (double v : values) elements.push_back(f.number(v));
    return f.array(elements);
  }
  ScriptObject* members(std::vector<std::pair<const char*, ScriptAtom>> list) {
    ScriptObject* o = f.object();
    for (auto& [name, value] : list) o->setMember(f.name(name), value, 0);
    return o;
  }
  OlderFixture f;
  SObject* root;
  ScriptObjectBase* self;
};

// The type has to match the width of the stored field: a line width is read as 16 bits and a
// colour as 32. The offset comes from the drawcmd constants.
template <class T>
T field(const std::uint32_t* command, std::size_t offset) {
  return drawcmd::get<T>(command, offset);
}

TEST(DrawingNativesTest, Edges) {
  DrawStage s(8);
  const std::uint32_t* c = s.draw(4, {s.f.number(10.5), s.f.number(-3.99)});
  ASSERT_NE(c, nullptr);
  // Fractions of a twip are dropped towards zero: 10.5 x 20 = 210, and -3.99 x 20 = -79.8 becomes
  // -79, not -80.
  EXPECT_EQ(field<std::int32_t>(c, drawcmd::kPointX), 210);
  EXPECT_EQ(field<std::int32_t>(c, drawcmd::kPointY), -79);
  // A coordinate that is no number counts as 0 and the line is still drawn. Too few arguments, in
  // the two calls after this one, add no command.
  c = s.draw(4, {s.f.number(std::nan("")), s.f.integer(5)});
  EXPECT_EQ(field<std::int32_t>(c, drawcmd::kPointX), 0);
  EXPECT_EQ(field<std::int32_t>(c, drawcmd::kPointY), 100);
  EXPECT_EQ(s.draw(4, {s.f.integer(1)}), nullptr);
  EXPECT_EQ(s.draw(5, {s.f.integer(1), s.f.integer(2), s.f.integer(3)}), nullptr);
  c = s.draw(4, {s.f.number(1e300), s.f.number(-1e300)});
  // Coordinates too large for 32 bits stop at the limits and do not wrap around to the other side.
  // The lower limit is written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(field<std::int32_t>(c, drawcmd::kPointX), 2147483647);
  EXPECT_EQ(field<std::int32_t>(c, drawcmd::kPointY), -2147483647 - 1);
}

TEST(DrawingNativesTest, Fills) {
  DrawStage s(8);
  struct Fill {
    std::vector<ScriptAtom> args;
    std::uint32_t rgb;
    std::uint8_t noFill;
    std::uint16_t alpha;  // percent x 255
  } const fills[] = {{{}, 0xFFFFFF, 1, 25500},
                     {{ScriptAtom(), s.f.integer(50)}, 0xFFFFFF, 1, 12750},
                     {{ScriptAtom::null()}, 0, 0, 25500},
                     {{s.f.integer(0xFF0000), s.f.number(50.5)}, 0xFF0000, 0, 12877}};
  // A missing or undefined colour makes a command that ends the filling, with noFill set, while
  // null counts as the colour 0 and does fill. The alpha keeps its fraction until it is scaled:
  // 50.5 x 255 = 12877.5, stored as 12877.
  for (const Fill& fill : fills) {
    const std::uint32_t* c = s.draw(1, fill.args);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(field<std::uint32_t>(c, drawcmd::kSolidRgb), fill.rgb);
    EXPECT_EQ(field<std::uint8_t>(c, drawcmd::kSolidFlag), fill.noFill);
    EXPECT_EQ(field<std::uint16_t>(c, drawcmd::kSolidAlpha), fill.alpha);
  }
  // Index 10 makes the list and draws nothing.
  delete s.root->drawingCommands();
  // The list has just been deleted, so the clip's pointer is cleared before a native can look at
  // it.
  s.root->setDrawingCommands(nullptr);
  s.f.callNative(kDraw, 10, s.self, {});
  ASSERT_NE(s.root->drawingCommands(), nullptr);
  EXPECT_EQ(s.root->drawingCommands()->count(), 0);
}

TEST(DrawingNativesTest, FillAlphaBeforeSwf8) {
  // The fraction is dropped, and a text alpha gives 0.
  DrawStage s(7);
  const std::uint32_t* c = s.draw(1, {s.f.integer(0xFF0000), s.f.number(50.5)});
  ASSERT_NE(c, nullptr);
  // The alpha is cut to 50 before scaling, so 50 x 255 = 12750, where the SWF 8 row above gave
  // 12877.
  EXPECT_EQ(field<std::uint16_t>(c, drawcmd::kSolidAlpha), 12750);
  c = s.draw(1, {s.f.integer(0xFF0000), s.f.string("half")});
  EXPECT_EQ(field<std::uint16_t>(c, drawcmd::kSolidAlpha), 0);
}

TEST(DrawingNativesTest, LineStyles) {
  struct Case {
    std::uint8_t version;
    std::vector<const char*> modes;  // scaleMode, caps, joints
    double miterLimit;              // NaN: not passed
    std::uint16_t flags;
    std::uint16_t miter;
  } const cases[] = {{8, {"none", "square", "miter"}, NAN, 0x2A7, 0x300},
                     {7, {"none", "square", "miter"}, NAN, 0, 0},
                     {8, {"vertical", "none", "bevel"}, 2.5, 0x153, 0},
                     {8, {"horizontal", "round", "miter"}, 2.5, 0x25, 0x280},
                     {8, {"normal", "Square", "Miter"}, NAN, 0x1, 0}};
  // A miter limit is stored times 256: 2.5 gives 640 = 0x280, and 3 = 0x300 is used when none is
  // passed. It stays 0 unless the joints are "miter". Mode names are matched by exact case, so
  // "Square" and "Miter" have no effect, and SWF 7 content ignores everything after the alpha,
  // including the hinting flag.
  for (const Case& c : cases) {
    DrawStage s(c.version);
    std::vector<ScriptAtom> args{s.f.integer(2), s.f.integer(0xFF), s.f.integer(50), ScriptAtom(true)};
    for (const char* mode : c.modes) args.push_back(s.f.string(mode));
    if (!std::isnan(c.miterLimit)) args.push_back(s.f.number(c.miterLimit));
    const std::uint32_t* command = s.draw(6, args);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(field<std::uint16_t>(command, drawcmd::kStyleFlags), c.flags) << c.modes[0];
    EXPECT_EQ(field<std::uint16_t>(command, drawcmd::kStyleMiter), c.miter) << c.modes[0];
    // The width of 2 px is 40 twips in every row, so the version touches the extra modes alone.
    EXPECT_EQ(field<std::uint16_t>(command, drawcmd::kStyleWidth), 40);
    EXPECT_EQ(field<std::uint32_t>(command, drawcmd::kStyleRgb), 0xFFu);
  }
  DrawStage s(8);
  // Without arguments a command is still added: it switches the stroke off and carries default
  // values of 1 px and full alpha, 100 x 255 = 25500.
  const std::uint32_t* none = s.draw(6, {});
  EXPECT_EQ(field<std::uint8_t>(none, drawcmd::kStyleNoStroke), 1);
  EXPECT_EQ(field<std::uint16_t>(none, drawcmd::kStyleWidth), 20);
  EXPECT_EQ(field<std::uint16_t>(none, drawcmd::kStyleAlpha), 25500);
}

TEST(DrawingNativesTest, Gradients) {
  DrawStage s(8);
  const auto gradient = [](const std::uint32_t* c) {
    return reinterpret_cast<const GradientRecord*>(field<std::uintptr_t>(c, drawcmd::kGradRecord));
  };
  // The command holds the address of the matrix. The lambda returns a copy, so the values can
  // still be used after further drawing.
  const auto matrixOf = [](const std::uint32_t* c) {
    return *reinterpret_cast<const MATRIX*>(field<std::uintptr_t>(c, drawcmd::kGradMatrix));
  };
  ScriptObject* box = s.members({{"matrixType", s.f.string("box")}, {"x", s.f.integer(0)}, {"y", s.f.integer(0)},
                                 {"w", s.f.integer(100)}, {"h", s.f.integer(50)}, {"r", s.f.integer(0)}});
  // Builds the five arguments with as many equal colours and alphas as there are stops. The ratios
  // come from the caller, since they decide whether a gradient is accepted.
  const auto args = [&](DrawStage& st, const char* type, std::vector<double> ratios, ScriptObject* matrix,
                        std::size_t stops) {
    std::vector<double> colours(stops, 0xFF0000), alphas(stops, 100);
    return std::vector<ScriptAtom>{st.f.string(type), OlderFixture::value(st.array(colours)),
                                   OlderFixture::value(st.array(alphas)), OlderFixture::value(st.array(ratios)),
                                   OlderFixture::value(matrix)};
  };
  const std::uint32_t* c = s.draw(2, args(s, "linear", {0, 255}, box, 2));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(field<std::uint16_t>(c, drawcmd::kGradType), 0x10);
  const MATRIX m = matrixOf(c);
  // A gradient is defined over a square of 32768 twips, so a box 100 px wide needs the factor 100
  // x 20 / 32768, about 0.061. The translation leads to the centre of the box: 50 px is 1000 twips
  // and 25 px is 500.
  EXPECT_NEAR(matrixGetA(m), 100 * 20 / 32768.0, 1e-6);
  EXPECT_NEAR(matrixGetD(m), 50 * 20 / 32768.0, 1e-6);
  EXPECT_NEAR(matrixGetB(m), 0, 1e-6);
  EXPECT_EQ(m.tx, 1000);
  EXPECT_EQ(m.ty, 500);
  // One ratio outside 0 to 255 makes the whole call fail, and no stop is clamped. The type name is
  // compared by exact case.
  EXPECT_EQ(s.draw(2, args(s, "linear", {0, 300}, box, 2)), nullptr);
  EXPECT_EQ(s.draw(2, args(s, "linear", {0, -1}, box, 2)), nullptr);
  EXPECT_EQ(s.draw(2, args(s, "Linear", {0, 255}, box, 2)), nullptr);
  // Twenty stops: sixteen from SWF 8 on, eight before.
  std::vector<double> twenty(20, 10);
  c = s.draw(2, args(s, "radial", twenty, box, 20));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(gradient(c)->count, 16);

  // Focal point, spread and interpolation flags; the line flag of index 9.
  std::vector<ScriptAtom> eight = args(s, "radial", {0, 255}, box, 2);
  eight.push_back(s.f.string("reflect"));
  eight.push_back(s.f.string("linearRGB"));
  eight.push_back(s.f.number(-2));
  // Index 9 takes the same arguments as index 2, and its command differs by the line flag, which
  // marks a gradient for strokes.
  c = s.draw(9, eight);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(field<std::uint32_t>(c, drawcmd::kGradSpread), 0x800u | 0x200u | 0x101u);
  EXPECT_EQ(field<std::uint8_t>(c, drawcmd::kGradLineFlag), 1);

  // The nine-letter form, and a box without "r".
  ScriptObject* nine = s.members({{"a", s.f.integer(200)}, {"b", s.f.integer(0)}, {"d", s.f.integer(0)},
                                  {"e", s.f.integer(200)}, {"g", s.f.integer(100)}, {"h", s.f.integer(100)}});
  c = s.draw(2, args(s, "linear", {0, 255}, nine, 2));
  ASSERT_NE(c, nullptr);
  // The members "a" and "e" are the box size in pixels, scaled like the width above, and "g" and
  // "h" are its centre: 100 x 20 = 2000 twips.
  EXPECT_NEAR(matrixGetA(matrixOf(c)), 200 * 20 / 32768.0, 1e-6);
  EXPECT_EQ(matrixOf(c).tx, 2000);
  ScriptObject* noR = s.members({{"matrixType", s.f.string("box")}, {"x", s.f.integer(0)}, {"y", s.f.integer(0)},
                                 {"w", s.f.integer(100)}, {"h", s.f.integer(50)}});
  EXPECT_EQ(s.draw(2, args(s, "linear", {0, 255}, noR, 2)), nullptr);
  // No argument: the empty gradient with noFill.
  c = s.draw(2, {});
  // Leaving out the arguments still adds a command, in contrast to the incomplete matrix just
  // before, which adds none.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(field<std::uint8_t>(c, drawcmd::kGradFlag), 1);
}

TEST(DrawingNativesTest, GradientsBeforeSwf8) {
  DrawStage old(7);
  ScriptObject* oldBox = old.members({{"matrixType", old.f.string("box")}, {"x", old.f.integer(0)},
                                      {"y", old.f.integer(0)}, {"w", old.f.integer(100)}, {"h", old.f.integer(50)},
                                      {"r", old.f.integer(0)}});
  const auto args = [&](std::vector<double> colours, std::vector<ScriptAtom> alphas, std::vector<double> ratios) {
    return std::vector<ScriptAtom>{old.f.string("radial"), OlderFixture::value(old.array(colours)),
                                   OlderFixture::value(old.f.array(alphas)), OlderFixture::value(old.array(ratios)),
                                   OlderFixture::value(oldBox)};
  };
  // Twenty stops give eight; a text alpha gives 0.
  std::vector<ScriptAtom> alphas(20, old.f.string("50"));
  const std::uint32_t* c = old.draw(2, args(std::vector<double>(20, 1), alphas, std::vector<double>(20, 10)));
  ASSERT_NE(c, nullptr);
  const auto* record = reinterpret_cast<const GradientRecord*>(field<std::uintptr_t>(c, drawcmd::kGradRecord));
  EXPECT_EQ(record->count, 8);
  // The top byte of a stored colour is its alpha. The text "50" gives 0 here, although it could be
  // read as a number.
  EXPECT_EQ(record->colours[0] >> 24, 0u);
  // Six arguments are too many before SWF 8.
  std::vector<ScriptAtom> six = args({1, 2}, {old.f.integer(1), old.f.integer(2)}, {0, 255});
  // The first five arguments would do by themselves; it is the sixth that makes the call add
  // nothing.
  six.push_back(old.f.string("pad"));
  EXPECT_EQ(old.draw(2, six), nullptr);
}

// The grid is stored in twips whether or not it can be laid over the
// content; the answer says whether it can (content with bounds, a grid of
// positive size). No argument, or one that is no object, clears it. SWF 9
// content marks the clip as script-controlled.
TEST(DrawingNativesTest, ScaleGrid) {
  {
    DrawStage s(8);
    const auto rect = [&s](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
      return OlderFixture::value(s.members(
          {{"x", s.f.integer(x)}, {"y", s.f.integer(y)}, {"width", s.f.integer(w)}, {"height", s.f.integer(h)}}));
    };
    EXPECT_FALSE(s.f.callNative(kDraw, 13, s.self, {rect(10, 0, 20, 20)}).booleanValue()) << "nothing drawn yet";
    const SRECT& grid = s.root->extra().scalingGrid;
    // The rectangle is stored by its edges: 10 x 20 = 200 and (10 + 20) x 20 = 600. This holds
    // although the call answered false.
    EXPECT_EQ(grid.xmin, 200);
    EXPECT_EQ(grid.xmax, 600);
    EXPECT_EQ(s.root->m_flags & SObject::kScriptControlled, 0u) << "SWF 8 content";
    // Draws a filled triangle that spans 100 x 100 px, so the clip has bounds and the same grid is
    // now accepted.
    s.draw(1, {s.f.integer(0xFF0000)});
    s.draw(3, {s.f.integer(0), s.f.integer(0)});
    s.draw(4, {s.f.integer(100), s.f.integer(0)});
    s.draw(4, {s.f.integer(100), s.f.integer(100)});
    s.draw(4, {s.f.integer(0), s.f.integer(0)});
    s.draw(7, {});
    EXPECT_TRUE(s.f.callNative(kDraw, 13, s.self, {rect(10, 0, 20, 20)}).booleanValue());
    EXPECT_FALSE(s.f.callNative(kDraw, 13, s.self, {rect(10, 10, 0, 20)}).booleanValue()) << "no width";
    // The grids before this one had y = 0, so 10 x 20 = 200 shows that the refused grid replaced
    // the stored one.
    EXPECT_EQ(s.root->extra().scalingGrid.ymin, 200) << "kept although it cannot be laid out";
    EXPECT_FALSE(s.f.callNative(kDraw, 13, s.self, {s.f.integer(3)}).booleanValue());
    EXPECT_TRUE(rectIsEmpty(s.root->extra().scalingGrid));
    EXPECT_FALSE(s.f.callNative(kDraw, 13, s.self, {}).booleanValue());
    // Index 12 reads the grid back; after it has been cleared the answer is undefined and not an
    // empty rectangle object.
    EXPECT_TRUE(s.f.callNative(kDraw, 12, s.self, {}).isUndefined());
  }
  DrawStage later(9);
  // The call without an argument clears the grid and still sets the flag in SWF 9 content.
  static_cast<void>(later.f.callNative(kDraw, 13, later.self, {}));
  EXPECT_NE(later.root->m_flags & SObject::kScriptControlled, 0u) << "SWF 9 content";
}

// A fill with a bitmap object's pixels: 20 twips per bitmap pixel under the script matrix, repeating and
// unsmoothed unless asked; no bitmap, no command.
TEST(DrawingNativesTest, BitmapFills) {
  DrawStage s(8);
  ScriptObject* picture = s.f.object();
  static_cast<void>(s.f.callNative(1100, 0, picture, {s.f.integer(3), s.f.integer(2)}, true));
  ASSERT_EQ(picture->m_nativeKind, 27);
  const auto matrixOf = [](const std::uint32_t* c) {
    return *reinterpret_cast<const MATRIX*>(field<std::uintptr_t>(c, drawcmd::kBitmapMatrix));
  };
  const std::uint32_t* c = s.draw(11, {OlderFixture::value(picture)});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(field<std::uint8_t>(c, drawcmd::kBitmapRepeat), 1);
  EXPECT_EQ(field<std::uint8_t>(c, drawcmd::kBitmapSmooth), 0);
  EXPECT_EQ(field<std::uint8_t>(c, drawcmd::kBitmapLineFlag), 0);
  // Without a script matrix a bitmap pixel covers one stage pixel, which is 20 twips.
  EXPECT_DOUBLE_EQ(matrixGetA(matrixOf(c)), 20);
  EXPECT_DOUBLE_EQ(matrixGetD(matrixOf(c)), 20);
  ScriptObject* matrix = s.members({{"a", s.f.integer(2)}, {"b", s.f.integer(0)}, {"c", s.f.number(0.5)},
                                    {"d", s.f.integer(2)}, {"tx", s.f.integer(5)}, {"ty", s.f.number(-1.5)}});
  c = s.draw(11, {OlderFixture::value(picture), OlderFixture::value(matrix), ScriptAtom(false), ScriptAtom(true)});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(field<std::uint8_t>(c, drawcmd::kBitmapRepeat), 0);
  EXPECT_EQ(field<std::uint8_t>(c, drawcmd::kBitmapSmooth), 1);
  const MATRIX m = matrixOf(c);
  // The script matrix is multiplied by 20 throughout: a = 2 gives 40, c = 0.5 gives 10, tx = 5
  // gives 100 and ty = -1.5 gives -30.
  EXPECT_DOUBLE_EQ(matrixGetA(m), 40);
  EXPECT_DOUBLE_EQ(matrixGetC(m), 10);
  EXPECT_EQ(m.tx, 100);
  EXPECT_EQ(m.ty, -30);
  // An incomplete matrix gives the default one.
  ScriptObject* partial = s.members({{"a", s.f.integer(2)}});
  c = s.draw(11, {OlderFixture::value(picture), OlderFixture::value(partial)});
  ASSERT_NE(c, nullptr);
  EXPECT_DOUBLE_EQ(matrixGetA(matrixOf(c)), 20);
  EXPECT_EQ(matrixOf(c).tx, 0);
  // No argument, an object without a bitmap and the path of a clip are refused alike, and the list
  // does not grow.
  EXPECT_EQ(s.draw(11, {}), nullptr);
  EXPECT_EQ(s.draw(11, {OlderFixture::value(s.f.object())}), nullptr);
  EXPECT_EQ(s.draw(11, {s.f.string("_level0")}), nullptr);
}

// A square filled with a 2 x 2 bitmap scaled by 4 shows its four pixels.
TEST(DrawingNativesTest, ABitmapFillShowsThePixels) {
  DrawStage s(8);
  ScriptObject* picture = s.f.object();
  static_cast<void>(s.f.callNative(1100, 0, picture, {s.f.integer(2), s.f.integer(2), ScriptAtom(false),
                                                      s.f.number(0xFFFF0000u)}, true));
  // The bitmap starts out red. Making (1, 0) blue and (0, 1) green gives a pattern in which
  // swapped axes would show.
  s.f.callNative(1100, 2, picture, {s.f.integer(1), s.f.integer(0), s.f.integer(0x0000FF)});
  s.f.callNative(1100, 2, picture, {s.f.integer(0), s.f.integer(1), s.f.integer(0x00FF00)});
  ScriptObject* scale = s.members({{"a", s.f.integer(4)}, {"b", s.f.integer(0)}, {"c", s.f.integer(0)},
                                   {"d", s.f.integer(4)}, {"tx", s.f.integer(0)}, {"ty", s.f.integer(0)}});
  s.draw(11, {OlderFixture::value(picture), OlderFixture::value(scale), ScriptAtom(false)});
  s.draw(3, {s.f.integer(0), s.f.integer(0)});
  for (auto [x, y] : {std::pair{8, 0}, {8, 8}, {0, 8}, {0, 0}}) s.draw(4, {s.f.integer(x), s.f.integer(y)});
  s.draw(7, {});
  render_test::MemoryCanvas canvas(16, 16, kCanvasArgb32Premultiplied);
  DisplayList* stage = s.f.stage().stage;
  stage->mainSurface()->setCanvas(&canvas);
  // The stage of 320 twips, or 16 px, is mapped onto 16 canvas pixels, so one script pixel is one
  // canvas pixel and a bitmap pixel scaled by 4 covers 4 x 4 of them.
  stage->setStageMatrix({0, 320, 0, 320}, {0, 16, 0, 16}, 1, DisplayList::kScaleExactFit);
  s.root->invalidate(SObject::kContentChanged);
  stage->render();
  const std::vector<std::uint32_t> pixels = raster_test::canvasArgb(canvas);
  // The canvas is a local variable, so the surface must let go of it before the test ends. The
  // pixels have been copied out by then.
  stage->mainSurface()->setCanvas(nullptr);
  EXPECT_EQ(pixels[1 * 16 + 1], 0xFFFF0000u);
  // Pixels are addressed as y x 16 + x. Column 6 lies in the second bitmap pixel, which starts at
  // 4, and the last check at (12, 12) is outside the 8 x 8 square and shows the white background.
  EXPECT_EQ(pixels[1 * 16 + 6], 0xFF0000FFu);
  EXPECT_EQ(pixels[6 * 16 + 1], 0xFF00FF00u);
  EXPECT_EQ(pixels[6 * 16 + 6], 0xFFFF0000u);
  EXPECT_EQ(pixels[12 * 16 + 12], 0xFFFFFFFFu);
}

// A filled square, a square under a box-matrix gradient and a thick curve
// with square caps, drawn through class 901, render exactly as the same
// drawing appended the way the display API's Graphics appends it.
TEST(DrawingNativesTest, APictureMatchesTheGraphicsDrawing) {
  DrawStage s(8);
  // Used for both drawings, so each is compared with the same stored picture, and out lets the two
  // be compared with each other. The canvas is detached at the end because it goes away with each
  // call.
  const auto render = [&](std::vector<std::uint32_t>& out) {
    render_test::MemoryCanvas canvas(64, 48, kCanvasArgb32Premultiplied);
    DisplayList* stage = s.f.stage().stage;
    stage->mainSurface()->setCanvas(&canvas);
    stage->setStageMatrix({0, 1280, 0, 960}, {0, 64, 0, 48}, 2, DisplayList::kScaleExactFit);
    s.root->invalidate(SObject::kContentChanged);
    stage->render();
    out = raster_test::canvasArgb(canvas);
    EXPECT_EQ(raster_test::compareWithGolden(canvas, "older_model_drawing"), "");
    stage->mainSurface()->setCanvas(nullptr);
  };
  const auto n = [&](double v) { return s.f.number(v); };
  s.draw(1, {n(0xCC2200), n(100)});
  s.draw(3, {n(4), n(4)});
  for (auto [x, y] : {std::pair{24, 4}, {24, 24}, {4, 24}, {4, 4}}) s.draw(4, {n(x), n(y)});
  s.draw(7, {});
  ScriptObject* box = s.members({{"matrixType", s.f.string("box")}, {"x", n(30)}, {"y", n(4)}, {"w", n(30)},
                                 {"h", n(20)}, {"r", n(0)}});
  s.draw(2, {s.f.string("linear"), OlderFixture::value(s.array({0x000000, 0x3366FF})),
             OlderFixture::value(s.array({100, 100})), OlderFixture::value(s.array({0, 255})),
             OlderFixture::value(box)});
  s.draw(3, {n(30), n(4)});
  for (auto [x, y] : {std::pair{60, 4}, {60, 24}, {30, 24}, {30, 4}}) s.draw(4, {n(x), n(y)});
  s.draw(7, {});
  s.draw(6, {n(4), n(0x008800), n(100), ScriptAtom(false), s.f.string("normal"), s.f.string("square"),
             s.f.string("round")});
  s.draw(3, {n(6), n(40)});
  s.draw(5, {n(30), n(28), n(58), n(42)});
  std::vector<std::uint32_t> ours;
  render(ours);

  // The same drawing as Graphics appends it: alphas as float(alpha x 100),
  // rounded widths, a miter default of 3 for other joints, the gradient
  // box's matrix of createGradientBox in pixels.
  DrawingCommandList& list = *s.root->drawingCommands();
  // Empties the clip's list, so the second picture is made from the commands that follow and from
  // nothing of the first.
  list.clear(true);
  list.beginFill(0xCC2200, double(float(1.0 * 100.0)), 0);
  list.moveTo(80, 80, 0);
  for (auto [x, y] : {std::pair{480, 80}, {480, 480}, {80, 480}, {80, 80}}) list.lineTo(x, y, 1);
  list.endFill();
  const std::uint32_t colours[] = {0x000000, 0x3366FF};
  const double alphas[] = {100, 100};
  const std::int32_t ratios[] = {0, 255};
  MATRIX m;
  matrixSetIdentity(m, true);
  // The same matrix worked out in pixels: 30 / 1638.4 equals 30 x 20 / 32768. The centre is (30 +
  // 15) x 20 = 900 and (4 + 10) x 20 = 280.
  matrixSetValues(m, 30 / 1638.4, 0, 0, 20 / 1638.4, 900, 280);
  list.gradientStyle(0x10, 2, colours, alphas, ratios, m, 0, 0, false);
  list.moveTo(600, 80, 0);
  for (auto [x, y] : {std::pair{1200, 80}, {1200, 480}, {600, 480}, {600, 80}}) list.lineTo(x, y, 1);
  list.endFill();
  list.lineStyle(4, 0x008800, 100, false, kLineStartCapSquare | kLineEndCapSquare, 3 * 256);
  list.moveTo(120, 800, 0);
  // The points are those of the script calls in twips: (30, 28) becomes (600, 560) and (58, 42)
  // becomes (1160, 840).
  list.curveTo(600, 560, 1160, 840);
  std::vector<std::uint32_t> graphics;
  render(graphics);
  EXPECT_EQ(ours, graphics);
  // By hand: red square, gradient dark and light ends, the green curve.
  EXPECT_EQ(ours[10 * 64 + 10], 0xFFCC2200u);
  EXPECT_EQ(ours[46 * 64 + 2], 0xFFFFFFFFu);
  // Two pixels in the row y = 14, close to either end of the gradient from x = 30 to 60. Column 31
  // is about 5 percent along, a blue of roughly 13, and column 58 about 95 percent, roughly 242,
  // so the limits 0x20 and 0xE0 leave some room.
  const std::uint32_t dark = ours[14 * 64 + 31], light = ours[14 * 64 + 58];
  EXPECT_LT(dark & 0xFF, 0x20u);
  EXPECT_GT(light & 0xFF, 0xE0u);
}

}  // namespace drawing

}  // namespace
