/*
 * Checks the PNG reader against libpng as an independent judge and against values worked out by
 * hand. A fixture describes an image, image_test::encodePng turns it into bytes, decodePng runs
 * the reader over them, and libpngPremultiplied decodes the same bytes to the words the bitmap
 * should hold. The reader works in two steps, readHeader() and then decode(), so the tests keep
 * apart files refused at the header, files refused later and files that decode with some or none
 * of their pixels. Damaged input comes partly from odd fixtures and partly from editing the
 * encoded bytes.
 */
#include "render/image/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "tests/render/image/test_png_writer.h"

namespace {

using image_test::PngFixture;

// decoded can be true while bitmap has no pixels, as for a file without image data, so tests check
// m_bits separately where it matters.
struct PngDecoded {
  bool header = false;
  bool decoded = false;
  SBitmapCore bitmap;
};

// Fills a struct owned by the caller, so the bitmap outlives the reader that writes to it through
// a pointer.
void decodePng(const std::vector<std::uint8_t>& bytes, PngDecoded& out, bool want16Bit = false) {
  PNGReader reader(bytes.data(), bytes.size(), &out.bitmap, nullptr);
  out.header = reader.readHeader();
  // decode() comes second and only after an accepted header; otherwise decoded stays false.
  if (out.header) out.decoded = reader.decode(want16Bit);
}

// Reads a four-byte pixel, so the bitmap must be in the 32-bit format. Coordinates are not range
// checked.
std::uint32_t pngPixelAt(const SBitmapCore& b, std::int32_t x, std::int32_t y) {
  std::uint32_t p;
  std::memcpy(&p, b.m_bits + std::ptrdiff_t(y) * b.m_rowBytes + x * 4, 4);
  return p;
}

// The oracle: libpng expands every image to 8-bit RGBA (16-bit samples
// keep their high byte, tRNS becomes alpha); the premultiplied words we
// must store follow from it. Null when libpng refuses the file.
std::optional<std::vector<std::uint32_t>> libpngPremultiplied(const std::vector<std::uint8_t>& bytes) {
  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos;
  } reader{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Constructed ahead of setjmp, so that no jump passes over their constructors or destructors.
  std::vector<std::uint8_t> rgba;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0, height = 0;
  // libpng's errors jump back here through its own C frames only.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  // A lambda without captures converts to the plain function pointer libpng wants, and its state
  // comes back through png_get_io_ptr. reader may live on this stack frame because png is
  // destroyed before the function returns.
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // png_error does not return, so the copy below runs only when n bytes are left.
    if (r->pos + n > r->bytes->size()) png_error(p, "short");
    std::memcpy(out, r->bytes->data() + r->pos, n);
    r->pos += n;
  });
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  // Turns palette indices into RGB, widens grey below 8 bits and makes tRNS an alpha channel.
  // Together with the next three calls this brings each pixel to four bytes, which the buffer size
  // below relies on.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Adds opaque alpha only where the image has none; alpha from the file or from tRNS is kept.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Has to follow the transformations above, since it fixes the row layout that png_read_image
  // then writes.
  png_read_update_info(png, info);
  rgba.resize(std::size_t(width) * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.data() + std::size_t(y) * width * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::vector<std::uint32_t> words(std::size_t(width) * height);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
    // Opaque pixels skip the multiplication, since 255 * 255 >> 8 is 254 and white would darken.
    // In between, 200 at alpha 128 gives 200 * 128 >> 8 = 100.
    words[i] = a == 0 ? 0 : a == 255 ? 0xFF000000u | r << 16 | g << 8 | b
                                     : a << 24 | (r * a >> 8) << 16 | (g * a >> 8) << 8 | (b * a >> 8);
  }
  return words;
}

