// Loaded movies placed on a stage (character type 97): the generated
// instance name, the object's own movie over the loaded data or the loaded
// movie itself as its timeline, removal giving the data back; and the
// debugger notices of placement and removal, made only while a debugger is
// attached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "older/older_model.h"
#include "player/core/player_debugger.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/display_test_support.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using display_test::StageFixture;

// A complete two-frame movie as a loader would hold it (with the given
// host, or one of its own).
struct LoadedMovie {
  LoadedMovie(std::uint8_t version, bool actionScript3, MovieHost* movieHost = nullptr)
      : movie(new ScriptPlayer(movieHost != nullptr ? *movieHost : host)) {
    swfw::TagStream stream;
    if (actionScript3) stream.add(swfw::fileAttributes(swfw::kActionScript3));
    stream.add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = version;
    file = swfw::writeSwf(header, stream);
    movie->pushSwfData(file.data(), std::int32_t(file.size()));
  }
  TestMovieHost host;
  std::vector<std::uint8_t> file;
  ScriptPlayer* movie;
};

SObject* placeLoaded(StageFixture& f, SObject* parent, ScriptPlayer& loaded, std::int32_t depth, std::uint32_t flags) {
  SCharacter* container = f.character(kCharScriptSprite, {0, 0, 0, 0});
  container->player = &loaded;
  PlaceInfo info;
  info.character = container;
  info.depth = depth;
  info.flags = PlaceInfo::kHasCharacter | flags;
  return DisplayList::placeObject(*f.player, parent, info);
}

TEST(LoadedMovieTest, AnOwnMovieOverTheLoadedDataIsNamedAndGoesWithItsObject) {
  StageFixture f(8);
  LoadedMovie loaded(8, false);
  ASSERT_GE(loaded.movie->m_framesLoaded, 2);
  SObject* first = placeLoaded(f, &f.root(), *loaded.movie, 1, PlaceInfo::kOwnedCharacter);
  SObject* second = placeLoaded(f, &f.root(), *loaded.movie, 2, PlaceInfo::kOwnedCharacter);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(display_test::nameOf(*first), "instance1");
  EXPECT_EQ(display_test::nameOf(*second), "instance2");
  EXPECT_TRUE(first->m_flags & SObject::kScriptContainer);

  ScriptPlayer* own = first->m_thread->m_player;
  ASSERT_NE(own, loaded.movie) << "a movie of its own";
  EXPECT_EQ(static_cast<ScriptThread*>(own), first->m_thread) << "the movie is the object's timeline";
  EXPECT_EQ(own->m_rootObject, first);
  EXPECT_EQ(own->buffer(), loaded.movie->buffer()) << "reading the loaded data";
  EXPECT_EQ(own->m_frameCount, 2);
  EXPECT_EQ(own->m_currentFrame, -1);
  EXPECT_EQ(own->m_pos, loaded.movie->m_timelineStart);
  EXPECT_NE(first->perspectiveProjection(), nullptr) << "its own perspective";
  ASSERT_NE(loaded.movie->sharedBuffer(), nullptr);
  EXPECT_EQ(loaded.movie->sharedBuffer()->useCount, 3);

  // Removed, the object takes its movie along and gives up its use.
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 1, nullptr));
  EXPECT_EQ(loaded.movie->sharedBuffer()->useCount, 2);
  EXPECT_EQ(display_test::StageFixture::depths(f.root()), std::vector<std::int32_t>{2});
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 2, nullptr));
  EXPECT_EQ(loaded.movie->sharedBuffer()->useCount, 1);
  delete loaded.movie;
}

// The object's own movie stands for the loaded one: its script object has
// the loaded movie's security context and SWF version.
TEST(LoadedMovieTest, AnOwnMoviesScriptObjectHasTheLoadedMoviesIdentity) {
  script_core_test::TestSecurityContext context;
  Dud1Model model;
  StageFixture f(8, false, &model);
  LoadedMovie loaded(7, false, f.movies.get());
  loaded.movie->m_securityContext = &context;
  SObject* object = placeLoaded(f, &f.root(), *loaded.movie, 1, PlaceInfo::kOwnedCharacter);
  ASSERT_NE(object, nullptr);
  ScriptPlayer* own = object->m_thread->m_player;
  ASSERT_NE(own, loaded.movie);
  ScriptObjectBase* script = model.findClipObject(*f.player, own);
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->getSecurityContext(), &context);
  EXPECT_EQ(script->threadSwfVersion(), 7);
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 1, nullptr));
  delete loaded.movie;
}

