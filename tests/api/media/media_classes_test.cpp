// tests/api/media/media_classes_test.cpp: Video's sizes, its shared
// character, the size rule by SWF version, its smoothing and deblocking
// flags and clear; Camera and Microphone, which answer as without devices
// and cannot be constructed; the value classes SoundLoaderContext, ID3Info
// and SoundCodec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/media/camera_microphone_classes.h"
#include "api/media/sound_object.h"
#include "api/media/video_object.h"
#include "player/core/player_toplevel.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/bitmap/sbitmap_core.h"
#include "tests/api/display/display_api_test_support.h"

namespace media_classes_test {
namespace {

using namespace zemplar;
using display_api_test::DisplayApiFixture;

class MediaClassesTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // Runs f as code of the stage's root movie of the SWF version.
  void asMovieCode(std::int32_t version, const std::function<void()>& f) {
    // The version is written to the root movie itself and is not put back afterwards, so it holds
    // for later code of the same test until the next call sets another.
    stage.movie().m_version = version;
    auto* code = new (stage.fx.gc) PlayerCodeContext(&stage.movie(), &context, top->ownCodeContext()->domainEnv());
    kept->keepPlain(code);
    // The frame is a local, so the new code context is in force only while f runs and is taken off
    // again when this method returns.
    const CodeContextFrame frame(core, code);
    f();
  }
  VideoObject* newVideo(std::vector<Atom> args = {}) {
    ClassClosure* c = cls(VideoObject::kPlayerClassId);
    // The class goes into slot 0 and the count handed to construct leaves it out: for a 4 by 2
    // video argv holds three atoms and the count is 2.
    std::vector<Atom> argv{c->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kept->keep(atom::pointer<VideoObject>(c->construct(std::int32_t(args.size()), argv.data())));
  }
  Atom integer(std::int32_t v) { return core->intToAtom(v); }
};

TEST_F(MediaClassesTest, VideoSizesFollowTheArgumentsAndTheVersionsRule) {
  struct Case {
    std::int32_t version;
    std::vector<std::int32_t> args;
    std::int32_t width, height;  // -1: RangeError 2006
  };
  // A zero dimension falls back to its default, so {0, 100} gives 320 by 100. A width of 3000 is
  // refused at version 9 and accepted at 10, while 8192 and negative sizes are refused at 10 too.
  const Case cases[] = {
      {10, {}, 320, 240},          {10, {0, 100}, 320, 100},   {9, {3000, 10}, -1, -1},
      {10, {3000, 10}, 3000, 10},  {10, {8192, 1}, -1, -1},    {10, {-1, 5}, -1, -1},
  };
  for (const Case& c : cases) {
    asMovieCode(c.version, [&] {
      std::vector<Atom> args;
      for (std::int32_t a : c.args) args.push_back(integer(a));
      VideoObject* video = nullptr;
      const auto error = thrownBy([&] { video = newVideo(args); });
      if (c.width < 0) {
        // Printing args[0] relies on each refused row having at least one argument. The return
        // that follows keeps the null video from being read.
        EXPECT_EQ(error.id, 2006) << c.version << " " << c.args[0];
        return;
      }
      // This assertion returns from the lambda only, so a failed row does not stop the rows after
      // it.
      ASSERT_FALSE(error.thrown) << error.message;
      EXPECT_EQ(video->width(), c.width);
      EXPECT_EQ(video->height(), c.height);
    });
  }
  // The first script-made Video of the movie sized the shared character.
  SCharacter* character = stage.movie().findCharacter(VideoObject::kScriptVideoCharacterId);
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->type, kCharVideo);
  // The bounds are in twips, 20 to a pixel: 320 * 20 = 6400 and 240 * 20 = 4800. They come from
  // the first row, which has no arguments; the later 320 by 100 and 3000 by 10 videos must leave
  // them as they are.
  EXPECT_EQ(character->bounds.xmax, 6400);
  EXPECT_EQ(character->bounds.ymax, 4800);
}

TEST_F(MediaClassesTest, VideoFlagsAreClampedAndSmoothingOnlyClears) {
  asMovieCode(10, [&] {
    VideoObject* video = newVideo();
    ASSERT_NE(video->node(), nullptr);
    set(video, "smoothing", atom::kTrue);
    // Setting true is not an error, but it has no effect that can be read back.
    EXPECT_EQ(get(video, "smoothing"), atom::kFalse);
    // Each pair is the value written and the value read: 9 comes back as 7 and -3 as 0, the two
    // ends of the range, and 4 passes unchanged.
    for (auto [value, read] : {std::pair{9, 7}, {-3, 0}, {4, 4}}) {
      set(video, "deblocking", integer(value));
      EXPECT_EQ(core->toInt32(get(video, "deblocking")), read) << value;
    }
    EXPECT_EQ(core->toInt32(get(video, "videoWidth")), 0) << "no frame yet";
    // Null is attached twice to show that detaching works with nothing attached, and works again
    // after that.
    call(video, "attachNetStream", {atom::kNullObject});
    call(video, "attachNetStream", {atom::kNullObject});
    call(video, "attachCamera", {atom::kNullObject});
    call(video, "clear");  // no frame bitmap: nothing to do
  });
}

TEST_F(MediaClassesTest, ClearWithSmoothingOffZeroesOnlyTheFirstPixel) {
  asMovieCode(10, [&] {
    VideoObject* video = newVideo({integer(4), integer(2)});
    auto* bitmap = new SBitmapCore();
    ASSERT_TRUE(bitmap->allocBits(5, 4, 2, nullptr, false, false));
    // Both rows are filled with ones first, so that a byte cleared later stands out.
    std::memset(bitmap->m_bits, 0xFF, std::size_t(bitmap->m_rowBytes) * 2);
    video->node()->setVideoFrameBitmap(bitmap);
    EXPECT_EQ(core->toInt32(get(video, "videoWidth")), 4);
    EXPECT_EQ(core->toInt32(get(video, "videoHeight")), 2);
    call(video, "clear");
    // The first four bytes, one pixel, become zero, and the next four must still be 0xFF.
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap->m_bits, bitmap->m_bits + 8), expected);
  });
}

