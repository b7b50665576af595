// The player's movies by level on a stage: unloading them all, layers, the
// loader movies and their load targets, and "$version".
#include <memory>
#include <string>

#include "older/older_model.h"
#include "gc/system_alloc.h"
#include "player/swf/movie_loaders.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/core/security_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace {

using namespace timeline_test;
using swfw::PlaceObject;
using swfw::TagStream;

// declared: the file's attributes say ActionScript 3 (read with the header).
std::vector<std::uint8_t> twoClipMovie(bool actionScript3, bool declared = false) {
  TagStream sprite;
  sprite.add(swfw::showFrame()).add(swfw::endTag());
  TagStream tags;
  if (declared) tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::defineSprite(2, sprite));
  for (std::uint16_t depth : {1, 2}) {
    PlaceObject place;
    place.depth = depth;
    place.characterId = 2;
    place.name = "clip" + std::to_string(depth);
    tags.add(swfw::placeObject2(place));
  }
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = actionScript3 ? 10 : 8;
  std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);
  return file;
}

struct LevelStage {
  explicit LevelStage(bool actionScript3 = false, bool declared = false, const std::vector<std::uint8_t>& file = {})
      : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.load(file.empty() ? twoClipMovie(actionScript3, declared) : file);
    f.movie().m_isActionScript3 = actionScript3;
  }
  ~LevelStage() {
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
  // A clip reference to the timeline's object.
  ScriptAtom clipValue(ScriptThread* timeline) {
    ScriptAtom value;
    value.setObject(model->clipObject(*f.player, timeline));
    return value;
  }
  std::unique_ptr<Dud1Model> model;
  PlaybackFixture f;
};

TEST(MovieLevelsTest, UnloadingGivesActionScript3AFreshRoot) {
  LevelStage s(true);
  ScriptPlayer* oldRoot = &s.f.movie();
  ASSERT_NE(s.f.at(1), nullptr);
  ScriptPlayer* layer = s.f.movies->newLayerMovie(3);
  EXPECT_EQ(s.f.movies->findLayer(3), layer);
  EXPECT_EQ(s.f.movies->findLayer(4), nullptr);
  EXPECT_TRUE(layer->m_levelMovie);
  s.f.player->m_pointerHidden = true;

  s.f.movies->unloadAllMovies();
  ScriptPlayer& root = s.f.movie();
  EXPECT_NE(&root, oldRoot);
  EXPECT_EQ(root.m_totalLength, -1);
  EXPECT_EQ(s.f.stage->rootMovie(), &root);
  EXPECT_EQ(root.rootObject(), s.f.stage->root());
  EXPECT_EQ(s.f.stage->root()->firstChild(), nullptr);
  EXPECT_EQ(s.f.player->m_activeMovie, static_cast<const void*>(&root));
  EXPECT_EQ(s.f.movies->layers(), nullptr);
  EXPECT_FALSE(s.f.player->m_pointerHidden);
  EXPECT_EQ(s.f.movies->levelRoot(0), &root);
  EXPECT_EQ(s.f.movies->levelRoot(3), nullptr);
  // The fresh root plays a new movie.
  s.f.load(twoClipMovie(false));
  EXPECT_NE(s.f.at(2), nullptr);
}

