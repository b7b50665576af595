// The movie a load of the player core goes to: each kind of request finds
// or makes its movie in the player's movie layer when it opens (a level's,
// the root, a movie shown in a clip or sprite, a data loader, a plain
// movie; none for unknown paths and targets that have gone) and feeds it the
// file (read here from a local file, no server needed); the movie's URL
// records, the requester recorded once by the final URL check, and the
// movie's side of a pending access decision (goOn).
#include "net/transport/url/platform_url_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gc/gc_roots.h"
#include "net/transport/url/http_headers.h"
#include "net/transport/url/player_url_stream_maker.h"
#include "net/transport/url/url_stream_security.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_base.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/security_test_support.h"
#include "tests/player/swf/headless_player.h"
#include "tests/render/image/test_jpeg_writer.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using SC = ScriptSecurityContext;

// A clip's script object as the test model makes it: it knows its timeline.
class ClipObject final : public ScriptObjectBase {
 public:
  ClipObject(PlayerScriptCore* player, ScriptThread* thread) : ScriptObjectBase(player), thread(thread) {}
  ScriptThread* getThread() const override { return thread; }
  ScriptSlot* findSlot(const ScriptAtom&, bool) override { return nullptr; }
  ScriptObjectBase* getPrototypeObject() override { return nullptr; }
  bool setMember(const ScriptAtom&, const ScriptAtom&, std::uint32_t) override { return false; }
  void appendElement(const ScriptAtom&) override {}
  void setAccessor(const ScriptAtom&, const ScriptAtom&, const ScriptAtom&, std::uint32_t) override {}
  ScriptThread* thread;
};

// The older model as far as target lookups need it: clips by path (paths
// maps each path text to its clip) and one counted object per clip (every
// movie gets one when it is made), held for the collector as the real
// model holds them.
class ClipModel final : public OlderScriptModel {
 public:
  ~ClipModel() override {
    root.reset();
    for (auto& entry : objects) entry.second->decrementRef();
  }
  ScriptObjectBase* createScriptObject(PlayerScriptCore&, ScriptObjectBase*) override { return nullptr; }
  ScriptObjectBase* createArrayObject(PlayerScriptCore&) override { return nullptr; }
  ScriptObjectBase* clipObject(PlayerScriptCore& player, ScriptThread* thread) override {
    if (thread == nullptr) return nullptr;
    ClipObject*& object = objects[thread];
    if (object == nullptr) {
      object = new (player.collector()) ClipObject(&player, thread);
      object->incrementRef();
      reachable.push_back(object);
      root = std::make_unique<Vxgc::GCRoot>(player.collector(), reachable.data(),
                                            reachable.size() * sizeof(ClipObject*));
    }
    return object;
  }
  ScriptObjectBase* findClipObject(PlayerScriptCore&, ScriptThread* thread) override {
    auto found = objects.find(thread);
    return found != objects.end() ? found->second : nullptr;
  }
  ScriptObjectBase* resolvePathFrom(PlayerScriptCore& player, ScriptObjectBase*, const char* path,
                                    ScriptThread*) override {
    auto found = paths.find(path);
    return found != paths.end() ? clipObject(player, found->second) : nullptr;
  }
  bool clipTargetPath(PlayerScriptCore&, ScriptThread* clip, char, std::string& out) override {
    for (const auto& [path, thread] : paths) {
      if (thread != clip) continue;
      out = path;
      return true;
    }
    return false;
  }
  std::map<std::string, ScriptThread*> paths;
  std::map<ScriptThread*, ClipObject*> objects;
  std::vector<ClipObject*> reachable;
  std::unique_ptr<Vxgc::GCRoot> root;
};

// The player's security table as far as these tests need it: a context per
// host named in byHost, none for other URLs.
class TablePlayer final : public HeadlessPlayer {
 public:
  using HeadlessPlayer::HeadlessPlayer;
  ScriptSecurityContext* securityContextForURL(const UrlResolution& url) override {
    if (url.m_protocol == UrlResolution::kFile) return forFiles;
    for (const auto& [host, context] : byHost)
      if (url.getHost() != nullptr && host == url.getHost()) return context;
    return nullptr;
  }
  std::vector<std::pair<std::string, ScriptSecurityContext*>> byHost;
  ScriptSecurityContext* forFiles = nullptr;
};

class TargetTest : public ::testing::Test {
 protected:
  TargetTest() {
    player = new TablePlayer(async, fx.gc, &model);
    movies = std::make_unique<CorePlayerMovies>(*player);
    player->m_rootClip = &movies->rootPlayer();
    maker.m_streamsManaged = false;
    player->attachURLStreamMaker(&maker);
  }
  ~TargetTest() override {
    delete maker.m_lastStream;
    clips.clear();
    movies.reset();
    delete player;
    for (const std::string& path : files) std::remove(path.c_str());
  }

