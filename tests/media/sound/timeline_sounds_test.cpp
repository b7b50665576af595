// Event sounds that timelines start, heard through the host's mixer: the
// sound plays from the movie's data, follows the root timeline when the
// timeline that started it goes, and stops when its movie goes, also while
// an output thread mixes, so the mixer never reads a movie that is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/sound/host_sound_mix.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"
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
  SoundMixer& mixer;
  bool corrupt = false;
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

}  // namespace
