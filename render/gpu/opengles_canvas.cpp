// render/gpu/opengles_canvas.cpp: the GL canvas's objects (textures,
// framebuffers, the window renderbuffer), their restore and release, the
// lock buffer and its upload, and the render target set-up.
#include "render/gpu/opengles_canvas.h"

#include <algorithm>

#include "gc/system_alloc.h"
#include "platform/host/core_animation.h"
#include "platform/host/eagl_context.h"
#include "platform/host/shared_helpers.h"
#include "render/gpu/opengles_display_context.h"
#include "render/gpu/render_view.h"

namespace {

// Any missing link on the way from context to player gives null, which leaves the canvas without a
// tracker. It takes the context as an argument because it runs while the base classes are being
// built, before displayContext is set.
RenderPlatformGlobals* glCanvasGlobals(const OpenGLESDisplayContext* context) {
  if (context == nullptr || context->view == nullptr) return nullptr;
  RenderPlayer* player = context->view->renderPlayer();
  return player != nullptr ? player->platformGlobals() : nullptr;
}

// Texture sides are powers of two, at least `least`.
std::uint32_t glCanvasTextureSide(std::int32_t size, std::uint32_t least) {
  // The minimum decides for small canvases: a side of 5 becomes 8 with a least of 8, and 16 with a
  // least of 16.
  return std::max(nextPowerOfTwo(std::uint32_t(size)), least);
}

// Applies to whichever texture is bound. The default minifying filter expects mipmaps, and since
// only level 0 is defined here, a texture left with it would be incomplete and would not be
// sampled.
void glCanvasSetNearestClamp() {
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

OpenGLESCanvas::OpenGLESCanvas(OpenGLESDisplayContext* context, std::int32_t width, std::int32_t height,
                               std::uint32_t flags)
    : GPUResource(context),
      GLInstrumentable(glCanvasGlobals(context)),
      OpenGLESCanvasSurface(context != nullptr ? context->view : nullptr, width, height, kCanvasArgb32Premultiplied,
                            flags),
      displayContext(context) {}

// The GL objects must go here, while the player and display context fields still exist; the
// GPUResource destructor, which runs later, only unlinks the canvas from the list. The lock buffer
// is freed too, in case the canvas dies while locked.
OpenGLESCanvas::~OpenGLESCanvas() {
  release();
  Vxgc::systemFree(lockBuffer);
}

bool OpenGLESCanvas::makeCurrent() { return displayContext != nullptr && displayContext->makeCurrent(); }

// Without an own framebuffer the current binding is left as it is.
void OpenGLESCanvas::bindOwnFramebuffer() {
  if (framebuffer != 0) glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
}

// Builds the framebuffer the back buffer draws into, with the stage layer as the storage of its
// renderbuffer. On failure both names stay in their fields, so that release can delete them.
bool OpenGLESCanvas::restoreWindowFramebuffer() {
  EAGLContext* eagl = player != nullptr ? player->eaglContext() : nullptr;
  auto* layer = dynamic_cast<CAEAGLLayer*>(player != nullptr ? player->stageViewLayer() : nullptr);
  glGenFramebuffersOES(1, &windowFramebuffer);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, windowFramebuffer);
  recordWindowFramebuffer(windowFramebuffer, width, height);
  glGenRenderbuffersOES(1, &windowRenderbuffer);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, windowRenderbuffer);
  if (windowFramebuffer == 0 || windowRenderbuffer == 0) {
    renderLog(player, "[GPU-BLEND]Error %x - frame buffer/render buffer creation failure\n", glGetError());
    return false;
  }
  // A renderbuffer without storage would leave the window framebuffer
  // incomplete, and every frame would vanish without an error.
  const bool stored = eagl != nullptr && eagl->renderbufferStorage(GL_RENDERBUFFER_OES, layer);
  // This attaches to the framebuffer bound above, so that binding must still be in force here.
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                               windowRenderbuffer);
  const GLenum error = glGetError();
  if (!stored || error != GL_NO_ERROR) {
    renderLog(player, "[GPU-BLEND]Error %x - glFramebufferRenderbuffer failure\n", error);
    return false;
  }
  return true;
}

