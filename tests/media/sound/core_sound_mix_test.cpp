// The mixer's channel list: limits by content version, stop requests,
// starting positions, removal, crediting and a stream's frame position.
#include "media/sound/core_sound_mix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "media/sound/sound_record.h"

namespace {

class FakeMix final : public CoreSoundMix {
 public:
  explicit FakeMix(PlatformCriticalSection& lock) : CoreSoundMix(lock, [this] { return now; }) {}
  ~FakeMix() override { stopOutput(); }
  bool platformStartOutput() override {
    ++starts;
    return startSucceeds;
  }
  void platformStopOutput() override {}
  void platformEnqueue(int index) override { enqueued.push_back(index); }

  std::int32_t now = 1000;
  bool startSucceeds = true;
  int starts = 0;
  std::vector<int> enqueued;
};

// 44100 Hz 16-bit mono PCM of 1000 frames.
struct Sound {
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(2000);
  SoundRecord record;
  Sound() {
    record.format = 2u | (3u << 2);
    record.sampleCount = 1000;
    record.data = data.data();
    record.dataLength = 2000;
  }
};

// A channel with the caller's reference; released by the holder.
struct Channel {
  CSoundChannel* c;
  explicit Channel(Sound& s) : c(new CSoundChannel(nullptr)) { c->m_record = &s.record; }
  ~Channel() { c->release(); }
  CSoundChannel* operator->() { return c; }
};

struct MixTest : ::testing::Test {
  PlatformCriticalSection lock;
  FakeMix mix{lock};
  std::vector<std::unique_ptr<Channel>> held;

