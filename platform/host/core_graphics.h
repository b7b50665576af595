// platform/host/core_graphics.h: the host's stand-in for the phone's 2D
// graphics library, reduced to what memory canvases use: the device RGB
// colour space, bitmap contexts over caller memory, and images made of them.
// Objects are reference counted (Create gives one reference, Release drops
// one). A bitmap context never owns its pixels; an image owns a copy.
// Drawing into a context is done by the renderer, not here.
#pragma once

#include <cstddef>
#include <cstdint>

struct CGColorSpace;
struct CGContext;
struct CGImage;
using CGColorSpaceRef = CGColorSpace*;
using CGContextRef = CGContext*;
using CGImageRef = CGImage*;

// Alpha layout (low five bits of a bitmap-info word).
inline constexpr std::uint32_t kCGImageAlphaNone = 0;
inline constexpr std::uint32_t kCGImageAlphaPremultipliedLast = 1;
inline constexpr std::uint32_t kCGImageAlphaPremultipliedFirst = 2;
inline constexpr std::uint32_t kCGImageAlphaLast = 3;
inline constexpr std::uint32_t kCGImageAlphaFirst = 4;
inline constexpr std::uint32_t kCGImageAlphaNoneSkipLast = 5;
inline constexpr std::uint32_t kCGImageAlphaNoneSkipFirst = 6;
inline constexpr std::uint32_t kCGBitmapAlphaInfoMask = 0x1F;
// Byte order of a bitmap-info word.
inline constexpr std::uint32_t kCGBitmapByteOrderDefault = 0;
inline constexpr std::uint32_t kCGBitmapByteOrder16Little = 0x1000;
inline constexpr std::uint32_t kCGBitmapByteOrder32Little = 0x2000;
inline constexpr std::uint32_t kCGBitmapByteOrder16Big = 0x3000;
inline constexpr std::uint32_t kCGBitmapByteOrder32Big = 0x4000;
inline constexpr std::uint32_t kCGBitmapByteOrderMask = 0x7000;

[[nodiscard]] CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
void CGColorSpaceRelease(CGColorSpaceRef space);

// A context over `data` (rows of `bytesPerRow`). Null (refused) unless the
// layout is one the host supports: 8 bits per component in 32-bit pixels
// with the alpha first (premultiplied or skipped) in the default or 32-bit
// little-endian order, or 5 bits per component in 16-bit pixels with the
// alpha skipped in the 16-bit little-endian order; an RGB colour space; a
// non-empty size; rows long enough for the width; and pixel data.
[[nodiscard]] CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                                 std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                                 CGColorSpaceRef space, std::uint32_t bitmapInfo);
CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);  // null is allowed
[[nodiscard]] void* CGBitmapContextGetData(CGContextRef context);
[[nodiscard]] std::size_t CGBitmapContextGetWidth(CGContextRef context);
[[nodiscard]] std::size_t CGBitmapContextGetHeight(CGContextRef context);
[[nodiscard]] std::size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
[[nodiscard]] std::size_t CGBitmapContextGetBitsPerPixel(CGContextRef context);
[[nodiscard]] std::uint32_t CGBitmapContextGetBitmapInfo(CGContextRef context);

// An image holding a copy of the context's pixels as they are now; null for
// a null context.
[[nodiscard]] CGImageRef CGBitmapContextCreateImage(CGContextRef context);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);  // null is allowed
[[nodiscard]] std::size_t CGImageGetWidth(CGImageRef image);
[[nodiscard]] std::size_t CGImageGetHeight(CGImageRef image);
[[nodiscard]] std::size_t CGImageGetBytesPerRow(CGImageRef image);
[[nodiscard]] std::size_t CGImageGetBitsPerPixel(CGImageRef image);
[[nodiscard]] std::uint32_t CGImageGetBitmapInfo(CGImageRef image);
// The image's pixel bytes (height rows of bytes-per-row each).
[[nodiscard]] const std::uint8_t* CGImageGetBytes(CGImageRef image);
