// tests/player/swf/bitmap_tags_test.cpp: bitmap characters of movies written
// by the SWF writer: lossless formats, JPEG data holding PNG or GIF files,
// alpha planes, shared JPEG tables, both tag header forms, the size rule,
// and purging and restoring through the bitmap cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/swf/bitmap_tags.h"
#include "player/swf/script_player.h"
#include "render/bitmap/sbitmap_core_cache_item.h"
#include "tests/player/swf/test_movie_host.h"
#include "tests/render/image/test_gif_writer.h"
#include "tests/render/image/test_jpeg_writer.h"
#include "tests/render/image/test_png_writer.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A movie whose first frame holds the tags, played through its first frame.
struct BitmapMovie {
  // Must stay ahead of movie, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the host outlives the player.
  TestMovieHost host;
  Bytes file;
  ScriptPlayer movie{host};

  // Writes the tags, a ShowFrame and an End as a complete file, hands it to the player in one
  // piece and runs frame 0, so the definitions are in the dictionary when the constructor returns.
  // The version matters to tests of the size rule.
  explicit BitmapMovie(const std::vector<swfw::Tag>& tags, std::uint8_t version = 10) {
    swfw::TagStream stream;
    for (const swfw::Tag& t : tags) stream.add(t);
    stream.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = version;
    file = swfw::writeSwf(header, stream);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    EXPECT_EQ(movie.gotoFrame(0, false), 0);
  }
  // Null can mean two things: no character has this id, or the character exists but its tag gave
  // no usable bitmap header.
  SBitmapCore* bitmap(std::uint16_t id) {
    SCharacter* c = movie.findCharacter(id);
    return c != nullptr ? bitmapOfCharacter(*c) : nullptr;
  }
  // The decoded pixels (locked and unlocked again), row by row.
  std::vector<std::uint32_t> pixels(std::uint16_t id) {
    // Locking is what decodes the pixels, so a call to this also serves tests as the request that
    // fills the bitmap cache. The result is empty if there is no bitmap or if decoding left no
    // pixel memory.
    SBitmapCore* b = bitmap(id);
    if (b == nullptr) return {};
    b->lockBits();
    std::vector<std::uint32_t> out;
    for (std::int32_t y = 0; b->m_baseAddr != nullptr && y < b->m_height; ++y) {
      // Rows are stepped by m_rowBytes because a row may be longer than its pixels. The offset is
      // computed as ptrdiff_t so that a large bitmap cannot overflow 32 bits.
      const std::uint8_t* row = b->m_baseAddr + std::ptrdiff_t(y) * b->m_rowBytes;
      for (std::int32_t x = 0; x < b->m_width; ++x) {
        if (b->m_format == kBitmapArgb32) {
          out.push_back(reinterpret_cast<const std::uint32_t*>(row)[x]);
        } else if (b->m_format == kBitmapPalette8) {
          // Palette pixels are returned as their colours, which lets tests compare them with
          // 32-bit images. A bitmap in some other format would add nothing and come out too short.
          out.push_back(b->m_colorTable->colors[row[x]]);
        }
      }
    }
    b->unlockBits();
    return out;
  }
};

// ARGB pixels as the lossless formats store them: A, R, G, B bytes.
Bytes argbBytes(const std::vector<std::uint32_t>& pixels) {
  Bytes out;
  for (std::uint32_t p : pixels) {
    // Takes the highest byte first whatever the machine's byte order: 0x80402010 becomes 80 40 20
    // 10.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(p >> shift));
  }
  return out;
}

// A JPEG split into a tables-only stream and the abbreviated image that
// needs them, the way DefineBits and JPEGTables carry one.
struct SplitJpeg {
  Bytes tables, image;
};
// Walks the marker segments after the two-byte start marker and sends quantization tables (DB) and
// Huffman tables (C4) to one stream and the rest to the other. It expects a well-formed file from
// the test writer.
SplitJpeg splitJpeg(const Bytes& jpeg) {
  // Both parts open with their own start-of-image marker, since each has to read as a JPEG stream
  // by itself.
  SplitJpeg out{{0xFF, 0xD8}, {0xFF, 0xD8}};
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const std::uint8_t marker = jpeg[at + 1];
    // The length is big-endian and counts its own two bytes but not the marker, so a segment with
    // length 67 takes 69 bytes. That is why 2 is added below.
    const std::size_t length = std::size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
    Bytes& into = marker == 0xDB || marker == 0xC4 ? out.tables : out.image;
    if (marker == 0xDA) {  // the scan runs to the end of the file
      into.insert(into.end(), jpeg.begin() + std::ptrdiff_t(at), jpeg.end());
      break;
    }
    into.insert(into.end(), jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(at + 2 + length));
    at += 2 + length;
  }
  // The tables need an end-of-image marker of their own; the image part gets its one from the tail
  // of the scan copied above.
  out.tables.push_back(0xFF);
  out.tables.push_back(0xD9);
  return out;
}

