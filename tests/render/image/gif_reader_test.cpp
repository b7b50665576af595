/*
 * Checks a GIF decoder by building small files in memory, decoding them and comparing palette
 * indices, result flags and the colour table with known values. Most tests fill a GifFixture,
 * encode it to bytes and pass them through decodeGif, which keeps the outcome in a GifDecoded; the
 * tests that need their own target bitmap, or none, drive GIFReader directly. In either route
 * readHeader has to succeed before readImage is called. Streams that the encoder does not produce
 * are made by editing its bytes or by packing LZW codes by hand.
 */
#include "render/image/gif_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/render/image/test_gif_writer.h"

namespace {

using image_test::GifFixture;

// Outcome of one decode. The image flag stays false when the header was refused, because readImage
// is then not tried. The bitmap is passed in unsized, so the reader gives it the dimensions of the
// screen, not those of the frame.
struct GifDecoded {
  bool header = false;
  bool image = false;
  std::int32_t transparentIndex = -1;
  SBitmapCore bitmap;
};

void decodeGif(const std::vector<std::uint8_t>& bytes, GifDecoded& out) {
  GIFReader reader(bytes.data(), bytes.size(), &out.bitmap);
  out.header = reader.readHeader();
  if (out.header) out.image = reader.readImage();
  out.transparentIndex = reader.transparentIndex();
}

// Rows are m_rowBytes apart, which can be more than the width, so the offset must not be computed
// from the width. The product is widened first to keep it out of 32-bit arithmetic. There is no
// bounds check: callers pass coordinates inside the bitmap.
std::uint8_t gifIndexAt(const SBitmapCore& b, std::int32_t x, std::int32_t y) {
  return b.m_bits[std::ptrdiff_t(y) * b.m_rowBytes + x];
}

// Repeatable pseudo-random indices from a linear congruential generator; unsigned wrap-around is
// part of the arithmetic. The shift discards the lowest bits, which repeat with short periods in
// such a generator. The range must be from 1 to 256 for the values to fit a byte.
std::vector<std::uint8_t> gifPattern(std::size_t count, std::uint32_t range, std::uint32_t seed) {
  std::vector<std::uint8_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = std::uint8_t((seed >> 9) % range);
  }
  return out;
}

TEST(GifReaderTest, DecodesImagesOfEveryShape) {
  struct Case {
    const char* name;
    std::uint16_t width, height;
    std::int32_t colorBits;  // 2 << bits entries, code size max(2, bits + 1)
    bool interlace;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 1, false},
      {"two colours", 7, 5, 0, false},
      {"interlaced", 13, 21, 3, true},
      {"256 colours, table filled and cleared", 200, 120, 7, false},
      {"256 colours interlaced", 64, 64, 7, true},
  };
  for (const Case& c : cases) {
    GifFixture f;
    f.screenWidth = f.width = c.width;
    f.screenHeight = f.height = c.height;
    f.globalColorBits = c.colorBits;
    // Two colours need one bit, yet LZW code sizes in GIF start at 2, hence the lower bound. 256
    // colours (bits 7) give 8.
    f.minimumCodeSize = std::max(2, c.colorBits + 1);
    f.interlace = c.interlace;
    f.indices = gifPattern(std::size_t(c.width) * c.height, 2u << c.colorBits, c.width);
    GifDecoded d;
    decodeGif(image_test::encodeGif(f), d);
    // Fatal on purpose: the checks below dereference the colour table and the pixels, which exist
    // only after a successful decode.
    ASSERT_TRUE(d.image) << c.name;
    EXPECT_EQ(d.bitmap.m_format, kBitmapPalette8) << c.name;
    EXPECT_EQ(d.bitmap.m_colorTable->count, 2 << c.colorBits) << c.name;
    // Entry 1 is present even in the two-entry table, so one check serves all cases. It pins the
    // channel order and the opaque alpha byte.
    EXPECT_EQ(d.bitmap.m_colorTable->colors[1], 0xFF0305FEu) << c.name;
    EXPECT_FALSE(d.bitmap.m_transparent) << c.name;
    for (std::int32_t y = 0; y < c.height; ++y)
      for (std::int32_t x = 0; x < c.width; ++x)
        ASSERT_EQ(gifIndexAt(d.bitmap, x, y), f.indices[std::size_t(y) * c.width + x]) << c.name << " " << x << "," << y;
  }
}

