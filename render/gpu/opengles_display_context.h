// render/gpu/opengles_display_context.h: OpenGLESDisplayContext, the display
// context of a view whose player renders on the GPU. It owns the back canvas
// (a GL canvas over the stage layer's renderbuffer), makes the player's EAGL
// context current for every GL operation, frames each pass, presents the
// renderbuffer, makes GPU canvases (falling back to memory canvases when one
// cannot be restored), keeps one scratch texture for copies of the back
// buffer, and releases and restores every GPU object of the view as one
// group. Within a frame it holds the back canvas's clears and content blits
// back until the frame's uploads are in (see HeldDraw). Canvases it made stay
// registered and must be deleted before it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/gles.h"
#include "render/gpu/display_context.h"
#include "render/gpu/gl_instrumentation.h"
#include "render/gpu/gpu_resource.h"

class EAGLContext;
class OpenGLESCanvas;

class OpenGLESDisplayContext : public DisplayContext, public GPUResourceManager, public GLInstrumentable {
 public:
  // Makes the back canvas (flags 0x4800) as the first resource; no GL object
  // exists until restoreResources.
  OpenGLESDisplayContext(RenderView* view, std::int32_t width, std::int32_t height);
  ~OpenGLESDisplayContext() override;

  [[nodiscard]] Canvas* getBackCanvas() override;
  [[nodiscard]] std::int32_t getKind() const override { return kKindGpu; }
  [[nodiscard]] bool sizeDiffers(std::int32_t newWidth, std::int32_t newHeight) override;
  // A new back canvas only when the size changes; true once one exists.
  bool resize(std::int32_t newWidth, std::int32_t newHeight) override;
  void presentRegion(std::int32_t first, std::int32_t second) override {}
  void present() override;
  bool beginRender(std::int32_t antialiasFactor) override;
  void endRender() override;
  // A GPU canvas unless kCanvasMemory is asked or it cannot be restored,
  // else a memory canvas in the asked format; null when both fail.
  [[nodiscard]] Canvas* createCanvas(std::int32_t canvasWidth, std::int32_t canvasHeight, std::int32_t pixelFormat,
                                     std::uint32_t canvasFlags) override;
  // Deletes the scratch texture and releases every resource, head first.
  void releaseResources() override;
  // Restores every resource, head first, stopping at the first failure.
  bool restoreResources() override;
  virtual void spareGLContextHook() {}

  // GPUResourceManager: releasing all is releasing the context's resources.
  void releaseAll() override { releaseResources(); }

  // Makes eaglContext current; false without one or when EGL refuses.
  // Every GL use goes through here, so the held draws are issued first.
  bool makeCurrent();
  // As makeCurrent, leaving the held draws held: for an upload that no held
  // draw reads.
  bool makeCurrentKeepingHeldDraws();

  // A clear or content-texture blit of the back canvas made within a frame,
  // issued later in the order made. A GL that draws on threads of its own
  // (Mesa's llvmpipe) finishes and waits for all queued drawing when a
  // texture that drawing reads is uploaded into: with the draws of each
  // dirty area issued before the next area's upload, a frame of two areas
  // waited twice. Held, the uploads of all areas go first and the frame's
  // drawing is one batch. Uploads touch no framebuffer, and one into a
  // rectangle a held blit reads issues the held draws first, so the pixels
  // are those of issuing each draw at once.
  struct HeldDraw {
    bool blit = false;      // else a clear
    SRECT area = {};        // blit: the content texture's rectangle
    SRECT place = {};       // blit: where it goes
    std::uint32_t argb = 0;  // clear: the colour
    std::int32_t blendMode = 0;
    bool faded = false;     // blit: transform holds the alpha fade
    ColorTransform transform;
    // The target request in force when it was made (setTarget).
    IGPUCompositing* target = nullptr;
    std::int32_t mode = 0;
    bool clipValid = false;
    SRECT clip = {};
  };
  // Whether a draw of the canvas is held now rather than issued: the back
  // canvas within a frame, upload tracking off.
  [[nodiscard]] bool holdsDrawsOf(const OpenGLESCanvas* canvas) const;
  // Holds a draw; the target request is the one in force.
  void holdDraw(HeldDraw draw);
  // Whether a held blit of the canvas reads any of the rectangle.
  [[nodiscard]] bool heldBlitReads(const OpenGLESCanvas* canvas, const SRECT& rect) const;
  // Issues the held draws in order (each under its own target request).
  void issueHeldDraws();
  // Grows the scratch texture to at least width by height (sizes not
  // rounded); a failure leaves it 0 with the grown sizes kept.
  void ensureScratchTexture(std::int32_t width, std::int32_t height);

  EAGLContext* eaglContext;  // the player's; not owned
  GLuint scratchTexture = 0;
  float scratchScaleS = 0.0f;
  float scratchScaleT = 0.0f;
  std::int32_t drawableWidth = 0;
  std::int32_t drawableHeight = 0;
  std::int32_t scratchWidth = 0;
  std::int32_t scratchHeight = 0;
  OpenGLESCanvas* backCanvas;  // owned
  std::int32_t frameWidth = 0;
  std::int32_t frameHeight = 0;
  bool holdingDraws = false;  // between beginRender and endRender
  bool issuingHeldDraws = false;
  std::vector<HeldDraw> heldDraws;
};
