// The mixer's channel list: limits by content version, stop requests,
// starting positions, removal, crediting and a stream's frame position.
#include "media/sound/core_sound_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "media/sound/sound_record.h"
#include "player/core/script_security_context.h"
#include "player/core/sound_completion.h"
#include "player/core/sound_player_state.h"
#include "tests/gc/gc_test_support.h"
#include "tools/soundclips/sound_clips.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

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

namespace {

// The state a player gives the mixer, and what the mixer tells it.
struct FakePlayer final : SoundPlayerState {
  bool paused = false, suppressed = false;
  SoundXform transform;
  int ended = 0, completions = 0, decompressors = 0;
  std::thread::id endedOn;
  [[nodiscard]] bool soundPaused() const override { return paused; }
  [[nodiscard]] bool soundSuppressed() const override { return suppressed; }
  [[nodiscard]] SoundXform soundTransform() const override { return transform; }
  void noteSoundEnded() override {
    ++ended;
    endedOn = std::this_thread::get_id();
  }
  void queueSoundCompletion(SoundCompletion* completion) override {
    ++completions;
    completion->release();
  }
  void adjustDecompressorCount(bool more) override { decompressors += more ? 1 : -1; }
};

// A security context that reaches only the contexts it lists.
struct FakeContext final : ScriptSecurityContext {
  std::vector<const ScriptSecurityContext*> reaches;
  bool canAccess(ScriptSecurityContext* other, bool) override {
    return other == this || std::find(reaches.begin(), reaches.end(), other) != reaches.end();
  }
};

struct FakeScript final : SoundChannelScript {
  ScriptPlayer* movie = nullptr;
  int requests = 0;
  std::function<void()> onRequest;  // what the script does when asked
  void requestSamples() override {
    ++requests;
    if (onRequest) onRequest();
  }
  [[nodiscard]] ScriptPlayer* creatorMovie() const override { return movie; }
};

struct OwnerTest : MixBufferTest {
  vxgc_test::CollectorFixture collector;
  FakePlayer first, second;
  FakeContext mine, theirs;
  // The channels go while their players and collector still exist.
  ~OwnerTest() override {
    mix.stopAll();
    for (CSoundChannel* c : channels) c->release();
    channels.clear();
  }
  CSoundChannel& attach(SoundRecord& record, FakePlayer& player, FakeContext& context) {
    auto* c = new CSoundChannel(nullptr, &player, &context);
    c->m_record = &record;
    channels.push_back(c);
    EXPECT_TRUE(mix.addChannel(*c, 10));
    return *c;
  }
};

TEST_F(OwnerTest, StopsAndQueriesByPlayerContextMovieAndTag) {
  StereoSound s(4096, [](int) { return std::int16_t(100); });
  mine.reaches = {};
  struct Case {
    const char* name;
    std::function<void(CoreSoundMix&)> stop;
    int left;  // of the four channels: first/mine, first/theirs, second/mine, second/theirs (tagged)
  };
  int movieTag = 0;
  auto* movie = reinterpret_cast<ScriptPlayer*>(&movieTag);  // compared only
  const Case cases[] = {
      {"the player's", [&](CoreSoundMix& m) { m.stopPlayerSounds(&first); }, 2},
      {"the player's that the caller reaches", [&](CoreSoundMix& m) { m.stopAccessibleSounds(&mine, &first); }, 3},
      {"no caller reaches nothing", [&](CoreSoundMix& m) { m.stopAccessibleSounds(nullptr, &first); }, 4},
      {"the movie's script objects", [&](CoreSoundMix& m) { m.stopMovieSounds(movie); }, 3},
      {"the starter tag's", [&](CoreSoundMix& m) { m.stopSoundsOf(&movieTag, nullptr); }, 3},
      {"an exported name needs a character", [&](CoreSoundMix& m) { m.stopSoundsOf(&movieTag, "x"); }, 4},
  };
  FakeScript script;
  script.movie = movie;
  for (const Case& c : cases) {
    mix.stopAll();
    attach(s.record, first, mine);
    attach(s.record, first, theirs).setScriptObject(&script, nullptr);
    attach(s.record, second, mine);
    attach(s.record, second, theirs).m_starterTag = &movieTag;
    EXPECT_TRUE(mix.anySoundInaccessible(&mine)) << c.name;
    c.stop(mix);
    EXPECT_EQ(mix.channelCount(), c.left) << c.name;
  }
  mix.stopPlayerSounds(&first);
  EXPECT_TRUE(mix.hasPlayerSounds(&second));
  EXPECT_FALSE(mix.hasPlayerSounds(&first));
  mine.reaches = {&theirs};
  EXPECT_FALSE(mix.anySoundInaccessible(&mine));
  EXPECT_TRUE(mix.anySoundInaccessible(nullptr));
  mix.stopAll();
  EXPECT_FALSE(mix.anySoundInaccessible(nullptr)) << "no channels";
  EXPECT_EQ(first.decompressors + second.decompressors, 0) << "every decompressor made is released";
}

TEST_F(OwnerTest, PausedSuppressedAndTransformedPlayers) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound ramp(100000, [](int i) { return std::int16_t(i % 1000); });
  struct Case {
    const char* name;
    bool paused, suppressed, script;
    std::int32_t volume;
    std::int32_t advanced;  // frames the channel moved
    std::int16_t at100;     // left output at frame 100
    int contexts;           // kept once a script's channel wants the spectrum
  };
  const Case cases[] = {
      {"a paused player's channel neither plays nor moves", true, false, false, 100, 0, 0, 0},
      {"a suppressed player's channel moves in silence", false, true, false, 100, 2048, 0, 0},
      {"a script's channel is heard through suppression", false, true, true, 100, 2048, 100, 1},
      {"the player's volume scales every channel", false, false, false, 50, 2048, 50, 1},
  };
  FakeScript script;
  for (const Case& c : cases) {
    mix.stopAll();
    first.paused = c.paused;
    first.suppressed = c.suppressed;
    first.transform.volume = c.volume;
    auto* channel = new CSoundChannel(nullptr, &first, &mine);
    channel->m_record = &ramp.record;
    channels.push_back(channel);
    if (c.script) channel->setScriptObject(&script, nullptr);
    ASSERT_TRUE(mix.addChannel(*channel, 10)) << c.name;
    mix.mixBuffer(0);
    EXPECT_EQ(channel->m_position, c.advanced) << c.name;
    EXPECT_EQ(out(2 * 100), c.at100) << c.name;
    EXPECT_EQ(mix.contextEntryCount(), c.contexts) << c.name;
  }
  // A channel of script asks for the spectrum, with the contexts heard.
  EXPECT_EQ(mix.contextEntry(0), &mine);
}

