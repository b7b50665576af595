// Tests of the older model's clip loader (class 112): the requests its
// load and unload queue, the refusals, the policy-file decision, and the
// events a load's stream reports to the loader (loopback server).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "older/natives/movie_clip_loader.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/player_url_stream_maker.h"
#include "player/core/url_request.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/older/natives/natives_test_support.h"
#include "tests/net/transport/url/url_test_server.h"

namespace movie_clip_loader_test {

using natives_test::OlderFixture;

// The tests reach the loader by method number under this class: 0 constructs it, 100 takes a URL
// and a target, 101 answers the progress of a target, and 102 takes a target alone and unloads it.
constexpr std::uint32_t kLoaderClass = 112;

class Swf8Context final : public script_core_test::TestSecurityContext {
 public:
  int swfVersion() const override { return 8; }
};

class LevelsForbidden final : public script_core_test::TestSecurityContext {
 public:
  bool forbidsLevels() const override { return true; }
};

// Holds the player, the contexts and one constructed loader for a test. The contexts are members
// because the player and the loader keep plain pointers to them while the test runs.
struct LoaderStage {
  OlderFixture f;
  script_core_test::TestSecurityContext context;  // policy decisions refused (no services)
  LevelsForbidden noLevels;
  Swf8Context swf8;
  ScriptObject* loader;
  explicit LoaderStage(bool swf8Loader = false) {
    f.player().m_secondSecurityContext = &context;
    loader = f.object();
    // The context has to be in place before method 0 runs: the constructor gives the loader its
    // own checkPolicyFile member or leaves it out according to the version found there.
    if (swf8Loader) loader->setSecurityContext(&swf8);
    f.callNative(kLoaderClass, 0, loader, {}, true);
  }
  // The queue is emptied while the context is still installed. The pointer is then cleared because
  // members die in reverse order: context goes before f, and the player would otherwise be left
  // pointing at a destroyed object.
  ~LoaderStage() {
    f.player().processURLRequests(true);
    f.player().m_secondSecurityContext = nullptr;
  }
  // Answers true when a request was queued and false when the load was refused, so callers compare
  // against both and look at queued() for the effect.
  ScriptAtom load(const ScriptAtom& url, const ScriptAtom& target) {
    return f.callNative(kLoaderClass, 100, loader, {url, target});
  }
  // Only the head of the queue, null when it is empty. A test that queues several requests must
  // empty the queue in between to see the later ones here.
  URLRequest* queued() { return f.player().m_urlRequestHead; }
};

TEST(MovieClipLoaderTest, ConstructorMakesABroadcaster) {
  LoaderStage s;
  EXPECT_EQ(s.loader->m_nativeKind, 22);
  ScriptSlot* listeners = s.loader->findSlotByName("_listeners");
  ASSERT_NE(listeners, nullptr);
  auto* array = static_cast<ScriptObject*>(listeners->m_value.get().object());
  ASSERT_NE(array, nullptr);
  ScriptAtom first;
  array->getElement(0, first);
  // The loader is its own first listener, so a broadcast also reaches handlers set on the loader
  // itself.
  EXPECT_EQ(first.object(), s.loader);
  // Calls on an object the constructor did not make do nothing.
  EXPECT_TRUE(s.f.callNative(kLoaderClass, 100, s.f.object(), {s.f.string("a.swf"), s.f.integer(1)}).isUndefined());
}

TEST(MovieClipLoaderTest, LoadRefusalsQueueNothing) {
  LoaderStage s;
  // Three spellings of one scheme: the refusal must ignore case.
  for (const char* url : {"asfunction:go", "ASFunction:go", "aSfUnCtIoN:go"})
    EXPECT_EQ(s.load(s.f.string(url), s.f.integer(1)), ScriptAtom(false)) << url;
  EXPECT_EQ(s.load(s.f.integer(5), s.f.integer(1)), ScriptAtom(false)) << "a URL that is no string";
  EXPECT_EQ(s.load(s.f.string("a.swf"), ScriptAtom(true)), ScriptAtom(false)) << "a target of no target kind";
  EXPECT_EQ(s.load(s.f.string("a.swf"), s.f.string("nowhere.clip")), ScriptAtom(false));
  // A missing target is not a refusal: the call answers undefined, where a target that is present
  // but unusable answers false.
  EXPECT_TRUE(s.f.callNative(kLoaderClass, 100, s.loader, {s.f.string("a.swf")}).isUndefined());
  // From here on the context forbids levels, so a level given by number and one given by path are
  // both refused. The same "/" is accepted under the default context in
  // LoadAndUnloadQueueTheirTargets.
  s.f.player().m_secondSecurityContext = &s.noLevels;
  EXPECT_EQ(s.load(s.f.string("a.swf"), s.f.integer(3)), ScriptAtom(false));
  EXPECT_EQ(s.load(s.f.string("a.swf"), s.f.string("/")), ScriptAtom(false)) << "\"/\" is level 0";
  // One check covers all the calls above: nothing empties the queue in this test, so a request
  // queued by any of them would still be at its head.
  EXPECT_EQ(s.queued(), nullptr);
}

TEST(MovieClipLoaderTest, LoadAndUnloadQueueTheirTargets) {
  LoaderStage s;
  struct Case {
    std::uint32_t index;
    ScriptAtom target;
    const char* url;
    const char* window;
  };
  // The targets are atoms made by this player, so the stage has to exist before the table, and all
  // cases share it.
  const Case cases[] = {
      {100, s.f.integer(3), "a.swf", "_level3"},
      {100, s.f.string("/"), "b.swf", "_level0"},
      {102, s.f.integer(2), "", "_level2"},
  };
  for (const Case& c : cases) {
    const ScriptAtom r = c.index == 100 ? s.load(s.f.string(c.url), c.target)
                                        : s.f.callNative(kLoaderClass, 102, s.loader, {c.target});
    EXPECT_EQ(r, ScriptAtom(true)) << c.window;
    URLRequest* request = s.queued();
    ASSERT_NE(request, nullptr) << c.window;
    // An unload carries a URL that is present but empty. The "?" fallback keeps that apart from a
    // request with no URL at all, which would also read as "" with an empty fallback.
    EXPECT_EQ(request->m_url.value_or("?"), c.url);
    EXPECT_EQ(request->m_window.value_or(""), c.window);
    // Only a load reports events, so only method 100 attaches a listener; an unload has none.
    EXPECT_EQ(request->m_loadListener != nullptr, c.index == 100) << c.window;
    if (request->m_loadListener != nullptr) EXPECT_EQ(request->m_loadListener->listenerObject(), s.loader);
    // Empties the queue so that the next case finds its own request at the head, not this one.
    s.f.player().processURLRequests(true);
  }
}

// An own checkPolicyFile sends the request through the security decision
// (refused here: it is queued marked refused); an inherited one is not
// seen and the request is queued as it is.
TEST(MovieClipLoaderTest, OnlyAnOwnCheckPolicyFileAsksForADecision) {
  for (const bool own : {true, false}) {
    // A loader of SWF 8 content has no member of its own.
    LoaderStage s(!own);
    // Checks the setup first: if the version 8 loader had a member of its own, the inherited case
    // below would not test inheritance.
    EXPECT_EQ(s.loader->findSlotByName("checkPolicyFile") != nullptr, own);
    ScriptObject* holder = s.loader;
    if (!own) {
      ScriptObject* proto = s.f.object();
      // The flag goes on a fresh prototype, where an ordinary member lookup from the loader would
      // find it. The load must still act as if it were not set.
      s.loader->setProto(OlderFixture::value(proto), 0);
      holder = proto;
    }
    static_cast<void>(holder->setMemberByName("checkPolicyFile", ScriptAtom(true), 0));
    EXPECT_EQ(s.load(s.f.string("http://other.example/a.swf"), s.f.integer(1)), ScriptAtom(true));
    ASSERT_NE(s.queued(), nullptr) << own;
    // Both loads answer true and queue a request; the difference is the mark. With own true the
    // decision is asked and refused, so m_refused is true. With own false no decision is asked and
    // it stays false.
    EXPECT_EQ(s.queued()->m_refused, own);
  }
}

TEST(MovieClipLoaderTest, ProgressOfAMissingTargetIsAnEmptyObject) {
  LoaderStage s;
  const ScriptAtom r = s.f.callNative(kLoaderClass, 101, s.loader, {s.f.string("nowhere.clip")});
  auto* o = static_cast<ScriptObject*>(r.object());
  ASSERT_NE(o, nullptr);
  // A path that leads nowhere still gives an object, only without counts. The undefined answers
  // below are for a target of the wrong kind and for no target.
  EXPECT_EQ(o->findSlotByName("bytesLoaded"), nullptr);
  EXPECT_TRUE(s.f.callNative(kLoaderClass, 101, s.loader, {ScriptAtom(true)}).isUndefined());
  EXPECT_TRUE(s.f.callNative(kLoaderClass, 101, s.loader, {}).isUndefined());
}

// Progress by what the level holds: an image counts the bytes received
// against the announced length; a movie's main timeline the bytes of the
// movie against the length its header gives, whatever the server announced.
TEST(MovieClipLoaderTest, ProgressCountsFollowTheContentKind) {
  struct Case {
    std::int32_t kind;
    double loaded, total;
  };
  const Case cases[] = {{ScriptPlayer::kContentJpeg, 400, 1000},
                        {ScriptPlayer::kContentPng, 400, 1000},
                        {ScriptPlayer::kContentSwfOrText, 120, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LoaderStage s;
    auto* movie = dynamic_cast<ScriptPlayer*>(s.f.stage().movies->findOrCreateLevel(5, false, true));
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->ensureRootClip());
    movie->m_loadKind = c.kind;
    // The five numbers differ so that each answer shows which fields it came from: 400 of 1000 can
    // only be the received bytes and the announced length, 120 of 300 only the movie's own counts.
    movie->m_bytesTotalHint = 1000;
    movie->m_bytesReceived = 400;
    movie->m_bytesLoaded = 120;
    movie->m_totalLength = 300;
    const ScriptAtom r = s.f.callNative(kLoaderClass, 101, s.loader, {s.f.integer(5)});
    auto* o = static_cast<ScriptObject*>(r.object());
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->findSlotByName("bytesLoaded"), nullptr);
    EXPECT_EQ(natives_test::numberOf(s.f, o->findSlotByName("bytesLoaded")->m_value.get()), c.loaded);
    EXPECT_EQ(natives_test::numberOf(s.f, o->findSlotByName("bytesTotal")->m_value.get()), c.total);
  }
}