// Older-model content shows its main timeline on the stage's root; newer-
// model content gives the root up (to the Stage) and shows it in a root
// clip of its own at depth 0 below it, again after an unload.
TEST(MovieLevelsTest, ANewerModelRootMovieShowsInARootClipBelowTheStagesRoot) {
  {
    LevelStage s(false);
    EXPECT_EQ(s.f.movie().rootObject(), s.f.stage->root());
    EXPECT_EQ(s.f.stage->root()->m_thread, &s.f.movie());
  }
  LevelStage s(true, true);
  for (int load = 0; load < 2; ++load) {
    ScriptPlayer& root = s.f.movie();
    SObject* clip = root.rootObject();
    ASSERT_NE(clip, nullptr) << load;
    EXPECT_NE(clip, s.f.stage->root());
    EXPECT_EQ(clip->parent(), s.f.stage->root());
    EXPECT_EQ(clip->m_depth, 0);
    EXPECT_EQ(clip->m_characterType, kCharRootClip);
    EXPECT_EQ(clip->m_character->id, ScriptPlayer::kRootClipCharacterId);
    EXPECT_EQ(clip->m_thread, &root);
    EXPECT_EQ(s.f.stage->root()->m_thread, nullptr);
    EXPECT_EQ(s.f.stage->rootMovie(), &root) << "the stage keeps its root movie";
    EXPECT_NE(s.f.at(1), nullptr) << "the timeline places into its root clip";
    EXPECT_NE(s.f.at(2), nullptr);
    s.f.movies->unloadAllMovies();
    EXPECT_EQ(s.f.stage->root()->firstChild(), nullptr) << "the root clip went with its movie";
    EXPECT_EQ(s.f.movie().rootObject(), s.f.stage->root()) << "a fresh root starts on the stage's root";
    s.f.load(twoClipMovie(true, true));
  }
}

TEST(MovieLevelsTest, UnloadingKeepsOtherRoots) {
  {
    LevelStage s(false);
    ScriptPlayer* root = &s.f.movie();
    s.f.movies->unloadAllMovies();
    EXPECT_EQ(&s.f.movie(), root);  // an older-model root is kept
    EXPECT_EQ(root->m_totalLength, -1);
    EXPECT_EQ(s.f.stage->root()->firstChild(), nullptr);
  }
  {
    LevelStage s(true);
    ScriptPlayer* root = &s.f.movie();
    s.f.player->m_closing = true;  // shutting down: no fresh root
    s.f.movies->unloadAllMovies();
    EXPECT_EQ(&s.f.movie(), root);
    EXPECT_EQ(root->m_totalLength, -1);
    s.f.player->m_closing = false;
  }
}

// A movie the player core loads into a clip shows its root inside that
// clip; the clip's next load takes the same movie (its earlier root leaves
// the clip); once the clip has gone the movie shows nowhere, and a reset
// deletes it.
TEST(MovieLevelsTest, AMovieLoadedIntoAClipShowsInsideIt) {
  LevelStage s;
  SObject* holder = s.f.at(1);
  ASSERT_NE(holder, nullptr);
  ScriptThread* clip = holder->thread();
  ASSERT_NE(clip, nullptr);
  const std::vector<std::uint8_t> file = twoClipMovie(false);
  auto load = [&](ScriptPlayer& movie) {
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    movie.processData();
    if (movie.rootObject() == nullptr) static_cast<void>(movie.gotoFrame(0, false));
  };
  ScriptPlayer* movie = s.f.movies->newMovieForObject(*clip);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->m_rootPlacement, ScriptPlayer::RootPlacement::kInTargetClip);
  load(*movie);
  SObject* root = movie->rootObject();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->parent(), holder) << "shown inside the clip, not on the stage";
  EXPECT_EQ(root->m_thread, movie);
  ASSERT_NE(root->firstChild(), nullptr) << "the movie's own clips are placed in its root";

  EXPECT_EQ(s.f.movies->newMovieForObject(*clip), movie);
  EXPECT_EQ(movie->rootObject(), nullptr);
  EXPECT_EQ(holder->firstChild(), nullptr) << "the earlier content left the clip";
  load(*movie);
  ASSERT_NE(movie->rootObject(), nullptr);

  // The clip goes: the movie's root goes with it, and nothing shows again.
  ASSERT_TRUE(DisplayList::removeObject(*s.f.player, s.f.rootClip(), 1, nullptr));
  EXPECT_EQ(movie->rootObject(), nullptr);
  static_cast<void>(movie->gotoFrame(0, true));
  EXPECT_EQ(movie->rootObject(), nullptr);
  EXPECT_EQ(s.f.movies->loaderMovies().size(), 1u);
  s.f.movies->unloadAllMovies();
  EXPECT_TRUE(s.f.movies->loaderMovies().empty());
}

