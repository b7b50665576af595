// tests/platform/ios/audio_dump_test.cpp: the sprax executable's sound output
// end to end, as a user runs it: a copy of sprax beside an Info.plist naming
// a movie of our writer whose first frame starts an event sound (11,025 Hz
// 16-bit mono PCM, an envelope that halves the right channel, two loops),
// played on virtual time with --audio-dump. The WAV holds the mixer's
// output: 44100 Hz 16-bit stereo, the two primed buffers silent, then the
// sound at four output frames a source frame for both loops, a short step
// down, then silence.
// A streaming sound's blocks follow one another in the dump, each as long
// as the stream head says. A dump path that cannot be written ends the run
// at once.
// Against libavcodec: an ADPCM event sound (11,025 Hz mono, an envelope,
// two loops) equals the test's own mix of libavcodec's decoding sample for
// sample, and an MP3 stream equals libavcodec's decoding but for a small
// noise. A stream paces the frames: a movie whose header says 12 frames a
// second plays its frames at the 24 a second of its blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/ios/file_bytes.h"
#include "tools/soundclips/sound_clips.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int16_t kLevel = 8000;
constexpr std::uint32_t kSourceFrames = 2756;  // a quarter second at 11,025 Hz
constexpr int kLoops = 2;

using sprax_test::readBytes;
using sprax_test::writeBytes;

// An ActionScript 3 movie of 240 frames at 24 a second whose first frame
// starts the sound.
Bytes soundMovie() {
  Bytes pcm(kSourceFrames * 2);
  for (std::uint32_t i = 0; i < kSourceFrames; ++i) {
    pcm[2 * i] = std::uint8_t(kLevel & 0xFF);
    pcm[2 * i + 1] = std::uint8_t(std::uint16_t(kLevel) >> 8);
  }
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(0x08));
  tags.add(swfw::defineSound({1, 3, 1, true, false, kSourceFrames, pcm}));
  swfw::SoundInfo info;
  info.loopCount = kLoops;
  info.envelope = std::vector<swfw::SoundEnvelopePoint>{{0, 32768, 16384}};
  tags.add(swfw::startSound(1, info));
  for (int i = 0; i < 240; ++i) tags.add(swfw::showFrame());
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  return swfw::writeSwf(header, tags);
}

// Twelve frames at 24 a second, each with a block of 1837 frames of 44100 Hz
// 16-bit mono PCM at 1000 times the frame's number (from 1).
constexpr std::uint16_t kBlockFrames = 1837;
Bytes streamMovie() {
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(0x08));
  swfw::SwfBytes head;
  head.u8(0x3E);
  head.u8(0x3E);
  head.u16(kBlockFrames);
  tags.add(swfw::Tag{swfw::kSoundStreamHead, head.take()});
  for (int frame = 1; frame <= 12; ++frame) {
    swfw::SwfBytes block;
    for (int i = 0; i < kBlockFrames; ++i) block.u16(std::uint16_t(1000 * frame));
    tags.add(swfw::Tag{swfw::kSoundStreamBlock, block.take()});
    tags.add(swfw::showFrame());
  }
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  return swfw::writeSwf(header, tags);
}

