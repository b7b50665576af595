// The GPU path on Mesa's software GL: GL canvases with their textures and
// framebuffers, uploads of locked rectangles, the display context's frames,
// presenting, release and restore, the memory fallback, and the compositing
// operations (blend modes, fills, borders, scrolling) checked by read-back,
// and the GPU's blending of rasteriser output against the software
// rasteriser's on the same scene.
#include "render/gpu/opengles_canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/host/core_animation.h"
#include "render/gpu/blend_state_record.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/gpu/opengles_display_context.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"
#include "tests/platform/host/gl_test_support.h"
#include "tests/render/gl_view_test_support.h"
#include "tests/render/raster/raster_test_support.h"
#include "tests/render/render_test_support.h"

namespace {

using render_test::FakePlayer;
using Rgba = std::array<std::uint8_t, 4>;

constexpr std::int32_t kWindowWidth = 32;
constexpr std::int32_t kWindowHeight = 16;

class OpenGLESCanvasTest : public render_test::GLViewTest {
 protected:
  OpenGLESCanvasTest() : GLViewTest(kWindowWidth, kWindowHeight) {}
  void SetUp() override {
    GLViewTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    display = std::make_unique<OpenGLESDisplayContext>(&view, kWindowWidth, kWindowHeight);
    ASSERT_TRUE(display->restoreResources());
  }
  void TearDown() override {
    canvases.clear();
    display.reset();
    GLViewTest::TearDown();
  }

  // A GPU canvas of the display context (render target unless told).
  OpenGLESCanvas* makeCanvas(std::int32_t width, std::int32_t height, std::uint32_t flags = kCanvasRenderTarget) {
    Canvas* canvas = display->createCanvas(width, height, kCanvasArgb32Premultiplied, flags);
    canvases.emplace_back(canvas);
    return dynamic_cast<OpenGLESCanvas*>(canvas);
  }
  // A render-target canvas made the target and cleared to transparent.
  OpenGLESCanvas* makeClearedTarget(std::int32_t width, std::int32_t height) {
    OpenGLESCanvas* canvas = makeCanvas(width, height);
    if (canvas == nullptr) return nullptr;
    target(canvas);
    return canvas->clear(nullptr, 0) ? canvas : nullptr;
  }
  // Writes one premultiplied word 0xAARRGGBB over a rectangle through the lock.
  static void fillThroughLock(OpenGLESCanvas* canvas, const SRECT& rect, std::uint32_t word) {
    ASSERT_TRUE(canvas->lock(&rect));
    std::uint8_t* base = canvas->getBaseAddress();
    for (std::int32_t y = rect.ymin; y < rect.ymax; ++y) {
      for (std::int32_t x = rect.xmin; x < rect.xmax; ++x)
        *reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t(y) * canvas->rowBytes + x * 4) = word;
    }
    canvas->unlock(true);
  }
  void target(OpenGLESCanvas* canvas) {
    display->setTarget(canvas, 0, nullptr);
    display->applyTarget(true);
  }
  // Copies the whole content texture onto the canvas's framebuffer.
  void showContent(OpenGLESCanvas* canvas) {
    target(canvas);
    const SRECT whole = {0, canvas->width, 0, canvas->height};
    ASSERT_TRUE(canvas->blitTexture(&whole, nullptr, nullptr, false, 0, 0));
  }
  static std::vector<std::uint8_t> readAll(OpenGLESCanvas* canvas) {
    std::vector<std::uint8_t> bytes(std::size_t(canvas->width) * canvas->height * 4);
    EXPECT_TRUE(canvas->readPixels(bytes.data(), canvas->width * 4, 0, 0, canvas->width, canvas->height));
    return bytes;
  }
  static Rgba at(const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t x, std::int32_t y) {
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }

  FakePlayer& player = renderPlayer;
  std::unique_ptr<OpenGLESDisplayContext> display;
  std::vector<std::unique_ptr<Canvas>> canvases;  // deleted before the context
};

TEST_F(OpenGLESCanvasTest, SmokeBgraContentDrawnIntoAFramebufferAndReadBack) {
  OpenGLESCanvas* canvas = makeCanvas(100, 5);
  ASSERT_NE(canvas, nullptr);
  EXPECT_TRUE(canvas->isValid());
  EXPECT_NE(canvas->framebuffer, 0u);
  EXPECT_NE(canvas->renderTexture, 0u);
  EXPECT_EQ(canvas->pixelFormat, kCanvasArgb32Premultiplied);
  EXPECT_FALSE(canvas->hasDirectPixels());
  EXPECT_EQ(canvas->getGPUCompositing(), static_cast<IGPUCompositing*>(canvas));
  fillThroughLock(canvas, {0, 100, 0, 5}, 0xFF336699u);
  EXPECT_EQ(canvas->pixels, nullptr);  // no copy stays in memory
  showContent(canvas);
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  EXPECT_EQ(at(bytes, 100, 0, 0), (Rgba{0x33, 0x66, 0x99, 0xFF}));
  EXPECT_EQ(at(bytes, 100, 99, 4), (Rgba{0x33, 0x66, 0x99, 0xFF}));
  EXPECT_NE(player.log.find("[GPU-BLEND]Created texture"), std::string::npos);
}

TEST_F(OpenGLESCanvasTest, TextureSizesArePowersOfTwoWithMinimums) {
  struct Case {
    std::int32_t width, height;
    std::uint32_t textureWidth, textureHeight;
  };
  const Case cases[] = {{100, 5, 128, 16}, {1, 1, 8, 16}, {0, 0, 8, 16}, {9, 17, 16, 32}, {64, 64, 64, 64}};
  for (const Case& c : cases) {
    OpenGLESCanvas* canvas = makeCanvas(c.width, c.height, kCanvasTextureOnly);
    ASSERT_NE(canvas, nullptr) << c.width;
    EXPECT_EQ(canvas->textureWidth, c.textureWidth) << c.width;
    EXPECT_EQ(canvas->textureHeight, c.textureHeight) << c.width;
    EXPECT_EQ(canvas->texScaleS, 1.0f / float(c.textureWidth)) << c.width;
    EXPECT_EQ(canvas->renderTexture, canvas->contentTexture) << c.width;  // texture-only canvas
  }
}

