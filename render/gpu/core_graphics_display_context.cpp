// render/gpu/core_graphics_display_context.cpp: memory canvases on request,
// the memory back canvas and its presentation.
#include "render/gpu/core_graphics_display_context.h"

#include "platform/host/core_animation.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/render_view.h"

namespace {

constexpr std::uint32_t kCoreGraphicsBackCanvasFlags = kCanvasRenderTarget | kCanvasBackBuffer | kCanvasMemory;

}  // namespace

// The caller gets either a canvas whose bitmap context exists or null: one whose context fails is
// deleted here and never handed out.
Canvas* ZRDisplayContext::createCanvas(std::int32_t canvasWidth, std::int32_t canvasHeight, std::int32_t pixelFormat,
                                       std::uint32_t canvasFlags) {
  if ((canvasFlags & kCanvasMemory) == 0) return nullptr;
  auto* canvas = new ZRCoreGraphicsCanvas(view, canvasWidth, canvasHeight, pixelFormat, canvasFlags);
  if (canvas->createBitmapContext()) return canvas;
  delete canvas;
  return nullptr;
}

// Only the canvas object is made here. It has no pixels, and so is not valid, until resize or
// restoreResources calls createBitmapContext.
ZRCoreGraphicsDisplayContext::ZRCoreGraphicsDisplayContext(RenderView* view, std::int32_t width,
                                                           std::int32_t height, std::int32_t pixelFormat)
    : ZRDisplayContext(view),
      backCanvas(new ZRCoreGraphicsCanvas(view, width, height, pixelFormat, kCoreGraphicsBackCanvasFlags)) {}

ZRCoreGraphicsDisplayContext::~ZRCoreGraphicsDisplayContext() { delete backCanvas; }

Canvas* ZRCoreGraphicsDisplayContext::getBackCanvas() { return backCanvas; }

bool ZRCoreGraphicsDisplayContext::resize(std::int32_t newWidth, std::int32_t newHeight) {
  // Read before the delete below. A 16-bit canvas that already had a context reports 5-5-5 by now,
  // so its replacement starts in that format. Pointers obtained from getBackCanvas before a resize
  // dangle afterwards.
  const std::int32_t format = backCanvas != nullptr ? backCanvas->pixelFormat : kCanvasArgb32Premultiplied;
  delete backCanvas;
  backCanvas = new ZRCoreGraphicsCanvas(view, newWidth, newHeight, format, kCoreGraphicsBackCanvasFlags);
  // On failure the new canvas stays in place without a context, so restoreResources can try again
  // at the new size.
  return backCanvas->createBitmapContext();
}

void ZRCoreGraphicsDisplayContext::present() {
  RenderPlayer* player = view != nullptr ? view->renderPlayer() : nullptr;
  if (player == nullptr) return;
  // This only marks the layer; the system redraws it later, so the canvas must still hold the
  // frame after present returns.
  if (CALayer* layer = player->stageViewLayer()) layer->setNeedsDisplay();
}

void ZRCoreGraphicsDisplayContext::releaseResources() {
  // Only the context goes; the pixel memory stays allocated until restoreResources replaces it.
  if (backCanvas != nullptr) backCanvas->releaseBitmapContext();
}

bool ZRCoreGraphicsDisplayContext::restoreResources() {
  return backCanvas != nullptr && backCanvas->createBitmapContext();
}
