// The receiving half of a stream on a virtual clock: buffering and its
// status events, intake rules, delivery against the stream clock, data
// messages and status, the commands the stream sends, hold queues and
// consumer lists, and the three threads that share a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "api/files/media_file_manager.h"
#include "media/sound/sound_decomp.h"
#include "media/sound/sound_stream_player.h"
#include "media/video/video_decoder_base.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/wire/received_bytes_budget.h"
#include "net/rtmp/wire/stream_clock.h"
#include "platform/host/clock.h"
#include "player/core/script_security_context.h"
#include "player/core/sound_player_state.h"
#include "player/swf/sound_channel.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/rtmp/stream/stream_test_support.h"
#include "tests/net/rtmp/wire/rtmp_wire_test_support.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/time_bounds.h"
#include "tests/support/thread_cpu_clock.h"

namespace stream_test {
namespace {

struct Clocked {
  VirtualClock clock{1000000000};
  ScopedHostClock scope{clock};
  void advance(std::uint64_t ms) { clock.advanceMilliseconds(ms); }
};

class StatusConnection : public NetConnection {
 public:
  StatusConnection() : NetConnection(nullptr, nullptr) {}
  bool sendStatus(const char* code, const char*, const char*, const char*, ScriptObjectBase*, const char* const*,
                  const ScriptAtom*, bool) override {
    heard.push_back(code);
    return false;
  }
  std::vector<std::string> heard;
};

// The payload of the next message the stream sends on its command channel.
Bytes nextCommand(NetStream& s, std::uint8_t& type) {
  std::uint32_t id = 0, ts = 0;
  VLMessage* m = MessageChannel::nextOutgoing(&s.m_channels[2], 2, &id, &ts);
  if (m == nullptr) return {};
  type = m->type();
  Bytes out(m->data(), m->data() + m->length());
  VLMessage::deleteMessage(m);
  return out;
}

Bytes amfNumber(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  Bytes out{0};
  for (int i = 7; i >= 0; --i) out.push_back(std::uint8_t(bits >> (8 * i)));
  return out;
}

TEST(StreamBuffering, FullOnceTheBufferTimeIsQueuedAndEmptyOnAStall) {
  Clocked c;
  RecordingStream s;
  s.setBufferTimeCommand(2000);
  for (std::uint32_t t = 0; t < 2000; t += 100) s.enqueuePlay(video(t, t == 0 ? 1 : 2));
  c.advance(200);
  s.m_buffer.relayStatus(s);
  EXPECT_TRUE(s.heard.empty());
  s.enqueuePlay(video(2000, 2));
  s.enqueuePlay(video(2100, 2));
  c.advance(200);
  s.m_buffer.relayStatus(s);
  EXPECT_EQ(s.heard, std::vector<std::string>{"NetStream.Buffer.Full"});
  // The stall: everything is taken, the buffer runs dry.
  VLMessage::deleteMessage(s.m_buffer.takeDue(1));  // starts the clock at 0
  c.advance(5000);
  while (VLMessage* m = s.m_buffer.takeDue(1)) VLMessage::deleteMessage(m);
  c.advance(200);
  s.m_buffer.relayStatus(s);
  EXPECT_EQ(s.heard, (std::vector<std::string>{"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}));
}

TEST(StreamBuffering, RelayOrdersBufferEventsByWhenTheyBecameDue) {
  struct Case {
    std::uint32_t fullAt, emptyAt;
    std::vector<std::string> order;
  } cases[] = {
      {10, 20, {"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}},
      {20, 10, {"NetStream.Buffer.Empty", "NetStream.Buffer.Full"}},
      {15, 15, {"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}},
  };
  for (const Case& k : cases) {
    Clocked c;
    RecordingStream s;
    c.advance(200);
    s.m_buffer.m_fullPendingSince = 1000000 + k.fullAt;
    s.m_buffer.m_emptyPendingSince = 1000000 + k.emptyAt;
    s.m_buffer.relayStatus(s);
    EXPECT_EQ(s.heard, k.order) << k.fullAt << " " << k.emptyAt;
  }
}

TEST(StreamBuffering, EventsWithinOneRelayIntervalGoOnceAndEndOfDataFlushesOnce) {
  Clocked c;
  RecordingStream s;
  s.setBufferTimeCommand(1000);
  c.advance(150);
  s.m_buffer.relayStatus(s);
  s.m_buffer.markDataComplete();
  s.m_buffer.markDataComplete();
  s.m_buffer.relayStatus(s);  // within 100 ms of the last relay
  EXPECT_TRUE(s.heard.empty());
  c.advance(100);
  s.m_buffer.relayStatus(s);
  c.advance(100);
  s.m_buffer.relayStatus(s);
  EXPECT_EQ(s.heard, std::vector<std::string>{"NetStream.Buffer.Flush"});
}

TEST(StreamBuffering, CatchUpQuickensWithTheExcessOverTheMaximum) {
  // Buffer time 1000 ms and maximum 2000 ms: the gap between them is 1000.
  struct Case {
    std::uint32_t length;
    std::int32_t interval;
  } cases[] = {{1500, 0}, {2500, 64}, {3500, 32}, {4500, 16}};
  for (const Case& k : cases) {
    RecordingStream s;
    s.setBufferTimeCommand(1000);
    s.m_bufferTimeMax = 2000;
    s.enqueuePlay(video(0, 1));
    s.enqueuePlay(video(k.length, 2));
    EXPECT_EQ(s.m_buffer.catchUpInterval(), k.interval) << k.length;
  }
}

TEST(StreamIntake, AfterAFlushInterFramesWaitForAKeyFrameWhileCommandFramesPass) {
  Clocked c;
  RecordingStream s;
  s.setBufferTimeCommand(60000);
  s.m_buffer.flush(false, false);
  s.enqueuePlay(video(10, 2));
  s.enqueuePlay(video(20, 3));
  s.enqueuePlay(video(30, 5, 0));
  s.enqueuePlay(video(40, 1));
  s.enqueuePlay(video(50, 2));
  std::vector<std::uint32_t> kept;
  while (VLMessage* m = s.m_buffer.takeVideoUntimed()) {
    kept.push_back(m->timestamp());
    VLMessage::deleteMessage(m);
  }
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{30, 40, 50}));
}

TEST(StreamIntake, DuplicatesAreDroppedOnlyWhenInBufferSeekIsPossible) {
  Clocked c;
  for (bool seekable : {false, true}) {
    StatusConnection connection;
    connection.m_serverCapabilities = seekable ? 64 : 0;
    RecordingStream s(&connection);
    s.m_inBufferSeek = true;
    s.setBufferTimeCommand(60000);
    s.enqueuePlay(video(100, 1));
    s.enqueuePlay(video(100, 1));
    s.enqueuePlay(video(50, 2));  // older than the newest queued
    EXPECT_EQ(s.m_buffer.kindCount(1), seekable ? 1 : 3) << seekable;
  }
}

TEST(StreamIntake, TheSameBufferTimeTwiceSendsOneSetBufferLength) {
  RecordingStream s;
  s.m_streamId = 5;
  s.setBufferTimeCommand(2500);
  s.setBufferTimeCommand(2500);
  ASSERT_EQ(s.userControl.size(), 1u);
  EXPECT_EQ(s.userControl[0], (Bytes{0, 3, 0, 0, 0, 5, 0, 0, 0x09, 0xC4}));
}

TEST(StreamIntake, APausedStreamPausesTheServerOnceItsBufferReachesThePauseLimit) {
  // The limit is the smaller of ten minutes and the larger of one minute
  // and twice the buffer time.
  struct Case {
    std::uint32_t bufferTime;
    bool paused;
  } cases[] = {{1000, true}, {0x80000010u, false}};
  for (const Case& k : cases) {
    Clocked c;
    RecordingStream s;
    s.setBufferTimeCommand(k.bufferTime);
    for (std::uint32_t t : {0u, 1u, 70001u, 70002u}) s.enqueuePlay(video(t, t == 0 ? 1 : 2));
    s.m_paused = true;
    s.m_buffer.m_serverPausePending = true;
    {
      CriticalSectionScope hold(s.m_buffer.m_lock);
      s.m_buffer.m_steadyMode = true;
    }
    static_cast<void>(s.serviceVideo());
    std::uint8_t type = 0;
    EXPECT_EQ(!nextCommand(s, type).empty(), k.paused) << k.bufferTime;
  }
}

TEST(StreamDelivery, TheClockStartsAtTheFirstVideoAndLateDisposableFramesAreSkipped) {
  Clocked c;
  RecordingStream s;
  s.setBufferTimeCommand(100);
  s.enqueuePlay(video(5000, 1));
  s.enqueuePlay(video(5200, 2));
  s.m_buffer.m_showFirstFrame = false;
  VLMessage* first = s.m_buffer.takeDue(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->timestamp(), 5000u);
  EXPECT_EQ(s.m_buffer.clock(), 5000);
  VLMessage::deleteMessage(first);
  // Three late disposable frames, then a late key frame.
  for (std::uint32_t t : {5300u, 5400u, 5500u}) s.enqueuePlay(video(t, 3));
  s.enqueuePlay(video(5600, 1));
  s.enqueuePlay(video(9000, 2));
  c.advance(700);
  while (VLMessage* m = s.m_buffer.takeDue(1)) {
    const std::uint32_t t = m->timestamp();
    VLMessage::deleteMessage(m);
    if (t != 5200) {
      EXPECT_EQ(t, 5600u);
      break;
    }
  }
}

TEST(StreamDelivery, AtMostThreeLateFramesGoBeforeTheShownOneEachCountedDropped) {
  Clocked c;
  CountingConsumer consumer;
  std::intptr_t link = 1;
  RecordingStream s;
  s.addVideoConsumer(&consumer, &link, false);
  s.setBufferTimeCommand(100);
  s.enqueuePlay(video(0, 1));
  for (std::uint32_t t = 40; t <= 400; t += 40) s.enqueuePlay(video(t, 2));
  s.m_buffer.m_showFirstFrame = false;
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    s.m_buffer.m_clockStopped = false;
    s.m_buffer.m_clockStart = 1000000;
    s.m_buffer.m_clockBase = 0;
  }
  c.advance(1000);
  EXPECT_TRUE(s.serviceVideo());
  EXPECT_EQ(consumer.times, (std::vector<std::uint32_t>{0, 40, 80, 120}));
  EXPECT_EQ(s.m_droppedFrames, 3);
}

TEST(StreamDelivery, LateFramesBeforeADueKeyFrameAreDroppedInLinearTime) {
  Clocked c;
  CountingConsumer consumer;
  RecordingStream s;
  s.addVideoConsumer(&consumer, nullptr, false);
  s.setBufferTimeCommand(100);
  // A hostile run of frames stamped alike, with the key frame after them.
  constexpr int kLate = 60000;
  s.enqueuePlay(video(0, 1));
  for (int i = 0; i < kLate; ++i) s.enqueuePlay(video(50, 2));
  s.enqueuePlay(video(100, 1));
  s.enqueuePlay(video(300, 2));
  EXPECT_TRUE(s.serviceVideo());
  c.advance(150);
  const double began = test_support::threadCpuSeconds();  // this thread's processor time: load does not count
  EXPECT_TRUE(s.serviceVideo());
  EXPECT_LT(test_support::threadCpuSeconds() - began, 2.0);
  EXPECT_EQ(consumer.times, (std::vector<std::uint32_t>{0, 100}));
  EXPECT_EQ(s.m_droppedFrames, kLate);
}

TEST(StreamDelivery, APausedStreamShowsTheFirstFrameItTakes) {
  Clocked c;
  RecordingStream s;
  CountingConsumer consumer;
  s.addVideoConsumer(&consumer, nullptr, false);
  s.setBufferTimeCommand(100);
  for (std::uint32_t t : {0u, 40u, 80u}) s.enqueuePlay(video(t, t == 0 ? 1 : 2));
  s.m_paused = true;
  s.m_swfVersion = 8;
  EXPECT_TRUE(s.serviceVideo());
  EXPECT_EQ(consumer.times, std::vector<std::uint32_t>{0});
  EXPECT_EQ(s.m_droppedFrames, 0);
}

TEST(StreamDelivery, IdleStreamHasNothingDueAndSteadyTimeNeverRunsBackwards) {
  Clocked c;
  RecordingStream s;
  EXPECT_EQ(s.nextDueTime(), 4294967295.0);
  s.setBufferTimeCommand(100);
  s.m_buffer.m_steadyMode = true;
  VLMessage* a = video(5000, 1);
  VLMessage* b = video(3000, 2);
  s.updateTimeFromMessage(*a);  // resynchronises
  s.updateTimeFromMessage(*b);
  EXPECT_EQ(s.playPosition(), 5.0);
  VLMessage::deleteMessage(a);
  VLMessage::deleteMessage(b);
}

TEST(StreamDelivery, TheNextDueTimeIsTheWaitForTheVideoHeadOnEitherSideOfTheSignBit) {
  for (std::uint32_t base : {1000u, 0x80000000u, 0xFFFFFFC0u}) {
    Clocked c;
    RecordingStream s;
    s.setBufferTimeCommand(50);
    s.enqueuePlay(video(base + 100, 1));
    const std::uint32_t now = streamClockMillis();
    {
      CriticalSectionScope hold(s.m_buffer.m_lock);
      s.m_buffer.m_buffering = false;
      s.m_buffer.m_clockStopped = false;
      s.m_buffer.m_clockStart = now;
      s.m_buffer.m_clockBase = base;
    }
    EXPECT_EQ(s.nextDueTime(), double(now) + 100) << base;
  }
}

TEST(StreamDelivery, APullWithNoAudioCountsSilenceOfFiftyMilliseconds) {
  Clocked c;
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  RecordingStream s;
  s.m_buffer.setMixer(&mix);
  s.setBufferTimeCommand(100);
  s.enqueuePlay(message(8, 0, {}));  // a gap marker
  s.enqueuePlay(video(200, 1));
  s.m_buffer.serviceSound();
  ASSERT_TRUE(s.m_buffer.hasSoundChannel());
  mix.mixBuffer(0);
  std::uint32_t before;
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    before = s.m_buffer.m_samplesDelivered;
  }
  mix.mixBuffer(1);
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    EXPECT_EQ(s.m_buffer.m_samplesDelivered - before, 2205u);
  }
  mix.stopAll();
}

TEST(StreamData, SampleAccessIgnoresLetterCase) {
  struct Case {
    const char* name;
    Bytes values;
    bool audio, video;
  } cases[] = {
      {"|RtmpSampleAccess", {1, 1, 1, 0}, true, false},
      {"|rtmpsampleaccess", {1, 1, 1, 1}, true, true},
      {"|RTMPSAMPLEACCESS", {}, false, false},
      // The video flag is the third value whatever kind the second is.
      {"|RtmpSampleAccess", {0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 1, 1}, false, true},
      {"|RtmpSampleAccess", {3, 0, 1, 'a', 1, 1, 0, 0, 9, 1, 1}, false, true},
      {"|RtmpSampleAccess", {3, 0, 1, 'a', 1, 1, 1, 1}, false, false},
  };
  for (const Case& k : cases) {
    RecordingStream s;
    const Bytes payload = amfString(k.name) + k.values;
    s.deliverDataMessage(payload.data(), std::uint32_t(payload.size()), NetStream::kExcludedDataNames);
    EXPECT_EQ(s.m_audioSampleAccess.load(), k.audio) << k.name;
    EXPECT_EQ(s.m_videoSampleAccess.load(), k.video) << k.name;
    EXPECT_TRUE(s.calls.empty());
  }
}

// A group stream that restarts may come from another publisher: what the
// old one granted goes with its buffered media.
TEST(StreamData, AMulticastResetWithdrawsSampleAccess) {
  RecordingStream s;
  const Bytes grant = amfString("|RtmpSampleAccess") + Bytes{1, 1, 1, 1};
  s.deliverDataMessage(grant.data(), std::uint32_t(grant.size()), NetStream::kExcludedDataNames);
  ASSERT_TRUE(s.m_audioSampleAccess.load() && s.m_videoSampleAccess.load());
  s.onMulticastReset();
  EXPECT_EQ(s.heard, std::vector<std::string>{"NetStream.MulticastStream.Reset"});
  EXPECT_FALSE(s.m_audioSampleAccess.load());
  EXPECT_FALSE(s.m_videoSampleAccess.load());
}

// A group stream that restarts while it resumes from its own unpause first
// drains its buffer (the audio it had handed out is counted and the resume
// is over), then flushes it fully; in any other state it only flushes.
TEST(StreamData, AMulticastResetDrainsAResumingBufferFirst) {
  for (const bool videoHeld : {true, false}) {
    RecordingStream s;
    s.m_buffer.m_bufferTime = 1000;
    s.m_buffer.m_pauseHoldVideo = videoHeld;
    s.m_buffer.m_unpauseSent = true;
    s.m_buffer.m_sound.format = 3 << 2;  // 44 kHz: 4410 samples are 100 ms
    s.m_buffer.m_sound.sampleCount = 4410;
    s.enqueuePlay(message(9, 0, Bytes{0x12, 0}));
    s.onMulticastReset();
    EXPECT_EQ(s.m_buffer.m_audioMsDelivered, videoHeld ? 100.0 : 0.0) << videoHeld;
    EXPECT_EQ(s.m_buffer.m_unpauseSent, !videoHeld) << videoHeld;
    EXPECT_EQ(s.m_buffer.kindCount(1), 0) << "the full flush follows";
    EXPECT_EQ(s.heard, std::vector<std::string>{"NetStream.MulticastStream.Reset"});
  }
}

TEST(StreamData, DataMessagesCallTheirMethodUnlessExcludedAndAmf3NeedsItsZero) {
  Clocked c;
  RecordingStream s;
  s.setBufferTimeCommand(100);
  const Bytes object = {3, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  s.enqueuePlay(message(18, 0, amfString("onCuePoint") + object));
  s.enqueuePlay(message(18, 0, amfString("play")));
  s.enqueuePlay(message(18, 0, amfString("Close")));  // excluded in any letter case
  s.enqueuePlay(message(18, 0, amfString(std::string("play\0!", 6))));  // the call reads up to the zero
  s.enqueuePlay(message(15, 0, Bytes{1} + amfString("onDropped")));
  s.enqueuePlay(message(15, 0, Bytes{0} + amfString("onAmf3")));
  s.m_buffer.markDataComplete();
  while (s.serviceData() || s.m_buffer.kindCount(2) > 0) {
  }
  EXPECT_EQ(s.calls, (std::vector<std::string>{"onCuePoint", "onAmf3"}));
  s.calls.clear();
  s.enqueuePlay(message(18, 0, amfString("onCuePoint") + object));
  s.enqueuePlay(message(18, 0, {}));
  while (s.deliverDueData() != 0) {
  }
  EXPECT_EQ(s.calls, (std::vector<std::string>{"onCuePoint", "onPlayStatus"}));
  EXPECT_EQ(s.callArgs, object);
}

TEST(StreamStatus, AnErrorNoHandlerTakesReachesTheConnection) {
  StatusConnection connection;
  RecordingStream s(&connection);
  s.hasStatusHandler = false;
  s.sendStatus("NetStream.Play.StreamNotFound", "error", nullptr, nullptr, false);
  s.sendStatus("NetStream.Play.Start", "status", nullptr, nullptr, false);
  EXPECT_EQ(connection.heard, std::vector<std::string>{"NetStream.Play.StreamNotFound"});
}

TEST(StreamCommands, SeekGoesOutAsType20OrUnderEncoding3AsType17) {
  for (bool amf3 : {false, true}) {
    RecordingStream s;
    s.asObject = amf3;
    s.encoding = amf3 ? 3 : 0;
    s.sendSeek(12.5, false);
    std::uint8_t type = 0;
    const Bytes sent = nextCommand(s, type);
    const Bytes values = amfString("seek") + amfNumber(0) + Bytes{5} + amfNumber(12.5);
    EXPECT_EQ(type, amf3 ? 17 : 20);
    EXPECT_EQ(sent, amf3 ? Bytes{0} + values : values);
  }
}

TEST(StreamHold, TakeDueSkipsDueDisposableFrames) {
  StreamHoldQueues q;
  q.append(video(10, 2));
  q.append(video(20, 3));
  q.append(video(30, 3));
  q.append(message(18, 5, amfString("x")));
  VLMessage* m = q.takeDue(1, 100);
  EXPECT_EQ(m->timestamp(), 10u);
  VLMessage::deleteMessage(m);
  m = q.takeDue(1, 100);
  EXPECT_EQ(m->timestamp(), 30u);
  VLMessage::deleteMessage(m);
  EXPECT_EQ(q.takeDue(1, 100), nullptr);
  EXPECT_EQ(q.length(), 1u);
  CriticalSectionScope hold(q.m_lock);
  q.clear();
}

// A speaker that keeps its nodes until the test plays the oldest.
struct HeldSpeaker final : PlatformSpeakerBase {
  explicit HeldSpeaker(SoundStreamPlayer* owner) : PlatformSpeakerBase(owner) {}
  bool prepare() override { return true; }
  void close() override { waiting.clear(); }
  void stop() override {}
  void pause() override {}
  void resume() override {}
  bool isPaused() override { return false; }
  void start(SoundBufferNode* node) override { waiting.push_back(node); }
  void playOldest() {
    SoundBufferNode* node = waiting.front();
    waiting.erase(waiting.begin());
    m_owner->bufferPlayed(node);
  }
  std::vector<SoundBufferNode*> waiting;
};

struct QuietPlayer final : SoundPlayerState {
  bool soundPaused() const override { return false; }
  bool soundSuppressed() const override { return false; }
  SoundXform soundTransform() const override { return {}; }
  void noteSoundEnded() override {}
  void queueSoundCompletion(SoundCompletion*) override {}
  void adjustDecompressorCount(bool) override {}
};

TEST(StreamHold, HeldVideoAndTheStreamTimeFollowThePlayingSound) {
  Clocked c;
  QuietPlayer owner;
  HeldSpeaker* speaker = nullptr;
  SoundStreamPlayer sound(
      &owner, nullptr,
      [&speaker](SoundStreamPlayer* p) {
        auto made = std::make_unique<HeldSpeaker>(p);
        speaker = made.get();
        return made;
      },
      true, [] { return streamClockMillis(); });
  CountingConsumer consumer;
  std::intptr_t link = 0;
  RecordingStream s;
  s.m_soundStream = &sound;
  s.addVideoConsumer(&consumer, &link, false);
  for (std::uint32_t t = 0; t <= 2000; t += 40) s.holdReceivedMessage(video(t, 2));
  // Three seconds of 16-bit mono PCM at 11025 Hz, one at a time; the
  // speaker has played the first when 300 ms more have passed.
  const Bytes pcm = Bytes{0x06} + Bytes(22050, 0);
  for (std::uint32_t t = 0; t < 3000; t += 1000) s.deliverAudio(message(8, t, pcm));
  ASSERT_GE(speaker->waiting.size(), 2u);
  // The live delay is the larger of the held video's span and the sound's.
  ASSERT_GT(sound.buffered(), 2000);
  EXPECT_EQ(s.liveDelay(), std::uint32_t(sound.buffered()));
  speaker->playOldest();
  c.advance(300);
  ASSERT_TRUE(sound.isPlaying());
  const std::uint32_t soundTime = std::uint32_t(sound.getTime());
  ASSERT_GT(soundTime, 0u);
  ASSERT_LT(soundTime, 1800u);
  // Each step decodes at most three passed frames before the one it shows,
  // and nothing the sound has not reached.
  std::size_t shown = 0;
  for (int step = 0; step < 100 && s.m_holdQueues.headTime(1) <= soundTime; ++step) {
    // A head stamped 0 has no due time of its own.
    if (s.m_holdQueues.headTime(1) != 0) {
      EXPECT_EQ(s.nextDueTime(), double(streamClockMillis()) + 1) << "a held frame already due";
    }
    s.serviceVideo();
    EXPECT_LE(consumer.times.size() - shown, 4u);
    shown = consumer.times.size();
  }
  ASSERT_FALSE(consumer.times.empty());
  EXPECT_LE(consumer.times.back(), soundTime);
  EXPECT_GT(consumer.times.back() + 40, soundTime);
  // The next held frame falls due by the sound's time.
  EXPECT_EQ(s.nextDueTime(),
            double(streamClockMillis()) + double(s.m_holdQueues.headTime(1) - std::uint32_t(sound.getTime())));
  // A held message moves the stream time to the sound's, not its own.
  s.updateTimeFromMessage(*std::unique_ptr<VLMessage, void (*)(VLMessage*)>(video(1900, 2), VLMessage::deleteMessage));
  EXPECT_NEAR(s.playPosition(), sound.getTime() / 1000.0, 0.001);
  s.m_soundStream = nullptr;
}

TEST(StreamDelivery, ARepeatedAacConfigurationIsNotSetUpAgain) {
  const Bytes config = {0xAF, 0, 0x12, 0x10};
  const struct Case {
    std::vector<Bytes> audio;  // 10 ms apart
    std::vector<std::uint32_t> played;
  } cases[] = {
      // The same configuration again is passed over; a new one is set up.
      {{config, config, {0xAF, 1, 0x21}, {0xAF, 0, 0x13, 0x90}}, {0, 20, 30}},
      // Another format in between replaces the decoder: the configuration
      // that follows is the new decoder's and is set up.
      {{config, {0x2F, 0xFF, 0xFB, 0x90, 0x00}, config, {0xAF, 1, 0x21}}, {0, 10, 20, 30}},
  };
  for (const Case& k : cases) {
    Clocked c;
    PlatformCriticalSection lock;
    SilentSoundMix mix(lock);
    RecordingStream s;
    s.m_buffer.setMixer(&mix);
    s.setBufferTimeCommand(100);
    for (std::size_t i = 0; i < k.audio.size(); ++i) s.enqueuePlay(message(8, std::uint32_t(10 * i), k.audio[i]));
    s.m_buffer.markDataComplete();
    auto* made = new CSoundChannel(nullptr);
    CSoundChannel& channel = *made;
    channel.m_refillContext = &s.m_buffer;
    std::vector<std::uint32_t> played;
    for (std::size_t i = 0; i < k.played.size(); ++i) {
      ASSERT_TRUE(StreamPlayBuffer::pullAudio(channel));
      CriticalSectionScope hold(s.m_buffer.m_lock);
      played.push_back(s.m_buffer.m_audioInPlay->timestamp());
    }
    EXPECT_EQ(played, k.played);
    delete channel.m_decomp;
    channel.m_decomp = nullptr;
    made->release();
  }
}

TEST(StreamCommands, DeleteStreamGoesToTheControlStreamOrThePeerFlowAndNotForAGroup) {
  struct Case {
    bool viaPeer;
    const char* groupSpec;
    bool onControl, onPeerFlow;
  } cases[] = {{false, "", true, false}, {true, "", false, true}, {false, "G:0101", false, false}};
  for (const Case& k : cases) {
    Clocked c;
    StatusConnection connection;
    RecordingStream s(&connection);
    s.m_viaPeer = k.viaPeer;
    s.m_groupSpec = k.groupSpec;
    s.m_streamId = 7;
    s.shutdown();
    std::uint32_t id = 0, ts = 0;
    std::vector<std::string> names[2];
    MessageChannel* channels[2] = {&connection.m_controlStream, &s.m_channels[2]};
    for (int i = 0; i < 2; ++i) {
      while (VLMessage* m = MessageChannel::nextOutgoing(channels[i], 2, &id, &ts)) {
        EXPECT_EQ(ts, streamClockMillis());
        names[i].emplace_back(reinterpret_cast<const char*>(m->data()) + 3, m->data()[2]);
        VLMessage::deleteMessage(m);
      }
    }
    const auto has = [](const std::vector<std::string>& v) {
      return std::find(v.begin(), v.end(), "deleteStream") != v.end();
    };
    EXPECT_EQ(has(names[0]), k.onControl) << k.groupSpec << k.viaPeer;
    EXPECT_EQ(has(names[1]), k.onPeerFlow) << k.groupSpec << k.viaPeer;
  }
}

// An FLV file of the test's own: onMetaData, then ten video frames 100 ms
// apart, a key frame first.
Bytes videoOnlyFlv() {
  Bytes out = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
  const auto tag = [&](std::uint8_t type, std::uint32_t time, const Bytes& body) {
    const std::uint32_t n = std::uint32_t(body.size());
    out.insert(out.end(), {type, std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n), std::uint8_t(time >> 16),
                           std::uint8_t(time >> 8), std::uint8_t(time), std::uint8_t(time >> 24), 0, 0, 0});
    out.insert(out.end(), body.begin(), body.end());
    const std::uint32_t previous = 11 + n;
    out.insert(out.end(), {std::uint8_t(previous >> 24), std::uint8_t(previous >> 16), std::uint8_t(previous >> 8),
                           std::uint8_t(previous)});
  };
  tag(18, 0, amfString("onMetaData") + Bytes{8, 0, 0, 0, 0, 0, 0, 9});
  for (std::uint32_t i = 0; i < 10; ++i) tag(9, i * 100, {std::uint8_t(i == 0 ? 0x12 : 0x22), 0, 1, 2, 3});
  return out;
}

TEST(StreamFileSource, ALocalFlvPlaysThroughTheStreamAndStopsOnceItsBufferIsEmpty) {
  const std::string path = testing::TempDir() + "stream_file_source.flv";
  {
    const Bytes file = videoOnlyFlv();
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
  }
  vxgc_test::ScopedHeap heap;  // the file source's loader thread needs one
  for (std::uint32_t bufferTime : {300u, 0u}) {
    Clocked c;
    CountingConsumer consumer;
    std::intptr_t link = 0;
    RecordingStream s;
    s.m_fileManagerFactory = [] { return new ZRMediaFileManager; };
    s.addVideoConsumer(&consumer, &link, false);
    s.setBufferTimeCommand(bufferTime);
    ASSERT_TRUE(s.openFileSource(path.c_str()));
    const auto started = std::chrono::steady_clock::now();
    const auto stopped = [&] { return std::count(s.heard.begin(), s.heard.end(), "NetStream.Play.Stop") != 0; };
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(bufferTime != 0 ? 10 : 1) && !stopped()) {
      s.serviceFileSource();
      s.serviceVideo();
      while (s.serviceData()) {
      }
      c.advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (bufferTime == 0) {
      // Nothing is delivered without a buffer.
      EXPECT_TRUE(consumer.times.empty());
      EXPECT_FALSE(stopped());
      continue;
    }
    ASSERT_TRUE(stopped());
    EXPECT_EQ(std::count(s.heard.begin(), s.heard.end(), "NetStream.Play.Start"), 1);
    EXPECT_EQ(s.m_buffer.bufferLength(), 0u) << "Stop only once the buffer is empty";
    EXPECT_EQ(consumer.times, (std::vector<std::uint32_t>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
    EXPECT_EQ(s.calls, std::vector<std::string>{"onMetaData"});
    s.closeStream();
    EXPECT_EQ(s.fileSource(), nullptr);
    EXPECT_FALSE(s.m_hasFileSource);
  }
}

// The file source's pump asks the stream for its flow-control figures before
// each message it moves into the buffer; filling a large buffer costs time
// in proportion to the messages, not to their square.
TEST(StreamFileSource, FlowControlFiguresCostTheSameHoweverFullTheBufferIs) {
  const auto fillSeconds = [](std::uint32_t messages) {
    Clocked c;
    RecordingStream s;
    s.setBufferTimeCommand(100000000);
    NetStreamFileOwner owner(s);
    const double start = test_support::threadCpuSeconds();
    for (std::uint32_t t = 0; t < messages; ++t) {
      static_cast<void>(owner.mediaQueueSpanMs());
      static_cast<void>(owner.bufferedMs());
      static_cast<void>(owner.queueLevel());
      static_cast<void>(owner.queuedVideoCount());
      owner.enqueueMediaMessage(video(t, t % 50 == 0 ? 1 : 2));
    }
    const double spent = test_support::threadCpuSeconds() - start;
    EXPECT_EQ(owner.queueLevel(), messages);
    EXPECT_TRUE(s.m_buffer.verifyOrderCounts());
    return spent;
  };
  // The least of three runs each, in this thread's processor time.
  constexpr std::uint32_t kSmall = 2000;
  double small = 1e9, large = 1e9;
  for (int i = 0; i < 3; ++i) {
    small = std::min(small, fillSeconds(kSmall));
    large = std::min(large, fillSeconds(16 * kSmall));
  }
  EXPECT_LT(large, 64 * small) << "16 times the messages; small " << small << " s, large " << large << " s";
}

// A status handler that closes the stream, as script's close() would, while
// the stream's file source is sending that pass's events.
class ClosingStream : public RecordingStream {
 public:
  std::int32_t callStatusHandler(const char* code, const char* level, const char* description,
                                 const char* details) override {
    RecordingStream::callStatusHandler(code, level, description, details);
    if (closeOn == code) closeStream();
    return 0;
  }
  std::string closeOn;
};

TEST(StreamFileSource, AStatusHandlerClosingTheStreamEndsThatSourcesEvents) {
  const std::string path = testing::TempDir() + "stream_file_source_close.flv";
  {
    const Bytes file = videoOnlyFlv();
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
  }
  vxgc_test::ScopedHeap heap;
  ClosingStream s;
  s.closeOn = "NetStream.Play.Start";
  s.m_fileManagerFactory = [] { return new ZRMediaFileManager; };
  s.setBufferTimeCommand(300);
  ASSERT_TRUE(s.openFileSource(path.c_str()));
  FileStream* source = s.fileSource();
  const auto waitFor = [&](std::uint32_t bits) {
    const auto started = std::chrono::steady_clock::now();
    while ((source->commandFlagsForTest() & bits) != bits &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return (source->commandFlagsForTest() & bits) == bits;
  };
  // Play.Start and a refused seek are reported in the same pass.
  ASSERT_TRUE(waitFor(FileStream::EVENT_PLAY_START));
  s.seekFileSource(100000);
  ASSERT_TRUE(waitFor(FileStream::EVENT_SEEK_INVALID_TIME));
  s.serviceFileSource();
  EXPECT_EQ(s.fileSource(), nullptr);
  EXPECT_EQ(s.heard, std::vector<std::string>{"NetStream.Play.Start"});
  s.serviceFileSource();
}

TEST(StreamHold, ASoundTransformSetBeforeTheChannelAppliesWhenItIsMade) {
  Clocked c;
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  RecordingStream s;
  s.m_buffer.setMixer(&mix);
  StreamSoundTransform t;
  t.words[0] = 40;
  s.setSoundTransform(t);
  s.setBufferTimeCommand(100);
  s.enqueuePlay(message(8, 0, {}));
  s.enqueuePlay(video(200, 1));
  s.m_buffer.serviceSound();
  CriticalSectionScope hold(s.m_buffer.m_lock);
  ASSERT_NE(s.m_buffer.m_soundChannel, nullptr);
  EXPECT_TRUE(s.m_buffer.m_soundChannel->m_hasTransform);
  EXPECT_EQ(s.m_buffer.m_soundChannel->m_transform.volume, 40);
}

TEST(StreamConsumers, ReplacingClearsBackLinksAndHandlesOutliveEitherSide) {
  auto* a = new CountingConsumer;
  CountingConsumer b;
  std::intptr_t linkA = 1, linkA2 = 1, linkB = 1;
  {
    RecordingStream s;
    s.addVideoConsumer(a, &linkA, false);
    s.addVideoConsumer(a, &linkA2, false);  // listed already: the first link stays
    s.addVideoConsumer(&b, &linkB, true);
    EXPECT_EQ(linkA, 0);
    EXPECT_EQ(linkA2, 1);
    EXPECT_EQ(s.m_videoConsumers.first()->target(), &b);
    EXPECT_EQ(s.m_videoConsumers.first()->next, nullptr);
    // The consumer goes first: the node stays, reading no target.
    s.addAudioConsumer(a, &linkA, false);
    delete a;
    EXPECT_EQ(s.m_audioConsumers.first()->target(), nullptr);
    EXPECT_EQ(s.consumerKind(), 2);
    EXPECT_EQ(static_cast<VideoConsumerThreadList&>(s).consumerKind(), 2);
  }
  // The stream went first: b's back-link is cleared, its handle is its own.
  EXPECT_EQ(linkB, 0);
  ASSERT_NE(b.m_consumerHandle, nullptr);
  EXPECT_EQ(b.m_consumerHandle->refCount, 1);
}

// A consumer whose delivery detaches itself and another consumer, as a
// script handling the frame may.
class DetachingConsumer : public CountingConsumer {
 public:
  std::int32_t consumeVideo(NetStream& s, VLMessage& m, bool async) override {
    s.removeVideoConsumer(this);
    if (other != nullptr) s.removeVideoConsumer(other);
    return CountingConsumer::consumeVideo(s, m, async);
  }
  StreamConsumer* other = nullptr;
};

TEST(StreamConsumers, ADeliveryThatDetachesConsumersReachesNoDetachedOne) {
  RecordingStream s;
  CountingConsumer later;
  DetachingConsumer first;
  first.other = &later;
  std::intptr_t linkFirst = 1, linkLater = 1;
  s.addVideoConsumer(&later, &linkLater, false);
  s.addVideoConsumer(&first, &linkFirst, false);
  VLMessage* m = video(0, 1);
  EXPECT_EQ(s.deliverVideo(m, false, false), 1);
  VLMessage::deleteMessage(m);
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(later.count, 0);
  EXPECT_EQ(linkFirst, 0);
  EXPECT_EQ(linkLater, 0);
  EXPECT_EQ(s.m_videoConsumers.first(), nullptr);
  EXPECT_EQ(first.m_consumerHandle->refCount, 1);
}

TEST(StreamThreads, ReceiveServiceAndMixerShareAStream) {
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  RecordingStream s;
  CountingConsumer consumer;
  s.addVideoConsumer(&consumer, nullptr, false);
  s.m_buffer.setMixer(&mix);
  s.setBufferTimeCommand(50);
  {
    CriticalSectionScope hold(lock);
    ASSERT_TRUE(mix.startOutput());
  }
  std::atomic<bool> done{false};
  std::thread receive([&] {
    for (std::uint32_t t = 0; t < 3000; t += 10) {
      s.enqueuePlay(message(8, t, {0x3E, 0, 0, 0, 0}));
      if (t % 40 == 0) s.enqueuePlay(video(t, t % 400 == 0 ? 1 : 2));
      if (t % 500 == 0) s.enqueuePlay(message(18, t, amfString("onTick")));
    }
    s.m_buffer.markDataComplete();
    done = true;
  });
  std::thread speaker([&] {
    for (int i = 0; i < 200 && !done; ++i) mix.mixBuffer(i & 1);
  });
  while (!done) {
    s.serviceVideo();
    s.serviceData();
    static_cast<void>(s.nextDueTime());
  }
  receive.join();
  speaker.join();
  s.serviceVideo();
  mix.stopAll();
  EXPECT_GE(consumer.count, 1);
}

// The server's id reaches a stream on the player thread while the receive
// thread matches the messages it routes against the streams' ids: the id
// changes under the stream list's lock, which the match holds.
TEST(StreamThreads, AStreamIdIsBoundWhileTheReceiveThreadRoutes) {
  vxgc_test::ScopedHeap heap;
  NetConnection connection(nullptr, nullptr);
  RecordingStream s(&connection);
  connection.addStream(&s);
  NetConnectionIO& engine = *connection.m_io;
  std::atomic<bool> done{false};
  std::thread receive([&] {
    while (!done.load()) {
      VLMessage* m = message(20, 0, amfString("onStatus"));
      m->setStreamId(7);
      CriticalSectionScope hold(engine.m_connectionLock);
      engine.dispatchIncoming(true, m);
    }
  });
  for (int i = 0; i < 2000; ++i) s.bindStreamId(i % 2 == 0 ? 7 : 8);
  done.store(true);
  receive.join();
  EXPECT_EQ(s.m_streamId, 8u);
  while (VLMessage* m = s.m_channels[2].takeIncoming(-1)) VLMessage::deleteMessage(m);
  connection.removeStream(&s);
}

// One message as the server's chunks: a format-0 chunk on chunk stream 5,
// then format-3 continuations every 128 bytes (the default chunk size).
Bytes serverMessage(std::uint8_t type, std::uint32_t streamId, const Bytes& payload) {
  Bytes out = rtmp_test::chunk(5, 0, rtmp_test::header0(0, std::uint32_t(payload.size()), type, streamId));
  for (std::size_t at = 0; at < payload.size(); at += 128) {
    if (at > 0) out.push_back(0xC5);
    out.insert(out.end(), payload.begin() + std::ptrdiff_t(at),
               payload.begin() + std::ptrdiff_t(std::min<std::size_t>(at + 128, payload.size())));
  }
  return out;
}

// What a server makes a connection hold, fed as wire bytes through the
// engine's routing to a stream that keeps what it is given: one-byte video
// (two wire bytes a message, all at one time, which never fills a play
// buffer) in the hold queues or the play buffer, commands nothing takes,
// and messages of types nothing reads on stream 0, on the stream's
// channels or for a stream not known yet. What is kept is charged to the
// connection's budget, message records included, and past it the
// connection fails; what nothing reads is dropped on arrival. Either way
// the heap the routing leaves in use stays within the budget (4 MiB here).
TEST(StreamIntake, WhatAServerMakesAConnectionHoldStaysWithinItsBudget) {
  vxgc_test::ScopedHeap heap;
  constexpr std::uint64_t kLimit = 4u << 20;
  const Bytes big(64 * 1024, 0x05);
  const Bytes oneByteVideo = rtmp_test::chunk(4, 0, rtmp_test::header0(0, 1, 9, 1), {0x12});
  const struct {
    const char* name;
    std::uint32_t bufferTime;
    Bytes first;     // sent once
    Bytes repeated;  // then sent until the connection fails or count times
    int count;
    bool fails;
  } rows[] = {
      {"one-byte video held for a stream without a buffer", 0, oneByteVideo, {0xC4, 0x12}, 200000, true},
      {"one-byte video in a play buffer", 3000, oneByteVideo, {0xC4, 0x12}, 200000, true},
      {"commands on stream 0 no pass takes", 0, {}, serverMessage(20, 0, big), 200, true},
      {"data on stream 0", 0, {}, serverMessage(18, 0, big), 200, false},
      {"an unknown type on stream 0", 0, {}, serverMessage(0x60, 0, big), 200, false},
      {"type 23 on the stream", 0, {}, serverMessage(23, 1, big), 200, false},
      {"an aggregate on the stream", 0, {}, serverMessage(22, 1, big), 200, false},
      {"a shared-object message on the stream", 0, {}, serverMessage(19, 1, big), 200, false},
      {"video for a stream not known yet", 0, {}, serverMessage(9, 5, big), 200, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NetConnection connection(nullptr, nullptr);
    NetConnectionIO& engine = *connection.m_io;
    engine.setReceivedBytesLimit(kLimit);
    RecordingStream s(&connection);
    if (row.bufferTime != 0) s.setBufferTimeCommand(row.bufferTime);
    connection.addStream(&s);
    const std::int64_t before = test_support::heapBytesInUse();
    const Bytes handshake = rtmp_test::serverHandshake() + row.first;
    bool open = engine.routeReceived(handshake.data(), std::int32_t(handshake.size()));
    for (int i = 0; open && i < row.count; ++i)
      open = engine.routeReceived(row.repeated.data(), std::int32_t(row.repeated.size()));
    const std::int64_t held = test_support::heapBytesInUse() - before;
    EXPECT_EQ(!open, row.fails);
    EXPECT_LE(engine.budget().held(), kLimit);
    // Heap bytes the routing left in use: the budget's worth when the
    // connection failed, next to nothing when nothing was kept.
    EXPECT_LT(held, test_support::heapBytesFor(std::int64_t(row.fails ? kLimit + (256u << 10) : 256u << 10)));
    while (VLMessage* m = s.m_channels[2].takeIncoming(-1)) VLMessage::deleteMessage(m);
    connection.removeStream(&s);
  }
}

TEST(StreamThreads, TheMixerChangesWhileTheReceiveThreadFlushesAndBothMixersPull) {
  PlatformCriticalSection lockA, lockB;
  SilentSoundMix a(lockA), b(lockB);
  for (auto [mix, lock] : {std::pair{&a, &lockA}, std::pair{&b, &lockB}}) {
    CriticalSectionScope hold(*lock);
    ASSERT_TRUE(mix->startOutput());
  }
  RecordingStream s;
  s.setBufferTimeCommand(50);
  std::atomic<bool> done{false};
  std::thread receive([&] {
    for (std::uint32_t t = 0; !done; t += 10) {
      s.enqueuePlay(message(8, t, {0x3E, 0, 0, 0, 0}));
      // A stream-begin event of the server flushes on this thread.
      if (t % 500 == 0) s.m_buffer.flush(false, (t / 500) % 2 == 1);
    }
  });
  // Each speaker rests between buffers as an output thread does: one that
  // takes its mixer's lock again at once can keep a waiting flush from it
  // for as long as it runs (the lock is not fair).
  auto speak = [&](CoreSoundMix& mix) {
    for (int i = 0; !done; ++i) {
      mix.mixBuffer(i & 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  std::thread speakerA([&] { speak(a); });
  std::thread speakerB([&] { speak(b); });
  CoreSoundMix* const order[] = {&a, nullptr, &b, &a, &b, nullptr};
  int withChannel = 0;
  for (int i = 0; (i < 600 || withChannel < 20) && i < 1000000; ++i) {
    s.m_buffer.setMixer(order[i % 6]);
    s.m_buffer.serviceSound();
    if (s.m_buffer.hasSoundChannel()) ++withChannel;
  }
  done = true;
  receive.join();
  speakerA.join();
  speakerB.join();
  s.m_buffer.setMixer(nullptr);
  EXPECT_GE(withChannel, 20) << "the stream's sound played in the mixers it moved between";
  EXPECT_EQ(a.channelCount(), 0);
  EXPECT_EQ(b.channelCount(), 0);
}

TEST(StreamThreads, TheSoundTransformChangesWhileTheMixerPulls) {
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  RecordingStream s;
  s.m_buffer.setMixer(&mix);
  s.setBufferTimeCommand(50);
  {
    CriticalSectionScope hold(lock);
    ASSERT_TRUE(mix.startOutput());
  }
  Bytes pcm(4001, 1);
  pcm[0] = 0x3E;
  for (std::uint32_t t = 0; t < 3000; t += 20) s.enqueuePlay(message(8, t, pcm));
  s.m_buffer.serviceSound();
  ASSERT_TRUE(s.m_buffer.hasSoundChannel());
  std::atomic<bool> done{false};
  std::thread speaker([&] {
    for (int i = 0; !done; ++i) {
      mix.mixBuffer(i & 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 2000; ++i) {
    StreamSoundTransform t;
    t.words[0] = i % 100;
    s.setSoundTransform(t);
  }
  done = true;
  speaker.join();
  mix.stopAll();
  CriticalSectionScope hold(s.m_buffer.m_lock);
  ASSERT_NE(s.m_buffer.m_soundChannel, nullptr);
  EXPECT_EQ(s.m_buffer.m_soundChannel->m_transform.volume, 99);
}


namespace stream_events {

// An AVC picture (codec 7, packet type 1) or, with key, a key picture.
VLMessage* avc(std::uint32_t timestamp, bool key = false) {
  return message(9, timestamp, {std::uint8_t(key ? 0x17 : 0x27), 1, 0, 0, 9});
}

std::vector<std::uint32_t> times(StreamPlayBuffer& b, int k) {
  std::vector<std::uint32_t> out;
  CriticalSectionScope hold(b.m_lock);
  for (const VLMessage* m = b.queueHead(k); m != nullptr; m = m->m_next) out.push_back(m->timestamp());
  return out;
}

}  // namespace stream_events

TEST(StreamEvents, TheServerTruncatesWhatItSentFromATimeOn) {
  using namespace stream_events;
  const struct Case {
    const char* name;
    std::uint16_t event;
    bool hasTime;
    bool capability32;
    std::vector<std::uint32_t> video, audio;
    bool keepResync;
  } cases[] = {
      {"43 drops from the time on", 43, true, false, {0, 100}, {0, 100}, false},
      {"44 ends the stream there", 44, true, true, {0, 100, 200}, {0, 100}, false},
      {"44 needs capability 32", 44, true, false, {0, 100, 200, 300}, {0, 100, 200, 300}, true},
      {"45 only truncates", 45, true, false, {0, 100}, {0, 100}, true},
      {"43 without a time", 43, false, false, {0, 100, 200, 300}, {0, 100, 200, 300}, false},
      {"45 without a time", 45, false, false, {0, 100, 200, 300}, {0, 100, 200, 300}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Clocked c;
    StatusConnection connection;
    if (k.capability32) connection.m_serverCapabilities = 32;
    RecordingStream s(&connection);
    s.setBufferTimeCommand(10000);
    for (std::uint32_t t = 0; t < 400; t += 100) {
      s.enqueuePlay(avc(t, t == 0));
      s.enqueuePlay(message(8, t, {0x2E, 1, 2}));
    }
    {
      CriticalSectionScope hold(s.m_buffer.m_lock);
      s.m_buffer.m_keepResync = true;
    }
    s.onStreamEvent(k.event, 200, k.hasTime);
    EXPECT_EQ(times(s.m_buffer, 1), k.video);
    EXPECT_EQ(times(s.m_buffer, 0), k.audio);
    CriticalSectionScope hold(s.m_buffer.m_lock);
    EXPECT_EQ(s.m_buffer.m_keepResync, k.keepResync);
    // The counters follow what is left: the appended end of sequence, and
    // the pictures still queued.
    const bool ended = k.event == 44 && k.capability32;
    EXPECT_EQ(s.m_buffer.m_avcEndCount, ended ? 1 : 0);
    EXPECT_EQ(s.m_buffer.m_avcFrameCount, std::int32_t(k.video.size()) - (ended ? 1 : 0));
    if (ended) {
      const VLMessage& end = *s.m_buffer.queueHead(1)->m_next->m_next;
      EXPECT_EQ(Bytes(end.data(), end.data() + 2), (Bytes{0x17, 2}));
    }
  }
}

TEST(StreamEvents, TruncationsCostWhatTheyDropUnlessTheServerSentOutOfOrder) {
  Clocked c;
  RecordingStream s;
  s.setBufferTimeCommand(1000000);
  // Out of order, the cut is still the oldest message at or after the time.
  for (std::uint32_t t : {0u, 300u, 100u, 200u}) s.enqueuePlay(video(t, 1));
  s.truncate(250, false);
  EXPECT_EQ(stream_events::times(s.m_buffer, 1), (std::vector<std::uint32_t>{0}));
  s.truncate(0, false);
  // In order, a server's stream of truncations of a long queue each look
  // only at what they drop.
  constexpr std::uint32_t kQueued = 100000;
  for (std::uint32_t t = 0; t < kQueued; ++t) s.enqueuePlay(message(8, t, {0x2E, 1}));
  const double began = test_support::threadCpuSeconds();
  for (std::uint32_t t = kQueued; t > kQueued / 2; --t) s.truncate(t, false);
  EXPECT_LT(test_support::threadCpuSeconds() - began, 2.0 * time_bounds::kSanitizerSlowdown);
  EXPECT_EQ(s.m_buffer.kindCount(0), std::int32_t(kQueued / 2 + 1));
  EXPECT_TRUE(s.m_buffer.verifyOrderCounts());
}

TEST(StreamEvents, ARecordedStreamWithoutABufferTimeBuffers200Milliseconds) {
  for (std::uint32_t scriptTime : {0u, 1000u}) {
    Clocked c;
    RecordingStream s;
    s.setBufferTimeCommand(scriptTime);
    s.userControl.clear();
    s.onStreamEvent(4, 0, false);
    static_cast<void>(s.serviceVideo());
    const std::uint32_t expected = scriptTime == 0 ? 200 : scriptTime;
    EXPECT_EQ(s.m_bufferTimeMs, expected);
    EXPECT_EQ(s.m_buffer.bufferTime(), expected);
    // The server hears of the new buffer time only when it changed.
    ASSERT_EQ(s.userControl.size(), scriptTime == 0 ? 1u : 0u);
    if (scriptTime == 0) {
      EXPECT_EQ(s.userControl[0], (Bytes{0, 3, 0, 0, 0, 1, 0, 0, 0, 200}));
    }
    CriticalSectionScope hold(s.m_buffer.m_lock);
    EXPECT_TRUE(s.m_buffer.m_steadyMode);
  }
}

// The server grants sample access right after it reports the stream as
// recorded; the 200 ms the recorded stream takes must not withdraw it,
// though a pass delivers due data before it shows video.
TEST(StreamEvents, ARecordedStreamKeepsTheSampleAccessGrantThatFollows) {
  Clocked c;
  RecordingStream s;
  s.m_mode = 2;
  s.onStreamEvent(4, 0, false);
  s.holdReceivedMessage(message(18, 0, amfString("|RtmpSampleAccess") + Bytes{1, 1, 1, 1}));
  while (s.serviceData()) {
  }
  static_cast<void>(s.serviceVideo());
  EXPECT_EQ(s.m_bufferTimeMs, NetStream::kRecordedBufferTimeMs);
  // What follows is buffered, and the buffer is what plays.
  EXPECT_FALSE(s.m_holdQueues.m_holdActive);
  s.m_buffer.markDataComplete();
  c.advance(500);
  while (s.serviceData()) {
  }
  EXPECT_TRUE(s.m_audioSampleAccess.load());
  EXPECT_TRUE(s.m_videoSampleAccess.load());
}

// A decoder that needs three pictures queued before its first comes out
// and counts fewer than two as too few to go on.
class ReorderingDecoder final : public VideoDecoderBase {
 public:
  ReorderingDecoder() : VideoDecoderBase(nullptr, nullptr) {}
  std::int32_t codecId(std::int32_t index) const override { return index == 0 ? 7 : -1; }
  std::int32_t decodeMessage(SObject*, VLMessage*, bool, bool) override { return 1; }
  std::int32_t decodeFrame(SObject*, const std::uint8_t*, std::int32_t) override { return 0; }
  bool isKeyFrame(SObject*, const std::uint8_t*, std::int32_t) override { return false; }
  std::int32_t framesNeeded() override { return 3; }
  std::int32_t framesShort(std::int32_t count) override { return count < 2 ? 1 : 0; }
};

TEST(StreamDelivery, AvcWaitsForThePicturesTheDecoderNeeds) {
  using stream_events::avc;
  Clocked c;
  RecordingStream s;
  auto* decoder = new ReorderingDecoder;
  decoder->addRef();
  s.m_videoDecoder = decoder;
  s.setBufferTimeCommand(100);
  s.enqueuePlay(avc(0, true));
  s.enqueuePlay(avc(200));
  EXPECT_TRUE(s.m_buffer.isBuffering()) << "200 ms queued, but a picture short of the decoder's need";
  s.enqueuePlay(avc(240));
  EXPECT_FALSE(s.m_buffer.isBuffering());
  // Taking a picture leaves two of three: still enough. Taking the next
  // leaves one, too few to go on, and the stream buffers again.
  VLMessage* first = s.m_buffer.takeDue(1);
  ASSERT_NE(first, nullptr);
  VLMessage::deleteMessage(first);
  EXPECT_FALSE(s.m_buffer.isBuffering());
  c.advance(200);
  VLMessage* second = s.m_buffer.takeDue(1);
  ASSERT_NE(second, nullptr);
  VLMessage::deleteMessage(second);
  EXPECT_TRUE(s.m_buffer.isBuffering());
  s.closeStream();
  EXPECT_EQ(s.m_videoDecoder, nullptr);
}

// A decoder that counts the reset requests the stream makes of it.
class ResetCountingDecoder final : public VideoDecoderBase {
 public:
  ResetCountingDecoder() : VideoDecoderBase(nullptr, nullptr) {}
  std::int32_t codecId(std::int32_t index) const override { return index == 0 ? 2 : -1; }
  std::int32_t decodeMessage(SObject*, VLMessage*, bool, bool) override { return 1; }
  std::int32_t decodeFrame(SObject*, const std::uint8_t*, std::int32_t) override { return 0; }
  bool isKeyFrame(SObject*, const std::uint8_t*, std::int32_t) override { return false; }
  bool resetDecoder() override {
    ++decoderResets;
    return true;
  }
  bool resetStream() override {
    ++streamResets;
    return true;
  }
  int decoderResets = 0;
  int streamResets = 0;
};

TEST(StreamDelivery, AFullFlushResetsTheVideoDecoder) {
  struct Case {
    bool first, drain, fileSource;
    int decoderResets, streamResets;
  };
  // A network stream's decoder resets, a file's restarts its stream; a
  // draining flush keeps what is queued and the decoder with it.
  const Case cases[] = {
      {false, false, false, 1, 0}, {true, false, false, 1, 0}, {false, true, false, 0, 0},
      {true, true, false, 0, 0},   {false, false, true, 0, 1}, {false, true, true, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "first " << k.first << " drain " << k.drain << " file " << k.fileSource);
    Clocked c;
    RecordingStream s;
    s.setBufferTimeCommand(100);
    auto* decoder = new ResetCountingDecoder;
    decoder->addRef();
    s.m_videoDecoder = decoder;
    s.m_hasFileSource = k.fileSource;
    s.enqueuePlay(video(0, 1));
    s.m_buffer.flush(k.first, k.drain);
    EXPECT_EQ(decoder->decoderResets, k.decoderResets);
    EXPECT_EQ(decoder->streamResets, k.streamResets);
    s.m_hasFileSource = false;
    s.m_videoDecoder = nullptr;
    decoder->release();
  }
}

TEST(StreamDelivery, AFormatChangeCountsTheOldFormatInWholeMessages) {
  Clocked c;
  RecordingStream s;
  s.setBufferTimeCommand(100);
  // 5.5 kHz mono 16-bit PCM, then the same at 11 kHz.
  s.enqueuePlay(message(8, 0, Bytes{0x32} + Bytes(200, 0)));
  s.enqueuePlay(message(8, 10, Bytes{0x36} + Bytes(200, 0)));
  s.m_buffer.markDataComplete();
  auto* channel = new CSoundChannel(nullptr);
  channel->m_refillContext = &s.m_buffer;
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    s.m_buffer.m_audioGap = true;
  }
  ASSERT_TRUE(StreamPlayBuffer::pullAudio(*channel));
  // The frames one message of the first format holds.
  const std::int32_t first = channel->m_furtherSamples;
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    ASSERT_GT(first, 7);
    EXPECT_EQ(s.m_buffer.m_samplesDelivered, std::uint32_t(first));
  }
  {
    // The first message is 7 frames into another (partial) message.
    CriticalSectionScope hold(s.m_buffer.m_lock);
    s.m_buffer.m_samplesDelivered += 7;
  }
  ASSERT_TRUE(StreamPlayBuffer::pullAudio(*channel));
  ASSERT_GT(channel->m_furtherSamples, 0);
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    EXPECT_EQ(s.m_buffer.m_samplesDelivered, std::uint32_t(first + channel->m_furtherSamples))
        << "the old format's count, whole, then one message of the new";
  }
  delete channel->m_decomp;
  channel->m_decomp = nullptr;
  channel->release();
}

struct CountingContext final : ScriptSecurityContext {
  bool canAccess(ScriptSecurityContext* other, bool) override { return other == this; }
};

TEST(StreamData, TheSoundChannelCarriesTheContextThatMadeTheStream) {
  Clocked c;
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  RecordingStream s;
  CountingContext creator, stranger;
  s.m_securityContext = &creator;
  s.m_buffer.setMixer(&mix);
  s.setBufferTimeCommand(100);
  s.enqueuePlay(message(8, 0, {}));
  s.enqueuePlay(video(200, 1));
  s.m_buffer.serviceSound();
  ASSERT_TRUE(s.m_buffer.hasSoundChannel());
  mix.mixBuffer(0);
  // The mixer's access checks see whose sound it is: the code that made
  // the stream reaches it, other code does not, and stops only what it
  // reaches.
  EXPECT_FALSE(mix.anySoundInaccessible(&creator));
  EXPECT_TRUE(mix.anySoundInaccessible(&stranger));
  // A source with no identity of its own: the server's grant lands on the
  // channel's.
  const Bytes grant = amfString("|RtmpSampleAccess") + Bytes{1, 1};
  s.deliverDataMessage(grant.data(), std::uint32_t(grant.size()), nullptr);
  EXPECT_EQ(creator.sampleAccessCode(), ScriptSecurityContext::kSampleAccessAllowed);
  mix.stopAccessibleSounds(&stranger, nullptr);
  EXPECT_TRUE(mix.hasPlayerSounds(nullptr));
  mix.stopAccessibleSounds(&creator, nullptr);
  EXPECT_FALSE(mix.hasPlayerSounds(nullptr));
  // Stopped, the sound stays silent, and audio that falls due no longer
  // piles up behind it.
  for (std::uint32_t t = 250; t <= 2000; t += 50) {
    s.enqueuePlay(message(8, t, Bytes{0x32} + Bytes(200, 0)));
    c.advance(50);
    s.m_buffer.serviceSound();
  }
  EXPECT_FALSE(mix.hasPlayerSounds(nullptr));
  EXPECT_LT(s.m_buffer.kindCount(0), 8) << "36 were queued; only those not yet due stay";
}

TEST(StreamData, TheSampleAccessGrantReachesTheSoundsSource) {
  Clocked c;
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  RecordingStream s;
  s.m_buffer.setMixer(&mix);
  s.setBufferTimeCommand(100);
  s.enqueuePlay(message(8, 0, {}));
  s.enqueuePlay(video(200, 1));
  s.m_buffer.serviceSound();
  ASSERT_TRUE(s.m_buffer.hasSoundChannel());
  CountingContext source;
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    s.m_buffer.m_sound.contentContext = &source;
  }
  EXPECT_EQ(source.sampleAccessCode(), 0);
  const Bytes grant = amfString("|RtmpSampleAccess") + Bytes{1, 1} + Bytes{1, 0};
  s.deliverDataMessage(grant.data(), std::uint32_t(grant.size()), nullptr);
  EXPECT_EQ(source.sampleAccessCode(), ScriptSecurityContext::kSampleAccessAllowed);
  const Bytes refuse = amfString("|RTMPSAMPLEACCESS");
  s.deliverDataMessage(refuse.data(), std::uint32_t(refuse.size()), nullptr);
  EXPECT_EQ(source.sampleAccessCode(), ScriptSecurityContext::kSampleAccessRefused);
  {
    CriticalSectionScope hold(s.m_buffer.m_lock);
    s.m_buffer.m_sound.contentContext = nullptr;
  }
  mix.stopAll();
}

}  // namespace
}  // namespace stream_test
