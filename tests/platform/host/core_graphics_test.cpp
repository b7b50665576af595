// The 2D graphics stand-in: which bitmap layouts a context takes, and images
// as copies of a context's pixels.
#include "platform/host/core_graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(CoreGraphicsTest, BitmapContextLayouts) {
  struct Case {
    const char* name;
    std::size_t width, bitsPerComponent, bytesPerRow;
    std::uint32_t info;
    std::size_t expectedBitsPerPixel;  // 0: refused
  };
  // Ten pixels need 10 * 4 = 40 bytes a row at 32 bits and 10 * 2 = 20 at 16 bits. Longer rows
  // such as 64 are accepted as padding, while 36 is refused. The component size must also fit the
  // byte order: 5 bits go with the 16-bit order, 8 bits with the 32-bit one.
  const Case cases[] = {
      {"premultiplied_first_32_little", 10, 8, 64, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 32},
      {"skip_first_32_little", 10, 8, 40, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, 32},
      {"skip_first_16_little", 10, 5, 20, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little, 16},
      {"row_one_pixel_short", 10, 8, 36, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 0},
      {"eight_bits_in_16_bit_order", 10, 8, 64, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little, 0},
      {"alpha_last", 10, 8, 64, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, 0},
      {"empty_width", 0, 8, 64, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 0},
  };
  // Enough for the longest row, 64 bytes, times the height of 4 passed for every case.
  std::vector<std::uint8_t> memory(64 * 4);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  for (const Case& c : cases) {
    CGContextRef context =
        CGBitmapContextCreate(memory.data(), c.width, 4, c.bitsPerComponent, c.bytesPerRow, space, c.info);
    if (c.expectedBitsPerPixel == 0) {
      EXPECT_EQ(context, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(context, nullptr) << c.name;
    EXPECT_EQ(CGBitmapContextGetBitsPerPixel(context), c.expectedBitsPerPixel) << c.name;
    // The context works directly on the caller's memory, which must therefore outlive it.
    EXPECT_EQ(CGBitmapContextGetData(context), memory.data()) << c.name;
    CGContextRelease(context);
  }
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 4, 4, 8, 16, space, kCGImageAlphaPremultipliedFirst), nullptr);
  CGColorSpaceRelease(space);
}

TEST(CoreGraphicsTest, ImageIsACopyTakenAtCreation) {
  std::vector<std::uint8_t> memory(16 * 2, 0x11);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(memory.data(), 4, 2, 8, 16, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  // Released before the context is used: the context must not depend on the caller's reference.
  CGColorSpaceRelease(space);
  ASSERT_NE(context, nullptr);
  CGImageRef image = CGBitmapContextCreateImage(context);
  // Changed after the image was made; the image must still show 0x11, so it can't share the
  // context's memory.
  memory[0] = 0x99;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 4u);
  EXPECT_EQ(CGImageGetBytesPerRow(image), 16u);
  EXPECT_EQ(CGImageGetBytes(image)[0], 0x11);
  // Retaining returns the same object and adds a reference, which is why two releases follow.
  EXPECT_EQ(CGImageRetain(image), image);
  CGImageRelease(image);
  CGImageRelease(image);
  CGContextRelease(context);
  EXPECT_EQ(CGBitmapContextCreateImage(nullptr), nullptr);
}

}  // namespace

namespace {

TEST(CoreGraphicsDrawingTest, StateStackClipAndTransform) {
  std::vector<std::uint32_t> pixels(8 * 8, 0xFFFFFFFF);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), 8, 8, 8, 32, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  ASSERT_NE(context, nullptr);
  CGContextSaveGState(context);
  // The clip is set before the translation and stays at x 0..4; the translation moves only what
  // comes after it.
  CGContextClipToRect(context, CGRectMake(0, 0, 4, 8));  // left half
  CGContextTranslateCTM(context, 2, 0);
  CGContextSetRGBFillColor(context, 1, 0, 0, 1);
  // The rectangle's x 0..4 is shifted to 2..6 and clipped to 2..4. Memory rows run from the top
  // down, so y-up 6..8 lands in rows 0 and 1.
  CGContextFillRect(context, CGRectMake(0, 6, 4, 2));  // x 2..6, y-up 6..8: the top two rows
  CGContextRestoreGState(context);
  // One pixel checks two restored settings: black instead of red shows the colour is back, and x 0
  // instead of 2 shows the translation is gone.
  CGContextFillRect(context, CGRectMake(0, 0, 1, 1));  // black after the restore, bottom-left pixel
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint32_t expected = 0xFFFFFFFF;
      // Pixels are read as 32-bit values with alpha in the top byte, so opaque red is 0xFFFF0000.
      if (y < 2 && x >= 2 && x < 4) expected = 0xFFFF0000;
      if (y == 7 && x == 0) expected = 0xFF000000;
      EXPECT_EQ(pixels[std::size_t(y * 8 + x)], expected) << x << "," << y;
    }
  CGContextRestoreGState(context);  // an empty stack stays as it is
  CGContextRelease(context);
}

