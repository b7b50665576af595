// tests/render/render_test_support.h: a plain memory canvas and a view for
// the canvas tests, with counters of the lock hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/gpu/canvas.h"
#include "render/gpu/render_view.h"

namespace render_test {

// A rectangle's four fields in storage order, for comparing with a list.
inline std::vector<std::int32_t> rectFields(const SRECT& r) { return {r.xmin, r.xmax, r.ymin, r.ymax}; }

// A canvas whose pixels live in its own vector. The vector is sized once, in the constructor, so
// the pixels pointer into it remains valid for the canvas's life.
class MemoryCanvas : public Canvas {
 public:
  MemoryCanvas(std::int32_t width, std::int32_t height, std::int32_t format, RenderView* view = nullptr,
               bool bottomUp = false)
      : Canvas(view, width, height, format, kCanvasMemory), m_bottomUp(bottomUp) {
    // Rounds each row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, 12 bytes.
    rowBytes = (width * canvasBitsPerPixel(format) + 31) / 32 * 4;
    // The non-zero filler lets a test tell bytes nobody wrote from bytes written as 0.
    m_memory.assign(std::size_t(rowBytes) * height, 0xAB);
    pixels = m_memory.data();
  }

  bool isValid() const override { return pixels != nullptr; }
  bool isBottomUp() const override { return m_bottomUp; }
  // Counts the call, then leaves the work and the result to the base class; unlockPixels only
  // records.
  bool lockPixels() override {
    ++lockPixelsCalls;
    return Canvas::lockPixels();
  }
  void unlockPixels(bool changed) override {
    ++unlockPixelsCalls;
    lastChanged = changed;
  }

  // Here x counts bytes, not pixels: at 32 bits per pixel, pixel 2 starts at x = 8. Rows are in
  // memory order, whatever m_bottomUp says.
  std::uint8_t byteAt(std::int32_t x, std::int32_t y) const { return m_memory[std::size_t(y) * rowBytes + x]; }

  int lockPixelsCalls = 0;
  int unlockPixelsCalls = 0;
  bool lastChanged = false;

 private:
  std::vector<std::uint8_t> m_memory;
  bool m_bottomUp;
};

// Answers each query from a public field, which a test sets beforehand. The pointers are not owned
// and start null.
class FakePlayer : public RenderPlayer {
 public:
  SRECT fullScreenSourceRect() const override { return source; }
  // Messages are joined without a separator, and text must not be null.
  void logRenderMessage(const char* text) override { log += text; }
  [[nodiscard]] bool logsRenderMessages() const override { return true; }
  EAGLContext* eaglContext() const override { return eagl; }
  CALayer* stageViewLayer() const override { return layer; }
  bool isShuttingDown() const override { return shuttingDown; }
  bool isCorruptContent() const override { return corruptContent; }
  RenderPlatformGlobals* platformGlobals() const override { return globals; }

  SRECT source = {kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
  std::string log;
  EAGLContext* eagl = nullptr;
  CALayer* layer = nullptr;
  bool shuttingDown = false;
  bool corruptContent = false;
  RenderPlatformGlobals* globals = nullptr;
};

// Reports a null player and a 0 x 0 screen until the test fills in the fields; the player is
// borrowed and must outlive its use through the view.
class FakeView : public RenderView {
 public:
  RenderPlayer* renderPlayer() const override { return player; }
  bool isFullScreen() const override { return fullScreen; }
  void getMainScreenSize(std::int32_t& width, std::int32_t& height) const override {
    width = screenWidth;
    height = screenHeight;
  }
  RenderPlayer* player = nullptr;
  bool fullScreen = false;
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
};

}  // namespace render_test