// A movie whose data holders still read (text lines drawing with its fonts)
// is not cleared for the next load into its clip, nor when the clip is
// unloaded: it retires whole, and a new movie takes the clip.
TEST(MovieLevelsTest, AKeptLoaderMovieRetiresInsteadOfBeingReset) {
  LevelStage s;
  SObject* holder = s.f.at(1);
  ASSERT_NE(holder, nullptr);
  ScriptThread* clip = holder->thread();
  const std::vector<std::uint8_t> file = twoClipMovie(false);
  auto load = [&](ScriptPlayer& movie) {
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    movie.processData();
    if (movie.rootObject() == nullptr) static_cast<void>(movie.gotoFrame(0, false));
  };
  for (const bool byUnload : {false, true}) {
    SCOPED_TRACE(byUnload ? "unloadClipForRequest" : "newMovieForObject");
    ScriptPlayer* movie = s.f.movies->newMovieForObject(*clip);
    ASSERT_NE(movie, nullptr);
    load(*movie);
    ASSERT_NE(movie->findCharacter(2), nullptr);
    ScriptPlayerHandle* handle = movie->getHandle();
    handle->keep();
    ScriptPlayer* next = nullptr;
    if (byUnload) {
      s.f.player->unloadClipForRequest(s.model->clipObject(*s.f.player, clip), true);
      EXPECT_TRUE(s.f.movies->loaderMovies().empty());
    } else {
      next = s.f.movies->newMovieForObject(*clip);
      EXPECT_NE(next, movie);
      ASSERT_EQ(s.f.movies->loaderMovies().size(), 1u);
      EXPECT_EQ(s.f.movies->loaderMovies()[0].get(), next);
    }
    EXPECT_EQ(holder->firstChild(), nullptr) << "the earlier content left the clip";
    ASSERT_EQ(s.f.movies->retiredMovieCount(), 1u);
    EXPECT_NE(movie->findCharacter(2), nullptr) << "its characters stay while kept";
    s.f.movies->advanceTimelines(nullptr);
    EXPECT_EQ(s.f.movies->retiredMovieCount(), 1u);
    handle->unkeep();
    s.f.movies->advanceTimelines(nullptr);
    EXPECT_EQ(s.f.movies->retiredMovieCount(), 0u);
    if (next != nullptr) s.f.player->unloadClipForRequest(s.model->clipObject(*s.f.player, clip), true);
  }
}

TEST(MovieLevelsTest, LoaderMoviesHoldTheirTargets) {
  LevelStage s;
  PlayerScriptCore& core = *s.f.player;
  ScriptObjectBase* target = core.newScriptObject(nullptr);
  target->incrementRef();
  const std::uint32_t before = target->getRefCount();
  ScriptAtom value;
  value.setObject(target);

  std::unique_ptr<ScriptPlayer> plain(s.f.movies->newScriptPlayer(value));
  EXPECT_EQ(plain->loadTargetValue(), value);
  EXPECT_EQ(target->getRefCount(), before + 1);
  plain->setLoadTargetValue(value);  // the same value is not stored again
  EXPECT_EQ(target->getRefCount(), before + 1);
  s.f.fx.gc->collect();
  EXPECT_EQ(plain->loadTargetValue().object(), target);
  plain.reset();
  EXPECT_EQ(target->getRefCount(), before);

  std::unique_ptr<NetStreamFileLoader> stream(s.f.movies->newNetStreamFileLoader(value));
  EXPECT_EQ(stream->loadTargetValue(), value);
  stream.reset();
  std::unique_ptr<ScriptPlayer> none(s.f.movies->newScriptPlayer(ScriptAtom()));
  EXPECT_TRUE(none->loadTargetValue().isUndefined());
  none.reset();
  std::unique_ptr<ApplicationLoader> application(s.f.movies->newApplicationLoader(4));
  EXPECT_EQ(application->m_kind, 4);
  target->decrementRef();
}

