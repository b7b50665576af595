// Script-data records of MP4 files and the metadata boxes behind them: the
// AMF0 writer's strings, "onMetaData" of an ffmpeg file, item lists and
// download information of crafted movies, timed-text records and the XMP
// packet search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "gc/system_alloc.h"
#include "net/rtmp/files/byte_sources.h"
#include "net/rtmp/mp4/mp4_file.h"
#include "net/rtmp/mp4/xmp_file.h"
#include "tests/net/rtmp/mp4/mp4_box_writer.h"

namespace {

using namespace mp4_test;

std::unique_ptr<MemIO> memory(const Bytes& bytes) {
  std::unique_ptr<MemIO> io(new MemIO);
  EXPECT_TRUE(io->open());
  EXPECT_TRUE(io->write(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  return io;
}

// The length is read once the builder has stored it.
Bytes take(std::uint8_t* record, const std::uint32_t& length) {
  Bytes out(record, record + length);
  Vxgc::systemFree(record);
  return out;
}

Bytes written(const std::function<void(ScriptDataWriter&)>& write) {
  ScriptDataWriter w;
  w.begin();
  write(w);
  std::uint32_t length = 0;
  return take(w.release(length), length);
}

bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

Bytes number(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  Bytes out = {0x00};
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(bits >> s));
  return out;
}

Bytes name(const std::string& text) {
  Bytes out = {std::uint8_t(text.size() >> 8), std::uint8_t(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

TEST(ScriptDataWriter, Strings) {
  const std::string longText(70000, 'x');
  Bytes b = written([&](ScriptDataWriter& w) { w.putString(longText.c_str(), true); });
  ASSERT_EQ(b.size(), 5u + 70000);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), (Bytes{0x0C, 0x00, 0x01, 0x11, 0x70}));
  // A name's 16-bit length counts exactly the bytes that follow it.
  b = written([&](ScriptDataWriter& w) { w.putString(longText.c_str(), false); });
  EXPECT_EQ(b.size(), 2u + 0xFFFF);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), (Bytes{0xFF, 0xFF}));
  // UTF-16 after its mark becomes UTF-8; 0xFF 0xFF is written empty.
  const char utf16[] = {char(0xFE), char(0xFF), 0, 'A', 0x00, char(0xE9), 0x20, char(0xAC)};
  b = written([&](ScriptDataWriter& w) { w.putString(utf16, sizeof utf16, true); });
  EXPECT_EQ(b, (Bytes{0x02, 0, 6, 'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
  b = written([&](ScriptDataWriter& w) { w.putString("\xFF\xFFzz", true); });
  EXPECT_EQ(b, (Bytes{0x02, 0, 0}));
  b = written([&](ScriptDataWriter& w) {
    for (std::uint32_t v : {0x7Fu, 0x80u, 0x4000u, 0x200000u, 0x40000000u}) w.putU29(v);
  });
  EXPECT_EQ(b, (Bytes{0x7F, 0x81, 0x00, 0x81, 0x80, 0x00, 0x80, 0xC0, 0x80, 0x00, 0x00}));
}

TEST(MP4Records, MetaDataOfAnFfmpegFile) {
  char pattern[] = "/tmp/sprax-records-XXXXXX";
  const std::string path = std::string(mkdtemp(pattern)) + "/tagged.mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 2 -c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -metadata title=Hello "
      "-metadata track=3/12 -y " + path;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), {}};
  auto io = memory(file);
  MP4File mp4;
  ASSERT_TRUE(mp4.parse(*io, static_cast<std::int64_t>(file.size()), -1));
  std::uint32_t length = 0;
  const Bytes meta = take(mp4.buildMetaData(true, length), length);
  const Bytes head = {0x00, 0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 0x08, 0, 0, 0, 0};
  ASSERT_GT(meta.size(), head.size());
  EXPECT_EQ(Bytes(meta.begin(), meta.begin() + head.size()), head);
  EXPECT_EQ(Bytes(meta.end() - 3, meta.end()), (Bytes{0, 0, 9}));
  Bytes trkn = name("trkn");
  trkn.insert(trkn.end(), {0x0A, 0, 0, 0, 2});
  for (double v : {3.0, 12.0}) {
    const Bytes n = number(v);
    trkn.insert(trkn.end(), n.begin(), n.end());
  }
  EXPECT_TRUE(contains(meta, trkn));
  Bytes title = name("\xC2\xA9nam");
  title.insert(title.end(), {0x02, 0, 5, 'H', 'e', 'l', 'l', 'o'});
  EXPECT_TRUE(contains(meta, title));
  Bytes width = name("width");
  const Bytes w64 = number(64);
  width.insert(width.end(), w64.begin(), w64.end());
  EXPECT_TRUE(contains(meta, width));
  EXPECT_TRUE(contains(meta, name("trackinfo")));
  // "duration" is the longest track's, as ffprobe reports it; ffprobe
  // leaves out the AAC priming frame (1024 of 22050) the edit list skips.
  const std::string out = path + ".txt";
  ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=duration -of csv=p=0 " + path + " > " + out).c_str()), 0);
  std::ifstream probe(out);
  double longest = 0;
  for (std::string line; std::getline(probe, line);) longest = std::max(longest, std::stod(line));
  const Bytes key = name("duration");
  const auto at = std::search(meta.begin(), meta.end(), key.begin(), key.end()) + static_cast<std::ptrdiff_t>(key.size());
  ASSERT_EQ(*at, 0x00);
  std::uint64_t bits = 0;
  for (int i = 1; i <= 8; ++i) bits = (bits << 8) | at[i];
  double duration = 0;
  std::memcpy(&duration, &bits, 8);
  EXPECT_NEAR(duration, longest, 1024.0 / 22050 + 0.001);
  // Without the AMF3 form there is no leading zero.
  const Bytes amf0 = take(mp4.buildMetaData(false, length), length);
  EXPECT_EQ(Bytes(amf0.begin(), amf0.begin() + 3), (Bytes{0x02, 0x00, 0x0A}));
}

Bytes dataBox(std::uint32_t kind, const Bytes& value) {
  Bytes body;
  put32(body, kind);
  put32(body, 0);
  body.insert(body.end(), value.begin(), value.end());
  return box("data", body);
}

TEST(MP4Records, ItemListsAndDownloadInfo) {
  const Bytes ilst = box("ilst", cat({box("trkn", dataBox(0, {0, 0, 0, 3, 0, 12, 0, 0})),
                                      box("tmpo", dataBox(21, {0, 0, 0, 1, 0, 0, 0, 2})),
                                      box("covr", cat({dataBox(13, {1, 2}), dataBox(13, {3})})),
                                      // An item under its header ends the list.
                                      Bytes{0, 0, 0, 4, 'b', 'a', 'd', '!'}}));
  const Bytes meta = box("meta", cat({Bytes{0, 0, 0, 0}, ilst}));
  auto io = memory(movie(box("udta", meta)));
  MP4File mp4;
  mp4.parse(*io, -1, -1);
  ASSERT_EQ(mp4.tagCount(), 4u);
  EXPECT_EQ(mp4.tag(0).numberCount, 2u);
  EXPECT_EQ(mp4.tag(0).numbers[0], 3u);
  EXPECT_EQ(mp4.tag(0).numbers[1], 12u);
  EXPECT_EQ(mp4.tag(1).numberCount, 2u);
  EXPECT_EQ(mp4.tag(2).data, (Bytes{1, 2}));
  EXPECT_EQ(mp4.tag(3).data, (Bytes{3}));
  std::uint32_t length = 0;
  const Bytes record = take(mp4.buildMetaData(true, length), length);
  // The first cover holds both images, the second its own.
  Bytes covers = name("covr");
  covers.insert(covers.end(), {0x0A, 0, 0, 0, 2, 0x11, 0x0C, 5, 1, 2, 0x11, 0x0C, 3, 3});
  EXPECT_TRUE(contains(record, covers));

  // An empty download-information box fails the file.
  auto empty = memory(movie(fullBox("pdin", {})));
  MP4File pdin;
  EXPECT_FALSE(pdin.parse(*empty, -1, -1));
  EXPECT_TRUE(pdin.failed());
}

TEST(MP4Records, TimedTextSamples) {
  auto io = memory(movie(fullTrack(visualEntry("VP6F", 16, 16, 1, {}), 1, 100, 1)));
  MP4File mp4;
  ASSERT_TRUE(mp4.parse(*io, -1, -1));
  std::uint32_t length = 0;
  const Bytes prefix = {0x02, 0, 10, 'o', 'n', 'T', 'e', 'x', 't', 'D', 'a', 't', 'a', 8, 0, 0, 0, 0};
  Bytes empty = take(mp4.buildTextData(0, false, Bytes{0, 0}.data(), 2, length), length);
  Bytes expected = prefix;
  for (const Bytes& part : {name("trackid"), number(0), name("text"), Bytes{0x02, 0, 0}, Bytes{0, 0, 9}})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(empty, expected);
  EXPECT_EQ(mp4.buildTextData(1, false, Bytes{0, 0}.data(), 2, length), nullptr);

  // Karaoke with two entries; then a box under its header ends the list,
  // and a style count far beyond its box yields only what the box holds.
  Bytes sample = {0, 2, 'h', 'i'};
  Bytes krok;
  put32(krok, 500);
  krok.insert(krok.end(), {0, 2});
  for (std::uint32_t i = 0; i < 2; ++i) {
    put32(krok, 1000 * (i + 1));
    krok.insert(krok.end(), {0, std::uint8_t(i), 0, std::uint8_t(i + 1)});
  }
  const Bytes karaoke = box("krok", krok);
  sample.insert(sample.end(), karaoke.begin(), karaoke.end());
  const Bytes styl = box("styl", {0xFF, 0xFF, 0, 0, 0, 1, 0, 1, 0, 12, 0xFF, 0, 0, 0xFF});
  sample.insert(sample.end(), styl.begin(), styl.end());
  sample.insert(sample.end(), {0, 0, 0, 4, 'h', 'l', 'i', 't', 0, 0, 0, 0});
  const Bytes record = take(mp4.buildTextData(0, false, sample.data(), std::uint32_t(sample.size()), length), length);
  Bytes highlight = name("highlight");
  highlight.insert(highlight.end(), {0x0A, 0, 0, 0, 2});
  EXPECT_TRUE(contains(record, highlight));
  Bytes style = name("style");
  style.insert(style.end(), {0x0A, 0, 0, 0, 1});
  EXPECT_TRUE(contains(record, style));
  EXPECT_EQ(Bytes(record.end() - 3, record.end()), (Bytes{0, 0, 9}));

  // Images carry their bytes only in the AMF3 form.
  const Bytes image = take(mp4.buildImageData(0, false, Bytes{7}.data(), 1, length), length);
  EXPECT_FALSE(contains(image, name("data")));
}

const Bytes kXmpId = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8, 0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

Bytes uuid(const Bytes& id, const std::string& payload) {
  Bytes body = id;
  body.insert(body.end(), payload.begin(), payload.end());
  return box("uuid", body);
}

TEST(XMPFile, FindsThePacketAfterTheMovie) {
  const Bytes other(16, 0x11);
  const Bytes good = cat({movie({}), uuid(other, "no"), uuid(kXmpId, "<x:xmpmeta/>")});
  auto io = memory(good);
  XMPFile xmp;
  // Prefixes ask for more without failing.
  auto partial = memory(Bytes(good.begin(), good.end() - 4));
  EXPECT_FALSE(xmp.parse(*partial, -1, -1));
  EXPECT_FALSE(xmp.failed());
  ASSERT_TRUE(xmp.parse(*io, static_cast<std::int64_t>(good.size()), -1));
  EXPECT_STREQ(xmp.text(), "<x:xmpmeta/>");
  std::uint32_t length = 0;
  const Bytes record = take(xmp.buildXMPData(true, length), length);
  Bytes tail = name("data");
  tail.insert(tail.end(), {0x02, 0, 12});
  EXPECT_TRUE(contains(record, tail));
  EXPECT_EQ(record[0], 0x00);

  // Another box between the movie and the packet: not in the file.
  const Bytes late = cat({movie({}), box("mdat", {1, 2, 3}), uuid(kXmpId, "<x/>")});
  auto lateIo = memory(late);
  XMPFile missing;
  EXPECT_FALSE(missing.parse(*lateIo, static_cast<std::int64_t>(late.size()), -1));
  EXPECT_TRUE(missing.failed());
  // A box under its header fails rather than looping.
  auto bad = memory(cat({movie({}), Bytes{0, 0, 0, 3, 'u', 'u', 'i', 'd'}}));
  XMPFile broken;
  EXPECT_FALSE(broken.parse(*bad, -1, -1));
  EXPECT_TRUE(broken.failed());
  // A file that arrives in pieces is walked on from where the last call
  // stopped: a box already passed is not read again (here it is broken
  // afterwards, which a walk from the start would fail on).
  const Bytes padding = box("free", Bytes(100, 0));
  auto arrived = memory(padding);
  XMPFile resumed;
  EXPECT_FALSE(resumed.parse(*arrived, -1, -1));
  EXPECT_FALSE(resumed.failed());
  Bytes grown = cat({padding, uuid(kXmpId, "<y/>")});
  const Bytes underHeader = {0, 0, 0, 3, 'f', 'r', 'e', 'e'};
  std::copy(underHeader.begin(), underHeader.end(), grown.begin());
  auto growing = memory(grown);
  ASSERT_TRUE(resumed.parse(*growing, -1, -1));
  EXPECT_STREQ(resumed.text(), "<y/>");
  // A reset starts a new walk, which meets the broken box.
  resumed.reset();
  EXPECT_FALSE(resumed.parse(*growing, -1, -1));
  EXPECT_TRUE(resumed.failed());
  // A whole file without a packet is searched once, not again on every pass.
  const Bytes none = cat({box("ftyp", {'i', 's', 'o', 'm'}), box("mdat", {1, 2}), movie({})});
  auto noneIo = memory(none);
  XMPFile absent;
  EXPECT_FALSE(absent.parse(*noneIo, static_cast<std::int64_t>(none.size()), -1));
  EXPECT_TRUE(absent.failed());
}

// Images repeated for each following tag of the same type grow with the
// square of the tag count: a record past what a message can carry is not
// built at all.
TEST(MP4Records, MetaDataPastAMessageIsNotBuilt) {
  Bytes images;
  for (int i = 0; i < 24; ++i) images = cat({images, dataBox(13, Bytes(200000, std::uint8_t(i)))});
  const Bytes meta = box("meta", cat({Bytes{0, 0, 0, 0}, box("ilst", box("covr", images))}));
  auto io = memory(movie(box("udta", meta)));
  MP4File mp4;
  mp4.parse(*io, -1, -1);
  ASSERT_EQ(mp4.tagCount(), 24u);
  std::uint32_t length = 1;
  std::uint8_t* record = mp4.buildMetaData(true, length);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(length, 0u);
  Vxgc::systemFree(record);
  // Without the images it fits.
  record = mp4.buildMetaData(false, length);
  EXPECT_NE(record, nullptr);
  EXPECT_GT(length, 0u);
  Vxgc::systemFree(record);
}

}  // namespace