image_test::JpegFixture flatJpeg(std::int32_t width, std::int32_t height, std::uint8_t r, std::uint8_t g,
                                 std::uint8_t b) {
  image_test::JpegFixture f;
  f.width = width;
  f.height = height;
  // Top quality keeps the decoded colour within the few steps that the tests allow through near().
  f.quality = 100;
  f.fill[0] = r, f.fill[1] = g, f.fill[2] = b;
  return f;
}

// Compares the four 8-bit channels one by one, alpha included. A difference of the whole numbers
// would let a change in blue pass and weigh the same change in red 65536 times.
bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
  }
  return true;
}

TEST(BitmapTagsTest, LosslessFormatsDecodeToTheirPixels) {
  const std::vector<std::uint32_t> argb = {0xFF112233, 0x80402010, 0x00000000, 0xFFFFFFFF};
  const Bytes indices = {0, 1, 0, 0, 1, 0, 0, 0};  // two rows of two, padded to four bytes
  // Entry i is the colour (i, 0, 255 - i), so each index can be recognised by its colour.
  Bytes table256;
  for (int i = 0; i < 256; ++i) table256.insert(table256.end(), {std::uint8_t(i), 0, std::uint8_t(255 - i)});
  Bytes indexed = table256;
  // Two rows of one index each, padded to four bytes: 255 gives FFFF0000 and 7 gives FF0700F8. A
  // reader that ignored the padding would take 0 for the second row.
  indexed.insert(indexed.end(), {255, 0, 0, 0, 7, 0, 0, 0});
  BitmapMovie m({
      swfw::defineBitsLossless(true, 1, 5, 2, 2, argbBytes(argb)),
      swfw::defineBitsLossless(false, 2, 5, 2, 2, argbBytes({0x00102030, 0x00405060, 0x12000000, 0x00FFFFFF})),
      swfw::defineBitsLossless(true, 3, 3, 2, 2, Bytes{10, 20, 30, 255, 1, 2, 3, 128, 0, 1, 0, 0, 1, 0, 0, 0}, 2),
      swfw::defineBitsLossless(false, 4, 3, 1, 2, indexed, 256),
      swfw::defineBitsLossless(false, 5, 3, 1, 1, Bytes{9, 8, 7, 0, 0, 0, 0}, 1),
  });
  EXPECT_EQ(m.pixels(1), argb) << "premultiplied colours are taken as given";
  EXPECT_TRUE(m.bitmap(1)->m_transparent) << "Lossless2 has alpha even where every pixel could be opaque";
  EXPECT_EQ(m.pixels(2), (std::vector<std::uint32_t>{0xFF102030, 0xFF405060, 0xFF000000, 0xFFFFFFFF}))
      << "the first byte of a pixel without alpha is reserved";
  EXPECT_FALSE(m.bitmap(2)->m_transparent);
  // With alpha the table entries have four bytes, so 10, 20, 30, 255 becomes FF0A141E and 1, 2, 3,
  // 128 becomes 80010203. The rows hold the indices 0 1 and 1 0.
  EXPECT_EQ(m.pixels(3), (std::vector<std::uint32_t>{0xFF0A141E, 0x80010203, 0x80010203, 0xFF0A141E}));
  EXPECT_EQ(m.bitmap(3)->m_format, kBitmapPalette8);
  EXPECT_EQ(m.pixels(4), (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0700F8}));
  ASSERT_NE(m.bitmap(4)->m_colorTable, nullptr);
  EXPECT_EQ(m.bitmap(4)->m_colorTable->count, 256) << "table size byte 255 is 256 colours";
  EXPECT_EQ(m.pixels(5), (std::vector<std::uint32_t>{0xFF090807}));
  ASSERT_NE(m.bitmap(5)->m_colorTable, nullptr);
  EXPECT_EQ(m.bitmap(5)->m_colorTable->count, 1) << "table size byte 0 is one colour";
  EXPECT_EQ(m.host.corruptFlags, 0);
}