// Runs the copy of sprax in dir with the arguments; its exit status, or -1.
int runSprax(const fs::path& dir, std::vector<std::string> arguments, std::string& err) {
  const std::string errPath = (dir / "err.txt").string();
  std::vector<std::string> all = {(dir / "sprax").string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Bytes text = readBytes(errPath);
  err.assign(text.begin(), text.end());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint32_t le(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + std::size_t(i)];
  return v;
}

// The two channels of a WAV the dump wrote (empty when it is not one).
struct Wav {
  std::vector<std::int16_t> left, right;
};
Wav readWav(const fs::path& path) {
  const Bytes b = readBytes(path);
  Wav wav;
  if (b.size() < 44 || std::memcmp(b.data() + 36, "data", 4) != 0) return wav;
  for (std::size_t at = 44; at + 4 <= b.size(); at += 4) {
    wav.left.push_back(std::int16_t(le(b, at, 2)));
    wav.right.push_back(std::int16_t(le(b, at + 2, 2)));
  }
  return wav;
}

// The output frame the first mixed buffer starts at: the queue is primed
// with a full buffer and a short one of silence.
constexpr std::size_t kFirstMixed = (8192 + 128) / 4;
constexpr int kFramesPerBuffer = 2048;

// One channel's output as the mixer makes it from a mono 16-bit source at
// 44100 >> shift Hz: buffer by buffer, each doubled shift times (the first
// new frame halfway from the last frame of the buffer before), made stereo,
// then shaped by the envelope counted from the channel's first frame.
// buffers: how many buffers the channel is mixed for (the source is silent
// past its end).
std::vector<std::int32_t> channelOutput(const std::vector<std::int16_t>& source, int shift, int buffers,
                                        const std::vector<swfw::SoundEnvelopePoint>& envelope) {
  const int sourceFrames = kFramesPerBuffer >> shift;
  std::vector<std::int32_t> out;  // interleaved
  std::int16_t previous = 0;
  bool hasPrevious = false;
  for (int b = 0; b < buffers; ++b) {
    std::vector<std::int16_t> frames(std::size_t(sourceFrames), 0);
    for (int i = 0; i < sourceFrames; ++i) {
      const std::size_t at = std::size_t(b) * std::size_t(sourceFrames) + std::size_t(i);
      if (at < source.size()) frames[std::size_t(i)] = source[at];
    }
    if (!hasPrevious) previous = frames[0], hasPrevious = true;
    const std::int16_t last = frames.back();
    for (int step = 0; step < shift; ++step) {
      std::vector<std::int16_t> doubled(frames.size() * 2);
      for (std::size_t k = 0; k < frames.size(); ++k) {
        doubled[2 * k + 1] = frames[k];
        const int before = k == 0 ? previous : frames[k - 1];
        doubled[2 * k] = std::int16_t((before + frames[k]) / 2);
      }
      frames.swap(doubled);
    }
    previous = last;
    for (int i = 0; i < kFramesPerBuffer; ++i) {
      const std::int32_t p = b * kFramesPerBuffer + i;  // the envelope's position
      for (int side = 0; side < 2; ++side) {
        std::int32_t x = frames[std::size_t(i)];
        if (!envelope.empty()) {
          std::size_t next = 0;
          while (next < envelope.size() && std::int32_t(envelope[next].position44) <= p) ++next;
          auto levelOf = [&](std::size_t k) {
            return std::int32_t(side == 0 ? envelope[k].leftLevel : envelope[k].rightLevel);
          };
          std::int32_t level;
          if (next == 0) {
            level = levelOf(0) << 15;
          } else if (next == envelope.size()) {
            level = levelOf(next - 1) << 15;
          } else {
            const std::int32_t from = std::int32_t(envelope[next - 1].position44);
            const std::int32_t slope =
                ((levelOf(next) - levelOf(next - 1)) << 15) / (std::int32_t(envelope[next].position44) - from);
            level = (levelOf(next - 1) << 15) + slope * (p - from);
          }
          x = (x * (level >> 15)) >> 15;
        }
        out.push_back(x);
      }
    }
  }
  return out;
}

class AudioDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("audio_dump_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(SPRAX_EXECUTABLE, dir / "sprax");
    writeBytes(dir / "sound.swf", soundMovie());
    const std::string plist =
        "<plist>\n<dict>\n<key>ZRInitialWindowContent</key>\n<string>sound.swf</string>\n</dict>\n</plist>\n";
    writeBytes(dir / "Info.plist", Bytes(plist.begin(), plist.end()));
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(AudioDumpTest, TheWavHoldsTheMixOfTheMoviesEventSound) {
  const fs::path wav = dir / "out.wav";
  std::string err;
  ASSERT_EQ(runSprax(dir, {"--virtual-time", "--frames", "48", "--audio-dump", wav.string()}, err), 0) << err;
  EXPECT_EQ(err, "");
  const Bytes b = readBytes(wav);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le(b, 20, 2), 1u);      // linear PCM
  EXPECT_EQ(le(b, 22, 2), 2u);      // stereo
  EXPECT_EQ(le(b, 24, 4), 44100u);  // frames a second
  EXPECT_EQ(le(b, 34, 2), 16u);
  ASSERT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  const std::uint32_t dataBytes = le(b, 40, 4);
  ASSERT_EQ(dataBytes, b.size() - 44);
  const std::size_t frames = dataBytes / 4;
  std::vector<std::int16_t> left(frames), right(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    left[i] = std::int16_t(le(b, 44 + 4 * i, 2));
    right[i] = std::int16_t(le(b, 46 + 4 * i, 2));
  }
  // Two seconds played: about as many frames written, in whole buffers
  // after the short primed one.
  EXPECT_NEAR(double(frames), 2.0 * 44100, 3 * 2048);
  EXPECT_EQ((dataBytes - 128) % 8192, 0u);
  // The primed buffers are silent; the sound starts with the first mixed one.
  std::size_t first = 0;
  while (first < frames && left[first] == 0) ++first;
  ASSERT_LT(first, frames) << "the sound was never heard";
  EXPECT_EQ(first, (8192u + 128u) / 4);
  // Both loops whole at four output frames a source frame: the level on
  // the left, the envelope's half on the right; then the interpolation from
  // the last source frame steps down to the silence after it.
  const std::size_t played = std::size_t(kLoops) * kSourceFrames * 4;
  ASSERT_LT(first + played + 3, frames);
  int off = 0;
  for (std::size_t i = first; i < first + played; ++i)
    if (left[i] != kLevel || right[i] != kLevel / 2) ++off;
  EXPECT_EQ(off, 0);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(left[first + played + std::size_t(k) - 1], kLevel * (4 - k) / 4) << k;
    EXPECT_EQ(right[first + played + std::size_t(k) - 1], kLevel / 2 * (4 - k) / 4) << k;
  }
  const std::size_t last = first + played + 2;
  for (std::size_t i = last + 1; i < frames; ++i) ASSERT_EQ(left[i] | right[i], 0) << "frame " << i;
}

