// The back buffer of a play buffer on a stream whose server allows in-buffer
// seek (capability 64): what retiring keeps and trims, the decode-only run
// that rebuilds from it, the targets of frame steps and the end of a step's
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/sound/silent_sound_mix.h"
#include "media/video/video_decoder_base.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/wire/stream_clock.h"
#include "platform/host/clock.h"
#include "tests/net/rtmp/stream/stream_test_support.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace stream_test {
namespace {

struct Seekable {
  VirtualClock clock{1000000000};
  ScopedHostClock scope{clock};
  NetConnection connection{nullptr, nullptr};
  RecordingStream s{&connection};
  StreamPlayBuffer& b = s.m_buffer;
  Seekable() {
    connection.m_serverCapabilities = 64;
    s.m_inBufferSeek = true;
    s.m_backBufferTime = 1000;
    s.setBufferTimeCommand(60000);
  }
  ~Seekable() { s.shutdown(); }
  void retire(VLMessage* m) {
    s.retireToBackBuffer(*m, false);
    VLMessage::deleteMessage(m);
  }
};

VLMessage* audio(std::uint32_t t) { return message(8, t, {0x2F, 1, 2, 3}); }
// AVC video: frame type, packet type (0 a header, longer than a picture).
VLMessage* avc(std::uint32_t t, int frameType, std::uint8_t packet = 1) {
  Bytes payload = {std::uint8_t(frameType << 4 | 7), packet, 0, 0, 0, 9, 9};
  if (packet == 0) payload.push_back(1);
  return message(9, t, payload);
}

std::vector<std::uint32_t> times(const MessageQueue& q) {
  std::vector<std::uint32_t> out;
  for (const VLMessage* m = q.head; m != nullptr; m = m->m_next) out.push_back(m->timestamp());
  return out;
}

// The video queue: "M<c>" for a player's command frame, "H" an AVC header,
// otherwise the timestamp, with "<saved" when it was re-stamped.
std::vector<std::string> videoQueue(StreamPlayBuffer& b) {
  std::vector<std::string> out;
  CriticalSectionScope hold(b.m_lock);
  for (const VLMessage* m = b.queueHead(1); m != nullptr; m = m->m_next) {
    std::string s;
    if (isCommandFrame(*m))
      s = "M" + std::to_string(m->data()[1]);
    else if (isAvcPacket(m, 0))
      s = "H";
    s += (s.empty() ? "" : "@") + std::to_string(m->timestamp());
    if (m->m_savedTimestamp != -1 && std::uint32_t(m->m_savedTimestamp) != m->timestamp())
      s += "<" + std::to_string(m->m_savedTimestamp);
    out.push_back(s);
  }
  return out;
}

TEST(BackBuffer, RetiringKeepsOrderedCopiesOnlyWhileInBufferSeekIsOn) {
  Seekable f;
  f.retire(video(100, 1));
  f.retire(video(100, 1));  // the same time and length again
  f.retire(video(50, 2));   // older than the newest kept
  VLMessage* restamped = video(700, 2);
  restamped->m_savedTimestamp = 200;  // kept under its own time
  f.retire(restamped);
  EXPECT_EQ(times(f.b.m_back[1]), (std::vector<std::uint32_t>{100, 200}));
  EXPECT_EQ(f.s.getBackBufferLength(), 100);
  f.s.m_inBufferSeek = false;
  f.retire(video(300, 2));
  EXPECT_EQ(f.s.getBackBufferLength(), 0);
  EXPECT_EQ(f.b.m_back[1].count(), 2);
}

TEST(BackBuffer, AudioTrimsByAgeUntilVideoIsKept) {
  Seekable f;
  for (std::uint32_t t : {0u, 500u, 1000u, 1500u, 2000u}) f.retire(audio(t));
  // The oldest goes while the one after it is more than 1000 ms older.
  EXPECT_EQ(times(f.b.m_back[0]), (std::vector<std::uint32_t>{500, 1000, 1500, 2000}));
  f.retire(video(2100, 2));
  f.retire(audio(4000));
  EXPECT_EQ(f.b.m_back[0].count(), 5) << "with video kept, only key frames trim";
}

TEST(BackBuffer, KeyFramesTrimWholeGroupsAndTheTrimmedHeaderIsReplayed) {
  Seekable f;
  f.retire(audio(200));
  f.retire(audio(1200));
  f.retire(avc(0, 1, 0));  // the sequence header
  for (std::uint32_t t = 0; t <= 3000; t += 500) f.retire(avc(t, t % 1000 == 0 ? 1 : 2));
  // Retiring the key frame at 3000 drops what lies before the key frame
  // at 1000, the last one more than 1000 ms older; the header is kept.
  EXPECT_EQ(times(f.b.m_back[1]), (std::vector<std::uint32_t>{1000, 1500, 2000, 2500, 3000}));
  EXPECT_EQ(times(f.b.m_back[0]), (std::vector<std::uint32_t>{1200}));
  ASSERT_NE(f.b.m_keptVideoHeader, nullptr);
  EXPECT_EQ(f.b.backBufferStart(), 1000u);

  // Playback resumes at a key frame: the kept header is decoded first,
  // nothing is brought back and the back buffer is emptied.
  f.s.enqueuePlay(avc(4000, 1));
  f.s.enqueuePlay(avc(4100, 2));
  EXPECT_TRUE(f.b.rebuildFromBackBuffer());
  EXPECT_EQ(videoQueue(f.b), (std::vector<std::string>{"M2@4000", "H@4000<0", "M3@4000", "4000", "4100"}));
  EXPECT_TRUE(f.b.m_back[1].empty());
}

TEST(BackBuffer, RebuildReplaysTheGroupBeforeTheVideoHead) {
  Seekable f;
  f.s.m_backBufferTime = 5000;
  f.retire(avc(0, 1, 0));
  for (std::uint32_t t = 0; t <= 300; t += 100) f.retire(avc(t, t == 0 ? 1 : 2));
  f.s.enqueuePlay(avc(400, 2));
  f.s.enqueuePlay(avc(500, 2));
  ASSERT_TRUE(f.b.rebuildFromBackBuffer());
  EXPECT_EQ(videoQueue(f.b), (std::vector<std::string>{"M2@400", "H@400<0", "400<0", "400<100", "400<200",
                                                       "400<300", "M3@400", "400", "500"}));
  // The header left in the back buffer before the key frame.
  EXPECT_EQ(f.b.m_back[1].count(), 1);
}

TEST(BackBuffer, StepTargets) {
  Seekable f;
  for (std::uint32_t t = 0; t <= 400; t += 100) f.retire(video(t, 2));
  for (std::uint32_t t = 500; t <= 900; t += 100) f.s.enqueuePlay(video(t, 2));
  const struct {
    std::int32_t n;
    std::int64_t target;
  } cases[] = {{1, 500}, {0, 500}, {3, 700}, {5, 900}, {6, -1}, {-1, 300}, {-4, 0}, {-5, -1}};
  for (const auto& c : cases) EXPECT_EQ(f.b.stepTarget(c.n), c.target) << c.n;
}

TEST(BackBuffer, EndingAStepRunRestoresTimesUpToTheRunEnd) {
  Seekable f;
  VLMessage* a = avc(100, 1);
  VLMessage* b = avc(200, 2);
  for (VLMessage* m : {a, b}) {
    m->m_savedTimestamp = std::int32_t(m->timestamp());
    m->m_savedCompositionTime = 0x10;
    m->setTimestamp(300);
    f.s.enqueuePlay(m);
  }
  f.s.enqueuePlay(message(9, 300, {0x57, 3}));
  f.s.enqueuePlay(avc(400, 2));
  f.s.m_playMode = 1;
  f.b.endDecodeRun();
  EXPECT_EQ(videoQueue(f.b), (std::vector<std::string>{"100", "300<200", "400"}));
  EXPECT_EQ(a->data()[4], 0x10) << "the composition time is written back";
  EXPECT_EQ(f.s.m_playMode.load(), 0);
  EXPECT_EQ(f.b.m_stepTarget, kNoTime);
}

// A server may stamp a frame 4294967295 ms, the largest 32-bit time: the
// buffer answers it as a time wherever it would answer "none" for no frame
// (a queue's head and newest, the stream time a shown frame sets, the back
// buffer's start).
TEST(BackBuffer, TheLargestTimestampIsATimeNotNone) {
  Seekable f;
  EXPECT_EQ(f.b.headTime(1), kNoTime) << "an empty queue";
  f.s.enqueuePlay(video(0xFFFFFFFFu, 1));
  EXPECT_NE(f.b.headTime(1), kNoTime);
  EXPECT_EQ(f.b.headTime(1), 0xFFFFFFFFu);
  EXPECT_EQ(f.b.newestTime(1), 0xFFFFFFFFu);
  VLMessage* shown = f.b.takeVideoUntimed();
  ASSERT_NE(shown, nullptr);
  f.s.updateTimeFromVideo();
  EXPECT_DOUBLE_EQ(f.s.m_playPosition, 4294967.295);
  EXPECT_EQ(f.b.backBufferStart(), kNoTime) << "nothing kept yet";
  f.retire(shown);
  EXPECT_NE(f.b.backBufferStart(), kNoTime);
  EXPECT_EQ(f.b.backBufferStart(), 0xFFFFFFFFu);
}

TEST(BackBuffer, AForwardSeekPastAllAudioKeepsTheAacHeaderAtTheTarget) {
  Seekable f;
  f.s.enqueuePlay(message(8, 0, {0xAF, 0x00, 0x12, 0x10}));
  for (std::uint32_t t = 100; t <= 300; t += 100) f.s.enqueuePlay(message(8, t, {0xAF, 0x01, 1, 2}));
  ASSERT_TRUE(f.s.inBufferSeek(400, 400, true, false));
  CriticalSectionScope hold(f.b.m_lock);
  const VLMessage* head = f.b.queueHead(0);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->m_next, nullptr);
  EXPECT_EQ(head->timestamp(), 400u);
  EXPECT_EQ(head->m_savedTimestamp, 0);
  EXPECT_EQ(head->data()[1], 0) << "the sequence header";
  EXPECT_EQ(times(f.b.m_back[0]), (std::vector<std::uint32_t>{0, 100, 200, 300}));
}