TEST_F(OpenGLESCanvasTest, ALockedRectangleUploadsExactlyThatRectangle) {
  OpenGLESCanvas* canvas = makeCanvas(32, 16);
  ASSERT_NE(canvas, nullptr);
  fillThroughLock(canvas, {0, 32, 0, 16}, 0xFF0000FFu);
  const SRECT rect = {10, 20, 5, 7};
  ASSERT_TRUE(canvas->lock(&rect));
  EXPECT_EQ(canvas->rowBytes, 40);
  EXPECT_EQ(canvas->getBaseAddress() + 10 * 4 + 5 * 40, canvas->lockBuffer);  // (10, 5) is the first word
  for (std::int32_t i = 0; i < 20; ++i) reinterpret_cast<std::uint32_t*>(canvas->lockBuffer)[i] = 0xFFFF0000u;
  canvas->unlock(true);
  EXPECT_EQ(canvas->lockBuffer, nullptr);
  showContent(canvas);
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  for (std::int32_t y = 0; y < 16; ++y) {
    for (std::int32_t x = 0; x < 32; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 5 && y < 7;
      EXPECT_EQ(at(bytes, 32, x, y), inside ? (Rgba{0xFF, 0, 0, 0xFF}) : (Rgba{0, 0, 0xFF, 0xFF})) << x << "," << y;
    }
  }
}

TEST_F(OpenGLESCanvasTest, UnlockWithoutAnEaglContextUploadsNothingAndFreesTheBuffer) {
  OpenGLESCanvas* canvas = makeCanvas(16, 16);
  ASSERT_NE(canvas, nullptr);
  fillThroughLock(canvas, {0, 16, 0, 16}, 0xFF00FF00u);
  player.eagl = nullptr;
  fillThroughLock(canvas, {0, 16, 0, 16}, 0xFFFF0000u);
  EXPECT_EQ(canvas->lockBuffer, nullptr);
  player.eagl = context.get();
  showContent(canvas);
  EXPECT_EQ(at(readAll(canvas), 16, 3, 3), (Rgba{0, 0xFF, 0, 0xFF}));
}

TEST_F(OpenGLESCanvasTest, FramePresentsTheBackCanvasTopRowFirst) {
  ASSERT_TRUE(display->beginRender(1));
  EXPECT_EQ(display->frameWidth, kWindowWidth);
  auto* back = dynamic_cast<OpenGLESCanvas*>(display->getBackCanvas());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->framebuffer, 0u);
  EXPECT_NE(back->windowFramebuffer, 0u);
  // Window pixels grow downwards: the top half turns red.
  ASSERT_TRUE(back->fillRect(0, 0, kWindowWidth, kWindowHeight / 2, 0xFFFF0000u, nullptr));
  display->endRender();
  display->present();
  ASSERT_EQ(layer.presentCount, 1);
  ASSERT_EQ(layer.presentedPixels.size(), std::size_t(kWindowWidth * kWindowHeight));
  EXPECT_EQ(layer.presentedPixels[0], 0xFFFF0000u);
  EXPECT_EQ(layer.presentedPixels.back(), 0u);  // cleared at restore
  EXPECT_NE(player.log.find("[GPU-BLEND]Begin render aa=1\n"), std::string::npos);
}

TEST_F(OpenGLESCanvasTest, AFramesBackCanvasDrawsWaitForItsUploadsAndKeepTheirOrderAndClips) {
  ASSERT_TRUE(display->beginRender(1));
  auto* back = dynamic_cast<OpenGLESCanvas*>(display->getBackCanvas());
  ASSERT_NE(back, nullptr);
  // Two dirty areas as a frame draws them: each cleared under its own clip,
  // its painted part uploaded and blended over the clear.
  const SRECT left = {0, 8, 0, 8};
  const SRECT right = {16, 24, 0, 8};
  display->setTarget(back, 1, &left);
  ASSERT_TRUE(back->clear(&left, 0xFF0000FFu));
  fillThroughLock(back, {0, 4, 0, 8}, 0xFFFF0000u);
  ASSERT_TRUE(back->blitTexture(nullptr, &left, nullptr, true, 0, 0));
  display->setTarget(back, 1, &right);
  ASSERT_TRUE(back->clear(&right, 0xFF00FF00u));
  fillThroughLock(back, {16, 20, 0, 8}, 0xFFFFFFFFu);
  ASSERT_TRUE(back->blitTexture(nullptr, &right, nullptr, true, 0, 0));
  EXPECT_EQ(display->heldDraws.size(), 4u) << "both uploads went ahead of the frame's drawing";
  // An upload into texels a held blit reads lets the held draws go first.
  fillThroughLock(back, {0, 4, 0, 8}, 0xFF000000u);
  EXPECT_TRUE(display->heldDraws.empty());
  display->setTarget(back, 1, nullptr);
  const SRECT black = {0, 4, 0, 8};
  ASSERT_TRUE(back->blitTexture(&black, nullptr, nullptr, false, 0, 8));
  // A draw that is not held lands over the held clear before it.
  const SRECT corner = {24, 32, 8, 16};
  display->setTarget(back, 1, &corner);
  ASSERT_TRUE(back->clear(&corner, 0xFF0000FFu));
  ASSERT_TRUE(back->fillRect(26, 8, 28, 10, 0xFFFFFF00u, nullptr));
  display->endRender();
  EXPECT_TRUE(display->heldDraws.empty());
  display->present();
  ASSERT_EQ(layer.presentedPixels.size(), std::size_t(kWindowWidth * kWindowHeight));
  const auto pixel = [&](std::int32_t x, std::int32_t y) { return layer.presentedPixels[std::size_t(y) * kWindowWidth + x]; };
  EXPECT_EQ(pixel(1, 1), 0xFFFF0000u) << "the first blit read the texels before the second upload";
  EXPECT_EQ(pixel(5, 7), 0xFF0000FFu);
  EXPECT_EQ(pixel(27, 9), 0xFFFFFF00u) << "the fill went after the held clear";
  EXPECT_EQ(pixel(30, 14), 0xFF0000FFu);
  EXPECT_EQ(pixel(17, 1), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(21, 7), 0xFF00FF00u) << "each clear under its own clip";
  EXPECT_EQ(pixel(9, 1), 0u);
  EXPECT_EQ(pixel(1, 9), 0xFF000000u);
  EXPECT_EQ(pixel(5, 9), 0u);
}

