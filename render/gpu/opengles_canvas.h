// render/gpu/opengles_canvas.h: OpenGLESCanvas, the canvas of the GPU path.
// Its content lives in OpenGL ES 1.1 textures; a render-target canvas draws
// into a framebuffer object (the OES extension) over a second texture, the
// window's back buffer into the renderbuffer whose storage is the stage
// layer. Software rendering reaches it through the canvas lock: a lock hands
// out a temporary buffer for the locked rectangle and the last unlock
// uploads exactly that rectangle into the content texture, so no second copy
// of the pixels stays in memory. GL objects exist between restore and
// release; every GL operation first makes the display context's EAGL context
// current and fails when it cannot. Textures hold BGRA (GL_BGRA_EXT both as
// internal format and as upload format). Main thread only.
#pragma once

#include <cstdint>

#include "platform/host/gles.h"
#include "render/gpu/canvas.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/gl_instrumentation.h"
#include "render/gpu/gpu_resource.h"
#include "render/gpu/opengles_display_context.h"

// The canvas side of the GL canvas: its size in memory terms is its
// texture's, width x height x 4 (its resource-list side answers 0).
class OpenGLESCanvasSurface : public ZRCoreGraphicsCanvas {
 public:
  using ZRCoreGraphicsCanvas::ZRCoreGraphicsCanvas;
  [[nodiscard]] std::uint64_t getByteSize() const override {
    return std::uint64_t(width > 0 ? width : 0) * std::uint64_t(height > 0 ? height : 0) * 4;
  }
};