TEST(BackBuffer, HostileStreamsThatDefeatTrimmingCannotGrowItWithoutBound) {
  // Video that never sends another key frame, one time stamp over and over
  // with a new length each time, and data messages alone: none of them
  // lets trimming by time or by key-frame groups run.
  const std::uint32_t chunk = 64 * 1024;
  const struct {
    const char* what;
    std::uint8_t type, first;
    bool sameTime;
  } cases[] = {{"no key frames", 9, 0x22, false}, {"one time stamp", 9, 0x12, true}, {"data only", 18, 2, false}};
  for (const auto& c : cases) {
    Seekable f;
    const std::uint32_t n = 2 * std::uint32_t(StreamPlayBuffer::kBackBufferMaxBytes / chunk);
    for (std::uint32_t i = 0; i < n; ++i) {
      Bytes payload(chunk + (c.sameTime ? i : 0), 0);
      payload[0] = i == 0 && c.type == 9 ? 0x12 : c.first;
      f.retire(message(c.type, c.sameTime ? 5000 : i * 40, payload));
    }
    std::uint64_t held = 0;
    for (const MessageQueue& q : f.b.m_back)
      for (const VLMessage* m = q.head; m != nullptr; m = m->m_next) held += m->length();
    EXPECT_LE(held, StreamPlayBuffer::kBackBufferMaxBytes) << c.what;
    const MessageQueue& kept = f.b.m_back[c.type == 9 ? 1 : 2];
    ASSERT_NE(kept.tail, nullptr) << c.what;
    EXPECT_EQ(kept.tail->length(), chunk + (c.sameTime ? n - 1 : 0)) << c.what << ": the newest stays";
  }
  // Many tiny messages are bounded by their number.
  Seekable f;
  for (std::int32_t i = 0; i < 2 * StreamPlayBuffer::kBackBufferMaxMessages; ++i)
    f.retire(message(9, std::uint32_t(i), {0x22, 1}));
  EXPECT_LE(f.b.m_back[1].count(), StreamPlayBuffer::kBackBufferMaxMessages);
}

