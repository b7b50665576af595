/*
 * Exercises the JPEG decoder from its byte source up to finished bitmaps, using streams that
 * image_test::encodeJpeg builds in memory from a fixture. Tests that need pixels or an error code
 * mostly go through decodeJpegInto, which wires a memory source to a fresh decoder; those that
 * look at parser state call start() themselves and query the decoder afterwards. JPEG is lossy, so
 * decoded colours are compared within a tolerance or against another decode. The target bitmap
 * carries the outcome: format and size on success, a null m_bits after a refusal.
 */
#include "render/image/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "tests/render/image/test_jpeg_writer.h"

namespace {

using image_test::JpegFixture;
using image_test::JpegKind;

// Holds what the decoder reported, because the decoder itself is gone once decodeJpegInto returns.
struct JpegDecodeResult {
  bool ok = false;
  bool outFlag = false;
  std::int32_t error = 0;
};

// Runs one decode with a new source and decoder, so nothing carries over between calls except the
// target, which the caller may have sized beforehand. scale is the denominator of the reduction: 2
// asks for half size.
JpegDecodeResult decodeJpegInto(SBitmapCore& target, const std::vector<std::uint8_t>& bytes, std::int32_t scale = 1,
                                std::int32_t deblocking = 0, bool to16Bit = false) {
  JPEGMemorySource source(bytes.data(), bytes.size());
  JPEGDecoder decoder;
  decoder.setSource(&source);
  JpegDecodeResult r;
  r.ok = decoder.decode(target, &r.outFlag, deblocking, to16Bit, scale);
  r.error = decoder.lastError();
  return r;
}

std::uint32_t jpegPixelAt(const SBitmapCore& b, std::int32_t x, std::int32_t y) {
  std::uint32_t p;
  // The row offset is widened to ptrdiff_t before the multiplication, and memcpy reads the word
  // without needing alignment. Four bytes per x means this suits 32-bit bitmaps only.
  std::memcpy(&p, b.m_bits + std::ptrdiff_t(y) * b.m_rowBytes + x * 4, 4);
  return p;
}

// Walks the four bytes from shift 0 up to alpha at shift 24, so alpha has to match too. A
// difference equal to the tolerance passes: 0xC8 against 0xCB is 3 and is accepted at 3.
bool channelsNear(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
  }
  return true;
}

TEST(JpegDecoderTest, SourceManagerPadsEndAndSkipsAcrossRefills) {
  JPEGDecoder decoder;
  JPEGMemorySource empty(nullptr, 0);
  decoder.setSource(&empty);
  // The struct is zeroed and only src is filled in, so the callbacks can rely on nothing else in
  // it.
  jpeg_decompress_struct cinfo{};
  cinfo.src = &decoder.sourceManager().pub;
  // With no data left the callback supplies FF D9, the end-of-image marker, so the library sees a
  // finished stream.
  ASSERT_TRUE(JPEGDecoder::fillInputBuffer(&cinfo));
  ASSERT_EQ(cinfo.src->bytes_in_buffer, 2u);
  EXPECT_EQ(cinfo.src->next_input_byte[0], 0xFF);
  EXPECT_EQ(cinfo.src->next_input_byte[1], 0xD9);

  std::vector<std::uint8_t> bytes(2000);
  // 7 is odd, so 256 consecutive bytes are all distinct and a skip that is off by a few shows up
  // as a wrong value.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
  JPEGMemorySource memory(bytes.data(), bytes.size());
  decoder.setSource(&memory);
  JPEGDecoder::fillInputBuffer(&cinfo);  // 512 bytes in
  JPEGDecoder::skipInputData(&cinfo, 212);
  ASSERT_EQ(cinfo.src->bytes_in_buffer, 300u);
  JPEGDecoder::skipInputData(&cinfo, 1000);  // 300 dropped, 512 refilled and dropped, 188 into the next
  EXPECT_EQ(cinfo.src->bytes_in_buffer, 512u - 188u);
  EXPECT_EQ(cinfo.src->next_input_byte[0], bytes[1212]);
}