// A movie that never makes a sound still leaves a WAV a reader takes: the
// header of the output's format, and no sample that is not silence.
TEST_F(AudioDumpTest, ASilentRunStillWritesAWav) {
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(0x08));
  for (int i = 0; i < 24; ++i) tags.add(swfw::showFrame());
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  writeBytes(dir / "sound.swf", swfw::writeSwf(header, tags));
  const fs::path wav = dir / "out.wav";
  std::string err;
  ASSERT_EQ(runSprax(dir, {"--virtual-time", "--frames", "24", "--audio-dump", wav.string()}, err), 0) << err;
  const Bytes b = readBytes(wav);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(le(b, 4, 4), b.size() - 8);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le(b, 16, 4), 16u);
  EXPECT_EQ(le(b, 20, 2), 1u);      // linear PCM
  EXPECT_EQ(le(b, 22, 2), 2u);      // stereo
  EXPECT_EQ(le(b, 24, 4), 44100u);  // frames a second
  EXPECT_EQ(le(b, 28, 4), 44100u * 4);
  EXPECT_EQ(le(b, 32, 2), 4u);
  EXPECT_EQ(le(b, 34, 2), 16u);
  ASSERT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(le(b, 40, 4), b.size() - 44);
  const Wav samples = readWav(wav);
  for (std::size_t i = 0; i < samples.left.size(); ++i) ASSERT_EQ(samples.left[i] | samples.right[i], 0) << i;
}

TEST_F(AudioDumpTest, AStreamsBlocksFollowOneAnother) {
  writeBytes(dir / "sound.swf", streamMovie());
  const fs::path wav = dir / "out.wav";
  std::string err;
  ASSERT_EQ(runSprax(dir, {"--virtual-time", "--frames", "20", "--audio-dump", wav.string()}, err), 0) << err;
  const Bytes b = readBytes(wav);
  ASSERT_GT(b.size(), 44u);
  std::vector<std::int16_t> left;
  for (std::size_t at = 44; at + 4 <= b.size(); at += 4) left.push_back(std::int16_t(le(b, at, 2)));
  // Past the first mixed buffer, which fades in, each block plays whole.
  std::size_t at = 0;
  while (at < left.size() && left[at] != 3000) ++at;
  ASSERT_LT(at, left.size()) << "the third block was never heard";
  for (int frame = 3; frame <= 11; ++frame) {
    for (std::size_t i = 0; i < kBlockFrames; ++i)
      ASSERT_EQ(left[at + i], 1000 * frame) << "block " << frame << ", frame " << i;
    at += kBlockFrames;
  }
}