  bool add(Sound& s, int version, std::uint8_t syncFlags = 0) {
    held.push_back(std::make_unique<Channel>(s));
    (*held.back())->settings.syncFlags = syncFlags;
    return mix.addChannel(*held.back()->c, version);
  }
};

TEST_F(MixTest, LimitsByContentVersion) {
  struct Case {
    const char* name;
    int playing, playingVersion, version;
    bool added;
  };
  const Case cases[] = {
      {"ninth sound of SWF 7 content", 8, 7, 7, false},
      {"ninth sound of SWF 8 content beside eight of SWF 7", 8, 7, 8, true},
      {"ninth SWF 7 sound beside eight of SWF 8", 8, 8, 7, true},
      {"33rd sound", 32, 9, 10, false},
      {"32nd sound", 31, 9, 10, true},
  };
  for (const Case& c : cases) {
    mix.stopAll();
    held.clear();
    Sound s;
    for (int i = 0; i < c.playing; ++i) ASSERT_TRUE(add(s, c.playingVersion)) << c.name << " " << i;
    EXPECT_EQ(add(s, c.version), c.added) << c.name;
    EXPECT_EQ(mix.channelCount(), c.playing + (c.added ? 1 : 0)) << c.name;
  }
}

TEST_F(MixTest, StopRequestsAndStarts) {
  Sound a, b;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(add(i < 4 ? a : b, 7));
  // Refused for the limit, the stop request still stops sound a.
  EXPECT_FALSE(add(a, 6, 2));
  EXPECT_FALSE(mix.isSoundPlaying(&a.record));
  EXPECT_EQ(mix.channelCount(), 4);
  // Within the limit, a stop request stops its sound and does not play.
  EXPECT_FALSE(add(b, 7, 2));
  EXPECT_EQ(mix.channelCount(), 0);
  // Do not start when the same sound plays already.
  ASSERT_TRUE(add(a, 9));
  EXPECT_FALSE(add(a, 9, 1));
  EXPECT_TRUE(add(b, 9, 1));
  EXPECT_EQ(mix.channelCount(), 2);

  // In and out points at 44 kHz become frames at the sound's rate; an out
  // point at or before the in point, or past the data, is not started.
  Channel ranged(a);
  ranged->settings.inPoint = 400;
  ranged->settings.outPoint = 5000;
  ASSERT_TRUE(mix.addChannel(*ranged.c, 10));
  EXPECT_EQ(ranged->m_position, 400);
  EXPECT_EQ(ranged->m_end, 1000);
  Channel backwards(a);
  backwards->settings.inPoint = 300;
  backwards->settings.outPoint = 200;
  EXPECT_FALSE(mix.addChannel(*backwards.c, 10));
  EXPECT_EQ(backwards->m_mixer, nullptr);
  // An unknown format has no decompressor.
  Sound odd;
  odd.record.format = 0x70;
  EXPECT_FALSE(add(odd, 10));
  EXPECT_EQ(mix.channelCount(), 3);
}

TEST_F(MixTest, InPointsBeyondTheSignedRangeDoNotStart) {
  // A sound info record's in point is an unsigned 32-bit count: one past
  // the sound's end is refused, however large.
  Sound s;
  for (std::uint32_t in : {0x80000000u, 0xFFFFFFFFu}) {
    Channel c(s);
    c->settings.inPoint = in;
    c->settings.outPoint = 0xFFFFFFFFu;
    EXPECT_FALSE(mix.addChannel(*c.c, 10)) << in;
    EXPECT_EQ(c->m_mixer, nullptr) << in;
  }
  EXPECT_EQ(mix.channelCount(), 0);
}

TEST_F(MixTest, OutputFailureStopsEverything) {
  Sound s;
  mix.startSucceeds = false;
  EXPECT_FALSE(add(s, 10));
  EXPECT_FALSE(mix.outputRunning());
  mix.startSucceeds = true;
  ASSERT_TRUE(add(s, 10));
  EXPECT_EQ(mix.starts, 2);
  ASSERT_TRUE(add(s, 10));
  EXPECT_EQ(mix.starts, 2);  // started once
  // Ten seconds and more of idle buffers: the output keeps running.
  for (int i = 0; i < 300; ++i) mix.checkIdle();
  EXPECT_TRUE(mix.outputRunning());
}

TEST_F(MixTest, CreditsAndStreamFramePosition) {
  Sound s;
  s.record.samplesPerStreamFrame = 1000;
  s.record.format = 2u | (2u << 2);  // 22050 Hz: 22 source frames a ms
  ASSERT_TRUE(add(s, 10));
  CSoundChannel& c = *held.back()->c;
  c.m_queued[0] = 2048;
  c.m_queued[1] = 512;
  mix.bufferQueued(0, 20);
  EXPECT_EQ(c.m_played, 2048u);
  EXPECT_EQ(c.m_lastFrames, 2048u);
  EXPECT_EQ(c.m_timeStamp, 1020);

  struct Case {
    const char* name;
    std::int32_t now;
    bool starved;
    std::int32_t frame;
    double ms;
  };
  // played 2048; q = p + 500.
  const Case cases[] = {
      {"before the buffer plays", 1000, false, 2, (2048 - 440 + 500 - 2000) / 44.1 + 1},
      {"10 ms into it", 1030, false, 2, (2048 + 220 + 500 - 2000) / 44.1 + 1},
      {"capped at 63 ms", 2000, false, 3, (2048 + 1386 + 500 - 3000) / 44.1 + 1},
      {"a starved stream counts only credited frames", 2000, true, 2, (2048 + 500 - 2000) / 44.1 + 1},
  };
  for (const Case& k : cases) {
    mix.now = k.now;
    c.m_starved = k.starved;
    double ms = 0;
    EXPECT_EQ(mix.streamFramePosition(c, &ms), k.frame) << k.name;
    EXPECT_DOUBLE_EQ(ms, k.ms) << k.name;
  }
  // Frames queued but not credited count when SWF 10 content stops.
  mix.stopChannel(c);
  EXPECT_EQ(c.m_played, 2048u + 512u);
  EXPECT_EQ(c.m_mixer, nullptr);
  EXPECT_EQ(mix.streamFramePosition(c, nullptr), 0);
}

}  // namespace

namespace {

// A 44100 Hz 16-bit stereo PCM sound of frames frames; sample(i) gives
// frame i's left value, the right is its negation.
struct StereoSound {
  std::vector<std::int16_t> samples;
  SoundRecord record;
  StereoSound(int frames, std::int16_t (*sample)(int)) : samples(std::size_t(frames) * 2) {
    for (int i = 0; i < frames; ++i) {
      samples[std::size_t(2 * i)] = sample(i);
      samples[std::size_t(2 * i + 1)] = std::int16_t(-sample(i));
    }
    record.format = 3u | (3u << 2);
    record.sampleCount = frames;
    record.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    record.dataLength = frames * 4;
  }
};

struct MixBufferTest : ::testing::Test {
  PlatformCriticalSection lock;
  FakeMix mix{lock};
  std::vector<CSoundChannel*> channels;