// Chroma is centred on 128, so Cb = Cr = 128 leaves a grey equal to Y. The CMYK helper takes
// inverted values, where 255 means no ink: k = 255 leaves the other three as red, green and blue,
// and k = 0 forces black.
TEST(JpegDecoderTest, ColourConversions) {
  EXPECT_EQ(jpegYCbCrToArgb(128, 128, 128), 0xFF808080u);
  EXPECT_EQ(jpegYCbCrToArgb(255, 128, 128), 0xFFFFFFFFu);
  EXPECT_EQ(jpegYCbCrToArgb(0, 0, 0), 0xFF008800u);  // red and blue clamp at 0
  EXPECT_EQ(jpegCmykToArgb(255, 255, 255, 255), 0xFFFFFFFFu);
  EXPECT_EQ(jpegCmykToArgb(255, 255, 255, 0), 0xFF000000u);
  EXPECT_EQ(jpegCmykToArgb(255, 0, 128, 255), 0xFFFF0080u);
}

// Uniform images of every colour space at every scale: the size is the
// library's scaled size and every pixel the colour within JPEG's error.
TEST(JpegDecoderTest, DecodesEveryColourSpaceAtEveryScale) {
  struct Case {
    JpegKind kind;
    std::uint8_t fill[4];
    std::uint32_t expected;
  };
  const Case cases[] = {
      {JpegKind::Grey, {200}, 0xFFC8C8C8},
      {JpegKind::YCbCr, {250, 20, 60}, 0xFFFA143C},
      {JpegKind::Cmyk, {255, 128, 0, 255}, 0xFFFF8000},  // colour channels scaled by k as delivered
      {JpegKind::Ycck, {255, 128, 0, 255}, 0xFFFF8000},  // the library converts YCCK back to CMYK
  };
  for (const Case& c : cases) {
    for (std::int32_t scale : {1, 2, 4, 8}) {
      JpegFixture f;
      f.kind = c.kind;
      // Neither side is a multiple of 8, so rounding up is exercised: at 1/8, 37 gives (37 + 7) /
      // 8 = 5 and 21 gives 28 / 8 = 3.
      f.width = 37;
      f.height = 21;
      std::memcpy(f.fill, c.fill, 4);
      SBitmapCore target;
      const JpegDecodeResult r = decodeJpegInto(target, image_test::encodeJpeg(f), scale);
      ASSERT_TRUE(r.ok) << int(c.kind) << " 1/" << scale << " error " << r.error;
      EXPECT_EQ(target.m_format, kBitmapArgb32);
      EXPECT_EQ(target.m_width, (37 + scale - 1) / scale);
      EXPECT_EQ(target.m_height, (21 + scale - 1) / scale);
      // A decode must leave the target unlocked.
      EXPECT_EQ(target.m_lockCount, 0);
      for (std::int32_t y = 0; y < target.m_height; ++y) {
        for (std::int32_t x = 0; x < target.m_width; ++x) {
          ASSERT_TRUE(channelsNear(jpegPixelAt(target, x, y), c.expected, 3))
              << int(c.kind) << " 1/" << scale << " at " << x << "," << y << ": " << std::hex
              << jpegPixelAt(target, x, y);
        }
      }
    }
  }
}

// Component counts the colour conversion does not know (two, in no colour
// space) are refused before a row is read, on every path (32 and 16 bits,
// deblocked); three or four components without a colour marker decode as the
// library reads them (YCbCr and CMYK). Wide images: a row read with the
// wrong sample size runs past the scanline buffer.
TEST(JpegDecoderTest, ComponentCountsOutsideTheKnownColourSpaces) {
  struct Case {
    JpegKind kind;
    bool decodes;
  };
  const Case cases[] = {{JpegKind::Unknown2, false}, {JpegKind::Unknown3, true}, {JpegKind::Unknown4, true}};
  for (const Case& c : cases) {
    for (const bool to16Bit : {false, true}) {
      for (const std::int32_t deblocking : {0, 256}) {
        JpegFixture f;
        f.kind = c.kind;
        f.width = 2000;
        f.height = 16;
        SBitmapCore target;
        const JpegDecodeResult r = decodeJpegInto(target, image_test::encodeJpeg(f), 1, deblocking, to16Bit);
        EXPECT_EQ(r.ok, c.decodes) << int(c.kind) << " 16-bit " << to16Bit << " deblocking " << deblocking;
        if (!c.decodes) {
          EXPECT_LT(r.error, 0);
          // A refusal leaves no pixels behind, so m_bits alone tells it from a decoded image.
          EXPECT_EQ(target.m_bits, nullptr);
        } else {
          EXPECT_EQ(target.m_width, 2000);
        }
      }
    }
  }
}