// The player's reserved levels are targets only for code whose context
// sets the exact-domain flag: getProgress asks for its target with the
// running code's context.
TEST(MovieClipLoaderTest, AReservedLevelIsATargetForExactDomainCodeOnly) {
  LoaderStage s;
  constexpr std::int32_t kReserved = 2130706429;
  auto* movie = dynamic_cast<ScriptPlayer*>(s.f.stage().movies->findOrCreateLevel(kReserved, false, true));
  ASSERT_NE(movie, nullptr);
  ASSERT_TRUE(movie->ensureRootClip());
  // An image kind with its two counts filled in makes progress available, so a missing bytesLoaded
  // below can only mean that the level was not reached.
  movie->m_loadKind = ScriptPlayer::kContentJpeg;
  movie->m_bytesTotalHint = 1000;
  movie->m_bytesReceived = 400;
  class ExactContext : public script_core_test::TestSecurityContext {
   public:
    bool isExactDomainFlagSet() const override { return true; }
  };
  script_core_test::TestSecurityContext plain;
  ExactContext exact;
  exact.domain = &plain;
  // The level is named once by number and once by path, since both forms must obey the same rule.
  for (const ScriptAtom& target : {s.f.integer(kReserved), s.f.string("_level2130706429")}) {
    s.f.player().setCurrentSecurityContext(&plain);
    ScriptAtom r = s.f.callNative(kLoaderClass, 101, s.loader, {target});
    ASSERT_NE(r.object(), nullptr);
    // A level out of reach looks just like a missing one: an object without counts, not undefined.
    EXPECT_EQ(static_cast<ScriptObject*>(r.object())->findSlotByName("bytesLoaded"), nullptr) << "not reached";
    s.f.player().setCurrentSecurityContext(&exact);
    r = s.f.callNative(kLoaderClass, 101, s.loader, {target});
    ASSERT_NE(r.object(), nullptr);
    EXPECT_NE(static_cast<ScriptObject*>(r.object())->findSlotByName("bytesLoaded"), nullptr);
  }
  // plain and exact are declared after the stage and die before it, so the player must let go of
  // them before the stage's destructor processes the queue.
  s.f.player().setCurrentSecurityContext(nullptr);
}