// Makes the content texture, moves a picture held in memory into it, then lets restoreRenderTarget
// build what the canvas draws into. A false return can leave some objects made; their names stay
// in the fields for release.
bool OpenGLESCanvas::restore() {
  if ((flags & kCanvasNoPixelCopy) != 0) {
    // With pixels null, the row upload below is skipped. This flag is tested first, so a canvas
    // that also has the back buffer flag gets no window framebuffer.
    pixels = nullptr;
    rowBytes = 0;
    pixelFormat = kCanvasRgb32Opaque;
  } else if ((flags & kCanvasBackBuffer) != 0) {
    if (!makeCurrent() || !restoreWindowFramebuffer()) return false;
  }
  if (!makeCurrent()) return false;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // Negative sides must be refused before the rounding below casts them to unsigned, where -1
  // would become 4294967295. The test uses the unrounded sides: with a limit of 2048, a width of
  // 1500 passes and its texture is 2048 wide.
  if (width < 0 || height < 0 || maxSize < std::max(width, height)) return false;
  textureWidth = glCanvasTextureSide(width, 8);
  textureHeight = glCanvasTextureSide(height, 16);

  // GL keeps an error until it is read, so old ones are dropped here; otherwise the check after
  // genTextures could blame it for an earlier call.
  glClearErrors();
  genTextures(1, &contentTexture);
  const GLenum genError = glGetError();
  if (genError != GL_NO_ERROR || contentTexture == 0) {
    renderLog(player, "[GPU-BLEND] GL Error %x creating texture\n", genError);
    return false;
  }
  renderLog(player, "[GPU-BLEND]Created texture %d\n", contentTexture);
  glBindTexture(GL_TEXTURE_2D, contentTexture);
  glCanvasSetNearestClamp();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The canvas's words are B, G, R, A in memory: the texture is BGRA too.
  texImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, GLsizei(textureWidth), GLsizei(textureHeight), 0, GL_BGRA_EXT,
             GL_UNSIGNED_BYTE, nullptr);
  // A picture already in memory goes up row by row: its rows are longer than
  // the canvas is wide and fewer than the texture is high.
  if (pixels != nullptr) {
    // OpenGL ES 1.1 has no setting for the row length of the source, so a picture whose rowBytes
    // differs from width * 4 cannot go up in one call.
    for (std::int32_t y = 0; y < height; ++y)
      texSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                    pixels + std::ptrdiff_t(y) * rowBytes);
  }
  // Covers both the definition of the texture and the row uploads.
  const GLenum defineError = glGetError();
  if (defineError != GL_NO_ERROR) {
    renderLog(player, "[GPU-BLEND]Error %d creating back buffer texture\n", int(defineError));
    return false;
  }
  if (pixels != nullptr) {
    // The memory copy is given up only after the error check, so a failed upload still has its
    // picture. From here on the texture holds the only copy.
    Vxgc::systemFree(pixelMemory);
    pixelMemory = nullptr;
    pixels = nullptr;
  }
  return restoreRenderTarget();
}