TEST_F(OwnerTest, FinishedChannelsReachThePlayerOnItsThread) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound brief(100, [](int) { return std::int16_t(7); });
  CSoundChannel& c = attach(brief.record, first, mine);
  c.setCompletion(new SoundCompletion(collector.gc));
  FakeScript script;
  CSoundChannel& scripted = attach(brief.record, second, mine);
  scripted.setScriptObject(&script, nullptr);
  scripted.setCompletion(new SoundCompletion(collector.gc));
  std::thread output([&] { mix.mixBuffer(0); });
  output.join();
  EXPECT_TRUE(c.m_stopped);
  EXPECT_EQ(first.ended + second.ended, 0) << "the output's thread tells no player";
  mix.serviceFrame(&first);
  EXPECT_EQ(mix.channelCount(), 0);
  EXPECT_EQ(first.ended, 1);
  EXPECT_EQ(first.endedOn, std::this_thread::get_id());
  // An event sound without a character of a movie has no completion to
  // report; a script's channel always has.
  EXPECT_EQ(first.completions, 0);
  EXPECT_EQ(second.completions, 1);
  EXPECT_TRUE(scripted.m_completionQueued);
}

TEST_F(OwnerTest, PendingChannelsStartOnceTheirFormatIsKnown) {
  StereoSound s(4096, [](int) { return std::int16_t(100); });
  SoundRecord unknown = s.record;
  unknown.format = 0;
  auto* c = new CSoundChannel(nullptr, &first, &mine);
  c->m_record = &unknown;
  c->m_pendingStart = true;
  channels.push_back(c);
  ASSERT_TRUE(mix.addChannel(*c, 10));
  mix.serviceFrame(&first);
  EXPECT_TRUE(c->m_pendingStart);
  unknown.format = s.record.format;
  mix.serviceFrame(&first);
  EXPECT_FALSE(c->m_pendingStart);
  EXPECT_NE(c->m_decomp, nullptr);
  // A pending channel whose format fails to start is stopped and removed.
  auto* odd = new CSoundChannel(nullptr, &first, &mine);
  SoundRecord oddRecord = s.record;
  oddRecord.format = 0;
  odd->m_record = &oddRecord;
  odd->m_pendingStart = true;
  channels.push_back(odd);
  ASSERT_TRUE(mix.addChannel(*odd, 10));
  oddRecord.format = 0x70;
  mix.serviceFrame(&first);
  EXPECT_EQ(mix.channelCount(), 1);
}

