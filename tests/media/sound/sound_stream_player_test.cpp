// The stream sound player: its jitter estimate, catch-up, dropping,
// rebuffering, format messages, Nellymoser conversion and the transform a
// message carries.
#include "media/sound/sound_stream_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/sound/sound_decomp.h"
#include "media/message/vl_message.h"
#include "player/core/sound_player_state.h"
#include "player/swf/script_thread.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/soundclips/sound_clips.h"

namespace {

// Keeps the nodes it is given; the test decides when they are played.
struct FakeSpeaker final : PlatformSpeakerBase {
  explicit FakeSpeaker(SoundStreamPlayer* owner) : PlatformSpeakerBase(owner) {}
  bool prepare() override { return prepares; }
  void close() override { waiting.clear(); }
  void stop() override {}
  void pause() override {
    paused = true;
    ++pauses;
  }
  void resume() override {
    paused = false;
    ++resumes;
  }
  bool isPaused() override { return paused; }
  void start(SoundBufferNode* node) override { waiting.push_back(node); }
  // Plays the oldest waiting node.
  void take() {
    SoundBufferNode* node = waiting.front();
    waiting.erase(waiting.begin());
    m_owner->bufferPlayed(node);
  }
  bool prepares = true, paused = false;
  int pauses = 0, resumes = 0;
  std::vector<SoundBufferNode*> waiting;
};

struct Player final : SoundPlayerState {
  SoundXform transform;
  bool soundPaused() const override { return false; }
  bool soundSuppressed() const override { return false; }
  SoundXform soundTransform() const override { return transform; }
  void noteSoundEnded() override {}
  void queueSoundCompletion(SoundCompletion*) override {}
  void adjustDecompressorCount(bool) override {}
};

// An audio message: the format header, then payload bytes.
VLMessage* audioMessage(std::uint8_t header, const std::vector<std::uint8_t>& data, std::uint32_t timestamp,
                        std::uint32_t streamId = 1) {
  VLMessage* m = VLMessage::create(std::uint32_t(data.size() + 1));
  EXPECT_TRUE(m->resize(std::uint32_t(data.size() + 1)));
  m->data()[0] = header;
  if (!data.empty()) std::memcpy(m->data() + 1, data.data(), data.size());
  m->setTimestamp(timestamp);
  m->setStreamId(streamId);
  return m;
}

// 16-bit mono PCM at 11025 Hz (header 0x06: code 0, rate index 1, 16-bit):
// 100 ms is 1102 frames.
constexpr std::uint8_t kPcm11 = 0x06;
std::vector<std::uint8_t> pcm(int frames, std::int16_t value) {
  std::vector<std::uint8_t> bytes(std::size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) std::memcpy(&bytes[std::size_t(2 * i)], &value, 2);
  return bytes;
}

struct StreamPlayerTest : ::testing::Test {
  std::uint32_t now = 100000;
  Player owner;
  FakeSpeaker* speaker = nullptr;
  SoundStreamPlayer player{&owner, nullptr,
                           [this](SoundStreamPlayer* p) {
                             auto s = std::make_unique<FakeSpeaker>(p);
                             speaker = s.get();
                             return s;
                           },
                           true, [this] { return now; }};
  std::uint32_t media = 0;
  // Plays a message of ms of audio stamped as arriving on time.
  std::int32_t play(int frames, std::int16_t value = 1000) {
    const std::int32_t r = player.playMessage(audioMessage(kPcm11, pcm(frames, value), media), nullptr, nullptr);
    media += std::uint32_t(frames) * 1000 / 11025;
    now += std::uint32_t(frames) * 1000 / 11025;
    return r;
  }
};

TEST(AudioLatencyEstimator, WindowsWeighTheirSpreads) {
  AudioLatencyEstimator steady;
  for (int i = 0; i < 2000; ++i) steady.addMessage(std::uint32_t(i * 100), 100, 5000u + std::uint32_t(i * 100));
  EXPECT_EQ(steady.estimate(), 120) << "constant delay";
  AudioLatencyEstimator empty;
  EXPECT_EQ(empty.estimate(), 120);

  // One window of 10 s whose arrivals spread by 2000 ms, then steady ones.
  AudioLatencyEstimator jittery;
  for (int i = 0; i < 101; ++i)
    jittery.addMessage(std::uint32_t(i * 100), 100, 5000u + std::uint32_t(i * 100) + (i == 50 ? 2000 : 0));
  const std::int32_t fresh = jittery.estimate();
  EXPECT_GT(fresh, 120);
  EXPECT_LE(fresh, 3000);
  // Fifteen more windows and the spread no longer counts.
  for (int i = 101; i < 101 + 15 * 101; ++i)
    jittery.addMessage(std::uint32_t(i * 100), 100, 5000u + std::uint32_t(i * 100));
  EXPECT_EQ(jittery.estimate(), 120);
  // A break keeps the spread so far; an empty window carries none.
  AudioLatencyEstimator broken;
  broken.discontinuity();
  broken.addMessage(0, 100, 1000);
  broken.addMessage(100, 100, 1600);
  broken.discontinuity();
  for (int i = 0; i < 100; ++i) broken.addMessage(std::uint32_t(200 + i * 100), 100, 5000u + std::uint32_t(i * 100));
  EXPECT_GT(broken.estimate(), 120);
}

TEST(StreamFormat, SampleCountsByFormat) {
  struct Case {
    const char* name;
    std::uint32_t header;
    std::int32_t length;
    std::int32_t count;
  };
  const Case cases[] = {
      {"PCM by its length", 0x07, 400, 100},
      {"PCM without data", 0x06, 0, 256},
      {"ADPCM", 0x1A, 100, 1024},
      {"Nellymoser blocks", 0x52, 129, 512},
      {"Nellymoser 16 kHz without data", 0x42, 0, 768},
      {"Nellymoser 8 kHz without data", 0x52, 0, 256},
      {"Nellymoser at 44 kHz without data", 0x6E, 0, 2048},
      {"an unknown code", 0xE2, 10, 1024},
  };
  for (const Case& c : cases) {
    SoundRecord r;
    setStreamFormat(r, c.header, c.length, true);
    EXPECT_EQ(r.sampleCount, c.count) << c.name;
    EXPECT_EQ(r.loaded, 1) << c.name;
  }
  SoundRecord r;
  setStreamFormat(r, 0x52, 0, true);
  EXPECT_EQ(streamRate(r), 8000);
  setStreamFormat(r, 0x42, 0, true);
  EXPECT_EQ(streamRate(r), 16000);
  std::int16_t ramp[8] = {0, 100, 200, 300};
  resampleLinear16(ramp, 4, 8);
  EXPECT_EQ(ramp[7], 300);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[4], 200);
}