class OpenGLESCanvas : public GPUResource,
                       public GLInstrumentable,
                       public OpenGLESCanvasSurface,
                       public IGPUCompositing,
                       public IGPUBlendTexture,
                       public IGPUThreeD {
 public:
  // Joins the context's resource list; format 8 whatever was asked. No GL
  // object exists until restore.
  OpenGLESCanvas(OpenGLESDisplayContext* context, std::int32_t width, std::int32_t height, std::uint32_t flags);
  ~OpenGLESCanvas() override;

  // GPUResource: creates the GL objects of the canvas's kind; deletes them.
  bool restore() override;
  void release() override;

  // Canvas.
  [[nodiscard]] bool isValid() const override { return contentTexture != 0; }
  [[nodiscard]] bool hasDirectPixels() const override { return false; }
  void spareHook() override {}
  // Hands out a buffer addressed in canvas coordinates for lockedRect; its
  // content is undefined.
  bool lockPixels() override;
  // Uploads the buffer into the content texture (when the player has an
  // EAGL context) and frees it; `changed` is not consulted.
  void unlockPixels(bool changed) override;
  [[nodiscard]] IGPUCompositing* getGPUCompositing() override { return busyCount != 0 ? nullptr : this; }
  [[nodiscard]] IGPUBlendTexture* getBlendTexture() override { return this; }
  [[nodiscard]] IGPUThreeD* getThreeD() override { return this; }

  // IGPUCompositing (opengles_canvas_drawing.cpp, beginRender here).
  void setBlendState(std::int32_t unused, const RBlendState* record, const ColorTransform* transform,
                     std::int32_t blendMode) override;
  void copyBackBuffer(const SRECT& rect) override;
  [[nodiscard]] bool isBlendModeUnsupported(std::int32_t blendMode) override;
  bool clear(const SRECT* rect, std::uint32_t argb) override;
  bool blitTexture(const SRECT* destination, const SRECT* clip, const RBlendState* record, bool blend,
                   std::int32_t dx, std::int32_t dy) override;
  bool blitSurface(const SRECT& source, const SRECT& destination, Canvas* sourceCanvas,
                   const RBlendState* record) override;
  bool drawCanvasTransformed(Canvas* sourceCanvas, const RBlendState* record, const SRECT* clip) override;
  bool fillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t argb,
                const RBlendState* record) override;
  bool blitText(const SRECT& rect, std::uint32_t argb, bool useDestination) override;
  bool fillRectWithBorder(const SRECT& rect, std::uint32_t borderArgb, std::uint32_t backgroundArgb,
                          std::int32_t borderWidth, bool drawBackground) override;
  void uploadFromCanvas(Canvas* sourceCanvas, const SRECT& rect, std::int32_t x, std::int32_t y) override;
  // Binds the framebuffer (own, else the window's), sets viewport, clip and
  // a projection in pixels: y grows with texture rows offscreen and
  // downwards on the window.
  bool beginRender(std::int32_t mode, const SRECT* clip) override;
  bool readPixels(void* destination, std::int32_t stride, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height) override;
  bool scroll(std::int32_t dx, std::int32_t dy, std::int32_t cornerY, std::int32_t cornerX) override;
  [[nodiscard]] bool canBlend(const ColorTransform* transform, std::int32_t blendMode) override;

  // IGPUBlendTexture.
  void getTexCoordScale(float& scaleS, float& scaleT) override;

  // IGPUThreeD: draws the drawn canvas of the 3D surface's cached surface
  // through the matrices its projection stored (perspective-correct),
  // nearest texels for a quad facing the eye at the focal plane at one
  // texel a pixel, else linear. A source that is not a GPU texture is
  // left to the software quad: logged, nothing drawn, true.
  bool drawQuad3D(Surface3D* surface, const RBlendState* record) override;
  // Whether the quad's texels fall 1:1 on the pixels.
  [[nodiscard]] static bool quadFacesTheEye(const Surface3D& surface);

  // The scissor for a clip; a clip covering the whole canvas, or none,
  // turns it off.
  void applyClip(const SRECT* clip);
  // Blend mode and colour transform in force for a record and blend flag
  // (the highest levels win), applied after the display context's target.
  void setupCompositeState(const RBlendState* record, bool blend);
  // The transform (null for none) and blend mode setupCompositeState applies.
  static void compositeStateOf(const RBlendState* record, bool blend, const ColorTransform*& transform,
                               std::int32_t& blendMode);
  // Issues a draw the display context held (OpenGLESDisplayContext::HeldDraw)
  // under the target request in force.
  void issueDraw(const OpenGLESDisplayContext::HeldDraw& draw);
  // Four vertices over destination D with content-texture coordinates from
  // S and, on unit 1, scratch coordinates from D (used with the flag).
  void drawTexturedRect(const SRECT& destination, const SRECT& texture, bool useDestination);
  // The texture a GPU source is drawn from: the render texture when it has
  // its own framebuffer, else the content texture; with its scales.
  void getDrawnTexture(GLuint& texture, GLfloat& scaleS, GLfloat& scaleT) const;
  // Texels times alphaMultiplier / 256 in all four channels; the reset
  // goes back to plain modulation with a white vertex colour.
  void setAlphaFade(std::int16_t alphaMultiplier);
  void resetTextureEnvironment();
  // Draws four x, y, s, t vertices as a strip with the bound texture.
  void drawTextureStrip(const GLfloat (&vertices)[16]);
  // The border indices of fillRectWithBorder for widths above 1.
  static const std::uint8_t kBorderIndices[24];

  OpenGLESDisplayContext* displayContext;
  GLuint framebuffer = 0;
  float texScaleS = 0.0f;
  float texScaleT = 0.0f;
  GLuint renderTexture = 0;
  float renderTexScaleS = 0.0f;
  float renderTexScaleT = 0.0f;
  GLuint contentTexture = 0;
  std::uint32_t textureWidth = 0;
  std::uint32_t textureHeight = 0;
  std::uint8_t* lockBuffer = nullptr;  // owned while locked
  GLuint windowFramebuffer = 0;
  GLuint windowRenderbuffer = 0;
  SRECT* scissor = nullptr;  // &scissorRect while the scissor test is on
  SRECT scissorRect = {0, 0, 0, 0};

 private:
  bool makeCurrent();
  // The GL side of clear: the target's framebuffer cleared within the clip.
  void issueClear(std::uint32_t argb);
  bool restoreWindowFramebuffer();
  bool restoreRenderTarget();
  // Binds the own framebuffer when there is one.
  void bindOwnFramebuffer();
};
