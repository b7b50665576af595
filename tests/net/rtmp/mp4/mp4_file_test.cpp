// The movie header reader: clips Debian ffmpeg encodes (the movie box first
// and last) against ffprobe's packet counts, prefixes of a file still
// arriving, and crafted boxes that must fail the file without a hang or an
// allocation beyond the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmp/files/byte_sources.h"
#include "net/rtmp/mp4/mp4_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string tempDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/sprax-mp4-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ffmpegMp4(const std::string& name, const std::string& options) {
  const std::string path = tempDir() + "/" + name + ".mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 3 -c:v mpeg4 -g 10 -c:a aac " +
      options + " -y " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

std::vector<std::uint32_t> probeCounts(const std::string& path) {
  const std::string out = tempDir() + "/counts.txt";
  const std::string command =
      "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + path + " > " + out;
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::vector<std::uint32_t> counts;
  std::string line;
  while (std::getline(in, line)) counts.push_back(static_cast<std::uint32_t>(std::stoul(line)));
  return counts;
}

std::unique_ptr<MemIO> memory(const Bytes& bytes, std::size_t length) {
  std::unique_ptr<MemIO> io(new MemIO);
  EXPECT_TRUE(io->open());
  EXPECT_TRUE(io->write(bytes.data(), static_cast<std::uint32_t>(length)));
  return io;
}

std::uint32_t sampleCount(const MP4Track& track) {
  if (track.sampleSizeCount != 1) return track.sampleSizeCount;
  std::uint32_t n = 0;
  for (const auto& run : track.timeRuns) n += run.count;
  return n;
}

TEST(MP4File, ClipsMatchProbeWhereverTheMovieBoxIs) {
  for (const char* options : {"-movflags +faststart", ""}) {
    const std::string path = ffmpegMp4(*options != 0 ? "faststart" : "moov_last", options);
    const Bytes file = readFile(path);
    const auto expected = probeCounts(path);
    auto io = memory(file, file.size());
    std::unique_ptr<MP4File> mp4(new MP4File);
    ASSERT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1)) << options;
    ASSERT_EQ(mp4->trackCount(), expected.size());
    for (std::uint32_t i = 0; i < mp4->trackCount(); ++i) {
      const MP4Track& track = mp4->track(i);
      EXPECT_TRUE(track.complete()) << i;
      EXPECT_EQ(sampleCount(track), expected[i]) << i;
      EXPECT_EQ(track.chunkRuns.back().firstChunk, 0xFFFFFFFFu);
    }
    EXPECT_EQ(mp4->track(0).matrix[0], 0x10000);
    EXPECT_EQ(mp4->track(0).matrix[8], 0x40000000);
  }
}

TEST(MP4File, PrefixesOfAFileStillArrivingAskForMore) {
  const std::string path = ffmpegMp4("moov_last", "");
  const Bytes file = readFile(path);
  std::unique_ptr<MP4File> mp4(new MP4File);
  for (std::size_t length = 0; length < file.size(); length += 997) {
    auto io = memory(file, length);
    EXPECT_FALSE(mp4->parse(*io, -1, -1)) << length;
    ASSERT_FALSE(mp4->failed()) << length;
    // With the total size announced the prefix is still only incomplete.
    EXPECT_FALSE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1)) << length;
    ASSERT_FALSE(mp4->failed()) << length;
  }
  auto io = memory(file, file.size());
  EXPECT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1));
}

// Crafted files of our own boxes.
void put32(Bytes& out, std::uint32_t v) {
  out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

Bytes box(const char* type, const Bytes& body) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(body.size() + 8));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes fullBox(const char* type, std::initializer_list<std::uint32_t> words) {
  Bytes body = {0, 0, 0, 0};
  for (std::uint32_t w : words) put32(body, w);
  return box(type, body);
}

Bytes movie(const Bytes& trackBoxes) {
  return cat({box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0}), box("moov", trackBoxes)});
}

struct Outcome {
  bool result;
  bool failed;
};

Outcome parseAll(const Bytes& file) {
  auto io = memory(file, file.size());
  std::unique_ptr<MP4File> mp4(new MP4File);
  const bool result = mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1);
  return {result, mp4->failed()};
}

TEST(MP4File, CraftedBoxesFailTheFile) {
  const Bytes stco = fullBox("stco", {1, 48});
  Bytes deep = box("free", {});
  for (int i = 0; i < 10000; ++i) deep = box("udta", deep);
  Bytes underHeader = box("free", {});
  underHeader[3] = 4;  // a size of 4: smaller than its header
  Bytes largeZero = {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes shortMvhd = box("mvhd", {0, 0, 0, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"box under its header", cat({box("ftyp", {}), underHeader, movie({})})},
      {"largesize 0", cat({box("ftyp", {}), largeZero, movie({})})},
      {"depth 10000", movie(deep)},
      {"stsz count 0x3FFFFF in 20 bytes", movie(box("trak", fullBox("stsz", {0, 0x3FFFFF})))},
      {"stco twice", movie(box("trak", cat({stco, stco})))},
      {"ctts twice", movie(box("trak", cat({fullBox("ctts", {1, 1, 0}), fullBox("ctts", {1, 1, 0})})))},
      {"table without a track", movie(stco)},
      {"count past the box", movie(box("trak", fullBox("stts", {100000, 1, 1})))},
      {"no movie box", cat({box("ftyp", {}), box("mdat", Bytes(64, 0))})},
      {"header larger than its box", cat({box("ftyp", {}), box("moov", shortMvhd)})},
  };
  for (const auto& c : cases) {
    const Outcome outcome = parseAll(c.file);
    EXPECT_FALSE(outcome.result) << c.name;
    EXPECT_TRUE(outcome.failed) << c.name;
  }
}

TEST(MP4File, A65thTrackAsksForMoreWithoutFailing) {
  Bytes tracks;
  for (int i = 0; i < 65; ++i) tracks = cat({tracks, box("trak", {})});
  const Outcome outcome = parseAll(movie(tracks));
  EXPECT_FALSE(outcome.result);
  EXPECT_FALSE(outcome.failed);
  Bytes sixtyFour;
  for (int i = 0; i < 64; ++i) sixtyFour = cat({sixtyFour, box("trak", {})});
  EXPECT_TRUE(parseAll(movie(sixtyFour)).result);
}

}  // namespace