TEST_F(StreamPlayerTest, BuffersThenCatchesUpByBufferedDepth) {
  EXPECT_TRUE(player.rebuffering());
  ASSERT_EQ(play(1102), 99);
  EXPECT_EQ(speaker->pauses, 1) << "paused while it rebuffers";
  EXPECT_EQ(player.buffered(), 99);
  play(1102);
  EXPECT_FALSE(player.rebuffering()) << "the estimate of 120 ms is reached";
  EXPECT_EQ(speaker->resumes, 1);
  // Deeper buffers shorten each message more: one frame in d goes.
  ASSERT_EQ(player.estimate(), 120);
  while (player.buffered() < 2900) {
    const std::int32_t before = player.buffered();
    play(1102);
    const std::int32_t expected = before <= 144    ? 0
                                  : before > 1320  ? 16
                                  : before > 720   ? 32
                                  : before > 420   ? 64
                                                   : 128;
    ASSERT_EQ(player.lastDropPeriod(), expected) << before;
  }
  // Taking a node runs the clock on from that node's end.
  const std::uint32_t end = speaker->waiting.front()->endTime;
  speaker->take();
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(player.getTime(), std::int32_t(end));
  now += 30;
  EXPECT_EQ(player.getTime(), std::int32_t(end) + 30);
}

// The catch-up shifter takes at most 4096 frames: a longer message plays
// whole rather than being lost.
TEST_F(StreamPlayerTest, MessagesTooLongToShortenPlayWhole) {
  for (int i = 0; i < 3; ++i) {
    const std::int32_t before = player.buffered();
    play(5000);
    ASSERT_EQ(speaker->waiting.size(), std::size_t(i + 1));
    EXPECT_EQ(speaker->waiting.back()->byteLength, 5000 * 2);
    EXPECT_EQ(player.buffered() - before, 5000 * 1000 / 11025);
  }
}

TEST_F(StreamPlayerTest, DropsWhenFarTooMuchIsBuffered) {
  // 3000 ms and more buffered with an estimate of 120: messages go until
  // 2880 ms of them were discarded.
  while (player.buffered() < 3000) play(4000);
  const std::size_t nodes = speaker->waiting.size();
  int dropped = 0;
  do {
    play(1102);
    ++dropped;
  } while (player.skipBudget() > 0);
  EXPECT_EQ(dropped, 30) << "2880 ms of 99 ms messages";
  EXPECT_EQ(speaker->waiting.size(), nodes);
  // Once the speaker has taken what waited, messages play again.
  while (!speaker->waiting.empty()) speaker->take();
  play(1102);
  EXPECT_EQ(speaker->waiting.size(), 1u);
}

