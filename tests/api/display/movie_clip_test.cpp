// MovieClip on swfwriter movies: gotos by number, by string and by label
// within scenes (DefineSceneAndFrameLabelData) and without scene data, the
// errors of missing scenes and labels, the label and scene getters, and the
// frame scripts: gotos asked inside a clip's own script wait for its end,
// SWF 10 content runs the new frame's script before a goto returns, a
// throwing script stops its clip and the next queued clip still runs, and
// addFrameScript's argument check.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/display/movie_clip_object.h"
#include "player/swf/script_thread.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/support/player_events_runtime.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
using zemplar::MovieClipObject;
namespace atom = zemplar::atom;

class MovieClipTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  MovieClipTest() {
    events_support::g_listenerHook = [this](int id, zemplar::EventObject*) {
      ran.push_back(id);
      if (auto it = scripts.find(id); it != scripts.end()) it->second();
    };
  }
  ~MovieClipTest() override {
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
  }

  // A clip of `frames` frames (sprite 5, placed at depth 1 on the main
  // timeline and given its MovieClip): the scene table first when given,
  // else the FrameLabel tags at their frames. Further sprites of the extra
  // tags are placed at depths from 2 and get their MovieClips too.
  void loadTimeline(std::int32_t frames, const std::vector<swfw::SceneEntry>& scenes,
                    const std::vector<swfw::FrameLabelEntry>& labels, std::uint8_t version = 10,
                    const std::vector<swfw::Tag>& extra = {}) {
    swfw::TagStream sprite;
    if (!scenes.empty()) sprite.add(swfw::defineSceneAndFrameLabelData(scenes, labels));
    for (std::int32_t f = 0; f < frames; ++f) {
      if (scenes.empty()) {
        for (const swfw::FrameLabelEntry& label : labels) {
          if (std::int32_t(label.frame) == f) sprite.add(swfw::frameLabel(label.name));
        }
      }
      sprite.add(swfw::showFrame());
    }
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    tags.add(swfw::defineSprite(5, sprite));
    swfw::PlaceObject place;
    place.depth = 1;
    place.characterId = 5;
    tags.add(swfw::placeObject2(place));
    for (const swfw::Tag& tag : extra) tags.add(tag);
    swfw::MovieHeader header;
    header.version = version;
    load(swfw::writeSwf(header, tags.add(swfw::showFrame())));
    if (top == nullptr) return;
    for (SObject* child = rootNode()->firstChild(); child != nullptr; child = child->nextSibling())
      clips.push_back(dynamic_cast<MovieClipObject*>(static_cast<zemplar::ScriptObject*>(core->createDisplayObjectFor(child, false))));
    ASSERT_FALSE(clips.empty());
    clip = clips.front();
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->timeline(), nullptr);
  }
  // The two-scene movie: "One" from frame 0, "Two" from frame 10, 20 frames,
  // labels "start" (2), "middle" (12) and "end" (19).
  void loadScenes(std::uint8_t version = 10) {
    loadTimeline(20, {{0, "One"}, {10, "Two"}}, {{2, "start"}, {12, "middle"}, {19, "end"}}, version);
  }

  ScriptThread* timeline() { return clip->timeline(); }
  std::int32_t frame() { return timeline()->m_currentFrame; }
  bool playing() { return (timeline()->m_flags & ScriptThread::kPlaying) != 0; }
  Atom num(double v) { return core->doubleToAtom(v); }
  Atom s(const char* text) { return str(text)->toAtom(); }
  void gotoAndStop(Atom frame, const char* scene = nullptr) {
    std::vector<Atom> args{frame};
    if (scene != nullptr) args.push_back(s(scene));
    static_cast<void>(call(clip, "gotoAndStop", args));
  }
  void gotoAndPlay(Atom frame, const char* scene = nullptr) {
    std::vector<Atom> args{frame};
    if (scene != nullptr) args.push_back(s(scene));
    static_cast<void>(call(clip, "gotoAndPlay", args));
  }
  // A frame script numbered id, running the action when called.
  Atom script(int id, std::function<void()> action = nullptr) {
    if (action) scripts[id] = std::move(action);
    zemplar::FunctionObject* fn = events_support::newHookedListener(top, id);
    kept.push_back(fn);
    return fn->toAtom();
  }
  std::string sceneName() { return text(get(zemplar::atom::pointer<zemplar::ScriptObject>(get(clip, "currentScene")), "name")); }

  MovieClipObject* clip = nullptr;
  std::vector<MovieClipObject*> clips;  // by depth
  std::vector<int> ran;
  std::map<int, std::function<void()>> scripts;
  std::vector<zemplar::FunctionObject*> kept;
};