TEST(MovieLevelsTest, DebugInfoLoadersShareTheMovieHandle) {
  LevelStage s;
  ScriptThread* clip1 = s.f.at(1)->thread();
  ScriptThread* clip2 = s.f.at(2)->thread();
  ASSERT_NE(clip1, nullptr);
  ASSERT_NE(clip2, nullptr);
  ScriptPlayerHandle* handle = s.f.movie().getHandle();
  const std::int32_t before = handle->count;
  std::unique_ptr<DebugInfoLoader> first(s.f.movies->newDebugInfoLoader(s.clipValue(clip1)));
  std::unique_ptr<DebugInfoLoader> second(s.f.movies->newDebugInfoLoader(s.clipValue(clip2)));
  EXPECT_EQ(first->debuggedMovie(), handle);
  EXPECT_EQ(second->debuggedMovie(), handle);
  EXPECT_EQ(handle->count, before + 2);
  // A target that names no timeline: no handle.
  ScriptAtom number;
  number.setInt(3, *s.f.player);
  std::unique_ptr<DebugInfoLoader> plain(s.f.movies->newDebugInfoLoader(number));
  EXPECT_EQ(plain->debuggedMovie(), nullptr);
  first.reset();
  second.reset();
  EXPECT_EQ(handle->count, before);
}

TEST(MovieLevelsTest, VersionVariable) {
  LevelStage s;
  s.f.movies->setVersionVariable(s.f.movie());
  ScriptObjectBase* root = s.model->clipObject(*s.f.player, &s.f.movie());
  ScriptSlot* slot = root->findSlot(s.f.player->names().constant("$version"), true);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(script_core_test::atomText(slot->m_value.get()), std::string("IOS ") + CorePlayer::kProductVersion);
}

// A request with an empty URL unloads what it names: level 0 resets the
// player, another level's movie goes (the rest stay), a clip loses the
// movie an earlier load put in it but stays itself.
TEST(MovieLevelsTest, EmptyRequestsUnloadLevelsAndClips) {
  LevelStage s;
  ScriptThread* three = s.f.player->findOrCreateLevel(3, false, true);
  ScriptThread* five = s.f.player->findOrCreateLevel(5, false, true);
  ASSERT_NE(three, nullptr);
  ASSERT_NE(five, nullptr);
  s.f.player->unloadLevelForRequest(4);  // nothing there
  s.f.player->unloadLevelForRequest(3);
  EXPECT_EQ(s.f.movies->levelRoot(3), nullptr);
  EXPECT_EQ(s.f.movies->levelRoot(5), five);
  EXPECT_NE(s.f.at(1), nullptr) << "the root movie keeps its content";

  SObject* holder = s.f.at(1);
  ASSERT_NE(holder, nullptr);
  ScriptThread* clip = holder->thread();
  ASSERT_NE(clip, nullptr);
  ScriptPlayer* movie = s.f.movies->newMovieForObject(*clip);
  ASSERT_NE(movie, nullptr);
  const std::vector<std::uint8_t> file = twoClipMovie(false);
  movie->pushSwfData(file.data(), std::int32_t(file.size()));
  movie->processData();
  if (movie->rootObject() == nullptr) static_cast<void>(movie->gotoFrame(0, false));
  ASSERT_NE(holder->firstChild(), nullptr);
  s.f.player->unloadClipForRequest(s.model->clipObject(*s.f.player, clip), true);
  EXPECT_EQ(holder->firstChild(), nullptr) << "the loaded content left the clip";
  EXPECT_EQ(movie->rootObject(), nullptr);
  EXPECT_EQ(s.f.at(1), holder) << "the clip itself stays";
  EXPECT_FALSE(clip->m_flags & ScriptThread::kPlaying) << "and stops";
  s.f.player->unloadClipForRequest(nullptr, false);

  // A level's main timeline named as a clip stands for the level: kept for
  // a load that follows, gone when none does.
  ScriptObjectBase* fiveObject = s.model->clipObject(*s.f.player, five);
  s.f.player->unloadClipForRequest(fiveObject, true);
  EXPECT_EQ(s.f.movies->levelRoot(5), five);
  s.f.player->unloadClipForRequest(fiveObject, false);
  EXPECT_EQ(s.f.movies->levelRoot(5), nullptr);

  s.f.player->m_hasContent = true;
  s.f.player->unloadLevelForRequest(0);
  EXPECT_EQ(s.f.at(1), nullptr) << "level 0 resets the player";
}