TEST_F(OpenGLESCanvasTest, ReleaseAndRestoreTheContextsObjects) {
  OpenGLESCanvas* canvas = makeCanvas(16, 16);
  ASSERT_NE(canvas, nullptr);
  auto* back = dynamic_cast<OpenGLESCanvas*>(display->getBackCanvas());
  canvas->markContentRedrawn();
  display->ensureScratchTexture(8, 8);
  display->releaseResources();
  EXPECT_FALSE(canvas->isValid());
  EXPECT_EQ(canvas->framebuffer, 0u);
  EXPECT_EQ(canvas->renderTexture, 0u);
  EXPECT_EQ(back->windowFramebuffer, 0u);
  EXPECT_EQ(display->scratchTexture, 0u);
  EXPECT_EQ(canvas->width, 16);  // descriptions stay
  canvas->release();  // a second release finds nothing to delete
  ASSERT_TRUE(display->restoreResources());
  EXPECT_TRUE(canvas->isValid());
  EXPECT_TRUE(canvas->contentLost);
  EXPECT_NE(back->windowFramebuffer, 0u);
  fillThroughLock(canvas, {0, 16, 0, 16}, 0xFF112233u);
  showContent(canvas);
  EXPECT_EQ(at(readAll(canvas), 16, 15, 15), (Rgba{0x11, 0x22, 0x33, 0xFF}));
}

TEST_F(OpenGLESCanvasTest, ReleaseDeletesAWindowRenderbufferWhoseFramebufferFailed) {
  auto* back = dynamic_cast<OpenGLESCanvas*>(display->getBackCanvas());
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->windowRenderbuffer, 0u);
  // As after a set-up whose framebuffer could not be made.
  glDeleteFramebuffersOES(1, &back->windowFramebuffer);
  back->windowFramebuffer = 0;
  back->release();
  EXPECT_EQ(back->windowRenderbuffer, 0u);
}

TEST_F(OpenGLESCanvasTest, MemoryCanvasWhenAskedOrWhenNoGpuCanvasCanBeMade) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  struct Case {
    const char* name;
    std::int32_t width;
    std::uint32_t flags;
    bool withGL;
  };
  const Case cases[] = {
      {"asked_for_memory", 16, kCanvasMemory, true},
      {"wider_than_the_largest_texture", maxSize + 1, kCanvasRenderTarget, true},
      {"no_gl_context", 16, kCanvasRenderTarget, false},
  };
  for (const Case& c : cases) {
    player.eagl = c.withGL ? context.get() : nullptr;
    OpenGLESDisplayContext local(&view, 8, 8);
    EXPECT_EQ(local.restoreResources(), c.withGL) << c.name;
    std::unique_ptr<Canvas> canvas(local.createCanvas(c.width, 2, kCanvasRgb565, c.flags));
    ASSERT_NE(canvas, nullptr) << c.name;
    EXPECT_EQ(dynamic_cast<OpenGLESCanvas*>(canvas.get()), nullptr) << c.name;
    EXPECT_NE(dynamic_cast<ZRCoreGraphicsCanvas*>(canvas.get()), nullptr) << c.name;
    EXPECT_EQ(canvas->pixelFormat, kCanvasRgb555) << c.name;
    EXPECT_TRUE(canvas->isValid()) << c.name;
  }
}

TEST_F(OpenGLESCanvasTest, ResizeKeepsTheBackCanvasForTheSameSize) {
  Canvas* back = display->getBackCanvas();
  EXPECT_TRUE(display->resize(kWindowWidth, kWindowHeight));
  EXPECT_EQ(display->getBackCanvas(), back);
  EXPECT_FALSE(display->sizeDiffers(kWindowWidth, kWindowHeight));
  EXPECT_TRUE(display->sizeDiffers(kWindowWidth, 8));
}

TEST_F(OpenGLESCanvasTest, ScratchTextureOnlyGrows) {
  display->ensureScratchTexture(100, 50);
  display->ensureScratchTexture(80, 60);
  EXPECT_EQ(display->scratchWidth, 100);
  EXPECT_EQ(display->scratchHeight, 60);
  EXPECT_NE(display->scratchTexture, 0u);
  EXPECT_EQ(display->scratchScaleT, 1.0f / 60.0f);
  display->releaseResources();
  EXPECT_EQ(display->scratchWidth, 0);
  EXPECT_EQ(display->scratchHeight, 0);
}

TEST_F(OpenGLESCanvasTest, CanBlend) {
  struct Case {
    const char* name;
    std::int16_t aa, ra, rb;
    bool withTransform;
    std::int32_t mode;
    bool expected;
  };
  const Case cases[] = {
      {"no_transform_multiply", 256, 256, 0, false, 3, false},
      {"no_transform_add", 256, 256, 0, false, 8, true},
      {"half_alpha_normal", 128, 256, 0, true, 1, true},
      {"alpha_above_one", 257, 256, 0, true, 1, false},
      {"red_add", 256, 256, 1, true, 1, false},
      {"red_scaled", 256, 255, 0, true, 12, false},
      {"erase", 256, 256, 0, true, 12, true},
      {"layer", 256, 256, 0, true, 2, false},
  };
  OpenGLESCanvas* canvas = makeCanvas(8, 8);
  ASSERT_NE(canvas, nullptr);
  for (const Case& c : cases) {
    ColorTransform transform;
    transform.aa = c.aa;
    transform.ra = c.ra;
    transform.rb = c.rb;
    EXPECT_EQ(canvas->canBlend(c.withTransform ? &transform : nullptr, c.mode), c.expected) << c.name;
  }
  EXPECT_FALSE(canvas->isBlendModeUnsupported(11));
  EXPECT_TRUE(canvas->isBlendModeUnsupported(3));
}

