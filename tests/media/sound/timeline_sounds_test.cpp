// Sounds of timelines heard through the host's mixer. Event sounds play from
// the movie's data, follow the root timeline when the timeline that started
// them goes, and stop when their movie goes, also while an output thread
// mixes, so the mixer never reads a movie that is gone. A streaming sound's
// channel reads its blocks ahead of the timeline: each block in order, a
// frame without one as silence, the end finishing the channel, and a block
// not loaded yet starving the stream until it arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/sound/host_sound_mix.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"
#include "tools/soundclips/sound_clips.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

// Keeps every byte it is given; the output thread writes while the test reads.
struct KeepingSink final : AudioSink {
  std::mutex lock;
  std::vector<std::uint8_t> bytes;
  bool open(const AudioStreamFormat&) override { return true; }
  void write(const std::uint8_t* data, std::size_t length) override {
    std::lock_guard<std::mutex> hold(lock);
    bytes.insert(bytes.end(), data, data + length);
  }
  // The 16-bit sample at a byte offset.
  std::int16_t sampleAt(std::size_t offset) {
    std::lock_guard<std::mutex> hold(lock);
    std::int16_t s = 0;
    if (offset + 2 <= bytes.size()) std::memcpy(&s, &bytes[offset], 2);
    return s;
  }
  std::size_t size() {
    std::lock_guard<std::mutex> hold(lock);
    return bytes.size();
  }
};

struct MixerHost final : MovieHost {
  explicit MixerHost(SoundMixer& m) : mixer(m) {}
  void flagCorruptContent() override { corrupt = true; }
  bool isCorruptContent() const override { return corrupt; }
  SoundMixer* soundMixer() override { return &mixer; }
  std::int32_t soundBufferSeconds() const override { return bufferSeconds; }
  double currentTimeMs() const override { return nowMs; }
  SoundMixer& mixer;
  double nowMs = 0;
  bool corrupt = false;
  std::int32_t bufferSeconds = 5;
};

constexpr std::int16_t kLevel = 1000;
constexpr std::size_t kBufferBytes = HostSoundMix::kBufferBytes;

// One frame that starts sound 1: 44100 Hz 16-bit mono, every sample kLevel,
// two seconds long.
std::vector<std::uint8_t> soundMovie() {
  const std::uint32_t frames = 88200;
  std::vector<std::uint8_t> pcm(frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    pcm[2 * i] = std::uint8_t(kLevel & 0xFF);
    pcm[2 * i + 1] = std::uint8_t(kLevel >> 8);
  }
  swfw::TagStream tags;
  tags.add(swfw::defineSound({1, 3, 3, true, false, frames, pcm}));
  tags.add(swfw::startSound(1, {}));
  tags.add(swfw::showFrame());
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 9;
  return swfw::writeSwf(header, tags);
}

struct TimelineSoundTest : ::testing::Test {
  PlatformCriticalSection lock;
  KeepingSink sink;
  std::atomic<std::uint64_t> nowNs{1000000000ull};
  HostSoundMix mix{lock, sink, [this] { return std::int32_t(nowNs.load() / 1000000); }, [this] { return nowNs.load(); }};
  MixerHost host{mix};
  std::vector<std::uint8_t> file = soundMovie();
  std::unique_ptr<ScriptPlayer> movie = std::make_unique<ScriptPlayer>(host);

  void SetUp() override { movie->pushSwfData(file.data(), std::int32_t(file.size())); }
  void playFirstFrame() {
    while (movie->m_currentFrame < 0 && movie->doTag() == 0) {
    }
  }
  // Plays n buffers; the sample of the first frame of the last one.
  std::int16_t play(int n) {
    for (int i = 0; i < n; ++i) EXPECT_TRUE(mix.pumpOutput());
    return sink.sampleAt(sink.size() - kBufferBytes);
  }
};

