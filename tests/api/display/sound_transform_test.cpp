// Sound transforms: SoundTransform's constructor and pan, its conversions to
// and from the player's integer transform (hundredths, truncated, NaN 0,
// saturated), the transform of a sprite's streaming sound and the one
// transform all buttons share.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "api/display/simple_button_object.h"
#include "api/display/sound_transform_object.h"
#include "player/core/core_player.h"
#include "player/swf/script_thread.h"
#include "tests/api/display/display_api_test_support.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tools/swfwriter/swf_tags.h"

namespace display_api_test {
namespace {

// Checks transforms on both sides of the script boundary: script reads five gains as doubles,
// while the player keeps a SoundXform of whole hundredths. newTransform builds an object through
// its class, gains reads it back through its properties, and asTransform unwraps what a getter
// returned. Tests on this fixture use sprites and buttons made directly, so a sprite here has no
// timeline thread. SpriteSoundTest plays a small movie instead, because only a placed clip with
// its own thread has a stream sound to hold the transform.
class SoundTransformTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  SoundTransformObject* newTransform(std::vector<Atom> args = {}) {
    ClassClosure* c = cls(SoundTransformClass::kPlayerClassId);
    // Slot 0 carries the class as the receiver and the count passed to construct leaves it out:
    // two arguments give a three-element argv and a count of 2.
    std::vector<Atom> argv{c->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kept->keep(
        static_cast<SoundTransformObject*>(atom::pointer<ScriptObject>(c->construct(std::int32_t(args.size()), argv.data()))));
  }
  // volume, leftToLeft, leftToRight, rightToRight, rightToLeft as script reads them.
  std::vector<double> gains(ScriptObject* t) {
    // The order here is the one every expected list follows. It differs from SoundXform's brace
    // order, which is volume, leftToLeft, rightToLeft, leftToRight, rightToRight.
    std::vector<double> out;
    for (const char* name : {"volume", "leftToLeft", "leftToRight", "rightToRight", "rightToLeft"})
      out.push_back(getNumber(t, name));
    return out;
  }
  SoundTransformObject* asTransform(Atom value) {
    EXPECT_TRUE(atom::isNonNull(value, AtomKind::Object));
    return static_cast<SoundTransformObject*>(atom::pointer<ScriptObject>(value));
  }
};

TEST_F(SoundTransformTest, TheConstructorSetsVolumeAndPansThroughTheSetter) {
  EXPECT_EQ(gains(newTransform()), (std::vector<double>{1, 1, 0, 1, 0}));
  SoundTransformObject* left = newTransform({num(0.5), num(-1)});
  // The expected gains fit leftToLeft = sqrt(1 - pan) and rightToRight = sqrt(1 + pan): a pan of
  // -1 gives sqrt(2) and 0.
  EXPECT_EQ(gains(left), (std::vector<double>{0.5, std::sqrt(2.0), 0, 0, 0}));
  EXPECT_DOUBLE_EQ(getNumber(left, "pan"), -1);

  set(left, "leftToRight", num(0.25));
  EXPECT_EQ(getNumber(left, "pan"), 0) << "cross gains: no pan to report";
  set(left, "pan", num(2));
  // A pan of 2 asks for the square root of 1 - 2, hence NaN.
  EXPECT_TRUE(std::isnan(getNumber(left, "leftToLeft"))) << "a pan beyond 1 is not clamped";
  // Setting pan also resets the cross gains, so the 0.25 stored above is gone.
  EXPECT_EQ(getNumber(left, "leftToRight"), 0);
}

TEST_F(SoundTransformTest, ConversionsTruncateHundredthsAndPairTheCrossGains) {
  struct Case {
    const char* name;
    double value;
    std::int32_t hundredths;
    double back;
  };
  // Each value goes out as hundredths and comes back divided by 100, so the round trip loses
  // whatever lies beyond two decimals: 0.999 becomes 99.9, then 99, then 0.99.
  const Case cases[] = {
      {"truncated_down", 0.999, 99, 0.99},
      {"truncated_toward_zero", -0.999, -99, -0.99},
      {"exact", 0.5, 50, 0.5},
      {"nan", std::nan(""), 0, 0},
      {"saturated", 1e12, INT_MAX, INT_MAX / 100.0},
      {"saturated_low", -1e12, INT_MIN, INT_MIN / 100.0},
  };
  for (const Case& c : cases) {
    SoundTransformObject* t = newTransform();
    // The field is written directly, so the conversion meets the raw value without a script setter
    // in between.
    t->m_volume = c.value;
    SoundXform x;
    SoundTransformObject::toSoundXform(x, *t);
    EXPECT_EQ(x.volume, c.hundredths) << c.name;
    SoundTransformObject::fromSoundXform(*t, x);
    EXPECT_EQ(t->m_volume, c.back) << c.name;
  }

  SoundTransformObject* t = newTransform();
  t->m_leftToLeft = 0.1;
  t->m_leftToRight = 0.2;
  t->m_rightToRight = 0.3;
  t->m_rightToLeft = 0.4;
  SoundXform x;
  SoundTransformObject::toSoundXform(x, *t);
  // Four different gains make a swapped pair visible: rightToLeft 0.4 lands in the third place as
  // 40 and leftToRight 0.2 in the fourth as 20.
  EXPECT_EQ(x, (SoundXform{100, 10, 40, 20, 30})) << "leftToRight is rl, rightToLeft is lr";
  SoundTransformObject* back = SoundTransformObject::newFrom(top, x);
  EXPECT_EQ(gains(back), (std::vector<double>{1, 0.1, 0.2, 0.3, 0.4}));
}

// A timeline-placed clip: a sprite whose node has its own timeline.
class SpriteSoundTest : public ::testing::Test, public PlayedMovieFixture {};

TEST_F(SpriteSoundTest, ASpriteKeepsItsTransformOnItsTimelinesStreamingSound) {
  swfw::TagStream sprite;
  // The sprite's own frame gives its node a timeline, whose thread the test needs further down.
  sprite.add(swfw::showFrame());
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::defineSprite(5, sprite));
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 5;
  tags.add(swfw::placeObject2(place));
  load(movieOf(tags.add(swfw::showFrame())));
  SObject* node = rootNode()->firstChild();
  ASSERT_NE(node, nullptr);
  auto* clip = static_cast<ScriptObject*>(core->createDisplayObjectFor(node, false));
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(node->thread(), nullptr);
  auto gainsOf = [&](Atom value) {
    auto* t = static_cast<SoundTransformObject*>(atom::pointer<ScriptObject>(value));
    return std::vector<double>{t->m_volume, t->m_leftToLeft, t->m_leftToRight, t->m_rightToRight, t->m_rightToLeft};
  };
  EXPECT_EQ(gainsOf(get(clip, "soundTransform")), (std::vector<double>{1, 1, 0, 1, 0}));