// The rows of an interlaced 1 x 10 image arrive as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
TEST(GifReaderTest, InterlacedRowOrder) {
  GifFixture f;
  f.screenWidth = f.width = 1;
  f.screenHeight = f.height = 10;
  f.globalColorBits = 3;
  f.minimumCodeSize = 4;
  f.interlace = true;
  // The fixture must send the indices as listed; if it sorted them into passes itself, the
  // expected row numbers would no longer match.
  f.reorderInterlaced = false;
  // The n-th index sent carries the number of the row it must land in.
  f.indices = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  const std::vector<std::uint8_t> bytes = image_test::encodeGif(f);
  GifDecoded d;
  decodeGif(bytes, d);
  ASSERT_TRUE(d.image);
  for (std::int32_t y = 0; y < 10; ++y) EXPECT_EQ(gifIndexAt(d.bitmap, 0, y), y) << y;
}

TEST(GifReaderTest, FramesTransparencyAndMasking) {
  // A frame smaller than the screen leaves the rest at the background.
  GifFixture frame;
  // The 3 x 2 frame at (2, 1) covers columns 2 to 4 and rows 1 to 2. Pixel (3, 1) is therefore the
  // second index sent, 1, while both corners probed show background 3.
  frame.screenWidth = 6, frame.screenHeight = 5, frame.background = 3;
  frame.left = 2, frame.top = 1, frame.width = 3, frame.height = 2;
  frame.indices = {0, 1, 0, 1, 0, 1};
  GifDecoded d;
  decodeGif(image_test::encodeGif(frame), d);
  ASSERT_TRUE(d.image);
  EXPECT_EQ(gifIndexAt(d.bitmap, 0, 0), 3);
  EXPECT_EQ(gifIndexAt(d.bitmap, 3, 1), 1);
  EXPECT_EQ(gifIndexAt(d.bitmap, 5, 4), 3);

  // A frame reaching past the screen is cut at its edge.
  frame.left = 4;
  GifDecoded cut;
  decodeGif(image_test::encodeGif(frame), cut);
  ASSERT_TRUE(cut.image);
  // The frame now spans columns 4 to 6, of which 6 is off the screen. Pixel (5, 2) is frame column
  // 1, row 1, so index 1 * 3 + 1 = 4 of the list, which is 0. Had the cut shifted the second row,
  // another value would show up here.
  EXPECT_EQ(gifIndexAt(cut.bitmap, 5, 2), 0);

  // Index 5 with a 4-entry table is masked to 1.
  GifFixture masked;
  // A minimum code size of 3 allows literals 0 to 7, so index 5 can be sent although the table
  // ends at 3; 5 & 3 = 1.
  masked.globalColorBits = 1, masked.minimumCodeSize = 3, masked.width = masked.height = 1;
  masked.screenWidth = masked.screenHeight = 1, masked.indices = {5};
  GifDecoded m;
  decodeGif(image_test::encodeGif(masked), m);
  ASSERT_TRUE(m.image);
  EXPECT_EQ(gifIndexAt(m.bitmap, 0, 0), 1);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> extensions;
    std::int32_t transparentIndex;
  };
  // Two sub-blocks of 3 and 2 bytes before the terminator, so skipping only the first one would
  // leave the reader in the middle of the extension.
  const std::vector<std::uint8_t> comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
  std::vector<std::uint8_t> twoControls = image_test::gifGraphicControl(1, 2);
  const std::vector<std::uint8_t> second = image_test::gifGraphicControl(1, 1);
  twoControls.insert(twoControls.end(), second.begin(), second.end());
  const Case cases[] = {
      {"index 3", image_test::gifGraphicControl(1, 3), 3},
      {"flag clear", image_test::gifGraphicControl(0, 3), -1},
      {"comment skipped", comment, -1},
      {"last control wins", twoControls, 1},
  };
  for (const Case& c : cases) {
    GifFixture f;
    f.extensions = c.extensions;
    f.indices.assign(16, 1);
    GifDecoded t;
    decodeGif(image_test::encodeGif(f), t);
    ASSERT_TRUE(t.image) << c.name;
    EXPECT_EQ(t.transparentIndex, c.transparentIndex) << c.name;
    EXPECT_EQ(t.bitmap.m_transparent, c.transparentIndex >= 0) << c.name;
    // The guard keeps -1 from being used as a subscript. The transparent entry itself is zeroed in
    // the table, alpha included.
    if (c.transparentIndex >= 0) {
      EXPECT_EQ(t.bitmap.m_colorTable->colors[c.transparentIndex], 0u) << c.name;
    }
  }
}