TEST_F(TimelineSoundTest, TheMovieThatGoesStopsItsSounds) {
  playFirstFrame();
  ASSERT_EQ(mix.channelCount(), 1);
  play(2);  // the primed buffers
  EXPECT_EQ(play(1), kLevel);
  movie.reset();
  EXPECT_EQ(mix.channelCount(), 0);
  play(2);  // what was mixed before the movie went
  EXPECT_EQ(play(1), 0);
}

TEST_F(TimelineSoundTest, ASoundOutlivesItsTimelineUnderTheRoot) {
  auto* sprite = new ScriptThread(host);
  sprite->m_player = movie.get();
  playFirstFrame();  // defines the sound; the root's own start plays too
  sprite->startSound(nullptr, nullptr, 1, 0, 1);
  ASSERT_EQ(mix.channelCount(), 2);
  // The stops by movie then find the channel through the root timeline,
  // not through the one that is gone.
  delete sprite;
  EXPECT_EQ(mix.channelCount(), 2);
  play(2);
  EXPECT_EQ(play(1), 2 * kLevel);
  movie.reset();
  EXPECT_EQ(mix.channelCount(), 0);
}

TEST_F(TimelineSoundTest, AFreedSoundCharacterStopsItsChannels) {
  // The channel plays from the character's record: a FreeCharacter tag that
  // removes the character stops it first.
  std::vector<std::uint8_t> pcm(2 * 88200);
  for (std::size_t i = 0; i < pcm.size(); i += 2) pcm[i] = 0xE8, pcm[i + 1] = 0x03;  // kLevel
  swfw::TagStream tags;
  tags.add(swfw::defineSound({1, 3, 3, true, false, 88200, pcm}));
  tags.add(swfw::startSound(1, {})).add(swfw::showFrame());
  tags.add(swfw::freeCharacter(1)).add(swfw::showFrame());
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 9;
  file = swfw::writeSwf(header, tags);
  movie = std::make_unique<ScriptPlayer>(host);
  movie->pushSwfData(file.data(), std::int32_t(file.size()));
  playFirstFrame();
  ASSERT_EQ(mix.channelCount(), 1);
  play(2);
  EXPECT_EQ(play(1), kLevel);
  while (movie->m_currentFrame < 1 && movie->doTag() == 0) {
  }
  ASSERT_EQ(movie->m_currentFrame, 1);
  EXPECT_EQ(mix.channelCount(), 0);
  play(2);
  EXPECT_EQ(play(1), 0);
}