// Modes 0, 1, 8, 11 and 12 and the alpha fade against the premultiplied
// compositing rules, over a known destination.
TEST_F(OpenGLESCanvasTest, BlendModesCompositeThePremultipliedSource) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::int16_t alphaMultiplier;
    Rgba expected;
  };
  // Source (premultiplied) R 0x80 G 0x00 B 0x40 A 0x80 over destination
  // R 0x40 G 0x80 B 0x20 A 0xFF.
  const Case cases[] = {
      {"replace", 0, 256, {0x80, 0x00, 0x40, 0x80}},
      {"normal", 1, 256, {0xA0, 0x40, 0x50, 0xFF}},
      {"add", 8, 256, {0xC0, 0x80, 0x60, 0xFF}},
      {"alpha", 11, 256, {0x20, 0x40, 0x10, 0x80}},
      {"erase", 12, 256, {0x20, 0x40, 0x10, 0x7F}},
      {"normal_at_half_alpha", 1, 128, {0x70, 0x60, 0x38, 0xFF}},
  };
  OpenGLESCanvas* canvas = makeCanvas(8, 8);
  ASSERT_NE(canvas, nullptr);
  fillThroughLock(canvas, {0, 8, 0, 8}, 0x80800040u);
  for (const Case& c : cases) {
    target(canvas);
    ASSERT_TRUE(canvas->clear(nullptr, 0xFF408020u));
    RBlendState record{};
    record.colorTransform.aa = c.alphaMultiplier;
    record.colorTransform.updateFlags();
    record.layers.count = 1;
    record.layers.blendModes[0] = c.mode;
    const SRECT whole = {0, 8, 0, 8};
    ASSERT_TRUE(canvas->blitTexture(&whole, nullptr, &record, c.mode != 0, 0, 0)) << c.name;
    const Rgba got = at(readAll(canvas), 8, 4, 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1) << c.name << " channel " << i;
  }
}

TEST_F(OpenGLESCanvasTest, FillRectTakesItsCornersInEitherOrder) {
  OpenGLESCanvas* canvas = makeClearedTarget(16, 8);
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(canvas->fillRect(12, 6, 4, 2, 0xFF00FF00u, nullptr));
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  EXPECT_EQ(at(bytes, 16, 4, 2), (Rgba{0, 0xFF, 0, 0xFF}));
  EXPECT_EQ(at(bytes, 16, 11, 5), (Rgba{0, 0xFF, 0, 0xFF}));
  EXPECT_EQ(at(bytes, 16, 12, 5), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(bytes, 16, 3, 2), (Rgba{0, 0, 0, 0}));
}

TEST_F(OpenGLESCanvasTest, BorderOfWidthTwoIsFourBandsOfTwoTriangles) {
  EXPECT_EQ(sizeof OpenGLESCanvas::kBorderIndices, 24u);
  OpenGLESCanvas* canvas = makeClearedTarget(16, 16);
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(canvas->fillRectWithBorder({0, 0, 0, 0}, 0xFFFF0000u, 0, 2, true));  // empty: nothing
  ASSERT_TRUE(canvas->fillRectWithBorder({2, 14, 2, 14}, 0xFFFF0000u, 0, 0, false));  // no border, no fill
  ASSERT_TRUE(canvas->fillRectWithBorder({2, 14, 2, 14}, 0xFFFF0000u, 0, 2, false));
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  for (std::int32_t y = 0; y < 16; ++y) {
    for (std::int32_t x = 0; x < 16; ++x) {
      const bool inRect = x >= 2 && x < 14 && y >= 2 && y < 14;
      const bool inInterior = x >= 4 && x < 12 && y >= 4 && y < 12;
      const Rgba expected = inRect && !inInterior ? Rgba{0xFF, 0, 0, 0xFF} : Rgba{0, 0, 0, 0};
      EXPECT_EQ(at(bytes, 16, x, y), expected) << x << "," << y;
    }
  }
  EXPECT_NE(player.log.find("[GPU-BLEND]Filling border on"), std::string::npos);
}

TEST_F(OpenGLESCanvasTest, ScrollMovesTheContent) {
  OpenGLESCanvas* canvas = makeCanvas(100, 50);
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(canvas->lock());
  for (std::int32_t y = 0; y < 50; ++y) {
    for (std::int32_t x = 0; x < 100; ++x)
      *reinterpret_cast<std::uint32_t*>(canvas->getBaseAddress() + y * canvas->rowBytes + x * 4) =
          0xFF000000u | std::uint32_t(x) << 16 | std::uint32_t(y);
  }
  canvas->unlock(true);
  showContent(canvas);
  ASSERT_TRUE(canvas->scroll(-10, 0, 50, 100));
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  for (std::int32_t y = 0; y < 50; y += 7) {
    for (std::int32_t x = 0; x < 100; ++x) {
      const std::uint8_t expectedRed = std::uint8_t(x < 90 ? x + 10 : x);  // the last columns stay
      EXPECT_EQ(at(bytes, 100, x, y), (Rgba{expectedRed, 0, std::uint8_t(y), 0xFF})) << x << "," << y;
    }
  }
}

// A memory canvas of words 0xFF00yyxx (x in blue, y in green).
std::unique_ptr<ZRCoreGraphicsCanvas> makePatternCanvas(std::int32_t width, std::int32_t height) {
  auto canvas = std::make_unique<ZRCoreGraphicsCanvas>(nullptr, width, height, kCanvasArgb32Premultiplied,
                                                       kCanvasMemory);
  EXPECT_TRUE(canvas->createBitmapContext());
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x)
      *reinterpret_cast<std::uint32_t*>(canvas->pixels + y * canvas->rowBytes + x * 4) =
          0xFF000000u | std::uint32_t(y) << 8 | std::uint32_t(x);
  }
  return canvas;
}

TEST_F(OpenGLESCanvasTest, SoftwareSurfaceLargerThanTheCanvasGoesInTiles) {
  OpenGLESCanvas* canvas = makeCanvas(8, 8);
  ASSERT_NE(canvas, nullptr);
  const auto source = makePatternCanvas(20, 10);
  target(canvas);
  ASSERT_TRUE(canvas->clear(nullptr, 0));
  player.log.clear();
  ASSERT_TRUE(canvas->blitSurface({0, 20, 0, 10}, {0, 20, 0, 10}, source.get(), nullptr));
  EXPECT_NE(player.log.find("[GPU-BLEND]Blitting SOFTWARE Surface"), std::string::npos);
  EXPECT_EQ(player.log.find("[GPU-BLEND]Blitting Surface"), std::string::npos);  // no final quad
  EXPECT_EQ(source->lockCount, 0);
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  EXPECT_EQ(at(bytes, 8, 0, 0), (Rgba{0, 0, 0, 0xFF}));
  EXPECT_EQ(at(bytes, 8, 7, 7), (Rgba{0, 7, 7, 0xFF}));
}

