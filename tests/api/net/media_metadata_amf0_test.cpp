// tests/api/net/media_metadata_amf0_test.cpp: the "onMetaData" record file
// playback writes for an MP4 file, read back with the AMF0 reader scripts
// get it through, against what ffprobe reports of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gc/system_alloc.h"
#include "net/rtmp/files/byte_sources.h"
#include "net/rtmp/mp4/mp4_file.h"
#include "tests/api/net/amf_test_support.h"

namespace media_metadata_amf0_test {

using namespace amf_test;

// ffprobe's answer for one entry: one line per stream (or tag), in order.
std::vector<std::string> probe(const std::string& path, const std::string& entries) {
  const std::string out = path + ".probe";
  const std::string command = "ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + path + " > " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(MediaMetaDataAmf0, Mp4OnMetaDataReadsAsFfprobeReportsIt) {
  AmfFixture f;
  char pattern[] = "/tmp/sprax-metadata-XXXXXX";
  const std::string path = std::string(mkdtemp(pattern)) + "/tagged.mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 2 -c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -ac 1 "
      "-metadata title=Hello -metadata track=3/12 -y " + path;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), {}};
  MemIO io;
  ASSERT_TRUE(io.open());
  ASSERT_TRUE(io.write(file.data(), std::uint32_t(file.size())));
  MP4File mp4;
  ASSERT_TRUE(mp4.parse(io, std::int64_t(file.size()), -1));
  std::uint32_t length = 0;
  std::uint8_t* record = mp4.buildMetaData(false, length);
  ASSERT_NE(record, nullptr);
  const Bytes meta(record, record + length);
  Vxgc::systemFree(record);

  // The name, then the ECMA array, and nothing after it.
  std::uint32_t unread = 0;
  EXPECT_EQ(f.text(f.decode(meta, 0, &unread)), "onMetaData");
  ASSERT_GT(unread, 0u);
  const Atom info = f.decode(Bytes(meta.end() - unread, meta.end()), 0, &unread);
  EXPECT_EQ(unread, 0u);
  const auto number = [&](Atom object, const char* name) { return f.p.core->toNumber(f.get(object, name)); };

  // ffprobe prints no line for a stream without the entries asked for.
  const std::vector<std::string> size = probe(path, "stream=width,height");
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(size[0], std::to_string(int(number(info, "width"))) + "," + std::to_string(int(number(info, "height"))));
  const std::vector<std::string> rates = probe(path, "stream=sample_rate,channels");
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(rates[0], std::to_string(int(number(info, "audiosamplerate"))) + "," +
                          std::to_string(int(number(info, "audiochannels"))));
  EXPECT_EQ(probe(path, "stream=r_frame_rate")[0], std::to_string(int(number(info, "videoframerate"))) + "/1");
  // The longest track's duration; ffprobe leaves out the AAC priming frame
  // (1024 of 22050) the edit list skips.
  double longest = 0;
  for (const std::string& line : probe(path, "stream=duration")) longest = std::max(longest, std::stod(line));
  EXPECT_NEAR(number(info, "duration"), longest, 1024.0 / 22050 + 0.001);
  // The track number and its total, and the title, among the tags.
  const Atom tags = f.get(info, "tags");
  ASSERT_FALSE(atom::isNullOrUndefined(tags));
  const Atom trkn = f.get(tags, "trkn");
  ASSERT_FALSE(atom::isNullOrUndefined(trkn));
  EXPECT_EQ(number(trkn, "length"), 2);
  EXPECT_EQ(number(trkn, "0"), 3);
  EXPECT_EQ(number(trkn, "1"), 12);
  EXPECT_EQ(probe(path, "format_tags=track")[0], "3/12");
  EXPECT_EQ(f.text(f.get(tags, "\xC2\xA9nam")), probe(path, "format_tags=title")[0]);
}

}  // namespace media_metadata_amf0_test
