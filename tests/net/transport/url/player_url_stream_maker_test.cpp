// A request of the player core, queued and worked off, becomes a platform
// URL stream through the network layer's maker and loads from the test
// script's nginx; a refused file URL and an unreachable target path make
// none.
#include "net/transport/url/player_url_stream_maker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "net/transport/url/platform_url_stream.h"
#include "player/core/core_player.h"
#include "tests/net/transport/url/url_test_server.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/security_test_support.h"

namespace {

using SC = ScriptSecurityContext;

class PlayerURLStreamMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    maker.m_streamsManaged = false;
    clocked.player->attachURLStreamMaker(&maker);
  }
  ~PlayerURLStreamMakerTest() override { delete maker.m_lastStream; }

  player_test::ClockedPlayer clocked{1000};
  CurlNetworkThread network;
  PlayerURLStreamMaker maker{network};
  security_test::SandboxContext remote{SC::kRemote, "http://a.example/movie.swf"};
  url_test::HttpServer server;
};

TEST_F(PlayerURLStreamMakerTest, AQueuedLoadBecomesAStreamThatCompletes) {
  if (!server.found()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  CorePlayer& player = *clocked.player;
  auto* request = new URLRequest(player, &remote);
  request->m_url = server.url("/hello.txt");
  request->m_window = "_level1";
  ASSERT_TRUE(player.addURLRequest(request));
  player.processURLRequests(false);
  auto* stream = dynamic_cast<PlatformURLStream*>(maker.m_lastStream);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->m_method, "GET");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stream->isClosed() && std::chrono::steady_clock::now() < deadline) {
    clocked.async.processMessages(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(stream->isClosed());
  EXPECT_EQ(stream->m_httpStatus, 200);
  EXPECT_TRUE(stream->m_completed);
  EXPECT_EQ(stream->getErrorCode(), 0);
}

TEST_F(PlayerURLStreamMakerTest, UnreachableTargetsMakeNoStream) {
  CorePlayer& player = *clocked.player;
  std::unique_ptr<URLRequest> request(new URLRequest(player, &remote));
  request->m_url = "http://a.example/clip.swf";
  URLRequestTarget target;
  target.path = "_root.nowhere";
  UrlResolution url;
  url.resolve("http://a.example/clip.swf", nullptr, false);
  EXPECT_EQ(maker.createURLStream(player, url, target, *request, 0x40, &remote, false), nullptr);
  EXPECT_EQ(maker.m_lastStream, nullptr);
}

// A body given as text (length 0) gets its terminator appended before the
// stream reads it: the stream's copy is the text, read from the request's
// final buffer (the terminator's growth used to free the one it read).
TEST_F(PlayerURLStreamMakerTest, ATextBodyIsReadAfterItsTerminatorIsAppended) {
  CorePlayer& player = *clocked.player;
  std::unique_ptr<URLRequest> request(new URLRequest(player, &remote));
  request->m_url = "http://127.0.0.1:9/form";
  const std::string text = "name=value&other=1";
  request->m_postData.assign(text.begin(), text.end());
  request->m_postData.shrink_to_fit();
  request->m_postDataLength = 0;
  UrlResolution url;
  url.resolve(request->m_url->c_str(), nullptr, false);
  URLRequestTarget target;
  target.level = 1;
  auto* stream =
      dynamic_cast<PlatformURLStream*>(maker.createURLStream(player, url, target, *request, 0, &remote, false));
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->m_hasPostData);
  EXPECT_EQ(std::string(stream->m_postData.begin(), stream->m_postData.end()), text);
  ASSERT_EQ(request->m_postData.size(), text.size() + 1);
  EXPECT_EQ(request->m_postData.back(), 0);
}

