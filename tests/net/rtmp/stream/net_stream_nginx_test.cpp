// The older model's NetStream against the test script's nginx RTMP server:
// live play while Debian ffmpeg publishes a clip it encodes (Sorenson video,
// Nellymoser audio), and recorded play of an FLV file ffmpeg writes into the
// server's "vod" directory (Sorenson video, MP3 or ADPCM audio), with seek,
// pause and the end of the file; close and release, seen on the server's
// statistics page.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/sound/silent_sound_mix.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/swf/player_movies.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/stream/flv_publish_source.h"
#include "tests/net/rtmp/stream/net_stream_script_support.h"
#include "tests/net/rtmp/stream/stream_test_support.h"

extern char** environ;

namespace net_stream_nginx_test {

using stream_script::ScriptFixture;

int rtmpPort() { return rtmp_test::envPort("SPRAX_TEST_RTMP_PORT"); }
int httpPort() { return rtmp_test::envPort("SPRAX_TEST_HTTP_PORT"); }
std::string vodDir() {
  const char* dir = std::getenv("SPRAX_TEST_RTMP_VOD_DIR");
  return dir != nullptr ? dir : "";
}

// The body of GET path from the plain HTTP port; empty on failure.
std::string httpGet(const char* path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(httpPort()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = std::string("GET ") + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (::send(fd, request.data(), request.size(), 0) == ssize_t(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, std::size_t(n));
    }
  }
  ::close(fd);
  const std::size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

// The subscribers and publishers nginx counts on the live stream of that name.
int liveClients(const std::string& name) {
  const std::string stat = httpGet("/rtmp-stat");
  const std::size_t at = stat.find("<name>" + name + "</name>");
  if (at == std::string::npos) return 0;
  const std::size_t count = stat.find("<nclients>", at);
  return count == std::string::npos ? 0 : std::atoi(stat.c_str() + count + 10);
}

// An ffmpeg run in the background, stopped (and reaped) by the destructor.
class Ffmpeg {
 public:
  explicit Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  }
  ~Ffmpeg() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  Ffmpeg(const Ffmpeg&) = delete;
  Ffmpeg& operator=(const Ffmpeg&) = delete;
  [[nodiscard]] bool started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

// A clip ffmpeg encodes: test pattern video (Sorenson H.263, a key frame
// every two seconds at 15 frames a second) and a tone.
std::vector<std::string> clipArgs(int seconds, const char* audioCodec, bool realTime) {
  std::vector<std::string> args;
  if (realTime) args.push_back("-re");
  const std::string t = std::to_string(seconds);
  args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=15:duration=" + t, "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=22050:duration=" + t, "-c:v", "flv", "-g", "30", "-c:a",
                           audioCodec, "-ar", "22050", "-ac", "1", "-f", "flv"});
  return args;
}

void dataHandler(NativeCallInfo& call) {
  if (stream_script::g_heard != nullptr) stream_script::g_heard->push_back("data:onMetaData");
}

std::string responderId;
void resultHandler(NativeCallInfo& call) { responderId = call.argc > 0 ? stream_script::text(call.argv[0]) : "?"; }

struct NginxFixture : ScriptFixture {
  PlatformCriticalSection mixLock;
  SilentSoundMix mix{mixLock};
  // The player's movies carry its mixer; a stream finds it there.
  CorePlayerMovies movies{*player};
  stream_test::CountingConsumer consumer;
  std::intptr_t consumerLink = 0;
  ScriptObjectBase* nc = nullptr;
  ScriptObjectBase* s = nullptr;

