// Tests of the barriered value setters, the player's active movie when a
// movie goes, the objects of timelines that go while values hold them, and
// the lookup of the movie a call target's code belongs to.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "older/object/barriered_setters.h"
#include "older/object/script_player_lookup.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/platform_url_stream.h"
#include "net/transport/url/url_stream_security.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "tests/older/older_fixture.h"

namespace {

using older_fixture::OlderFixture;

TEST(TimelineObjectsTest, BarrieredSetters) {
  OlderFixture f;
  auto* record = new (f.stage().fx.gc) ScriptValueRecord();
  RCScriptAtom& field = record->m_value;
  struct Case {
    double value;
    std::uint32_t kind;
  } const cases[] = {{3.0, ScriptAtom::kInt}, {std::ldexp(1.0, 30), ScriptAtom::kNumber}, {-0.5, ScriptAtom::kNumber},
                     {-268435456.0, ScriptAtom::kInt}};
  for (const Case& c : cases) {
    setDoubleWithBarrier(field, record, c.value, f.player());
    EXPECT_EQ(field.get().kind(), c.kind) << c.value;
    EXPECT_EQ(f.player().toNumber(field.get(), false), c.value) << c.value;
  }
  setIntWithBarrier(field, record, 1 << 29, f.player());
  EXPECT_EQ(field.get().kind(), ScriptAtom::kNumber);
  setIntWithBarrier(field, record, -7, f.player());
  EXPECT_EQ(field.get().intValue(), -7);

  // A null text: undefined for SWF 5, the empty string from 6 on.
  setStringWithBarrier(field, record, f.player(), nullptr, 5);
  EXPECT_TRUE(field.get().isUndefined());
  setStringWithBarrier(field, record, f.player(), nullptr, 6);
  EXPECT_EQ(f.text(field.get()), "");
  setStringWithBarrier(field, record, f.player(), "abc", 8);
  EXPECT_EQ(f.text(field.get()), "abc");

  // Objects are counted while stored.
  ScriptObject* o = f.object();
  setObjectWithBarrier(field, record, o);
  EXPECT_EQ(field.get().object(), o);
  EXPECT_EQ(o->getRefCount(), 1u);
  setObjectWithBarrier(field, record, nullptr);
  EXPECT_TRUE(field.get().isUndefined());
  EXPECT_EQ(o->getRefCount(), 0u);
}

TEST(TimelineObjectsTest, AMovieThatGoesLeavesTheRootActive) {
  OlderFixture f;
  auto* movies = dynamic_cast<CorePlayerMovies*>(f.player().movies());
  ASSERT_NE(movies, nullptr);
  auto* layer = static_cast<ScriptPlayer*>(movies->findOrCreateLevel(3, false, true));
  ASSERT_NE(layer, nullptr);

  // A value keeps the layer's timeline object while the level unloads.
  ScriptObjectBase* clip = f.model().clipObject(f.player(), layer);
  ASSERT_NE(clip, nullptr);
  clip->setMember(f.name("x"), f.integer(1), 0);
  ScriptAtom clipValue;
  clipValue.assignObject(clip);

  f.player().m_activeMovie = layer;
  f.player().m_activeMovieVersion = 9;
  f.player().m_executingMovie = layer;
  movies->unloadLevel(3);
  EXPECT_EQ(f.player().m_activeMovie, static_cast<const void*>(&f.rootMovie()));
  EXPECT_EQ(f.player().m_activeMovieVersion, f.rootMovie().swfVersion());
  EXPECT_EQ(f.player().m_executingMovie, static_cast<const void*>(&f.rootMovie()));

  // A movie destroyed outright is forgotten by its destructor.
  auto* loader = new ScriptPlayer(*movies);
  f.player().m_activeMovie = loader;
  f.player().m_executingMovie = loader;
  delete loader;
  EXPECT_EQ(f.player().m_activeMovie, static_cast<const void*>(&f.rootMovie()));
  EXPECT_EQ(f.player().m_executingMovie, static_cast<const void*>(&f.rootMovie()));

  // The object was emptied in place, not freed under the value.
  ASSERT_EQ(clipValue.referencedObject(), clip);
  EXPECT_EQ(clip->getThread(), nullptr);
  EXPECT_EQ(clip->findSlot(f.name("x"), true), nullptr);
  EXPECT_EQ(static_cast<ScriptObject*>(clip)->getPrototypeObject(), nullptr);
  clipValue.release();
}

// Every movie has its main timeline's object from its making; the object
// takes the movie's security context and SWF version once the header is
// read, so the model answers the object a clip value would have made. A
// sprite's timeline gets one only from a setter asked to create it.
TEST(TimelineObjectsTest, MoviesHaveTheirObjectFromTheStartAndTheirIdentityOnceKnown) {
  script_core_test::TestSecurityContext context;  // outlives the player
  OlderFixture f;
  ScriptObjectBase* rootObject = f.model().findClipObject(f.player(), &f.rootMovie());
  ASSERT_NE(rootObject, nullptr);
  EXPECT_EQ(rootObject->getThread(), &f.rootMovie());
  EXPECT_EQ(rootObject->threadSwfVersion(), 8);

  auto* movies = dynamic_cast<CorePlayerMovies*>(f.player().movies());
  ASSERT_NE(movies, nullptr);
  ScriptPlayer* movie = movies->newMovie();
  ASSERT_NE(movie, nullptr);
  ScriptObjectBase* object = f.model().findClipObject(f.player(), movie);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->getThread(), movie);
  EXPECT_EQ(object->getSecurityContext(), nullptr);
  movie->m_securityContext = &context;
  swfw::MovieHeader header;
  header.version = 6;
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);
  movie->pushSwfData(file.data(), std::int32_t(file.size()));
  movie->processData();
  EXPECT_EQ(f.model().findClipObject(f.player(), movie), object);
  EXPECT_EQ(object->getSecurityContext(), &context);
  EXPECT_EQ(object->threadSwfVersion(), 6);
  ScriptAtom clip;
  clip.setClip(movie, f.player());
  EXPECT_EQ(clip.referencedObject(), object);
  clip.release();

  auto sprite = std::make_unique<ScriptThread>(*movies);
  sprite->setScriptPlayer(movie, false);
  EXPECT_EQ(sprite->m_player, movie);
  sprite->setDisplayList(f.stage().stage, false);
  EXPECT_EQ(sprite->displayList(), f.stage().stage);
  sprite->setDisplayList(nullptr, true);  // no list: nothing is made
  EXPECT_EQ(f.model().findClipObject(f.player(), sprite.get()), nullptr);
  sprite->setDisplayList(f.stage().stage, true);
  ScriptObjectBase* spriteObject = f.model().findClipObject(f.player(), sprite.get());
  ASSERT_NE(spriteObject, nullptr);
  EXPECT_EQ(spriteObject->getSecurityContext(), &context) << "its movie's";
  sprite->setDisplayList(f.stage().stage, true);
  sprite->setScriptPlayer(movie, true);
  EXPECT_EQ(f.model().findClipObject(f.player(), sprite.get()), spriteObject) << "one object per timeline";
  sprite.reset();
}