TEST_F(TimelineSoundTest, AMovieGoesWhileTheOutputThreadMixes) {
  playFirstFrame();
  ASSERT_EQ(mix.channelCount(), 1);
  std::atomic<bool> done{false};
  std::atomic<int> pumped{0};
  std::thread output([&] {
    while (!done.load()) {
      if (mix.pumpOutput()) ++pumped;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (pumped.load() < 3) std::this_thread::yield();
  movie.reset();
  const int afterReset = pumped.load();
  while (pumped.load() < afterReset + 4) std::this_thread::yield();
  done = true;
  output.join();
  EXPECT_EQ(mix.channelCount(), 0);
  EXPECT_EQ(sink.sampleAt(sink.size() - kBufferBytes), 0);
}

// A stream of 44100 Hz 16-bit mono little-endian PCM, 1470 frames a block.
constexpr std::uint16_t kBlockFrames = 1470;

swfw::Tag pcmStreamHead() {
  swfw::SwfBytes b;
  b.u8(0x3E);
  b.u8(0x3E);
  b.u16(kBlockFrames);
  return swfw::Tag{swfw::kSoundStreamHead, b.take()};
}

swfw::Tag pcmBlock(std::int16_t level) {
  swfw::SwfBytes b;
  for (int i = 0; i < kBlockFrames; ++i) b.u16(std::uint16_t(level));
  return swfw::Tag{swfw::kSoundStreamBlock, b.take()};
}

// Frames of blocks at the levels; a level of 0 is a frame without a block.
// prefixTags: how many of the stream's tags the loaded prefix holds.
struct StreamMovie {
  explicit StreamMovie(const std::vector<std::int16_t>& levels, std::size_t prefixTags = SIZE_MAX) {
    swfw::TagStream all, prefix;
    std::size_t count = 0;
    auto add = [&](const swfw::Tag& tag) {
      all.add(tag);
      if (count++ < prefixTags) prefix.add(tag);
    };
    add(pcmStreamHead());
    for (std::int16_t level : levels) {
      if (level != 0) add(pcmBlock(level));
      add(swfw::showFrame());
    }
    all.add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 9;
    header.frameCount = std::uint16_t(levels.size());
    file = swfw::writeSwf(header, all);
    const std::vector<std::uint8_t> shorter = swfw::writeSwf(header, prefix);
    prefixBytes = prefixTags == SIZE_MAX ? file.size() : shorter.size();
  }
  std::vector<std::uint8_t> file;
  std::size_t prefixBytes = 0;
};

struct StreamSoundTest : ::testing::Test {
  PlatformCriticalSection lock;
  KeepingSink sink;
  std::atomic<std::uint64_t> nowNs{1000000000ull};
  HostSoundMix mix{lock, sink, [this] { return std::int32_t(nowNs.load() / 1000000); }, [this] { return nowNs.load(); }};
  MixerHost host{mix};
  std::unique_ptr<ScriptPlayer> movie = std::make_unique<ScriptPlayer>(host);

  void start(const StreamMovie& m) {
    movie->pushSwfData(m.file.data(), std::int32_t(m.prefixBytes));
    while (movie->m_currentFrame < 0 && movie->doTag() == 0) {
    }
    ASSERT_TRUE(movie->streamSoundHasChannel());
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(mix.pumpOutput());  // the primed buffers
    mixedFrom = sink.size();
  }
  // Left samples of the mixed output from the stream's first frame on.
  std::vector<std::int16_t> heard(int buffers) {
    for (int i = 0; i < buffers; ++i) EXPECT_TRUE(mix.pumpOutput());
    std::vector<std::int16_t> left;
    for (std::size_t at = mixedFrom; at + 4 <= sink.size(); at += 4) left.push_back(sink.sampleAt(at));
    return left;
  }
  std::size_t mixedFrom = 0;
};

TEST_F(StreamSoundTest, BlocksPlayInOrderAndTheEndFinishesTheChannel) {
  start(StreamMovie({1000, 2000, 0, 3000}));
  const std::vector<std::int16_t> left = heard(4);
  ASSERT_GE(left.size(), 4u * 2048);
  // The first buffer fades in from silence over its 2048 frames.
  EXPECT_EQ(left[0], 0);
  EXPECT_NEAR(left[1024], 500, 1);
  EXPECT_NEAR(left[2047], 2000 * 2047 / 2048, 1);
  const struct {
    std::size_t frame;
    std::int16_t level;
  } expected[] = {{2048, 2000}, {2939, 2000}, {2940, 0}, {4409, 0}, {4410, 3000}, {5879, 3000}, {5880, 0}, {8191, 0}};
  for (const auto& e : expected) EXPECT_EQ(left[e.frame], e.level) << "frame " << e.frame;
  mix.serviceFrame(nullptr);
  EXPECT_EQ(mix.channelCount(), 0) << "the stream's end finished its channel";
  ASSERT_NE(movie->streamSound(), nullptr);
  EXPECT_TRUE(movie->streamSound()->ended);
}

TEST_F(StreamSoundTest, ABlockNotLoadedYetStarvesTheStreamUntilItComes) {
  const StreamMovie m({1000, 2000, 3000, 4000}, 3);  // the head, the first block and its frame
  start(m);
  std::vector<std::int16_t> left = heard(2);
  EXPECT_NEAR(left[1469], 1000 * 1469 / 2048, 1);  // faded in
  EXPECT_EQ(left[1470], 0) << "nothing to play yet";
  EXPECT_EQ(left[4095], 0);
  // The starved silence is not credited: the stream is still at its first frame.
  EXPECT_EQ(mix.streamFramePosition(*movie->streamSound()->channel, nullptr), 1);
  movie->pushSwfData(m.file.data() + m.prefixBytes, std::int32_t(m.file.size() - m.prefixBytes));
  // What was queued before plays first; then the stream goes on from its
  // next block.
  left = heard(4);
  std::size_t resumed = 4096;
  while (resumed < left.size() && left[resumed] == 0) ++resumed;
  ASSERT_LT(resumed + 1470, left.size()) << "the next block plays once it is loaded";
  EXPECT_EQ(left[resumed], 2000);
  EXPECT_EQ(left[resumed + 1469], 2000);
  EXPECT_EQ(left[resumed + 1470], 3000);
}

TEST_F(StreamSoundTest, AStarvedStreamWaitsForThePlayersBufferTime) {
  // 24 frames a second: a buffer time of one second waits for 24 frames
  // past those read ahead, where the movie has only 3 in.
  const std::vector<std::int16_t> levels = {1000, 2000, 3000, 4000, 5000, 6000};
  const StreamMovie first(levels, 3), more(levels, 7);
  for (std::int32_t seconds : {1, 0}) {
    SCOPED_TRACE(seconds);
    host.bufferSeconds = seconds;
    movie = std::make_unique<ScriptPlayer>(host);
    sink.bytes.clear();
    start(first);
    std::vector<std::int16_t> left = heard(2);
    EXPECT_EQ(left[1470], 0) << "starved";
    movie->pushSwfData(first.file.data() + first.prefixBytes, std::int32_t(more.prefixBytes - first.prefixBytes));
    left = heard(4);
    const bool resumed = std::find(left.begin() + 4096, left.end(), 2000) != left.end();
    EXPECT_EQ(resumed, seconds == 0);
    mix.stopAll();
  }
}

TEST_F(StreamSoundTest, AStarvedSoundFileWaitsUntilTheBufferTimeSinceItStarted) {
  // An MP3 file streamed as a movie, shorter than the buffer time, that
  // runs out of data after its first frames.
  const std::vector<std::int16_t> pcm = soundclips::testSignal(1152 * 40, 1, 44100);
  const std::vector<std::uint8_t> mp3 = soundclips::encodeMp3(pcm, 1, 44100, 128000);
  constexpr std::int32_t kFirstBytes = 3000;
  host.bufferSeconds = 1;
  host.nowMs = 5000;
  movie->m_loadMethodFlags = ScriptPlayer::kStreamingSoundLoad;
  movie->streamData(mp3.data(), kFirstBytes);
  for (int i = 0; i < 20 && !movie->streamSoundHasChannel(); ++i) movie->doTag();
  ASSERT_TRUE(movie->streamSoundHasChannel());
  auto loud = [](const std::vector<std::int16_t>& left, std::size_t from) {
    return std::count_if(left.begin() + std::ptrdiff_t(from), left.end(), [](std::int16_t s) { return s != 0; });
  };
  // The data runs out 600 ms after the start: the wait still ends one
  // buffer time after the start, not after the data ran out.
  host.nowMs = 5600;
  std::vector<std::int16_t> left = heard(12);
  ASSERT_GT(loud(left, 0), 2048) << "the first frames play";
  std::size_t from = left.size();
  ASSERT_EQ(loud(heard(2), from), 0) << "starved";
  movie->streamData(mp3.data() + kFirstBytes, std::int32_t(mp3.size()) - kFirstBytes);
  ASSERT_TRUE(movie->finishStream(true, 10));
  host.nowMs = 5999;
  left = heard(6);
  EXPECT_EQ(loud(left, from), 0) << "waits out the buffer time";
  from = left.size();
  host.nowMs = 6000;
  EXPECT_GT(loud(heard(8), from), 4 * 2048) << "then plays the rest";
}

TEST_F(StreamSoundTest, AStreamThatReadItsEndDoesNotStartAgainBehindIt) {
  // The read-ahead reaches the end frames before the timeline does: the
  // blocks the timeline then passes were played already.
  start(StreamMovie({1000, 2000, 3000, 4000}));
  heard(4);
  mix.serviceFrame(nullptr);
  ASSERT_EQ(mix.channelCount(), 0);
  while (movie->m_currentFrame < 3 && movie->doTag() == 0) {
  }
  ASSERT_EQ(movie->m_currentFrame, 3);
  EXPECT_EQ(mix.channelCount(), 0);
}

TEST_F(StreamSoundTest, AStreamTheMixerStoppedStartsAgainAtTheNextBlock) {
  start(StreamMovie({1000, 2000, 3000}));
  mix.stopAll();  // as the player's stop does
  EXPECT_FALSE(movie->streamSoundHasChannel());
  while (movie->m_currentFrame < 1 && movie->doTag() == 0) {
  }
  EXPECT_TRUE(movie->streamSoundHasChannel());
  EXPECT_EQ(mix.channelCount(), 1);
}

TEST_F(StreamSoundTest, TheReadAheadStartsTheEventSoundsOfTheFramesItReads) {
  std::vector<std::uint8_t> pcm(2 * 4000);
  for (std::size_t i = 0; i < pcm.size(); i += 2) pcm[i] = 0xE8, pcm[i + 1] = 0x03;  // 1000
  swfw::TagStream tags;
  tags.add(pcmStreamHead());
  tags.add(pcmBlock(1000)).add(swfw::showFrame());
  tags.add(swfw::defineSound({1, 3, 3, true, false, 4000, pcm}));
  tags.add(swfw::startSound(1, {}));
  tags.add(pcmBlock(1000)).add(swfw::showFrame());
  tags.add(swfw::endTag());
  StreamMovie m({});
  swfw::MovieHeader header;
  header.version = 9;
  m.file = swfw::writeSwf(header, tags);
  m.prefixBytes = m.file.size();
  start(m);
  const std::vector<std::int16_t> left = heard(3);
  // The timeline is still at its first frame: the sound of the second
  // frame started when the stream read that far, and plays over its block.
  EXPECT_EQ(movie->m_currentFrame, 0);
  EXPECT_EQ(left[2100], 2000);
  EXPECT_EQ(left[2940 + 100], 1000) << "the event sound alone after the stream's last block";
}

TEST_F(StreamSoundTest, AnMp3SeekAfterAJumpWaitsForABlockWithSamples) {
  // A fresh timeline counts as jumped: the first MP3 block with samples
  // drops its seek count, also when an empty block comes before it.
  swfw::SwfBytes head;
  head.u8(0x2E);
  head.u8(0x2E);
  head.u16(1152);
  head.u16(0);
  auto block = [](std::uint16_t count, std::int16_t seek) {
    swfw::SwfBytes b;
    b.u16(count);
    b.u16(std::uint16_t(seek));
    for (int i = 0; i < 8; ++i) b.u8(0);
    return swfw::Tag{swfw::kSoundStreamBlock, b.take()};
  };
  swfw::TagStream tags;
  tags.add(swfw::Tag{swfw::kSoundStreamHead, head.take()});
  tags.add(block(0, 0)).add(swfw::showFrame());
  tags.add(block(1152, 500)).add(swfw::showFrame());
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 9;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);
  movie->pushSwfData(file.data(), std::int32_t(file.size()));
  while (!movie->streamSoundHasChannel() && movie->doTag() == 0) {
  }
  ASSERT_TRUE(movie->streamSoundHasChannel());
  CSoundChannel& channel = *movie->streamSound()->channel;
  ASSERT_TRUE(movie->fillStreamSound(channel));
  EXPECT_EQ(movie->streamSound()->record.sampleCount, 0);
  ASSERT_TRUE(movie->fillStreamSound(channel));
  EXPECT_EQ(movie->streamSound()->record.sampleCount, 1152 - 500);
}

}  // namespace