// A clip a load replaces loses its own objects and stops: looping round
// its frames does not place them again.
TEST(MovieLevelsTest, AnUnloadedClipLosesItsOwnObjectsAndStops) {
  TagStream sprite;
  PlaceObject inner;
  inner.depth = 1;
  inner.characterId = 3;
  sprite.add(swfw::placeObject2(inner)).add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  TagStream tags;
  tags.add(rectangleShape(3)).add(swfw::defineSprite(2, sprite));
  PlaceObject place;
  place.depth = 1;
  place.characterId = 2;
  tags.add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  LevelStage s(false, false, swfw::writeSwf(header, tags));
  SObject* holder = s.f.at(1);
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(holder->firstChild(), nullptr) << "the clip's own rectangle";
  ScriptThread* clip = holder->thread();
  ASSERT_NE(clip, nullptr);
  s.f.player->unloadClipForRequest(s.model->clipObject(*s.f.player, clip), true);
  EXPECT_EQ(holder->firstChild(), nullptr);
  for (int frame = 0; frame < 4; ++frame) s.f.movies->advanceTimelines(nullptr);
  EXPECT_EQ(holder->firstChild(), nullptr) << "nothing placed again";
  EXPECT_EQ(s.f.at(1), holder);
}

// The string value of an object's member; "<none>" without one.
std::string memberText(PlayerScriptCore& core, ScriptObjectBase* object, const char* name) {
  ScriptAtom key;
  core.newStringAtom(key, name);
  ScriptSlot* slot = object->findSlot(key, true);
  if (slot == nullptr) return "<none>";
  char* text = slot->m_value.get().toNewCString();
  std::string out = text != nullptr ? text : "";
  Vxgc::systemFree(text);
  return out;
}

