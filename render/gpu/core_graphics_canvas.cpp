// render/gpu/core_graphics_canvas.cpp: bitmap contexts and pixel memory of
// memory canvases.
#include "render/gpu/core_graphics_canvas.h"

#include <cstring>

#include "gc/system_alloc.h"

// CGContextRelease ignores null, so a canvas that never got a context can be destroyed too.
ZRCanvas::~ZRCanvas() { CGContextRelease(cgContext); }

void ZRCanvas::releaseBitmapContext() {
  CGContextRelease(cgContext);
  // Nulled so that neither the destructor nor a later createBitmapContext releases the same
  // context twice.
  cgContext = nullptr;
}

ZRCoreGraphicsCanvas::~ZRCoreGraphicsCanvas() { Vxgc::systemFree(pixelMemory); }

bool ZRCoreGraphicsCanvas::createBitmapContext() {
  const std::int32_t bitsPerPixel = canvasBitsPerPixel(pixelFormat);
  // Sizes come from callers that checked them against the player's limits;
  // an empty or negative one is refused before any memory is taken.
  if (width <= 0 || height <= 0 || bitsPerPixel == 0) return false;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // Rounds the width up to a multiple of 16: 100 pixels become 112, or 448 bytes a row at 4 bytes
  // each. The 64-bit arithmetic keeps the product exact until the INT32_MAX check below.
  const std::int64_t rowPixels = (std::int64_t(width) + 15) / 16 * 16;
  std::int64_t bytesPerPixel = bitsPerPixel / 8;
  std::size_t bitsPerComponent = 8;
  if (bitsPerPixel == 24) {
    bytesPerPixel = 4;
  } else if (bitsPerPixel == 16) {
    // A 5-6-5 canvas changes its own format here, because the context is made with 5 bits per
    // component and later readers of pixelFormat must see that layout.
    pixelFormat = kCanvasRgb555;
    bytesPerPixel = 2;
    bitsPerComponent = 5;
  }
  const std::int64_t bytesPerRow = rowPixels * bytesPerPixel;
  if (bytesPerRow > INT32_MAX) {
    CGColorSpaceRelease(space);
    return false;
  }
  std::uint32_t layout = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little;
  if (pixelFormat == kCanvasRgb32Opaque) layout = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little;
  if (pixelFormat == kCanvasArgb32Premultiplied) layout = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
  rowBytes = std::int32_t(bytesPerRow);
  pixels = allocatePixels(width, height, bitsPerPixel, rowBytes);
  // On a repeated call the earlier context still wraps the block that allocatePixels has just
  // freed, so it goes before the new one is made.
  CGContextRelease(cgContext);
  cgContext = CGBitmapContextCreate(pixels, std::size_t(width), std::size_t(height), bitsPerComponent,
                                    std::size_t(rowBytes), space, layout);
  CGColorSpaceRelease(space);
  return cgContext != nullptr;
}

std::uint8_t* ZRCoreGraphicsCanvas::allocatePixels(std::int32_t pixelWidth, std::int32_t pixelHeight,
                                                   std::int32_t bitsPerPixel, std::int32_t bytesPerRow) {
  Vxgc::systemFree(pixelMemory);
  pixelMemory = nullptr;
  // For 100 by 50 pixels at 32 bits this is 50 * 448 + 4096 = 26496 bytes; the extra 4096 lie
  // after the last row.
  const std::size_t size = std::size_t(pixelHeight) * std::size_t(bytesPerRow) + 4096;
  pixelMemory = static_cast<std::uint8_t*>(Vxgc::systemAlloc(size, 0));
  std::memset(pixelMemory, 0xFF, size);
  return pixelMemory;
}