// White makes the check independent of channel order: five set bits per channel with the top bit
// clear give 0x7FFF.
TEST(JpegDecoderTest, SixteenBitTargetsAndProgressiveImages) {
  JpegFixture f;
  f.fill[0] = f.fill[1] = f.fill[2] = 255;
  f.progressive = true;
  SBitmapCore target;
  ASSERT_TRUE(decodeJpegInto(target, image_test::encodeJpeg(f), 1, 0, true).ok);
  EXPECT_EQ(target.m_format, kBitmapRgb555);
  std::uint16_t p;
  // Byte 6 of row 3 is pixel x = 3, at two bytes per pixel.
  std::memcpy(&p, target.m_bits + 3 * target.m_rowBytes + 6, 2);
  EXPECT_EQ(p, 0x7FFF);
}

TEST(JpegDecoderTest, HeaderAndTablesOnlyStreams) {
  JpegFixture f;
  f.width = 40;
  f.height = 24;
  const std::vector<std::uint8_t> bytes = image_test::encodeJpeg(f);
  {
    JPEGMemorySource source(bytes.data(), bytes.size());
    JPEGDecoder decoder;
    bool flag = false;
    ASSERT_TRUE(decoder.start(&source, &flag));
    SBitmapCore info;
    // The second argument asks for the 16-bit layout, hence 40 x 2 = 80 bytes a row. getInfo
    // describes the bitmap without allocating pixels, and decode() below continues on the same
    // decoder.
    ASSERT_TRUE(decoder.getInfo(info, true));  // the header is not read twice
    EXPECT_EQ(info.m_width, 40);
    EXPECT_EQ(info.m_rowBytes, 80);
    EXPECT_EQ(info.m_bits, nullptr);
    SBitmapCore target;
    EXPECT_TRUE(decoder.decode(target, &flag, 0, false, 1));
    EXPECT_FALSE(flag);
  }
  // Tables only (SOI, a quantisation table, EOI) starts; a Huffman table
  // whose counts exceed 256 entries fails with -8 and sets the flag.
  std::vector<std::uint8_t> tables = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  // The segment length 0x43 is 67: two length bytes, one table id byte and these 64 entries.
  tables.insert(tables.end(), 64, 1);
  tables.insert(tables.end(), {0xFF, 0xD9});
  std::vector<std::uint8_t> badHuffman = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
  // Length 0x13 is 19: two length bytes, the table id and 16 counts. At 255 each they announce
  // 4080 codes.
  badHuffman.insert(badHuffman.end(), 16, 0xFF);
  badHuffman.insert(badHuffman.end(), {0xFF, 0xD9});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok, flag;
  };
  const Case cases[] = {{"tables only", tables, true, false}, {"bad huffman counts", badHuffman, false, true}};
  for (const Case& c : cases) {
    JPEGMemorySource source(c.bytes.data(), c.bytes.size());
    JPEGDecoder decoder;
    bool flag = false;
    EXPECT_EQ(decoder.start(&source, &flag), c.ok) << c.name;
    EXPECT_EQ(flag, c.flag) << c.name;
  }
}

// start() alone collects the APP14 segments, so no pixels are decoded here. A segment that is
// ignored leaves the strength absent and 0.
TEST(JpegDecoderTest, DeblockingSegmentIsReadFromApp14) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> segments;
    bool present;
    std::uint16_t strength;
  };
  const std::vector<std::uint8_t> adobeLike = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
  const std::vector<std::uint8_t> tooShort = {'S', 'p', 'r', 'a', 'x', 0, 0, 1};
  const Case cases[] = {
      {"none", {}, false, 0},
      {"version 0", {image_test::deblockingSegment(0, 0x180)}, true, 0x180},
      {"version 1 ignored", {image_test::deblockingSegment(1, 0x180)}, false, 0},
      {"last wins", {image_test::deblockingSegment(0, 5), image_test::deblockingSegment(0, 9)}, true, 9},
      {"eight bytes ignored", {tooShort}, false, 0},
      {"colour-transform segment", {adobeLike}, false, 0},
  };
  for (const Case& c : cases) {
    JpegFixture f;
    f.app14 = c.segments;
    const std::vector<std::uint8_t> bytes = image_test::encodeJpeg(f);
    JPEGMemorySource source(bytes.data(), bytes.size());
    JPEGDecoder decoder;
    ASSERT_TRUE(decoder.start(&source, nullptr)) << c.name;
    EXPECT_EQ(decoder.strengthPresent(), c.present) << c.name;
    EXPECT_EQ(decoder.strength(), c.strength) << c.name;
  }
}