// 8,192 frames of 11,025 Hz mono coded by libavcodec's ADPCM encoder.
constexpr int kAdpcmFrames = 8192;
constexpr int kAdpcmLoops = 2;
const std::vector<swfw::SoundEnvelopePoint> kAdpcmEnvelope = {
    {0, 32768, 16384}, {20000, 8000, 32768}, {50000, 32768, 0}};

TEST_F(AudioDumpTest, AnAdpcmEventSoundIsLibavcodecsDecodingMixedByTheRules) {
  const std::vector<std::uint8_t> adpcm =
      soundclips::encodeAdpcm(soundclips::testSignal(kAdpcmFrames, 1, 11025), 1, 11025);
  std::vector<std::int16_t> decoded = soundclips::decodeAdpcm(adpcm, 1, 11025);
  ASSERT_GE(decoded.size(), std::size_t(kAdpcmFrames));
  decoded.resize(kAdpcmFrames);
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(0x08));
  tags.add(swfw::defineSound({1, 1, 1, true, false, kAdpcmFrames, adpcm}));
  swfw::SoundInfo info;
  info.loopCount = kAdpcmLoops;
  info.envelope = kAdpcmEnvelope;
  tags.add(swfw::startSound(1, info));
  for (int i = 0; i < 240; ++i) tags.add(swfw::showFrame());
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  writeBytes(dir / "sound.swf", swfw::writeSwf(header, tags));

  const fs::path path = dir / "out.wav";
  std::string err;
  ASSERT_EQ(runSprax(dir, {"--virtual-time", "--frames", "48", "--audio-dump", path.string()}, err), 0) << err;
  const Wav wav = readWav(path);
  // Both loops one after the other, then one buffer in which the channel
  // finds its end and is silent.
  std::vector<std::int16_t> source = decoded;
  source.insert(source.end(), decoded.begin(), decoded.end());
  const int buffers = kAdpcmLoops * kAdpcmFrames / (kFramesPerBuffer >> 2) + 1;
  const std::vector<std::int32_t> expected = channelOutput(source, 2, buffers, kAdpcmEnvelope);
  ASSERT_GE(wav.left.size(), kFirstMixed + expected.size() / 2 + kFramesPerBuffer);
  int off = 0;
  for (std::size_t i = 0; i < wav.left.size(); ++i) {
    const bool mixed = i >= kFirstMixed && i - kFirstMixed < expected.size() / 2;
    const std::int32_t l = mixed ? expected[2 * (i - kFirstMixed)] : 0;
    const std::int32_t r = mixed ? expected[2 * (i - kFirstMixed) + 1] : 0;
    if (wav.left[i] != l || wav.right[i] != r) {
      if (off++ < 5) ADD_FAILURE() << "frame " << i << ": " << wav.left[i] << "," << wav.right[i] << " for " << l << "," << r;
    }
  }
  EXPECT_EQ(off, 0);
}