TEST(BackBuffer, KeyFramesOfOneTimeDoNotWalkTheOldFramesEachTime) {
  // A full back buffer of old inter frames, then key frames that all carry
  // one time (lengths alternating, so none repeats the newest): each would
  // walk the old frames to find the oldest key frame, some 500 million
  // steps. The key frames take about 0.02 s of this thread's processor time,
  // but 0.7 s under the address sanitizer, which makes every step dear: its
  // bound allows for a loaded machine and still sits well under the walks.
  Seekable f;
  f.s.m_backBufferTime = 3000;
  for (std::int32_t i = 0; i < StreamPlayBuffer::kBackBufferMaxMessages; ++i)
    f.retire(message(9, std::uint32_t(i), {0x22, 1}));
  const double began = test_support::threadCpuSeconds();
  for (std::int32_t i = 0; i < 4 * StreamPlayBuffer::kBackBufferMaxMessages; ++i)
    f.retire(message(9, 100000, i % 2 == 0 ? Bytes{0x12, 1} : Bytes{0x12, 1, 2}));
  EXPECT_LT(test_support::threadCpuSeconds() - began, time_bounds::kSanitizerSlowdown == 1 ? 0.3 : 8.0);
  EXPECT_EQ(f.b.m_back[1].head->timestamp(), 100000u) << "the old frames went by the cap";
}

