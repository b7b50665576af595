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

}  // namespace
