// Tests of the movie-clip natives (class 900) and the conversions they
// share, on a movie with a clip "menu" at (10, 20) px holding a red
// 10 x 5 px rectangle, a six-frame clip "reel" with the label "go" on its
// third frame, and both exported under "box" and "reel".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dud1/natives/clip_conversions.h"
#include "dud1/natives/clip_points.h"
#include "dud1/natives/clip_properties.h"
#include "player/core/number_text.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/surface/cached_surface.h"
#include "tests/dud1/older_fixture.h"

namespace {

using older_fixture::OlderFixture;

// Exercises the movie-clip natives by number, as script calls would reach them, together with the
// helpers that turn script values into matrices, points and clip properties. Each test builds a
// ClipStage, which plays a small movie made in memory, then calls a native on a clip's script
// object and checks either the returned value or the display object behind it. Script sees pixels
// and script depths, while the display list stores twips, 20 to a pixel, and depths shifted by
// kScriptDepthOffset, so many expectations convert between the two. Where behaviour depends on the
// version of the calling code, asCode supplies that version around the call.
constexpr std::uint32_t kClip = 900;

// Builds the movie in the order the player needs: the shape, the two sprites that use it or stand
// alone, their export names, then the placements. The sprites carry ids 2 and 3, which the exports
// and placements refer to.
swfw::TagStream clipMovie() {
  swfw::TagStream box;
  swfw::PlaceObject shape;
  shape.depth = 1;
  shape.characterId = 1;
  box.add(swfw::placeObject2(shape)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::TagStream reel;
  for (int frame = 0; frame < 6; ++frame) {
    // Frames count from 0 here and the label is written before that frame's showFrame, so it
    // belongs to the third frame.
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
  // The matrix holds twips: 200 / 20 = 10 px across, and 400 / 20 = 20 px down.
  menu.matrix->tx = 200;
  menu.matrix->ty = 400;
  swfw::PlaceObject reelPlace;
  reelPlace.depth = 2;
  reelPlace.characterId = 3;
  reelPlace.name = "reel";
  tags.add(swfw::placeObject2(menu)).add(swfw::placeObject2(reelPlace)).add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

struct ClipStage {
  explicit ClipStage(std::uint8_t version = 8) : f(version, clipMovie()) {}
  CorePlayer& player() { return f.player(); }
  SObject* root() { return f.stage().rootClip(); }
  // Looks among the direct children by display-list depth, not script depth, and returns null when
  // nothing is there. A clip attached at script depth 3 is therefore found at 3 +
  // kScriptDepthOffset.
  SObject* child(SObject* parent, std::int32_t depth) {
    for (SObject* c = parent->firstChild(); c != nullptr; c = c->nextSibling())
      if (c->m_depth == depth) return c;
    return nullptr;
  }
  // The natives take the script object of a clip, which is found through the display object's
  // thread, so the object passed in must be a clip that has one.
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
  // A missing member reads as NaN, which equals nothing, so a comparison with a number fails
  // instead of passing on a default.
  double member(ScriptObjectBase* o, const char* name) {
    ScriptSlot* slot = static_cast<ScriptObject*>(o)->findSlotByName(name);
    return slot != nullptr ? player().toNumber(slot->m_value.get(), false) : std::nan("");
  }
  // Runs body as code of the SWF version.
  template <typename Body>
  void asCode(std::uint8_t version, Body body) {
    // The natives take their version rules from the action context on top of the player's stack.
    // The context lives in this frame, so it has to be popped before the function returns.
    ActionContext code(f.stage().fx.gc);
    code.m_swfVersion = version;
    player().pushActionContext(&code);
    body();
    player().popActionContext();
  }
  OlderFixture f;
};

TEST(ClipConversionsTest, NumberParsing) {
  // Blanks and a sign may lead, and parsing stops at the first character that is not a digit of
  // the radix: "12z" gives 12, while "z" has no digit and gives NaN. "-ff" is -(15 * 16 + 15) =
  // -255. Radixes 1 and 37 lie just outside the accepted 2 to 36.
  struct Case {
    const char* text;
    std::int32_t radix;
    double value;  // NaN: nothing parsed
  } const cases[] = {{"  -ff", 16, -255}, {"12z", 10, 12}, {"z", 10, NAN}, {"7", 1, NAN},
                     {"7", 37, NAN},      {"\t\r\n+101", 2, 5}, {"Zz", 36, 35 * 36 + 35}, {"", 10, NAN}};
  for (const Case& c : cases) {
    const double v = parseIntWithRadix(c.text, c.radix);
    // NaN never compares equal, even to itself, so those rows need their own test.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(v)) << c.text;
    else
      EXPECT_EQ(v, c.value) << c.text;
  }
  // A sign may come before the leading zero, but the digit 8 or a leading blank rules the text
  // out.
  EXPECT_TRUE(isOctalLiteral("-017"));
  EXPECT_TRUE(isOctalLiteral("0"));
  EXPECT_FALSE(isOctalLiteral("018"));
  EXPECT_FALSE(isOctalLiteral(" 017"));
  // The hex prefix takes either case of "x" after an optional sign, and it too rejects a leading
  // blank, which the number parser above skips.
  EXPECT_TRUE(hasHexPrefix("+0X1"));
  EXPECT_FALSE(hasHexPrefix(" 0x1"));
}

TEST(ClipConversionsTest, ScriptMatrices) {
  ClipStage s;
  ScriptObject* m = s.f.object();
  const double values[] = {1, 0, 0, 1, 10, 5};
  const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
  // The loop stops after five of the six names, leaving out "ty" for the first read.
  for (int i = 0; i < 5; ++i) m->setMember(s.f.name(names[i]), s.f.number(values[i]), 0);
  MATRIX out;
  // A marker value: if a failed read wrote to the matrix before noticing the missing member, 77
  // would be gone.
  out.tx = 77;
  // Without "ty" the read fails and the matrix stays.
  EXPECT_FALSE(readScriptMatrix(s.player(), OlderFixture::value(m), out, 20));
  EXPECT_EQ(out.tx, 77);
  m->setMember(s.f.name("ty"), s.f.number(values[5]), 0);
  ASSERT_TRUE(readScriptMatrix(s.player(), OlderFixture::value(m), out, 20));
  // With factor 20 the pixels become twips, 10 * 20 = 200 and 5 * 20 = 100, while the scale
  // factors stay at 1.
  EXPECT_EQ(out.tx, 200);
  EXPECT_EQ(out.ty, 100);
  EXPECT_DOUBLE_EQ(matrixGetA(out), 1.0);
  EXPECT_DOUBLE_EQ(matrixGetD(out), 1.0);
  // Factor 1 scales factors and translation down by 20.
  ASSERT_TRUE(readScriptMatrix(s.player(), OlderFixture::value(m), out, 1));
  EXPECT_EQ(out.tx, 10);
  // The factor divided by 20 applies to the scale, 1 * 1 / 20 = 0.05. The tolerance allows for the
  // matrix's limited precision.
  EXPECT_NEAR(matrixGetA(out), 0.05, 1e-4);
  // Extreme translations wrap in 32 bits instead of overflowing.
  m->setMember(s.f.name("tx"), s.f.number(1e300), 0);
  // Only success is checked here, since the wrapped translation itself is not a value to rely on.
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
  // The string is resolved as a target path and names the space to map into: xMin is 0 + 10 = 10
  // and yMax is 5 + 20 = 25.
  EXPECT_EQ(s.member(bounds.object(), "xMin"), 10);
  EXPECT_EQ(s.member(bounds.object(), "yMax"), 25);
  // An empty clip: the empty rectangle passes through.
  ScriptAtom made = s.f.callNative(901, 0, s.rootClip(), {s.f.string("blank"), s.f.integer(40)});
  static_cast<void>(made);
  // Script depth 40 is shifted before the lookup, because child searches display-list depths.
  SObject* blank = s.child(s.root(), 40 + kScriptDepthOffset);
  ASSERT_NE(blank, nullptr);
  bounds = s.call(5, s.clip(blank));
  ASSERT_NE(bounds.object(), nullptr);
  // All four edges read the same number, 134217727 / 20, so callers must not take the bounds of an
  // empty clip for a place on the stage.
  for (const char* name : {"xMin", "xMax", "yMin", "yMax"}) EXPECT_DOUBLE_EQ(s.member(bounds.object(), name), 6710886.35);
}

TEST(ClipConversionsTest, PointConversion) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ASSERT_NE(menu, nullptr);
  ScriptObject* p = s.point(s.f.number(1.5), s.f.number(-2.25));
  // Native 2 rewrites the point in place, from the clip's space to the stage's: 1.5 + 10 = 11.5
  // and -2.25 + 20 = 17.75. Native 3 undoes it exactly, since both coordinates are whole numbers
  // of twips, 30 and -45.
  s.call(2, s.clip(menu), {OlderFixture::value(p)});
  EXPECT_EQ(s.member(p, "x"), 11.5);
  EXPECT_EQ(s.member(p, "y"), 17.75);
  s.call(3, s.clip(menu), {OlderFixture::value(p)});
  EXPECT_EQ(s.member(p, "x"), 1.5);
  EXPECT_EQ(s.member(p, "y"), -2.25);

  // A string "x", an inherited "x" or a second argument change nothing.
  ScriptObject* text = s.point(s.f.string("1"), s.f.number(2));
  s.call(2, s.clip(menu), {OlderFixture::value(text)});
  // One unsuitable coordinate cancels the whole conversion, so the valid y keeps its value too.
  EXPECT_EQ(s.member(text, "y"), 2);
  ScriptObject* inherited = s.f.object();
  inherited->setMember(s.f.name("y"), s.f.number(2), 0);
  // The prototype offers a numeric "x", but the point must hold both members itself.
  inherited->setMember(s.f.name("__proto__"), OlderFixture::value(s.point(s.f.number(1), s.f.number(1))), 0);
  s.call(2, s.clip(menu), {OlderFixture::value(inherited)});
  EXPECT_EQ(s.member(inherited, "y"), 2);
  s.call(2, s.clip(menu), {OlderFixture::value(p), s.f.integer(1)});
  // The extra argument makes the call a no-op, so x still has the value restored above.
  EXPECT_EQ(s.member(p, "x"), 1.5);

  // Extreme coordinates saturate on the way to twips.
  const double extremes[] = {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 2147483648.0, -2147483648.0};
  for (double v : extremes) {
    ScriptObject* q = s.point(s.f.number(v), s.f.number(v));
    s.call(2, s.clip(menu), {OlderFixture::value(q)});
    // Even a NaN input is written back as a number, because the value passes through integer
    // twips.
    EXPECT_FALSE(std::isnan(s.member(q, "x"))) << v;
  }
}

TEST(ClipPropertiesTest, IndexAndSetter) {
  ClipStage s;
  struct Case {
    const char* name;
    std::int32_t index;
  } const cases[] = {{"_x", 0}, {"_Y", 1}, {"_alpha", 6}, {"_ymouse", 21}, {"x", -1}, {"_nothing", -1}, {"", -1}};
  // Names match without regard to case, as "_Y" shows, but the underscore is required. Unknown and
  // empty names give -1.
  for (const Case& c : cases) EXPECT_EQ(getClipPropertyIndex(s.player(), s.f.string(c.name)), c.index) << c.name;
  // A number is not taken as an index, even one that lies in the valid range.
  EXPECT_EQ(getClipPropertyIndex(s.player(), s.f.integer(3)), -1);
  SObject* menu = s.child(s.root(), 1);
  setClipProperty(s.player(), menu, getClipPropertyIndex(s.player(), s.f.string("_x")), s.f.number(12.5));
  // 12.5 px is stored as 12.5 * 20 = 250 twips.
  EXPECT_EQ(menu->m_matrix.tx, 250);
  // 22 follows the highest index listed above, 21 for "_ymouse". The test asks only that setting
  // it returns normally.
  setClipProperty(s.player(), menu, 22, s.f.number(1));
}

TEST(MovieClipNativesTest, TimelineControl) {
  ClipStage s;
  SObject* reel = s.child(s.root(), 2);
  ASSERT_NE(reel, nullptr);
  ScriptThread* t = reel->thread();
  ScriptObjectBase* self = s.clip(reel);
  // A numeric string counts as a frame number. Script numbers frames from 1 and m_currentFrame
  // from 0, so "5" lands on 4.
  s.call(17, self, {s.f.string("5")});
  EXPECT_EQ(t->m_currentFrame, 4);
  s.call(17, self, {s.f.string("missing")});
  // An unknown label leaves the clip on the frame it was on.
  EXPECT_EQ(t->m_currentFrame, 4);
  s.call(16, self, {s.f.string("go")});
  EXPECT_EQ(t->m_currentFrame, 2);
  s.call(13, self);
  s.call(17, self, {s.f.integer(1)});
  // Stepping back from the first frame stays there, and the step forward after it reaches frame 1.
  s.call(15, self);
  EXPECT_EQ(t->m_currentFrame, 0);
  s.call(14, self);
  EXPECT_EQ(t->m_currentFrame, 1);
  // Indexes without a method leave the result undefined.
  for (std::int32_t index : {9, 502, 27, -1, 100000}) EXPECT_TRUE(s.call(index, self).isUndefined()) << index;
  // This native reports the SWF version, here the 8 that ClipStage uses by default.
  EXPECT_EQ(s.player().toNumber(s.call(24, self), false), 8);
}

TEST(MovieClipNativesTest, HitTests) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ScriptObjectBase* self = s.clip(menu);
  // On the stage the menu covers x 10 to 20 and y 20 to 25, so (15, 22) is inside and (5, 22) is
  // to its left.
  EXPECT_TRUE(s.call(4, self, {s.f.number(15), s.f.number(22)}).booleanValue());
  EXPECT_FALSE(s.call(4, self, {s.f.number(5), s.f.number(22)}).booleanValue());
  // The shape test on a movie's root clip: no world transform, no hit.
  EXPECT_FALSE(s.call(4, s.rootClip(), {s.f.number(15), s.f.number(22), ScriptAtom(true)}).booleanValue());
  // A single argument is a target to test against, and a clip overlaps itself. A path that
  // resolves to nothing, or no argument at all, gives false.
  EXPECT_TRUE(s.call(4, self, {s.f.string("_level0.menu")}).booleanValue());
  EXPECT_FALSE(s.call(4, self, {s.f.string("_level0.nothing")}).booleanValue());
  EXPECT_FALSE(s.call(4, self).booleanValue());
}

TEST(MovieClipNativesTest, AttachDepthLimits) {
  struct Case {
    std::uint8_t codeVersion;
    std::int32_t depth;
    // The lower limit depends on the calling code: version 6 refuses -16385 and version 5 accepts
    // it. The upper limit is inclusive, so 2130690044 is placed and the next depth is not.
    bool placed;
  } const cases[] = {{6, -16385, false}, {5, -16385, true}, {8, 2130690044, true}, {8, 2130690045, false}};
  for (const Case& c : cases) {
    ClipStage s(8);
    ScriptAtom result;
    s.asCode(c.codeVersion, [&] {
      result = s.call(0, s.rootClip(), {s.f.string("box"), s.f.string("b"), s.f.integer(0)});
      // The result of the second attach replaces that of the first, so the checks below judge only
      // the depth under test.
      result = s.call(0, s.rootClip(), {s.f.string("box"), s.f.string("b"), s.f.number(c.depth)});
    });
    // For script depth -16385 the list depth is -1, which is a legal place in the display list.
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
  // The same object must still be there: the linkage name is looked up before the occupant of the
  // depth is removed.
  EXPECT_EQ(s.child(s.root(), 3 + kScriptDepthOffset), first);
}

TEST(MovieClipNativesTest, DepthsAndRemoval) {
  ClipStage s;
  ScriptObjectBase* root = s.rootClip();
  s.call(0, root, {s.f.string("box"), s.f.string("a"), s.f.integer(3)});
  s.call(0, root, {s.f.string("box"), s.f.string("b"), s.f.integer(10)});
  // The next free depth is one above the highest in use, 10 + 1 = 11, in script terms.
  EXPECT_EQ(s.player().toNumber(s.call(22, root), false), 11);
  SObject* a = s.child(s.root(), 3 + kScriptDepthOffset);
  ASSERT_NE(a, nullptr);
  // Reading a depth takes the offset off again, so script gets back the 3 it passed.
  EXPECT_EQ(s.player().toNumber(s.call(10, s.clip(a)), false), 3);
  EXPECT_EQ(s.call(23, root, {s.f.integer(10)}).kind(), ScriptAtom::kClip);
  // An undefined depth is not treated as 0; the lookup gives undefined.
  EXPECT_TRUE(s.call(23, root, {ScriptAtom()}).isUndefined());

  // -16385 is refused, -16384 reaches display depth 0.
  s.call(1, s.clip(a), {s.f.integer(-16385)});
  EXPECT_EQ(a->m_depth, 3 + kScriptDepthOffset);
  s.call(1, s.clip(a), {s.f.integer(-16384)});
  EXPECT_EQ(a->m_depth, 0);
  s.call(1, s.clip(a), {s.f.integer(5)});
  EXPECT_EQ(a->m_depth, 5 + kScriptDepthOffset);
  // Extreme depths neither wrap into range nor overflow.
  for (double v : {2147483647.0, -2147483648.0, std::nan(""), 1e300}) s.call(1, s.clip(a), {s.f.number(v)});

  // removeClip: SWF 8 code keeps a clip at script depth 1048576, SWF 9 removes it.
  s.call(0, root, {s.f.string("box"), s.f.string("high"), s.f.integer(1048576)});
  const std::int32_t high = 1048576 + kScriptDepthOffset;
  ASSERT_NE(s.child(s.root(), high), nullptr);
  // The clip is looked up again for each call rather than kept in a pointer, since a removal may
  // end its life.
  s.asCode(8, [&] { s.call(19, s.clip(s.child(s.root(), high))); });
  ASSERT_NE(s.child(s.root(), high), nullptr);
  s.asCode(9, [&] { s.call(19, s.clip(s.child(s.root(), high))); });
  EXPECT_EQ(s.child(s.root(), high), nullptr);
  // A timeline-placed clip stays.
  s.call(19, s.clip(s.child(s.root(), 1)));
  EXPECT_NE(s.child(s.root(), 1), nullptr);
}

TEST(MovieClipNativesTest, EmptyClipsShareTheirCharacter) {
  ClipStage s;
  s.f.callNative(901, 0, s.rootClip(), {s.f.string("one"), s.f.integer(1)});
  s.f.callNative(901, 0, s.rootClip(), {s.f.string("two"), s.f.integer(-16385)});
  SObject* one = s.child(s.root(), 1 + kScriptDepthOffset);
  // -16385 + kScriptDepthOffset is -1, so creating an empty clip accepts a depth that the swap
  // test above refuses.
  SObject* two = s.child(s.root(), -1);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Both clips point to one character object, so a change made to it through one would show in the
  // other.
  EXPECT_EQ(one->m_character, two->m_character);
  EXPECT_EQ(one->m_character->id, 0xFFFA);
}

TEST(MovieClipNativesTest, DisplayProperties) {
  ClipStage s;
  SObject* menu = s.child(s.root(), 1);
  ScriptObjectBase* self = s.clip(menu);
  // Reading cacheAsBitmap gives the clip a surface.
  EXPECT_FALSE(s.call(401, self).booleanValue());
  EXPECT_NE(menu->drawSurface(), nullptr);

  // The rows run in order on one clip. Colours keep their low 24 bits, so -1 reads back as
  // 0xFFFFFF, 16777215. A string or null clears the colour set by the row before, and the property
  // reads undefined.
  struct Background {
    ScriptAtom value;
    double read;  // NaN: undefined
  } const backgrounds[] = {{s.f.integer(0x123456), 0x123456}, {s.f.integer(-1), 16777215},
                           {s.f.string("red"), NAN}, {ScriptAtom::null(), NAN}};
  for (const Background& b : backgrounds) {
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
  // Coordinates are cut to whole pixels before they become twips: 1.9 gives 1 * 20 = 20 and 100.5
  // gives 100 * 20 = 2000.
  s.call(406, self, {OlderFixture::value(rect)});
  const coreplayer::SurfaceState& state = menu->drawSurface()->m_state;
  EXPECT_EQ(state.scrollX, 20);
  EXPECT_EQ(state.scrollY, 40);
  EXPECT_EQ(state.scrollWidth, 2000);
  EXPECT_EQ(state.scrollHeight, 1000);

  // These rows also share one clip, so each starts from the mode the row before left: 16 and true
  // both start from "layer" and read back as "layer". An unknown name such as "opaque" makes the
  // property undefined, and an undefined value brings back "normal".
  struct Blend {
    ScriptAtom value;
    const char* name;  // null: undefined
  } const blends[] = {{s.f.integer(258), "layer"}, {s.f.integer(16), "layer"}, {ScriptAtom(true), "layer"},
                      {s.f.string("multiply"), "multiply"}, {s.f.string("opaque"), nullptr},
                      {ScriptAtom(), "normal"}};
  for (const Blend& b : blends) {
    s.call(501, self, {b.value});
    const ScriptAtom read = s.call(500, self);
    if (b.name == nullptr)
      EXPECT_TRUE(read.isUndefined());
    else
      EXPECT_EQ(s.f.text(read), b.name);
  }

  // The fraction is dropped, so 3.7 reads back as 3, and assigning undefined clears the value
  // instead of storing 0.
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
  // Null means no mask, and the call succeeds even though none was set.
  EXPECT_TRUE(s.call(11, s.clip(menu), {ScriptAtom::null()}).booleanValue());
  EXPECT_TRUE(s.call(11, s.clip(menu), {s.f.string("_level0.reel")}).booleanValue());
  // The mask is recorded on the clip being masked, with the masking clip as its partner.
  EXPECT_EQ(menu->extra().maskPartner.get(), reel);
  // A clip cannot mask itself, its parent or its child.
  EXPECT_FALSE(s.call(11, s.clip(menu), {s.f.string("_level0.menu")}).booleanValue());
  EXPECT_FALSE(s.call(11, s.clip(menu), {s.f.string("_level0")}).booleanValue());
  // Attaches the exported reel inside the menu to give it a child that can be named by path.
  s.call(0, s.clip(menu), {s.f.string("reel"), s.f.string("inner"), s.f.integer(1)});
  EXPECT_FALSE(s.call(11, s.clip(menu), {s.f.string("_level0.menu.inner")}).booleanValue());
  // Only the kind of the result is checked: the shape test must answer with a boolean, whichever
  // one it is.
  EXPECT_TRUE(s.call(4, s.clip(menu), {s.f.number(15), s.f.number(22), ScriptAtom(true)}).kind() ==
              ScriptAtom::kBoolean);
}

}  // namespace