// Takes the bytes by value so that it can be used inside a case table without touching the source.
// The length must not exceed the size, since resize would then append zeros instead of cutting.
std::vector<std::uint8_t> cutGif(std::vector<std::uint8_t> bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

TEST(GifReaderTest, RefusedFiles) {
  GifFixture ok;
  ok.indices.assign(16, 0);
  // Applies one change to a copy of the valid file, so each refusal is caused by that change alone
  // and the cases do not affect each other.
  const auto variant = [&ok](auto change) {
    GifFixture f = ok;
    change(f);
    return image_test::encodeGif(f);
  };
  std::vector<std::uint8_t> badSignature = image_test::encodeGif(ok);
  badSignature[5] = 'b';
  // A 1 x 1 screen with no global table, followed at once by the trailer byte 0x3B: the header is
  // complete, but no image follows.
  std::vector<std::uint8_t> trailerFirst = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
  std::vector<std::uint8_t> truncated = image_test::encodeGif(ok);
  // The cut also removes the empty sub-block that closes the data. Running out of bytes is a
  // failure, unlike data that is properly closed too early.
  truncated.resize(truncated.size() - 4);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool header, image;
  };
  // The two flags show which stage refuses. The global table belongs to the header: 256 entries
  // need 768 bytes and only 700 are left, so readHeader fails. Screen size, code size and
  // extensions are judged later, in readImage.
  const Case cases[] = {
      {"GIF89b", badSignature, false, false},
      {"short screen", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, false, false},
      {"global table cut", cutGif(variant([](GifFixture& f) { f.globalColorBits = 7; }), 6 + 7 + 700), false, false},
      {"trailer first", trailerFirst, true, false},
      {"control block of 5", variant([](GifFixture& f) { f.extensions = image_test::gifGraphicControl(1, 0, 5); }), true, false},
      {"truncated data", truncated, true, false},
      {"code size 12", variant([](GifFixture& f) { f.minimumCodeSize = 12; }), true, false},
      {"screen 4096 x 4096", variant([](GifFixture& f) { f.screenWidth = f.screenHeight = 4096; }), true, false},
  };
  for (const Case& c : cases) {
    GifDecoded d;
    decodeGif(c.bytes, d);
    EXPECT_EQ(d.header, c.header) << c.name;
    EXPECT_EQ(d.image, c.image) << c.name;
  }
  // A screen of 4096 x 4095 is within the limit.
  GifDecoded large;
  decodeGif(variant([](GifFixture& f) { f.screenWidth = 4096, f.screenHeight = 4095; }), large);
  EXPECT_TRUE(large.image);
  // The largest table: 256 entries read from 768 bytes.
  GifDecoded full;
  decodeGif(variant([](GifFixture& f) { f.globalColorBits = 7, f.minimumCodeSize = 8; }), full);
  ASSERT_TRUE(full.image);
  EXPECT_EQ(full.bitmap.m_colorTable->count, 256);
}