// The file defines the lossless formats up to 5 (32-bit). Format 6 is the
// pixel store's kind for video frames, whose pixels a decoder supplies and
// whose size no rule bounds; neither it nor an unknown format may come out of
// a tag, by its header or by a whole decode.
TEST(BitmapTagsTest, LosslessFormatsTheFileDoesNotDefineMakeNoBitmap) {
  // The writer makes format 5 only; the format byte follows the id.
  const auto withFormat = [](swfw::Tag tag, std::uint8_t format) {
    // Bytes 0 and 1 of the body are the id.
    tag.body[2] = format;
    return tag;
  };
  // At four bytes a pixel the first image would need about 17 GB, so acting on its header would
  // show at once. The other two are small, so their size cannot be the reason for a refusal.
  BitmapMovie m({withFormat(swfw::defineBitsLossless(false, 1, 5, 65535, 65535, Bytes(16, 0)), 6),
                 withFormat(swfw::defineBitsLossless(true, 2, 5, 4, 4, Bytes(64, 0)), 6),
                 withFormat(swfw::defineBitsLossless(true, 3, 5, 4, 4, Bytes(64, 0)), 200)});
  for (std::uint16_t id : {1, 2, 3}) {
    EXPECT_EQ(m.bitmap(id), nullptr) << id;
    SCharacter* c = m.movie.findCharacter(id);
    ASSERT_NE(c, nullptr);
    // bitmap() gives null for these characters, so the core is taken from the character's object
    // directly. This lets the test run the whole decode, which must refuse the format by itself
    // and not rely on the header having been checked.
    SBitmapCore& bitmap = static_cast<BitmapCharacterObject*>(c->typeData.object)->bitmap;
    decodeBitmapCharacter(bitmap, c, &m.movie, false);
    EXPECT_NE(bitmap.m_format, kBitmapVideo) << id;
    EXPECT_EQ(bitmap.m_bits, nullptr) << id;
    EXPECT_EQ(bitmap.m_width, 0) << id;
  }
}

TEST(BitmapTagsTest, JpegTagsHoldingPngOrGifDecodeAsThose) {
  image_test::PngFixture png;
  // Colour type 6 is RGBA, so the samples come four to a pixel, six pixels in all.
  png.colorType = 6;
  png.width = 3;
  png.height = 2;
  png.samples = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
  image_test::GifFixture gif;
  gif.screenWidth = gif.width = 2;
  gif.screenHeight = gif.height = 2;
  gif.globalColorBits = 0;  // two entries
  gif.indices = {0, 1, 1, 0};
  Bytes gifFile = image_test::encodeGif(gif);
  BitmapMovie m({swfw::defineBitsJpeg2(1, image_test::encodePng(png)),
                 swfw::defineBitsJpeg2(2, gifFile),
                 swfw::defineBitsJpeg3(3, image_test::encodePng(png), Bytes{0, 0, 0, 0, 0, 0})});
  // Green at alpha 128 premultiplies to 127 in the PNG reader.
  const std::vector<std::uint32_t> pngPixels = {0xFFFF0000, 0x80007F00, 0x00000000,
                                                0xFF0A141E, 0xFF28323C, 0xFF46505A};
  EXPECT_EQ(m.pixels(1), pngPixels);
  EXPECT_TRUE(m.bitmap(1)->m_transparent);
  EXPECT_EQ(m.bitmap(2)->m_format, kBitmapPalette8);
  EXPECT_EQ(m.bitmap(2)->m_width, 2);
  const std::vector<std::uint32_t> gifPixels = m.pixels(2);
  ASSERT_EQ(gifPixels.size(), 4u);
  // The indices are 0 1 1 0, so the first two pixels differ and the first and last agree. The
  // fixture's palette colours need not be known here.
  EXPECT_NE(gifPixels[0], gifPixels[1]);
  EXPECT_EQ(gifPixels[0], gifPixels[3]);
  // The plane handed in is all zeros and would have made the whole image transparent if it had
  // been used.
  EXPECT_EQ(m.pixels(3), pngPixels) << "the alpha plane after a PNG file is not applied";
}