// Asked for samples, a script may stop sounds, its own channel among them,
// which the mixer alone still held.
TEST_F(OwnerTest, ScriptStoppingSoundsWhenAskedForSamplesLeavesTheFrameStepSound) {
  StereoSound s(4096, [](int) { return std::int16_t(100); });
  struct Case {
    const char* name;
    bool pending;  // asked as its channel starts, else as a running script sound
    bool all;      // the script stops every sound, else its own channel
  };
  const Case cases[] = {
      {"starting, stops its channel", true, false},
      {"starting, stops every sound", true, true},
      {"running, stops its channel", false, false},
      {"running, stops every sound", false, true},
  };
  for (const Case& k : cases) {
    mix.stopAll();
    attach(s.record, first, mine);
    SoundRecord record = s.record;
    if (k.pending) record.format = 0;
    FakeScript script;
    auto* c = new CSoundChannel(nullptr, &first, &mine);
    c->m_record = &record;
    c->m_pendingStart = k.pending;
    c->setScriptObject(&script, nullptr);
    ASSERT_TRUE(mix.addChannel(*c, 10)) << k.name;
    attach(s.record, first, mine);
    c->release();  // the mixer holds the channel alone
    // A sound of script samples, as far as the frame step can tell.
    record.format = k.pending ? s.record.format : (s.record.format & 0xFu) | std::uint32_t(kSoundScript);
    script.requests = 0;
    script.onRequest = [&] {
      if (script.requests > 1) return;
      if (k.all)
        mix.stopAll();
      else
        c->stop();
    };
    mix.serviceFrame(&first);
    EXPECT_EQ(script.requests, 1) << k.name;
    EXPECT_EQ(mix.channelCount(), k.all ? 0 : 2) << k.name;
    mix.stopAll();
  }
}

TEST_F(OwnerTest, OutputStopsForThePausedPlayerAndResumes) {
  StereoSound s(4096, [](int) { return std::int16_t(100); });
  CSoundChannel& a = attach(s.record, first, mine);
  mix.stopOutputForPlayer(&second);
  EXPECT_TRUE(mix.outputRunning()) << "another player's channel plays";
  a.m_fadeInPending = false;
  mix.stopOutputForPlayer(&first);
  EXPECT_FALSE(mix.outputRunning());
  mix.resumePlayerOutput(&second);
  EXPECT_FALSE(mix.outputRunning()) << "no channel of that player";
  mix.resumePlayerOutput(&first);
  EXPECT_TRUE(mix.outputRunning());
  EXPECT_TRUE(a.m_fadeInPending);
  mix.stopOutputIfOnly(a);
  EXPECT_FALSE(mix.outputRunning());
  mix.now = 5000;
  mix.resumeChannelOutput(a);
  EXPECT_TRUE(mix.outputRunning());
  EXPECT_EQ(a.m_timeStamp, 5000);
  attach(s.record, second, mine);
  mix.stopOutputIfOnly(a);
  EXPECT_TRUE(mix.outputRunning());
}