// Sets up the drawing target by the canvas flags: nothing extra, the window framebuffer, a second
// texture with its own framebuffer, or the content texture itself. contentLost is set before
// anything can fail, so it holds after a failed restore as well.
bool OpenGLESCanvas::restoreRenderTarget() {
  contentLost = true;
  renderLog(player, "[GPU-BLEND]Restoring resources on %p sz=(%d,%d)\n", static_cast<void*>(this), width, height);
  if (!makeCurrent()) return false;
  // These scales turn pixels into texture coordinates. The texture is usually larger than the
  // canvas: in a texture 512 wide, the right edge of a canvas 300 wide lies at 300 / 512, about
  // 0.586, not at 1.
  texScaleS = 1.0f / float(textureWidth);
  texScaleT = 1.0f / float(textureHeight);
  if ((flags & kCanvasRenderTarget) != 0) {
    if ((flags & kCanvasNoPixelCopy) != 0) {
      renderTexture = 0;
    } else if ((flags & kCanvasBackBuffer) != 0) {
      // The window's back buffer needs no render texture; its storage is only cleared, and the
      // binding is then dropped until beginRender.
      glBindFramebufferOES(GL_FRAMEBUFFER_OES, windowFramebuffer);
      clearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    } else {
      genTextures(1, &renderTexture);
      if (renderTexture == 0) {
        renderLog(player, "[GPU-BLEND]Error could not glGenTexture error = %x\n", glGetError());
        releaseBitmapContext();
        return false;
      }
      glBindTexture(GL_TEXTURE_2D, renderTexture);
      texImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, GLsizei(textureWidth), GLsizei(textureHeight), 0, GL_BGRA_EXT,
                 GL_UNSIGNED_BYTE, nullptr);
      glCanvasSetNearestClamp();
      if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        renderLog(player, "[GPU-BLEND]Error %x after texture creation %d*%d\n", error, int(textureWidth),
                  int(textureHeight));
        releaseBitmapContext();
        return false;
      }
      glGenFramebuffersOES(1, &framebuffer);
      if (framebuffer == 0) {
        releaseBitmapContext();
        return false;
      }
      glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
      framebufferTexture2D(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, renderTexture, 0);
      // A framebuffer can be refused as incomplete even when its texture was made without error,
      // and draws into it would then fail, so the status is asked before the first clear.
      const GLenum status = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
      const GLenum error = glGetError();
      if (status != GL_FRAMEBUFFER_COMPLETE_OES || error != GL_NO_ERROR) {
        renderLog(player, "[GPU-BLEND]Error incomplete framebuffer status = %x, error = %x\n", status, error);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        releaseBitmapContext();
        return false;
      }
      // A texture defined with null pixels has undefined content, so the target starts out
      // transparent black.
      clearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    }
    // The render texture was defined with the same sides as the content texture, so one pair of
    // scales fits both.
    renderTexScaleS = texScaleS;
    renderTexScaleT = texScaleT;
  } else if ((flags & kCanvasTextureOnly) != 0) {
    // Both fields now name one texture, which must be deleted only once.
    renderTexture = contentTexture;
    renderTexScaleS = texScaleS;
    renderTexScaleT = texScaleT;
  }
  return true;
}

// Deletes the objects and sets each name to 0, so a second call finds nothing to delete and a
// later restore starts afresh. If the context cannot be made current, it returns with all names
// kept.
void OpenGLESCanvas::release() {
  renderLog(player, "[GPU-BLEND]Releasing resources on %p\n", static_cast<void*>(this));
  if (!makeCurrent()) return;
  if (framebuffer != 0) {
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    // The texture is detached through the tracking wrapper before the framebuffer and the texture
    // are deleted.
    framebufferTexture2D(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 0, 0);
    glDeleteFramebuffersOES(1, &framebuffer);
    framebuffer = 0;
  }
  // A texture-only canvas draws from its content texture, deleted below.
  if (renderTexture != 0 && renderTexture != contentTexture) deleteTextures(1, &renderTexture);
  renderTexture = 0;
  if (windowFramebuffer != 0) {
    // The tracker is told while the name is still valid, since GL may hand out a deleted name
    // again.
    if ((flags & kCanvasBackBuffer) != 0) forgetWindowFramebuffer();
    glDeleteFramebuffersOES(1, &windowFramebuffer);
    windowFramebuffer = 0;
  }
  // Also when the framebuffer's set-up failed after the renderbuffer was made.
  if (windowRenderbuffer != 0) {
    glDeleteRenderbuffersOES(1, &windowRenderbuffer);
    windowRenderbuffer = 0;
  }
  if (contentTexture != 0) {
    renderLog(player, "[GPU-BLEND]Deleting texture %d\n", contentTexture);
    // While the player shuts down or its content is corrupt, the GL delete is skipped; the name is
    // still set to 0, which makes isValid false.
    const bool playerAllows = player == nullptr || (!player->isShuttingDown() && !player->isCorruptContent());
    if (playerAllows && makeCurrent()) deleteTextures(1, &contentTexture);
    contentTexture = 0;
  }
}

bool OpenGLESCanvas::lockPixels() {
  // The buffer holds only the locked rectangle, without padding. For x 10 to 110 and y 20 to 70,
  // rowBytes is 400 and the size 20000; pixels then lies 8040 bytes before the buffer, so that
  // pixel (10, 20), at offset 20 * 400 + 10 * 4, is its first byte.
  rowBytes = (lockedRect.xmax - lockedRect.xmin) * 4;
  const std::size_t size = std::size_t(rowBytes) * std::size_t(lockedRect.ymax - lockedRect.ymin);
  Vxgc::systemFree(lockBuffer);
  lockBuffer = static_cast<std::uint8_t*>(Vxgc::systemAlloc(size, 0));
  // Canvas coordinates address the buffer directly.
  pixels = lockBuffer - std::ptrdiff_t(lockedRect.xmin) * 4 - std::ptrdiff_t(lockedRect.ymin) * rowBytes;
  return true;
}