TEST(BackBuffer, AServerSeekStartKeptBeforeTheKeyFrameLeavesTheKeyFrameInTheRun) {
  Seekable f;
  f.retire(message(9, 1000, {0x52, 0}));  // the server's seek start
  f.retire(video(1000, 1));
  f.retire(video(1100, 2));
  f.retire(video(1200, 2));
  f.s.enqueuePlay(video(1300, 2));
  ASSERT_TRUE(f.s.inBufferSeek(1150, 1150, false, false));
  EXPECT_EQ(videoQueue(f.b),
            (std::vector<std::string>{"M2@1150", "1150<1000", "1150<1100", "M3@1150", "1200", "1300"}));
}

TEST(BackBuffer, ReStampingAcrossHalfTheTimeRangeDoesNotOverflow) {
  // Composition times are rewritten by the distance to the target, which
  // a server's time stamps can make as large as 2^31 ms or more.
  Seekable f;
  f.s.enqueuePlay(avc(0, 1));
  f.s.enqueuePlay(avc(0x80000000u, 2));
  f.s.enqueuePlay(avc(0xFFFFFF00u, 2));
  ASSERT_TRUE(f.s.inBufferSeek(0x80000000u, 0, true, false));
  CriticalSectionScope hold(f.b.m_lock);
  const VLMessage* key = f.b.queueHead(1)->m_next;
  ASSERT_EQ(key->m_savedTimestamp, 0);
  EXPECT_EQ(key->data()[2] << 16 | key->data()[3] << 8 | key->data()[4], 0) << "0 - 2^31, in 24 bits";
}

TEST(BackBuffer, PlayedAudioIsReleasedWhileOnlyEmptyAudioFollows) {
  // After the last audio with samples, the sound record still points into
  // it; a server that goes on with empty audio messages must not make the
  // played list grow behind it.
  VirtualClock clock{1000000000};
  ScopedHostClock scope{clock};
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  RecordingStream s;
  s.m_buffer.setMixer(&mix);
  {
    CriticalSectionScope hold(lock);
    ASSERT_TRUE(mix.startOutput());
  }
  s.setBufferTimeCommand(100);
  s.enqueuePlay(message(8, 0, {0x3F, 0, 0, 0, 0}));
  for (std::uint32_t t = 1; t <= 400; ++t) s.enqueuePlay(message(8, t, {}));
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    s.m_buffer.m_buffering = false;
    s.m_buffer.m_clockStopped = false;
    s.m_buffer.m_clockStart = streamClockMillis();
    s.m_buffer.m_clockBase = 0;
  }
  for (int i = 0; i < 100; ++i) {
    s.m_buffer.serviceSound();
    mix.mixBuffer(i & 1);
    clock.advanceMilliseconds(10);
  }
  s.m_buffer.serviceSound();
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    EXPECT_LT(s.m_buffer.kindCount(0), 400) << "audio was pulled";
    EXPECT_LE(s.m_buffer.m_playedAudio.count(), 1);
  }
  // The mixer's lock comes before the buffer's, as the stream takes them.
  mix.stopAll();
}