// A stream of 16-bit mono that always has more.
bool plenty(CSoundChannel& c) {
  c.m_streamAvailable += 100000;
  return true;
}

TEST_F(OwnerTest, CatchingUpStreamsPlayFewerFramesThanTheyDecode) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound s(1000000, [](int i) { return std::int16_t((i * 37) % 2000); });
  CSoundChannel& plain = add(s.record);
  plain.m_refill = plenty;
  ASSERT_TRUE(mix.addChannel(plain, 10));
  CSoundChannel& late = add(s.record);
  late.m_refill = plenty;
  CoreSoundMix::ensureShifter(late);
  CoreSoundMix::ensureShifter(late);  // once
  late.m_dropPeriod = 4;
  ASSERT_TRUE(mix.addChannel(late, 10));
  std::uint32_t plainTotal = 0, lateTotal = 0;
  for (int i = 0; i < 8; ++i) {
    mix.mixBuffer(i & 1);
    plainTotal += plain.m_queued[i & 1];
    lateTotal += late.m_queued[i & 1];
  }
  EXPECT_EQ(plainTotal, 8u * 2048u);
  // One frame in four goes: the late stream consumed about a third more.
  EXPECT_GT(lateTotal, plainTotal * 5 / 4);
  EXPECT_LT(lateTotal, plainTotal * 3 / 2);
}

TEST_F(OwnerTest, ScriptChannelsWaitForDataStillLoading) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound s(1000, [](int i) { return std::int16_t(1 + i); });
  SoundRecord loading = s.record;
  loading.loaded = 0;  // 1000 frames are here so far
  FakeScript script;
  auto* c = new CSoundChannel(nullptr, &first, &mine);
  c->m_record = &loading;
  c->setScriptObject(&script, nullptr);
  channels.push_back(c);
  ASSERT_TRUE(mix.addChannel(*c, 10));
  EXPECT_EQ(script.requests, 1);
  mix.mixBuffer(0);
  EXPECT_EQ(out(2 * 999), 1000);
  EXPECT_EQ(out(2 * 1000), 0) << "what has not come is silence";
  EXPECT_TRUE(loading.buffering);
  EXPECT_EQ(c->m_queued[0], 1000u);
  mix.mixBuffer(1);
  EXPECT_EQ(c->m_position, 1000) << "the channel waits where its data ends";
  EXPECT_FALSE(c->m_stopped);
  // The download ends: the sound ends with its data.
  loading.loaded = 1;
  loading.buffering = 0;
  mix.mixBuffer(0);
  EXPECT_TRUE(c->m_stopped);
  EXPECT_TRUE(c->m_completionPending);
}

TEST_F(OwnerTest, ScriptChannelsOfNewContentCountEachLoopAfresh) {
  ASSERT_TRUE(mix.startOutput());
  StereoSound s(1500, [](int) { return std::int16_t(1); });
  struct Case {
    int version;
    std::uint32_t queued;  // in the second buffer
  };
  const Case cases[] = {{10, 4096 - 3000}, {9, 2048}};
  FakeScript script;
  for (const Case& k : cases) {
    mix.stopAll();
    auto* c = new CSoundChannel(nullptr, &first, &mine);
    c->m_record = &s.record;
    c->settings.loopCount = 3;
    c->setScriptObject(&script, nullptr);
    channels.push_back(c);
    ASSERT_TRUE(mix.addChannel(*c, k.version));
    mix.mixBuffer(0);
    mix.bufferQueued(0, 0);
    mix.mixBuffer(1);
    EXPECT_EQ(c->m_queued[1], k.queued) << k.version;
  }
}

}  // namespace