TEST(GifReaderTest, EarlyEndKeepsPixelsAndPreSizedTargetsAreNotOverrun) {
  // Data whose empty sub-block comes before every pixel: a success.
  GifFixture f;
  f.screenWidth = f.width = 8, f.screenHeight = f.height = 8;
  f.indices = gifPattern(8, 4, 1);  // one row only
  std::vector<std::uint8_t> bytes = image_test::encodeGif(f);
  GifDecoded d;
  decodeGif(bytes, d);
  EXPECT_TRUE(d.image);
  // The last index that was sent must have been stored; the seven rows without data are not
  // checked.
  EXPECT_EQ(gifIndexAt(d.bitmap, 7, 0), f.indices[7]);

  // A target smaller than the screen keeps its size; a target of another
  // format is refused.
  f.indices = gifPattern(64, 4, 2);
  bytes = image_test::encodeGif(f);
  SColorTable table{};
  table.count = 4;
  SBitmapCore small;
  ASSERT_TRUE(small.allocBits(kBitmapPalette8, 3, 2, &table, false, false));
  // Two rows of 4 bytes plus 32 guard bytes. The fill 0xEE cannot be mistaken for a pixel, as the
  // indices run from 0 to 3.
  std::vector<std::uint8_t> guarded(std::size_t(small.m_rowBytes) * 2 + 32, 0xEE);
  std::uint8_t* own = small.m_bits;
  small.m_bits = guarded.data();
  GIFReader reader(bytes.data(), bytes.size(), &small);
  ASSERT_TRUE(reader.readHeader());
  EXPECT_TRUE(reader.readImage());
  // The vector owns the guarded memory, so the bitmap gets its own pointer back before either is
  // destroyed.
  small.m_bits = own;
  // Target row 1, column 2 holds source index 1 * 8 + 2 = 10: the picture is cropped at the top
  // left, not scaled, and source rows are still counted 8 wide.
  EXPECT_EQ(guarded[1 * 4 + 2], f.indices[1 * 8 + 2]);
  EXPECT_EQ(guarded[3], 0xEE);  // row padding beyond the width
  for (std::size_t i = std::size_t(small.m_rowBytes) * 2; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xEE) << i;

  SBitmapCore wide;
  ASSERT_TRUE(wide.allocBits(kBitmapArgb32, 8, 8, nullptr, false, false));
  GIFReader refused(bytes.data(), bytes.size(), &wide);
  ASSERT_TRUE(refused.readHeader());
  EXPECT_FALSE(refused.readImage());

  // Without a target the data is decoded and nothing stored.
  GIFReader sizeOnly(bytes.data(), bytes.size(), nullptr);
  ASSERT_TRUE(sizeOnly.readHeader());
  EXPECT_EQ(sizeOnly.screenWidth(), 8);
  EXPECT_TRUE(sizeOnly.readImage());
}

// LZW data (minimum code size 2) that grows the table with runs of index 0
// up to its last code, then sends that 4091-pixel code `repeats` times.
std::vector<std::uint8_t> gifLongRunData(std::size_t repeats) {
  std::vector<std::uint8_t> packed;
  std::uint64_t bits = 0;
  // With minimum code size 2 the literals are 0 to 3, clear is 4 and end is 5, so the first free
  // code is 6 and codes start 3 bits wide.
  std::int32_t bitCount = 0, codeSize = 3, next = 6;
  const auto emit = [&](std::int32_t code) {
    bits |= std::uint64_t(code) << bitCount;
    for (bitCount += codeSize; bitCount >= 8; bitCount -= 8) packed.push_back(std::uint8_t(bits)), bits >>= 8;
  };
  emit(4);  // clear
  emit(0);
  for (; next < 4096;) {
    // Sends the very code the decoder is about to define, which it must resolve as the previous
    // run plus that run's first pixel. Code 6 stands for 2 pixels, 7 for 3, and code n for n - 4,
    // hence 4091 for 4095.
    emit(next);
    // The width must grow in step with the decoder: after code 7 is sent, next becomes 8 and codes
    // take 4 bits. It stops at 12 bits, when the table is full.
    if (++next == 1 << codeSize && codeSize < 12) ++codeSize;
  }
  for (std::size_t i = 0; i < repeats; ++i) emit(4095);
  emit(5);  // end
  if (bitCount > 0) packed.push_back(std::uint8_t(bits));
  std::vector<std::uint8_t> out = {2};
  // A sub-block's length is a single byte, so the packed data is split into pieces of at most 255.
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), packed.begin() + std::ptrdiff_t(at), packed.begin() + std::ptrdiff_t(at + n));
  }
  out.push_back(0);
  return out;
}

