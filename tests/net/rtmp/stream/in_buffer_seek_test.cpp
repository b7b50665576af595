// Seeks and frame steps served from the play buffer of an older-model
// NetStream playing from the scripted RTMP server of the tests, which
// announces capability 64 (nginx does not): the client connects over TCP,
// creates its stream and plays; the server sends the clip's tags and
// records the commands it receives ("seekRaw" after a seek served from the
// buffer, "seek" when the buffer does not hold the target). Clips are FLV
// files Debian ffmpeg encodes at test time: H.264 for seeks, Sorenson for
// steps. The stream's clock moves only when the test moves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "platform/host/clock.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/server/scripted_rtmp_server.h"
#include "tests/net/rtmp/stream/net_stream_script_support.h"

namespace in_buffer_seek_test {

using rtmp_test::ScriptedRtmpServer;
using stream_script::ScriptFixture;

// An FLV file of 10 frames a second with a key frame every 10 frames.
std::string ffmpegClip(const std::string& name, const std::string& codec) {
  const std::string path = ::testing::TempDir() + "sprax_ibs_" + std::to_string(getpid()) + "_" + name + ".flv";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -t 4 -an -g 10 -keyint_min 10 " +
      codec + " -y " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// Time that moves when the test advances it, and by what the connection's
// threads sleep (they really sleep, so teardown waits as long as it must);
// nothing else moves it while the stream plays.
class SteppedClock final : public HostClock {
 public:
  std::uint64_t monotonicMicroseconds() override { return m_now.load(); }
  std::int64_t realtimeMicroseconds() override { return 1600000000000000 + std::int64_t(m_now.load()); }
  void sleepMilliseconds(std::int64_t ms) override {
    if (ms <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    advanceMilliseconds(std::uint64_t(ms));
  }
  void advanceMilliseconds(std::uint64_t ms) { m_now.fetch_add(ms * 1000); }

 private:
  std::atomic<std::uint64_t> m_now{1000000000};
};

std::string resultId;
void resultHandler(NativeCallInfo& call) { resultId = call.argc > 0 ? stream_script::text(call.argv[0]) : "?"; }

struct Fixture : ScriptFixture {
  SteppedClock clock;
  ScopedHostClock scope{clock};
  ScriptedRtmpServer server;
  std::uint32_t lastTag = 0;
  ScriptObjectBase* nc = nullptr;
  ScriptObjectBase* s = nullptr;
  NetStream* core = nullptr;

  static ScriptedRtmpServer::Script script(const std::string& clip) {
    ScriptedRtmpServer::Script script;
    script.capabilities = 64;
    script.playTags = ScriptedRtmpServer::flvTags(clip);
    return script;
  }
  explicit Fixture(const std::string& clip) : server(script(clip)) {
    for (const auto& tag : ScriptedRtmpServer::flvTags(clip))
      if (tag.type == 9) lastTag = std::max(lastTag, tag.timestamp);
  }
  ~Fixture() { set.closeAll(); }

  bool until(const std::function<bool()>& condition) {
    return rtmp_test::waitFor(
        [&] {
          pass();
          return condition();
        },
        std::chrono::seconds(10));
  }
  bool heardPrefix(const std::string& line) {
    return std::any_of(heard.begin(), heard.end(),
                       [&](const std::string& h) { return h.compare(0, line.size(), line) == 0; });
  }
  // Connects, creates and binds the stream with a buffer of 1 s and
  // in-buffer seek on, plays "clip" and waits until every tag is queued.
  bool open() {
    nc = connectionObject();
    if (call(nc, "connect", {str(server.url("vod").c_str())}) != "true") return false;
    if (!until([&] { return heardPrefix("onStatus:NetConnection.Connect.Success"); })) return false;
    c = static_cast<NetConnection*>(nc->nativeData());
    EXPECT_EQ(c->m_serverCapabilities, 64u);
    s = stream(nc);
    core = ScriptFixture::core(s);
    ScriptObjectBase* responder = plainObject();
    setFunction(responder, "onResult", &resultHandler, 0);
    resultId.clear();
    call(nc, "call", {str("createStream"), obj(responder)});
    if (!until([&] { return !resultId.empty(); })) return false;
    invoke(s, 4, {num(1)});              // bufferTime
    invoke(s, 455, {ScriptAtom(true)});  // inBufferSeek
    invoke(s, 201, {obj(s), num(std::atof(resultId.c_str()))});
    command({str("play"), ScriptAtom::null(), str("clip")});
    const bool queued = until(
        [&] { return heardPrefix("onStatus:NetStream.Play.Start") && core->m_buffer.newestTime(1) == lastTag; });
    EXPECT_EQ(server.nextCommand("play").args, std::vector<std::string>{"clip"});
    static_cast<void>(server.takeCommands());
    heard.clear();
    return queued;
  }
  NetConnection* c = nullptr;

  void command(std::vector<ScriptAtom> args) {
    args.insert(args.begin(), obj(s));
    invoke(s, 202, args);
  }
  // The next command the server received: its name, transaction and
  // values; empty when none came within the limit.
  std::vector<std::string> received(int limitMs = 5000) {
    const ScriptedRtmpServer::Command got = server.nextCommand(limitMs);
    if (got.name.empty()) return {};
    std::vector<std::string> out = {got.name};
    for (const auto& v : got.values) out.push_back(v.describe());
    return out;
  }
  // Commands the client sends besides the one under test (pause, buffer
  // control) are let go.
  void dropReceived() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    static_cast<void>(server.takeCommands());
  }
  // The same, once the server has read the named command, however late
  // that is on a busy machine.
  void dropReceivedAfter(const std::string& name) {
    EXPECT_EQ(server.nextCommand(name).name, name);
    dropReceived();
  }
  std::vector<std::string> seek(double ms) {
    command({str("seek"), ScriptAtom::null(), num(ms)});
    return received();
  }
  std::vector<std::string> step(double frames, int limitMs = 5000) {
    invoke(s, 453, {str("step"), ScriptAtom::null(), ScriptAtom::null(), num(frames)});
    return received(limitMs);
  }
  void relay() {
    clock.advanceMilliseconds(200);
    core->m_buffer.relayStatus(*core);
  }
  // Runs the video step until the stream time reaches ms.
  void playTo(double ms) {
    for (int i = 0; i < 400 && core->playPosition() * 1000 < ms; ++i) {
      static_cast<void>(core->serviceVideo());
      static_cast<void>(core->serviceData());
      clock.advanceMilliseconds(10);
    }
  }
  // The video queue: "M<c>" for a command frame, "H" an AVC header, "E" an
  // AVC end of sequence, "K" a key frame, then "@time" and "<saved time"
  // when re-stamped; the first n entries.
  std::vector<std::string> videoQueue(std::size_t n) {
    std::vector<std::string> out;
    CriticalSectionScope hold(core->m_buffer.m_lock);
    for (const VLMessage* m = core->m_buffer.queueHead(1); m != nullptr && out.size() < n; m = m->m_next) {
      std::string t;
      if (isCommandFrame(*m))
        t = "M" + std::to_string(m->data()[1]);
      else if (isAvcPacket(m, 0))
        t = "H";
      else if (isAvcEnd(*m))
        t = "E";
      else if (isKeyFrame(*m))
        t = "K";
      t += "@" + std::to_string(m->timestamp());
      if (m->m_savedTimestamp != -1 && std::uint32_t(m->m_savedTimestamp) != m->timestamp())
        t += "<" + std::to_string(m->m_savedTimestamp);
      out.push_back(t);
    }
    return out;
  }
};

TEST(InBufferSeek, ForwardInTheQueueThenBackFromTheBackBufferWithTheKeptHeader) {
  const std::string clip = ffmpegClip("avc", "-c:v libx264 -pix_fmt yuv420p -bf 0 -sc_threshold 0");
  Fixture f(clip);
  ASSERT_TRUE(f.open()) << testing::PrintToString(f.heard);
  f.invoke(f.s, 451, {f.num(0.5)});  // backBufferTime

  // Forward: everything before the key frame at 3000 is dropped into the
  // back buffer, whose trimming keeps the sequence header aside. The
  // decoder has the header already (the first frame was shown when the
  // buffer filled), so none is copied in front of the re-stamped run.
  EXPECT_EQ(f.seek(3500), (std::vector<std::string>{"seekRaw", "0", "null", "3500"}));
  EXPECT_EQ(f.videoQueue(10), (std::vector<std::string>{"M2@3500", "K@3500<3000", "@3500<3100", "@3500<3200",
                                                        "@3500<3300", "@3500<3400", "@3500", "M3@3500", "@3600",
                                                        "@3700"}));
  {
    CriticalSectionScope hold(f.core->m_buffer.m_lock);
    ASSERT_NE(f.core->m_buffer.m_keptVideoHeader, nullptr);
    EXPECT_EQ(f.core->m_buffer.m_back[1].head->timestamp(), 1000u) << "trimmed to the groups within 500 ms";
  }
  f.relay();
  EXPECT_EQ(f.heard, (std::vector<std::string>{"onStatus:NetStream.Seek.Notify:status:Seeking 3500;client-inBufferSeek",
                                               "onStatus:NetStream.Play.Start:status",
                                               "onStatus:NetStream.Buffer.Full:status"}));

  // The run is decoded and playback goes on at 3600.
  f.playTo(3600);
  EXPECT_EQ(f.core->m_playMode.load(), 0);
  ASSERT_GE(f.core->playPosition(), 3.6);

  // Backward, paused: the group from the key frame at 2000 comes back from
  // the back buffer behind the kept header, with an end of sequence and
  // the resume marker after the frame that follows the run.
  f.command({f.str("pause"), ScriptAtom::null(), ScriptAtom(true)});
  f.dropReceivedAfter("pauseRaw");
  EXPECT_EQ(f.seek(2500), (std::vector<std::string>{"seekRaw", "0", "null", "2500"}));
  EXPECT_EQ(f.videoQueue(12), (std::vector<std::string>{"M2@2500", "H@2500<0", "K@2500<2000", "@2500<2100",
                                                        "@2500<2200", "@2500<2300", "@2500<2400", "@2500",
                                                        "M3@2500", "@2600", "E@2500", "M4@2500"}));
  EXPECT_TRUE(f.core->m_buffer.m_back[1].empty()) << "played frames trimmed it to that group";

  // While paused the run is decoded and the frame after it shown; the
  // resume point is passed.
  const auto holds = [&](const char* entry) {
    const std::vector<std::string> q = f.videoQueue(64);
    return std::find(q.begin(), q.end(), entry) != q.end();
  };
  for (int i = 0; i < 10 && holds("M4@2500"); ++i) static_cast<void>(f.core->serviceVideo());
  ASSERT_FALSE(holds("M4@2500"));
  // Playing again starts decoding over from the key frame before the head.
  const std::string head = f.videoQueue(1).at(0).substr(1);
  f.command({f.str("pause"), ScriptAtom::null(), ScriptAtom(false)});
  const std::vector<std::string> rebuilt = f.videoQueue(4);
  EXPECT_EQ(rebuilt, (std::vector<std::string>{"M2@" + head, "H@" + head + "<0", "K@" + head + "<2000",
                                               "@" + head + "<2100"}));
  EXPECT_TRUE(holds(("M3@" + head).c_str()));
  f.dropReceivedAfter("pauseRaw");

  // Outside the buffer: a seek of the server (a recorded stream starts over).
  EXPECT_EQ(f.seek(60000), (std::vector<std::string>{"seek", "0", "null", "60000"}));
  EXPECT_EQ(f.core->m_buffer.bufferLength(), 0u);
  unlink(clip.c_str());
}

TEST(InBufferSeek, FrameSteps) {
  const std::string clip = ffmpegClip("sorenson", "-c:v flv");
  Fixture f(clip);
  ASSERT_TRUE(f.open()) << testing::PrintToString(f.heard);
  f.playTo(1500);
  const std::uint32_t shown = std::uint32_t(f.core->playPosition() * 1000);
  ASSERT_GE(shown, 1500u);
  // Played frames were kept: one step back is the frame before the newest.
  f.heard.clear();
  EXPECT_EQ(f.step(-1), (std::vector<std::string>{"seekRaw", "0", "null", std::to_string(shown - 100)}));
  const std::string back = std::to_string(shown - 100);
  std::vector<std::string> run = f.videoQueue(20);
  ASSERT_GE(run.size(), 3u);
  EXPECT_EQ(run[0], "M2@" + back);
  EXPECT_EQ(run[1], "K@" + back + "<1000") << "decoding starts at the key frame before";
  const auto end = std::find(run.begin(), run.end(), "M3@" + back);
  ASSERT_NE(end, run.end());
  EXPECT_EQ(*(end - 1), "@" + back) << "the frame stepped to closes the run";
  f.relay();
  EXPECT_EQ(f.heard, (std::vector<std::string>{"onStatus:NetStream.Step.Notify:status",
                                               "onStatus:NetStream.Play.Start:status",
                                               "onStatus:NetStream.Buffer.Full:status"}));

  // One step forward from there is the frame after the run.
  for (int i = 0; i < 3; ++i) {
    static_cast<void>(f.core->serviceVideo());
    f.clock.advanceMilliseconds(10);
  }
  const std::string next = [&] {
    CriticalSectionScope hold(f.core->m_buffer.m_lock);
    return std::to_string(f.core->m_buffer.queueHead(1)->timestamp());
  }();
  EXPECT_EQ(f.step(1), (std::vector<std::string>{"seekRaw", "0", "null", next}));
  EXPECT_EQ(f.videoQueue(3), (std::vector<std::string>{"M2@" + next, "@" + next, "M3@" + next}));

  // Steps beyond what the queues hold do nothing.
  for (int i = 0; i < 5; ++i) static_cast<void>(f.core->serviceVideo());
  f.dropReceived();
  EXPECT_TRUE(f.step(100, 300).empty());
  EXPECT_TRUE(f.step(-100, 300).empty());
  unlink(clip.c_str());
}

}  // namespace in_buffer_seek_test