TEST_F(MovieClipTest, GotosCountFramesFromTheChosenScene) {
  loadScenes();
  EXPECT_EQ(sceneName(), "One");
  gotoAndStop(atom::fromInteger(1), "Two");
  EXPECT_EQ(frame(), 10);
  EXPECT_EQ(get(clip, "currentFrame"), atom::fromInteger(1));
  EXPECT_EQ(sceneName(), "Two");
  // A number alone is a frame of the current scene.
  gotoAndStop(atom::fromInteger(1));
  EXPECT_EQ(frame(), 10) << "frame 1 of scene Two";
  gotoAndStop(atom::fromInteger(3));
  EXPECT_EQ(frame(), 12);
  // Frame 0 of a later scene is the last frame of the scene before.
  gotoAndStop(atom::fromInteger(0));
  EXPECT_EQ(frame(), 9);
  EXPECT_EQ(sceneName(), "One");
  // In the first scene 0 and negative numbers reach the first frame.
  gotoAndStop(atom::fromInteger(-4));
  EXPECT_EQ(frame(), 0);
  gotoAndPlay(atom::fromInteger(1), "Two");
  EXPECT_EQ(frame(), 10);
  EXPECT_TRUE(playing());
  gotoAndStop(atom::fromInteger(1), "One");
  EXPECT_EQ(frame(), 0);
  EXPECT_FALSE(playing());
  EXPECT_EQ(get(clip, "totalFrames"), atom::fromInteger(20));
}

TEST_F(MovieClipTest, StringsOfDigitsAreFramesAndAnyOtherStringIsALabel) {
  loadScenes();
  struct Case {
    const char* frame;
    std::int32_t expected;  // -1: looked up as a label, and absent (2109)
  };
  const Case cases[] = {
      {" 7 ", 6}, {"+7", 6}, {"7", 6}, {"\t3\n", 2}, {"-0", 0}, {"start", 2},
      {"7.0", -1}, {"7a", -1}, {"0x7", -1}, {"", -1}, {"+", -1}, {"START", -1}, {"middle", -1},
  };
  for (const Case& c : cases) {
    gotoAndStop(atom::fromInteger(5));
    const vm_test::ThrownError e = thrownBy([&] { gotoAndStop(s(c.frame)); });
    if (c.expected >= 0) {
      EXPECT_FALSE(e.thrown) << c.frame;
      EXPECT_EQ(frame(), c.expected) << c.frame;
      continue;
    }
    EXPECT_EQ(e.id, 2109) << c.frame;
    EXPECT_EQ(e.className, "ArgumentError") << c.frame;
    EXPECT_NE(e.message.find("scene One"), std::string::npos) << e.message;
    EXPECT_EQ(frame(), 4) << c.frame << ": a failed goto changes nothing";
  }
  // A label of the chosen scene, which is searched only within its frames.
  gotoAndStop(s("middle"), "Two");
  EXPECT_EQ(frame(), 12);
}

TEST_F(MovieClipTest, MissingScenesAndLabelsWithSceneData) {
  loadScenes();
  gotoAndStop(atom::fromInteger(4));
  const vm_test::ThrownError scene = thrownBy([&] { gotoAndStop(atom::fromInteger(1), "Three"); });
  EXPECT_EQ(scene.id, 2108);
  EXPECT_NE(scene.message.find("Three"), std::string::npos) << scene.message;
  const vm_test::ThrownError label = thrownBy([&] { gotoAndPlay(s("nowhere")); });
  EXPECT_EQ(label.id, 2109);
  EXPECT_NE(label.message.find("nowhere"), std::string::npos) << label.message;
  EXPECT_EQ(frame(), 3);
  EXPECT_FALSE(playing()) << "the failed gotoAndPlay did not start the clip";
}