// Dropped MP3 messages are counted by the player's decoder, which then goes
// back to the record of a message that is gone.
TEST_F(StreamPlayerTest, DroppedMp3MessagesAreCountedWithoutTheLastMessage) {
  // 64 kbit/s: 8000 bytes a second. The first message buffers 4 s, so the
  // next is dropped.
  const std::vector<std::uint8_t> mp3 =
      soundclips::encodeMp3(soundclips::testSignal(44100 * 5, 1, 44100), 1, 44100, 64000);
  constexpr std::uint8_t kMp3Mono44 = 0x2E;  // MP3, 44 kHz, 16-bit, mono
  const auto piece = [&](std::size_t from, std::size_t to) {
    return std::vector<std::uint8_t>(mp3.begin() + std::ptrdiff_t(from), mp3.begin() + std::ptrdiff_t(to));
  };
  ASSERT_GT(mp3.size(), 36000u);
  player.playMessage(audioMessage(kMp3Mono44, piece(0, 32000), 0), nullptr, nullptr);
  ASSERT_GE(player.buffered(), 3000);
  player.playMessage(audioMessage(kMp3Mono44, piece(32000, 36000), 4000), nullptr, nullptr);
  EXPECT_GT(player.skipBudget(), 0);
  EXPECT_LT(player.skipBudget(), 3000 - 120) << "the dropped message's 500 ms are counted";
}

TEST_F(StreamPlayerTest, EndsConfigurationsAndFormatChanges) {
  play(1102);
  EXPECT_TRUE(player.rebuffering());
  // A codec configuration message changes nothing; the answer is the last
  // record's frames at 44 kHz.
  EXPECT_EQ(player.playMessage(audioMessage(0x0F, {1, 2, 3, 4}, media), nullptr, nullptr), 1102 << 2);
  EXPECT_EQ(speaker->waiting.size(), 1u);
  // An empty message ends the stream and lets a rebuffering speaker drain.
  VLMessage* end = VLMessage::create(0);
  player.playMessage(end, nullptr, nullptr);
  EXPECT_EQ(speaker->resumes, 1);
  EXPECT_FALSE(player.isPlaying());
  // Another format flushes what waits.
  play(1102);
  player.playMessage(audioMessage(0x0E, pcm(2205, 5), media), nullptr, nullptr);
  EXPECT_EQ(player.record().format, 0x0Eu);
  EXPECT_EQ(speaker->waiting.size(), 1u);
  // A speaker that cannot play ends the stream.
  speaker->prepares = false;
  play(1102);
  EXPECT_FALSE(player.isPlaying());
}

// A message's length is counted in 24 bits: some 16 MB of 8-bit mono PCM
// at 5512 Hz lasts far longer than 2^32 / 1000 frames.
TEST_F(StreamPlayerTest, LongMessagesCountTheirDurationWithoutWrapping) {
  constexpr int kFrames = 5000000;
  const std::int32_t ms = player.playMessage(
      audioMessage(0x00, std::vector<std::uint8_t>(std::size_t(kFrames), 0x80), media), nullptr, nullptr);
  EXPECT_EQ(ms, std::int32_t(std::int64_t(kFrames) * 1000 / 5512));
  EXPECT_EQ(player.buffered(), ms);
  ASSERT_EQ(speaker->waiting.size(), 1u);
  EXPECT_EQ(speaker->waiting[0]->duration, ms);
}

TEST_F(StreamPlayerTest, NellymoserBecomesPcm) {
  // Two 64-byte blocks at 8 kHz: 512 frames stretched to 704 at 11025 Hz.
  std::vector<std::uint8_t> blocks(128 + 1 - 1, 0x55);
  blocks.push_back(0);  // 129 payload bytes after the header
  player.playMessage(audioMessage(0x52, std::vector<std::uint8_t>(blocks.begin(), blocks.begin() + 128), 0), nullptr,
                     nullptr);
  EXPECT_EQ(player.record().format, 6u);
  EXPECT_EQ(player.record().sampleCount, 704);
  ASSERT_EQ(speaker->waiting.size(), 1u);
  EXPECT_EQ(speaker->waiting[0]->byteLength, 704 * 2);
}

TEST_F(StreamPlayerTest, TransformsCarriedByTheMessage) {
  TestMovieHost host;
  ScriptThread timeline(host);
  int placed = 0;
  timeline.storeRootObject(reinterpret_cast<SObject*>(&placed));  // only tested for presence
  struct Case {
    const char* name;
    int frames;
    int heard;  // the first sample; -1: too short to be heard
  };
  // A payload shorter than a trailer is under a millisecond at any rate:
  // it is read as audio only (under the address sanitizer, nothing is read
  // before the payload).
  const Case cases[] = {
      {"a trailer halves the volume", 1000, 500},
      {"a payload shorter than its trailer has none", 5, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> payload = pcm(c.frames, 1000);
    if (c.frames > 10) {
      const std::int32_t x[5] = {50, 100, 0, 0, 100};
      payload.resize(payload.size() + 20);
      std::memcpy(payload.data() + payload.size() - 20, x, 20);
    }
    speaker->waiting.clear();
    player.flush();
    player.playMessage(audioMessage(kPcm11, payload, 0, SoundStreamPlayer::kTransformStreamId), &timeline, nullptr);
    if (c.heard < 0) {
      EXPECT_TRUE(speaker->waiting.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(speaker->waiting.size(), 1u) << c.name;
    std::int16_t first;
    std::memcpy(&first, speaker->waiting[0]->samples(), 2);
    EXPECT_EQ(first, c.heard) << c.name;
  }
  timeline.storeRootObject(nullptr);
}

}  // namespace
