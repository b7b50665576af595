// An older-model NetStream on a null connection playing a network URL: the
// request it queues (load flags 0x4000, 0xC000 for play(url, 0); a local
// file takes the player's context for its URL instead), the
// player's URL loading that makes a loader bound to the stream, and the
// download reaching the stream's file source, whose messages are those of
// the same file played locally: from the test script's nginx, and fed to
// the stream's loader in random pieces through a temporary file, through
// the memory fallback, and as one piece past 64 MiB. Clips are FLV files
// Debian ffmpeg encodes at test time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/files/media_file_manager.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/player_url_stream_maker.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"
#include "player/swf/movie_loaders.h"
#include "player/swf/player_movies.h"
#include "tests/net/rtmp/stream/net_stream_script_support.h"

namespace net_stream_download_test {

using Bytes = std::vector<std::uint8_t>;
using stream_script::ScriptFixture;

// Local content may play files and load from the network alike.
class LocalMovie final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return "file:///tmp/main.swf"; }
  const char* effectiveURL() const override { return url(); }
  int sandboxType() const override { return kLocalTrusted; }
  int swfVersion() const override { return 10; }
};

std::string clipPath(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/sprax_download_" + std::to_string(getpid()) + "_" + name + ".flv";
  if (access(path.c_str(), R_OK) == 0) return path;
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 3 -c:v flv -g 10 -c:a libmp3lame -ar 22050 -y " +
      path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A message of the play buffer: queue, type, time and length.
struct Queued {
  int queue;
  std::uint8_t type;
  std::uint32_t time;
  std::uint32_t length;
  bool operator==(const Queued&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Queued& m) {
  return out << "{" << m.queue << " " << int(m.type) << " @" << m.time << " len " << m.length << "}";
}

struct Fixture : ScriptFixture {
  LocalMovie local;
  CorePlayerMovies movies{*player};
  CurlNetworkThread network;
  PlayerURLStreamMaker maker{network};
  ScriptObjectBase* nullConnection = nullptr;

  Fixture() {
    player->attachURLStreamMaker(&maker);
    player->m_secondSecurityContext = &local;
    nullConnection = connectionObject();
    call(nullConnection, "connect", {ScriptAtom::null()});
  }
  ~Fixture() {
    // The streams go first: a download under way deletes its loader, which
    // tells the movies it belongs to.
    set.closeAll();
    async.closeAll();
    for (int i = 0; i < 200 && async.operationCount() > 0; ++i) {
      async.cleanup(nullptr);
      if (async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player->m_secondSecurityContext = nullptr;
    player->attachURLStreamMaker(nullptr);
  }

  // A stream whose buffer holds the whole clip, with temporary files or
  // without (downloads then stay in memory).
  ScriptObjectBase* newStream(bool tempFiles) {
    ScriptObjectBase* s = stream(nullConnection);
    invoke(s, 4, {num(100)});
    if (tempFiles) core(s)->m_fileManagerFactory = [] { return new ZRMediaFileManager; };
    return s;
  }
  std::string play(ScriptObjectBase* s, const std::string& url, std::vector<ScriptAtom> more = {}) {
    std::vector<ScriptAtom> args = {obj(s), str("play"), ScriptAtom::null(), str(url.c_str())};
    args.insert(args.end(), more.begin(), more.end());
    return invoke(s, 202, args);
  }
  // The play buffer's queues; the stream's video step never runs, so what
  // the file source delivered stays there.
  static std::vector<Queued> queued(NetStream* core) {
    std::vector<Queued> out;
    CriticalSectionScope hold(core->m_buffer.m_lock);
    for (int k = 0; k < 4; ++k)
      for (const VLMessage* m = core->m_buffer.queueHead(k); m != nullptr; m = m->m_next)
        out.push_back({k, m->type(), m->timestamp(), m->length()});
    return out;
  }
  static bool complete(NetStream* core) {
    CriticalSectionScope hold(core->m_buffer.m_lock);
    return core->m_buffer.m_dataComplete;
  }
  // Works the player's URL requests and loads and the stream's file source
  // until the source has delivered the whole file (or 60 s pass).
  bool deliverAll(NetStream* core) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      player->processURLRequests(false);
      async.processMessages(5);
      core->serviceFileSource();
      if (complete(core)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // The whole file as the stream's own loader hands it over: pieces of at
  // most `largest` bytes (one piece when it is the file's size or more).
  void feed(ScriptObjectBase* s, const Bytes& file, std::size_t largest) {
    NetStreamDataSink* sink = NetStreamDataSink::find(s);
    ASSERT_NE(sink, nullptr);
    ScriptAtom owner = obj(s);
    NetStreamFileLoader* loader = movies.newNetStreamFileLoader(owner, sink);
    sink->adoptLoader(*loader);
    loader->m_url.text = "http://127.0.0.1:1/clip.flv";
    loader->setBytesTotal(std::int32_t(file.size()));
    std::mt19937 random(7);
    for (std::size_t at = 0; at < file.size();) {
      const std::size_t n = largest >= file.size() ? file.size() : std::min(file.size() - at, 1 + random() % largest);
      loader->streamData(file.data() + at, std::int32_t(n));
      at += n;
    }
    static_cast<void>(loader->swfDataComplete(true, 10));
  }
};

// The player's queue of URL requests as (url, flags, target).
std::vector<std::tuple<std::string, std::int32_t, ScriptObjectBase*>> requests(CorePlayer& player) {
  std::vector<std::tuple<std::string, std::int32_t, ScriptObjectBase*>> out;
  for (const URLRequest* r = player.m_urlRequestHead; r != nullptr; r = r->m_next)
    out.emplace_back(r->m_url.value_or(""), r->m_flags, r->m_targetObject.resolve());
  return out;
}

TEST(NetStreamDownloadTest, PlayOfANetworkUrlQueuesALoadAndALocalFileTakesItsContext) {
  Fixture f;
  ScriptObjectBase* a = f.newStream(false);
  ScriptObjectBase* b = f.newStream(false);
  EXPECT_EQ(f.play(a, "http://127.0.0.1:1/a.flv"), "true");
  EXPECT_EQ(f.play(b, "http://127.0.0.1:1/b.flv", {f.num(0)}), "true");
  using Request = std::tuple<std::string, std::int32_t, ScriptObjectBase*>;
  EXPECT_EQ(requests(*f.player), (std::vector<Request>{{"http://127.0.0.1:1/a.flv", 0x4000, a},
                                                       {"http://127.0.0.1:1/b.flv", 0xC000, b}}));
  EXPECT_EQ(f.core(a)->fileSource()->securityContext, nullptr);
  // A local file is read by the source itself, which takes the player's
  // context for its URL; a new play of the stream replaces its request.
  LocalMovie files;
  f.player->contextForURL = [&](const UrlResolution& url) {
    return url.m_protocol == UrlResolution::kFile ? &files : nullptr;
  };
  EXPECT_EQ(f.play(b, "http://127.0.0.1:1/c.flv", {f.num(2)}), "true");
  EXPECT_EQ(f.play(a, "file:///nonexistent/local.flv"), "true");
  EXPECT_EQ(f.core(a)->fileSource()->securityContext, &files);
  EXPECT_EQ(f.core(b)->fileSource()->securityContext, nullptr);
  EXPECT_EQ(std::get<1>(requests(*f.player).back()), 0x4000);
  EXPECT_EQ(requests(*f.player).size(), 2u);
  f.player->contextForURL = nullptr;
}

// Keeps the policy-file decisions it is asked for, unanswered.
class HeldDecisions final : public PlayerSecurityServices {
 public:
  void askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) override { held.push_back(std::move(request)); }
  bool isAcceptedLocalURL(const char*) override { return false; }
  std::vector<std::unique_ptr<SecurityCallbackData>> held;
};

TEST(NetStreamDownloadTest, WithPolicyFilesTheLoadWaitsForTheirAnswer) {
  Fixture f;
  HeldDecisions decisions;
  f.player->attachSecurityServices(&decisions);
  f.player->m_secondSecurityContext = &f.context;  // a movie on the web
  ScriptObjectBase* s = f.newStream(false);
  f.core(s)->m_checkPolicyFile = true;
  EXPECT_EQ(f.play(s, "http://media.example.org/a.flv"), "true");
  EXPECT_TRUE(requests(*f.player).empty());
  ASSERT_EQ(decisions.held.size(), 1u);
  decisions.held[0]->complete(true);
  using Request = std::tuple<std::string, std::int32_t, ScriptObjectBase*>;
  EXPECT_EQ(requests(*f.player), (std::vector<Request>{{"http://media.example.org/a.flv", 0x4000, s}}));

  // An answer that comes after a new play queues nothing.
  f.player->processURLRequests(false);
  EXPECT_EQ(f.play(s, "http://media.example.org/b.flv"), "true");
  EXPECT_EQ(f.play(s, "http://media.example.org/c.flv", {f.num(0)}), "true");
  ASSERT_EQ(decisions.held.size(), 3u);
  decisions.held[1]->complete(true);
  EXPECT_TRUE(requests(*f.player).empty());
  decisions.held[2]->complete(true);
  EXPECT_EQ(requests(*f.player), (std::vector<Request>{{"http://media.example.org/c.flv", 0xC000, s}}));
  f.player->attachSecurityServices(nullptr);
}

TEST(NetStreamDownloadTest, DownloadsGiveTheSequenceOfTheLocalFile) {
  Fixture f;
  const std::string path = clipPath(testing::TempDir(), "pieces");
  ScriptObjectBase* reference = f.newStream(true);
  EXPECT_EQ(f.play(reference, "file://" + path), "true");
  ASSERT_TRUE(f.deliverAll(f.core(reference)));
  const std::vector<Queued> expected = Fixture::queued(f.core(reference));
  ASSERT_GT(expected.size(), 40u);

  const Bytes file = readFile(path);
  for (bool tempFiles : {true, false}) {
    SCOPED_TRACE(tempFiles ? "temporary file" : "memory");
    f.heard.clear();
    ScriptObjectBase* s = f.newStream(tempFiles);
    EXPECT_EQ(f.play(s, "http://127.0.0.1:1/clip.flv"), "true");
    f.feed(s, file, 3000);
    ASSERT_TRUE(f.deliverAll(f.core(s)));
    EXPECT_EQ(Fixture::queued(f.core(s)), expected);
    EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetStream.Play.Start:status"});
  }

  // A new play lets the download under way go (its loader is detached and
  // deleted, its bytes go nowhere), and so does a loader that comes when
  // the stream waits for none.
  {
    ScriptObjectBase* s = f.newStream(true);
    EXPECT_EQ(f.play(s, "http://127.0.0.1:1/first.flv"), "true");
    NetStreamDataSink* sink = NetStreamDataSink::find(s);
    ASSERT_NE(sink, nullptr);
    NetStreamFileLoader* first = f.movies.newNetStreamFileLoader(f.obj(s), sink);
    sink->adoptLoader(*first);
    first->streamData(file.data(), 5000);
    EXPECT_EQ(f.play(s, "file://" + path), "true");
    NetStreamFileLoader* stray = f.movies.newNetStreamFileLoader(f.obj(s), sink);
    sink->adoptLoader(*stray);
    EXPECT_EQ(stray->stream(), nullptr);
    stray->streamData(file.data(), 5000);
    static_cast<void>(stray->swfDataComplete(true, 10));
    ASSERT_TRUE(f.deliverAll(f.core(s)));
    EXPECT_EQ(Fixture::queued(f.core(s)), expected);
  }

  // Past 64 MiB: the clip's tags, then five data tags of 14 MiB; in pieces
  // of up to 1 MiB and as one piece, which the source writes at once.
  Bytes large = file;
  const std::uint32_t big = 14u << 20;
  for (std::uint32_t k = 0; k < 5; ++k) {
    const std::uint32_t time = 3000 + k;
    large.insert(large.end(), {18, std::uint8_t(big >> 16), std::uint8_t(big >> 8), std::uint8_t(big),
                               std::uint8_t(time >> 16), std::uint8_t(time >> 8), std::uint8_t(time), 0, 0, 0, 0});
    large.insert(large.end(), big, 0x05);
    const std::uint32_t previous = big + 11;
    large.insert(large.end(), {std::uint8_t(previous >> 24), std::uint8_t(previous >> 16),
                               std::uint8_t(previous >> 8), std::uint8_t(previous)});
  }
  std::vector<Queued> largeExpected = expected;
  for (std::uint32_t k = 0; k < 5; ++k) largeExpected.push_back({2, 18, 3000 + k, big});
  for (std::size_t largest : {std::size_t(1) << 20, large.size()}) {
    ScriptObjectBase* s = f.newStream(true);
    EXPECT_EQ(f.play(s, "http://127.0.0.1:1/large.flv"), "true");
    f.feed(s, large, largest);
    ASSERT_TRUE(f.deliverAll(f.core(s)));
    std::vector<Queued> got = Fixture::queued(f.core(s));
    EXPECT_EQ(got, largeExpected) << "pieces of up to " << largest;
    f.invoke(s, 0, {});  // closeStream frees the 70 MiB
  }
  unlink(path.c_str());
}

TEST(NetStreamDownloadTest, AFileFromTheTestServer) {
  const char* root = std::getenv("SPRAX_TEST_HTTP_ROOT");
  const char* port = std::getenv("SPRAX_TEST_HTTP_PORT");
  if (root == nullptr || port == nullptr) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test script's nginx did not start";
    GTEST_SKIP() << "needs the test script's nginx";
  }
  Fixture f;
  const std::string path = clipPath(root, "served");
  const std::string name = path.substr(path.rfind('/'));
  ScriptObjectBase* reference = f.newStream(true);
  EXPECT_EQ(f.play(reference, "file://" + path), "true");
  ASSERT_TRUE(f.deliverAll(f.core(reference)));

  for (bool tempFiles : {true, false}) {
    SCOPED_TRACE(tempFiles ? "temporary file" : "memory");
    f.heard.clear();
    ScriptObjectBase* s = f.newStream(tempFiles);
    EXPECT_EQ(f.play(s, "http://127.0.0.1:" + std::string(port) + name), "true");
    ASSERT_TRUE(f.deliverAll(f.core(s))) << testing::PrintToString(f.heard);
    EXPECT_EQ(Fixture::queued(f.core(s)), Fixture::queued(f.core(reference)));
    EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetStream.Play.Start:status"});
  }

  // A file that is not there: the end of a download that brought nothing.
  f.heard.clear();
  ScriptObjectBase* missing = f.newStream(true);
  EXPECT_EQ(f.play(missing, "http://127.0.0.1:" + std::string(port) + "/no-such-clip.flv"), "true");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (f.heard.empty() && std::chrono::steady_clock::now() < end) {
    f.player->processURLRequests(false);
    f.async.processMessages(5);
    f.core(missing)->serviceFileSource();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetStream.Play.StreamNotFound:error"});
  unlink(path.c_str());
}

// The player's queue keeps the loads of two plays of an SWF 7 movie with
// open flag 0; the stream takes only the bytes of the file it plays now.
TEST(NetStreamDownloadTest, AnEarlierPlaysLoadDoesNotFeedALaterPlay) {
  const char* root = std::getenv("SPRAX_TEST_HTTP_ROOT");
  const char* port = std::getenv("SPRAX_TEST_HTTP_PORT");
  if (root == nullptr || port == nullptr) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test script's nginx did not start";
    GTEST_SKIP() << "needs the test script's nginx";
  }
  Fixture f;
  const std::string path = clipPath(root, "earlier");
  const std::string server = "http://127.0.0.1:" + std::string(port);
  f.player->m_rootSwfVersion = 7;
  ScriptObjectBase* s = f.newStream(true);
  f.heard.clear();
  EXPECT_EQ(f.play(s, server + path.substr(path.rfind('/')), {f.num(0)}), "true");
  EXPECT_EQ(f.play(s, server + "/no-such-clip.flv", {f.num(0)}), "true");
  EXPECT_EQ(requests(*f.player).size(), 2u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (f.heard.empty() && std::chrono::steady_clock::now() < end) {
    f.player->processURLRequests(false);
    f.async.processMessages(5);
    f.core(s)->serviceFileSource();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetStream.Play.StreamNotFound:error"});
  EXPECT_TRUE(Fixture::queued(f.core(s)).empty());
  unlink(path.c_str());
}

}  // namespace net_stream_download_test
