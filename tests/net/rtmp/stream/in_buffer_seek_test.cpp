// Seeks and frame steps served from the play buffer of an older-model
// NetStream whose server announces capability 64 (a connection whose
// engine never started; the clip's tags are handed to the stream as its
// receive thread would). Clips are FLV files Debian ffmpeg encodes at test
// time: H.264 for seeks, Sorenson for steps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "platform/host/clock.h"
#include "tests/net/rtmp/stream/net_stream_script_support.h"

namespace in_buffer_seek_test {

using stream_script::ScriptFixture;
using Bytes = std::vector<std::uint8_t>;

// An FLV file of 10 frames a second with a key frame every 10 frames.
std::string ffmpegClip(const std::string& name, const std::string& codec) {
  const std::string path = ::testing::TempDir() + "sprax_ibs_" + std::to_string(getpid()) + "_" + name + ".flv";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -t 4 -an -g 10 -keyint_min 10 " +
      codec + " -y " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// The tags of an FLV file as stream messages of stream 1.
std::vector<VLMessage*> flvMessages(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes b{std::istreambuf_iterator<char>(in), {}};
  std::vector<VLMessage*> out;
  if (b.size() < 13) return out;
  for (std::size_t at = 13; at + 11 <= b.size();) {
    const std::uint32_t size = std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    const std::uint32_t time =
        std::uint32_t(b[at + 7]) << 24 | std::uint32_t(b[at + 4]) << 16 | std::uint32_t(b[at + 5]) << 8 | b[at + 6];
    if (at + 11 + size > b.size()) break;
    VLMessage* m = VLMessage::create(size);
    static_cast<void>(m->append(b.data() + at + 11, size));
    m->setType(b[at]);
    m->setTimestamp(time);
    m->setStreamId(1);
    out.push_back(m);
    at += 11 + size + 4;
  }
  return out;
}

struct Fixture : ScriptFixture {
  VirtualClock clock{1000000000};
  ScopedHostClock scope{clock};
  ScriptObjectBase* nc;
  NetConnection* c;
  ScriptObjectBase* s = nullptr;
  NetStream* core = nullptr;

  explicit Fixture(const std::string& clip) {
    nc = connectionObject();
    c = new NetConnection(player, &set);
    c->m_scriptObject = nc;
    nc->setNativeData(c, &NetConnection::onScriptObjectDestroyed);
    set.add(c);
    c->m_serverCapabilities = 64;
    s = stream(nc);
    core = ScriptFixture::core(s);
    invoke(s, 201, {obj(s), num(1)});
    command({str("play"), ScriptAtom::null(), str("clip")});
    invoke(s, 4, {num(1)});         // bufferTime
    invoke(s, 455, {ScriptAtom(true)});  // inBufferSeek
    core->onStreamEvent(0, 0, false);    // stream begin
    core->onStreamEvent(4, 0, false);    // a recorded stream
    for (VLMessage* m : flvMessages(clip)) core->enqueuePlay(m);
    heard.clear();
  }
  // A command call (index 202); what the stream sent for it.
  std::vector<std::string> command(std::vector<ScriptAtom> args) {
    args.insert(args.begin(), obj(s));
    invoke(s, 202, args);
    return sent(core);
  }
  std::vector<std::string> seek(double ms) { return command({str("seek"), ScriptAtom::null(), num(ms)}); }
  std::vector<std::string> step(double frames) {
    invoke(s, 453, {str("step"), ScriptAtom::null(), ScriptAtom::null(), num(frames)});
    return sent(core);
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
  f.invoke(f.s, 451, {f.num(0.5)});  // backBufferTime

  // Forward: everything before the key frame at 3000 is dropped into the
  // back buffer, whose trimming keeps the sequence header aside; the header
  // comes back in front of the re-stamped run.
  EXPECT_EQ(f.seek(3500), (std::vector<std::string>{"seekRaw", "0", "null", "3500"}));
  EXPECT_EQ(f.videoQueue(10), (std::vector<std::string>{"M2@3500", "H@3500<0", "K@3500<3000", "@3500<3100",
                                                        "@3500<3200", "@3500<3300", "@3500<3400", "@3500",
                                                        "M3@3500", "@3600"}));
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
  while (!f.sent(f.core).empty()) {
  }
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
  while (!f.sent(f.core).empty()) {
  }

  // Outside the buffer: a seek of the server (a recorded stream starts over).
  EXPECT_EQ(f.seek(60000), (std::vector<std::string>{"seek", "0", "null", "60000"}));
  EXPECT_EQ(f.core->m_buffer.bufferLength(), 0u);
  unlink(clip.c_str());
}

TEST(InBufferSeek, FrameSteps) {
  const std::string clip = ffmpegClip("sorenson", "-c:v flv");
  Fixture f(clip);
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
  EXPECT_TRUE(f.step(100).empty());
  EXPECT_TRUE(f.step(-100).empty());
  unlink(clip.c_str());
}

}  // namespace in_buffer_seek_test
