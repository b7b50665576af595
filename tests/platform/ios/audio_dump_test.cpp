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
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int16_t kLevel = 8000;
constexpr std::uint32_t kSourceFrames = 2756;  // a quarter second at 11,025 Hz
constexpr int kLoops = 2;

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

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

TEST_F(AudioDumpTest, AnUnwritableDumpEndsTheRun) {
  std::string err;
  EXPECT_EQ(runSprax(dir, {"--virtual-time", "--frames", "2", "--audio-dump", (dir / "no" / "out.wav").string()}, err),
            1);
  EXPECT_NE(err.find("sprax: cannot write the audio dump"), std::string::npos) << err;
}

}  // namespace