  NginxFixture() { movies.setSoundMixer(&mix); }
  ~NginxFixture() {
    set.closeAll();
    mix.stopAll();
    movies.setSoundMixer(nullptr);
  }
  bool heardPrefix(const std::string& line) {
    return std::any_of(heard.begin(), heard.end(),
                       [&](const std::string& h) { return h.compare(0, line.size(), line) == 0; });
  }
  // Runs passes (and the mixer) until the condition holds or time is up.
  bool until(const std::function<bool()>& condition, int seconds = 10) {
    int buffer = 0;
    return rtmp_test::waitFor(
        [&] {
          pass();
          if (s != nullptr && core(s) != nullptr) core(s)->m_buffer.serviceSound();
          if (mix.outputRunning()) mix.mixBuffer(buffer++ & 1);
          return condition();
        },
        std::chrono::seconds(seconds));
  }
  // Connects to the application, constructs the stream, creates its server
  // stream and binds it (201), with the counting consumer and the mixer.
  void open(const char* application) {
    nc = connectionObject();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(rtmpPort()) + "/" + application;
    ASSERT_EQ(call(nc, "connect", {str(url.c_str())}), "true");
    ASSERT_TRUE(until([&] { return heardPrefix("onStatus:NetConnection.Connect.Success"); }))
        << testing::PrintToString(heard);
    s = stream(nc);
    setFunction(s, "onMetaData", &dataHandler, 0);
    NetStream* c = core(s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_buffer.m_mixer, &mix) << "the stream plays through its player's mixer";
    EXPECT_EQ(c->m_buffer.m_mixerLock, &mixLock);
    c->addVideoConsumer(&consumer, &consumerLink, false);
    ScriptObjectBase* responder = plainObject();
    setFunction(responder, "onResult", &resultHandler, 0);
    responderId.clear();
    call(nc, "call", {str("createStream"), obj(responder)});
    ASSERT_TRUE(until([&] { return !responderId.empty(); }));
    invoke(s, 4, {num(0.5)});
    invoke(s, 201, {obj(s), num(std::atof(responderId.c_str()))});
    ASSERT_GT(c->m_streamId, 0u);
  }
  void command(std::vector<ScriptAtom> args) {
    args.insert(args.begin(), obj(s));
    invoke(s, 202, args);
  }
  std::int32_t frames() { return consumer.count; }
};

bool risingTimes(const std::vector<std::uint32_t>& times) {
  return std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end();
}

TEST(NetStreamNginxTest, LivePlayThenCloseAndRelease) {
  if (rtmpPort() == 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test script's nginx did not start";
    GTEST_SKIP() << "needs the test script's nginx";
  }
  std::vector<std::string> args = clipArgs(30, "nellymoser", true);
  args.push_back("rtmp://127.0.0.1:" + std::to_string(rtmpPort()) + "/live/clip");
  Ffmpeg publisher(args);
  ASSERT_TRUE(publisher.started());
  ASSERT_TRUE(rtmp_test::waitFor([] { return liveClients("clip") >= 1; }, std::chrono::seconds(10)))
      << "ffmpeg publishes";

  NginxFixture f;
  f.open("live");
  f.command({f.str("play"), ScriptAtom::null(), f.str("clip")});
  ASSERT_TRUE(f.until([&] { return f.frames() >= 20; })) << testing::PrintToString(f.heard);
  // nginx answers a live play with "NetStream.Play.Start" alone (the
  // scripted server of the stream tests sends "NetStream.Play.Reset").
  EXPECT_TRUE(f.heardPrefix("onStatus:NetStream.Play.Start:status"));
  EXPECT_TRUE(f.heardPrefix("data:onMetaData")) << testing::PrintToString(f.heard);
  NetStream* core = f.core(f.s);
  EXPECT_EQ(core->m_videoCodecId, 2) << "Sorenson H.263";
  EXPECT_TRUE(risingTimes(f.consumer.times));
  {
    CriticalSectionScope hold(core->m_buffer.m_lock);
    EXPECT_GT(core->m_buffer.m_samplesDelivered, 0u) << "the mixer pulled audio";
  }
  EXPECT_EQ(liveClients("clip"), 2);

  f.invoke(f.s, 0, {});  // closeStream
  const std::int32_t seen = f.frames();
  EXPECT_TRUE(f.until([&] { return liveClients("clip") == 1; })) << "the subscriber is gone";
  EXPECT_LE(f.frames(), seen + 2);
  // Release: deleteStream goes out on the control channel and the stream
  // leaves the connection.
  NetStream::onScriptObjectDestroyed(f.s, f.s->nativeData());
  EXPECT_EQ(f.core(f.s), nullptr);
  NetConnection* connection = static_cast<NetConnection*>(f.nc->nativeData());
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->m_streams, nullptr);
  f.pass();
  EXPECT_TRUE(connection->isConnected());
}