  ~MixBufferTest() override {
    mix.stopAll();
    for (CSoundChannel* c : channels) c->release();
  }
  CSoundChannel& add(SoundRecord& record, int version = 10) {
    auto* c = new CSoundChannel(nullptr);
    c->m_record = &record;
    channels.push_back(c);
    return *c;
  }
  CSoundChannel& play(SoundRecord& record) {
    CSoundChannel& c = add(record);
    EXPECT_TRUE(mix.addChannel(c, 10));
    return c;
  }
  std::int16_t out(int sample) const { return mix.outputBuffer(0)[sample]; }
};

TEST_F(MixBufferTest, SumsWithClipping) {
  ASSERT_TRUE(mix.startOutput());
  mix.setSpectrumWanted();
  mix.mixBuffer(0);
  mix.mixBuffer(1);
  EXPECT_EQ(mix.idleBuffers(), 2);
  EXPECT_EQ(out(0), 0);
  EXPECT_EQ(mix.leftSpectrum()[0], 0);

  StereoSound loud(4096, [](int) { return std::int16_t(30000); });
  StereoSound quiet(4096, [](int) { return std::int16_t(-20000); });
  struct Case {
    const char* name;
    std::vector<SoundRecord*> sounds;
    std::int16_t left, right;
  };
  const Case cases[] = {
      {"one channel copies", {&loud.record}, 30000, -30000},
      {"two clip both ways", {&loud.record, &loud.record}, 32767, -32768},
      {"two of opposite signs", {&loud.record, &quiet.record}, 10000, -10000},
      {"three clip through the accumulator", {&loud.record, &loud.record, &quiet.record}, 32767, -32768},
      {"three that sum inside the range", {&loud.record, &quiet.record, &quiet.record}, -10000, 10000},
  };
  for (const Case& c : cases) {
    mix.stopAll();
    for (SoundRecord* r : c.sounds) play(*r);
    mix.mixBuffer(0);
    EXPECT_EQ(mix.idleBuffers(), 0) << c.name;
    for (int i : {0, 1023 * 2, 2047 * 2}) {
      EXPECT_EQ(out(i), c.left) << c.name << " " << i;
      EXPECT_EQ(out(i + 1), c.right) << c.name << " " << i;
    }
    EXPECT_EQ(mix.leftSpectrum()[511], c.left) << c.name;
    EXPECT_EQ(mix.rightSpectrum()[0], c.right) << c.name;
  }
}

TEST_F(MixBufferTest, FillHandOverAndClose) {
  StereoSound loud(4096, [](int) { return std::int16_t(30000); });
  mix.fillBuffer(0, false);  // no output yet: nothing happens
  EXPECT_TRUE(mix.enqueued.empty());
  play(loud.record);
  mix.fillBuffer(1, true);
  EXPECT_EQ(mix.outputBuffer(1)[0], 0);
  mix.fillBuffer(0, false);
  EXPECT_EQ(out(0), 30000);
  EXPECT_EQ(mix.enqueued, (std::vector<int>{1, 0}));
  EXPECT_TRUE(mix.bufferFilled(0));
  mix.bufferQueued(0, 0);
  EXPECT_FALSE(mix.bufferFilled(0));
  EXPECT_TRUE(mix.bufferFilled(1));
  mix.close();
  EXPECT_EQ(mix.channelCount(), 0);
  EXPECT_FALSE(mix.outputRunning());
  EXPECT_FALSE(mix.bufferFilled(1));
  mix.fillBuffer(0, false);
  EXPECT_EQ(mix.enqueued.size(), 2u);
}

TEST_F(MixBufferTest, EventSoundsLoopAndFinish) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound ramp(1000, [](int i) { return std::int16_t(i); });
  CSoundChannel& c = add(ramp.record);
  c.settings.inPoint = 100;
  c.settings.loopCount = 3;
  c.m_peakWanted = true;
  ASSERT_TRUE(mix.addChannel(c, 10));
  // Three passes of 900 frames: 2048 in the first buffer, 652 in the next.
  mix.mixBuffer(0);
  EXPECT_EQ(out(0), 100);
  EXPECT_EQ(out(2 * 899), 999);
  EXPECT_EQ(out(2 * 900), 100);  // the second pass starts at the in point
  EXPECT_EQ(out(2 * 900 + 1), -100);
  EXPECT_EQ(out(2 * 1800), 100);
  EXPECT_EQ(out(2 * 2047), 347);
  EXPECT_EQ(c.m_leftPeak, 999 - 100);  // peak to peak per side
  EXPECT_EQ(c.m_rightPeak, 999 - 100);
  EXPECT_FALSE(c.m_stopped);
  mix.mixBuffer(0);
  EXPECT_EQ(out(2 * 651), 999);
  EXPECT_EQ(out(2 * 652), 0);  // the rest is silence
  EXPECT_TRUE(c.m_stopped);
  mix.removeStopped();
  EXPECT_EQ(c.m_mixer, nullptr);
}