// Each case filters one line of 14 pixels across a block edge between p[-1] and p[0], and eight
// come out. A flat line is smoothed whatever the threshold: the second case uses 0. In the last
// three cases only the two pixels at the edge can change, moving towards each other by the value
// derived from v and s.
TEST(JpegDecoderTest, DeblockEdgeLine) {
  struct Case {
    const char* name;
    std::uint8_t in[14];  // p[-7] .. p[6]
    std::int32_t threshold;
    std::uint8_t out[8];  // p[-4] .. p[3]
  };
  // The thresholds 48, 24 and 8 go with s = 12, 6 and 2. In the last case v = 9 is past 2 x 2 = 4,
  // so the correction is 0.
  const Case cases[] = {
      {"flat area keeps a uniform line", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 100, {9, 9, 9, 9, 9, 9, 9, 9}},
      // Six equal pairs: the step is smoothed over the seven-tap window.
      {"flat area smooths a step", {0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8}, 0, {0, 1, 2, 3, 5, 6, 7, 8}},
      // v = (5 - 51 + 3 x 40 + 4) >> 3 = 9; s = 12: f(v) = v.
      {"small step corrected", {0, 1, 2, 3, 4, 5, 10, 50, 51, 52, 53, 54, 55, 56}, 48, {3, 4, 5, 19, 41, 51, 52, 53}},
      // s = 6: 6 <= 9 < 12 gives 2 x 6 - 9 = 3.
      {"medium step softened", {0, 1, 2, 3, 4, 5, 10, 50, 51, 52, 53, 54, 55, 56}, 24, {3, 4, 5, 13, 47, 51, 52, 53}},
      {"large step kept", {0, 1, 2, 3, 4, 5, 10, 50, 51, 52, 53, 54, 55, 56}, 8, {3, 4, 5, 10, 50, 51, 52, 53}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[8];
    // Both pointers address p[0] in the middle of their arrays, since the filter also indexes
    // backwards, down to in[0] and out[0].
    deblockEdgeLine(c.in + 7, 1, out + 4, c.threshold);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), std::vector<std::uint8_t>(c.out, c.out + 8)) << c.name;
  }
}

TEST(JpegDecoderTest, DeblockingDecision) {
  JpegFixture noisy;
  noisy.kind = JpegKind::Grey;
  // Ten pixels a side put a block edge at 8 inside the image both ways, so there is something to
  // filter.
  noisy.width = noisy.height = 10;
  noisy.quality = 20;
  for (int i = 0; i < 100; ++i) noisy.samples.push_back(std::uint8_t((i * 37) % 251));
  const std::vector<std::uint8_t> plain = image_test::encodeJpeg(noisy);
  const auto decodeRows = [](const std::vector<std::uint8_t>& bytes, std::int32_t deblocking) {
    SBitmapCore b;
    // EXPECT and not ASSERT, because ASSERT returns void and this lambda returns a vector.
    EXPECT_TRUE(decodeJpegInto(b, bytes, 1, deblocking).ok);
    std::vector<std::uint32_t> pixels;
    for (std::int32_t y = 0; y < b.m_height; ++y)
      for (std::int32_t x = 0; x < b.m_width; ++x) pixels.push_back(jpegPixelAt(b, x, y));
    return pixels;
  };
  // Deblocking 0 and no strength in the stream: the library's own pixels;
  // a strength in the stream deblocks as the same strength asked for.
  EXPECT_NE(decodeRows(plain, 0), decodeRows(plain, 512));
  noisy.app14 = {image_test::deblockingSegment(0, 512)};
  EXPECT_EQ(decodeRows(image_test::encodeJpeg(noisy), 0), decodeRows(plain, 512));

  // A uniform image stays uniform with deblocking on (flat mode everywhere).
  JpegFixture uniform;
  uniform.width = 29;
  uniform.height = 19;
  uniform.fill[0] = 40, uniform.fill[1] = 90, uniform.fill[2] = 200;
  const std::vector<std::uint32_t> pixels = decodeRows(image_test::encodeJpeg(uniform), 1024);
  // Checks uniformity only; the colour itself may be off by the compression error.
  for (std::uint32_t p : pixels) ASSERT_EQ(p, pixels[0]);
}

