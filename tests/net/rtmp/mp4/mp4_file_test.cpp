// The movie header reader: clips Debian ffmpeg encodes (the movie box first
// and last) against ffprobe's packet counts, prefixes of a file still
// arriving, and crafted boxes that must fail the file without a hang or an
// allocation beyond the file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gc/system_alloc.h"
#include "net/rtmp/files/byte_sources.h"
#include "net/rtmp/mp4/mp4_file.h"
#include "tests/net/rtmp/mp4/counting_io.h"
#include "tests/net/rtmp/mp4/mp4_box_writer.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace {

using namespace mp4_test;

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

TEST(MP4File, AvcAndAacConfigurationsMatchProbe) {
  const std::string path = tempDir() + "/avc_aac.mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 2 -c:v libx264 -pix_fmt yuv420p -profile:v main -level 3.0 -c:a aac -ac 2 -y " +
      path;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes file = readFile(path);
  auto io = memory(file, file.size());
  std::unique_ptr<MP4File> mp4(new MP4File);
  ASSERT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1));
  EXPECT_TRUE(mp4->flags().avcEnabled);
  EXPECT_TRUE(mp4->flags().aacEnabled);
  EXPECT_EQ(mp4->avcProfile(), 77);
  EXPECT_EQ(mp4->avcLevel(), 30);
  EXPECT_EQ(mp4->aacObjectType(), 2);
  EXPECT_EQ(mp4->videoWidth(), 64);
  EXPECT_EQ(mp4->videoHeight(), 48);
  ASSERT_EQ(mp4->trackCount(), 2u);
  const MP4SampleDescription& video = mp4->track(0).descriptions.at(0);
  const MP4SampleDescription& audio = mp4->track(1).descriptions.at(0);
  ASSERT_GT(video.configSize, 4u);
  EXPECT_EQ(file.at(static_cast<std::size_t>(video.configOffset)), 1) << "the record's version";
  EXPECT_EQ(file.at(static_cast<std::size_t>(video.configOffset) + 1), 77);
  ASSERT_GE(audio.configSize, 2u);
  EXPECT_EQ(file.at(static_cast<std::size_t>(audio.configOffset)) >> 3, 2) << "AAC LC";
  EXPECT_EQ(audio.sampleRate, 22050.0);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_TRUE(mp4->track(0).enabled && mp4->track(1).enabled);
}

// The records of a parsed file as ffprobe prints packets: per track, the
// position, size and keyframe flag of each sample record.
TEST(MP4File, NextSampleMatchesProbe) {
  const std::string path = tempDir() + "/avc_aac_seq.mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 3 -c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -y " + path;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = tempDir() + "/packets.csv";
  ASSERT_EQ(std::system(("ffprobe -v error -show_packets -show_entries packet=stream_index,pos,size,flags -of csv=p=0 " +
                         path + " > " + out).c_str()),
            0);
  std::vector<std::string> expected[2];
  {
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] < '0' || line[0] > '1' || line[1] != ',') continue;  // side data
      std::stringstream fields(line);
      std::string stream, size, pos, flags;
      std::getline(fields, stream, ',');
      std::getline(fields, size, ',');
      std::getline(fields, pos, ',');
      std::getline(fields, flags, ',');
      const int k = std::stoi(stream);
      expected[k].push_back(pos + "," + size + "," + (flags[0] == 'K' && k == 0 ? "K" : "_"));
    }
  }
  const Bytes file = readFile(path);
  auto io = memory(file, file.size());
  std::unique_ptr<MP4File> mp4(new MP4File);
  ASSERT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1));
  std::vector<std::string> got[2];
  std::vector<int> kinds;
  std::int32_t last = -1;
  MP4Sample record{};
  std::uint32_t records = 0;
  while (records < mp4->recordCount() + 5 && mp4->nextSample(record)) {
    ++records;
    kinds.push_back(record.kind);
    if (record.kind == kSampleAvc || record.kind == kSampleAac) {
      got[record.track].push_back(std::to_string(record.offset) + "," + std::to_string(record.size) + "," +
                                  (record.kind == kSampleAvc && (record.flags & 1) != 0 ? "K" : "_"));
      EXPECT_GE(record.timestamp + 50, last) << "decode-time order";
      last = std::max(last, record.timestamp);
    }
  }
  EXPECT_EQ(records, mp4->recordCount());
  EXPECT_EQ(records, expected[0].size() + expected[1].size() + 3);
  EXPECT_EQ(got[0], expected[0]);
  EXPECT_EQ(got[1], expected[1]);
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kSampleAvcConfig), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kSampleAacConfig), 1);
  EXPECT_EQ(kinds.back(), kSampleAvcEnd);
}