TEST_F(MovieClipTest, WithoutSceneDataLabelsAreFoundCaseSensitivelyOrTheFirstFrame) {
  loadTimeline(8, {}, {{2, "alpha"}, {5, "beta"}});
  gotoAndStop(s("beta"));
  EXPECT_EQ(frame(), 5);
  gotoAndPlay(s("absent"));
  EXPECT_EQ(frame(), 0) << "an absent label is the first frame, no error";
  EXPECT_TRUE(playing());
  gotoAndStop(s("beta"));
  gotoAndStop(s("ALPHA"));
  EXPECT_EQ(frame(), 0) << "other capitals are another label";
  gotoAndStop(s(" 4 "));
  EXPECT_EQ(frame(), 3);
  const vm_test::ThrownError e = thrownBy([&] { gotoAndStop(atom::fromInteger(1), "Any"); });
  EXPECT_EQ(e.id, 2108) << "no scene can be named without scene data";
  // The labels: the frame's own, and the last one met.
  gotoAndStop(s("alpha"));
  EXPECT_EQ(text(get(clip, "currentFrameLabel")), "alpha");
  static_cast<void>(call(clip, "nextFrame"));
  EXPECT_EQ(frame(), 3);
  EXPECT_TRUE(atom::isNullOrUndefined(get(clip, "currentFrameLabel"))) << "no label of its own";
  EXPECT_EQ(text(get(clip, "currentLabel")), "alpha");
  // One scene, unnamed, of every frame, with the labels of the tags.
  auto* scene = atom::pointer<zemplar::ScriptObject>(get(clip, "currentScene"));
  EXPECT_EQ(text(get(scene, "name")), "");
  EXPECT_EQ(get(scene, "numFrames"), atom::fromInteger(8));
  auto* labels = atom::pointer<zemplar::ScriptObject>(get(scene, "labels"));
  ASSERT_EQ(core->toInt32(get(labels, "length")), 2);
  auto* second = atom::pointer<zemplar::ScriptObject>(top->getPublicProperty(labels->toAtom(), str("1")));
  EXPECT_EQ(text(get(second, "name")), "beta");
  EXPECT_EQ(get(second, "frame"), atom::fromInteger(6));
}

TEST_F(MovieClipTest, ScenesAndLabelsFromTheSceneTable) {
  loadScenes();
  gotoAndStop(atom::fromInteger(6), "Two");
  EXPECT_EQ(text(get(clip, "currentLabel")), "middle") << "the last label at or before the frame";
  EXPECT_TRUE(atom::isNullOrUndefined(get(clip, "currentFrameLabel")));
  gotoAndStop(atom::fromInteger(1));
  EXPECT_EQ(text(get(clip, "currentLabel")), "start") << "labels of every scene count";
  gotoAndStop(atom::fromInteger(1), "One");
  EXPECT_TRUE(atom::isNullOrUndefined(get(clip, "currentLabel"))) << "the first label lies after the frame";
  auto* scenes = atom::pointer<zemplar::ScriptObject>(get(clip, "scenes"));
  ASSERT_EQ(core->toInt32(get(scenes, "length")), 2);
  auto* two = atom::pointer<zemplar::ScriptObject>(top->getPublicProperty(scenes->toAtom(), str("1")));
  EXPECT_EQ(text(get(two, "name")), "Two");
  EXPECT_EQ(get(two, "numFrames"), atom::fromInteger(10));
  auto* labels = atom::pointer<zemplar::ScriptObject>(get(two, "labels"));
  ASSERT_EQ(core->toInt32(get(labels, "length")), 2);
  auto* middle = atom::pointer<zemplar::ScriptObject>(top->getPublicProperty(labels->toAtom(), str("0")));
  EXPECT_EQ(text(get(middle, "name")), "middle");
  EXPECT_EQ(get(middle, "frame"), atom::fromInteger(3)) << "counted within the scene";
  // The scene steps: the last scene and the first restart themselves.
  static_cast<void>(call(clip, "nextScene"));
  EXPECT_EQ(frame(), 10);
  EXPECT_TRUE(playing());
  static_cast<void>(call(clip, "nextScene"));
  EXPECT_EQ(frame(), 10);
  static_cast<void>(call(clip, "prevScene"));
  static_cast<void>(call(clip, "prevScene"));
  EXPECT_EQ(frame(), 0);
}