TEST_F(OpenGLESCanvasTest, SurfacesFromMemoryAndFromGpuCanvases) {
  OpenGLESCanvas* canvas = makeClearedTarget(16, 16);
  ASSERT_NE(canvas, nullptr);
  // A memory source that fits: its rectangle goes through the content texture.
  const auto source = makePatternCanvas(6, 6);
  ASSERT_TRUE(canvas->blitSurface({1, 5, 1, 5}, {8, 12, 2, 6}, source.get(), nullptr));
  std::vector<std::uint8_t> bytes = readAll(canvas);
  EXPECT_EQ(at(bytes, 16, 8, 2), (Rgba{0, 1, 1, 0xFF}));
  EXPECT_EQ(at(bytes, 16, 11, 5), (Rgba{0, 4, 4, 0xFF}));
  EXPECT_EQ(at(bytes, 16, 12, 5), (Rgba{0, 0, 0, 0}));
  // A GPU source is drawn from its render texture.
  OpenGLESCanvas* other = makeCanvas(4, 4);
  ASSERT_NE(other, nullptr);
  fillThroughLock(other, {0, 4, 0, 4}, 0xFF00FF00u);
  showContent(other);
  target(canvas);
  ASSERT_TRUE(canvas->blitSurface({0, 4, 0, 4}, {0, 4, 10, 14}, other, nullptr));
  bytes = readAll(canvas);
  EXPECT_EQ(at(bytes, 16, 3, 13), (Rgba{0, 0xFF, 0, 0xFF}));
  EXPECT_EQ(at(bytes, 16, 3, 14), (Rgba{0, 0, 0, 0}));
}

TEST_F(OpenGLESCanvasTest, TransformedCanvasAndClips) {
  OpenGLESCanvas* canvas = makeCanvas(16, 16);
  OpenGLESCanvas* source = makeCanvas(4, 4);
  ASSERT_NE(canvas, nullptr);
  ASSERT_NE(source, nullptr);
  fillThroughLock(source, {0, 4, 0, 4}, 0xFFFF0000u);
  showContent(source);
  display->setTarget(canvas, 0, nullptr);
  display->applyTarget(true);
  ASSERT_TRUE(canvas->clear(nullptr, 0));
  RBlendState record{};
  record.matrix.tx = 2;
  record.matrix.ty = 3;
  const SRECT clip = {0, 5, 0, 16};
  ASSERT_TRUE(canvas->drawCanvasTransformed(source, &record, &clip));
  EXPECT_EQ(canvas->scissor, nullptr);  // the clip lasts for the draw only
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  EXPECT_EQ(at(bytes, 16, 2, 3), (Rgba{0xFF, 0, 0, 0xFF}));
  EXPECT_EQ(at(bytes, 16, 4, 6), (Rgba{0xFF, 0, 0, 0xFF}));
  EXPECT_EQ(at(bytes, 16, 5, 6), (Rgba{0, 0, 0, 0}));  // cut by the clip
  EXPECT_EQ(at(bytes, 16, 2, 7), (Rgba{0, 0, 0, 0}));
  ZRCoreGraphicsCanvas memory(nullptr, 4, 4, kCanvasArgb32Premultiplied, kCanvasMemory);
  EXPECT_FALSE(canvas->drawCanvasTransformed(&memory, &record, nullptr));

  const SRECT whole = {0, 16, 0, 16};
  ASSERT_TRUE(canvas->beginRender(1, &whole));
  EXPECT_EQ(canvas->scissor, nullptr);
  const SRECT part = {0, 8, 0, 16};
  ASSERT_TRUE(canvas->beginRender(1, &part));
  ASSERT_NE(canvas->scissor, nullptr);
  ASSERT_TRUE(canvas->clear(nullptr, 0xFF0000FFu));  // only the scissor limits a clear
  const std::vector<std::uint8_t> cleared = readAll(canvas);
  EXPECT_EQ(at(cleared, 16, 7, 0), (Rgba{0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(at(cleared, 16, 8, 0), (Rgba{0, 0, 0, 0}));
}

TEST_F(OpenGLESCanvasTest, UploadFromAMemoryCanvas) {
  OpenGLESCanvas* canvas = makeCanvas(16, 16);
  ASSERT_NE(canvas, nullptr);
  const auto source = makePatternCanvas(10, 10);
  ASSERT_TRUE(display->makeCurrent());
  canvas->uploadFromCanvas(source.get(), {2, 6, 3, 5}, 1, 1);
  EXPECT_EQ(source->lockCount, 0);
  showContent(canvas);
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  EXPECT_EQ(at(bytes, 16, 1, 1), (Rgba{0, 3, 2, 0xFF}));
  EXPECT_EQ(at(bytes, 16, 4, 2), (Rgba{0, 4, 5, 0xFF}));
}

// A 16 x 16 premultiplied bitmap whose unpremultiplied pixel (x, y) is
// colour(x, y) at alpha(x, y).
struct ComparisonBitmap {
  template <typename Colour, typename Alpha>
  ComparisonBitmap(Colour colour, Alpha alpha) {
    EXPECT_TRUE(bitmap.allocBits(kBitmapArgb32, 16, 16, nullptr, false, true));
    bitmap.m_transparent = true;
    for (std::int32_t y = 0; y < 16; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y);
      for (std::int32_t x = 0; x < 16; ++x) row[x] = argbScale(0xFF000000u | colour(x, y), alpha(x, y));
    }
  }
  SBitmapCore bitmap;
};

// One bitmap fill of the scene, device pixels = bitmap pixels, covering the
// rectangle.
RColor* addComparisonFill(raster_test::Scene& scene, RRasterizer& raster, SBitmapCore& bitmap, std::int32_t depth,
                          const ColorTransform& transform, const SRECT& rect, const ClipLayerList* layers) {
  RColor* fill = scene.fill(raster, depth);
  fill->setBitmapFill(transform, &bitmap, MATRIX{}, true, false);
  scene.rect(fill, rect.xmin, rect.ymin, rect.xmax, rect.ymax);
  fill->buildCache();
  raster.attachColors(scene.edges(), fill, nullptr, layers);
  return fill;
}

// The GPU path composites what the rasteriser paints with the blend mode
// and alpha fade of the blend state record; the software rasteriser
// composites the same layer itself. The blend modes agree within 1 per
// channel.
TEST_F(OpenGLESCanvasTest, BlendModesAndFadeMatchTheSoftwareRasteriser) {
  // A background with opaque and translucent rows, a source whose alpha
  // runs from 0 to 255 along x, drawn over its middle.
  ComparisonBitmap background(
      [](std::int32_t x, std::int32_t y) { return std::uint32_t((x * 16 + 8) << 16 | (y * 16) << 8 | 0x80); },
      [](std::int32_t, std::int32_t y) { return y < 8 ? 255u : 160u; });
  ComparisonBitmap source(
      [](std::int32_t, std::int32_t y) { return std::uint32_t((255 - y * 16) << 16 | (y * 16) << 8 | 0x40); },
      [](std::int32_t x, std::int32_t) { return std::uint32_t(x * 17); });
  const SRECT whole = {0, 16, 0, 16};
  const SRECT middle = {2, 14, 1, 15};
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::int16_t alphaMultiplier;
    std::int32_t tolerance;
  };
  // The fade differs by up to 2 in a colour channel: the software fill
  // truncates (aa x c) >> 8 and the composite truncates D x (256 - Sa) / 256
  // (1.9 below the exact value at worst), while Mesa's fixed-function path
  // holds the fade factor aa / 256 as an 8-bit colour (128 / 255 for 128)
  // and rounds (up to 0.8 above). Each side computes what it is defined to.
  const Case cases[] = {{"normal", 1, 256, 1}, {"add", 8, 256, 1}, {"alpha", 11, 256, 1},
                        {"erase", 12, 256, 1}, {"fade", 1, 128, 2}, {"faint_fade", 1, 51, 2}};
  raster_test::FakeRasterPlayer rasterPlayer;
  for (const Case& c : cases) {
    ColorTransform fade;
    fade.aa = c.alphaMultiplier;
    fade.updateFlags();

    // Software: one layer (mode 2 composites as normal) holding the
    // background and, one level deeper, the source in the case's mode.
    render_test::MemoryCanvas memory(16, 16, kCanvasArgb32Premultiplied);
    std::fill_n(memory.pixels, std::size_t(memory.rowBytes) * 16, 0);
    ClipLayerList outer{};
    outer.count = 1;
    outer.ids[0] = 1;
    outer.blendModes[0] = 2;
    ClipLayerList inner = outer;
    inner.count = 2;
    inner.ids[1] = 2;
    inner.blendModes[1] = c.mode;
    raster_test::Scene softScene;
    RRasterizer soft(nullptr);
    soft.setPlayer(&rasterPlayer);
    soft.attachDisplayContext(&memory, whole, 1);
    soft.beginEdges();
    addComparisonFill(softScene, soft, background.bitmap, 0, ColorTransform{}, whole, &outer);
    addComparisonFill(softScene, soft, source.bitmap, 1, fade, middle, &inner);
    ASSERT_TRUE(soft.paintLocked()) << c.name;

    // GPU: the background blitted onto the cleared target, then the source
    // painted untransformed and blended by the canvas with the record.
    OpenGLESCanvas* canvas = makeClearedTarget(16, 16);
    ASSERT_NE(canvas, nullptr);
    raster_test::Scene gpuScene;
    RRasterizer gpu(nullptr);
    gpu.setPlayer(&rasterPlayer);
    gpu.attachDisplayContext(canvas, whole, 1);
    gpu.beginEdges();
    addComparisonFill(gpuScene, gpu, background.bitmap, 0, ColorTransform{}, whole, nullptr);
    gpu.flushBlendSurface();
    addComparisonFill(gpuScene, gpu, source.bitmap, 1, ColorTransform{}, middle, nullptr);
    RBlendState record{};
    record.colorTransform = fade;
    record.layers.count = 1;
    record.layers.blendModes[0] = c.mode;
    gpu.m_blendState = &record;
    gpu.flushBlendSurface();
    EXPECT_EQ(canvas->lockCount, 0) << c.name;

    const std::vector<std::uint8_t> bytes = readAll(canvas);
    std::int32_t worst = 0;
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 16; ++x) {
        const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(memory.pixels + memory.rowBytes * y)[x];
        const Rgba expected = {std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word),
                               std::uint8_t(word >> 24)};
        const Rgba got = at(bytes, 16, x, y);
        for (int i = 0; i < 4; ++i) {
          const std::int32_t difference = std::abs(std::int32_t(got[i]) - std::int32_t(expected[i]));
          worst = std::max(worst, difference);
          EXPECT_LE(difference, c.tolerance) << c.name << " at " << x << "," << y << " channel " << i << ": gpu "
                                             << int(got[i]) << ", software " << int(expected[i]);
        }
      }
    }
    RecordProperty(c.name, worst);
  }
}