// A stream of 44,100 Hz mono MP3 (libmp3lame, 64 kbit/s), one 1152-frame
// MP3 frame a SWF frame, at 44100 / 1152 frames a second.
TEST_F(AudioDumpTest, AnMp3StreamIsLibavcodecsDecodingFadedIn) {
  const std::vector<std::vector<std::uint8_t>> frames =
      soundclips::mp3Packets(soundclips::testSignal(40 * 1152, 1, 44100, 7), 1, 44100, 64000);
  ASSERT_GE(frames.size(), 30u);
  const std::vector<std::int16_t> decoded = soundclips::decodeMp3Packets(frames, 1, 44100);
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(0x08));
  swfw::SwfBytes head;
  head.u8(0x2E);  // MP3, 44 kHz, 16-bit, mono, twice: playback and stream
  head.u8(0x2E);
  head.u16(1152);
  head.u16(0);  // latency seek
  tags.add(swfw::Tag{swfw::kSoundStreamHead, head.take()});
  for (const auto& frame : frames) {
    swfw::SwfBytes block;
    block.u16(1152);
    block.u16(0);
    for (std::uint8_t byte : frame) block.u8(byte);
    tags.add(swfw::Tag{swfw::kSoundStreamBlock, block.take()});
    tags.add(swfw::showFrame());
  }
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  header.frameRate = std::uint16_t(std::lrint(44100.0 / 1152 * 256));
  writeBytes(dir / "sound.swf", swfw::writeSwf(header, tags));

  const fs::path path = dir / "out.wav";
  std::string err;
  ASSERT_EQ(runSprax(dir, {"--virtual-time", "--seconds", "2", "--audio-dump", path.string()}, err), 0) << err;
  const Wav wav = readWav(path);
  // The stream starts with the first mixed buffer and fades in over it.
  const std::size_t whole = (frames.size() - 2) * 1152;  // the decoders' last frames may differ
  ASSERT_GE(wav.left.size(), kFirstMixed + whole);
  ASSERT_GE(decoded.size(), whole);
  std::vector<std::int16_t> expected(decoded.begin(), decoded.begin() + std::ptrdiff_t(whole));
  for (int i = 0; i < kFramesPerBuffer; ++i) {
    const std::int32_t level = ((32768 << 15) / kFramesPerBuffer) * i;
    expected[std::size_t(i)] = std::int16_t((expected[std::size_t(i)] * (level >> 15)) >> 15);
  }
  double signal = 0, noise = 0;
  int sides = 0;
  for (std::size_t i = 0; i < whole; ++i) {
    const double want = expected[i];
    signal += want * want;
    noise += (wav.left[kFirstMixed + i] - want) * (wav.left[kFirstMixed + i] - want);
    if (wav.left[kFirstMixed + i] != wav.right[kFirstMixed + i]) ++sides;
  }
  EXPECT_EQ(sides, 0) << "mono plays the same on both sides";
  const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
  EXPECT_GT(snr, 60.0) << "SNR against libavcodec, dB";
}

TEST_F(AudioDumpTest, AStreamPacesTheFrames) {
  // The header says 12 frames a second; the blocks hold 1837 frames of
  // 44,100 Hz sound each, 24 a second. Frame 36 starts a loud click: paced
  // by the sound it is heard 1.5 s into the stream, not 3 s.
  constexpr int kClickFrame = 36;
  constexpr std::int16_t kClick = 20000;
  Bytes click(2 * 441);
  for (std::size_t i = 0; i < click.size(); i += 2) {
    click[i] = std::uint8_t(kClick & 0xFF);
    click[i + 1] = std::uint8_t(kClick >> 8);
  }
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(0x08));
  tags.add(swfw::defineSound({2, 3, 3, true, false, 441, click}));
  swfw::SwfBytes head;
  head.u8(0x3E);
  head.u8(0x3E);
  head.u16(kBlockFrames);
  tags.add(swfw::Tag{swfw::kSoundStreamHead, head.take()});
  for (int frame = 0; frame < 80; ++frame) {
    swfw::SwfBytes block;
    for (int i = 0; i < kBlockFrames; ++i) block.u16(1000);
    tags.add(swfw::Tag{swfw::kSoundStreamBlock, block.take()});
    if (frame == kClickFrame) tags.add(swfw::startSound(2, {}));
    tags.add(swfw::showFrame());
  }
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  header.frameRate = 0x0C00;
  writeBytes(dir / "sound.swf", swfw::writeSwf(header, tags));

  const fs::path path = dir / "out.wav";
  std::string err;
  ASSERT_EQ(runSprax(dir, {"--virtual-time", "--seconds", "2.5", "--audio-dump", path.string()}, err), 0) << err;
  const Wav wav = readWav(path);
  std::size_t heardAt = kFirstMixed;
  while (heardAt < wav.left.size() && wav.left[heardAt] < kClick) ++heardAt;
  ASSERT_LT(heardAt, wav.left.size()) << "the click was never heard";
  // The frame runs once the sound heard reaches it; the mixer is then up to
  // its two queued buffers and a timer tick ahead of what is heard.
  const double at = double(heardAt - kFirstMixed);
  const double due = double(kClickFrame) * kBlockFrames;
  EXPECT_GE(at, due - kFramesPerBuffer);
  EXPECT_LE(at, due + 5 * kFramesPerBuffer);
}

TEST_F(AudioDumpTest, AnUnwritableDumpEndsTheRun) {
  std::string err;
  EXPECT_EQ(runSprax(dir, {"--virtual-time", "--frames", "2", "--audio-dump", (dir / "no" / "out.wav").string()}, err),
            1);
  EXPECT_NE(err.find("sprax: cannot write the audio dump"), std::string::npos) << err;
}

}  // namespace