TEST_F(MovieClipTest, SceneStartsBeyondTheFrameRangeStillGiveAFrameNumber) {
  // A movie's scene table may name any start: the frame within the scene
  // is counted in 32 bits as the timeline's numbers are.
  loadTimeline(3, {{0x80000000u, "Far"}}, {});
  EXPECT_EQ(core->toInt32(get(clip, "currentFrame")), -2147483647);
}

TEST_F(MovieClipTest, GotosInsideTheClipsOwnScriptWaitAndOnlyTheLastOneActs) {
  loadTimeline(6, {}, {});
  std::int32_t seenInside = -1;
  static_cast<void>(call(clip, "addFrameScript", {atom::fromInteger(0), script(1, [&] {
                                                  gotoAndStop(atom::fromInteger(5));
                                                  gotoAndPlay(atom::fromInteger(3));
                                                  static_cast<void>(call(clip, "nextFrame"));
                                                  gotoAndPlay(atom::fromInteger(3));
                                                  seenInside = frame();
                                                })}));
  runQueues();
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_EQ(seenInside, 0) << "the playhead stays while the script runs";
  EXPECT_EQ(frame(), 2) << "gotoAndPlay(3), asked last, applied after the script";
  EXPECT_TRUE(playing());
  EXPECT_EQ(clip->pendingFrame(), -1);
}

TEST_F(MovieClipTest, AGotoBeforeTheFirstFrameInsideAScriptStopsOnTheFirstFrame) {
  loadTimeline(6, {}, {});
  gotoAndPlay(atom::fromInteger(1));
  static_cast<void>(call(clip, "addFrameScript",
                         {atom::fromInteger(0), script(1, [&] { static_cast<void>(call(clip, "prevFrame")); })}));
  runQueues();
  EXPECT_EQ(frame(), 0);
  EXPECT_FALSE(playing());
}

// A goto from outside any frame script to a scripted frame: how many times
// the frame's script ran when the goto returned, and after the queues ran.
class GotoScriptTest : public MovieClipTest, public ::testing::WithParamInterface<int> {};

TEST_P(GotoScriptTest, Version10GotosRunTheNewFramesScriptBeforeReturningVersion9DoNot) {
  const int version = GetParam();
  loadTimeline(6, {}, {}, std::uint8_t(version));
  static_cast<void>(call(clip, "addFrameScript", {atom::fromInteger(3), script(1)}));
  gotoAndStop(atom::fromInteger(4));
  EXPECT_EQ(frame(), 3);
  EXPECT_EQ(ran.size(), version >= 10 ? 1u : 0u);
  runQueues();
  EXPECT_EQ(ran, std::vector<int>{1}) << "run once either way";
  EXPECT_FALSE(playing());
}

INSTANTIATE_TEST_SUITE_P(SwfVersions, GotoScriptTest, ::testing::Values(9, 10));

TEST_F(MovieClipTest, AThrowingScriptStopsItsClipAndTheNextQueuedClipStillRuns) {
  swfw::PlaceObject place;
  place.depth = 2;
  place.characterId = 5;
  loadTimeline(4, {}, {}, 10, {swfw::placeObject2(place)});
  ASSERT_EQ(clips.size(), 2u);
  MovieClipObject* inner = clips[1];
  ASSERT_NE(inner, nullptr);
  gotoAndPlay(atom::fromInteger(1));
  static_cast<void>(call(clip, "addFrameScript", {atom::fromInteger(0), script(1, [&] {
                                                  core->throwPlayerError(top->argumentErrorClass(), 2004);
                                                })}));
  static_cast<void>(call(inner, "addFrameScript", {atom::fromInteger(0), script(2)}));
  lines.clear();
  runQueues();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_FALSE(playing()) << "the throwing clip stopped";
  EXPECT_TRUE(consoleHas("2004")) << "reported as uncaught";
  step();
  EXPECT_EQ(frame(), 0) << "its timeline no longer advances";
}

