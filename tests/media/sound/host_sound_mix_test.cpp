// The host's sound output: the mixer's queue of two buffers, its first
// short buffer, credits and delays, a failed start, the clock-paced service
// and the WAV dump; the stream speaker's queue; and the mixer, a stream
// player and its speaker driven by output threads while the main thread
// changes channels.
#include "media/sound/host_sound_mix.h"

#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "media/sound/sound_record.h"
#include "media/sound/sound_stream_player.h"
#include "media/sound/zr_speaker.h"
#include "media/message/vl_message.h"

namespace {

// Records the size of every write; refuses to open while refusals remain.
struct RecordingSink final : AudioSink {
  int refusals = 0;
  std::vector<std::size_t> writes;
  std::vector<std::uint8_t> bytes;
  AudioStreamFormat opened;
  bool open(const AudioStreamFormat& format) override {
    opened = format;
    if (refusals > 0) {
      --refusals;
      return false;
    }
    return true;
  }
  void write(const std::uint8_t* data, std::size_t length) override {
    writes.push_back(length);
    bytes.insert(bytes.end(), data, data + length);
  }
};

struct HostMixTest : ::testing::Test {
  PlatformCriticalSection lock;
  RecordingSink sink;
  std::atomic<std::uint64_t> nowNs{1000000000ull};
  HostSoundMix mix{lock, sink, [this] { return std::int32_t(nowNs.load() / 1000000); }, [this] { return nowNs.load(); }};
};

// 44100 Hz 16-bit stereo PCM, every sample 1000.
struct Loud {
  std::vector<std::int16_t> samples = std::vector<std::int16_t>(2 * 100000, 1000);
  SoundRecord record;
  Loud() {
    record.format = 3u | (3u << 2);
    record.sampleCount = 100000;
    record.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    record.dataLength = 400000;
  }
};

TEST_F(HostMixTest, FirstAFullBufferThenAShortOne) {
  ASSERT_TRUE(mix.startOutput());
  ASSERT_NE(mix.queue(), nullptr);
  EXPECT_EQ(mix.queue()->queuedCount(), 2u);
  Loud loud;
  auto* c = new CSoundChannel(nullptr);
  c->m_record = &loud.record;
  ASSERT_TRUE(mix.addChannel(*c, 10));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(mix.pumpOutput());
  EXPECT_EQ(sink.writes, (std::vector<std::size_t>{8192, 128, 8192, 8192}));
  // The primed buffers were silent; the mixed ones carry the channel.
  EXPECT_EQ(sink.bytes[0], 0);
  std::int16_t heard;
  std::memcpy(&heard, &sink.bytes[8192 + 128], 2);
  EXPECT_EQ(heard, 1000);
  // Each refilled buffer starts after what is queued before it. The clock
  // stood still through four hand-overs, so the last starts after 32 and
  // three times 2048 frames: 186 ms.
  EXPECT_EQ(c->m_timeStamp, 1000 + 186);
  mix.stopAll();
  c->release();
}

TEST_F(HostMixTest, AFailedStartIsRecordedAndPrimesOneBufferAfter) {
  sink.refusals = 1;
  EXPECT_FALSE(mix.startOutput());
  EXPECT_NE(mix.failureCode(), 0);
  ASSERT_TRUE(mix.startOutput());
  EXPECT_EQ(mix.queue()->queuedCount(), 1u);
  mix.stopOutput();
  EXPECT_EQ(mix.failureCode(), 0);
  ASSERT_TRUE(mix.startOutput());
  EXPECT_EQ(mix.queue()->queuedCount(), 2u);
}

TEST_F(HostMixTest, TheShellsServiceFollowsTheClock) {
  ASSERT_TRUE(mix.startOutput());
  mix.serviceOutput();  // the first service starts the count
  EXPECT_TRUE(sink.writes.empty());
  nowNs += 50000000ull;  // 50 ms: 2205 frames are due
  mix.serviceOutput();
  EXPECT_EQ(sink.writes.size(), 2u);
  nowNs += 10000000000ull;  // ten seconds late: a few buffers, not all
  mix.serviceOutput();
  EXPECT_LE(sink.writes.size(), 6u);
  const std::size_t before = sink.writes.size();
  nowNs += 46000000ull;
  mix.serviceOutput();
  EXPECT_LE(sink.writes.size(), before + 2) << "what was late is not owed";
}

// The frames due are counted from nanoseconds without overflowing: past
// the 4.84 days at which elapsed nanoseconds times 44100 leave 64 bits, the
// service still plays what is due.
TEST_F(HostMixTest, TheServiceKeepsPlayingAfterDaysOfOutput) {
  ASSERT_TRUE(mix.startOutput());
  mix.serviceOutput();
  nowNs += 4ull * 86400 * 1000000000ull;  // four days: behind, the count jumps
  mix.serviceOutput();
  nowNs += 86400ull * 1000000000ull;  // a fifth day
  mix.serviceOutput();
  const std::size_t before = sink.writes.size();
  nowNs += 50000000ull;  // 50 ms: 2205 frames are due
  mix.serviceOutput();
  EXPECT_EQ(sink.writes.size(), before + 2);
}

TEST(WavFileSink, WritesWhatItIsGivenUnderAHeader) {
  const std::string path = ::testing::TempDir() + "/sound_dump.wav";
  {
    WavFileSink wav(path);
    AudioStreamFormat format;
    ASSERT_TRUE(wav.open(format));
    const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    wav.write(data, 6);
    wav.write(data, 2);
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 44u + 8u);
  auto le = [&](int at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | file[std::size_t(at + i)];
    return v;
  };
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(le(4, 4), 36u + 8u);
  EXPECT_EQ(le(22, 2), 2u);
  EXPECT_EQ(le(24, 4), 44100u);
  EXPECT_EQ(le(28, 4), 44100u * 4u);
  EXPECT_EQ(le(34, 2), 16u);
  EXPECT_EQ(le(40, 4), 8u);
  EXPECT_EQ(file[44 + 6], 1);
  std::remove(path.c_str());
}

// An audio message of PCM frames (header: 16-bit mono 22050 Hz).
VLMessage* pcmMessage(int frames, std::uint32_t timestamp, std::uint8_t header = 0x0A) {
  const int frameBytes = (header & 1 ? 2 : 1) * (header & 2 ? 2 : 1);
  VLMessage* m = VLMessage::create(std::uint32_t(frames * frameBytes + 1));
  EXPECT_TRUE(m->resize(std::uint32_t(frames * frameBytes + 1)));
  m->data()[0] = header;
  for (int i = 1; i <= frames * frameBytes; ++i) m->data()[i] = std::uint8_t(i);
  m->setTimestamp(timestamp);
  return m;
}

struct SpeakerTest : ::testing::Test {
  RecordingSink sink;
  ZRSpeaker* speaker = nullptr;
  SoundStreamPlayer player{nullptr, nullptr,
                           [this](SoundStreamPlayer* p) {
                             auto s = std::make_unique<ZRSpeaker>(p, sink, [] { return 1ull; });
                             speaker = s.get();
                             return s;
                           },
                           true, [] { return 5000u; }};
};

TEST_F(SpeakerTest, AQueueInTheStreamsFormatOnceTwoNodesWait) {
  // 100 ms messages: the speaker waits paused until the 120 ms the player
  // wants are buffered, then the next node starts the queue.
  player.playMessage(pcmMessage(2205, 0), nullptr, nullptr);
  player.playMessage(pcmMessage(2205, 100), nullptr, nullptr);
  EXPECT_EQ(speaker->queue(), nullptr) << "paused while it rebuffered";
  EXPECT_FALSE(speaker->isPaused());
  player.playMessage(pcmMessage(2205, 200), nullptr, nullptr);
  ASSERT_NE(speaker->queue(), nullptr);
  EXPECT_EQ(speaker->queue()->format().sampleRate, 22050);
  EXPECT_EQ(speaker->queue()->format().channels, 1);
  EXPECT_EQ(speaker->queue()->format().bitsPerChannel, 16);
  EXPECT_EQ(speaker->bufferCapacity(), 16384);
  // Priming took two of the three nodes; each plays whole. The third was
  // shortened a little, 200 ms being buffered when it came.
  EXPECT_EQ(player.buffered(), 99);
  ASSERT_TRUE(speaker->pump());
  ASSERT_TRUE(speaker->pump());
  EXPECT_EQ(sink.writes, (std::vector<std::size_t>{4410, 4410}));
}

TEST_F(SpeakerTest, ANodeLargerThanABufferPlaysWhole) {
  // 44100 Hz 16-bit stereo (header 0x0F would be a configuration message
  // at 5 bytes; these are longer): a second is 176400 bytes, beyond the
  // 8192-byte buffers.
  player.playMessage(pcmMessage(44100, 0, 0x0F), nullptr, nullptr);
  player.playMessage(pcmMessage(44100, 1000, 0x0F), nullptr, nullptr);
  ASSERT_NE(speaker->queue(), nullptr);
  EXPECT_EQ(speaker->bufferCapacity(), 8192);
  ASSERT_TRUE(speaker->pump());
  EXPECT_EQ(sink.writes.back(), 176400u);
}

TEST_F(SpeakerTest, AStreamShorterThanTheJitterBufferPlaysAtItsEnd) {
  // 50 ms messages, fewer than the 120 ms the player waits for: the end of
  // the stream resumes the speaker, which then plays what waits.
  player.playMessage(pcmMessage(1102, 0), nullptr, nullptr);
  player.playMessage(pcmMessage(1102, 50), nullptr, nullptr);
  EXPECT_TRUE(player.rebuffering());
  player.playMessage(VLMessage::create(0), nullptr, nullptr);
  EXPECT_FALSE(speaker->isPaused());
  ASSERT_NE(speaker->queue(), nullptr);
  ASSERT_TRUE(speaker->pump());
  ASSERT_TRUE(speaker->pump());
  EXPECT_EQ(sink.writes, (std::vector<std::size_t>{2204, 2204}));
  EXPECT_EQ(player.buffered(), 0);
}

TEST_F(SpeakerTest, ClosingReturnsEveryWaitingNode) {
  speaker->pause();
  player.playMessage(pcmMessage(2205, 0), nullptr, nullptr);
  player.playMessage(pcmMessage(2205, 100), nullptr, nullptr);
  player.playMessage(pcmMessage(2205, 200), nullptr, nullptr);
  EXPECT_GT(player.buffered(), 0);
  speaker->close();
  EXPECT_EQ(player.buffered(), 0);
  EXPECT_TRUE(player.rebuffering());
}

// The mixer's output and a stream's speaker played by threads of their own
// while the main thread adds, stops and asks about channels and plays
// messages. Run under a thread sanitizer, this must stay quiet.
bool refillPlenty(CSoundChannel& c) {
  c.m_streamAvailable += 1000;
  return true;
}

TEST(SoundThreads, OutputsRunWhileTheMainThreadChangesChannels) {
  PlatformCriticalSection lock;
  NullAudioSink mixSink, speakerSink;
  std::atomic<std::uint32_t> ms{1000};
  HostSoundMix mix(lock, mixSink, [&] { return std::int32_t(ms.load()); },
                   [&] { return std::uint64_t(ms.load()) * 1000000ull; });
  ZRSpeaker* speaker = nullptr;
  SoundStreamPlayer stream(nullptr, nullptr,
                           [&](SoundStreamPlayer* p) {
                             auto s = std::make_unique<ZRSpeaker>(p, speakerSink, [&] { return std::uint64_t(ms.load()) * 1000000ull; });
                             speaker = s.get();
                             return s;
                           },
                           true, [&] { return ms.load(); });
  ASSERT_TRUE(mix.startOutput());
  Loud loud;
  loud.record.samplesPerStreamFrame = 1470;
  std::atomic<bool> done{false};
  std::thread mixer([&] {
    // A short pause after each buffer, as a device takes time to play it:
    // a thread that takes the sound lock again at once can keep the main
    // thread from it for minutes (the lock is not fair).
    while (!done) {
      if (!mix.pumpOutput()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::thread speakerThread([&] {
    while (!done) {
      if (!speaker->pump()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::vector<CSoundChannel*> held;
  for (int round = 0; round < 300; ++round) {
    auto* c = new CSoundChannel(nullptr);
    c->m_record = &loud.record;
    if (round % 3 == 0) c->m_refill = refillPlenty;
    if (mix.addChannel(*c, 10)) {
      held.push_back(c);
    } else {
      c->release();
    }
    static_cast<void>(mix.isSoundPlaying(&loud.record));
    static_cast<void>(mix.streamFramePosition(*held.front(), nullptr));
    if (held.size() > 20) {
      held.front()->stop();
      held.front()->release();
      held.erase(held.begin());
    }
    stream.playMessage(pcmMessage(441, std::uint32_t(round * 20)), nullptr, nullptr);
    static_cast<void>(stream.getTime());
    ms += 5;
    mix.serviceFrame(nullptr);
  }
  done = true;
  mixer.join();
  speakerThread.join();
  mix.stopAll();
  for (CSoundChannel* c : held) c->release();
  // However the threads were scheduled, both outputs hold sound to play.
  EXPECT_TRUE(mix.pumpOutput());
  EXPECT_TRUE(speaker->pump());
  EXPECT_GT(mixSink.bytesWritten(), 0u);
  EXPECT_GT(speakerSink.bytesWritten(), 0u);
}

}  // namespace