  auto* half = static_cast<SoundTransformObject*>(top->constructWithFormat<"n">(
      top->playerClass(SoundTransformClass::kPlayerClassId), 0.5));
  set(clip, "soundTransform", half->toAtom());
  // Only the volume was given, so the straight gains stay at 100 and the cross gains at 0.
  EXPECT_EQ(node->thread()->getStreamSound().transform, (SoundXform{50, 100, 0, 0, 100}));
  EXPECT_EQ(gainsOf(get(clip, "soundTransform")), (std::vector<double>{0.5, 1, 0, 1, 0}));
  EXPECT_NE(get(clip, "soundTransform"), get(clip, "soundTransform")) << "a new object on every read";

  const vm_test::ThrownError e = thrownBy([&] { set(clip, "soundTransform", atom::kNullObject); });
  EXPECT_EQ(e.id, 2007);
  EXPECT_NE(e.message.find("soundTransform"), std::string::npos) << e.message;
}

TEST_F(SoundTransformTest, ASpriteOutsideEveryTimelineAnswersTheIdentity) {
  SpriteObject* sprite = newSprite();
  // Without a thread there is no stream sound to store into: the assignment below is accepted, yet
  // its volume of 0.5 reads back as 1.
  ASSERT_EQ(sprite->node()->thread(), nullptr);
  set(sprite, "soundTransform", newTransform({num(0.5)})->toAtom());
  EXPECT_EQ(gains(asTransform(get(sprite, "soundTransform"))), (std::vector<double>{1, 1, 0, 1, 0}));
  // Null is still refused, even though a valid transform would have been dropped.
  EXPECT_EQ(thrownBy([&] { set(sprite, "soundTransform", atom::kNullObject); }).id, 2007);
}

TEST_F(SoundTransformTest, EveryButtonSharesThePlayersTransform) {
  ClassClosure* buttonClass = cls(SimpleButtonObject::kPlayerClassId);
  auto* one = kept->keep(top->constructWithFormat<"">(buttonClass));
  auto* other = kept->keep(top->constructWithFormat<"">(buttonClass));
  SoundTransformObject* first = asTransform(get(one, "soundTransform"));
  EXPECT_NE(first, asTransform(get(one, "soundTransform")));
  EXPECT_EQ(gains(first), (std::vector<double>{1, 1, 0, 1, 0}));

  set(one, "soundTransform", newTransform({num(0.25), num(1)})->toAtom());
  // A pan of 1 gives rightToRight sqrt(2), about 1.41421, which truncates to 141. The other button
  // therefore reads 1.41 and not the full root.
  EXPECT_EQ(stage.player->m_buttonSoundXform, (SoundXform{25, 0, 0, 0, 141}));
  EXPECT_EQ(gains(asTransform(get(other, "soundTransform"))), (std::vector<double>{0.25, 0, 0, 1.41, 0}));

  const vm_test::ThrownError e = thrownBy([&] { set(other, "soundTransform", atom::kNullObject); });
  EXPECT_EQ(e.id, 2007);
  // The message names the button setter's parameter, which is spelled differently from the
  // sprite's.
  EXPECT_NE(e.message.find("sndTransform"), std::string::npos) << e.message;
}

}  // namespace
}  // namespace display_api_test