// A track of one sample description entry, with a matrix.
Bytes trackWith(const Bytes& entry, std::initializer_list<std::uint32_t> matrix = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0,
                                                                                   0x40000000}) {
  Bytes tkhd = {0, 0, 0, 0};
  tkhd.insert(tkhd.end(), 20 + 16, 0);
  for (std::uint32_t m : matrix) put32(tkhd, m);
  Bytes stsd = {0, 0, 0, 0};
  put32(stsd, 1);
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  return box("trak", cat({box("tkhd", tkhd), box("stsd", stsd)}));
}

TEST(MP4File, SampleDescriptions) {
  const Bytes avcC = box("avcC", {1, 66, 0, 21, 0xFF, 0xE0, 0});
  {
    // Two AVC tracks: only the first is enabled; a 90 degree matrix.
    const Bytes file = movie(cat({trackWith(visualEntry("avc1", 320, 240, 1, avcC)),
                                  trackWith(visualEntry("avc1", 320, 240, 1, avcC),
                                            {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000})}));
    auto io = memory(file, file.size());
    std::unique_ptr<MP4File> mp4(new MP4File);
    mp4->parse(*io, -1, -1);
    ASSERT_FALSE(mp4->failed());
    ASSERT_EQ(mp4->trackCount(), 2u);
    EXPECT_TRUE(mp4->track(0).enabled);
    EXPECT_FALSE(mp4->track(1).enabled);
    EXPECT_EQ(mp4->avcProfile(), 66);
    EXPECT_EQ(mp4->avcLevel(), 21);
    EXPECT_EQ(mp4->track(1).descriptions[0].width, 1 - 240);
    EXPECT_EQ(mp4->track(1).descriptions[0].height, 320);
  }
  {
    // VP6 enables its track; a frame count of 2 gives no configuration.
    const Bytes file = movie(cat({trackWith(visualEntry("VP6F", 16, 16, 1, {})),
                                  trackWith(visualEntry("avc1", 16, 16, 2, avcC))}));
    auto io = memory(file, file.size());
    std::unique_ptr<MP4File> mp4(new MP4File);
    mp4->parse(*io, -1, -1);
    EXPECT_TRUE(mp4->track(0).enabled);
    EXPECT_FALSE(mp4->track(1).enabled);
    EXPECT_EQ(mp4->track(1).descriptions[0].configSize, 0u);
  }
  {
    // Object type 29 stays disabled; frequency index 15 with 22050.
    const Bytes file = movie(cat({trackWith(audioEntry("mp4a", esds({29 << 3 | 1, 0x80}))),
                                  trackWith(audioEntry("mp4a", esds({2 << 3 | 7, 0x80, 0x2B, 0x11, 0x10})))}));
    auto io = memory(file, file.size());
    std::unique_ptr<MP4File> mp4(new MP4File);
    mp4->parse(*io, -1, -1);
    ASSERT_FALSE(mp4->failed());
    EXPECT_FALSE(mp4->track(0).enabled);
    EXPECT_TRUE(mp4->track(1).enabled);
    EXPECT_EQ(mp4->track(1).descriptions[0].sampleRate, 22050.0);
    EXPECT_EQ(mp4->track(1).descriptions[0].channels, 2u);
    EXPECT_EQ(mp4->aacObjectType(), 2);
  }
  {
    // A timed-text entry claiming 65,535 fonts in a few bytes fails the file.
    Bytes body(8, 0);
    body.insert(body.end(), 4 + 1 + 1 + 4 + 8 + 6 + 1 + 1 + 4, 0);
    body.insert(body.end(), {0, 0, 0, 16, 'f', 't', 'a', 'b', 0xFF, 0xFF, 0, 1, 1, 'a'});
    const Outcome outcome = parseAll(movie(trackWith(box("tx3g", body))));
    EXPECT_TRUE(outcome.failed);
  }
}

