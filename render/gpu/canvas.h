// render/gpu/canvas.h: Canvas, the rectangle of pixels every render lands in
// (plain memory or a GPU texture, by the concrete class), with the lock
// protocol for pixel access: lock, read the base address and row bytes, work
// inside lockedRect, unlock. Lock counts and locked rectangles of all
// canvases are guarded by one process-wide spin lock, under which the
// lockPixels and unlockPixels hooks run. Also the interfaces through which
// the rasteriser asks a GPU canvas to composite (operations of the GL canvas).
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/bitmap/bitmap_cache.h"

class RenderPlayer;
class RenderView;
class SBitmapCore;

// Canvas and rasteriser-target pixel formats.
enum CanvasPixelFormat : std::int32_t {
  kCanvasGray8 = 3,
  kCanvasRgb555 = 4,               // red 10-14, green 5-9, blue 0-4
  kCanvasRgb565 = 5,               // red 11-15, green 5-10, blue 0-4
  kCanvasRgb24 = 6,                // bytes blue, green, red
  kCanvasRgb32Opaque = 7,          // 0xFFRRGGBB (alpha byte ignored)
  kCanvasArgb32Premultiplied = 8,  // 0xAARRGGBB premultiplied
};

// Bits per pixel of formats 0..10; 0 for any other value.
[[nodiscard]] std::int32_t canvasBitsPerPixel(std::int32_t format);

// Creation flags (Canvas::flags).
enum CanvasFlags : std::uint32_t {
  kCanvasNoPixelCopy = 0x10,    // GPU canvas without a pixel copy of its own
  kCanvasMemory = 0x100,        // a memory canvas even on the GPU context
  kCanvasBackBuffer = 0x800,    // the window's back buffer
  kCanvasTextureOnly = 0x2000,  // drawn from its content texture, no framebuffer
  kCanvasRenderTarget = 0x4000, // has a framebuffer
};

// GPU compositing of a canvas. Its drawing operations belong to the GL
// canvas; the context hands it targets through beginRender.
class IGPUCompositing {
 public:
  virtual ~IGPUCompositing() = default;
  // Starts drawing into this target with a mode and an optional clip.
  virtual void beginRender(std::int32_t mode, const SRECT* clip) = 0;

  bool contentLost = true;   // the texture must be redrawn whole
  float spare1 = 0.0f;       // unused by the GL canvas
  float spare2 = 0.0f;
  std::int32_t mode = 0;     // the mode of the last beginRender
  std::int32_t busyCount = 0;  // nested uses as a blend surface; non-zero hides the interface
};

class IGPUBlendTexture {
 public:
  virtual ~IGPUBlendTexture() = default;
};

class IGPUThreeD {
 public:
  virtual ~IGPUThreeD() = default;
};

class Canvas {
 public:
  // id comes from a process-wide counter; the player is copied from the view.
  Canvas(RenderView* view, std::int32_t width, std::int32_t height, std::int32_t pixelFormat, std::uint32_t flags);
  // Destroys the counter item with the canvas.
  virtual ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  [[nodiscard]] virtual std::int32_t spareQuery1() const { return 0; }
  // Bytes of pixel memory.
  [[nodiscard]] virtual std::uint64_t getByteSize() const;
  [[nodiscard]] virtual std::int32_t spareQuery2() const { return 0; }
  [[nodiscard]] virtual bool isValid() const = 0;
  [[nodiscard]] virtual bool isBottomUp() const { return false; }
  // False where pixels exist only while locked.
  [[nodiscard]] virtual bool hasDirectPixels() const { return true; }
  virtual void spareHook() {}
  // Describes the whole canvas as a bitmap view (base address, format 4 for
  // the 16-bit formats else 5, row bytes; bottom-up canvases from their last
  // row with negative row bytes). False when it cannot be locked. Valid only
  // where memory outlives the lock.
  virtual bool getBitmapInfo(SBitmapCore& bitmap);
  // Hooks of the first lock and the last unlock, run under the spin lock.
  // lockPixels makes pixels and rowBytes valid for lockedRect.
  virtual bool lockPixels() { return pixels != nullptr; }
  virtual void unlockPixels(bool changed) {}
  // 0 lets cached surfaces copy a cache without opaque background straight in.
  [[nodiscard]] virtual std::int32_t spareQuery3() const { return 0; }
  [[nodiscard]] virtual IGPUCompositing* getGPUCompositing() { return nullptr; }
  [[nodiscard]] virtual IGPUBlendTexture* getBlendTexture() { return nullptr; }
  [[nodiscard]] virtual IGPUThreeD* getThreeD() { return nullptr; }

  // Locks the rectangle clamped to the canvas (the whole canvas when null).
  // A nested lock succeeds and keeps the first rectangle. Fails, leaving the
  // count at 0, when the clamped rectangle is empty or no pixels come.
  [[nodiscard]] bool lock(const SRECT* rect = nullptr);
  // The last unlock calls unlockPixels. An unlock without a lock is refused
  // (false) rather than driving the count below zero.
  bool unlock(bool changed);
  // pixels while locked, else null.
  [[nodiscard]] std::uint8_t* getBaseAddress();
  [[nodiscard]] std::int32_t getRowBytes() const { return rowBytes; }
  // Zeroes the rectangle (the whole canvas when null); formats below 8 bits
  // per pixel are left alone.
  void clearRect(const SRECT* rect = nullptr);

  std::int32_t id;
  std::int32_t height;
  std::int32_t width;
  std::int32_t pixelFormat;
  RenderView* view;
  RenderPlayer* player;
  std::uint32_t flags;
  std::uint8_t* pixels = nullptr;    // pixel (0, 0) while memory is available
  std::int32_t rowBytes = 0;
  SRECT lockedRect = {0, 0, 0, 0};
  std::int32_t lockCount = 0;
  BitmapCacheItem* counterItem = nullptr;  // owned: accounts the memory in the bitmap cache
};
