// Tests of the colour transform natives (class 1105) and the Color natives
// (class 700), the latter on a movie with a clip "menu" holding a
// rectangle.
#include <gtest/gtest.h>

#include <cmath>

#include "older/natives/color_transform_natives.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"
#include "tests/older/older_fixture.h"

namespace {

using older_fixture::OlderFixture;

// Calls the natives directly by class number and method index, then checks the answer and the
// state left behind. One stage builds script objects carrying a transform record and reads that
// record back as eight doubles. The other plays a small movie and compares what the natives answer
// with the transform stored on the clip itself. Several tests pass an object whose valueOf changes
// the receiver or the display list in the middle of a call, so the order of converting and writing
// matters as much as the values.
constexpr std::uint32_t kColorTransform = 1105;
constexpr std::uint32_t kColorClass = 700;

// Shape 1 sits inside sprite 2, and the sprite is placed on the root at depth 1 under the name
// "menu". Definitions go into the stream before the placements that use their ids. The depth
// matters to the tests: menu() looks the clip up by it and the removal test removes by it.
swfw::TagStream menuMovie() {
  swfw::TagStream box;
  swfw::PlaceObject shape;
  shape.depth = 1;
  shape.characterId = 1;
  box.add(swfw::placeObject2(shape)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::TagStream tags;
  tags.add(timeline_test::rectangleShape(1)).add(swfw::defineSprite(2, box));
  swfw::PlaceObject menu;
  menu.depth = 1;
  menu.characterId = 2;
  menu.name = "menu";
  tags.add(swfw::placeObject2(menu)).add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

struct ColorTransformStage {
  OlderFixture f;
  // A new colour transform constructed with the arguments.
  ScriptObjectBase* make(std::vector<ScriptAtom> args) {
    // The object itself is returned and the native's result dropped, so a constructor that refuses
    // its arguments still hands back an object to inspect. The trailing true marks the call as
    // made with new.
    ScriptObjectBase* o = f.object();
    f.callNative(kColorTransform, 0, o, std::move(args), true);
    return o;
  }
  // NaN stands both for an undefined answer and for a number that is NaN. A test that must tell
  // them apart has to call the native itself and look at the atom.
  double get(ScriptObjectBase* o, std::int32_t index) {
    const ScriptAtom v = f.callNative(kColorTransform, index, o);
    return v.isUndefined() ? std::nan("") : f.player().toNumber(v, false);
  }
  // The eight values are multiplier and offset pairs in the order red, green, blue, alpha. An
  // object without a transform gives an empty vector, which equals no eight-value expectation, so
  // a missing record fails the comparison instead of passing as zeros.
  std::vector<double> all(ScriptObjectBase* o) {
    double out[8];
    if (!f.player().getColorTransformData(OlderFixture::value(o), out)) return {};
    return {out, out + 8};
  }
};

// Multiplier 1 and offset 0 for each of the four channels.
const std::vector<double> kIdentity = {1, 0, 1, 0, 1, 0, 1, 0};

TEST(ColorTransformNativesTest, ConstructionByArgumentCount) {
  ColorTransformStage t;
  // Gives the integers 1 to n, so each value tells which argument it came from: with eight, red
  // gets multiplier 1 and offset 5, alpha gets 4 and 8.
  auto numbers = [&](int n) {
    std::vector<ScriptAtom> args;
    for (int i = 1; i <= n; ++i) args.push_back(t.f.integer(i));
    return args;
  };
  // Red, green, blue, alpha multipliers come first, then the offsets.
  const std::vector<double> fromEight = {1, 5, 2, 6, 3, 7, 4, 8};
  EXPECT_EQ(t.all(t.make(numbers(8))), fromEight);
  // A ninth argument is ignored, while seven are not applied in part: the whole record stays the
  // identity.
  EXPECT_EQ(t.all(t.make(numbers(9))), fromEight);
  EXPECT_EQ(t.all(t.make(numbers(7))), kIdentity);
  EXPECT_EQ(t.all(t.make({})), kIdentity);
  EXPECT_EQ(t.all(t.make({OlderFixture::value(t.f.object())})), kIdentity);
  // A single argument that is itself a colour transform is copied; the plain object just above is
  // not one and leaves the identity.
  ScriptObjectBase* source = t.make(numbers(8));
  EXPECT_EQ(t.all(t.make({OlderFixture::value(source)})), fromEight);
  // Without new the constructor leaves the record alone.
  t.f.callNative(kColorTransform, 0, source, {});
  // A call that did reset the record would leave the identity here, since it was given no
  // arguments.
  EXPECT_EQ(t.all(source), fromEight);
  // A getter on an object that is no colour transform answers undefined.
  EXPECT_TRUE(t.f.callNative(kColorTransform, 101, t.f.object()).isUndefined());
  // An object carrying another class's native data keeps it.
  static int foreign = 0;
  ScriptObjectBase* other = t.f.object();
  other->m_nativeKind = ScriptObjectBase::kKindFirstFilter;
  other->setNativeData(&foreign, nullptr);
  t.f.callNative(kColorTransform, 0, other, numbers(8), true);
  EXPECT_EQ(other->nativeData(), &foreign);
  EXPECT_EQ(other->m_nativeKind, ScriptObjectBase::kKindFirstFilter);
  // The data is a static int under a filter's kind, so it is taken off the object before the stage
  // is destroyed.
  other->setNativeData(nullptr, nullptr);
}

TEST(ColorTransformNativesTest, AccessorsAndPackedColour) {
  ColorTransformStage t;
  ScriptObjectBase* o = t.make({});
  // The setter's index is the getter's plus one; field is the position in the array that all()
  // returns.
  struct Accessor {
    std::int32_t getter;
    int field;
  } const accessors[] = {{101, kAlphaMultiplier}, {103, kRedMultiplier}, {105, kGreenMultiplier},
                         {107, kBlueMultiplier},  {109, kAlphaOffset},   {111, kRedOffset},
                         {113, kGreenOffset},     {115, kBlueOffset}};
  for (const Accessor& a : accessors) {
    // Each accessor stores its own value, 101.5, 103.5 and so on, so a setter writing to another
    // channel shows up. The half also shows that fractions are kept, and it is exact in a double,
    // which allows plain equality.
    t.f.callNative(kColorTransform, a.getter + 1, o, {t.f.number(a.getter + 0.5)});
    EXPECT_EQ(t.all(o)[std::size_t(a.field)], a.getter + 0.5) << a.getter;
    EXPECT_EQ(t.get(o, a.getter), a.getter + 0.5) << a.getter;
  }
  t.f.callNative(kColorTransform, 104, o, {t.f.string("2")});
  EXPECT_EQ(t.get(o, 103), 2);
  t.f.callNative(kColorTransform, 104, o, {t.f.string("red")});
  EXPECT_TRUE(std::isnan(t.get(o, 103)));

  ScriptObjectBase* packed = t.make({});
  // The alpha offset is set before the packed colour to show that the packed setter leaves alpha
  // alone. 0x123456 splits into 18, 52 and 86, each colour multiplier drops to 0, and alpha keeps
  // multiplier 1 and offset 9.
  t.f.callNative(kColorTransform, 110, packed, {t.f.integer(9)});
  t.f.callNative(kColorTransform, 118, packed, {t.f.integer(0x123456)});
  EXPECT_EQ(t.all(packed), (std::vector<double>{0, 18, 0, 52, 0, 86, 1, 9}));
  EXPECT_EQ(t.get(packed, 117), 1193046);
  // Offsets are not masked when packed.
  struct Packed {
    // Red is shifted by 16 bits: 300 * 65536 = 19660800, where masking to a byte would leave 44
    // and give 2883584. The fraction is cut off first, so 0.9 packs as 0.
    double red;
    double expected;
  } const rows[] = {{300, 19660800}, {-1, -65536}, {0.9, 0}};
  for (const Packed& row : rows) {
    ScriptObjectBase* p = t.make({});
    t.f.callNative(kColorTransform, 112, p, {t.f.number(row.red)});
    EXPECT_EQ(t.get(p, 117), row.expected) << row.red;
  }
}

TEST(ColorTransformNativesTest, ConcatReadsTheOtherTransformFirst) {
  ColorTransformStage t;
  auto args = [&](std::vector<double> v) {
    std::vector<ScriptAtom> out;
    for (double d : v) out.push_back(t.f.number(d));
    return out;
  };
  // Passing the transform to itself exposes the order of the writes. Red has multiplier 2 and
  // offset 10: the offset becomes 10 + 2 * 10 = 30 and the multiplier 4. Storing the multiplier
  // first would give 10 + 4 * 10 = 50.
  ScriptObjectBase* a = t.make(args({2, 3, 4, 5, 10, 20, 30, 40}));
  t.f.callNative(kColorTransform, 1, a, {OlderFixture::value(a)});
  // offset = offset + multiplier * offset, then multiplier squared.
  EXPECT_EQ(t.all(a), (std::vector<double>{4, 30, 9, 80, 16, 150, 25, 240}));
  const std::vector<double> before = t.all(a);
  t.f.callNative(kColorTransform, 1, a, {OlderFixture::value(t.f.object())});
  EXPECT_EQ(t.all(a), before);
}

// A setter's argument whose valueOf constructs the receiver again: the
// value lands in the new record and nothing freed is written.
TEST(ColorTransformNativesTest, ReconstructedDuringConversion) {
  ColorTransformStage t;
  ScriptObjectBase* o = t.make({});
  // Runs in the middle of the setter's conversion: it replaces the record of the object being set,
  // then answers 7.
  const ScriptAtom rebuild = t.f.recorder([&](NativeCallInfo& call) {
    t.f.callNative(kColorTransform, 0, o, {}, true);
    call.result.setInt(7, t.f.player());
  });
  ScriptObject* hostile = t.f.object();
  hostile->setMember(t.f.name("valueOf"), rebuild, 0);
  t.f.callNative(kColorTransform, 112, o, {OlderFixture::value(hostile)});
  EXPECT_EQ(t.get(o, 111), 7);
  // The packed 7 is blue only, so the red offset of 7 from the call before must be gone; were it
  // still there, the getter would answer 458759.
  t.f.callNative(kColorTransform, 118, o, {OlderFixture::value(hostile)});
  EXPECT_EQ(t.get(o, 117), 7);
}

struct ColorNativesStage {
  ColorNativesStage() : f(8, menuMovie()) {}
  // Walks the root's children afresh on each call and gives null once the clip has been removed,
  // so a test can use it to check for the removal.
  SObject* menu() {
    for (SObject* c = f.stage().rootClip()->firstChild(); c != nullptr; c = c->nextSibling())
      if (c->m_depth == 1) return c;
    return nullptr;
  }
  // A plain object with a "target" member is enough for the natives; no Color constructor runs.
  ScriptObject* color(const ScriptAtom& target) {
    ScriptObject* o = f.object();
    o->setMember(f.name("target"), target, 0);
    return o;
  }
  ScriptAtom call(std::int32_t index, ScriptObjectBase* self, std::vector<ScriptAtom> args = {}) {
    return f.callNative(kColorClass, index, self, std::move(args));
  }
  // The atom must hold a script object, as the cast is unchecked. A missing member gives NaN,
  // which fails any equality check.
  double member(const ScriptAtom& object, const char* name) {
    ScriptSlot* slot = static_cast<ScriptObject*>(object.object())->findSlotByName(name);
    return slot != nullptr ? f.player().toNumber(slot->m_value.get(), false) : std::nan("");
  }
  // Members left out are not set at all, which the transform setter treats differently from zero:
  // it keeps the clip's present term.
  ScriptObject* terms(std::vector<std::pair<const char*, ScriptAtom>> members) {
    ScriptObject* o = f.object();
    for (auto& [name, value] : members) o->setMember(f.name(name), value, 0);
    return o;
  }
  OlderFixture f;
};

TEST(ColorNativesTest, SetAndGetColour) {
  ColorNativesStage s;
  ASSERT_NE(s.menu(), nullptr);
  ScriptObject* color = s.color(s.f.string("menu"));
  // A copy, unlike the reference cx below, which follows the clip. The alpha terms are compared
  // with it after the colour has been set.
  ColorTransform start = s.menu()->extra().colorTransform;
  const ScriptAtom untouched = s.call(3, color);
  for (const char* name : {"ra", "ga", "ba", "aa"}) EXPECT_EQ(s.member(untouched, name), 100) << name;
  for (const char* name : {"rb", "gb", "bb", "ab"}) EXPECT_EQ(s.member(untouched, name), 0) << name;

  s.call(0, color, {s.f.integer(0x336699)});
  const ColorTransform& cx = s.menu()->extra().colorTransform;
  EXPECT_EQ(cx.ra, 0);
  EXPECT_EQ(cx.ga, 0);
  EXPECT_EQ(cx.ba, 0);
  EXPECT_EQ(cx.rb, 51);
  EXPECT_EQ(cx.gb, 102);
  EXPECT_EQ(cx.bb, 153);
  EXPECT_EQ(cx.aa, start.aa);
  EXPECT_EQ(cx.ab, start.ab);
  EXPECT_TRUE(s.menu()->m_flags & SObject::kScriptControlled);
  // 3368601 is 0x336699 again, put together from the offsets 51, 102 and 153.
  EXPECT_EQ(s.f.player().toNumber(s.call(2, color), false), 3368601);
}

TEST(ColorNativesTest, SetColorTransformReadsOwnMembers) {
  ColorNativesStage s;
  ScriptObject* color = s.color(s.f.string("menu"));
  // Multipliers are given in percent and stored with 256 as 100%: 33 * 256 / 100 = 84.48, cut to
  // 84. Offsets are stored as given, within 16 bits. Green's multiplier is absent from the object
  // and stays 256.
  s.call(1, color, {OlderFixture::value(s.terms({{"ra", s.f.integer(33)}, {"gb", s.f.integer(70000)}}))});
  const ColorTransform& cx = s.menu()->extra().colorTransform;
  EXPECT_EQ(cx.ra, 84);
  EXPECT_EQ(cx.ga, 256);
  EXPECT_EQ(cx.gb, 32767) << "saturated, not wrapped";
  // Beyond the 16-bit range either way the terms saturate: 40000 is no
  // negative offset, and a multiplier of 20000% no negative one.
  s.call(1, color, {OlderFixture::value(s.terms({{"rb", s.f.integer(40000)}, {"bb", s.f.integer(-40000)},
                                                 {"ba", s.f.integer(20000)}, {"aa", s.f.integer(-20000)}}))});
  const ColorTransform& saturated = s.menu()->extra().colorTransform;
  EXPECT_EQ(saturated.rb, 32767);
  EXPECT_EQ(saturated.bb, -32768);
  EXPECT_EQ(saturated.ba, 32767);
  EXPECT_EQ(saturated.aa, -32768);
  // The second call had no "ra", so 84 is still stored and reads back as 84 * 100 / 256 = 32.8125,
  // not the 33 first given.
  EXPECT_EQ(s.member(s.call(3, color), "ra"), 32.8125);
  // An inherited "ra" is not read.
  ScriptObject* proto = s.terms({{"ra", s.f.integer(50)}});
  ScriptObject* child = s.f.object();
  child->setMember(s.f.name("__proto__"), OlderFixture::value(proto), 0);
  s.call(1, color, {OlderFixture::value(child)});
  // Reading the inherited 50 would have stored 128.
  EXPECT_EQ(s.menu()->extra().colorTransform.ra, 84);
  // A negative red offset gives a negative colour.
  s.call(1, color, {OlderFixture::value(s.terms({{"rb", s.f.integer(-10)}}))});
  EXPECT_LT(s.f.player().toNumber(s.call(2, color), false), 0);
}

// The player's reserved levels are targets only for code whose context
// sets the exact-domain flag: Color asks for its target with the running
// code's context (it asked with none, which skipped the rule).
TEST(ColorNativesTest, AReservedLevelIsATargetForExactDomainCodeOnly) {
  ColorNativesStage s;
  constexpr std::int32_t kReserved = 2130706429;
  auto* reserved = dynamic_cast<ScriptPlayer*>(s.f.stage().movies->findOrCreateLevel(kReserved, false, true));
  ASSERT_NE(reserved, nullptr);
  swfw::MovieHeader header;
  header.version = 8;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, menuMovie());
  reserved->pushSwfData(file.data(), std::int32_t(file.size()));
  reserved->processData();
  // The level needs a root object, as that is where the colour is written; if processing the data
  // has not made one, going to the first frame does.
  if (reserved->rootObject() == nullptr) static_cast<void>(reserved->gotoFrame(0, false));
  ASSERT_NE(reserved->rootObject(), nullptr);
  class ExactContext : public script_core_test::TestSecurityContext {
   public:
    bool isExactDomainFlagSet() const override { return true; }
  };
  // Both contexts are of the level's domain: only the level rule tells them
  // apart.
  script_core_test::TestSecurityContext plain;
  ExactContext exact;
  exact.domain = &plain;
  // The level's clip gets the plain context, and exact names that same context as its domain.
  s.f.model().clipObject(s.f.player(), reserved)->setSecurityContext(&plain);
  ScriptObject* color = s.color(s.f.string("_level2130706429"));
  // The refused call has to come first: once the colour is set, a red offset of 51 would no longer
  // show which call wrote it.
  s.f.player().setCurrentSecurityContext(&plain);
  s.call(0, color, {s.f.integer(0x336699)});
  EXPECT_EQ(reserved->rootObject()->extra().colorTransform.rb, 0) << "not reached";
  s.f.player().setCurrentSecurityContext(&exact);
  s.call(0, color, {s.f.integer(0x336699)});
  EXPECT_EQ(reserved->rootObject()->extra().colorTransform.rb, 51);
}

TEST(ColorNativesTest, TargetNamingNoClipDoesNothing) {
  ColorNativesStage s;
  // One object names a clip that does not exist, the other has no "target" at all.
  for (ScriptObject* color : {s.color(s.f.string("nothing")), s.f.object()}) {
    for (std::int32_t index = 0; index < 5; ++index)
      EXPECT_TRUE(s.call(index, color, {s.f.integer(0x336699)}).isUndefined()) << index;
  }
  EXPECT_EQ(s.menu()->extra().colorTransform.rb, 0);
}

// A term whose valueOf removes the clip: the write finds no clip and
// touches nothing freed.
TEST(ColorNativesTest, ClipRemovedWhileReadingArguments) {
  for (std::int32_t index : {0, 1}) {
    // A new stage for each index, since the pass removes the clip.
    ColorNativesStage s;
    ScriptObject* color = s.color(s.f.string("menu"));
    const ScriptAtom remover = s.f.recorder(
        [&s](NativeCallInfo&) { DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 1, nullptr); });
    ScriptObject* hostile = s.f.object();
    hostile->setMember(s.f.name("valueOf"), remover, 0);
    const ScriptAtom value = OlderFixture::value(hostile);
    // Method 0 converts its argument directly, while method 1 converts the members of an object,
    // so the remover is wrapped as its "ra" term.
    s.call(index, color, {index == 0 ? value : OlderFixture::value(s.terms({{"ra", value}}))});
    // A null clip proves that valueOf did run during the call.
    EXPECT_EQ(s.menu(), nullptr) << index;
  }
}

}  // namespace