// Variables loaded for a clip's path reach that clip; for a level (also
// through a path that names only the level) the level's movie, made with
// an empty root clip when the level is empty; a path that names nothing
// takes nothing. Text for an object without "onData" is dropped quietly.
TEST(MovieLevelsTest, LoadedVariablesReachTheirClipOrLevel) {
  LevelStage s;
  const std::string data = "a=1&b=hello%20x";
  auto load = [&](const LoadTarget& target, const ScriptAtom& value = ScriptAtom()) {
    ScriptPlayer* loader = s.f.movies->newDataLoader(value, target);
    loader->streamData(reinterpret_cast<const std::uint8_t*>(data.data()), std::int32_t(data.size()));
    static_cast<void>(loader->finishStream(true, 8));
  };
  ScriptThread* clip = s.f.at(1)->thread();
  ASSERT_NE(clip, nullptr);
  std::string path;
  ASSERT_TRUE(s.model->clipTargetPath(*s.f.player, clip, '.', path));
  load({LoadTarget::Kind::kPath, nullptr, path, 0});
  ScriptObjectBase* object = s.model->clipObject(*s.f.player, clip);
  EXPECT_EQ(memberText(*s.f.player, object, "a"), "1");
  EXPECT_EQ(memberText(*s.f.player, object, "b"), "hello x");

  load({LoadTarget::Kind::kLevel, nullptr, "", 5});
  ScriptThread* five = s.f.movies->levelRoot(5);
  ASSERT_NE(five, nullptr);
  ASSERT_NE(five->rootObject(), nullptr) << "an empty root clip holds them";
  EXPECT_EQ(five->rootObject()->m_depth, 5);
  EXPECT_EQ(memberText(*s.f.player, s.model->clipObject(*s.f.player, five), "b"), "hello x");

  load({LoadTarget::Kind::kPath, nullptr, "_level7", 0});
  ScriptThread* seven = s.f.movies->levelRoot(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(memberText(*s.f.player, s.model->clipObject(*s.f.player, seven), "a"), "1");

  load({LoadTarget::Kind::kPath, nullptr, "/nowhere", 0});
  EXPECT_EQ(memberText(*s.f.player, s.model->clipObject(*s.f.player, &s.f.movie()), "a"), "<none>");
  // A clip that has gone since the request does not hand its variables to
  // the level its path starts at, nor make that level.
  for (const char* gone : {"_level0.gone", "_level0.5"}) {
    load({LoadTarget::Kind::kPath, nullptr, gone, 0});
    EXPECT_EQ(memberText(*s.f.player, s.model->clipObject(*s.f.player, &s.f.movie()), "a"), "<none>") << gone;
  }
  load({LoadTarget::Kind::kPath, nullptr, "_level9.gone", 0});
  EXPECT_EQ(s.f.movies->levelRoot(9), nullptr);

  ScriptObjectBase* plain = s.model->createScriptObject(*s.f.player, nullptr);
  ScriptAtom value;
  value.setObject(plain);
  load({LoadTarget::Kind::kObject, plain, "", 0}, value);
  EXPECT_EQ(memberText(*s.f.player, plain, "a"), "<none>") << "text is no variables";
}

// A clip a script took off the display list lives on with its timeline,
// which keeps playing and naming the movie that placed it: that level's
// unload must leave the movie to it (and a new load into the level gets a
// movie of its own).
TEST(MovieLevelsTest, AClipTakenOutOfAnUnloadedLevelPlaysOn) {
  LevelStage s;
  auto* three = dynamic_cast<ScriptPlayer*>(s.f.player->findOrCreateLevel(3, false, true));
  ASSERT_NE(three, nullptr);
  const std::vector<std::uint8_t> file = twoClipMovie(false);
  auto load = [&](ScriptPlayer& movie) {
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    movie.processData();
    if (movie.rootObject() == nullptr) static_cast<void>(movie.gotoFrame(0, false));
  };
  load(*three);
  ASSERT_NE(three->rootObject(), nullptr);
  SObject* clip = three->rootObject()->firstChild();
  ASSERT_NE(clip, nullptr);
  ScriptThread* timeline = clip->thread();
  ASSERT_NE(timeline, nullptr);
  ASSERT_TRUE(DisplayList::removeChild(*s.f.player, *clip, false));
  ScriptPlayerHandle* handle = three->getHandle();
  handle->addRef();

  s.f.player->unloadLevelForRequest(3);
  EXPECT_EQ(s.f.movies->levelRoot(3), nullptr);
  EXPECT_EQ(handle->player, nullptr) << "loads still under way let go of the movie";
  handle->release();
  for (int frame = 0; frame < 3; ++frame) s.f.movies->advanceTimelines(nullptr);
  EXPECT_EQ(clip->thread(), timeline);
  EXPECT_GT(clip->swfVersion(), 0);

  auto* again = dynamic_cast<ScriptPlayer*>(s.f.player->findOrCreateLevel(3, false, true));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(s.f.movies->levelRoot(3), again);
  EXPECT_NE(again, three);
  load(*again);
  EXPECT_NE(again->rootObject(), nullptr);
  s.f.movies->advanceTimelines(nullptr);
  EXPECT_EQ(timeline->m_player, three);
  clip->destroy();
  s.f.player->unloadLevelForRequest(3);
  s.f.movies->unloadAllMovies();
  EXPECT_EQ(s.f.movies->levelRoot(3), nullptr);
}

// A clip whose sprite shows a red rectangle and plays two frames.
std::vector<std::uint8_t> heldClipMovie() {
  TagStream sprite;
  PlaceObject shape;
  shape.depth = 1;
  shape.characterId = 1;
  sprite.add(swfw::placeObject2(shape)).add(swfw::showFrame()).add(swfw::showFrame()).add(swfw::endTag());
  TagStream tags;
  tags.add(rectangleShape(1)).add(swfw::defineSprite(2, sprite));
  PlaceObject place;
  place.depth = 1;
  place.characterId = 2;
  place.name = "clip1";
  tags.add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  return swfw::writeSwf(header, tags);
}

// A reset unloads every movie, but a clip a script took off the display
// list (and holds) lives on: its timeline keeps playing frames of the movie
// that placed it and its shape draws a character of that movie. The movie
// stays whole until the clip goes, then it is freed with the timeline; a
// clip still held when the player goes outlives it safely. Both a newer-
// model root (replaced by a fresh one on reset) and an older-model level.
TEST(MovieLevelsTest, AClipTakenOutOfTheMoviesLivesThroughAReset) {
  for (const bool rootClip : {true, false}) {
    for (const bool heldAtTeardown : {false, true}) {
      SCOPED_TRACE(std::string(rootClip ? "root" : "level") + (heldAtTeardown ? ", held at teardown" : ""));
      const std::vector<std::uint8_t> file = heldClipMovie();
      LevelStage s(rootClip, false, file);
      ScriptPlayer* movie = &s.f.movie();
      if (!rootClip) {
        movie = dynamic_cast<ScriptPlayer*>(s.f.player->findOrCreateLevel(3, false, true));
        ASSERT_NE(movie, nullptr);
        movie->pushSwfData(file.data(), std::int32_t(file.size()));
        movie->processData();
        if (movie->rootObject() == nullptr) static_cast<void>(movie->gotoFrame(0, false));
      }
      ASSERT_NE(movie->rootObject(), nullptr);
      SObject* clip = movie->rootObject()->firstChild();
      ASSERT_NE(clip, nullptr);
      ScriptThread* timeline = clip->thread();
      ASSERT_NE(timeline, nullptr);
      ASSERT_NE(clip->firstChild(), nullptr) << "the sprite shows its shape";
      ASSERT_TRUE(DisplayList::removeChild(*s.f.player, *clip, false));

      s.f.movies->unloadAllMovies();
      EXPECT_EQ(s.f.movies->levelRoot(3), nullptr);
      for (int frame = 0; frame < 3; ++frame) s.f.movies->advanceTimelines(nullptr);
      EXPECT_EQ(clip->thread(), timeline);
      EXPECT_EQ(timeline->m_player, movie);
      EXPECT_GT(clip->swfVersion(), 0);
      SRECT bounds;
      clip->getBoundsInWorld(bounds, false, false);
      EXPECT_EQ(bounds.xmax - bounds.xmin, 200) << "the shape still draws its movie's rectangle";
      EXPECT_EQ(bounds.ymax - bounds.ymin, 100);
      EXPECT_EQ(s.f.movies->retiredMovieCount(), 1U);

      if (heldAtTeardown) {
        // The movies go before the clip (and before the player, which the
        // clip needs to go).
        s.f.timeline.reset();
        delete s.f.stage;
        s.f.stage = nullptr;
        s.f.movies.reset();
        clip->removeAllChildren();
        clip->destroy();
        continue;
      }
      clip->removeAllChildren();
      clip->destroy();
      s.f.movies->advanceTimelines(nullptr);
      EXPECT_EQ(s.f.movies->retiredMovieCount(), 0U) << "the movie goes with the last timeline naming it";
      s.f.load(file);
      s.f.movies->advanceTimelines(nullptr);
    }
  }
}

// A context that reaches every other but one.
class RefusingContext : public security_test::SandboxContext {
 public:
  explicit RefusingContext(ScriptSecurityContext* refused)
      : SandboxContext(ScriptSecurityContext::kRemote, "http://a.example/a.swf"), refused(refused) {}
  bool canAccess(ScriptSecurityContext* other, bool) override { return other != refused; }
  ScriptSecurityContext* refused;
};

// Variables go only where the load's requester may reach when they arrive:
// the clip its path names, or the level's movie, may by then be content of
// a domain that does not let it in.
TEST(MovieLevelsTest, LoadedVariablesStayOutOfContentTheRequesterCannotReach) {
  LevelStage s;
  security_test::SandboxContext other(ScriptSecurityContext::kRemote, "http://b.example/b.swf");
  RefusingContext requester(&other);
  security_test::SandboxContext friendly(ScriptSecurityContext::kRemote, "http://c.example/c.swf");
  auto load = [&](const LoadTarget& target, const std::string& data = "a=1",
                  ScriptSecurityContext* dataContext = nullptr) {
    ScriptPlayer* loader = s.f.movies->newDataLoader(ScriptAtom(), target);
    loader->m_requesterContext = &requester;
    loader->m_securityContext = dataContext;
    loader->streamData(reinterpret_cast<const std::uint8_t*>(data.data()), std::int32_t(data.size()));
    static_cast<void>(loader->finishStream(true, 8));
  };
  for (ScriptSecurityContext* owner : {static_cast<ScriptSecurityContext*>(&other),
                                       static_cast<ScriptSecurityContext*>(&friendly)}) {
    const bool reached = owner == &friendly;
    ScriptThread* clip = s.f.at(owner == &other ? 1 : 2)->thread();
    ASSERT_NE(clip, nullptr);
    ScriptObjectBase* object = s.model->clipObject(*s.f.player, clip);
    object->setSecurityContext(owner);
    std::string path;
    ASSERT_TRUE(s.model->clipTargetPath(*s.f.player, clip, '.', path));
    load({LoadTarget::Kind::kPath, nullptr, path, 0});
    EXPECT_EQ(memberText(*s.f.player, object, "a"), reached ? "1" : "<none>") << path;

    const std::int32_t level = owner == &other ? 3 : 4;
    auto* movie = dynamic_cast<ScriptPlayer*>(s.f.movies->findOrCreateLevel(level, true, true));
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->ensureRootClip());
    ScriptObjectBase* root = s.model->clipObject(*s.f.player, movie);
    ASSERT_NE(root, nullptr);
    root->setSecurityContext(owner);
    load({LoadTarget::Kind::kPath, nullptr, "_level" + std::to_string(level), 0});
    EXPECT_EQ(memberText(*s.f.player, root, "a"), reached ? "1" : "<none>") << "path of level " << level;
    load({LoadTarget::Kind::kLevel, nullptr, "", level});
    EXPECT_EQ(memberText(*s.f.player, root, "a"), reached ? "1" : "<none>") << "level " << level;
  }
  // An empty level takes the rights of the data's host with the first
  // variables; more from that host still reach it.
  load({LoadTarget::Kind::kLevel, nullptr, "", 6}, "a=1", &other);
  ScriptThread* six = s.f.movies->levelRoot(6);
  ASSERT_NE(six, nullptr);
  ScriptObjectBase* sixObject = s.model->clipObject(*s.f.player, six);
  EXPECT_EQ(sixObject->getSecurityContext(), &other);
  load({LoadTarget::Kind::kLevel, nullptr, "", 6}, "a=2", &other);
  EXPECT_EQ(memberText(*s.f.player, sixObject, "a"), "2");
  // A level whose movie loads content of a domain the requester cannot
  // reach (its header not read yet) is that content's already.
  auto* loading = dynamic_cast<ScriptPlayer*>(s.f.movies->findOrCreateLevel(7, true, true));
  ASSERT_NE(loading, nullptr);
  loading->m_securityContext = &other;
  load({LoadTarget::Kind::kLevel, nullptr, "", 7});
  ScriptObjectBase* sevenObject = s.model->findClipObject(*s.f.player, loading);
  ASSERT_NE(sevenObject, nullptr);
  EXPECT_EQ(memberText(*s.f.player, sevenObject, "a"), "<none>");
  EXPECT_EQ(sevenObject->getSecurityContext(), &other);
}

TEST(MovieLevelsTest, FindOrCreateLevel) {
  LevelStage s;
  ScriptThread* three = s.f.player->findOrCreateLevel(3, false, false);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->m_level, 3);
  EXPECT_EQ(s.f.movies->levelRoot(3), three);
  EXPECT_EQ(s.f.player->findOrCreateLevel(3, true, false), three) << "found again";
  EXPECT_EQ(s.f.player->findOrCreateLevel(0x7EFFFFFD, false, false), nullptr) << "the player's own levels";
  EXPECT_NE(s.f.player->findOrCreateLevel(0x7EFFFFFD, false, true), nullptr);
  // Level 0 with its content kept is the root movie as it is.
  s.f.player->m_hasContent = true;
  EXPECT_EQ(s.f.player->findOrCreateLevel(0, true, false), &s.f.movie());
  EXPECT_NE(s.f.at(1), nullptr);
  s.f.movies->unloadAllMovies();
  EXPECT_EQ(s.f.movies->levelRoot(3), nullptr) << "level movies go with the rest";
}

}  // namespace
