// render/gpu/core_graphics_display_context.h: the display contexts of memory
// rendering. ZRDisplayContext answers for a view without a back canvas of its
// own and makes memory canvases on request; ZRCoreGraphicsDisplayContext
// owns a memory back canvas and presents it by asking the stage view's layer
// to redraw (the stage view then shows an image of the canvas's bitmap
// context). Main thread only.
#pragma once

#include <cstdint>

#include "render/gpu/display_context.h"

class ZRCoreGraphicsCanvas;

class ZRDisplayContext : public DisplayContext {
 public:
  using DisplayContext::DisplayContext;

  [[nodiscard]] Canvas* getBackCanvas() override { return nullptr; }
  [[nodiscard]] std::int32_t getKind() const override { return kKindMemory; }
  bool resize(std::int32_t newWidth, std::int32_t newHeight) override { return false; }
  void presentRegion(std::int32_t first, std::int32_t second) override { present(); }
  void present() override {}
  // Only with kCanvasMemory: a memory canvas with its bitmap context, or
  // null when that fails. Without the flag null (the view's client makes it).
  [[nodiscard]] Canvas* createCanvas(std::int32_t canvasWidth, std::int32_t canvasHeight, std::int32_t pixelFormat,
                                     std::uint32_t canvasFlags) override;
  void releaseResources() override {}
  bool restoreResources() override { return true; }
};

class ZRCoreGraphicsDisplayContext : public ZRDisplayContext {
 public:
  // The back canvas (flags 0x4900) gets its bitmap context at the first
  // restoreResources.
  ZRCoreGraphicsDisplayContext(RenderView* view, std::int32_t width, std::int32_t height, std::int32_t pixelFormat);
  ~ZRCoreGraphicsDisplayContext() override;

  [[nodiscard]] Canvas* getBackCanvas() override;
  // Always a new back canvas, also for an unchanged size, in the old one's
  // pixel format; its pixels start white. False when its context fails.
  bool resize(std::int32_t newWidth, std::int32_t newHeight) override;
  // Asks the stage view's layer to redraw.
  void present() override;
  void releaseResources() override;
  // Makes the back canvas's bitmap context again over fresh white pixels.
  bool restoreResources() override;

  ZRCoreGraphicsCanvas* backCanvas;  // owned
};
