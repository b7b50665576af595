// Screen video, versions 1 and 2: libavcodec's clips against its decoder,
// the grid, palettes, hybrid colours, band and preset-window blocks, and
// malformed packets.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "media/video/screen_video_decoder.h"
#include "tools/videoclips/video_clips.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds one reference for the length of a scope, so the decoder is released even when an ASSERT
// returns early. Pass it by reference: an implicit copy would release a reference it never took.
struct DecoderRef {
  ZLibVideoDecompressor* decoder = new ZLibVideoDecompressor(nullptr, nullptr);
  DecoderRef() { decoder->addRef(); }
  ~DecoderRef() { decoder->release(); }
  ZLibVideoDecompressor* operator->() const { return decoder; }
};

// The decoder's grid as blue, green, red rows top-down.
Bytes gridBgr(const ZLibVideoDecompressor& d) {
  // The grid comes out as one 32-bit word per pixel, with a row step of m_imageWidth words, so the
  // rows have no gaps.
  std::vector<std::uint32_t> words(std::size_t(d.m_imageWidth) * d.m_imageHeight);
  d.copyGrid(words.data(), d.m_imageWidth);
  Bytes out;
  // Blue is the lowest byte of a word; the top byte is dropped.
  for (std::uint32_t w : words) out.insert(out.end(), {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16)});
  return out;
}

// The encoder's packets lack the leading FLV byte, which has the frame type (1 key, 2 inter) above
// the codec number. A version 2 key frame gets 0x16.
Bytes withTypeByte(const Bytes& packet, bool key, int codec) {
  Bytes out{std::uint8_t((key ? 0x10 : 0x20) | codec)};
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

// Our decoding of every packet of a clip, as blue, green, red rows.
std::vector<Bytes> decodeAll(const std::vector<Bytes>& packets, int version, int keyInterval) {
  // A single decoder serves the whole clip, since inter frames leave unchanged blocks as the
  // earlier frames drew them.
  DecoderRef d;
  std::vector<Bytes> out;
  for (std::size_t n = 0; n < packets.size(); ++n) {
    // keyInterval must be the one the clip was encoded with and not zero. With 5 and 12 packets,
    // packets 0, 5 and 10 are marked as key frames.
    const Bytes packet = withTypeByte(packets[n], n % std::size_t(keyInterval) == 0, version == 2 ? 6 : 3);
    EXPECT_EQ(d->decodeFrame(nullptr, packet.data(), std::int32_t(packet.size())), 1) << version << " " << n;
    out.push_back(gridBgr(*d.decoder));
  }
  return out;
}

// Equal, except that a 15-bit colour's channels are widened by a shift of
// 3 here and by libavcodec with the top bits repeated below.
bool sameColours(const Bytes& ours, const Bytes& reference) {
  if (ours.size() != reference.size()) return false;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // A 5-bit channel of 9 becomes 9 << 3 = 72 here and 72 | (9 >> 2) = 74 in libavcodec; 74 &
    // 0xF8 is 72 again. A channel that differs in any other way fails.
    if (ours[i] != reference[i] && ours[i] != (reference[i] & 0xF8)) return false;
  }
  return true;
}

TEST(ScreenVideo, MatchesLibavcodecOnBothVersions) {
  struct Case {
    int version, width, height;
  };
  // 100 x 37 and 130 x 50 are not multiples of 16, the unit of block sizes, so these clips have
  // partial blocks at the right and top edges.
  const Case cases[] = {{1, 96, 64}, {1, 100, 37}, {2, 96, 64}, {2, 130, 50}};
  for (const Case& c : cases) {
    const auto pictures = videoclips::testBgrPictures(c.width, c.height, 12);
    const auto packets = videoclips::encodeScreen(pictures, c.width, c.height, c.version, 5);
    // libavcodec's version 2 decoder refuses its encoder's inter frames, so
    // version 2 is checked on key frames alone, and its inter frames against
    // those.
    const auto keyPackets = videoclips::encodeScreen(pictures, c.width, c.height, c.version, 1);
    const auto reference = videoclips::decodeScreen(keyPackets, c.width, c.height, c.version);
    const auto keys = decodeAll(keyPackets, c.version, 1);
    const auto ours = decodeAll(packets, c.version, 5);
    for (std::size_t n = 0; n < pictures.size(); ++n) {
      EXPECT_TRUE(c.version == 2 ? sameColours(keys[n], reference[n]) : keys[n] == reference[n])
          << "version " << c.version << " " << c.width << "x" << c.height << " key frame " << n;
      // Both clips encode the same pictures without loss, so a frame built up through inter
      // packets must equal its key frame byte for byte.
      EXPECT_EQ(ours[n], keys[n]) << "version " << c.version << " " << c.width << "x" << c.height << " frame " << n;
    }
    if (c.version == 1) EXPECT_EQ(ours, videoclips::decodeScreen(packets, c.width, c.height, 1));
  }
}