TEST(BackBuffer, APausedStreamShowsOneFrameAfterASeekAndHoldsTheRest) {
  Seekable f;
  for (std::uint32_t t = 0; t <= 900; t += 100) f.s.enqueuePlay(video(t, t % 500 == 0 ? 1 : 2));
  f.s.m_paused = true;
  {
    CriticalSectionScope hold(f.b.m_lock);
    f.b.m_pauseHoldVideo = true;
  }
  ASSERT_TRUE(f.s.inBufferSeek(650, 650, true, false));
  for (int i = 0; i < 20; ++i) static_cast<void>(f.s.serviceVideo());
  EXPECT_EQ(videoQueue(f.b), (std::vector<std::string>{"800", "900"}));
}

TEST(BackBuffer, FailedSeeksAndStepsLeaveNoRunOpenAndNoStepUnderWay) {
  Seekable f;
  // The server's end of a seek sequence is the newest message: re-stamping
  // removes it and has nothing left to resume at.
  f.s.enqueuePlay(video(100, 1));
  f.s.enqueuePlay(message(9, 150, {0x52, 1}));
  EXPECT_FALSE(f.s.inBufferSeek(150, 150, true, false));
  EXPECT_EQ(videoQueue(f.b), (std::vector<std::string>{"100"})) << "no start marker is left behind";
  // A step the buffer cannot serve leaves no step under way, which would
  // keep late frames from being dropped.
  f.s.m_inBufferSeek = false;
  f.s.enqueuePlay(video(200, 2));
  f.s.step(1);
  EXPECT_FALSE(f.b.isStepping());
}

TEST(BackBuffer, TheMetadataKeptForASeekIsRecognisedWhateverTheLetterCase) {
  Seekable f;
  f.s.enqueuePlay(message(18, 100, amfString("ONMETADATA")));
  f.s.enqueuePlay(message(18, 200, amfString("onCuePoint")));
  f.s.enqueuePlay(audio(300));
  ASSERT_TRUE(f.s.inBufferSeek(250, 250, true, false));
  CriticalSectionScope hold(f.b.m_lock);
  const VLMessage* head = f.b.queueHead(2);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->timestamp(), 250u);
  EXPECT_EQ(head->m_savedTimestamp, 100) << "the metadata, re-stamped to the target";
}

// A decoder that counts the restarts of its stream.
class RestartCountingDecoder final : public VideoDecoderBase {
 public:
  RestartCountingDecoder() : VideoDecoderBase(nullptr, nullptr) {}
  std::int32_t codecId(std::int32_t index) const override { return index == 0 ? 2 : -1; }
  std::int32_t decodeMessage(SObject*, VLMessage*, bool, bool) override { return 1; }
  std::int32_t decodeFrame(SObject*, const std::uint8_t*, std::int32_t) override { return 0; }
  bool isKeyFrame(SObject*, const std::uint8_t*, std::int32_t) override { return false; }
  bool resetStream() override {
    ++restarts;
    return true;
  }
  int restarts = 0;
};

TEST(BackBuffer, ASeekThatBringsAGroupBackRestartsTheDecodersStream) {
  struct Case {
    const char* name;
    bool backward;
    int restarts;
  };
  // Forward onto queued frames the decoder goes on from what it has;
  // backward the group comes back from the back buffer and is decoded
  // afresh from its key frame.
  const Case cases[] = {{"forward within the queue", false, 0}, {"backward into the back buffer", true, 1}};
  for (const Case& c : cases) {
    Seekable f;
    auto* decoder = new RestartCountingDecoder;
    decoder->addRef();
    {
      CriticalSectionScope hold(f.s.m_decoderLock);
      f.s.m_videoDecoder = decoder;
    }
    for (std::uint32_t t : {0u, 100u, 200u}) f.retire(video(t, t == 0 ? 1 : 2));
    for (std::uint32_t t : {300u, 400u, 500u}) f.s.enqueuePlay(video(t, t == 300 ? 1 : 2));
    const std::uint32_t target = c.backward ? 150 : 450;
    ASSERT_TRUE(f.s.inBufferSeek(target, target, !c.backward, false)) << c.name;
    EXPECT_EQ(decoder->restarts, c.restarts) << c.name;
  }
}