TEST_F(MixBufferTest, ConversionEnvelopeAndTransform) {
  ASSERT_TRUE(mix.startOutput());
  // 11025 Hz 8-bit mono: four output frames per source frame, duplicated
  // into both channels.
  std::vector<std::uint8_t> bytes(1024, 128 + 64);
  SoundRecord eight;
  eight.format = 1u << 2;
  eight.sampleCount = 1024;
  eight.data = bytes.data();
  eight.dataLength = 1024;
  CSoundChannel& c = add(eight);
  // Half level on the left, silence on the right, held from the start.
  c.settings.envelopeCount = 1;
  c.settings.envelope[0] = {0, 16384, 0};
  c.setTransform(SoundXform{200, 100, 0, 100, 0});  // doubled, left copied to the right
  ASSERT_TRUE(mix.addChannel(c, 10));
  mix.mixBuffer(0);
  // 64 << 8 at half level is 8192, doubled 16384; the right takes the left.
  EXPECT_EQ(out(10), 16384);
  EXPECT_EQ(out(11), 16384);
  EXPECT_EQ(c.m_envelopePosition, 2048);
}

TEST_F(MixBufferTest, EnvelopeHoldsItsLastLevelPastTheSignedRange) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound loud(4096, [](int) { return std::int16_t(20000); });
  CSoundChannel& c = add(loud.record);
  c.settings.loopCount = 0xFFFF;
  c.settings.envelopeCount = 2;
  c.settings.envelope[0] = {0, 0, 0};
  c.settings.envelope[1] = {1000, 32768, 32768};
  ASSERT_TRUE(mix.addChannel(c, 10));
  // About 13.5 hours in: the position passes the largest signed count.
  c.m_envelopePosition = 0x7FFFFFFF - 100;
  for (int i = 0; i < 2; ++i) {
    mix.mixBuffer(0);
    EXPECT_EQ(out(2 * 2047), 20000) << i;
  }
}

TEST_F(MixBufferTest, MainThreadStopsWhileTheOutputMixes) {
  // The output's thread mixes and credits while the main thread adds, stops,
  // queries and checks for idle; everything both touch is under the sound
  // lock (a thread sanitizer build reports any access that is not).
  ASSERT_TRUE(mix.startOutput());
  StereoSound shortSound(300, [](int) { return std::int16_t(100); });
  std::atomic<bool> done{false};
  std::thread output([&] {
    for (int i = 0; i < 200; ++i) {
      mix.mixBuffer(i & 1);
      mix.bufferQueued(i & 1, 0);
    }
    done = true;
  });
  for (int i = 0; !done; ++i) {
    CSoundChannel& c = add(shortSound.record);
    mix.addChannel(c, 10);
    if (i % 3 == 0) mix.stopSound(&shortSound.record);
    if (i % 5 == 0) mix.stopAll();
    if (i % 7 == 0) mix.stopChannel(c);
    (void)mix.isSoundPlaying(&shortSound.record);
    mix.checkIdle();
    mix.removeStopped();
  }
  output.join();
  mix.stopAll();
  EXPECT_EQ(mix.channelCount(), 0);
}