// A bitmap drawn turned and scaled, with anti-aliased edges, into a GL
// canvas (painted into its memory, then composited) and into a memory
// canvas: the same pixels within 1, and the corners of the painted
// rectangle that the quad leaves uncovered keep the canvas's colour.
TEST_F(OpenGLESCanvasTest, BitmapDrawIntoAGpuCanvasMatchesTheMemoryCanvas) {
  ComparisonBitmap picture(
      [](std::int32_t x, std::int32_t y) { return std::uint32_t(x * 16 << 16 | y * 16 << 8 | 0x60); },
      [](std::int32_t x, std::int32_t y) { return x + y < 4 ? 0u : 200u + std::uint32_t(x); });
  BitmapDrawTransform draw;
  // Turned by 30 degrees, 3/4 of a pixel a texel, at the anti-alias factor
  // 4: device units are quarter pixels.
  draw.matrix.form = kMatrixFloat;
  const float scale = 0.75f * 4.0f / 20.0f;
  draw.matrix._fp = {scale * 0.8660254f, scale * 0.5f, -scale * 0.5f, scale * 0.8660254f};
  draw.matrix.tx = 8 * 4;
  draw.matrix.ty = 1 * 4;
  const SRECT whole = {0, 20, 0, 20};
  const std::uint32_t backdrop = 0xFF204080u;

  render_test::MemoryCanvas memory(20, 20, kCanvasArgb32Premultiplied);
  for (std::int32_t i = 0; i < 20 * 20; ++i) reinterpret_cast<std::uint32_t*>(memory.pixels)[i] = backdrop;
  drawBitmapWithFill(&memory, &picture.bitmap, draw, whole, true, 4, nullptr);

  OpenGLESCanvas* canvas = makeCanvas(20, 20);
  ASSERT_NE(canvas, nullptr);
  target(canvas);
  ASSERT_TRUE(canvas->clear(nullptr, backdrop));
  drawBitmapWithFill(canvas, &picture.bitmap, draw, whole, true, 4, nullptr);
  EXPECT_EQ(canvas->lockCount, 0);

  const std::vector<std::uint8_t> bytes = readAll(canvas);
  std::int32_t changed = 0;
  for (std::int32_t y = 0; y < 20; ++y) {
    for (std::int32_t x = 0; x < 20; ++x) {
      const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(memory.pixels + memory.rowBytes * y)[x];
      if (word != backdrop) ++changed;
      const Rgba expected = {std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word),
                             std::uint8_t(word >> 24)};
      const Rgba got = at(bytes, 20, x, y);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1) << x << "," << y << " channel " << i;
    }
  }
  // The quad covers (16 x 0.75)^2 = 144 pixels, and its edges more in part.
  EXPECT_GT(changed, 144);
  EXPECT_LT(changed, 200);
  // Outside the quad, inside its bounding box: the backdrop.
  EXPECT_EQ(at(bytes, 20, 1, 1), (Rgba{0x20, 0x40, 0x80, 0xFF}));
}

}  // namespace