// A same-host load's movie object acts for its requester: the content's
// header, read later, gives the object its version but leaves that
// context. The level loaded again (its movie reset) or taken by a new movie
// acts for its new content.
TEST(TimelineObjectsTest, ASameHostLoadsObjectKeepsTheRequestersContext) {
  script_core_test::TestSecurityContext requester, content, later;  // outlive the player
  OlderFixture f;
  CurlNetworkThread network;
  swfw::MovieHeader header;
  header.version = 6;
  swfw::TagStream tags;
  tags.add(swfw::showFrame()).add(swfw::endTag());
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);
  // Attaches a load of level 5 with the security kind, then reads the
  // content (of the content context) into the level's movie.
  auto load = [&](std::int32_t kind, ScriptSecurityContext* own) -> ScriptPlayer* {
    PlatformURLStream stream(f.stage().async, &f.player(), network);
    URLStream::Request setup;
    setup.url.resolve("http://a.example/m.swf", nullptr, false);
    setup.level = 5;
    stream.setup(setup);
    stream.m_corePlayer = &f.player();
    stream.m_security = new UrlStreamSecurity(&f.player(), &requester, kind);
    stream.attachTarget();
    ScriptPlayer* movie = stream.targetMovie();
    stream.closeOperation();
    if (movie == nullptr) return nullptr;
    movie->m_securityContext = own;
    movie->pushSwfData(file.data(), std::int32_t(file.size()));
    movie->processData();
    EXPECT_TRUE(movie->m_headerChecked);
    return movie;
  };
  auto objectOf = [&](ScriptPlayer* movie) { return f.model().findClipObject(f.player(), movie); };

  ScriptPlayer* movie = load(UrlStreamSecurity::kSameHost, &content);
  ASSERT_NE(movie, nullptr);
  ScriptObjectBase* object = objectOf(movie);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->getSecurityContext(), &requester);
  EXPECT_EQ(object->threadSwfVersion(), 6);

  ASSERT_EQ(load(UrlStreamSecurity::kSameHostOlder, &later), movie) << "the level's movie, reset";
  EXPECT_EQ(objectOf(movie), object);
  EXPECT_EQ(object->getSecurityContext(), &later);

  // A level movie kept by a holder leaves the level; a new one takes it.
  ASSERT_EQ(load(UrlStreamSecurity::kSameHost, &content), movie);
  ScriptPlayerHandle* handle = movie->getHandle();
  handle->keep();
  ScriptPlayer* replaced = load(UrlStreamSecurity::kSameHostOlder, &later);
  ASSERT_NE(replaced, nullptr);
  EXPECT_NE(replaced, movie);
  EXPECT_EQ(objectOf(replaced)->getSecurityContext(), &later);
  handle->unkeep();
}