TEST_F(MediaClassesTest, CameraAndMicrophoneHaveNoDevicesAndCannotBeMade) {
  struct Refused {
    std::uint32_t classId;
    const char* name;
  };
  for (const Refused& r : {Refused{CameraClass::kPlayerClassId, "Camera Disabled"},
                           Refused{MicrophoneClass::kPlayerClassId, "Microphone Disabled"}}) {
    const auto error = thrownBy([&] { static_cast<void>(top->constructWithFormat<"">(cls(r.classId))); });
    EXPECT_EQ(error.id, 2007) << r.name;
    EXPECT_NE(error.message.find(r.name), std::string::npos) << error.message;
    EXPECT_EQ(get(cls(r.classId), "isSupported"), atom::kFalse);
    EXPECT_EQ(get(cls(r.classId), "names"), atom::kNullObject) << "null, not an empty Array";
  }
  // A camera is asked for by a name string and a microphone by an index, and both lookups answer
  // null instead of throwing.
  EXPECT_EQ(call(cls(CameraClass::kPlayerClassId), "getCamera", {str("0")->toAtom()}), atom::kNullObject);
  EXPECT_EQ(call(cls(MicrophoneClass::kPlayerClassId), "getMicrophone", {integer(0)}), atom::kNullObject);
}

TEST_F(MediaClassesTest, TheValueClassesHoldTheirDefaults) {
  ScriptObject* context = top->constructWithFormat<"">(cls(SoundObject::kLoaderContextClassId));
  EXPECT_EQ(getNumber(context, "bufferTime"), 1000);
  EXPECT_EQ(get(context, "checkPolicyFile"), atom::kFalse);
  // The format string gives the argument types in order: n for the number 250 and b for the
  // boolean true.
  ScriptObject* given = top->constructWithFormat<"nb">(cls(SoundObject::kLoaderContextClassId), 250.0, true);
  EXPECT_EQ(getNumber(given, "bufferTime"), 250);
  EXPECT_EQ(get(given, "checkPolicyFile"), atom::kTrue);

  ScriptObject* info = top->constructWithFormat<"">(cls(SoundObject::kID3InfoClassId));
  EXPECT_FALSE(atom::isNonNull(get(info, "songName"), AtomKind::String)) << "null until set";
  set(info, "anything", integer(3));
  EXPECT_EQ(core->toInt32(get(info, "anything")), 3) << "dynamic";

  ClassClosure* codec = cls(121);
  // The constants are read from the class itself, without an instance. The text differs from the
  // constant's name in its letter case.
  EXPECT_EQ(vm_test::text(core->atomToString(get(codec, "NELLYMOSER"))), "NellyMoser");
  EXPECT_EQ(vm_test::text(core->atomToString(get(codec, "SPEEX"))), "Speex");
}

}  // namespace
}  // namespace media_classes_test