namespace {

// Two squares far apart on a GL canvas at anti-alias 4: the lock covers only
// the edges' bounds, and the band between the squares (no edges) clears the
// locked rows only, never the whole canvas width past the lock buffer.
TEST_F(OpenGLESCanvasTest, ABandWithoutEdgesClearsOnlyTheLockedRectangle) {
  OpenGLESCanvas* canvas = makeClearedTarget(200, 200);
  ASSERT_NE(canvas, nullptr);
  raster_test::FakeRasterPlayer rasterPlayer;
  raster_test::Scene scene;
  RRasterizer gpu(nullptr);
  gpu.setPlayer(&rasterPlayer);
  gpu.attachDisplayContext(canvas, SRECT{0, 200, 0, 200}, 4);
  gpu.beginEdges();
  RColor* red = scene.solid(gpu, 0xffff0000u, 1);
  // A quarter pixel off the grid: each square's rows are painted one
  // sub-scanline at a time, and the rows between them form one band.
  scene.rect(red, 41, 41, 81, 81);     // pixels 10..20 x 10..20, 11..19 whole
  scene.rect(red, 41, 681, 81, 721);   // pixels 10..20 x 170..180, 171..179 whole
  red->buildCache();
  gpu.attachColors(scene.edges(), red, nullptr, nullptr);
  gpu.flushBlendSurface();
  EXPECT_EQ(canvas->lockCount, 0);

  const std::vector<std::uint8_t> bytes = readAll(canvas);
  const Rgba red8 = {0xFF, 0x00, 0x00, 0xFF}, clear = {0, 0, 0, 0};
  std::int32_t wrong = 0;
  for (std::int32_t y = 0; y < 200; ++y) {
    for (std::int32_t x = 0; x < 200; ++x) {
      const bool whole = x >= 11 && x < 20 && ((y >= 11 && y < 20) || (y >= 171 && y < 180));
      const bool touched = x >= 10 && x <= 20 && ((y >= 10 && y <= 20) || (y >= 170 && y <= 180));
      if (touched && !whole) continue;  // partly covered
      if (at(bytes, 200, x, y) != (whole ? red8 : clear) && ++wrong <= 4) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// A 3D quad over a 10 x 10 pixel canvas (left half red, right half blue)
// seen through the default perspective of a 32 x 24 pixel stage at
// anti-alias 1: the state its projection stores, for a pose of the plane.
struct QuadScene {
  coreplayer::Surface owner{1, nullptr, nullptr, false};
  Surface3D state{&owner};
  Viewport3D viewport;

  explicit QuadScene(Canvas* source)
      : viewport(Viewport3D::kDefaultFieldOfView, MATRIX{}, 1, SRECT{0, 640, 0, 480}) {
    owner.m_canvas = source;
    owner.m_canvasBorrowed = true;
    owner.m_cacheWidth = owner.m_cacheHeight = 10;
    state.m_projection = viewport.m_projection;
    state.m_quadRect = {0, 200, 0, 200};
    state.m_textureWidth = state.m_textureHeight = 10;
    state.m_projectionScale = 1.0f / 20.0f;
    state.m_projectionDistance = viewport.m_focalLength;
    pose(0.0, 4, 3);
  }
  ~QuadScene() { owner.m_canvas = nullptr; }
  // The plane turned about its left edge by degrees about y, its origin at
  // pixel (x, y) of the focal plane.
  void pose(double degrees, float x, float y) {
    Matrix4x4& m = state.m_modelView;
    m.setDiagonal(1.0f);
    m.axisRotation(Matrix4x4::kAxisY, degrees * 3.14159265358979323846 / 180.0, true);
    m.scale(1.0f / 20.0f, 1.0f / 20.0f, 1.0f / 20.0f, false);
    m.translation(x - viewport.m_deviceCenterX, y - viewport.m_deviceCenterY, viewport.m_focalLength, false);
  }
  // Where a point of the plane (twips) lands, in pixels.
  void project(float u, float v, float& x, float& y) const {
    Vector4 p;
    state.m_modelView.transformPoint({u, v, 0.0f, 1.0f}, p);
    viewport.projectPoints(&p, 1);
    x = p.x;
    y = p.y;
  }
};

void fillHalves(Canvas* canvas) {
  const std::uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  for (std::int32_t y = 0; y < 10; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(canvas->pixels + std::ptrdiff_t(canvas->rowBytes) * y);
    for (std::int32_t x = 0; x < 10; ++x) row[x] = x < 5 ? red : blue;
  }
}

}  // namespace

TEST_F(OpenGLESCanvasTest, DrawQuad3DPicksNearestTexelsOnlyForAQuadFacingTheEyeAtTheFocalPlane) {
  OpenGLESCanvas* source = makeCanvas(10, 10, kCanvasTextureOnly);
  ASSERT_NE(source, nullptr);
  fillThroughLock(source, {0, 5, 0, 10}, 0xFFFF0000u);
  fillThroughLock(source, {5, 10, 0, 10}, 0xFF0000FFu);
  QuadScene scene(source);
  const Rgba red = {0xFF, 0, 0, 0xFF}, blue = {0, 0, 0xFF, 0xFF}, clear = {0, 0, 0, 0};

  OpenGLESCanvas* canvas = makeClearedTarget(32, 24);
  ASSERT_NE(canvas, nullptr);
  player.log.clear();
  ASSERT_TRUE(canvas->drawQuad3D(&scene.state, nullptr));
  EXPECT_NE(player.log.find("[GPU-BLEND]Drawing 3D Quad"), std::string::npos);
  EXPECT_NE(player.log.find("filter=NEAREST"), std::string::npos) << player.log;
  std::vector<std::uint8_t> bytes = readAll(canvas);
  // One texel a pixel at (4, 3): rows read back bottom-up from an own
  // framebuffer are the canvas's rows top-down.
  EXPECT_EQ(at(bytes, 32, 4, 3), red);
  EXPECT_EQ(at(bytes, 32, 8, 12), red);
  EXPECT_EQ(at(bytes, 32, 9, 3), blue);
  EXPECT_EQ(at(bytes, 32, 13, 12), blue);
  EXPECT_EQ(at(bytes, 32, 3, 5), clear);
  EXPECT_EQ(at(bytes, 32, 14, 5), clear);
  EXPECT_EQ(at(bytes, 32, 6, 2), clear);
  EXPECT_EQ(at(bytes, 32, 6, 13), clear);

  struct Case {
    const char* name;
    double degrees;
    float x, y;
    bool nearest;
  };
  const Case cases[] = {{"half_a_pixel_off_still_faces_the_eye", 0.0, 4.5f, 3.0f, true},
                        {"turned_about_y", 40.0, 4.0f, 3.0f, false},
                        {"turned_a_little", 2.0, 4.0f, 3.0f, false}};
  for (const Case& c : cases) {
    OpenGLESCanvas* target = makeClearedTarget(32, 24);
    ASSERT_NE(target, nullptr);
    scene.pose(c.degrees, c.x, c.y);
    player.log.clear();
    ASSERT_TRUE(target->drawQuad3D(&scene.state, nullptr)) << c.name;
    EXPECT_NE(player.log.find(c.nearest ? "filter=NEAREST" : "filter=LINEAR"), std::string::npos)
        << c.name << ": " << player.log;
    bytes = readAll(target);
    // The quad's quarter points land where the perspective puts them.
    float x, y;
    scene.project(50, 100, x, y);
    EXPECT_EQ(at(bytes, 32, std::int32_t(x), std::int32_t(y)), red) << c.name;
    scene.project(150, 100, x, y);
    EXPECT_EQ(at(bytes, 32, std::int32_t(x), std::int32_t(y)), blue) << c.name;
    scene.project(200, 100, x, y);
    EXPECT_EQ(at(bytes, 32, std::int32_t(x) + 2, std::int32_t(y)), clear) << c.name << ": right of the quad";
  }
}

TEST_F(OpenGLESCanvasTest, DrawQuad3DLeavesAMemorySourceToTheSoftwareQuad) {
  render_test::MemoryCanvas memory(10, 10, kCanvasArgb32Premultiplied);
  QuadScene scene(&memory);
  OpenGLESCanvas* canvas = makeClearedTarget(32, 24);
  ASSERT_NE(canvas, nullptr);
  player.log.clear();
  EXPECT_TRUE(canvas->drawQuad3D(&scene.state, nullptr));
  EXPECT_EQ(player.log, "[GPU-BLEND]Drawing SOFTWARE 3D Surface\n");
  const std::vector<std::uint8_t> bytes = readAll(canvas);
  for (std::int32_t y = 0; y < 24; ++y)
    for (std::int32_t x = 0; x < 32; ++x) ASSERT_EQ(at(bytes, 32, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
}

// A rasteriser painting into a GL canvas hands the quad to the GPU when the
// source is a GPU texture; from a memory source it paints the quad itself
// and composites it at once.
TEST_F(OpenGLESCanvasTest, APerspectiveQuadIsDrawnByTheGpuOrPaintedAndFlushed) {
  OpenGLESCanvas* gpuSource = makeCanvas(10, 10, kCanvasTextureOnly);
  ASSERT_NE(gpuSource, nullptr);
  fillThroughLock(gpuSource, {0, 5, 0, 10}, 0xFFFF0000u);
  fillThroughLock(gpuSource, {5, 10, 0, 10}, 0xFF0000FFu);
  render_test::MemoryCanvas memorySource(10, 10, kCanvasArgb32Premultiplied);
  fillHalves(&memorySource);
  raster_test::FakeRasterPlayer rasterPlayer;
  for (const bool gpu : {true, false}) {
    const char* name = gpu ? "gpu_source" : "memory_source";
    QuadScene scene(gpu ? static_cast<Canvas*>(gpuSource) : &memorySource);
    // The software quad's outline and mapping: texel (u, v) at pixel
    // (4 + u, 3 + v).
    const float outline[8] = {4, 3, 14, 3, 14, 13, 4, 13};
    std::copy(outline, outline + 8, scene.state.m_outline);
    scene.state.m_outlineCount = 4;
    const double mapping[3][3] = {{1, 0, 0}, {0, 1, 0}, {4, 3, 1}};
    std::copy(&mapping[0][0], &mapping[0][0] + 9, &scene.state.m_texelToDevice[0][0]);

    OpenGLESCanvas* canvas = makeClearedTarget(32, 24);
    ASSERT_NE(canvas, nullptr);
    RRasterizer raster(nullptr);
    raster.setPlayer(&rasterPlayer);
    raster.attachDisplayContext(canvas, SRECT{0, 32, 0, 24}, 1);
    raster.beginEdges();
    player.log.clear();
    EXPECT_TRUE(drawPerspectiveQuad(scene.state, raster, ColorTransform{}, nullptr, nullptr)) << name;
    EXPECT_EQ(player.log.find("[GPU-BLEND]Drawing 3D Quad") != std::string::npos, gpu) << name << player.log;
    char flushed[96];
    std::snprintf(flushed, sizeof flushed, "[GPU-BLEND]Blend flushes 2.5D quad on %p\n",
                  static_cast<void*>(static_cast<IGPUCompositing*>(canvas)));
    EXPECT_EQ(player.log.find(flushed) != std::string::npos, !gpu) << name << player.log;
    EXPECT_EQ(raster.m_edgesAdded, 0) << name << ": nothing left pending";
    EXPECT_EQ(canvas->lockCount, 0) << name;
    const std::vector<std::uint8_t> bytes = readAll(canvas);
    EXPECT_EQ(at(bytes, 32, 5, 6), (Rgba{0xFF, 0, 0, 0xFF})) << name;
    EXPECT_EQ(at(bytes, 32, 12, 6), (Rgba{0, 0, 0xFF, 0xFF})) << name;
    EXPECT_EQ(at(bytes, 32, 20, 6), (Rgba{0, 0, 0, 0})) << name;
  }
}