// Points an 8 x 8 target at a buffer with 64 guard bytes behind its last row. Half of 32 x 32 is
// 16 x 16, larger than the target both ways, so writing the whole scaled image would run into the
// guard.
TEST(JpegDecoderTest, PreSizedTargetIsWrittenOnlyInside) {
  JpegFixture f;
  f.width = 32;
  f.height = 32;
  SBitmapCore target;
  ASSERT_TRUE(target.allocBits(kBitmapArgb32, 8, 8, nullptr, false, false));
  std::vector<std::uint8_t> guarded(std::size_t(target.m_rowBytes) * 8 + 64, 0xEE);
  std::uint8_t* own = target.m_bits;
  target.m_bits = guarded.data();
  const JpegDecodeResult r = decodeJpegInto(target, image_test::encodeJpeg(f), 2);
  // Restored before an ASSERT can return, so the bitmap is destroyed holding the pointer allocBits
  // gave it and not the vector's memory.
  target.m_bits = own;
  ASSERT_TRUE(r.ok);
  std::uint32_t first;
  std::memcpy(&first, guarded.data(), 4);
  EXPECT_TRUE(channelsNear(first, 0xFF808080, 2));
  for (std::size_t i = std::size_t(target.m_rowBytes) * 8; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xEE) << i;
}

// The limit applies to the full size, even at 1/8 where the output is small: 4096 x 4096 =
// 16777216 pixels is refused, and one row fewer, 16773120, passes.
TEST(JpegDecoderTest, SizeLimitRefusesBeforeDecoding) {
  JpegFixture f;
  std::vector<std::uint8_t> bytes = image_test::encodeJpeg(f);
  // Patch the frame header's height and width (SOF0: FF C0, length, precision).
  std::size_t sof = 2;
  while (!(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0)) ++sof;
  // Two marker bytes, two of length and one of precision put the height at offset 5 and the width
  // at 7, high byte first.
  const auto setSize = [&](std::uint16_t w, std::uint16_t h) {
    bytes[sof + 5] = std::uint8_t(h >> 8), bytes[sof + 6] = std::uint8_t(h);
    bytes[sof + 7] = std::uint8_t(w >> 8), bytes[sof + 8] = std::uint8_t(w);
  };
  setSize(4096, 4096);
  SBitmapCore refused;
  const JpegDecodeResult r = decodeJpegInto(refused, bytes, 8);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.outFlag);
  EXPECT_EQ(r.error, -54);
  EXPECT_EQ(refused.m_bits, nullptr);
  setSize(4096, 4095);
  SBitmapCore allowed;
  // The coded data is still that of the unpatched fixture. Running out of it is no error here, as
  // the library fills in the rest.
  EXPECT_TRUE(decodeJpegInto(allowed, bytes, 8).ok);
  EXPECT_EQ(allowed.m_width, 512);
}

// Every prefix and a spread of corrupted bytes of a real file: an error or
// whatever the library makes of it, never a crash.
TEST(JpegDecoderTest, TruncatedAndCorruptStreams) {
  JpegFixture f;
  f.width = 24;
  f.height = 17;
  for (int i = 0; i < 24 * 17 * 3; ++i) f.samples.push_back(std::uint8_t(i * 13));
  const std::vector<std::uint8_t> bytes = image_test::encodeJpeg(f);
  // Starts with an empty stream. A prefix may still decode, as the padded end marker lets the
  // library finish a cut image, so the error code and the empty target are demanded only on
  // failure.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    SBitmapCore b;
    const JpegDecodeResult r = decodeJpegInto(b, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n));
    if (!r.ok) {
      EXPECT_LT(r.error, 0) << n;
      EXPECT_EQ(b.m_bits, nullptr) << n;
    }
  }
  // Offset 2 keeps the start-of-image marker intact, so the damage reaches the parsing behind it.
  for (std::size_t at = 2; at < bytes.size(); at += 5) {
    std::vector<std::uint8_t> corrupt = bytes;
    corrupt[at] ^= 0x5A;
    SBitmapCore b;
    (void)decodeJpegInto(b, corrupt);
  }
  SBitmapCore garbage;
  const std::vector<std::uint8_t> notJpeg = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_FALSE(decodeJpegInto(garbage, notJpeg).ok);
}

}  // namespace