TEST(BitmapTagsTest, JpegAlphaPlanes) {
  // One flat image of eight pixels serves all four tags, so differences in the results come from
  // the tag layout around it.
  const Bytes red = image_test::encodeJpeg(flatJpeg(4, 2, 200, 100, 50));
  // A JPEG3 tag whose alpha stream is empty: the image ends the tag.
  swfw::SwfBytes emptyAlpha;
  // Built by hand: the id, the offset at which alpha data starts, then the JPEG. The offset equals
  // the JPEG's length, so the alpha data would start exactly where the tag ends.
  emptyAlpha.u16(3);
  emptyAlpha.u32(std::uint32_t(red.size()));
  emptyAlpha.raw(red);
  // A JPEG4 tag without alpha data, one with it, and the SWF prefix of an
  // empty image before the real one.
  swfw::SwfBytes jpeg4;
  jpeg4.u16(4);
  jpeg4.u32(std::uint32_t(red.size()) + 2);  // the deblocking word counts
  jpeg4.u16(0);
  jpeg4.raw(red);
  // An end marker and a second start marker stand before the real file. The decoder has to skip
  // them and not stop at an image that ends before it begins.
  Bytes prefixed = {0xFF, 0xD9, 0xFF, 0xD8};
  prefixed.insert(prefixed.end(), red.begin(), red.end());
  BitmapMovie m({swfw::defineBitsJpeg3(1, red, Bytes{255, 128, 0, 100, 255, 255, 255, 255}),
                 swfw::Tag{swfw::kDefineBitsJpeg3, emptyAlpha.take(), true},
                 swfw::Tag{swfw::kDefineBitsJpeg4, jpeg4.take(), true},
                 swfw::defineBitsJpeg2(5, prefixed)});
  const std::vector<std::uint32_t> alpha = m.pixels(1);
  ASSERT_EQ(alpha.size(), 8u);
  // The fill 200, 100, 50 is C8 64 32 in hex, and alpha 255 leaves it as it is.
  EXPECT_TRUE(near(alpha[0], 0xFFC86432, 3)) << std::hex << alpha[0];
  // At alpha 128 the red of 200 is cut to 128, while green 100 and blue 50 stay since they are
  // already below it. The colours are capped at the alpha and not multiplied by it; multiplying
  // would give a red of about 100.
  EXPECT_TRUE(near(alpha[1], 0x80806432, 3)) << "red is lowered to the alpha " << std::hex << alpha[1];
  EXPECT_EQ(alpha[2], 0x00000000u);
  // Alpha 100 caps red at 0x64. Green is 0x64 already and blue is lower.
  EXPECT_TRUE(near(alpha[3], 0x64646432, 3)) << std::hex << alpha[3];
  EXPECT_TRUE(m.bitmap(1)->m_transparent);

  EXPECT_TRUE(m.bitmap(3)->m_transparent) << "an empty alpha stream still means alpha";
  EXPECT_EQ(m.pixels(3).size(), 8u);
  EXPECT_FALSE(m.bitmap(4)->m_transparent) << "a JPEG4 image reaching the tag end has no alpha";
  const std::vector<std::uint32_t> plain = m.pixels(5);
  ASSERT_EQ(plain.size(), 8u);
  EXPECT_TRUE(near(plain[7], 0xFFC86432, 3)) << std::hex << plain[7];
  EXPECT_EQ(m.host.corruptFlags, 0);
}

