// render/gpu/render_view.h: what canvases and display contexts ask of the
// view that made them and of its player. The player and its views sit in
// other layers (the player core below, the platform shell above), so the
// renderer states its needs here and they implement them.
#pragma once

#include <cstdint>

#include "player/core/bitmap_size_limit.h"
#include "player/core/geometry.h"

class CALayer;
class EAGLContext;
class GLInstrumentation;

// What the renderer reads of the platform's process globals (the phone
// shell's ZRGlobals, whose name this record must not take: both live in one
// executable): the Info dictionary switch of texture-upload tracking and the
// tracker itself, made on first use and kept until the globals go
// (gl_instrumentation.h).
struct RenderPlatformGlobals {
  RenderPlatformGlobals() = default;
  ~RenderPlatformGlobals();  // frees the tracker
  RenderPlatformGlobals(const RenderPlatformGlobals&) = delete;
  RenderPlatformGlobals& operator=(const RenderPlatformGlobals&) = delete;

  bool textureUploadTracking = false;              // Info dictionary "ZRTextureUploadTracking"
  GLInstrumentation* glInstrumentation = nullptr;  // owned; null until tracking first needs it
};

// The player services the canvas layer uses. Those with a body have the
// answer of a player that renders in memory without a shell.
class RenderPlayer {
 public:
  // The stage's full-screen source rectangle in pixels; empty while script
  // has set none.
  [[nodiscard]] virtual SRECT fullScreenSourceRect() const = 0;
  // Appends a formatted line to the render log ("[GPU-BLEND]" lines).
  virtual void logRenderMessage(const char* text) {}
  // Whether logRenderMessage keeps what it is given: the GPU path logs
  // several lines a frame, and renderLog formats them only then.
  [[nodiscard]] virtual bool logsRenderMessages() const { return false; }
  // The EAGL context the player renders with on the GPU; null for memory
  // rendering or when none could be made.
  [[nodiscard]] virtual EAGLContext* eaglContext() const { return nullptr; }
  // The layer of the player's stage view: a CAEAGLLayer when the player
  // renders on the GPU.
  [[nodiscard]] virtual CALayer* stageViewLayer() const { return nullptr; }
  // Set while the player's timers are killed during teardown.
  [[nodiscard]] virtual bool isShuttingDown() const { return false; }
  // Set when the content was found truncated or invalid.
  [[nodiscard]] virtual bool isCorruptContent() const { return false; }
  [[nodiscard]] virtual RenderPlatformGlobals* platformGlobals() const { return nullptr; }
  // The SWF version of the running content (10 when nothing runs); the
  // blur and drop shadow filters follow the rules of their version.
  [[nodiscard]] virtual std::int32_t swfVersion() const { return kLargeBitmapsSwfVersion; }
  // Whether the running content may make a bitmap of this size; asked for
  // every working buffer and temporary canvas of the filters.
  [[nodiscard]] virtual bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const {
    return isBitmapSizeAllowedForVersion(swfVersion(), width, height);
  }

 protected:
  ~RenderPlayer() = default;
};

// The view a display context belongs to.
class RenderView {
 public:
  // The view's player, or null.
  [[nodiscard]] virtual RenderPlayer* renderPlayer() const = 0;
  // The view client's answer: is the view shown full screen?
  [[nodiscard]] virtual bool isFullScreen() const = 0;
  // The platform's main screen, width and height in points.
  virtual void getMainScreenSize(std::int32_t& width, std::int32_t& height) const = 0;

 protected:
  ~RenderView() = default;
};

// Formats a line into the player's render log; nothing without a player.
void renderLog(RenderPlayer* player, const char* format, ...) __attribute__((format(printf, 2, 3)));
