// render/gpu/core_graphics_canvas.h: memory canvases, whose pixels live in
// ordinary memory wrapped by a 2D graphics bitmap context: ZRCanvas (the
// context) and ZRCoreGraphicsCanvas (the pixel memory it wraps). They are the
// canvases of the memory display context, the canvases the GL display context
// makes when a GPU canvas cannot be had, and the part of a GL canvas that
// carries the canvas fields. Pixels persist across locks. Main thread only.
#pragma once

#include <cstdint>

#include "platform/host/core_graphics.h"
#include "render/gpu/canvas.h"

class ZRCanvas : public Canvas {
 public:
  using Canvas::Canvas;
  ~ZRCanvas() override;  // releases the bitmap context

  [[nodiscard]] bool isValid() const override { return pixels != nullptr; }
  virtual void spareHook2() {}
  // Makes the bitmap context over the canvas's pixels; true on success.
  virtual bool createBitmapContext() { return true; }
  // Releases the context; the pixels stay.
  virtual void releaseBitmapContext();

  CGContextRef cgContext = nullptr;  // owned
};

class ZRCoreGraphicsCanvas : public ZRCanvas {
 public:
  using ZRCanvas::ZRCanvas;
  ~ZRCoreGraphicsCanvas() override;  // frees the pixel memory

  // Row bytes cover the width rounded up to 16 pixels; 24-bit formats take
  // 4 bytes a pixel, 16-bit formats become format 4 (5-5-5). New white pixel
  // memory replaces the old. False when the layout is refused (formats below
  // 16 bits, 24 bits, an empty or negative size).
  bool createBitmapContext() override;
  // Frees any earlier block, then allocates height times row bytes plus 4096
  // bytes, every byte 0xFF (opaque white in both 32-bit formats). Aborts the
  // operation rather than failing (the unmanaged allocator's protocol).
  virtual std::uint8_t* allocatePixels(std::int32_t pixelWidth, std::int32_t pixelHeight, std::int32_t bitsPerPixel,
                                       std::int32_t bytesPerRow);

  std::uint8_t* pixelMemory = nullptr;  // owned (Vxgc::systemAlloc)
};