TEST(CoreGraphicsDrawingTest, RecordingContextKeepsCalls) {
  CGContextRef context = CGRecordingContextCreate(10, 20);
  EXPECT_EQ(CGBitmapContextGetHeight(context), 20u);
  CGContextSetTextPosition(context, 3, 4);
  const CGGlyph glyphs[2] = {5, 6};
  const CGSize advances[2] = {{1.5, 0}, {2, 0}};
  CGContextShowGlyphsWithAdvances(context, glyphs, advances, 2);
  // 3 + 1.5 + 2 = 6.5, the starting x plus both advances.
  EXPECT_EQ(CGContextGetTextPosition(context).x, 6.5) << "the pen moves by the advances";
  // Setting the text position and showing the glyphs are recorded; asking for the height or the
  // position is not.
  ASSERT_EQ(CGRecordingContextCallCount(context), 2u);
  const CGRecordedCall show = CGRecordingContextCall(context, 1);
  EXPECT_STREQ(show.name, "ShowGlyphsWithAdvances");
  // The glyph count comes first, then three values per glyph: 1 + 2 * 3 = 7. The second glyph's
  // number is thus at index 1 + 3 = 4.
  ASSERT_EQ(show.argumentCount, 7u);
  EXPECT_EQ(show.arguments[0], 2);
  EXPECT_EQ(show.arguments[4], 6);
  CGRecordingContextClear(context);
  EXPECT_EQ(CGRecordingContextCallCount(context), 0u);
  CGContextRelease(context);
}

}  // namespace

namespace {

TEST(CoreGraphicsDrawingTest, LargeGlyphsDoNotPileUpInTheGlyphCache) {
  constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  CGFontRef font = CGFontCreateWithFile(kDejaVuSans, 0);
  // The font is a system file that may be absent, so the test is skipped rather than failed.
  if (font == nullptr) GTEST_SKIP() << "DejaVu Sans is not installed";
  std::vector<std::uint32_t> pixels(32 * 32, 0xFFFFFFFF);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), 32, 32, 8, 128, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  ASSERT_NE(context, nullptr);
  CGContextSetFont(context, font);
  // 200 different glyphs of about 1000 pixels each, most of them far
  // outside the small bitmap: tens of megabytes of coverage in all.
  CGContextSetFontSize(context, 1000);
  for (CGGlyph glyph = 36; glyph < 236; ++glyph) {
    const CGPoint origin{-500, -200};
    CGContextShowGlyphsAtPositions(context, &glyph, &origin, 1);
  }
  // The font may keep at most 16 MiB of coverage (16 << 20 bytes), however many large glyphs have
  // been drawn.
  EXPECT_LE(CGFontGetCachedGlyphBytes(font), std::size_t(16) << 20);
  // A glyph too large to keep still draws: the left stem of a 4000-pixel
  // "M" (glyph 48) covers the whole bitmap.
  CGContextSetFontSize(context, 4000);
  const CGGlyph m = 48;
  // The offset puts the part of the glyph around x 500..532 and y 100..132 over the bitmap, well
  // inside the stem at this size.
  const CGPoint origin{-500, -100};
  // Back to white first, since the 200 glyphs above drew into the same bitmap and black pixels
  // could be left over from them.
  std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFF);
  CGContextShowGlyphsAtPositions(context, &m, &origin, 1);
  // The centre and two opposite corners must be fully black, which shows that the stem covers the
  // bitmap from edge to edge.
  EXPECT_EQ(pixels[16 * 32 + 16], 0xFF000000u);
  EXPECT_EQ(pixels[0], 0xFF000000u);
  EXPECT_EQ(pixels[31 * 32 + 31], 0xFF000000u);
  CGContextRelease(context);
  CGFontRelease(font);
}

}  // namespace