  // An older-model movie of version 8, two frames, written to a file; its
  // file URL.
  std::string movieFile(const char* name) { return movieFile(name, swfw::TagStream()); }
  std::string movieFile(const char* name, swfw::TagStream tags) {
    tags.add(swfw::showFrame());
    tags.add(swfw::showFrame());
    swfw::MovieHeader header;
    header.version = 8;
    header.frame = {0, 4000, 0, 3000};
    file = swfw::writeSwf(header, tags);
    const std::string path = std::string(testing::TempDir()) + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    files.push_back(path);
    return "file://" + path;
  }
  // A stream of the player core for url into a level, with the requester's
  // security record of the older model's same-host kind; not started.
  std::unique_ptr<PlatformURLStream> levelStream(const char* url, std::int32_t level, ScriptSecurityContext* requester) {
    auto stream = std::make_unique<PlatformURLStream>(async, player, network);
    URLStream::Request setup;
    setup.url.resolve(url, nullptr, false);
    setup.level = level;
    stream->setup(setup);
    stream->m_corePlayer = player;
    stream->m_security = new UrlStreamSecurity(player, requester, UrlStreamSecurity::kSameHostOlder);
    return stream;
  }
  // A level load of a local URL that the host accepts, so that its access
  // decision waits for the policy files: started, its one question asked
  // (services.asked[0]).
  std::unique_ptr<PlatformURLStream> heldLocalLoad(const std::string& url, std::int32_t level,
                                                   security_test::RecordingSecurityServices& services,
                                                   ScriptSecurityContext* requester) {
    services.acceptedLocal.insert(url);
    auto stream = levelStream(url.c_str(), level, requester);
    delete stream->m_security;
    stream->m_security = new UrlStreamSecurity(player, requester, UrlStreamSecurity::kAsyncDecision);
    services.asked.clear();
    stream->startRequest(true);
    return stream;
  }
  PlatformURLStream* load(const std::string& url, const URLRequestTarget& target, std::int32_t kind) {
    std::unique_ptr<URLRequest> request(new URLRequest(*player, &context));
    request->m_url = url;
    UrlResolution resolved;
    resolved.resolve(url.c_str(), nullptr, false);
    delete maker.m_lastStream;
    maker.m_lastStream = nullptr;
    return dynamic_cast<PlatformURLStream*>(
        maker.createURLStream(*player, resolved, target, *request, kind, &context, false));
  }

  // A clip named by the path (its timeline; no display object).
  ScriptThread* clip(const char* path) {
    clips.push_back(std::make_unique<BehaviorListScriptThread>(*movies));
    model.paths[path] = clips.back().get();
    return clips.back().get();
  }
  ScriptAtom objectAtom(ScriptObjectBase* object) {
    ScriptAtom value;
    value.setObject(object);
    return value;
  }
  // A stream of the player core for url with the kind bits and the target
  // (a path, an object, else the level), not started.
  std::unique_ptr<PlatformURLStream> kindStream(const char* url, std::uint32_t kind, std::int32_t level,
                                                const char* path, ScriptObjectBase* object) {
    auto stream = std::make_unique<PlatformURLStream>(async, player, network);
    URLStream::Request setup;
    setup.url.resolve(url, nullptr, false);
    setup.flags = kind;
    setup.level = level;
    stream->setup(setup);
    stream->m_corePlayer = player;
    if (path != nullptr) stream->m_targetPath = std::string(path);
    if (object != nullptr) stream->m_requester = objectAtom(object);
    stream->m_security = new UrlStreamSecurity(player, &context, UrlStreamSecurity::kSameHostOlder);
    return stream;
  }