TEST(LoadedMovieTest, TheLoadedMovieItselfServesWithoutAPrivateRecord) {
  StageFixture f(10, true);
  LoadedMovie loaded(10, true);
  loaded.movie->m_currentFrame = 1;
  SObject* object = placeLoaded(f, &f.root(), *loaded.movie, 3, 0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->m_thread, static_cast<ScriptThread*>(loaded.movie));
  EXPECT_EQ(loaded.movie->m_rootObject, object);
  EXPECT_EQ(loaded.movie->m_currentFrame, -1) << "the timeline starts over";
  EXPECT_TRUE(object->m_flags & SObject::kActionScript3);
  EXPECT_EQ(loaded.movie->sharedBuffer(), nullptr);
  // A container whose character names the placing movie is no loaded movie.
  SObject* own = f.place(&f.root(), 4, kCharScriptSprite, {0, 0, 0, 0});
  EXPECT_EQ(own->m_thread, f.root().m_thread);
  EXPECT_EQ(own->perspectiveProjection(), nullptr);
  // An ActionScript 3 movie stays with its loader when the object goes.
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 3, nullptr));
  EXPECT_EQ(loaded.movie->m_rootObject, nullptr);
  delete loaded.movie;
}

TEST(LoadedMovieTest, AMovieStillLoadingGetsNoMovieOfItsOwnYet) {
  StageFixture f(8);
  LoadedMovie loaded(8, false);
  loaded.movie->m_framesLoaded = 1;
  SObject* object = placeLoaded(f, &f.root(), *loaded.movie, 1, PlaceInfo::kOwnedCharacter);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->m_thread, f.root().m_thread) << "still the placing timeline";
  EXPECT_EQ(loaded.movie->sharedBuffer(), nullptr);
  EXPECT_NE(object->perspectiveProjection(), nullptr) << "the perspective comes all the same";
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 1, nullptr));
  EXPECT_NE(f.root().m_thread, nullptr) << "the placing movie is not the object's to free";
  delete loaded.movie;
}

class RecordingDebugger : public PlayerDebugger {
 public:
  void objectAdded(SObject& o) override { log.push_back("added " + display_test::nameOf(o)); }
  void objectRemoved(SObject& o) override { log.push_back("removed " + display_test::nameOf(o)); }
  void clipAdded(SObject& o) override { log.push_back("clip " + display_test::nameOf(o)); }
  std::vector<std::string> log;
};

class DebuggedHost : public TestMovieHost {
 public:
  PlayerDebugger* activeDebugger() override { return attached ? &debugger : nullptr; }
  RecordingDebugger debugger;
  bool attached = false;
};

// A container on an SWF 8 stage whose children are placed by a timeline of
// the debugged host; the timeline outlives the stage.
struct DebuggedStage {
  DebuggedStage() : timeline(host), container(f.place(1, kCharShape)) {
    timeline.m_version = 8;
    container->setThread(&timeline);
  }
  DebuggedHost host;
  ScriptPlayer timeline;
  StageFixture f{8};
  SObject* container;
};

TEST(LoadedMovieTest, TheDebuggerHearsOfPlacementAndRemovalOnlyWhileAttached) {
  DebuggedStage d;
  StageFixture& f = d.f;
  DebuggedHost& host = d.host;
  SObject* container = d.container;
  LoadedMovie loaded(8, false, &host);

  f.place(container, 1, kCharSprite);
  f.place(container, 2, kCharShape);
  EXPECT_TRUE(host.debugger.log.empty()) << "no debugger, no notice";
  DisplayList::removeObject(*f.player, container, 1, nullptr);
  EXPECT_TRUE(host.debugger.log.empty());

  host.attached = true;
  f.place(container, 3, kCharSprite);
  f.place(container, 4, kCharShape);  // shapes are not told
  placeLoaded(f, container, *loaded.movie, 5, PlaceInfo::kOwnedCharacter);
  DisplayList::removeObject(*f.player, container, 3, nullptr);
  DisplayList::removeObject(*f.player, container, 4, nullptr);
  DisplayList::removeObject(*f.player, container, 5, nullptr);
  const std::vector<std::string> expected = {"added instance2", "added instance3", "removed instance2",
                                             "removed instance3"};
  EXPECT_EQ(host.debugger.log, expected);
  delete loaded.movie;
}

TEST(LoadedMovieTest, ASeekMergeTellsTheDebuggerOfClipsItBringsAndObjectsItDrops) {
  DebuggedStage d;
  StageFixture& f = d.f;
  DebuggedHost& host = d.host;
  SObject* container = d.container;
  f.place(container, 1, kCharSprite);  // instance1: not in the new frame
  f.place(container, 2, kCharSprite);  // instance2: replaced by a shape
  host.attached = true;
  f.stage->pushConstruction(container);
  f.place(container, 2, kCharShape);
  f.place(container, 3, kCharSprite);  // instance3
  EXPECT_TRUE(host.debugger.log.empty()) << "placements of an open construction wait for the merge";
  f.stage->mergeConstruction();
  const std::vector<std::string> expected = {"removed instance1", "removed instance2", "clip instance3"};
  EXPECT_EQ(host.debugger.log, expected);
  EXPECT_EQ(StageFixture::depths(*container), (std::vector<std::int32_t>{2, 3}));
}

}  // namespace
