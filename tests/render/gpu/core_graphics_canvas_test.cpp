// Memory canvases and the memory display contexts: row bytes and white pixel
// memory, the 16-bit format, canvases on request, resizing and presenting.
#include "render/gpu/core_graphics_canvas.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/host/core_animation.h"
#include "render/gpu/core_graphics_display_context.h"
#include "tests/render/render_test_support.h"

namespace {

using render_test::FakePlayer;
using render_test::FakeView;

TEST(CoreGraphicsCanvasTest, BitmapContextLayout) {
  struct Case {
    const char* name;
    std::int32_t width, height, format;
    bool made;
    std::int32_t rowBytes, formatAfter;
  };
  // Row bytes come out as the width rounded up to 16 pixels, times the pixel size: 10 pixels of 4
  // bytes take 64, 17 take 32 x 4 = 128, and 10 pixels of 2 bytes take 32.
  const Case cases[] = {
      {"argb32_ten_wide", 10, 10, kCanvasArgb32Premultiplied, true, 64, kCanvasArgb32Premultiplied},
      {"opaque32_sixteen_wide", 16, 2, kCanvasRgb32Opaque, true, 64, kCanvasRgb32Opaque},
      {"argb32_seventeen_wide", 17, 1, kCanvasArgb32Premultiplied, true, 128, kCanvasArgb32Premultiplied},
      {"rgb565_becomes_555", 10, 3, kCanvasRgb565, true, 32, kCanvasRgb555},
      {"rgb555", 1, 1, kCanvasRgb555, true, 32, kCanvasRgb555},
      {"gray8_refused", 10, 10, kCanvasGray8, false, 0, kCanvasGray8},
      {"rgb24_refused", 10, 10, kCanvasRgb24, false, 0, kCanvasRgb24},
      {"empty_refused", 0, 10, kCanvasArgb32Premultiplied, false, 0, kCanvasArgb32Premultiplied},
      {"negative_refused", 10, -1, kCanvasArgb32Premultiplied, false, 0, kCanvasArgb32Premultiplied},
  };
  for (const Case& c : cases) {
    ZRCoreGraphicsCanvas canvas(nullptr, c.width, c.height, c.format, kCanvasMemory);
    EXPECT_EQ(canvas.createBitmapContext(), c.made) << c.name;
    EXPECT_EQ(canvas.pixelFormat, c.formatAfter) << c.name;
    // The format is compared before this skip, since a refused canvas must keep the one it was
    // given. The zero row bytes of the refused cases are not compared.
    if (!c.made) continue;
    EXPECT_EQ(canvas.rowBytes, c.rowBytes) << c.name;
    EXPECT_TRUE(canvas.isValid()) << c.name;
    EXPECT_EQ(CGBitmapContextGetData(canvas.cgContext), canvas.pixels) << c.name;
  }
}

TEST(CoreGraphicsCanvasTest, PixelMemoryIsWhiteWithSlackAndOutlivesTheContext) {
  ZRCoreGraphicsCanvas canvas(nullptr, 10, 10, kCanvasArgb32Premultiplied, kCanvasMemory);
  ASSERT_TRUE(canvas.createBitmapContext());
  // Ten rows of 64 bytes plus 4096 bytes of slack, 4736 in all. The row padding and the slack must
  // be white too, so every byte is checked.
  const std::size_t size = 64 * 10 + 4096;
  for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(canvas.pixelMemory[i], 0xFF) << i;
  ASSERT_TRUE(canvas.lock());
  // Any value but the 0xFF fill would do: it tells kept memory from refilled memory in the checks
  // below.
  canvas.getBaseAddress()[0] = 0x12;
  canvas.unlock(true);
  canvas.releaseBitmapContext();
  EXPECT_EQ(canvas.cgContext, nullptr);
  EXPECT_EQ(canvas.pixels[0], 0x12);  // pixels stay until a new context
  ASSERT_TRUE(canvas.createBitmapContext());
  EXPECT_EQ(canvas.pixels[0], 0xFF);
}

TEST(CoreGraphicsDisplayContextTest, CanvasesOnlyOnRequestForMemory) {
  FakeView view;
  ZRDisplayContext plain(&view);
  EXPECT_EQ(plain.getBackCanvas(), nullptr);
  EXPECT_EQ(plain.getKind(), DisplayContext::kKindMemory);
  EXPECT_EQ(plain.createCanvas(8, 8, kCanvasArgb32Premultiplied, kCanvasRenderTarget), nullptr);
  EXPECT_EQ(plain.createCanvas(8, 8, kCanvasGray8, kCanvasMemory), nullptr);
  // The caller owns the canvas it gets. Asking for 565 yields 555, so code that writes pixels must
  // read the format back from the canvas.
  std::unique_ptr<Canvas> canvas(plain.createCanvas(8, 8, kCanvasRgb565, kCanvasMemory));
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->pixelFormat, kCanvasRgb555);
  EXPECT_EQ(canvas->flags, std::uint32_t(kCanvasMemory));
  EXPECT_EQ(canvas->view, &view);
}

// Counts the redraws that presenting asks of the layer.
class RecordingLayerDelegate : public CALayerDelegate {
 public:
  void displayLayer(CALayer* layer) override { ++redraws; }
  int redraws = 0;
};

TEST(CoreGraphicsDisplayContextTest, BackCanvasRestoreResizeAndPresent) {
  FakePlayer player;
  CALayer layer;
  RecordingLayerDelegate delegate;
  layer.delegate = &delegate;
  player.layer = &layer;
  FakeView view;
  view.player = &player;
  ZRCoreGraphicsDisplayContext context(&view, 20, 10, kCanvasArgb32Premultiplied);
  Canvas* first = context.getBackCanvas();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->flags, 0x4900u);
  EXPECT_FALSE(first->isValid());  // no bitmap context before the first restore
  ASSERT_TRUE(context.restoreResources());
  EXPECT_TRUE(first->isValid());
  context.present();
  // Both ways of presenting lead to one redraw each, even with zero arguments here.
  context.presentRegion(0, 0);
  EXPECT_EQ(delegate.redraws, 2);

  // Marks the old pixels, so that 0xFF after the resize proves fresh memory. The pointer in first
  // is not used past that resize, because the context has replaced its canvas by then.
  first->pixels[0] = 0;
  ASSERT_TRUE(context.resize(20, 10));  // same size: still a new canvas
  Canvas* second = context.getBackCanvas();
  EXPECT_EQ(second->width, 20);
  EXPECT_EQ(second->pixels[0], 0xFF);
  EXPECT_EQ(second->pixelFormat, kCanvasArgb32Premultiplied);
  // Releasing drops the bitmap context but keeps the canvas object, so second can still be read,
  // and a later restore succeeds.
  context.releaseResources();
  EXPECT_EQ(static_cast<ZRCanvas*>(second)->cgContext, nullptr);
  EXPECT_TRUE(context.restoreResources());
}

}  // namespace
