// render/gpu/opengles_display_context.cpp: frames, presenting, the back
// canvas, canvases with their memory fallback, the scratch texture, and
// releasing and restoring the view's GPU objects.
#include "render/gpu/opengles_display_context.h"

#include <algorithm>

#include "platform/host/eagl_context.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/opengles_canvas.h"
#include "render/gpu/render_view.h"

namespace {

// Runs a view's GL frames on the context of its player, which may be null, as may the view.
// beginRender sets the GL state and starts holding draws, endRender issues whatever is still held,
// and present shows the renderbuffer. In between, draws gather in heldDraws until makeCurrent
// flushes them, so work that must not flush them uses makeCurrentKeepingHeldDraws instead.
// Resizing, canvas creation and the scratch texture share the same context and back canvas.
RenderPlayer* glContextPlayer(RenderView* view) { return view != nullptr ? view->renderPlayer() : nullptr; }

RenderPlatformGlobals* glContextGlobals(RenderView* view) {
  RenderPlayer* player = glContextPlayer(view);
  return player != nullptr ? player->platformGlobals() : nullptr;
}

constexpr std::uint32_t kGLBackCanvasFlags = kCanvasRenderTarget | kCanvasBackBuffer;

}  // namespace

// The back canvas gets `this` before the members declared after it, heldDraws among them, are
// initialised, so its constructor must not hold or issue draws.
OpenGLESDisplayContext::OpenGLESDisplayContext(RenderView* view, std::int32_t width, std::int32_t height)
    : DisplayContext(view),
      GLInstrumentable(glContextGlobals(view)),
      eaglContext(glContextPlayer(view) != nullptr ? glContextPlayer(view)->eaglContext() : nullptr),
      backCanvas(new OpenGLESCanvas(this, width, height, kGLBackCanvasFlags)) {
  resize(width, height);
}

// Resources go first, while the back canvas still exists, because makeCurrent may issue held draws
// through it.
OpenGLESDisplayContext::~OpenGLESDisplayContext() {
  releaseResources();
  delete backCanvas;
}

Canvas* OpenGLESDisplayContext::getBackCanvas() { return backCanvas; }

bool OpenGLESDisplayContext::sizeDiffers(std::int32_t newWidth, std::int32_t newHeight) {
  return drawableWidth != newWidth || drawableHeight != newHeight;
}

// Flushing first keeps the drawing order: whatever the caller does next in GL comes after the
// draws made earlier. A call from within issueHeldDraws does not recurse, since issuingHeldDraws
// makes the nested flush return at once.
bool OpenGLESDisplayContext::makeCurrent() {
  issueHeldDraws();
  return makeCurrentKeepingHeldDraws();
}

bool OpenGLESDisplayContext::makeCurrentKeepingHeldDraws() {
  return eaglContext != nullptr && EAGLContext::setCurrentContext(eaglContext);
}

bool OpenGLESDisplayContext::holdsDrawsOf(const OpenGLESCanvas* canvas) const {
  return holdingDraws && !issuingHeldDraws && canvas != nullptr && canvas == backCanvas && eaglContext != nullptr &&
         !isTracking() && !canvas->isTracking();
}

void OpenGLESDisplayContext::holdDraw(HeldDraw draw) {
  draw.target = target;
  draw.mode = mode;
  draw.clipValid = clipValid;
  draw.clip = clip;
  heldDraws.push_back(draw);
}

bool OpenGLESDisplayContext::heldBlitReads(const OpenGLESCanvas* canvas, const SRECT& rect) const {
  if (canvas != backCanvas) return false;
  for (const HeldDraw& draw : heldDraws) {
    // Clears read no texture and never count. The comparisons are strict, so rectangles that only
    // share an edge do not overlap: an area with x from 0 to 100 and a rectangle from 100 to 200
    // fail on 100 < 100.
    if (draw.blit && draw.area.xmin < rect.xmax && rect.xmin < draw.area.xmax && draw.area.ymin < rect.ymax &&
        rect.ymin < draw.area.ymax)
      return true;
  }
  return false;
}

void OpenGLESDisplayContext::issueHeldDraws() {
  if (heldDraws.empty() || issuingHeldDraws) return;
  std::vector<HeldDraw> draws;
  // The list is moved out so that the loop walks a vector that nothing called from issueDraw can
  // grow or reallocate.
  draws.swap(heldDraws);
  issuingHeldDraws = true;
  // Each draw goes under the target request it was made with; the request
  // in force now is put back after.
  IGPUCompositing* const currentTarget = target;
  const std::int32_t currentMode = mode;
  const bool currentClipValid = clipValid;
  const SRECT currentClip = clip;
  // When the context cannot be made current the draws are dropped, not kept for a later try.
  if (makeCurrentKeepingHeldDraws() && backCanvas != nullptr) {
    for (const HeldDraw& draw : draws) {
      target = draw.target;
      mode = draw.mode;
      clipValid = draw.clipValid;
      clip = draw.clip;
      backCanvas->issueDraw(draw);
    }
  }
  target = currentTarget;
  mode = currentMode;
  clipValid = currentClipValid;
  clip = currentClip;
  issuingHeldDraws = false;
  // Keeps the buffer for the next frame.
  draws.clear();
  heldDraws.swap(draws);
}