// The memory the sample descriptions and their font tables hold.
std::size_t descriptionMemory(const MP4File& mp4) {
  std::size_t bytes = 0;
  for (std::uint32_t t = 0; t < mp4.trackCount(); ++t) {
    for (const MP4SampleDescription& d : mp4.track(t).descriptions) bytes += sizeof d + d.fontTable.capacity();
  }
  return bytes;
}

// A timed-text entry with n fonts of the given name length.
Bytes textEntry(std::uint32_t fonts, std::uint8_t nameLength) {
  Bytes body(8, 0);
  body.insert(body.end(), 4 + 1 + 1 + 4 + 8 + 6 + 1 + 1 + 4, 0);
  Bytes ftab = {std::uint8_t(fonts >> 8), std::uint8_t(fonts)};
  for (std::uint32_t i = 0; i < fonts; ++i) {
    ftab.insert(ftab.end(), {std::uint8_t(i >> 8), std::uint8_t(i), nameLength});
    ftab.insert(ftab.end(), nameLength, 'f');
  }
  return box("tx3g", cat({body, box("ftab", ftab)}));
}

TEST(MP4File, DescriptionsAndFontTablesHoldNoMoreThanTheFile) {
  // A track of many description entries.
  Bytes many = {0, 0, 0, 0};
  put32(many, 60000);
  const Bytes entry = box("zzzz", Bytes(8, 0));
  for (int i = 0; i < 60000; ++i) many.insert(many.end(), entry.begin(), entry.end());
  // 60 entries of 1,000 fonts with empty names, then with 20-byte names.
  const auto textTrack = [](std::uint8_t nameLength) {
    Bytes stsd = {0, 0, 0, 0};
    put32(stsd, 60);
    const Bytes entry = textEntry(1000, nameLength);
    for (int i = 0; i < 60; ++i) stsd.insert(stsd.end(), entry.begin(), entry.end());
    return box("trak", box("stsd", stsd));
  };
  struct Case {
    const char* name;
    Bytes file;
    bool fails;
  } cases[] = {
      {"60,000 descriptions", movie(box("trak", box("stsd", many))), true},
      {"60,000 fonts of no name", movie(textTrack(0)), false},
      {"60,000 fonts of 20-byte names", movie(textTrack(20)), false},
  };
  for (const Case& c : cases) {
    auto io = memory(c.file, c.file.size());
    std::unique_ptr<MP4File> mp4(new MP4File);
    static_cast<void>(mp4->parse(*io, static_cast<std::int64_t>(c.file.size()), -1));
    EXPECT_EQ(mp4->failed(), c.fails) << c.name;
    EXPECT_LE(descriptionMemory(*mp4), c.file.size() + MP4File::kTableAllowance) << c.name;
  }
}

TEST(MP4File, FontTablesReachTheMetadataRecord) {
  const Bytes file = movie(fullTrack(textEntry(2, 5), 1, 100, 1));
  auto io = memory(file, file.size());
  std::unique_ptr<MP4File> mp4(new MP4File);
  static_cast<void>(mp4->parse(*io, -1, -1));
  ASSERT_FALSE(mp4->failed());
  std::uint32_t length = 0;
  std::uint8_t* record = mp4->buildMetaData(false, length);
  ASSERT_NE(record, nullptr);
  const std::string text(reinterpret_cast<const char*>(record), length);
  Vxgc::systemFree(record);
  const std::string fontName("\x00\x08" "fontname" "\x02\x00\x05" "fffff", 18);
  std::size_t names = 0;
  for (std::size_t at = text.find(fontName); at != std::string::npos; at = text.find(fontName, at + 1)) ++names;
  EXPECT_EQ(names, 2u);
}