// A fixture of the type and depth with samples, a palette for type 3 and,
// when asked, a tRNS chunk (16-bit samples then repeat their byte, since
// the key compares high bytes only).
PngFixture differentialFixture(std::int32_t type, std::int32_t depth, std::int32_t w, std::int32_t h, bool interlace,
                               bool transparency, std::uint32_t seed) {
  PngFixture f;
  f.colorType = type, f.bitDepth = depth, f.width = w, f.height = h, f.interlace = interlace;
  if (type == 3) {
    // Below 8 bits there is an entry for each possible index, such as 16 at depth 4; at 8 bits the
    // palette stops at 200 of the possible 256.
    const std::int32_t entries = depth == 8 ? 200 : 1 << depth;
    for (std::int32_t i = 0; i < entries * 3; ++i) f.palette.push_back(std::uint8_t(i * 37 + seed));
  }
  image_test::fillPngSamples(f, seed);
  if (!transparency) return f;
  // 257 is 0x101, so 0x12FF becomes 0x1212. libpng matches the key on all 16 bits; with both bytes
  // equal, a match on the high byte picks the same pixels.
  if (depth == 16)
    for (auto& s : f.samples) s = std::uint16_t((s >> 8) * 257);
  // tRNS stores grey and colour keys as 16-bit big-endian values, even for shallower images.
  const auto be16 = [](std::uint16_t v) { return std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v)}; };
  // The key is the first pixel's own value, so at least one pixel turns transparent. The samples
  // must therefore be filled before this point.
  if (type == 0) f.trns = be16(f.samples[0]);
  if (type == 2) {
    for (int c = 0; c < 3; ++c) {
      const auto bytes = be16(f.samples[std::size_t(c)]);
      f.trns.insert(f.trns.end(), bytes.begin(), bytes.end());
    }
  }
  if (type == 3) {
    // One alpha fewer than there are palette entries: the last entry has none and must come out
    // opaque, while entry 0 gets alpha 0.
    for (std::int32_t i = 0; i < std::int32_t(f.palette.size() / 3) - 1; ++i) f.trns.push_back(std::uint8_t(i * 91));
  }
  return f;
}