// Pumps until the stream has ended or the time is up.
bool pumpUntilClosed(ASyncManager& async, PlatformURLStream& stream, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stream.isClosed() && std::chrono::steady_clock::now() < deadline) {
    async.processMessages(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return stream.isClosed();
}

TEST_F(PlayerURLStreamMakerTest, APolicyCheckedLoadHoldsItsDataUntilTheDecision) {
  if (!server.found()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  CorePlayer& player = *clocked.player;
  security_test::RecordingSecurityServices services;
  player.attachSecurityServices(&services);
  for (bool allowed : {true, false}) {
    std::unique_ptr<URLRequest> request(new URLRequest(player, &remote));
    request->m_url = server.url("/big.bin");
    UrlResolution url;
    url.resolve(request->m_url->c_str(), nullptr, false);
    URLRequestTarget target;
    target.level = 1;
    delete maker.m_lastStream;
    maker.m_lastStream = nullptr;
    services.asked.clear();
    auto* stream = dynamic_cast<PlatformURLStream*>(maker.createURLStream(player, url, target, *request, 0, &remote, true));
    ASSERT_NE(stream, nullptr);
    // The other host's policy files decide; the transfer waits at its
    // bound meanwhile and nothing is delivered.
    EXPECT_FALSE(pumpUntilClosed(clocked.async, *stream, std::chrono::milliseconds(500)));
    ASSERT_EQ(services.asked.size(), 1u) << allowed;
    EXPECT_EQ(services.asked[0]->m_targetURL, server.url("/big.bin"));
    EXPECT_EQ(services.asked[0]->m_streamId, stream->m_id);
    EXPECT_TRUE(stream->isAwaitingDecision());
    EXPECT_FALSE(stream->m_completed);
    services.asked[0]->complete(allowed);
    // Refused: the stream fails at once; allowed: the held blocks go on
    // and the rest of the 10 MB follows.
    EXPECT_EQ(stream->isClosed(), !allowed);
    ASSERT_TRUE(pumpUntilClosed(clocked.async, *stream, std::chrono::seconds(20))) << allowed;
    EXPECT_EQ(stream->m_httpStatus, 200);
    EXPECT_EQ(stream->isAwaitingDecision(), false);
    EXPECT_EQ(stream->getExpectedContentLength(), 10485760);
    EXPECT_TRUE(stream->m_completed) << allowed;
  }
  player.attachSecurityServices(nullptr);
}

TEST_F(PlayerURLStreamMakerTest, ARedirectCarryingCustomHeadersIsDecided) {
  if (!server.found()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  CorePlayer& player = *clocked.player;
  // To another server: decided.
  for (std::int32_t answer : {1, 2}) {
    security_test::CalloutForTest callout(answer);
    remote.callout = &callout;
    std::unique_ptr<URLRequest> request(new URLRequest(player, &remote));
    request->m_url = server.url("/elsewhere", "localhost");
    request->m_headers = "text/plain\r\nX-Custom: 1";
    UrlResolution url;
    url.resolve(request->m_url->c_str(), nullptr, false);
    URLRequestTarget target;
    target.level = 1;
    delete maker.m_lastStream;
    maker.m_lastStream = nullptr;
    auto* stream = dynamic_cast<PlatformURLStream*>(maker.createURLStream(player, url, target, *request, 0, &remote, false));
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(pumpUntilClosed(clocked.async, *stream, std::chrono::seconds(20))) << answer;
    EXPECT_EQ(callout.lastURL, server.url("/echo")) << answer;
    if (answer == 1) {
      EXPECT_EQ(stream->m_httpStatus, 200);
      EXPECT_EQ(stream->getErrorCode(), 0);
      EXPECT_STREQ(stream->m_url.m_url.text(), server.url("/echo").c_str());
    } else {
      EXPECT_EQ(stream->m_httpStatus, 302);
      EXPECT_STREQ(stream->m_url.m_url.text(), server.url("/elsewhere", "localhost").c_str());
    }
    remote.callout = nullptr;
  }
  // On the same server the headers go along unasked.
  security_test::CalloutForTest callout(2);
  remote.callout = &callout;
  std::unique_ptr<URLRequest> request(new URLRequest(player, &remote));
  request->m_url = server.url("/found");
  request->m_headers = "text/plain\r\nX-Custom: 1";
  UrlResolution url;
  url.resolve(request->m_url->c_str(), nullptr, false);
  URLRequestTarget target;
  target.level = 1;
  delete maker.m_lastStream;
  maker.m_lastStream = nullptr;
  auto* stream = dynamic_cast<PlatformURLStream*>(maker.createURLStream(player, url, target, *request, 0, &remote, false));
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(pumpUntilClosed(clocked.async, *stream, std::chrono::seconds(20)));
  EXPECT_EQ(callout.calls, 0);
  EXPECT_EQ(stream->m_httpStatus, 200);
  EXPECT_STREQ(stream->m_url.m_url.text(), server.url("/hello.txt").c_str());
  remote.callout = nullptr;
}

// The host of a URL's authority, as its server reads it in a request's
// "Host:" line (port dropped).
std::string requestedHost(const std::string& request) {
  const std::size_t at = request.find("\r\nHost: ");
  if (at == std::string::npos) return "";
  const std::size_t begin = at + 8;
  const std::size_t end = request.find_first_of(":\r", begin);
  return request.substr(begin, end - begin);
}

// The access decisions judge the host and port the transfer goes to. A
// backslash and an '@' in the authority make the request go to the host
// behind the '@' (the loopback server sees it asked for), so the movie of
// the host before it must not get it unasked; the port written in the user
// information is no port of the connection.
TEST_F(PlayerURLStreamMakerTest, DecisionsJudgeTheHostAndPortTheRequestGoesTo) {
  CorePlayer& player = *clocked.player;
  security_test::RecordingSecurityServices services;
  player.attachSecurityServices(&services);
  url_test::CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret");
  const std::string port = std::to_string(server.port());
  security_test::SandboxContext evil{SC::kRemote, "http://evil.example/movie.swf"};
  const std::string target = "http://evil.example\\@127.0.0.1:" + port + "/secret";

  EXPECT_EQ(player.decideURLAccessNow(&evil, target.c_str()), CorePlayer::kDecisionPending);
  ASSERT_EQ(services.asked.size(), 1u);
  services.asked.clear();
  std::unique_ptr<URLRequest> request(new URLRequest(player, &evil));
  request->m_url = target;
  UrlResolution url;
  url.resolve(target.c_str(), nullptr, false);
  URLRequestTarget level;
  level.level = 1;
  auto* stream = dynamic_cast<PlatformURLStream*>(maker.createURLStream(player, url, level, *request, 0, &evil, true));
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(pumpUntilClosed(clocked.async, *stream, std::chrono::milliseconds(300)));
  ASSERT_EQ(services.asked.size(), 1u) << "the host behind the '@' has its policy files asked";
  services.asked[0]->complete(true);
  ASSERT_TRUE(pumpUntilClosed(clocked.async, *stream, std::chrono::seconds(20)));
  EXPECT_TRUE(stream->m_completed);
  const std::vector<std::string> seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  std::string domain = target;
  CorePlayer::urlToDomain(domain, true);
  EXPECT_EQ(requestedHost(seen[0]), "127.0.0.1") << seen[0];
  EXPECT_EQ(domain, requestedHost(seen[0]));
  EXPECT_EQ(url.serverPort(), std::int32_t(server.port()));

  // Ports: only the one behind the host counts.
  EXPECT_EQ(player.checkURLAccess(("http://x:25@127.0.0.1:" + port + "/").c_str(), &evil, CorePlayer::kAccessNetwork,
                                  false),
            CorePlayer::kAccessAllowed);
  EXPECT_EQ(player.checkURLAccess(("http://x:" + port + "@127.0.0.1:25/").c_str(), &evil, CorePlayer::kAccessNetwork,
                                  false),
            CorePlayer::kAccessRestrictedPort);
  player.attachSecurityServices(nullptr);
}

// The transfer goes only to the server the URL's record names. Text the
// transport reads as naming a server the record has none of (one or three
// slashes, blanks in front) passed the access check as naming no place; it
// must load nothing rather than reach that server. The record's own server,
// however written (an IPv6 literal, a percent escape, a port with leading
// zeros), still loads.
TEST_F(PlayerURLStreamMakerTest, TheTransferGoesOnlyToTheServerTheRecordNames) {
  CorePlayer& player = *clocked.player;
  url_test::CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret");
  const std::string port = std::to_string(server.port());
  const std::string authority = "127.0.0.1:" + port;
  security_test::SandboxContext local{SC::kLocalWithFile, "file:///home/u/movie.swf"};
  UrlResolution web;
  web.resolve("http://a.example/movie.swf", nullptr, false);
  struct Case {
    std::string text;
    bool loads;
  };
  const Case cases[] = {
      {"http:///" + authority + "/secret", false},
      {"http:/" + authority + "/secret", false},
      {" http://" + authority + "/secret", false},
      {"HTTP:///" + authority + "/secret", false},
      {"http://%31%32%37.0.0.1:" + port + "/secret", true},
      {"http://127.0.0.1:000" + port + "/secret", true},
      {"http://@" + authority + "/secret", true},
  };
  std::size_t expectedRequests = 0;
  for (const Case& c : cases) {
    std::unique_ptr<URLRequest> request(new URLRequest(player, &local));
    request->m_url = c.text;
    UrlResolution url;
    url.resolve(c.text.c_str(), &web, true);
    ASSERT_EQ(url.m_protocol, UrlResolution::kHttp) << c.text;
    URLRequestTarget level;
    level.level = 1;
    delete maker.m_lastStream;
    maker.m_lastStream = nullptr;
    auto* stream = dynamic_cast<PlatformURLStream*>(maker.createURLStream(player, url, level, *request, 0, &local, false));
    ASSERT_NE(stream, nullptr) << c.text;
    ASSERT_TRUE(pumpUntilClosed(clocked.async, *stream, std::chrono::seconds(20))) << c.text;
    EXPECT_EQ(stream->m_httpStatus, c.loads ? 200 : 0) << c.text;
    EXPECT_EQ(stream->getErrorCode(), c.loads ? 0 : url_error::kNotAbsolute) << c.text;
    if (c.loads) ++expectedRequests;
    EXPECT_EQ(server.requests().size(), expectedRequests) << c.text;
  }
}

}  // namespace