// A VP6 track of the given sample tables.
Bytes tableTrack(const Bytes& stsz, const Bytes& stts, const Bytes& stsc, const Bytes& stco) {
  Bytes stsd = {0, 0, 0, 0};
  put32(stsd, 1);
  const Bytes entry = visualEntry("VP6F", 16, 16, 1, {});
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  const Bytes stbl = box("stbl", cat({box("stsd", stsd), stts, stsc, stsz, stco}));
  return box("trak", box("mdia", cat({fullBox("mdhd", {0, 0, 1000, 5000, 0x55C40000}), box("minf", stbl)})));
}

TEST(MP4File, ConstantSizeSampleCountIsBounded) {
  // One constant size, 8 billion samples named by the time runs and 256
  // chunks of 16 million: the walk stays short and the count bounded.
  Bytes stco = {0, 0, 0, 0};
  put32(stco, 256);
  for (std::uint32_t i = 0; i < 256; ++i) put32(stco, 1000);
  const Bytes file = movie(tableTrack(fullBox("stsz", {1, 1}), fullBox("stts", {2, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 1}),
                                      fullBox("stsc", {1, 1, 0xFFFFFF, 1}), box("stco", stco)));
  auto io = memory(file, file.size());
  std::unique_ptr<MP4File> mp4(new MP4File);
  const double start = test_support::threadCpuSeconds();  // this thread's processor time: load does not count
  ASSERT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1));
  EXPECT_LT(test_support::threadCpuSeconds() - start, 2.0);
  EXPECT_EQ(mp4->recordCount(), 0x400000u);
}

TEST(MP4File, SamplesPassedOverAreBounded) {
  // 64 tracks of 4 million samples whose chunks name a description that
  // does not exist: every sample is passed over, each pass over one choosing
  // among all tracks.
  Bytes tracks;
  for (int t = 0; t < 64; ++t)
    tracks = cat({tracks, tableTrack(fullBox("stsz", {1, 1}), fullBox("stts", {1, 0xFFFFFFFFu, 1}),
                                     fullBox("stsc", {1, 1, 0xFFFFFF, 2}), fullBox("stco", {1, 1000}))});
  const Bytes file = movie(tracks);
  auto io = memory(file, file.size());
  std::unique_ptr<MP4File> mp4(new MP4File);
  ASSERT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1));
  // This thread's processor time: about 0.5 s, 8 s under the address
  // sanitizer, and a loaded machine may triple that; without the bound,
  // billions of samples, which take hours.
  const double start = test_support::threadCpuSeconds();
  MP4Sample record{};
  EXPECT_FALSE(mp4->nextSample(record));
  EXPECT_LT(test_support::threadCpuSeconds() - start, 16.0 * time_bounds::kSanitizerSlowdown);
}

TEST(MP4File, EntryPastTheBytesPresentAllocatesNothingForIt) {
  // A track box outside any movie box claims 2 GB; its AVC entry too.
  Bytes entry = visualEntry("avc1", 16, 16, 1, box("avcC", {1, 66, 0, 21}));
  entry[0] = 0x7E;
  Bytes stsd = {0, 0, 0, 0};
  put32(stsd, 1);
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  Bytes file = cat({box("ftyp", {}), box("trak", box("stsd", stsd))});
  for (std::size_t at : {std::size_t{8}, std::size_t{16}}) file[at] = 0x7F;  // the track's and the table's sizes
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const Outcome outcome = parseAll(file);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_FALSE(outcome.result);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes";
}