// A frame script that runs past the time limit twice ends the scripts: no
// frame script runs after it, in the same pass or a later one.
TEST_F(MovieClipTest, NoFrameScriptRunsOnceTheScriptsAreEnded) {
  swfw::PlaceObject place;
  place.depth = 2;
  place.characterId = 5;
  loadTimeline(4, {}, {}, 10, {swfw::placeObject2(place)});
  ASSERT_EQ(clips.size(), 2u);
  MovieClipObject* inner = clips[1];
  ASSERT_NE(inner, nullptr);
  gotoAndPlay(atom::fromInteger(1));
  static_cast<void>(call(clip, "addFrameScript", {atom::fromInteger(0), script(1, [&] {
                                                  zemplar::DudCore::setCurrentCore(top);
                                                  static_cast<void>(thrownBy([&] {
                                                    core->interrupt(nullptr, zemplar::PlayerDudCore::kInterruptTimeout);
                                                  }));
                                                  core->interrupt(nullptr, zemplar::PlayerDudCore::kInterruptTimeout);
                                                })}));
  static_cast<void>(call(inner, "addFrameScript", {atom::fromInteger(0), script(2)}));
  runQueues();
  EXPECT_TRUE(core->scriptsTerminated());
  EXPECT_EQ(ran, std::vector<int>{1});
  zemplar::DudCore::setCurrentCore(nullptr);
}

TEST_F(MovieClipTest, AddFrameScriptChecksItsPairsAndKeepsTheLastScriptOfAFrame) {
  loadTimeline(4, {}, {});
  const vm_test::ThrownError none = thrownBy([&] { static_cast<void>(call(clip, "addFrameScript")); });
  EXPECT_EQ(none.id, 2001);
  EXPECT_NE(none.message.find("got 0, 1 expected"), std::string::npos) << none.message;
  const vm_test::ThrownError one =
      thrownBy([&] { static_cast<void>(call(clip, "addFrameScript", {atom::fromInteger(0)})); });
  EXPECT_NE(one.message.find("got 1, 2 expected"), std::string::npos) << one.message;
  const vm_test::ThrownError odd = thrownBy([&] {
    static_cast<void>(call(clip, "addFrameScript", {atom::fromInteger(0), script(1), atom::fromInteger(1)}));
  });
  EXPECT_EQ(odd.id, 2001);
  EXPECT_FALSE(clip->hasFrameScript(0)) << "nothing stored";

  static_cast<void>(call(clip, "addFrameScript",
                         {atom::fromInteger(1), script(1), atom::fromInteger(1), script(2), atom::fromInteger(2),
                          atom::kNullObject}));
  EXPECT_TRUE(clip->hasFrameScript(1));
  EXPECT_FALSE(clip->hasFrameScript(2)) << "a null script leaves the frame unscripted";
  EXPECT_FALSE(clip->hasFrameScript(-1));
  gotoAndStop(atom::fromInteger(2));
  runQueues();
  EXPECT_EQ(ran, std::vector<int>{2}) << "the later pair replaced the earlier";
}

TEST_F(MovieClipTest, ThePerFrameCheckAllocatesNothing) {
  loadTimeline(4, {}, {});
  static_cast<void>(call(clip, "addFrameScript", {atom::fromInteger(0), script(1), atom::fromInteger(3), script(2)}));
  const std::int32_t budget = gc->getPolicy().incrementBudgetLeft;
  bool all = true;
  for (int i = 0; i < 10000; ++i) all = clip->hasFrameScriptForCurrentFrame() && all;
  EXPECT_TRUE(all);
  EXPECT_EQ(gc->getPolicy().incrementBudgetLeft, budget);
}

}  // namespace
}  // namespace display_api_test