  vxgc_test::CollectorFixture fx;
  ClipModel model;
  VirtualClock clock{1000000000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  TablePlayer* player = nullptr;
  std::unique_ptr<CorePlayerMovies> movies;
  CurlNetworkThread network;
  PlayerURLStreamMaker maker{network};
  security_test::SandboxContext context{SC::kLocalTrusted, "file:///movies/main.swf"};
  std::vector<std::uint8_t> file;
  std::vector<std::string> files;
  std::vector<std::unique_ptr<ScriptThread>> clips;
};

TEST_F(TargetTest, ALevelLoadFeedsTheLevelsMovie) {
  const std::string url = movieFile("level_movie.swf");
  URLRequestTarget target;
  target.level = 3;
  PlatformURLStream* stream = load(url, target, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->isClosed());
  EXPECT_EQ(stream->getErrorCode(), 0);
  ScriptPlayer* movie = CorePlayerMovies::findLevel(&movies->rootPlayer(), 3);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(stream->targetMovie(), movie);
  EXPECT_TRUE(movie->m_headerParsed);
  EXPECT_EQ(movie->m_version, 8);
  EXPECT_EQ(movie->m_status, 0);
  EXPECT_EQ(movie->bytesReceived(), std::int32_t(file.size()));
  EXPECT_EQ(movie->m_url.text, url);
  EXPECT_EQ(movie->m_requestId, stream->m_id);
  EXPECT_EQ(movie->m_securityContext, &context) << "the requester's, when the player names none for the URL";
  EXPECT_EQ(movie->m_networkStream, nullptr) << "the finished stream is no longer its source";
}

// Which movie each kind of load gets and where its content shows. Targets:
// a level number, a path, a clip object or a plain script object.
TEST_F(TargetTest, EachKindOfLoadFindsItsMovie) {
  const std::string url = movieFile("kinds.swf");
  ScriptThread* menu = clip("_level0.menu");
  ScriptThread* sprite = clip("_level0.sprite");
  ScriptObjectBase* spriteObject = model.clipObject(*player, sprite);
  ScriptObjectBase* vars = new (fx.gc) ClipObject(player, nullptr);
  enum class Expect { kRoot, kLevel, kInClip, kObjectText, kPathVariables, kLevelVariables, kPlain, kNone };
  struct Case {
    const char* name;
    std::uint32_t kind;
    std::int32_t level;
    const char* path;
    ScriptObjectBase* object;
    Expect expect;
    ScriptThread* shownIn;  // kInClip
  };
  const Case cases[] = {
      {"level", 0, 2, nullptr, nullptr, Expect::kLevel, nullptr},
      {"undefined_target_is_level_0", 0x2000, -1, nullptr, nullptr, Expect::kLevel, nullptr},
      {"level_variant_1", 0x4, 6, nullptr, nullptr, Expect::kLevel, nullptr},
      {"root_movie", 0x8, -1, nullptr, nullptr, Expect::kRoot, nullptr},
      {"target_path", 0x400, -1, "_level0.menu", nullptr, Expect::kInClip, menu},
      {"target_path_before_root", 0x408, -1, "_level0.menu", nullptr, Expect::kInClip, menu},
      {"unknown_target_path", 0x400, -1, "_level0.gone", nullptr, Expect::kNone, nullptr},
      {"clip_path", 0x40, -1, "_level0.menu", nullptr, Expect::kInClip, menu},
      {"clip_object", 0, -1, nullptr, spriteObject, Expect::kInClip, sprite},
      {"unknown_clip_path", 0x40, -1, "_level0.gone", nullptr, Expect::kNone, nullptr},
      {"variables_for_object", 0x4000, -1, nullptr, vars, Expect::kObjectText, nullptr},
      {"variables_for_clip_path", 0x80, -1, "_level0.menu", nullptr, Expect::kPathVariables, nullptr},
      {"variables_for_clip_object", 0x80, -1, nullptr, spriteObject, Expect::kPathVariables, nullptr},
      {"variables_for_level", 0x80, 3, nullptr, nullptr, Expect::kLevelVariables, nullptr},
      {"variables_for_unknown_path", 0x80, -1, "_level0.gone", nullptr, Expect::kNone, nullptr},
      {"plain_movie", 0x20, -1, nullptr, nullptr, Expect::kPlain, nullptr},
      {"sprite_by_handle", 0x1100, -1, nullptr, spriteObject, Expect::kInClip, sprite},
      {"import_by_number", 0x100, 0, nullptr, nullptr, Expect::kPlain, nullptr},
      {"reserved_level", 0, 0x7EFFFFFD, nullptr, nullptr, Expect::kNone, nullptr},
      {"remoting_object", 0x200, -1, nullptr, vars, Expect::kNone, nullptr},
  };
  for (const Case& c : cases) {
    auto stream = kindStream(url.c_str(), c.kind, c.level, c.path, c.object);
    stream->attachTarget();
    ScriptPlayer* movie = stream->targetMovie();
    if (c.expect == Expect::kNone) {
      EXPECT_EQ(movie, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(movie, nullptr) << c.name;
    EXPECT_EQ(movie->m_requestId, stream->m_id) << c.name;
    using Placement = ScriptPlayer::RootPlacement;
    switch (c.expect) {
      case Expect::kRoot:
        EXPECT_EQ(movie, &movies->rootPlayer()) << c.name;
        break;
      case Expect::kLevel:
        EXPECT_EQ(movie, CorePlayerMovies::findLevel(&movies->rootPlayer(), c.level < 0 ? 0 : c.level)) << c.name;
        EXPECT_EQ(movie->m_rootPlacement, Placement::kStage) << c.name;
        break;
      case Expect::kInClip:
        EXPECT_EQ(movie->m_rootPlacement, Placement::kInTargetClip) << c.name;
        EXPECT_EQ(movie->loadTargetValue().getThread(), c.shownIn) << c.name;
        EXPECT_EQ(movie->loadTarget().kind, LoadTarget::Kind::kMovie) << c.name;
        break;
      case Expect::kObjectText:
        EXPECT_EQ(movie->loadTarget().kind, LoadTarget::Kind::kObject) << c.name;
        EXPECT_EQ(movie->loadTarget().object, c.object) << c.name;
        break;
      case Expect::kPathVariables:
        EXPECT_EQ(movie->loadTarget().kind, LoadTarget::Kind::kPath) << c.name;
        EXPECT_EQ(movie->loadTarget().path, c.path != nullptr ? c.path : "_level0.sprite") << c.name;
        break;
      case Expect::kLevelVariables:
        EXPECT_EQ(movie->loadTarget().kind, LoadTarget::Kind::kLevel) << c.name;
        EXPECT_EQ(movie->loadTarget().level, c.level) << c.name;
        EXPECT_EQ(CorePlayerMovies::findLevel(&movies->rootPlayer(), c.level), nullptr)
            << c.name << ": the variables go to the level when they arrive";
        break;
      case Expect::kPlain:
        EXPECT_EQ(movie->m_rootPlacement, Placement::kNowhere) << c.name;
        EXPECT_NE(movie, &movies->rootPlayer()) << c.name;
        break;
      case Expect::kNone:
        break;
    }
    stream->closeOperation();
  }
}

// A whole load of each kind through the open operation: the movie gets the
// file; a load whose target names nothing is closed when it opens (nothing
// read), and a one-shot data loader is gone once its load ended.
TEST_F(TargetTest, LoadsOfEachKindReadTheFileOrCloseCleanly) {
  const std::string url = movieFile("loads.swf");
  ScriptThread* menu = clip("_level0.menu");
  struct Case {
    const char* name;
    std::uint32_t kind;
    std::int32_t level;
    const char* path;
    bool opens;
  };
  const Case cases[] = {
      {"into_clip", 0x40, -1, "_level0.menu", true},
      {"plain_movie", 0x20, -1, nullptr, true},
      {"variables_for_level", 0x80, 3, nullptr, true},
      {"unknown_path", 0x40, -1, "_level0.gone", false},
      {"variables_for_unknown_path", 0x80, -1, "_level0.gone", false},
  };
  for (const Case& c : cases) {
    auto stream = kindStream(url.c_str(), c.kind, c.level, c.path, nullptr);
    EXPECT_EQ(stream->startRequest(true), c.opens) << c.name;
    EXPECT_TRUE(stream->isClosed()) << c.name;
    if (!c.opens) {
      EXPECT_FALSE(stream->hasTargetMovie()) << c.name;
      continue;
    }
    EXPECT_EQ(stream->getErrorCode(), 0) << c.name;
    if ((c.kind & 0x80) != 0) {
      EXPECT_FALSE(stream->hasTargetMovie()) << c.name << ": the loader ended and deleted itself";
      continue;
    }
    ScriptPlayer* movie = stream->targetMovie();
    ASSERT_NE(movie, nullptr) << c.name;
    EXPECT_TRUE(movie->m_headerParsed) << c.name;
    EXPECT_EQ(movie->bytesReceived(), std::int32_t(file.size())) << c.name;
  }
  // One movie per clip: a second load into the clip takes the same movie.
  auto again = kindStream(url.c_str(), 0x40, -1, "_level0.menu", nullptr);
  again->attachTarget();
  auto first = std::find_if(movies->loaderMovies().begin(), movies->loaderMovies().end(),
                            [&](const auto& m) { return m->loadTargetValue().getThread() == menu; });
  ASSERT_NE(first, movies->loaderMovies().end());
  EXPECT_EQ(again->targetMovie(), first->get());
  EXPECT_FALSE(first->get()->m_headerParsed) << "reset for the new content";
  again->closeOperation();
}

// Targets that go while the load runs: the clip removed (its movie stays
// with the player, shown nowhere), a reset deleting the movies and the
// loaders still loading; the stream lets go and ends without a crash.
TEST_F(TargetTest, TargetsThatGoWhileTheLoadRunsAreLetGo) {
  movieFile("going.swf");
  ScriptThread* menu = clip("_level0.menu");
  auto intoClip = kindStream("http://a.example/m.swf", 0x40, -1, "_level0.menu", nullptr);
  auto variables = kindStream("http://a.example/v.txt", 0x80, 2, nullptr, nullptr);
  auto plain = kindStream("http://a.example/p.swf", 0x20, -1, nullptr, nullptr);
  for (auto* stream : {intoClip.get(), variables.get(), plain.get()}) ASSERT_TRUE(stream->notifyOpen());
  ScriptPlayer* inClip = intoClip->targetMovie();
  ASSERT_NE(inClip, nullptr);
  // The clip goes: the older model's object no longer names a timeline.
  model.objects[menu]->thread = nullptr;
  clips.clear();
  EXPECT_EQ(inClip->loadTargetValue().getThread(), nullptr);
  intoClip->notifyData(file.data(), std::int32_t(file.size()));
  EXPECT_EQ(inClip->bytesReceived(), std::int32_t(file.size()));
  // A reset: every movie of the player goes, the data loaders included.
  movies->unloadAllMovies();
  for (auto* stream : {intoClip.get(), variables.get(), plain.get()}) {
    EXPECT_EQ(stream->targetMovie(), nullptr);
    stream->notifyData(file.data(), std::int32_t(file.size()));
    stream->notifyComplete();
    EXPECT_TRUE(stream->isClosed());
  }
  EXPECT_TRUE(movies->loaderMovies().empty());
}

// A clip emptied while a load into it still runs stops that load: its data
// would otherwise show in the clip again.
TEST_F(TargetTest, AClipUnloadedWhileItsLoadRunsStopsTheLoad) {
  movieFile("unload.swf");
  ScriptThread* menu = clip("_level0.menu");
  auto stream = kindStream("http://a.example/m.swf", 0x40, -1, "_level0.menu", nullptr);
  ASSERT_TRUE(stream->notifyOpen());
  ScriptPlayer* movie = stream->targetMovie();
  ASSERT_NE(movie, nullptr);
  movies->unloadClip(*menu);
  EXPECT_TRUE(stream->isClosed());
  stream->notifyData(file.data(), std::int32_t(file.size()));
  stream->notifyComplete();
  EXPECT_EQ(movie->bytesReceived(), 0);
  EXPECT_FALSE(movie->m_headerParsed);
}

// A load asked for before the clip was emptied, whose stream has not opened
// yet, does not fill the clip once it opens.
TEST_F(TargetTest, AClipUnloadedBeforeItsLoadOpensTakesNothingFromIt) {
  movieFile("unload_early.swf");
  ScriptThread* menu = clip("_level0.menu");
  auto stream = kindStream("http://a.example/m.swf", 0x40, -1, "_level0.menu", nullptr);
  movies->unloadClip(*menu);
  static_cast<void>(stream->notifyOpen());
  stream->notifyData(file.data(), std::int32_t(file.size()));
  stream->notifyComplete();
  EXPECT_TRUE(stream->isClosed());
  for (const std::unique_ptr<ScriptPlayer>& movie : movies->loaderMovies()) {
    EXPECT_EQ(movie->bytesReceived(), 0);
    EXPECT_FALSE(movie->m_headerParsed);
  }
}

// A target object that has gone names nothing: the load is not read as one
// into level 0 (which would reset the player), it closes when it opens.
TEST_F(TargetTest, ATargetObjectThatHasGoneTakesNoMovie) {
  ScriptThread* menu = clip("_level0.menu");
  static_cast<void>(menu);
  auto* gone = new (fx.gc) ClipObject(player, nullptr);
  auto stream = kindStream("http://a.example/m.swf", 0x40, -1, nullptr, nullptr);
  stream->m_weakRequester = fx.gc->getWeakRef(gone);
  gone = nullptr;
  fx.gc->collect(false);
  ASSERT_EQ(stream->requesterObject(), nullptr);
  EXPECT_FALSE(stream->notifyOpen());
  EXPECT_TRUE(stream->isClosed());
  EXPECT_EQ(CorePlayerMovies::findLevel(&movies->rootPlayer(), 0), &movies->rootPlayer());
  EXPECT_FALSE(movies->rootPlayer().m_requestId == stream->m_id);
}

// The movie's third URL record: the request resolved against the player's
// base when the player's own URL is known and differs from the request;
// empty otherwise.
TEST_F(TargetTest, TheThirdURLRecordIsTheRequestAgainstThePlayersBase) {
  struct Case {
    const char* name;
    const char* playerURL;
    const char* baseParameter;
    const char* requested;
    const char* expected;
  };
  const Case cases[] = {
      {"no_player_url", nullptr, "", "http://a.example/m.swf", ""},
      {"same_as_player", "http://a.example/m.swf", "", "http://a.example/m.swf", ""},
      {"other_url", "http://a.example/main.swf", "", "http://b.example/m.swf", "http://b.example/m.swf"},
      {"base_parameter", "http://a.example/main.swf", "http://c.example/dir/", "sub/m.swf",
       "http://c.example/dir/sub/m.swf"},
  };
  std::int32_t level = 20;
  for (const Case& c : cases) {
    player->m_movieURL = UrlResolution();
    if (c.playerURL != nullptr) player->m_movieURL.resolve(c.playerURL, nullptr, false);
    player->m_baseURL = c.baseParameter;
    auto stream = kindStream(c.requested, 0, ++level, nullptr, nullptr);
    stream->attachTarget();
    ScriptPlayer* movie = stream->targetMovie();
    ASSERT_NE(movie, nullptr) << c.name;
    EXPECT_EQ(movie->m_baseUrl.text, c.expected) << c.name;
    stream->closeOperation();
  }
  player->m_baseURL.clear();
}

// The same-host check records the requester on the movie once: a redirect
// checked again keeps the first record, a new load of the level records
// its own. A same-host load's movie object acts for the requester.
TEST_F(TargetTest, TheFinalURLCheckRecordsTheRequesterOnce) {
  security_test::SandboxContext first{SC::kRemote, "http://a.example/main.swf"};
  security_test::SandboxContext second{SC::kRemote, "http://a.example/other.swf"};
  auto load = levelStream("http://a.example/m.swf", 7, &first);
  ASSERT_TRUE(load->checkFinalURL("http://a.example/m.swf"));
  ScriptPlayer* movie = load->targetMovie();
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->m_checkedRequester, &first);
  // Another requester's context given to the same stream's later check
  // (as a redirect checks again) changes nothing.
  delete load->m_security;
  load->m_security = new UrlStreamSecurity(player, &second, UrlStreamSecurity::kSameHostOlder);
  ASSERT_TRUE(load->checkFinalURL("http://a.example/moved.swf"));
  EXPECT_EQ(movie->m_checkedRequester, &first);
  load->closeOperation();

  auto reload = levelStream("http://a.example/m.swf", 7, &second);
  ASSERT_TRUE(reload->checkFinalURL("http://a.example/m.swf"));
  ASSERT_EQ(reload->targetMovie(), movie);
  EXPECT_EQ(movie->m_checkedRequester, &second) << "a new load records its own requester";
  reload->closeOperation();

  // Same-host kind 2: the movie's object, once the model has one, acts for
  // the requester.
  ScriptObjectBase* object = model.clipObject(*player, movie);
  object->setSecurityContext(nullptr);
  auto sameHost = levelStream("http://a.example/m.swf", 7, &first);
  delete sameHost->m_security;
  sameHost->m_security = new UrlStreamSecurity(player, &first, UrlStreamSecurity::kSameHost);
  sameHost->attachTarget();
  EXPECT_EQ(object->getSecurityContext(), &first);
  sameHost->closeOperation();
}

// The movie's side of an access decision on the final URL: it holds what
// reaches it while the decision waits; allowed, it goes on (also after its
// stream ended); refused after the stream ended, its load ends as failed.
// A movie that loads other content by then is left alone.
TEST_F(TargetTest, TheMovieGoesOnOrStopsWithTheDecision) {
  const std::string url = movieFile("decided.swf");
  security_test::RecordingSecurityServices services;
  player->attachSecurityServices(&services);
  security_test::SandboxContext requester{SC::kRemote, "http://a.example/main.swf"};
  auto asked = [&](std::int32_t level) {
    auto stream = levelStream("http://b.example/m.swf", level, &requester);
    delete stream->m_security;
    stream->m_security = new UrlStreamSecurity(player, &requester, UrlStreamSecurity::kAsyncDecision);
    services.asked.clear();
    EXPECT_TRUE(stream->notifyOpen());
    stream->checkFinalURL("http://b.example/m.swf");
    return stream;
  };

  // Allowed with the stream there: what the movie held goes on.
  auto allowed = asked(8);
  ASSERT_EQ(services.asked.size(), 1u);
  ScriptPlayer* movie = allowed->targetMovie();
  ASSERT_NE(movie, nullptr);
  EXPECT_TRUE(allowed->isAwaitingDecision());
  EXPECT_EQ(movie->m_holdState, ScriptPlayer::kHoldForPermission);
  allowed->notifyData(file.data(), std::int32_t(file.size()));
  EXPECT_FALSE(movie->m_headerParsed) << "held while the decision waits";
  services.asked[0]->complete(true);
  EXPECT_EQ(movie->m_holdState, 0);
  EXPECT_TRUE(movie->m_headerParsed);
  EXPECT_FALSE(allowed->isAwaitingDecision());
  allowed->closeOperation();

  // Allowed after the stream ended: the movie goes on with what it held.
  auto ended = asked(9);
  ASSERT_EQ(services.asked.size(), 1u);
  movie = ended->targetMovie();
  ended->notifyData(file.data(), std::int32_t(file.size()));
  ended->closeOperation();
  services.asked[0]->complete(true);
  EXPECT_EQ(movie->m_holdState, 0);
  EXPECT_TRUE(movie->m_headerParsed);

  // Refused after the stream ended: the movie's load ends as failed (a
  // data loader deletes itself).
  auto variables = kindStream("http://b.example/v.txt", 0x80, 10, nullptr, nullptr);
  delete variables->m_security;
  variables->m_security = new UrlStreamSecurity(player, &requester, UrlStreamSecurity::kAsyncDecision);
  services.asked.clear();
  ASSERT_TRUE(variables->notifyOpen());
  variables->checkFinalURL("http://b.example/v.txt");
  ASSERT_EQ(services.asked.size(), 1u);
  ScriptPlayerHandle* handle = variables->targetMovie()->getHandle();
  handle->addRef();
  variables->closeOperation();
  variables.reset();
  services.asked[0]->complete(false);
  EXPECT_EQ(handle->player, nullptr) << "stopped: the loader ended";
  handle->release();

  // A level loaded again meanwhile: the earlier load's late refusal leaves
  // the new content alone.
  auto earlier = asked(11);
  ASSERT_EQ(services.asked.size(), 1u);
  std::unique_ptr<SecurityCallbackData> late = std::move(services.asked[0]);
  movie = earlier->targetMovie();
  auto later = levelStream("http://a.example/m.swf", 11, &requester);
  ASSERT_TRUE(later->notifyOpen());
  ASSERT_EQ(later->targetMovie(), movie);
  EXPECT_TRUE(earlier->isClosed());
  later->notifyData(file.data(), std::int32_t(file.size()));
  late->complete(false);
  EXPECT_EQ(movie->m_status, 0);
  EXPECT_TRUE(movie->m_headerParsed);
  later->closeOperation();

  // A reset deletes the movie while the decision waits: the refusal ends
  // the stream, and a late answer for the stream gone reaches nothing.
  auto reset = asked(12);
  ASSERT_EQ(services.asked.size(), 1u);
  std::unique_ptr<SecurityCallbackData> forReset = std::move(services.asked[0]);
  movies->unloadAllMovies();
  EXPECT_EQ(reset->targetMovie(), nullptr);
  forReset->complete(false);
  EXPECT_TRUE(reset->isClosed());
  auto gone = asked(13);
  ASSERT_EQ(services.asked.size(), 1u);
  std::unique_ptr<SecurityCallbackData> forGone = std::move(services.asked[0]);
  gone.reset();
  movies->unloadAllMovies();
  forGone->complete(true);
  player->attachSecurityServices(nullptr);
}

// A local file is read to its end at once, while the access decision on
// its URL may still be waiting: the movie keeps what it was given and its
// end until the answer, then goes on with all of it (or fails).
TEST_F(TargetTest, ALocalLoadThatEndsBeforeItsDecisionWaitsForIt) {
  const std::string url = movieFile("decided_local.swf");
  security_test::RecordingSecurityServices services;
  player->attachSecurityServices(&services);
  security_test::SandboxContext requester{SC::kRemote, "http://a.example/main.swf"};
  for (const bool allowed : {true, false}) {
    auto stream = heldLocalLoad(url, allowed ? 5 : 6, services, &requester);
    ASSERT_EQ(services.asked.size(), 1u) << allowed;
    ScriptPlayer* movie = stream->targetMovie();
    ASSERT_NE(movie, nullptr) << allowed;
    EXPECT_FALSE(movie->m_loadNotified) << allowed << ": the movie ended before the decision";
    EXPECT_EQ(movie->m_status, 0) << allowed;
    services.asked[0]->complete(allowed);
    EXPECT_TRUE(stream->isClosed()) << allowed;
    EXPECT_EQ(movie->m_holdState, 0) << allowed;
    EXPECT_EQ(movie->m_headerParsed, allowed) << allowed << ": the file's data reaches the movie once allowed";
    EXPECT_EQ(movie->m_loadNotified, allowed) << allowed;
  }
  player->attachSecurityServices(nullptr);
}

// An image read from a local file while the decision on its URL waits
// shows nothing before the answer, and nothing at all when refused.
TEST_F(TargetTest, ALocalImageShowsOnlyOnceItsDecisionAllowsIt) {
  image_test::JpegFixture jpeg;
  jpeg.width = 8;
  jpeg.height = 8;
  const std::vector<std::uint8_t> image = image_test::encodeJpeg(jpeg);
  const std::string path = std::string(testing::TempDir()) + "decided_local.jpg";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(image.data(), 1, image.size(), out);
  std::fclose(out);
  files.push_back(path);
  const std::string url = "file://" + path;
  security_test::RecordingSecurityServices services;
  player->attachSecurityServices(&services);
  security_test::SandboxContext requester{SC::kRemote, "http://a.example/main.swf"};
  for (const bool allowed : {true, false}) {
    auto stream = heldLocalLoad(url, allowed ? 5 : 6, services, &requester);
    ASSERT_EQ(services.asked.size(), 1u) << allowed;
    ScriptPlayer* movie = stream->targetMovie();
    ASSERT_NE(movie, nullptr) << allowed;
    EXPECT_FALSE(movie->m_headerParsed) << allowed << ": the image was built before the decision";
    services.asked[0]->complete(allowed);
    EXPECT_EQ(movie->m_headerParsed, allowed) << allowed;
    EXPECT_EQ(movie->m_loadNotified, allowed) << allowed;
    EXPECT_TRUE(stream->isClosed()) << allowed;
  }
  player->attachSecurityServices(nullptr);
}

TEST_F(TargetTest, TheFinalURLKeepsTheRequestedQueryAndRecordsItsOrigin) {
  struct Case {
    const char* name;
    const char* finalURL;
    const char* movieURL;
    bool sameOrigin;
  };
  const Case cases[] = {
      {"same_url", "http://a.example/m.swf?x=1", "http://a.example/m.swf?x=1", true},
      {"redirect_same_server", "http://a.example/other.swf", "http://a.example/other.swf?x=1", true},
      {"redirect_elsewhere", "http://b.example/m.swf?y=2", "http://b.example/m.swf?x=1", false},
  };
  security_test::SandboxContext remote{SC::kRemote, "http://a.example/main.swf"};
  for (const Case& c : cases) {
    auto stream = std::make_unique<PlatformURLStream>(async, player, network);
    URLStream::Request setup;
    setup.url.resolve("http://a.example/m.swf?x=1", nullptr, false);
    setup.level = 4;
    stream->setup(setup);
    stream->m_corePlayer = player;
    stream->m_security = new UrlStreamSecurity(player, &remote, UrlStreamSecurity::kSameHostOlder);
    EXPECT_TRUE(stream->checkFinalURL(c.finalURL)) << c.name;
    ScriptPlayer* movie = stream->targetMovie();
    ASSERT_NE(movie, nullptr) << c.name;
    EXPECT_EQ(movie->m_url.text, c.movieURL) << c.name;
    EXPECT_TRUE(movie->m_finalUrlRecorded) << c.name;
    EXPECT_EQ(movie->m_finalUrl.text, c.finalURL) << c.name;
    EXPECT_EQ(movie->m_finalUrlSameOrigin, c.sameOrigin) << c.name;
    stream->closeOperation();
  }
}

// A level movie runs with the rights of the site its content comes from:
// not those of the content it held before (the same level loaded again),
// nor those of the site that redirected the request elsewhere.
TEST_F(TargetTest, ALevelMovieTakesTheRightsOfWhereItsContentComesFrom) {
  security_test::SandboxContext requester{SC::kRemote, "http://a.example/main.swf"};
  security_test::SandboxContext siteA{SC::kRemote, "http://a.example/"};
  security_test::SandboxContext siteB{SC::kRemote, "http://b.example/"};
  player->byHost = {{"a.example", &siteA}, {"b.example", &siteB}};

  auto first = levelStream("http://a.example/m.swf", 4, &requester);
  ASSERT_TRUE(first->notifyOpen());
  ScriptPlayer* movie = first->targetMovie();
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->m_securityContext, &siteA);
  first->closeOperation();

  auto second = levelStream("http://b.example/m.swf", 4, &requester);
  ASSERT_TRUE(second->notifyOpen());
  ASSERT_EQ(second->targetMovie(), movie) << "the level's movie loads again";
  EXPECT_EQ(movie->m_securityContext, &siteB) << "the level loaded again";
  second->closeOperation();

  auto redirected = levelStream("http://a.example/go.swf", 4, &requester);
  ASSERT_TRUE(redirected->notifyOpen());
  EXPECT_EQ(movie->m_securityContext, &siteA);
  ASSERT_TRUE(redirected->checkFinalURL("http://b.example/m.swf"));
  EXPECT_EQ(movie->m_url.text, "http://b.example/m.swf");
  EXPECT_EQ(movie->m_securityContext, &siteB) << "the content came from elsewhere";
  redirected->closeOperation();
}

// A level loaded again while its earlier load still runs: the earlier
// stream stops, so none of its data or its end reaches the new content.
TEST_F(TargetTest, ALevelLoadedAgainStopsItsEarlierLoad) {
  movieFile("again.swf");
  security_test::SandboxContext requester{SC::kRemote, "http://a.example/main.swf"};
  auto earlier = levelStream("http://a.example/first.swf", 4, &requester);
  ASSERT_TRUE(earlier->notifyOpen());
  ScriptPlayer* movie = earlier->targetMovie();
  ASSERT_NE(movie, nullptr);
  auto later = levelStream("http://a.example/second.swf", 4, &requester);
  ASSERT_TRUE(later->notifyOpen());
  ASSERT_EQ(later->targetMovie(), movie);
  EXPECT_TRUE(earlier->isClosed());
  earlier->notifyData(file.data(), std::int32_t(file.size()));
  earlier->notifyComplete();
  EXPECT_EQ(movie->bytesReceived(), 0) << "the earlier load's data went into the new content";
  EXPECT_FALSE(movie->m_headerParsed);
  EXPECT_FALSE(later->isClosed());
  later->notifyData(file.data(), std::int32_t(file.size()));
  later->notifyComplete();
  EXPECT_EQ(movie->bytesReceived(), std::int32_t(file.size()));
  EXPECT_TRUE(movie->m_headerParsed);
  EXPECT_EQ(movie->m_status, 0);
}

// The headers of a response belong to the content it brought: a level
// whose earlier content was refused as an attachment loads a local file
// (a load without headers) afterwards.
TEST_F(TargetTest, ALevelsEarlierResponseHeadersGoWithItsEarlierContent) {
  const std::string url = movieFile("after_attachment.swf");
  security_test::SandboxContext requester{SC::kRemote, "http://a.example/main.swf"};
  auto served = levelStream("http://a.example/served.swf", 3, &requester);
  ASSERT_TRUE(served->notifyOpen());
  ScriptPlayer* movie = served->targetMovie();
  ASSERT_NE(movie, nullptr);
  served->setResponseHeaders(HttpHeaders("Content-Disposition: attachment\r\n", HttpHeaders::kTextAsIs));
  served->notifyData(file.data(), std::int32_t(file.size()));
  served->notifyComplete();
  ASSERT_TRUE(movie->m_refused) << "served as an attachment";

  URLRequestTarget target;
  target.level = 3;
  PlatformURLStream* local = load(url, target, 0);
  ASSERT_NE(local, nullptr);
  ASSERT_EQ(local->targetMovie(), movie);
  EXPECT_FALSE(movie->m_refused);
  EXPECT_EQ(movie->m_status, 0);
  EXPECT_TRUE(movie->m_headerParsed);
}

// Local content runs with file access or with network access, never both:
// a level load by content of one local sandbox refuses a local movie that
// chose the other (its FileAttributes' network flag): what file content
// hands such a movie (its variables, its level's data) could otherwise go
// to the network.
TEST_F(TargetTest, ALevelLoadRefusesLocalContentOfTheOtherLocalSandbox) {
  security_test::SandboxContext localFiles{SC::kLocalWithFile, "file:///"};
  player->forFiles = &localFiles;
  swfw::TagStream network;
  network.add(swfw::fileAttributes(swfw::kUseNetwork));
  swfw::TagStream files;
  files.add(swfw::fileAttributes(0));
  const std::string withNetwork = movieFile("sandbox_network.swf", network);
  const std::string withFiles = movieFile("sandbox_files.swf", files);
  struct Case {
    const char* name;
    int requester;
    const std::string& url;
    bool refused;
  };
  const Case cases[] = {
      {"files_loads_files", SC::kLocalWithFile, withFiles, false},
      {"files_loads_network", SC::kLocalWithFile, withNetwork, true},
      {"network_loads_files", SC::kLocalWithNetwork, withFiles, true},
      {"trusted_loads_network", SC::kLocalTrusted, withNetwork, false},
  };
  std::int32_t level = 10;
  for (const Case& c : cases) {
    security_test::SandboxContext requester{c.requester, "file:///movies/main.swf"};
    auto stream = levelStream(c.url.c_str(), ++level, &requester);
    stream->startRequest(true);
    ScriptPlayer* movie = CorePlayerMovies::findLevel(&movies->rootPlayer(), level);
    ASSERT_NE(movie, nullptr) << c.name;
    EXPECT_EQ(movie->m_refused, c.refused) << c.name;
    EXPECT_EQ(movie->m_headerChecked, !c.refused) << c.name;
  }
}

// A load that could take a movie and finds none (the player's own levels)
// is closed when it opens: nothing is read.
TEST_F(TargetTest, ALoadIntoAReservedLevelClosesWhenItOpens) {
  const std::string url = movieFile("reserved.swf");
  URLRequestTarget target;
  target.level = 0x7EFFFFFD;
  PlatformURLStream* stream = load(url, target, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->isClosed());
  EXPECT_FALSE(stream->hasTargetMovie());
  EXPECT_EQ(CorePlayerMovies::findLevel(&movies->rootPlayer(), 0x7EFFFFFD), nullptr);
}

// A player reset deletes the level's movie under a running load: the stream
// lets go of it and finishes without it.
TEST_F(TargetTest, AMovieDeletedByAResetIsLetGo) {
  auto stream = std::make_unique<PlatformURLStream>(async, player, network);
  URLStream::Request setup;
  setup.url.resolve("http://a.example/m.swf", nullptr, false);
  setup.level = 5;
  stream->setup(setup);
  stream->m_corePlayer = player;
  stream->attachTarget();
  ASSERT_NE(stream->targetMovie(), nullptr);
  movies->unloadAllMovies();
  EXPECT_EQ(stream->targetMovie(), nullptr);
  EXPECT_FALSE(stream->hasTargetMovie());
  stream->deliverData(file.data(), 0);
  stream->completeLoader(true, 8);
  stream->closeOperation();
}

}  // namespace