TEST(MP4File, ADownloadIsWalkedOnceNotFromItsStartPerPiece) {
  const Bytes free = box("free", {});
  const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0});
  const Bytes track = fullTrack(visualEntry("VP6F", 16, 16, 1, {}), 2, 100, 2);
  Bytes smallBoxes;
  for (int i = 0; i < 512 * 1024; ++i) smallBoxes.insert(smallBoxes.end(), free.begin(), free.end());
  // 4 MiB of small boxes before the movie box.
  const Bytes movieLast = cat({ftyp, smallBoxes, box("moov", track)});
  // The movie box first, 4 MiB of small boxes in it, its last box claiming
  // the 4 MiB of media that follow: the box is whole long before the file.
  const std::size_t media = 4u << 20;
  Bytes claim;
  put32(claim, static_cast<std::uint32_t>(8 + media));
  claim.insert(claim.end(), {'f', 'r', 'e', 'e'});
  Bytes movieFirst = cat({ftyp, box("moov", cat({track, smallBoxes})), claim});
  movieFirst.resize(movieFirst.size() + media, 0);
  {
    // The movie box's size counts the claiming box's header only.
    const std::size_t at = ftyp.size();
    const std::uint32_t size = 8 + static_cast<std::uint32_t>(track.size() + smallBoxes.size()) + 8;
    movieFirst[at] = std::uint8_t(size >> 24);
    movieFirst[at + 1] = std::uint8_t(size >> 16);
    movieFirst[at + 2] = std::uint8_t(size >> 8);
    movieFirst[at + 3] = std::uint8_t(size);
  }
  // The broken movie box is read again once the file is whole, which the
  // download's announced size tells.
  const struct {
    const char* name;
    const Bytes& file;
    bool sizeKnown;
  } cases[] = {{"movie box last", movieLast, false},
               {"movie box first, its last box reaching past it", movieFirst, true}};
  for (const auto& c : cases) {
    const Bytes& file = c.file;
    // Processor seconds of the parse calls alone.
    double whole = 0, pieces = 0;
    const auto parse = [](MP4File& mp4, MemIO& io, std::int64_t sizeLimit, double& spent) {
      const double start = test_support::threadCpuSeconds();
      const bool complete = mp4.parse(io, sizeLimit, -1);
      spent += test_support::threadCpuSeconds() - start;
      return complete;
    };
    auto io = memory(file, file.size());
    std::unique_ptr<MP4File> mp4(new MP4File);
    ASSERT_TRUE(parse(*mp4, *io, static_cast<std::int64_t>(file.size()), whole)) << c.name;
    const std::uint32_t tracks = mp4->trackCount();

    // The same file as a download that arrives in 128 pieces; the reader is
    // asked after each.
    io.reset(new MemIO);
    ASSERT_TRUE(io->open());
    mp4.reset(new MP4File);
    const std::size_t piece = file.size() / 128 + 1;
    for (std::size_t at = 0; at < file.size(); at += piece) {
      const std::size_t n = std::min(piece, file.size() - at);
      ASSERT_TRUE(io->seekTo(0, SEEK_ORIGIN_END));
      ASSERT_TRUE(io->write(file.data() + at, static_cast<std::uint32_t>(n)));
      const bool complete = parse(*mp4, *io, c.sizeKnown ? static_cast<std::int64_t>(file.size()) : -1, pieces);
      ASSERT_FALSE(mp4->failed()) << c.name << " " << at;
      EXPECT_EQ(complete, at + n == file.size()) << c.name << " " << at;
    }
    EXPECT_EQ(mp4->trackCount(), tracks) << c.name;
    EXPECT_EQ(mp4->recordCount(), 2u) << c.name;
    // Read from the start each time, the pieces would cost about 64 times
    // the whole.
    EXPECT_LT(pieces, 8 * whole) << c.name << ": whole " << whole << " s, in pieces " << pieces << " s";
  }
}