// Packet writers of our own for the cases the encoders do not make.
void putU16(Bytes& b, int v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }

// Each size word has a block code in its top 4 bits and the image size in the lower 12. Code 3
// with width 100 gives 0x3064, meaning blocks of (3 + 1) * 16 = 64 pixels. A size above 4095 would
// spill into the code.
Bytes header(int codec, bool key, int blockCode, int width, int heightCode, int height) {
  Bytes b{std::uint8_t((key ? 0x10 : 0x20) | codec)};
  putU16(b, blockCode << 12 | width);
  putU16(b, heightCode << 12 | height);
  return b;
}

Bytes withTail(Bytes b, const Bytes& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes zlibOf(const Bytes& raw) {
  // compressBound gives the worst case; compress then overwrites size with the real length, to
  // which the buffer is cut.
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  compress(out.data(), &size, raw.data(), uLong(raw.size()));
  out.resize(size);
  return out;
}

// Raw deflate of `bytes` with `dictionary` as preset window.
Bytes deflateWithWindow(const Bytes& dictionary, const Bytes& bytes) {
  z_stream z{};
  // Negative window bits select raw deflate with no zlib header. The stream therefore does not
  // announce its dictionary, and the reader must already have the same window in place.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size()));
  Bytes out(deflateBound(&z, uLong(bytes.size())) + 64);
  z.next_in = const_cast<Bytef*>(bytes.data()), z.avail_in = uInt(bytes.size());
  z.next_out = out.data(), z.avail_out = uInt(out.size());
  // A sync flush ends the output on a byte boundary but writes no final block, so a reader must
  // not wait for the end of the stream.
  deflate(&z, Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// One version 2 block record: format byte, optional band, data.
void putBlock2(Bytes& packet, std::uint8_t format, const Bytes& data, int bandStart = -1, int bandHeight = 0) {
  // The length written before the record counts the format byte and any band bytes too. A record
  // without data thus has length 1, which differs from the bare length 0 of an unchanged block.
  Bytes record{format};
  // A band start of -1 means no band, because 0 is a real first line. The caller must also set
  // 0x04 in the format byte when passing a band.
  if (bandStart >= 0) record.insert(record.end(), {std::uint8_t(bandStart), std::uint8_t(bandHeight)});
  record.insert(record.end(), data.begin(), data.end());
  putU16(packet, int(record.size()));
  packet.insert(packet.end(), record.begin(), record.end());
}

Bytes solidBlock(int width, int height, std::uint8_t seed) {
  // The bytes form a ramp rather than one colour: seed 1 gives 1, 8, 15 and so on, modulo 256, so
  // misplaced data shows up.
  Bytes raw(std::size_t(width) * height * 3);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(seed + i * 7);
  return raw;
}

TEST(ScreenVideo, GridShapes) {
  struct Case {
    int width, height, blockCode, heightCode;
    int columns, rows, lastWidth, topHeight;
  };
  // In the second case the blocks are 64 x 32, so 100 splits into 64 + 36 and 40 into 32 + 8. Row
  // 0 is the bottom one, which puts the short row at the top.
  const Case cases[] = {{1, 1, 0, 0, 1, 1, 1, 1}, {100, 40, 3, 1, 2, 2, 36, 8}, {64, 64, 3, 3, 1, 1, 64, 64}};
  for (const Case& c : cases) {
    DecoderRef d;
    Bytes p = header(3, true, c.blockCode, c.width, c.heightCode, c.height);
    // A length of 0 for each block is enough: the header alone sets up the grid.
    for (int i = 0; i < c.columns * c.rows; ++i) putU16(p, 0);
    ASSERT_EQ(d->decodeFrame(nullptr, p.data(), std::int32_t(p.size())), 1);
    EXPECT_EQ(d->m_columns, c.columns);
    EXPECT_EQ(d->m_rows, c.rows);
    EXPECT_EQ(d->block(c.columns - 1, 0)->width, c.lastWidth);
    EXPECT_EQ(d->block(0, c.rows - 1)->height, c.topHeight);
    EXPECT_EQ(d->block(0, 0)->height, c.rows > 1 ? (c.heightCode + 1) * 16 : c.topHeight);
  }
}

TEST(ScreenVideo, MalformedPacketsFailWithoutTouchingTheGrid) {
  DecoderRef d;
  Bytes good = header(3, true, 0, 16, 0, 16);
  putU16(good, 0);
  ASSERT_EQ(d->decodeFrame(nullptr, good.data(), std::int32_t(good.size())), 1);
  Bytes truncated = header(3, true, 0, 16, 0, 16);
  // The block claims 40 bytes but only one follows.
  putU16(truncated, 40);
  truncated.push_back(1);
  Bytes badZlib = header(3, true, 0, 16, 0, 16);
  // Here the length is right, but the three bytes are no zlib stream.
  putU16(badZlib, 3);
  badZlib.insert(badZlib.end(), {1, 2, 3});
  const Bytes cases[] = {
      {0x13, 0x00, 0x10, 0x00, 0x10, 0x00},        // six bytes
      {0x03, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00},  // frame type 0
      withTail(header(3, true, 0, 0, 0, 16), {0, 0}),
      withTail(header(3, true, 0, 16, 0, 0), {0, 0}),
      truncated,
      badZlib,
  };
  for (const Bytes& c : cases) {
    EXPECT_EQ(d->decodeFrame(nullptr, c.data(), std::int32_t(c.size())), 0);
    // The width and the frame count must still be those of the one good frame.
    EXPECT_EQ(d->m_imageWidth, 16);
    EXPECT_EQ(d->m_framesDecoded, 1);
  }
}

TEST(ScreenVideo, VersionTwoPalettesHybridColoursAndUnchangedBlocks) {
  DecoderRef d;
  // Palette stream of 384 bytes replaces the palette; 383 bytes leave it.
  Bytes palette(384);
  // Entry n takes bytes 3n to 3n + 2 as red, green, blue, so entry 1 is 3, 4, 5 and entry 127 is
  // 125, 126, 127.
  for (int i = 0; i < 384; ++i) palette[std::size_t(i)] = std::uint8_t(i);
  const Bytes hybrid{0x85, 0x21, 0x01, 0x7F};  // 15-bit 0x0521, then palette 1 and 127
  Bytes p = header(6, true, 0, 3, 0, 1);
  p.push_back(0x01);
  const Bytes paletteZ = zlibOf(palette);
  putU16(p, int(paletteZ.size()));
  p.insert(p.end(), paletteZ.begin(), paletteZ.end());
  putBlock2(p, 2 << 3, zlibOf(hybrid));
  ASSERT_EQ(d->decodeFrame(nullptr, p.data(), std::int32_t(p.size())), 1);
  // 0x0521 splits into red 1, green 9 and blue 1, each shifted up by 3, giving 8, 72, 8. The
  // palette pixels appear reversed, as blue, green, red.
  const Bytes expected{8, 72, 8, 5, 4, 3, 127, 126, 125};
  EXPECT_EQ(gridBgr(*d.decoder), expected);

  Bytes short383 = header(6, false, 0, 3, 0, 1);
  short383.push_back(0x01);
  // Had this palette been taken, index 1 would show 9, 9, 9 instead of the earlier entry.
  const Bytes z383 = zlibOf(Bytes(383, 9));
  putU16(short383, int(z383.size()));
  short383.insert(short383.end(), z383.begin(), z383.end());
  putBlock2(short383, 2 << 3, zlibOf(Bytes{0x01, 0x01, 0x01}));
  ASSERT_EQ(d->decodeFrame(nullptr, short383.data(), std::int32_t(short383.size())), 1);
  EXPECT_EQ(gridBgr(*d.decoder), (Bytes{5, 4, 3, 5, 4, 3, 5, 4, 3}));

  // Palette information of length 0 takes two bytes; a block of length 0
  // keeps the picture.
  Bytes same = header(6, false, 0, 3, 0, 1);
  same.push_back(0x01);
  putU16(same, 0);
  putU16(same, 0);
  ASSERT_EQ(d->decodeFrame(nullptr, same.data(), std::int32_t(same.size())), 1);
  EXPECT_EQ(gridBgr(*d.decoder), (Bytes{5, 4, 3, 5, 4, 3, 5, 4, 3}));
}

TEST(ScreenVideo, BandBlocksKeepTheLinesOutsideTheBand) {
  DecoderRef d;
  const int w = 4, h = 8;
  const Bytes base = solidBlock(w, h, 1);
  Bytes key = header(6, true, 0, w, 0, h);
  key.push_back(0);
  putBlock2(key, 0, zlibOf(base));
  ASSERT_EQ(d->decodeFrame(nullptr, key.data(), std::int32_t(key.size())), 1);
  const Bytes band(std::size_t(3 * w * 3), 0xEE);
  Bytes inter = header(6, false, 0, w, 0, h);
  inter.push_back(0);
  putBlock2(inter, 0x04, zlibOf(band), 2, 3);
  ASSERT_EQ(d->decodeFrame(nullptr, inter.data(), std::int32_t(inter.size())), 1);
  const ScreenVideoBlock& b = *d->block(0, 0);
  const int row = 3 * w;
  for (int line = 0; line < h; ++line) {
    const bool inBand = line >= 2 && line < 5;
    for (int i = 0; i < row; ++i) {
      EXPECT_EQ(b.pixels[line * row + i], inBand ? 0xEE : base[std::size_t(line * row + i)]) << line;
    }
  }
  // A band reaching past the block fails the frame.
  Bytes outside = header(6, false, 0, w, 0, h);
  outside.push_back(0);
  putBlock2(outside, 0x04, zlibOf(band), 6, 3);
  EXPECT_EQ(d->decodeFrame(nullptr, outside.data(), std::int32_t(outside.size())), 0);
}

TEST(ScreenVideo, PresetWindowsLongerThanOneStoredBlock) {
  // A 256 x 128 block: its base image of 98304 bytes needs two stored blocks.
  DecoderRef d;
  // Block codes 15 and 7 give (15 + 1) * 16 = 256 and (7 + 1) * 16 = 128, so the image is a single
  // block.
  const int w = 256, h = 128;
  const Bytes base = solidBlock(w, h, 3);
  Bytes key = header(6, true, 15, w, 7, h);
  key.push_back(0);
  putBlock2(key, 0, zlibOf(base));
  ASSERT_EQ(d->decodeFrame(nullptr, key.data(), std::int32_t(key.size())), 1);
  Bytes next = base;
  // Changing one byte in 97 leaves long runs equal to the base, so the compressed data leans on
  // the preset window and a wrong window would spoil the result.
  for (std::size_t i = 0; i < next.size(); i += 97) next[i] ^= 0x5A;
  Bytes inter = header(6, false, 15, w, 7, h);
  inter.push_back(0);
  putBlock2(inter, 0x01, deflateWithWindow(base, next));
  ASSERT_EQ(d->decodeFrame(nullptr, inter.data(), std::int32_t(inter.size())), 1);
  const ScreenVideoBlock& b = *d->block(0, 0);
  // The length is asserted first because the next check reads that many bytes through a raw
  // pointer.
  ASSERT_EQ(b.pixelLength, std::int32_t(next.size()));
  EXPECT_EQ(Bytes(b.pixels, b.pixels + b.pixelLength), next);
}

// A version 2 record that asks for the preset-window path but carries no
// compressed bytes changes nothing: the block keeps the pixels it showed.
TEST(ScreenVideo, APresetBlockWithoutBytesKeepsItsPixels) {
  const int w = 4, h = 4;
  const Bytes base = solidBlock(w, h, 5);
  // These are the three non-zero settings of the low two format bits, each tried on a fresh
  // decoder.
  for (const std::uint8_t format : {std::uint8_t(0x01), std::uint8_t(0x02), std::uint8_t(0x03)}) {
    DecoderRef d;
    Bytes key = header(6, true, 0, w, 0, h);
    key.push_back(0);
    putBlock2(key, 0, zlibOf(base));
    ASSERT_EQ(d->decodeFrame(nullptr, key.data(), std::int32_t(key.size())), 1);
    const Bytes shown = gridBgr(*d.decoder);
    Bytes inter = header(6, false, 0, w, 0, h);
    inter.push_back(0);
    // The record is one byte long, just the format, so it does not count as a block of length 0.
    putBlock2(inter, format, Bytes{});
    ASSERT_EQ(d->decodeFrame(nullptr, inter.data(), std::int32_t(inter.size())), 1) << int(format);
    EXPECT_EQ(d->block(0, 0)->pixelLength, std::int32_t(base.size())) << int(format);
    EXPECT_EQ(gridBgr(*d.decoder), shown) << int(format);
  }
}

TEST(ScreenVideo, AShortBlockShowsBlackForTheRest) {
  DecoderRef d;
  Bytes p = header(3, true, 0, 2, 0, 2);
  putU16(p, 0);
  const Bytes z = zlibOf(Bytes{10, 20, 30});
  // The low length byte is filled in once the compressed size is known; three bytes compress to
  // far less than 256. They cover one pixel of the 12-byte block.
  p[p.size() - 1] = std::uint8_t(z.size());
  p.insert(p.end(), z.begin(), z.end());
  ASSERT_EQ(d->decodeFrame(nullptr, p.data(), std::int32_t(p.size())), 1);
  // Line 0 of the block is the bottom row of the picture.
  EXPECT_EQ(gridBgr(*d.decoder), (Bytes{0, 0, 0, 0, 0, 0, 10, 20, 30, 0, 0, 0}));
}

}  // namespace