namespace {

TEST_F(MixBufferTest, ShortLoopsOfLongMp3SoundsMixInBoundedTime) {
  ASSERT_TRUE(mix.startOutput());
  // About a megabyte of MP3: a loop of a frame or two rewinds the decoder
  // for each pass unless the passes are repeated from the buffer.
  static const std::vector<std::uint8_t> bytes =
      soundclips::encodeMp3(soundclips::testSignal(44100 * 60, 2, 44100), 2, 44100, 128000);
  SoundRecord record;
  record.format = std::uint32_t(kSoundMp3) | 3u | (3u << 2);
  record.data = bytes.data();
  record.dataLength = std::int32_t(bytes.size());
  record.sampleCount = 44100 * 60;
  // What two buffers of the sound played straight through cost, in this
  // thread's processor time (a loaded machine slows neither measure).
  auto mixTwo = [&] {
    const double started = test_support::threadCpuSeconds();
    mix.mixBuffer(0);
    mix.mixBuffer(1);
    return std::chrono::duration<double>(test_support::threadCpuSeconds() - started);
  };
  CSoundChannel& straight = add(record);
  ASSERT_TRUE(mix.addChannel(straight, 10));
  const auto baseline = mixTwo();
  struct Case {
    std::uint32_t outPoint;
    int period;  // output frames of one pass
  };
  for (const Case& k : {Case{1, 1}, Case{3, 3}, Case{700, 700}}) {
    mix.stopAll();
    CSoundChannel& c = add(record);
    c.settings.outPoint = k.outPoint;
    c.settings.loopCount = 65535;
    ASSERT_TRUE(mix.addChannel(c, 10));
    const auto took = mixTwo();
    // Rewinding and refeeding the decoder for each pass took hundreds of
    // times as long. Under the address sanitizer the baseline is under a
    // millisecond and a pass up to four: the fixed allowance there covers a
    // loaded machine's fourfold figure.
    EXPECT_LT(took, baseline * 8 + time_bounds::scaled(std::chrono::milliseconds(5))) << k.outPoint;
    // Every pass sounds as the first did.
    const std::int16_t* first = mix.outputBuffer(0);
    const std::int16_t* second = mix.outputBuffer(1);
    for (int i = 0; i < 2 * 2048; ++i) {
      ASSERT_EQ(first[i], first[i % (2 * k.period)]) << k.outPoint << " " << i;
      const int at = (2 * 2048 + i) % (2 * k.period);
      ASSERT_EQ(second[i], first[at]) << k.outPoint << " " << i;
    }
  }
}

}  // namespace

TEST_F(OwnerTest, AResyncBringsThePlayersFirstChannelBackInLine) {
  StereoSound s(4096, [](int) { return std::int16_t(100); });
  CSoundChannel& a = attach(s.record, first, mine);
  CSoundChannel& b = attach(s.record, first, mine);
  CSoundChannel& other = attach(s.record, second, mine);
  a.m_timeStamp = b.m_timeStamp = other.m_timeStamp = 0;
  // Output stopped: the mixer is suspended and changes nothing.
  mix.stopOutput();
  mix.now = 5000;
  mix.resyncPlayer(&first);
  EXPECT_EQ(a.m_timeStamp, 0);
  ASSERT_TRUE(mix.startOutput());
  // A stamp older than the mixer credits moves to now, on the player's
  // first channel only.
  mix.resyncPlayer(&first);
  EXPECT_EQ(a.m_timeStamp, 5000);
  EXPECT_EQ(b.m_timeStamp, 0);
  EXPECT_EQ(other.m_timeStamp, 0);
  // One in line is left alone.
  mix.now = 5000 + CoreSoundMix::kMaxCreditMs;
  mix.resyncPlayer(&first);
  EXPECT_EQ(a.m_timeStamp, 5000);
  // A stopped first channel passes the resync to the next.
  a.m_stopped = true;
  mix.resyncPlayer(&first);
  EXPECT_EQ(b.m_timeStamp, 5000 + CoreSoundMix::kMaxCreditMs);
}