// A walk that ends inside a whole top-level box (a child that claims more
// than the container it is in, or a 65th track) ends there again with the
// same bytes: while the file arrives the boxes before it are not walked
// again for every piece. Each container the walk enters at the top is a
// row, with a well-formed control; 20,000 small boxes lie before it and
// 1 MiB of media after it, then the movie box. The reads of all the parses
// of the file arriving in 64 pieces stay within a few times those of one
// parse of the whole file (walked from the start per piece, about 50
// times).
TEST(MP4File, AWalkEndingInsideATopLevelBoxIsNotRepeatedPerPiece) {
  constexpr std::uint32_t kMedia = 1u << 20;
  Bytes claim;  // a child claiming the media after its container
  put32(claim, 8 + kMedia);
  claim.insert(claim.end(), {'f', 'r', 'e', 'e'});
  Bytes tracks;
  for (int i = 0; i < 65; ++i) tracks = cat({tracks, box("trak", {})});
  const Bytes track = fullTrack(visualEntry("VP6F", 16, 16, 1, {}), 2, 100, 2);
  const struct {
    const char* name;
    Bytes container;
    bool completes;
  } rows[] = {
      {"udta", box("udta", claim), true},
      {"meta", box("meta", cat({Bytes(4, 0), claim})), true},
      {"trak", box("trak", claim), true},
      {"mdia", box("mdia", claim), true},
      {"minf", box("minf", claim), true},
      {"stbl", box("stbl", claim), true},
      {"a 65th track", tracks, false},
      {"udta, its child within it (control)", box("udta", box("free", {})), true},
  };
  const Bytes free = box("free", {});
  Bytes smallBoxes;
  for (int i = 0; i < 20000; ++i) smallBoxes.insert(smallBoxes.end(), free.begin(), free.end());
  for (const auto& row : rows) {
    const Bytes file = cat({box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0}), smallBoxes, row.container,
                            box("mdat", Bytes(kMedia, 0)), box("moov", track)});
    std::unique_ptr<CountingIO> whole(new CountingIO);
    ASSERT_TRUE(whole->write(file.data(), static_cast<std::uint32_t>(file.size())));
    std::unique_ptr<MP4File> mp4(new MP4File);
    EXPECT_EQ(mp4->parse(*whole, static_cast<std::int64_t>(file.size()), -1), row.completes) << row.name;
    const std::uint32_t records = mp4->recordCount();

    std::unique_ptr<CountingIO> io(new CountingIO);
    mp4.reset(new MP4File);
    const std::size_t piece = file.size() / 64 + 1;
    bool complete = false;
    for (std::size_t at = 0; at < file.size(); at += piece) {
      const std::size_t n = std::min(piece, file.size() - at);
      ASSERT_TRUE(io->seekTo(0, SEEK_ORIGIN_END));
      ASSERT_TRUE(io->write(file.data() + at, static_cast<std::uint32_t>(n)));
      complete = mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1);
      ASSERT_FALSE(mp4->failed()) << row.name << " " << at;
      if (at + n < file.size()) {
        EXPECT_FALSE(complete) << row.name << " " << at;
      }
    }
    EXPECT_EQ(complete, row.completes) << row.name;
    EXPECT_EQ(mp4->recordCount(), records) << row.name;
    EXPECT_LT(io->reads, 3 * whole->reads) << row.name << ": one parse reads " << whole->reads << " times";
  }
}

TEST(MP4File, MillionsOfSamplesInAFewBytesCostLittleToOpen) {
  // 64 tracks of 4 million samples each, described in a few hundred bytes
  // per track; sync samples far into two of them.
  Bytes tracks;
  for (int t = 0; t < 64; ++t) {
    const Bytes stss = t < 2 ? fullBox("stss", {2, 1, 3000000}) : Bytes{};
    tracks = cat({tracks, tableTrack(fullBox("stsz", {3, 1}), fullBox("stts", {2, 1000000, 10, 0xFFFFFFFFu, 20}),
                                     cat({fullBox("stsc", {1, 1, 0xFFFFFF, 1}), stss}), fullBox("stco", {1, 1000}))});
  }
  const Bytes file = movie(tracks);
  ASSERT_LT(file.size(), 32u * 1024);
  auto io = memory(file, file.size());
  std::unique_ptr<MP4File> mp4(new MP4File);
  const double start = test_support::threadCpuSeconds();
  ASSERT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1));
  EXPECT_LT(test_support::threadCpuSeconds() - start, 0.1) << "processor seconds";
  EXPECT_EQ(mp4->recordCount(), 64u * 0x400000);
  // The seek points: times from the time runs, offsets past the constant
  // sizes before them.
  const MP4Track& first = mp4->track(0);
  ASSERT_EQ(first.syncSamples.size(), 2u);
  EXPECT_EQ(first.syncSamples[0].time, 0u);
  EXPECT_EQ(first.syncSamples[0].offset, 1000);
  EXPECT_EQ(first.syncSamples[1].time, 1000000u * 10 + 1999999u * 20);
  EXPECT_EQ(first.syncSamples[1].offset, 1000 + 2999999 * 3);
  // A budget of track looks: more when it runs out, and the same records.
  MP4Sample record{};
  std::uint64_t work = 63;
  EXPECT_EQ(mp4->nextSampleWithin(record, work), MP4File::Step::kMore);
  work = 64;
  ASSERT_EQ(mp4->nextSampleWithin(record, work), MP4File::Step::kRecord);
  EXPECT_EQ(record.track, 0);
  EXPECT_EQ(work, 0u);
}