// Pixels beyond the frame's last row are dropped however many the data
// holds (here more than 2^31, once enough to wrap a 32-bit row count), and
// a frame without columns or rows paints nothing.
TEST(GifReaderTest, PixelsPastTheFrameAreDropped) {
  struct Case {
    const char* name;
    std::uint16_t left, width, height;
    std::size_t repeats;
  };
  // The first case sends 524,936 repeats of 4091 pixels, just over 2^31, in under a megabyte of
  // 12-bit codes.
  const Case cases[] = {
      {"1 x 1, 2^31 pixels", 1, 1, 1, (std::size_t(1) << 31) / 4091 + 8},
      {"1 x 3, a few thousand rows too many", 1, 1, 3, 2},
      {"width 0", 2, 0, 3, 2},
      {"height 0", 0, 3, 0, 2},
  };
  for (const Case& c : cases) {
    GifFixture f;
    f.screenWidth = f.screenHeight = 4, f.background = 3;
    f.left = c.left, f.width = c.width, f.height = c.height;
    f.indices.clear();
    std::vector<std::uint8_t> bytes = image_test::encodeGif(f);
    // Replace the encoded data (after the 10-byte image descriptor) by the long runs.
    const std::size_t data = 6 + 7 + 12 + 10;
    // Confirms that the offset is right before the bytes are cut: 0x2C starts the image
    // descriptor, 10 bytes ahead of the data. The 12 in the sum is a table of 4 entries.
    ASSERT_EQ(bytes[data - 10], 0x2C) << c.name;
    bytes.resize(data);
    const std::vector<std::uint8_t> runs = gifLongRunData(c.repeats);
    bytes.insert(bytes.end(), runs.begin(), runs.end());
    bytes.push_back(0x3B);
    GifDecoded d;
    decodeGif(bytes, d);
    ASSERT_TRUE(d.image) << c.name;
    for (std::int32_t y = 0; y < 4; ++y)
      for (std::int32_t x = 0; x < 4; ++x) {
        // With width 0 no x can satisfy both bounds, so the whole screen is expected to stay at
        // background 3. Painted pixels are 0, the only index in the runs.
        const bool inFrame = x >= c.left && x < c.left + c.width && y < c.height;
        EXPECT_EQ(gifIndexAt(d.bitmap, x, y), inFrame ? 0 : 3) << c.name << " " << x << "," << y;
      }
  }
}

// No result is asserted, since some damaged files may still decode; the test only requires that
// each decode returns.
TEST(GifReaderTest, TruncatedAndCorruptFilesNeverCrash) {
  GifFixture f;
  f.screenWidth = f.width = 40, f.screenHeight = f.height = 30, f.globalColorBits = 7, f.minimumCodeSize = 8;
  f.interlace = true;
  f.indices = gifPattern(1200, 256, 9);
  const std::vector<std::uint8_t> bytes = image_test::encodeGif(f);
  for (std::size_t n = 0; n <= bytes.size(); n += 3) {
    GifDecoded d;
    // Each prefix, starting with the empty one, is copied to a vector of exactly that length, so a
    // read past the end leaves the buffer instead of landing on the remaining file bytes.
    decodeGif({bytes.begin(), bytes.begin() + std::ptrdiff_t(n)}, d);
  }
  // Starts after the 6 signature bytes, as damage there would end the decode at once. A fresh copy
  // each time keeps it to one altered byte per file.
  for (std::size_t at = 6; at < bytes.size(); at += 2) {
    std::vector<std::uint8_t> corrupt = bytes;
    corrupt[at] ^= 0x5C;
    GifDecoded d;
    decodeGif(corrupt, d);
  }
}

}  // namespace
