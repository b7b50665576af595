// The 2D graphics stand-in: which bitmap layouts a context takes, and images
// as copies of a context's pixels.
#include "platform/host/core_graphics.h"

#include <gtest/gtest.h>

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
  const Case cases[] = {
      {"premultiplied_first_32_little", 10, 8, 64, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 32},
      {"skip_first_32_little", 10, 8, 40, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, 32},
      {"skip_first_16_little", 10, 5, 20, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little, 16},
      {"row_one_pixel_short", 10, 8, 36, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 0},
      {"eight_bits_in_16_bit_order", 10, 8, 64, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little, 0},
      {"alpha_last", 10, 8, 64, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, 0},
      {"empty_width", 0, 8, 64, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 0},
  };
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
  CGColorSpaceRelease(space);
  ASSERT_NE(context, nullptr);
  CGImageRef image = CGBitmapContextCreateImage(context);
  memory[0] = 0x99;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 4u);
  EXPECT_EQ(CGImageGetBytesPerRow(image), 16u);
  EXPECT_EQ(CGImageGetBytes(image)[0], 0x11);
  EXPECT_EQ(CGImageRetain(image), image);
  CGImageRelease(image);
  CGImageRelease(image);
  CGContextRelease(context);
  EXPECT_EQ(CGBitmapContextCreateImage(nullptr), nullptr);
}

}  // namespace