TEST(PngReaderTest, MatchesLibpngOnEveryColourTypeAndDepth) {
  struct Combination {
    std::int32_t type, depth;
  };
  const Combination combinations[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                      {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  struct Size {
    std::int32_t w, h;
  };
  // The small sizes leave some Adam7 passes empty, and widths such as 9 and 33 end a packed row
  // inside a byte.
  const Size sizes[] = {{1, 1}, {3, 2}, {9, 11}, {33, 17}};
  std::uint32_t seed = 1;
  for (const Combination& c : combinations) {
    for (const Size& s : sizes) {
      for (bool interlace : {false, true}) {
        for (bool transparency : {false, true}) {
          // Types 4 and 6 already carry alpha, and PNG allows no tRNS chunk with them.
          if (transparency && (c.type == 4 || c.type == 6)) continue;
          const PngFixture f = differentialFixture(c.type, c.depth, s.w, s.h, interlace, transparency, ++seed);
          const std::vector<std::uint8_t> bytes = image_test::encodePng(f);
          const auto expected = libpngPremultiplied(bytes);
          ASSERT_TRUE(expected.has_value());
          PngDecoded ours;
          decodePng(bytes, ours);
          const std::string what = "type " + std::to_string(c.type) + " depth " + std::to_string(c.depth) + " " +
                                   std::to_string(s.w) + "x" + std::to_string(s.h) + (interlace ? " adam7" : "") +
                                   (transparency ? " tRNS" : "");
          ASSERT_TRUE(ours.decoded) << what;
          EXPECT_EQ(ours.bitmap.m_transparent, transparency || c.type == 4 || c.type == 6) << what;
          for (std::int32_t y = 0; y < s.h; ++y)
            for (std::int32_t x = 0; x < s.w; ++x)
              ASSERT_EQ(pngPixelAt(ours.bitmap, x, y), (*expected)[std::size_t(y) * s.w + x])
                  << what << " at " << x << "," << y;
        }
      }
    }
  }
}

// Images small enough to work out by hand. Half-transparent red gives 255 * 128 >> 8 = 127, or 7F.
// The palette colour 200, 100, 50 at alpha 128 becomes 100, 50, 25, or 64, 32, 19 in hex.
TEST(PngReaderTest, PixelValues) {
  struct Case {
    const char* name;
    std::int32_t type, depth, width;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette, trns;
    std::vector<std::uint32_t> expected;
  };
  // 16-bit samples keep the high byte, so 0x12FF becomes 12. In the 2-bit case index 2 picks
  // palette bytes 6 to 8, the colour 7, 8, 9, and the three pixels fill only six bits of their
  // byte.
  const Case cases[] = {
      {"rgba half red", 6, 8, 1, {255, 0, 0, 128}, {}, {}, {0x807F0000}},
      {"16-bit truecolour", 2, 16, 1, {0x12FF, 0x3400, 0x56AA}, {}, {}, {0xFF123456}},
      {"grey key 0", 0, 8, 2, {0, 9}, {}, {0, 0}, {0, 0xFF090909}},
      {"2-bit palette of width 3", 3, 2, 3, {2, 1, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {0xFF070809, 0xFF040506, 0xFF0A0B0C}},
      {"1-bit grey", 0, 1, 2, {1, 0}, {}, {}, {0xFFFFFFFF, 0xFF000000}},
      {"palette alpha", 3, 8, 1, {0}, {200, 100, 50}, {128}, {0x80643219}},
  };
  for (const Case& c : cases) {
    PngFixture f;
    f.colorType = c.type, f.bitDepth = c.depth, f.width = c.width, f.height = 1;
    f.samples = c.samples, f.palette = c.palette, f.trns = c.trns;
    PngDecoded d;
    decodePng(image_test::encodePng(f), d);
    ASSERT_TRUE(d.decoded) << c.name;
    for (std::int32_t x = 0; x < c.width; ++x) EXPECT_EQ(pngPixelAt(d.bitmap, x, 0), c.expected[x]) << c.name << " " << x;
  }
}

// Tests what readHeader() accepts without image data: the files from withIhdr hold a signature, an
// IHDR and an IEND.
TEST(PngReaderTest, HeaderRules) {
  const auto withIhdr = [](std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t type, std::uint8_t interlace,
                           std::size_t length = 13) {
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {w, h})
      for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(std::uint8_t(v >> shift));
    ihdr.insert(ihdr.end(), {depth, type, 0, 0, interlace});
    // Cut before the chunk is built; a length of 12 drops the interlace byte.
    ihdr.resize(length);
    std::vector<std::uint8_t> bytes = {137, 80, 78, 71, 13, 10, 26, 10};
    const auto chunk = image_test::pngChunk("IHDR", ihdr);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    const auto end = image_test::pngChunk("IEND", {});
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
  };
  std::vector<std::uint8_t> badSignature = withIhdr(1, 1, 8, 6, 0);
  badSignature[1] = 'Q';
  std::vector<std::uint8_t> badCrc = withIhdr(1, 1, 8, 6, 0);
  // Signature 8, chunk length and type 8, IHDR data 13: index 29 is the first CRC byte, and one
  // flipped bit in it must be noticed.
  badCrc[8 + 8 + 13] ^= 1;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok;
  };
  // The size is limited in two ways: 4096 x 4096 fails on its area while 4096 x 4095 passes, and
  // 8192 x 1 fails on its side although it has few pixels.
  const Case cases[] = {
      {"rgba", withIhdr(3, 2, 8, 6, 0), true},
      {"largest allowed", withIhdr(4096, 4095, 8, 6, 0), true},
      {"too large", withIhdr(4096, 4096, 8, 6, 0), false},
      {"side of 8192", withIhdr(8192, 1, 8, 6, 0), false},
      {"width 0", withIhdr(0, 1, 8, 6, 0), false},
      {"width above 2^31", withIhdr(0x80000000u, 1, 8, 6, 0), false},
      {"grey 3 bits", withIhdr(1, 1, 3, 0, 0), false},
      {"truecolour 4 bits", withIhdr(1, 1, 4, 2, 0), false},
      {"palette 16 bits", withIhdr(1, 1, 16, 3, 0), false},
      {"colour type 5", withIhdr(1, 1, 8, 5, 0), false},
      {"interlace 2", withIhdr(1, 1, 8, 6, 2), false},
      {"IHDR of 12 bytes", withIhdr(1, 1, 8, 6, 0, 12), false},
      {"bad signature", badSignature, false},
      {"bad IHDR CRC", badCrc, false},
      {"signature only", {137, 80, 78, 71, 13, 10, 26, 10}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SBitmapCore b;
    PNGReader reader(c.bytes.data(), c.bytes.size(), &b, nullptr);
    EXPECT_EQ(reader.readHeader(), c.ok) << c.name;
  }
  // readHeader reports transparency from a tRNS chunk anywhere after IHDR.
  PngFixture grey;
  grey.colorType = 0, grey.width = 2, grey.height = 1, grey.samples = {0, 5}, grey.trns = {0, 0};
  const std::vector<std::uint8_t> bytes = image_test::encodePng(grey);
  SBitmapCore b;
  PNGReader reader(bytes.data(), bytes.size(), &b, nullptr);
  ASSERT_TRUE(reader.readHeader());
  // decode() has not run, so the answer comes from the chunks and not from the pixels.
  EXPECT_TRUE(reader.hasAlpha());
  EXPECT_EQ(reader.width(), 2);
}

TEST(PngReaderTest, ChunkFaults) {
  PngFixture f = differentialFixture(2, 8, 16, 16, false, false, 7);
  const auto expected = libpngPremultiplied(image_test::encodePng(f));
  ASSERT_TRUE(expected.has_value());

  // A last chunk ending exactly at the end of the data is read.
  f.withIend = false;
  {
    PngDecoded d;
    decodePng(image_test::encodePng(f), d);
    ASSERT_TRUE(d.decoded);
    ASSERT_NE(d.bitmap.m_bits, nullptr);
    // Index 255 is 15 * 16 + 15, the last pixel, which is right only if the final chunk was used
    // to its end.
    EXPECT_EQ(pngPixelAt(d.bitmap, 15, 15), (*expected)[255]);
  }
  f.withIend = true;

  // A chunk whose length runs past the data (or wraps a 32-bit sum) ends
  // the chunks: the image before it decodes.
  for (std::uint32_t length : {0xFFFFFFF4u, 0x7FFFFFFFu, 1000u}) {
    std::vector<std::uint8_t> bytes = image_test::encodePng(f);
    // IEND has no data and takes 12 bytes, so the broken chunk lands directly after the image
    // data.
    bytes.resize(bytes.size() - 12);  // IEND
    bytes.insert(bytes.end(), {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                               std::uint8_t(length), 't', 'E', 'X', 't', 1, 2, 3, 4});
    PngDecoded d;
    decodePng(bytes, d);
    ASSERT_TRUE(d.decoded) << length;
    EXPECT_EQ(pngPixelAt(d.bitmap, 3, 9), (*expected)[9 * 16 + 3]) << length;
  }

  // A bad CRC in the second IDAT: the rows inflated from the first decode,
  // the rest stays as zero bytes make it (filter 0, black).
  f.idatParts = 3;
  // Counted from zero, so 1 is the second of the three parts.
  f.badCrcIdat = 1;
  const std::vector<std::uint8_t> bytes = image_test::encodePng(f);
  const std::vector<std::uint8_t> raw = image_test::pngImageData(f);
  std::vector<std::uint8_t> compressed(compressBound(uLong(raw.size())));
  uLongf size = uLongf(compressed.size());
  // Repeats the compression to learn how many rows the first part yields. The result holds only
  // while the level and the split into thirds agree with what encodePng does.
  compress2(compressed.data(), &size, raw.data(), uLong(raw.size()), 9);
  z_stream stream{};
  inflateInit(&stream);
  std::vector<std::uint8_t> first(raw.size());
  stream.next_in = compressed.data();
  // A third rounded up: 100 bytes would give 34.
  stream.avail_in = uInt((size + 2) / 3);
  stream.next_out = first.data();
  stream.avail_out = uInt(first.size());
  // Z_SYNC_FLUSH makes zlib hand out as much as the input so far allows, without expecting the end
  // of the stream.
  inflate(&stream, Z_SYNC_FLUSH);
  // A row is 1 filter byte and 16 x 3 sample bytes, 49 together; the division drops a row that was
  // begun but not finished.
  const std::int32_t completeRows = std::int32_t(stream.total_out / (16 * 3 + 1));
  inflateEnd(&stream);
  // Above 0 there are good rows to compare, and below 15 at least one untouched row follows the
  // partial one. Outside that range half of the check would test nothing.
  ASSERT_GT(completeRows, 0);
  ASSERT_LT(completeRows, 15);
  PngDecoded d;
  decodePng(bytes, d);
  ASSERT_TRUE(d.decoded);
  for (std::int32_t y = 0; y < 16; ++y) {
    if (y == completeRows) continue;  // partly inflated
    for (std::int32_t x = 0; x < 16; ++x) {
      // Truecolour has no alpha channel, so zero samples come out as opaque black and not as a
      // clear pixel.
      const std::uint32_t want = y < completeRows ? (*expected)[std::size_t(y) * 16 + x] : 0xFF000000u;
      ASSERT_EQ(pngPixelAt(d.bitmap, x, y), want) << x << "," << y;
    }
  }
}

// The header is accepted in each table case, so a failure here belongs to decode() and the chunks
// after IHDR.
TEST(PngReaderTest, DecodeFailuresAndEmptyImages) {
  // Applies the given edit to a 4 x 4 palette image before encoding.
  const auto fixtureWith = [](auto change) {
    PngFixture f = differentialFixture(3, 8, 4, 4, false, false, 3);
    change(f);
    return image_test::encodePng(f);
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool decoded;
    bool pixels;
  };
  std::vector<std::uint8_t> noData = fixtureWith([](PngFixture&) {});
  {
    // Drop the IDAT chunk: IHDR, PLTE, then IEND.
    const std::size_t idat = std::size_t(std::search(noData.begin(), noData.end(), std::begin("IDAT"), std::end("IDAT") - 1) - noData.begin()) - 4;
    const std::uint32_t length = std::uint32_t(noData[idat] << 24 | noData[idat + 1] << 16 | noData[idat + 2] << 8 | noData[idat + 3]);
    // 12 covers the length, type and CRC fields of four bytes each, so the whole chunk goes and
    // its neighbours stay intact.
    noData.erase(noData.begin() + std::ptrdiff_t(idat), noData.begin() + std::ptrdiff_t(idat + 12 + length));
  }
  // A palette holds at most 256 x 3 = 768 bytes and its tRNS at most 256 alphas. gAMA is a single
  // four-byte number, here 0xB18F = 45455. A file without IDAT is no error: decode() succeeds and
  // m_bits stays null.
  const Case cases[] = {
      {"PLTE of 770 bytes", fixtureWith([](PngFixture& f) { f.palette.resize(770); }), false, false},
      {"PLTE of 769 bytes", fixtureWith([](PngFixture& f) { f.palette.resize(769); }), false, false},
      {"tRNS of 257 bytes", fixtureWith([](PngFixture& f) { f.trns.resize(257); }), false, false},
      {"palette image without PLTE", fixtureWith([](PngFixture& f) { f.palette.clear(); }), false, false},
      {"gAMA of 3 bytes", fixtureWith([](PngFixture& f) { f.extraChunks = {{"gAMA", {0, 1, 2}}}; }), false, false},
      {"gAMA of 4 bytes", fixtureWith([](PngFixture& f) { f.extraChunks = {{"gAMA", {0, 0, 0xB1, 0x8F}}}; }), true, true},
      {"no image data", noData, true, false},
  };
  for (const Case& c : cases) {
    PngDecoded d;
    decodePng(c.bytes, d);
    ASSERT_TRUE(d.header) << c.name;
    EXPECT_EQ(d.decoded, c.decoded) << c.name;
    EXPECT_EQ(d.bitmap.m_bits != nullptr, c.pixels) << c.name;
  }

  // Interlaced 1 x 1: the only pixel comes in pass 1.
  PngFixture one;
  // Passes 2 to 7 are empty at this size and must not consume any data.
  one.interlace = true, one.width = one.height = 1, one.samples = {1, 2, 3, 255};
  PngDecoded d;
  decodePng(image_test::encodePng(one), d);
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(pngPixelAt(d.bitmap, 0, 0), 0xFF010203u);
}

TEST(PngReaderTest, SixteenBitTargetsOnlyForOpaqueImages) {
  PngFixture opaque;
  opaque.colorType = 2, opaque.width = 3, opaque.height = 2, opaque.samples.assign(18, 255);
  PngDecoded d;
  decodePng(image_test::encodePng(opaque), d, true);
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(d.bitmap.m_format, kBitmapRgb555);
  std::uint16_t p;
  // Byte 4 of row 1 is x = 2, the last of the six pixels.
  std::memcpy(&p, d.bitmap.m_bits + d.bitmap.m_rowBytes + 4, 2);
  EXPECT_EQ(p, 0x7FFF);

  // The key is the colour 1, 1, 1, which no pixel has. The presence of tRNS alone keeps the target
  // at 32 bits although 16 were asked for.
  opaque.trns = {0, 1, 0, 1, 0, 1};
  PngDecoded keyed;
  decodePng(image_test::encodePng(opaque), keyed, true);
  EXPECT_EQ(keyed.bitmap.m_format, kBitmapArgb32);
}

TEST(PngReaderTest, TruncatedAndCorruptFilesNeverCrash) {
  const std::vector<std::uint8_t> bytes = image_test::encodePng(differentialFixture(6, 16, 13, 7, true, false, 11));
  // Goes up to and including the full size, so it covers each prefix from the empty file to the
  // whole one. Results are ignored, since a cut file may still decode in part.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    PngDecoded d;
    decodePng({bytes.begin(), bytes.begin() + std::ptrdiff_t(n)}, d);
  }
  // Starts behind the 8-byte signature, where damage would be refused at once; from there a flip
  // lands in a length, type, data or CRC field.
  for (std::size_t at = 8; at < bytes.size(); ++at) {
    std::vector<std::uint8_t> corrupt = bytes;
    corrupt[at] ^= 0xA5;
    PngDecoded d;
    decodePng(corrupt, d);
  }
}

}  // namespace