bool OpenGLESDisplayContext::beginRender(std::int32_t antialiasFactor) {
  RenderPlayer* player = glContextPlayer(view);
  renderLog(player, "[GPU-BLEND]Begin render aa=%d\n", antialiasFactor);
  if (!makeCurrent()) return false;
  // Stale errors are cleared so that a later glGetError does not report them as its own.
  glClearErrors();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DITHER);
  // The factors stay set while blending is off, ready for whoever enables it. For example,
  // half-transparent red (128,0,0,128) over white gives red 128 + 127 = 255 and green 0 + 127 =
  // 127.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied colour
  glDisable(GL_BLEND);
  frameWidth = backCanvas != nullptr ? backCanvas->width : 0;
  frameHeight = backCanvas != nullptr ? backCanvas->height : 0;
  glViewport(0, 0, frameWidth, frameHeight);
  setTarget(backCanvas != nullptr ? static_cast<IGPUCompositing*>(backCanvas) : nullptr, antialiasFactor, nullptr);
  applyTarget(true);
  // Set last, so a begin that fails at makeCurrent starts no holding.
  holdingDraws = true;
  return true;
}

void OpenGLESDisplayContext::endRender() {
  renderLog(glContextPlayer(view), "[GPU-BLEND]End render\n\n");
  // This issues the frame's remaining held draws. Holding then ends even if the context was
  // refused, so that later draws are not collected outside a frame.
  const bool current = makeCurrent();
  holdingDraws = false;
  if (!current) return;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void OpenGLESDisplayContext::present() {
  makeCurrent();
  if (backCanvas != nullptr) {
    // presentRenderbuffer shows the renderbuffer bound at that moment, so the window's one must be
    // bound before it.
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, backCanvas->windowRenderbuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, backCanvas->windowFramebuffer);
    glViewport(0, 0, backCanvas->width, backCanvas->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is the height and top is 0, so y runs downwards and (0, 0) is the top left pixel
    // corner.
    glOrthof(0, GLfloat(backCanvas->width), GLfloat(backCanvas->height), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  if (eaglContext != nullptr) eaglContext->presentRenderbuffer(GL_RENDERBUFFER_OES);
  frameTick();
}

bool OpenGLESDisplayContext::resize(std::int32_t newWidth, std::int32_t newHeight) {
  if (drawableWidth != newWidth || drawableHeight != newHeight) {
    drawableWidth = newWidth;
    drawableHeight = newHeight;
  }
  if (backCanvas == nullptr) return false;
  if (backCanvas->width == newWidth && backCanvas->height == newHeight) return true;
  // The flags are read before the delete so that the replacement is again a back buffer render
  // target. Pointers from an earlier getBackCanvas are dead after this.
  const std::uint32_t oldFlags = backCanvas->flags;
  delete backCanvas;
  backCanvas = new OpenGLESCanvas(this, newWidth, newHeight, oldFlags);
  backCanvas->restore();  // a failure shows at the next restoreResources
  return true;
}

Canvas* OpenGLESDisplayContext::createCanvas(std::int32_t canvasWidth, std::int32_t canvasHeight,
                                             std::int32_t pixelFormat, std::uint32_t canvasFlags) {
  if ((canvasFlags & kCanvasMemory) == 0) {
    auto* canvas = new OpenGLESCanvas(this, canvasWidth, canvasHeight, canvasFlags);
    if (canvas->restore()) return canvas;
    delete canvas;
  }
  // Only the memory canvas uses pixelFormat. After a failed GL attempt the flags arrive here
  // unchanged, still without kCanvasMemory.
  auto* canvas = new ZRCoreGraphicsCanvas(view, canvasWidth, canvasHeight, pixelFormat, canvasFlags);
  if (canvas->createBitmapContext()) return canvas;
  delete canvas;
  return nullptr;
}

// Does not make the context current itself, so the caller must have done so.
void OpenGLESDisplayContext::ensureScratchTexture(std::int32_t width, std::int32_t height) {
  if (scratchWidth >= width && scratchHeight >= height) return;
  if (scratchTexture != 0) {
    deleteTextures(1, &scratchTexture);
    scratchTexture = 0;
  }
  // Each side grows on its own and never shrinks before releaseResources: 200x100 followed by a
  // request for 100x300 gives 200x300.
  scratchWidth = std::max(scratchWidth, width);
  scratchHeight = std::max(scratchHeight, height);
  genTextures(1, &scratchTexture);
  if (scratchTexture == 0 || glGetError() != GL_NO_ERROR) return;
  glBindTexture(GL_TEXTURE_2D, scratchTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Only level 0 is defined, and GL's default minifying filter expects mipmaps, without which the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, scratchWidth, scratchHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (glGetError() != GL_NO_ERROR) {
    deleteTextures(1, &scratchTexture);
    scratchTexture = 0;
    return;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // Factors from pixels to texture coordinates: at width 256, pixel 64 maps to 0.25.
  scratchScaleS = 1.0f / float(scratchWidth);
  scratchScaleT = 1.0f / float(scratchHeight);
}

void OpenGLESDisplayContext::releaseResources() {
  if (scratchTexture != 0) {
    makeCurrent();
    deleteTextures(1, &scratchTexture);
    scratchTexture = 0;
  }
  // Zero sizes make the next ensureScratchTexture create the texture again.
  scratchWidth = 0;
  scratchHeight = 0;
  // The qualified name is essential: this class's own releaseAll calls releaseResources, so a
  // plain call would recurse without end.
  GPUResourceManager::releaseAll();
}

bool OpenGLESDisplayContext::restoreResources() { return restoreAll(); }