TEST(NetStreamNginxTest, RecordedPlaySeekPauseAndEnd) {
  if (rtmpPort() == 0 || vodDir().empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test script's nginx did not start";
    GTEST_SKIP() << "needs the test script's nginx";
  }
  for (const char* audio : {"libmp3lame", "adpcm_swf"}) {
    SCOPED_TRACE(audio);
    const std::string file = vodDir() + "/clip-" + audio + ".flv";
    std::vector<std::string> args = clipArgs(10, audio, false);
    args[std::size_t(std::find(args.begin(), args.end(), "-g") - args.begin()) + 1] = "15";  // a key frame a second
    args.insert(args.end() - 2, {"-flvflags", "add_keyframe_index"});
    args.insert(args.end(), {"-y", file});
    std::string line = "ffmpeg -nostdin -loglevel error";
    for (const std::string& a : args) line += " '" + a + "'";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;

    NginxFixture f;
    f.open("vod");
    const std::string name = std::string("clip-") + audio + ".flv";
    f.command({f.str("play"), ScriptAtom::null(), f.str(name.c_str())});
    ASSERT_TRUE(f.until([&] { return f.frames() >= 5; })) << testing::PrintToString(f.heard);
    EXPECT_TRUE(f.heardPrefix("onStatus:NetStream.Play.Start:status"));

    f.heard.clear();
    f.command({f.str("seek"), ScriptAtom::null(), f.num(5000)});
    ASSERT_TRUE(f.until([&] { return f.heardPrefix("onStatus:NetStream.Seek.Notify"); }))
        << testing::PrintToString(f.heard);
    const std::size_t after = f.consumer.times.size();
    ASSERT_TRUE(f.until([&] { return f.consumer.times.size() >= after + 5; }));
    const auto landed = std::find_if(f.consumer.times.begin() + std::ptrdiff_t(after), f.consumer.times.end(),
                                     [](std::uint32_t t) { return t >= 3900; });
    ASSERT_NE(landed, f.consumer.times.end());
    // Delivery goes on from a key frame next to the target (nginx's frames
    // before its stream-begin event are dropped with the old ones).
    EXPECT_GE(*landed, 4000u);
    EXPECT_LE(*landed, 6500u);

    // Pause: delivery stops while the server holds; resume starts it again.
    f.command({f.str("pause"), ScriptAtom::null(), ScriptAtom(true), f.num(f.core(f.s)->playPosition() * 1000)});
    EXPECT_TRUE(f.core(f.s)->m_paused.load());
    f.until([] { return false; }, 1);
    const std::int32_t paused = f.frames();
    f.until([] { return false; }, 1);
    EXPECT_LE(f.frames(), paused + 1) << "no delivery while paused";
    f.command({f.str("pause"), ScriptAtom::null(), ScriptAtom(false), f.num(f.core(f.s)->playPosition() * 1000)});
    EXPECT_TRUE(f.until([&] { return f.frames() >= paused + 5; })) << "delivery restarts";

    EXPECT_TRUE(f.until([&] { return f.heardPrefix("onStatus:NetStream.Play.Stop"); }, 20))
        << testing::PrintToString(f.heard);
    EXPECT_TRUE(f.until([&] { return f.heardPrefix("onStatus:NetStream.Buffer.Flush"); }, 5))
        << testing::PrintToString(f.heard);
  }
}

// Whether a client publishes the live stream of that name.
bool livePublished(const std::string& name) {
  const std::string stat = httpGet("/rtmp-stat");
  const std::size_t at = stat.find("<name>" + name + "</name>");
  if (at == std::string::npos) return false;
  const std::size_t end = stat.find("</stream>", at);
  const std::size_t publishing = stat.find("<publishing/>", at);
  return publishing != std::string::npos && publishing < end;
}