// A load's stream tells the loader: a 404 ends with "URLNotFound"; a
// connection cut after the body started ends with "LoadNeverCompleted".
TEST(MovieClipLoaderTest, StreamFailuresReachTheListener) {
  struct Case {
    const char* response;
    const char* first;
    const char* error;
  };
  // The second response announces 100000 bytes but carries four, so the load starts and can never
  // reach its length. The first has no movie at all, so its first event is already the error.
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "onLoadError", "URLNotFound"},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: 100000\r\n\r\nFWS\x08",
       "onLoadStart", "LoadNeverCompleted"},
  };
  for (const Case& c : cases) {
    url_test::CannedServer server(c.response);
    LoaderStage s;
    CurlNetworkThread network;
    PlayerURLStreamMaker maker(network);
    // With this off the test owns the stream: it can still ask isClosed() after the load has
    // ended, and it has to delete the stream itself.
    maker.m_streamsManaged = false;
    s.f.player().attachURLStreamMaker(&maker);
    // An own broadcastMessage takes the place of the broadcaster's, so each event lands in f.calls
    // with its name as the first argument.
    s.loader->setMember(s.f.name("broadcastMessage"), s.f.recorder(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/clip.swf";
    ASSERT_EQ(s.load(s.f.string(url.c_str()), s.f.integer(1)), ScriptAtom(true));
    // load() only queued the request; this starts it and gives the maker its last stream.
    s.f.player().processURLRequests(false);
    URLStream* stream = maker.m_lastStream;
    ASSERT_NE(stream, nullptr) << c.error;
    // The limit turns a load that never ends into a failed assertion after the loop instead of a
    // hanging test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stream->isClosed() && std::chrono::steady_clock::now() < deadline) {
      // The network thread posts messages that are handled here, on the test's thread. The loop
      // sleeps only when none is waiting, so it neither spins nor delays queued work.
      if (s.f.stage().async.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      s.f.stage().async.processMessages(100);
    }
    ASSERT_TRUE(stream->isClosed()) << c.error;
    ASSERT_FALSE(s.f.calls.empty()) << c.error;
    EXPECT_EQ(s.f.text(s.f.calls.front().args.at(0)), c.first);
    const auto& last = s.f.calls.back();
    ASSERT_EQ(last.args.size(), 4u) << c.error;
    EXPECT_EQ(s.f.text(last.args[0]), "onLoadError");
    EXPECT_EQ(s.f.text(last.args[2]), c.error);
    delete stream;
    // The maker is a local that dies before the stage, whose destructor processes the queue once
    // more, so the player must not keep a pointer to it.
    s.f.player().attachURLStreamMaker(nullptr);
  }
}

// The stream's "onLoadProgress" counts as getLoadProgress reads them: a
// compressed movie reports the bytes it holds against its header's length,
// not the compressed bytes against the announced length.
TEST(MovieClipLoaderTest, StreamProgressCountsTheMoviesBytes) {
  swfw::TagStream tags;
  // A long run of one byte value packs very small, which sets the compressed size far apart from
  // the movie's length.
  tags.add(swfw::defineBinaryData(1, std::vector<std::uint8_t>(20000, 7)));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags, swfw::Compression::kZlib);
  // Bytes 4 to 7 of the header hold the unpacked length, lowest byte first: 2A 4E 00 00 would give
  // 0x4E2A, 20010. The top byte is cast because a plain shift by 24 is done in int and could reach
  // the sign bit.
  const std::uint32_t length = file[4] | file[5] << 8 | file[6] << 16 | std::uint32_t(file[7]) << 24;
  // Guards the test's premise: were the two sizes close, the counts below could not tell packed
  // bytes from unpacked ones.
  ASSERT_GT(length, file.size() * 4);
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
                         std::to_string(file.size()) + "\r\n\r\n";
  response.append(file.begin(), file.end());
  url_test::CannedServer server(response);
  LoaderStage s;
  CurlNetworkThread network;
  PlayerURLStreamMaker maker(network);
  maker.m_streamsManaged = false;
  s.f.player().attachURLStreamMaker(&maker);
  s.loader->setMember(s.f.name("broadcastMessage"), s.f.recorder(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/packed.swf";
  ASSERT_EQ(s.load(s.f.string(url.c_str()), s.f.integer(1)), ScriptAtom(true));
  s.f.player().processURLRequests(false);
  URLStream* stream = maker.m_lastStream;
  ASSERT_NE(stream, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stream->isClosed() && std::chrono::steady_clock::now() < deadline) {
    if (s.f.stage().async.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.f.stage().async.processMessages(100);
  }
  ASSERT_TRUE(stream->isClosed());
  const older_fixture::RecordedCall* progress = nullptr;
  // Each match replaces the one before, so the last progress event remains, the one that should
  // count the whole movie. The pointer stays valid because nothing is recorded after the loop.
  for (const auto& call : s.f.calls)
    if (!call.args.empty() && s.f.text(call.args[0]) == "onLoadProgress") progress = &call;
  ASSERT_NE(progress, nullptr);
  ASSERT_EQ(progress->args.size(), 4u);
  // Loaded and total both equal the unpacked length. Counting received bytes would give
  // file.size() here, less than a quarter of it.
  EXPECT_EQ(natives_test::numberOf(s.f, progress->args[2]), double(length));
  EXPECT_EQ(natives_test::numberOf(s.f, progress->args[3]), double(length));
  delete stream;
  s.f.player().attachURLStreamMaker(nullptr);
}

// A load that completes hands its record to the loaded movie, which sends
// "onLoadInit" once, in the frame step after "onLoadComplete".
TEST(MovieClipLoaderTest, ACompletedLoadSendsItsInitOnce) {
  const url_test::HttpServer server = url_test::HttpServer::fromEnvironment();
  if (!server.found()) {
    // On CI a missing server is a failure, so the test cannot drop out unnoticed; elsewhere it is
    // skipped.
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  // The process id keeps test processes running at the same time from overwriting or removing each
  // other's file.
  const std::string name = "clip_loader_" + std::to_string(::getpid()) + ".swf";
  {
    swfw::MovieHeader header;
    header.version = 8;
    swfw::TagStream tags;
    tags.add(swfw::showFrame()).add(swfw::endTag());
    const std::vector<std::uint8_t> movie = swfw::writeSwf(header, tags);
    // The enclosing block closes the file, which writes it out in full before the server is asked
    // for it.
    std::ofstream out(server.root + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  }
  LoaderStage s;
  CurlNetworkThread network;
  PlayerURLStreamMaker maker(network);
  maker.m_streamsManaged = false;
  s.f.player().attachURLStreamMaker(&maker);
  s.loader->setMember(s.f.name("broadcastMessage"), s.f.recorder(), 0);
  ASSERT_EQ(s.load(s.f.string(server.url("/" + name).c_str()), s.f.integer(1)), ScriptAtom(true));
  s.f.player().processURLRequests(false);
  URLStream* stream = maker.m_lastStream;
  ASSERT_NE(stream, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stream->isClosed() && std::chrono::steady_clock::now() < deadline) {
    if (s.f.stage().async.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.f.stage().async.processMessages(100);
  }
  ASSERT_TRUE(stream->isClosed());
  // Reads the recorded calls anew each time, so the events after sendLoadInits() are seen as well.
  auto events = [&s] {
    std::vector<std::string> out;
    for (const auto& call : s.f.calls) out.push_back(s.f.text(call.args.at(0)));
    return out;
  };
  ASSERT_FALSE(events().empty());
  EXPECT_EQ(events().back(), "onLoadComplete");
  s.f.stage().movies->sendLoadInits();
  // The second call must add nothing: the first has used up the pending init, and the count below
  // would be 2 if it were sent again.
  s.f.stage().movies->sendLoadInits();
  const std::vector<std::string> all = events();
  EXPECT_EQ(all.back(), "onLoadInit");
  EXPECT_EQ(std::count(all.begin(), all.end(), "onLoadInit"), 1);
  delete stream;
  s.f.player().attachURLStreamMaker(nullptr);
  std::remove((server.root + "/" + name).c_str());
}

}  // namespace movie_clip_loader_test