// The record count sizes the player's sample table, so it must count
// every record nextSample yields: a configuration record at each change of
// an AVC or AAC description (chunks may switch descriptions as often as
// they like, and a description without a configuration box still yields
// one) and an end of sequence for each video track of a movie with AVC.
TEST(MP4File, TheRecordCountIsWhatNextSampleYields) {
  const Bytes avcA = visualEntry("avc1", 16, 16, 1, box("avcC", {1, 66, 0, 21, 0xFF, 0xE0, 0}));
  const Bytes avcB = visualEntry("avc1", 16, 16, 1, box("avcC", {1, 77, 0, 30, 0xFF, 0xE0, 0}));
  const Bytes aacA = audioEntry("mp4a", esds({0x12, 0x10}));
  const Bytes aacB = audioEntry("mp4a", esds({0x13, 0x90}));
  const Bytes vp6 = visualEntry("VP6F", 16, 16, 1, {});
  const Bytes h264 = visualEntry("H264", 16, 16, 1, {});
  constexpr std::uint32_t kSamples = 100;
  const struct {
    const char* name;
    std::vector<std::vector<Bytes>> tracks;
    std::uint32_t records;
  } rows[] = {
      {"two AVC entries in turn", {{avcA, avcB}}, 2 * kSamples + 1},
      {"two AAC entries in turn", {{aacA, aacB}}, 2 * kSamples},
      {"an AVC and an AAC track", {{avcA}, {aacA}}, 2 * kSamples + 3},
      {"an AVC and a VP6 track", {{avcA}, {vp6}}, 2 * kSamples + 3},
      {"an H264 entry, no configuration box", {{h264}}, kSamples + 1},
      {"a VP6 track", {{vp6}}, kSamples},
  };
  for (const auto& row : rows) {
    const Bytes file = switchingMovie(row.tracks, kSamples);
    auto io = memory(file, file.size());
    std::unique_ptr<MP4File> mp4(new MP4File);
    ASSERT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1)) << row.name;
    MP4Sample record{};
    std::uint32_t yielded = 0;
    while (yielded < 10 * kSamples && mp4->nextSample(record)) ++yielded;
    EXPECT_EQ(yielded, row.records) << row.name;
    EXPECT_EQ(mp4->recordCount(), yielded) << row.name;
  }
}

TEST(MP4File, AShortTrackDoesNotEndTheOthers) {
  // The video track's time runs cover 2 of its 5 chunks.
  const Bytes file = movie(cat({fullTrack(visualEntry("VP6F", 16, 16, 1, {}), 2, 100, 5),
                                fullTrack(audioEntry(".mp3", {}), 4, 100, 4)}));
  auto io = memory(file, file.size());
  std::unique_ptr<MP4File> mp4(new MP4File);
  ASSERT_TRUE(mp4->parse(*io, static_cast<std::int64_t>(file.size()), -1));
  EXPECT_EQ(mp4->recordCount(), 6u);
  MP4Sample record{};
  std::vector<int> tracks;
  while (tracks.size() < 10 && mp4->nextSample(record)) tracks.push_back(record.track);
  EXPECT_EQ(tracks, (std::vector<int>{0, 1, 0, 1, 1, 1}));
}

}  // namespace