// An ffprobe that prints the codec type of every packet it reads from url
// into a file, stopped (and reaped) by the destructor.
class PacketProbe {
 public:
  PacketProbe(const std::string& url, std::string output) : m_output(std::move(output)) {
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-show_entries", "packet=codec_type", "-of",
                                     "csv=p=0", url};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&m_pid, "ffprobe", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PacketProbe() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  PacketProbe(const PacketProbe&) = delete;
  PacketProbe& operator=(const PacketProbe&) = delete;
  [[nodiscard]] bool started() const { return m_pid > 0; }
  // Packets read so far: {audio, video}.
  [[nodiscard]] std::pair<int, int> counts() const {
    const std::vector<std::uint8_t> bytes = publish_test::readFile(m_output);
    const std::string text(bytes.begin(), bytes.end());
    std::pair<int, int> out{0, 0};
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      if (line.rfind("audio", 0) == 0) ++out.first;
      if (line.rfind("video", 0) == 0) ++out.second;
      at = end + 1;
    }
    return out;
  }

 private:
  std::string m_output;
  pid_t m_pid = -1;
};

TEST(NetStreamNginxTest, PublishThroughTheQueueReadBackByFfprobe) {
  if (rtmpPort() == 0 || vodDir().empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test script's nginx did not start";
    GTEST_SKIP() << "needs the test script's nginx";
  }
  // The clip and what ffprobe counts in it.
  const std::string clip = vodDir() + "/publish-source.flv";
  {
    std::vector<std::string> args = clipArgs(4, "nellymoser", false);
    args.insert(args.end(), {"-y", clip});
    std::string line = "ffmpeg -nostdin -loglevel error";
    for (const std::string& a : args) line += " '" + a + "'";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }
  std::pair<int, int> expected;
  {
    PacketProbe local(clip, vodDir() + "/publish-source.txt");
    ASSERT_TRUE(local.started());
    ASSERT_TRUE(rtmp_test::waitFor([&] { return local.counts().first > 300 && local.counts().second >= 60; },
                                   std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expected = local.counts();
  }
  const publish_test::FlvTags tags(publish_test::readFile(clip));
  ASSERT_GT(tags.size(), 400u);

  // A subscriber waits for the name before it is published.
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(rtmpPort()) + "/live/cam";
  PacketProbe probe(url, vodDir() + "/publish-read.txt");
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(rtmp_test::waitFor([] { return liveClients("cam") >= 1; }, std::chrono::seconds(10)));

  NginxFixture f;
  f.open("live");
  f.command({f.str("publish"), ScriptAtom::null(), f.str("cam")});
  ASSERT_TRUE(f.until([&] { return f.heardPrefix("onStatus:NetStream.Publish.Start:status"); }))
      << testing::PrintToString(f.heard);
  NetStream& stream = *f.core(f.s);
  ASSERT_EQ(stream.m_mode, 1);
  ASSERT_TRUE(stream.m_publishQueue.isActive());

  // The tags go out at the pace a camera would make them.
  const auto began = std::chrono::steady_clock::now();
  double queued = 0;
  for (std::size_t i = 0; i < tags.size();) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    while (i < tags.size() && tags.at(i).timestamp() <= std::uint32_t(elapsed.count())) tags.publish(stream, i++);
    queued = std::max(queued, stream.getKindBufferBytes(0) + stream.getKindBufferBytes(1));
    f.pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(queued, 0) << "media waited in the publish queue";
  ASSERT_TRUE(f.until([&] { return stream.getBufferLength() == 0 && probe.counts() == expected; }))
      << probe.counts().first << " audio, " << probe.counts().second << " video read back";

  f.command({f.str("publish"), ScriptAtom::null(), ScriptAtom(false)});
  EXPECT_EQ(stream.m_mode, 0);
  EXPECT_TRUE(f.until([] { return !livePublished("cam"); })) << "the server no longer has the publisher";
  EXPECT_EQ(probe.counts(), expected);
}

}  // namespace net_stream_nginx_test
