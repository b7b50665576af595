// The movie a load of the player core goes to: a level load finds or makes
// the level's movie in the player's movie layer when it opens and feeds it
// the file (read here from a local file, no server needed); loads for
// variables and sprite targets keep no movie; the final URL check gives the movie the
// checked URL with its requested query and records whether its data kept
// the requested origin.
#include "net/transport/url/platform_url_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/transport/url/http_headers.h"
#include "net/transport/url/player_url_stream_maker.h"
#include "net/transport/url/url_stream_security.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/url_request.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/security_test_support.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using SC = ScriptSecurityContext;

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
    player = new TablePlayer(async, fx.gc);
    movies = std::make_unique<CorePlayerMovies>(*player);
    maker.m_streamsManaged = false;
    player->attachURLStreamMaker(&maker);
  }
  ~TargetTest() override {
    delete maker.m_lastStream;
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

  vxgc_test::CollectorFixture fx;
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

TEST_F(TargetTest, OnlyLevelAndRootLoadsTakeAMovie) {
  const std::string url = movieFile("kinds.swf");
  struct Case {
    const char* name;
    std::int32_t level;
    std::int32_t kind;
    bool attached;
  };
  const Case cases[] = {
      {"level", 2, 0, true},
      {"undefined_target_is_level_0", -1, 0x2000, true},
      {"root_movie", -1, 0x8, true},
      {"variables_target", 2, 0x80, false},
      {"sprite_target", 2, 0x100, false},
  };
  for (const Case& c : cases) {
    URLRequestTarget target;
    target.level = c.level;
    PlatformURLStream* stream = load(url, target, c.kind);
    ASSERT_NE(stream, nullptr) << c.name;
    EXPECT_EQ(stream->hasTargetMovie(), c.attached) << c.name;
    // A stream without a movie still reads the whole file.
    EXPECT_TRUE(stream->isClosed()) << c.name;
    EXPECT_EQ(stream->getErrorCode(), 0) << c.name;
    if (c.kind == 0x8) EXPECT_EQ(stream->targetMovie(), &movies->rootPlayer()) << c.name;
  }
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
