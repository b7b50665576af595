// platform/host/core_graphics.cpp: colour spaces, bitmap contexts and images.
#include "platform/host/core_graphics.h"

#include <vector>

struct CGColorSpace {
  int references = 1;
};

struct CGContext {
  int references = 1;
  void* data;
  std::size_t width, height, bitsPerComponent, bitsPerPixel, bytesPerRow;
  std::uint32_t bitmapInfo;
};

struct CGImage {
  int references = 1;
  std::size_t width, height, bitsPerPixel, bytesPerRow;
  std::uint32_t bitmapInfo;
  std::vector<std::uint8_t> bytes;
};

namespace {

// Bits per pixel of a supported layout, 0 for a refused one.
std::size_t cgSupportedBitsPerPixel(std::size_t bitsPerComponent, std::uint32_t bitmapInfo) {
  const std::uint32_t alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
  const std::uint32_t order = bitmapInfo & kCGBitmapByteOrderMask;
  if ((bitmapInfo & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask)) != 0) return 0;
  if (bitsPerComponent == 8 && (alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaNoneSkipFirst) &&
      (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Little))
    return 32;
  if (bitsPerComponent == 5 && alpha == kCGImageAlphaNoneSkipFirst && order == kCGBitmapByteOrder16Little) return 16;
  return 0;
}

}  // namespace

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new CGColorSpace; }

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space != nullptr && --space->references == 0) delete space;
}

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, CGColorSpaceRef space, std::uint32_t bitmapInfo) {
  const std::size_t bitsPerPixel = cgSupportedBitsPerPixel(bitsPerComponent, bitmapInfo);
  if (bitsPerPixel == 0 || space == nullptr || data == nullptr || width == 0 || height == 0) return nullptr;
  if (width > bytesPerRow / (bitsPerPixel / 8)) return nullptr;
  return new CGContext{1, data, width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, bitmapInfo};
}

CGContextRef CGContextRetain(CGContextRef context) {
  if (context != nullptr) ++context->references;
  return context;
}

void CGContextRelease(CGContextRef context) {
  if (context != nullptr && --context->references == 0) delete context;
}

void* CGBitmapContextGetData(CGContextRef context) { return context->data; }
std::size_t CGBitmapContextGetWidth(CGContextRef context) { return context->width; }
std::size_t CGBitmapContextGetHeight(CGContextRef context) { return context->height; }
std::size_t CGBitmapContextGetBytesPerRow(CGContextRef context) { return context->bytesPerRow; }
std::size_t CGBitmapContextGetBitsPerPixel(CGContextRef context) { return context->bitsPerPixel; }
std::uint32_t CGBitmapContextGetBitmapInfo(CGContextRef context) { return context->bitmapInfo; }

CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
  if (context == nullptr) return nullptr;
  auto* image = new CGImage{1, context->width, context->height, context->bitsPerPixel, context->bytesPerRow,
                            context->bitmapInfo, {}};
  const auto* first = static_cast<const std::uint8_t*>(context->data);
  image->bytes.assign(first, first + context->bytesPerRow * context->height);
  return image;
}

CGImageRef CGImageRetain(CGImageRef image) {
  if (image != nullptr) ++image->references;
  return image;
}

void CGImageRelease(CGImageRef image) {
  if (image != nullptr && --image->references == 0) delete image;
}

std::size_t CGImageGetWidth(CGImageRef image) { return image->width; }
std::size_t CGImageGetHeight(CGImageRef image) { return image->height; }
std::size_t CGImageGetBytesPerRow(CGImageRef image) { return image->bytesPerRow; }
std::size_t CGImageGetBitsPerPixel(CGImageRef image) { return image->bitsPerPixel; }
std::uint32_t CGImageGetBitmapInfo(CGImageRef image) { return image->bitmapInfo; }
const std::uint8_t* CGImageGetBytes(CGImageRef image) { return image->bytes.data(); }