TEST_F(MixBufferTest, DoubledRateJoinsConsecutiveBuffers) {
  ASSERT_TRUE(mix.startOutput());
  // 22050 Hz 16-bit stereo: each source frame gives two output frames, the
  // first of a buffer averaging with the previous buffer's last frame.
  StereoSound ramp(4096, [](int i) { return std::int16_t(i * 4); });
  ramp.record.format = 3u | (2u << 2);
  play(ramp.record);
  mix.mixBuffer(0);
  EXPECT_EQ(out(0), 0);  // the first buffer repeats its own first frame
  EXPECT_EQ(out(2 * 2047), 1023 * 4);
  mix.mixBuffer(0);
  EXPECT_EQ(out(0), (1023 * 4 + 1024 * 4) / 2);
  EXPECT_EQ(out(1), -(1023 * 4 + 1024 * 4) / 2);
  EXPECT_EQ(out(2), 1024 * 4);
}

// A refill callback that never delivers.
bool starve(CSoundChannel&) { return false; }
// One that hands over 1000 frames each call.
bool deliver(CSoundChannel& c) {
  c.m_streamAvailable += 1000;
  return true;
}

// One that stops its own channel, as a stream's owner may when its data ends.
bool stopSelf(CSoundChannel& c) {
  c.stop();
  return false;
}

TEST_F(MixBufferTest, ChannelStoppedDuringItsMixLeavesTheRestMixed) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound block(500, [](int) { return std::int16_t(1000); });
  StereoSound loud(4096, [](int) { return std::int16_t(20000); });
  CSoundChannel& ending = add(block.record);
  ending.m_refill = stopSelf;
  ASSERT_TRUE(mix.addChannel(ending, 10));
  play(loud.record);
  // The mixer's reference is the only one left to the stream.
  channels.erase(channels.begin());
  ending.release();
  mix.mixBuffer(0);
  EXPECT_EQ(out(2 * 100), 20000);  // the channel after it is still heard
  mix.removeStopped();
  EXPECT_EQ(mix.channelCount(), 1);
}

// One that announces a gap each call and delivers nothing: a gap of no
// length, or the largest a signed count can owe.
int gapCalls = 0;
std::int32_t gapSilence = 0;
bool emptyGap(CSoundChannel& c) {
  if (++gapCalls > 100000) return false;  // ends the test had the mix not
  c.m_gapPending = true;
  c.m_pendingSilence = gapSilence;
  return true;
}

TEST_F(MixBufferTest, StreamGapsEndInBoundedWork) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound block(500, [](int) { return std::int16_t(1000); });
  for (std::int32_t silence : {0, INT32_MIN}) {
    mix.stopAll();
    gapCalls = 0;
    gapSilence = silence;
    CSoundChannel& c = add(block.record);
    c.m_refill = emptyGap;
    ASSERT_TRUE(mix.addChannel(c, 10));
    mix.mixBuffer(0);
    EXPECT_LT(gapCalls, 100) << silence;
    EXPECT_EQ(out(2 * 2047), 0) << silence;
    EXPECT_GE(c.m_streamAvailable, 0) << silence;
  }
}

TEST_F(MixBufferTest, StreamsFadeInAndStarve) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound loud(100000, [](int) { return std::int16_t(20000); });
  CSoundChannel& fed = add(loud.record);
  fed.m_refill = deliver;
  ASSERT_TRUE(mix.addChannel(fed, 10));
  mix.mixBuffer(0);
  // The first buffer fades in linearly from silence over the buffer.
  EXPECT_EQ(out(0), 0);
  EXPECT_EQ(out(2 * 1024), 10000);
  EXPECT_EQ(fed.m_queued[0], 2048u);
  mix.mixBuffer(1);
  EXPECT_EQ(mix.outputBuffer(1)[0], 20000);  // no fade after the first buffer

  mix.stopAll();
  StereoSound block(500, [](int) { return std::int16_t(1000); });
  CSoundChannel& dry = add(block.record);
  dry.m_refill = starve;
  ASSERT_TRUE(mix.addChannel(dry, 10));
  mix.mixBuffer(0);
  // Silence, one block of the sound's 500 frames at a time, not credited.
  EXPECT_EQ(out(2 * 2047), 0);
  EXPECT_TRUE(dry.m_starved);
  EXPECT_EQ(dry.m_queued[0], 0u);
  mix.bufferQueued(0, 0);
  EXPECT_TRUE(dry.m_waitingForData);
  mix.mixBuffer(0);
  EXPECT_EQ(mix.idleBuffers(), 1);  // a starved stream does not keep the output busy
}

}  // namespace