TEST(ScriptPlayerLookupTest, CodeInsideLoadedData) {
  OlderFixture f;
  ScriptPlayer& root = f.rootMovie();
  const std::uint8_t* start = root.buffer();
  ASSERT_NE(start, nullptr);
  ASSERT_GT(root.m_bytesLoaded, 2);
  struct Case {
    const char* label;
    std::ptrdiff_t offset;
    std::uint8_t flags;
    bool found;
  } const cases[] = {{"first data byte", 0, 0, false},
                     {"one byte on", 1, 0, true},
                     {"last byte", root.m_bytesLoaded - 1, 0, true},
                     {"just past the end", root.m_bytesLoaded, 0, false},
                     {"flagged target", 1, 1, false}};
  for (const Case& c : cases) {
    const ScriptCallTarget target{c.flags, start + c.offset, nullptr};
    EXPECT_EQ(findScriptPlayerForTarget(f.player(), &target), c.found ? &root : nullptr) << c.label;
  }
  EXPECT_EQ(findScriptPlayerForTarget(f.player(), nullptr), nullptr);
  const ScriptCallTarget nothing{0, nullptr, nullptr};
  EXPECT_EQ(findScriptPlayerForTarget(f.player(), &nothing), nullptr);

  // While the global objects are built every lookup is null.
  const ScriptCallTarget inside{0, start + 1, nullptr};
  f.player().m_buildingGlobals = true;
  EXPECT_EQ(findScriptPlayerForTarget(f.player(), &inside), nullptr);
  f.player().m_buildingGlobals = false;
}

TEST(ScriptPlayerLookupTest, TheActiveMovieWinsATie) {
  OlderFixture f;
  auto* movies = dynamic_cast<CorePlayerMovies*>(f.player().movies());
  ASSERT_NE(movies, nullptr);
  ScriptPlayer& root = f.rootMovie();
  // A second movie reading the root's buffer holds the same addresses.
  ScriptPlayer* other = movies->newMovie();
  ASSERT_NE(other, nullptr);
  root.shareBufferWith(*other);
  other->m_bytesLoaded = root.m_bytesLoaded;
  ASSERT_EQ(other->buffer(), root.buffer());
  const std::uint8_t* code = root.buffer() + 1;

  f.player().m_activeMovie = other;
  const ScriptCallTarget rootTarget{0, code, &root};
  EXPECT_EQ(findScriptPlayerForTarget(f.player(), &rootTarget), other);
  f.player().m_activeMovie = &root;
  const ScriptCallTarget otherTarget{0, code, other};
  EXPECT_EQ(findScriptPlayerForTarget(f.player(), &otherTarget), &root);
  // Without an active movie the target's own movie comes first.
  f.player().m_activeMovie = nullptr;
  EXPECT_EQ(findScriptPlayerForTarget(f.player(), &otherTarget), other);
}

}  // namespace