void OpenGLESCanvas::unlockPixels(bool changed) {
  glClearErrors();
  const bool hasContext = player != nullptr && player->eaglContext() != nullptr;
  // An upload no held draw reads goes ahead of them (the display context's
  // HeldDraw); one that a held blit reads waits until they are issued.
  const auto current = [this] {
    if (displayContext != nullptr && !displayContext->heldBlitReads(this, lockedRect))
      return displayContext->makeCurrentKeepingHeldDraws();
    return makeCurrent();
  };
  // Without a buffer, an EAGL context or a current context the upload is skipped, but the buffer
  // is still freed below and the locked pixels are dropped.
  if (lockBuffer != nullptr && hasContext && current()) {
    glClearErrors();
    if (contentTexture != 0) {
      glBindTexture(GL_TEXTURE_2D, contentTexture);
      glEnable(GL_TEXTURE_2D);
      // One call is enough here, unlike in restore, because the rows of the lock buffer are
      // exactly as wide as the rectangle.
      texSubImage2D(GL_TEXTURE_2D, 0, lockedRect.xmin, lockedRect.ymin, lockedRect.xmax - lockedRect.xmin,
                    lockedRect.ymax - lockedRect.ymin, GL_BGRA_EXT, GL_UNSIGNED_BYTE, lockBuffer);
      glClearErrors();
      glBindTexture(GL_TEXTURE_2D, 0);
      glDisable(GL_TEXTURE_2D);
    }
  }
  Vxgc::systemFree(lockBuffer);
  lockBuffer = nullptr;
  pixels = nullptr;
  rowBytes = 0;
}

// Must run before drawing into this canvas, since restore leaves framebuffer 0 bound and other
// canvases set their own viewport, scissor and projection.
bool OpenGLESCanvas::beginRender(std::int32_t newMode, const SRECT* clip) {
  if (!makeCurrent()) return false;
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer != 0 ? framebuffer : windowFramebuffer);
  glViewport(0, 0, width, height);
  // The GL scissor test and the scissor field are reset together, because applyClip trusts the
  // field to tell whether the test is on.
  glDisable(GL_SCISSOR_TEST);
  scissor = nullptr;
  applyClip(clip);
  const bool own = framebuffer != 0;
  GLfloat projection[16] = {};
  projection[0] = 2.0f / float(width);
  // On a window 480 high, y = 0 maps to 1, the top, and y = 480 to -1. In an own framebuffer the
  // sign is turned, so y = 0 maps to -1, where texture row 0 lies.
  projection[5] = (own ? 2.0f : -2.0f) / float(height);
  projection[10] = 1.0f;
  projection[12] = -1.0f;
  projection[13] = own ? -1.0f : 1.0f;
  projection[15] = 1.0f;
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  // Leaves the modelview matrix selected, so that later matrix calls do not change the projection.
  glMatrixMode(GL_MODELVIEW);
  mode = newMode;
  return true;
}

void OpenGLESCanvas::applyClip(const SRECT* clip) {
  // Held draws belong to the old clip, so they are issued before the scissor changes.
  if (displayContext != nullptr) displayContext->issueHeldDraws();
  const bool whole = clip != nullptr && clip->xmin <= 0 && clip->ymin <= 0 && clip->xmax >= width &&
                     clip->ymax >= height;
  if (clip == nullptr || whole) {
    if (scissor != nullptr) {
      glDisable(GL_SCISSOR_TEST);
      scissor = nullptr;
    }
    return;
  }
  if (scissor == nullptr) glEnable(GL_SCISSOR_TEST);
  // GL counts scissor rows from the bottom. On a window 480 high, a clip from y 100 to 150 starts
  // at 480 - 150 = 330; in an own framebuffer rows already grow with y, so ymin serves as it is.
  const GLint y = framebuffer != 0 ? clip->ymin : height - clip->ymax;
  glScissor(clip->xmin, y, clip->xmax - clip->xmin, clip->ymax - clip->ymin);
  // A copy is kept, so scissor never points at the caller's rectangle.
  scissorRect = *clip;
  scissor = &scissorRect;
}

// Both scales are 0 until restoreRenderTarget has set them, and release does not reset them.
void OpenGLESCanvas::getTexCoordScale(float& scaleS, float& scaleT) {
  scaleS = texScaleS;
  scaleT = texScaleT;
}