// The tables belong to the movie and not to one image. Image 1 stands before them and image 2
// after them, and both must decode alike.
TEST(BitmapTagsTest, DefineBitsSharesTheFirstJpegTables) {
  const SplitJpeg blue = splitJpeg(image_test::encodeJpeg(flatJpeg(8, 8, 0, 0, 255)));
  const SplitJpeg green = splitJpeg(image_test::encodeJpeg(flatJpeg(8, 8, 0, 255, 0)));
  BitmapMovie m({swfw::defineBits(1, blue.image), swfw::jpegTables(blue.tables),
                 swfw::jpegTables(Bytes{1, 2, 3}),  // ignored: the movie has tables
                 swfw::defineBits(2, blue.image), swfw::defineBits(3, green.image)});
  // The length is that of the first tables, so the three-byte tag after them replaced nothing.
  EXPECT_EQ(m.movie.m_jpegTablesLength, std::int32_t(blue.tables.size()));
  const std::vector<std::uint32_t> first = m.pixels(1);
  ASSERT_EQ(first.size(), 64u) << "tables defined after the image are there when it decodes";
  EXPECT_TRUE(near(first[0], 0xFF0000FF, 4)) << std::hex << first[0];
  EXPECT_EQ(m.pixels(2), first);
  // green.tables is never put into the movie, so image 3 is decoded with the tables split from the
  // blue file.
  EXPECT_TRUE(near(m.pixels(3)[10], 0xFF00FF00, 4)) << "same tables, another image";
  EXPECT_TRUE(m.bitmap(2)->m_pinned) << "no restore has the movie's tables: never purged";
  EXPECT_FALSE(m.bitmap(2)->m_cacheItem->canPurge());

  // A movie of its own is needed, because tables once set would serve any image in it. Missing
  // tables give no pixels, but they do not count as corruption.
  BitmapMovie without({swfw::defineBits(1, blue.image)});
  EXPECT_TRUE(without.pixels(1).empty()) << "DefineBits without tables decodes nothing";
  EXPECT_EQ(without.host.corruptFlags, 0);
}

// Tables that do not read count as no tables: a later JPEGTables tag takes
// their place, and without one DefineBits decodes nothing and flags nothing.
TEST(BitmapTagsTest, JpegTablesThatDoNotReadGiveWayToLaterOnes) {
  const SplitJpeg blue = splitJpeg(image_test::encodeJpeg(flatJpeg(8, 8, 0, 0, 255)));
  BitmapMovie m({swfw::jpegTables(Bytes{1, 2, 3}), swfw::defineBits(1, blue.image), swfw::jpegTables(blue.tables),
                 swfw::defineBits(2, blue.image)});
  // The stored length is that of the blue tables, so the three bytes that came first did not keep
  // their place.
  EXPECT_EQ(m.movie.m_jpegTablesLength, std::int32_t(blue.tables.size()));
  const std::vector<std::uint32_t> first = m.pixels(1);
  ASSERT_EQ(first.size(), 64u);
  EXPECT_TRUE(near(first[0], 0xFF0000FF, 4)) << std::hex << first[0];
  EXPECT_EQ(m.pixels(2), first);
  EXPECT_EQ(m.host.corruptFlags, 0);

  BitmapMovie unreadable({swfw::jpegTables(Bytes{1, 2, 3}), swfw::defineBits(1, blue.image)});
  EXPECT_TRUE(unreadable.pixels(1).empty());
  // The second request checks that a failed attempt leaves nothing behind that would change the
  // answer or raise a corruption flag.
  EXPECT_TRUE(unreadable.pixels(1).empty()) << "asked again";
  EXPECT_EQ(unreadable.host.corruptFlags, 0) << "the image is not blamed for the tables";
  EXPECT_EQ(unreadable.movie.m_jpegTables, nullptr);
}

TEST(BitmapTagsTest, BothTagHeaderFormsDecode) {
  const Bytes pixels = argbBytes({0xFF010203});
  swfw::Tag shortForm = swfw::defineBitsLossless(true, 1, 5, 1, 1, pixels);
  swfw::Tag longForm = swfw::defineBitsLossless(true, 2, 5, 1, 1, pixels);
  // Forces the six-byte header on a body that would fit the short one, so the two tags differ in
  // nothing but id and header form.
  longForm.longHeader = true;
  // The short header has six bits for the length, and the value 63 announces the long form, so 62
  // bytes is the most it can carry.
  ASSERT_LT(shortForm.body.size(), 63u);
  BitmapMovie m({shortForm, longForm});
  // The character's length takes in the tag header: two bytes in the short form, six in the long
  // one. The decoder must therefore skip the right number before it reaches the body.
  EXPECT_EQ(m.movie.findCharacter(1)->dataLength, std::int32_t(shortForm.body.size() + 2));
  EXPECT_EQ(m.movie.findCharacter(2)->dataLength, std::int32_t(longForm.body.size() + 6));
  EXPECT_EQ(m.pixels(1), (std::vector<std::uint32_t>{0xFF010203}));
  EXPECT_EQ(m.pixels(2), (std::vector<std::uint32_t>{0xFF010203}));
}

