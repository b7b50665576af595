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

class Canvas;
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

// The rasteriser's blend state record: a MATRIX, a ColorTransform, then the
// clip-layer list (blend_state_record.h).
struct RBlendState;
// A 3D display object's projected quad.
class Surface3D;

// GPU compositing of a canvas: drawing onto its render target with the blend
// modes GL can express, fills, clears, scrolling and read-back. The defaults
// are those of a canvas that composites nothing; the GL canvas implements
// them (opengles_canvas.h). Rectangles are in the canvas's pixels.
class IGPUCompositing {
 public:
  virtual ~IGPUCompositing() = default;
  // Blending and texture environment for a blend mode and colour transform;
  // the first argument is unused by the GL canvas.
  virtual void setBlendState(std::int32_t unused, const RBlendState* record, const ColorTransform* transform,
                             std::int32_t blendMode) {}
  // Copies a rectangle of the render target into the scratch texture.
  virtual void copyBackBuffer(const SRECT& rect) {}
  [[nodiscard]] virtual bool isBlendModeUnsupported(std::int32_t blendMode) { return blendMode == 1; }
  virtual void spareCompositingHook() {}
  // Clears the render target (within the clip in force) to a colour.
  virtual bool clear(const SRECT* rect, std::uint32_t argb) { return false; }
  // Composites the content texture over the destination (none: the locked
  // rectangle) cut by the clip, moved by (dx, dy).
  virtual bool blitTexture(const SRECT* destination, const SRECT* clip, const RBlendState* record, bool blend,
                           std::int32_t dx, std::int32_t dy) {
    return false;
  }
  virtual bool blitSurface(const SRECT& source, const SRECT& destination, Canvas* sourceCanvas,
                           const RBlendState* record) {
    return false;
  }
  virtual bool drawCanvasTransformed(Canvas* sourceCanvas, const RBlendState* record, const SRECT* clip) {
    return false;
  }
  virtual bool fillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t argb,
                        const RBlendState* record) {
    return false;
  }
  virtual bool blitText(const SRECT& rect, std::uint32_t argb, bool useDestination) { return false; }
  virtual bool fillRectWithBorder(const SRECT& rect, std::uint32_t borderArgb, std::uint32_t backgroundArgb,
                                  std::int32_t borderWidth, bool drawBackground) {
    return false;
  }
  [[nodiscard]] virtual bool spareCompositingQuery() { return false; }
  // Uploads a rectangle of another canvas into the content texture at (x, y).
  virtual void uploadFromCanvas(Canvas* sourceCanvas, const SRECT& rect, std::int32_t x, std::int32_t y) {}
  virtual void markContentRedrawn() { contentLost = false; }
  // Makes this canvas the render target with a mode and an optional clip.
  virtual bool beginRender(std::int32_t mode, const SRECT* clip) = 0;
  // Reads a rectangle as R, G, B, A bytes, rows in the order read.
  virtual bool readPixels(void* destination, std::int32_t stride, std::int32_t x, std::int32_t y,
                          std::int32_t width, std::int32_t height) {
    return false;
  }
  // Moves the content spanned by (0, 0) and (cornerX, cornerY) by (dx, dy).
  virtual bool scroll(std::int32_t dx, std::int32_t dy, std::int32_t cornerY, std::int32_t cornerX) { return false; }
  [[nodiscard]] virtual bool canBlend(const ColorTransform* transform, std::int32_t blendMode) { return false; }

  bool contentLost = true;   // the texture must be redrawn whole
  float spare1 = 0.0f;       // unused by the GL canvas
  float spare2 = 0.0f;
  std::int32_t mode = 0;     // the mode of the last beginRender
  std::int32_t busyCount = 0;  // nested uses as a blend surface; non-zero hides the interface
};

class IGPUBlendTexture {
 public:
  virtual ~IGPUBlendTexture() = default;
  [[nodiscard]] virtual std::int32_t spareBlendQuery() { return 0; }
  virtual void spareBlendHook1() {}
  virtual void spareBlendHook2() {}
  // The content texture's coordinate scales (1 / texture size).
  virtual void getTexCoordScale(float& scaleS, float& scaleT) {
    scaleS = 0.0f;
    scaleT = 0.0f;
  }
};

class IGPUThreeD {
 public:
  virtual ~IGPUThreeD() = default;
  // Draws a projected 3D quad; false when it cannot.
  virtual bool drawQuad3D(Surface3D* surface, const RBlendState* record) { return false; }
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