TEST(BackBuffer, ADrainingFlushOfAPausedStreamReportsTheFlushAndOlderContentKeepsItsTime) {
  struct Case {
    const char* name;
    bool paused, inBufferSeek;
    std::int32_t swfVersion;
    bool flushHeard, resyncAfter;
  };
  const Case cases[] = {
      {"paused, keeping played media", true, true, 10, true, true},
      {"playing", false, true, 10, false, true},
      {"paused, no back buffer", true, false, 10, false, true},
      {"SWF 9 content", false, true, 9, false, false},
  };
  for (const Case& c : cases) {
    Seekable f;
    f.s.m_paused = c.paused;
    f.s.m_inBufferSeek = c.inBufferSeek;
    f.s.m_swfVersion = c.swfVersion;
    f.s.enqueuePlay(video(0, 1));
    f.s.m_timeResync = true;
    f.b.flush(false, true);
    f.clock.advanceMilliseconds(200);
    f.s.heard.clear();
    f.b.relayStatus(f.s);
    const bool flushHeard =
        std::find(f.s.heard.begin(), f.s.heard.end(), "NetStream.Buffer.Flush") != f.s.heard.end();
    EXPECT_EQ(flushHeard, c.flushHeard) << c.name;
    EXPECT_EQ(f.s.m_timeResync, c.resyncAfter) << c.name;
    EXPECT_EQ(f.b.kindCount(1), 1) << c.name << ": the queues stay";
  }
}

TEST(BackBuffer, ASeekStopsTheOldSoundAndRestartsTheClockAtTheNewPlace) {
  // The sound and the clock of the place left must not go on at the new
  // one: the channel stops (a new one starts with the queued audio) and
  // the clock starts again from the first message taken.
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  Seekable f;
  f.b.setMixer(&mix);
  {
    CriticalSectionScope hold(lock);
    ASSERT_TRUE(mix.startOutput());
  }
  for (std::uint32_t t : {0u, 100u, 200u}) f.retire(video(t, t == 0 ? 1 : 2));
  for (std::uint32_t t : {300u, 400u, 500u}) {
    f.s.enqueuePlay(video(t, t == 300 ? 1 : 2));
    f.s.enqueuePlay(audio(t));
  }
  {
    CriticalSectionScope hold(f.b.m_lock);
    f.b.m_buffering = false;
    f.b.m_clockStopped = false;
    f.b.m_clockStart = streamClockMillis();
    f.b.m_clockBase = 2000;
  }
  f.b.serviceSound();
  ASSERT_TRUE(f.b.hasSoundChannel());
  ASSERT_TRUE(f.s.inBufferSeek(150, 150, false, false));
  EXPECT_FALSE(f.b.hasSoundChannel());
  EXPECT_LT(f.b.clock(), 1000) << "the clock of the place left";
  f.b.setMixer(nullptr);
}

// The name of the next command the stream sent, "" when none.
std::string nextCommandName(NetStream& s) {
  std::uint32_t id = 0, ts = 0;
  VLMessage* m = MessageChannel::nextOutgoing(&s.m_channels[2], 2, &id, &ts);
  if (m == nullptr) return "";
  const std::string name(reinterpret_cast<const char*>(m->data()) + 3, m->data()[2]);
  VLMessage::deleteMessage(m);
  return name;
}

TEST(BackBuffer, ASeekThatLeavesFarMoreThanTheBufferStopsTheServerUntilItPlaysDown) {
  Seekable f;
  f.s.setBufferTimeCommand(1000);
  f.s.m_playRequested = true;
  for (std::uint32_t t = 0; t <= 120000; t += 1000) f.s.enqueuePlay(video(t, 1));
  ASSERT_TRUE(f.s.inBufferSeek(500, 500, true, false));
  EXPECT_EQ(nextCommandName(f.s), "seekRaw");
  EXPECT_EQ(nextCommandName(f.s), "stopTransmit") << "120 s held against a limit of 90 s";
  static_cast<void>(f.s.serviceVideo());
  EXPECT_EQ(nextCommandName(f.s), "");
  while (f.b.bufferLength() >= 60000) VLMessage::deleteMessage(f.b.takeVideoUntimed());
  static_cast<void>(f.s.serviceVideo());
  EXPECT_EQ(nextCommandName(f.s), "startTransmit");
}

}  // namespace
}  // namespace stream_test