TEST(BitmapTagsTest, SizesTheVersionForbidsAllocateNothing) {
  struct Case {
    const char* name;
    std::uint8_t version;
    std::uint16_t width, height;
    bool decoded;
  };
  // Widths are chosen at the edges: 2880 is still accepted for version 9 and 2881 is not, while
  // version 10 takes 2881 but refuses 8192.
  const Case cases[] = {
      {"swf9_at_2880", 9, 2880, 1, true},
      {"swf9_over_2880", 9, 2881, 1, false},
      {"swf10_over_2880", 10, 2881, 1, true},
      {"swf10_8192_wide", 10, 8192, 1, false},
  };
  for (const Case& c : cases) {
    // Supplies the pixel data in full, so a missing decode is due to the size rule and not to
    // short input.
    const Bytes rows(std::size_t(c.width) * c.height * 4, 0xFF);
    BitmapMovie m({swfw::defineBitsLossless(true, 1, 5, c.width, c.height, rows)}, c.version);
    SBitmapCore* b = m.bitmap(1);
    ASSERT_NE(b, nullptr) << c.name << ": the header is read whatever its size";
    b->lockBits();
    EXPECT_EQ(b->m_bits != nullptr, c.decoded) << c.name;
    b->unlockBits();
    // The cache's account must agree with the bitmap: a refused size is charged nothing.
    EXPECT_EQ(m.host.bitmaps.totalSize[0] > 0, c.decoded) << c.name;
  }
}

TEST(BitmapTagsTest, PurgedPixelsComeBackTheSame) {
  std::vector<std::uint32_t> argb;
  // The largest factor, 63, gives 189, 126 and 63 in the three colour bytes. None carries into the
  // next, so the pixels all differ and alpha stays FF.
  for (std::uint32_t i = 0; i < 64; ++i) argb.push_back(0xFF000000u | i * 0x030201u);
  BitmapMovie m({swfw::defineBitsLossless(true, 1, 5, 8, 8, argbBytes(argb))});
  SBitmapCore* b = m.bitmap(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_bits, nullptr) << "only the header is read until the pixels are wanted";
  EXPECT_EQ(b->m_width, 8);
  EXPECT_EQ(m.pixels(1), argb);
  // 8 by 8 pixels of four bytes make 256.
  EXPECT_EQ(m.host.bitmaps.totalSize[kCacheKindCharacterBitmap], 256u);
  // pixels() has unlocked the bitmap again, and it is not pinned, so its memory may be taken away.
  EXPECT_TRUE(b->m_cacheItem->canPurge());
  // purge reports the bytes it freed. This is the only bitmap, so asking for 256 has to take
  // exactly its pixels.
  EXPECT_EQ(m.host.bitmaps.purge(256), 256u);
  EXPECT_EQ(b->m_bits, nullptr);
  EXPECT_EQ(m.pixels(1), argb) << "restored from the tag";
  EXPECT_TRUE(m.host.bitmaps.verify());
}

TEST(BitmapTagsTest, DamagedDataLeavesNoPixels) {
  swfw::Tag cut = swfw::defineBitsLossless(true, 1, 5, 4, 4, Bytes(64, 0x7F));
  cut.body.resize(cut.body.size() - 6);  // the zlib stream stops short
  // Two colours of three bytes need six; the data has three and no indices at all.
  swfw::Tag table = swfw::defineBitsLossless(false, 2, 3, 2, 2, Bytes{1, 2, 3}, 2);  // ends inside the table
  swfw::SwfBytes bad;
  bad.u16(3);
  bad.u32(1000);  // alpha offset beyond the tag
  bad.raw(Bytes{0xFF, 0xD8});
  // Tag 4 holds two bytes that begin none of the image formats the decoder knows.
  BitmapMovie m({cut, table, swfw::Tag{swfw::kDefineBitsJpeg3, bad.take()}, swfw::defineBitsJpeg2(4, Bytes{1, 2})});
  const std::vector<std::uint32_t> partial = m.pixels(1);
  // The source pixels are 7F7F7F7F, so a last pixel of 0 shows that the undelivered end was
  // cleared. No pixels at all is accepted as well.
  EXPECT_TRUE(partial.empty() || partial.back() == 0) << "rows not delivered are not memory garbage";
  EXPECT_TRUE(m.pixels(2).empty());
  // These two fail when the header is read, so there is no bitmap at all. Tags 1 and 2 have good
  // headers and fail only on decoding.
  EXPECT_EQ(m.bitmap(3), nullptr);
  EXPECT_EQ(m.bitmap(4), nullptr);
}

}  // namespace
