// render/gpu/opengles_canvas_drawing.cpp: the GL canvas's compositing
// operations: blend state, textured blits of its own and other canvases'
// content, fills and borders, clears, scrolling through the scratch texture
// and read-back. Only blend modes that glBlendFunc with a uniform alpha
// factor can express are done here; callers composite the rest in software.
#include <algorithm>
#include <cmath>
#include <vector>

#include "render/gpu/blend_state_record.h"
#include "render/gpu/opengles_canvas.h"
#include "render/gpu/opengles_display_context.h"
#include "render/gpu/render_view.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_3d.h"

namespace {

// Strides in bytes for interleaved client arrays: six floats (x, y and two texture coordinate
// pairs) make 24, four floats (x, y, s, t) make 16. They must follow the layout of the vertex
// arrays built in drawTexturedRect and drawTextureStrip's callers.
constexpr GLsizei kGLVertexStride6 = 6 * sizeof(GLfloat);
constexpr GLsizei kGLVertexStride4 = 4 * sizeof(GLfloat);

// These are the modes for which setBlendState has its own setting, apart from 2: setBlendState
// gives 2 the same function as 1, yet canBlend still refuses it. A mode added here needs a case
// there too, or the function left by an earlier draw stays in force.
bool glDrawingBlendModeSupported(std::int32_t blendMode) {
  return blendMode == 0 || blendMode == 1 || blendMode == 8 || blendMode == 11 || blendMode == 12;
}

// Intersection of two rectangles; false when it is empty.
bool glDrawingIntersect(const SRECT& a, const SRECT& b, SRECT& out) {
  // The braces follow SRECT's order of xmin, xmax, ymin, ymax. All four values are worked out
  // before the assignment, so out may be the same object as a or b, as in blitTexture. Maximum
  // edges are exclusive: 0..10 and 10..20 merely touch and count as empty.
  out = {std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax)};
  return out.xmin < out.xmax && out.ymin < out.ymax;
}

// Leaves the given unit as the active one. Callers therefore unbind unit 1 before unit 0, so that
// later texture calls land on unit 0.
void glDrawingUnbindUnit(GLenum unit) {
  glActiveTexture(unit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

struct GLDrawingColour {
  GLfloat red, green, blue, alpha;
};

// Splits 0xAARRGGBB into 0..1 floats: 0x80FF0000 gives red 1.0 and alpha 128/255, about 0.502. The
// colour is not multiplied by alpha here, while mode 1 blends with a source factor of GL_ONE, so a
// colour to be blended has to arrive premultiplied.
GLDrawingColour glDrawingChannels(std::uint32_t argb) {
  return {GLfloat((argb >> 16) & 0xFF) / 255.0f, GLfloat((argb >> 8) & 0xFF) / 255.0f, GLfloat(argb & 0xFF) / 255.0f,
          GLfloat(argb >> 24) / 255.0f};
}

// Four x, y vertices of a rectangle as a triangle strip.
void glDrawingRectVertices(const SRECT& r, GLfloat (&vertices)[8]) {
  // The order is left-top, right-top, left-bottom, right-bottom, which a strip turns into two
  // triangles sharing a diagonal. Going round the outline instead would leave part of the
  // rectangle uncovered.
  const GLfloat corners[8] = {GLfloat(r.xmin), GLfloat(r.ymin), GLfloat(r.xmax), GLfloat(r.ymin),
                              GLfloat(r.xmin), GLfloat(r.ymax), GLfloat(r.xmax), GLfloat(r.ymax)};
  std::copy(corners, corners + 8, vertices);
}

// Four x, y, s, t vertices: D's corners with S's corners times the scales.
void glDrawingTexturedVertices(const SRECT& d, const SRECT& s, GLfloat scaleS, GLfloat scaleT,
                               GLfloat (&vertices)[16]) {
  // The scales turn texture pixels into texture coordinates: with a scale of 1/256 an xmax of 64
  // becomes 0.25. D and S may differ in size, in which case the texture is stretched.
  const GLfloat v[16] = {GLfloat(d.xmin), GLfloat(d.ymin), s.xmin * scaleS, s.ymin * scaleT,
                         GLfloat(d.xmax), GLfloat(d.ymin), s.xmax * scaleS, s.ymin * scaleT,
                         GLfloat(d.xmin), GLfloat(d.ymax), s.xmin * scaleS, s.ymax * scaleT,
                         GLfloat(d.xmax), GLfloat(d.ymax), s.xmax * scaleS, s.ymax * scaleT};
  std::copy(v, v + 16, vertices);
}

}  // namespace

// Indices into the twelve vertices fillRectWithBorder builds: 0 to 3 are the top band, 4 to 7 the
// inner corners, 8 to 11 the bottom band. The side bands borrow vertices from all three groups, so
// the two tables must change together.
const std::uint8_t OpenGLESCanvas::kBorderIndices[24] = {0, 1, 2, 2, 1, 3,    // top band
                                                         2, 4, 8, 8, 4, 6,    // left band
                                                         5, 3, 7, 7, 3, 9,    // right band
                                                         8, 9, 10, 10, 9, 11};  // bottom band

// A canvas with its own framebuffer has its drawn pixels in renderTexture; one without has them in
// contentTexture. The scales must come from the same choice, since the two textures carry separate
// ones.
void OpenGLESCanvas::getDrawnTexture(GLuint& texture, GLfloat& scaleS, GLfloat& scaleT) const {
  const bool ownFramebuffer = framebuffer != 0;
  texture = ownFramebuffer ? renderTexture : contentTexture;
  scaleS = ownFramebuffer ? renderTexScaleS : texScaleS;
  scaleT = ownFramebuffer ? renderTexScaleT : texScaleT;
}

void OpenGLESCanvas::setAlphaFade(std::int16_t alphaMultiplier) {
  // Environment colour m with a black vertex colour of alpha m multiplies
  // all four channels of the texel by m: a fade of premultiplied pixels.
  const GLfloat m = GLfloat(double(alphaMultiplier) / 256.0);
  const GLfloat fade[4] = {m, m, m, 0};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fade);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  color4f(0, 0, 0, m);
}

// Modulating by white passes texels through unchanged. The vertex colour belongs to this state as
// much as the mode does: the black one left by setAlphaFade would turn every modulated texel
// black.
void OpenGLESCanvas::resetTextureEnvironment() {
  const GLfloat none[4] = {0, 0, 0, 0};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, none);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  color4f(1, 1, 1, 1);
}

// The pointers refer to the caller's array, which GL reads during drawArrays, so the array need
// only live through this call. The texture coordinate calls act on the current client unit, which
// drawTexturedRect leaves at unit 0; texture, blending and target must already be set.
void OpenGLESCanvas::drawTextureStrip(const GLfloat (&vertices)[16]) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, kGLVertexStride4, vertices);
  glTexCoordPointer(2, GL_FLOAT, kGLVertexStride4, vertices + 2);
  drawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Accepts just what setAlphaFade can reproduce, one factor of at most 256 for all channels. A
// transform with aa 128, the scales at 256 and the added terms at 0 passes; ra at 128 or rb at 10
// fails. A null transform leaves the decision to the blend mode.
bool OpenGLESCanvas::canBlend(const ColorTransform* transform, std::int32_t blendMode) {
  if (transform != nullptr) {
    const bool colourScaled = transform->ra != 256 || transform->ga != 256 || transform->ba != 256;
    const bool added = transform->ab != 0 || transform->rb != 0 || transform->gb != 0 || transform->bb != 0;
    if (transform->aa > 256 || colourScaled || added) return false;
  }
  return glDrawingBlendModeSupported(blendMode);
}

bool OpenGLESCanvas::isBlendModeUnsupported(std::int32_t blendMode) { return !glDrawingBlendModeSupported(blendMode); }

// Sets blending first and then the texture environment for the fade. The record is not read here;
// callers resolve it beforehand through compositeStateOf. Only aa is taken from the transform, so
// one that canBlend refuses would lose its other terms.
void OpenGLESCanvas::setBlendState(std::int32_t unused, const RBlendState* record, const ColorTransform* transform,
                                   std::int32_t blendMode) {
  // GL state of a later draw: the held draws go under their own first.
  if (displayContext != nullptr) displayContext->issueHeldDraws();
  // Mode 0 overwrites the destination, alpha included, so no blend function is needed.
  if (blendMode == 0) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    switch (blendMode) {
      case 1:
      case 2:
        // The source counts as premultiplied, hence GL_ONE: a source of colour 0.3 and alpha 0.5
        // over a destination of 0.8 gives 0.3 + 0.4 = 0.7.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case 8:
        glBlendFunc(GL_ONE, GL_ONE);
        break;
      case 11:
        // The source's colour is dropped and its alpha works as a mask: alpha 0.25 leaves a
        // quarter of the destination.
        glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
        break;
      case 12:
        // The inverse mask: a source alpha of 0.25 leaves three quarters of the destination, and
        // an opaque source erases it.
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
        break;
      default:
        break;  // the function in force stays
    }
  }
  // While tracking, the texture environment and vertex colour stay as they are; just the blending
  // above has changed.
  if (isTracking()) return;
  // Without a transform in effect the environment is still written, so that a fade set by an
  // earlier draw does not carry over into this one.
  if (transform == nullptr || transform->flags == 0) {
    resetTextureEnvironment();
    return;
  }
  setAlphaFade(transform->aa);
}

// Reduces a record to one transform and one mode. The two are searched for separately, from the
// highest layer down, and may come from different layers. The transform returned points into the
// record, so it is usable no longer than the record is.
void OpenGLESCanvas::compositeStateOf(const RBlendState* record, bool blend, const ColorTransform*& transform,
                                      std::int32_t& blendMode) {
  transform = nullptr;
  blendMode = 1;
  if (record != nullptr) {
    // Capping the count keeps both walks within kMaxLevels even if the record claims more layers.
    const std::int32_t count = std::min<std::int32_t>(record->layers.count, ClipLayerList::kMaxLevels);
    for (std::int32_t k = count; k >= 1 && transform == nullptr; --k) {
      if (record->layers.transforms[k - 1] != nullptr) transform = &record->layers.transforms[k - 1]->transform;
    }
    // No layer brings a transform, so the record's own applies. With a record the result is thus
    // non-null, and its flags tell whether it does anything.
    if (transform == nullptr) transform = &record->colorTransform;
    // Mode 1 counts as unset and is passed over: layers 8, 11, 1 from the bottom up give 11, and
    // layers that are all 1 leave the default of 1.
    for (std::int32_t k = count; k >= 1; --k) {
      if (record->layers.blendModes[k - 1] != 1) {
        blendMode = record->layers.blendModes[k - 1];
        break;
      }
    }
  }
  // Turning blending off overrides the mode but keeps the transform, so an overwriting blit can
  // still be faded.
  if (!blend) blendMode = 0;
}

// Held draws go out before the target and blend state are chosen, because issuing them sets both
// for themselves and would undo this draw's choice. Needs a non-null displayContext.
void OpenGLESCanvas::setupCompositeState(const RBlendState* record, bool blend) {
  displayContext->issueHeldDraws();
  const ColorTransform* transform = nullptr;
  std::int32_t blendMode = 1;
  compositeStateOf(record, blend, transform, blendMode);
  displayContext->applyTarget(false);
  setBlendState(0, record, transform, blendMode);
}

// Carries out a draw that blitTexture or clear put off. The rectangles, mode and transform were
// copied into it at that time, so no RBlendState is needed, and null goes to setBlendState in its
// place.
void OpenGLESCanvas::issueDraw(const OpenGLESDisplayContext::HeldDraw& draw) {
  if (!makeCurrent()) return;
  if (!draw.blit) {
    issueClear(draw.argb);
    return;
  }
  displayContext->applyTarget(false);
  setBlendState(0, nullptr, draw.faded ? &draw.transform : nullptr, draw.blendMode);
  drawTexturedRect(draw.place, draw.area, false);
}

// Draws part of the content texture into the destination rectangle. With useDestination, unit 1
// also supplies the scratch texture, addressed by destination position, so a fragment at pixel
// (30, 40) sees the scratch copy of pixel (30, 40). That presumes copyBackBuffer has stored the
// area at its own coordinates.
void OpenGLESCanvas::drawTexturedRect(const SRECT& destination, const SRECT& texture, bool useDestination) {
  // Comes before the scratch scales are read, since they have to belong to the texture that is
  // going to be sampled.
  if (useDestination) displayContext->ensureScratchTexture(width, height);
  const SRECT& d = destination;
  const SRECT& s = texture;
  const GLfloat scratchS = displayContext->scratchScaleS;
  const GLfloat scratchT = displayContext->scratchScaleT;
  const GLfloat vertices[24] = {
      GLfloat(d.xmin), GLfloat(d.ymin), s.xmin * texScaleS, s.ymin * texScaleT, d.xmin * scratchS, d.ymin * scratchT,
      GLfloat(d.xmax), GLfloat(d.ymin), s.xmax * texScaleS, s.ymin * texScaleT, d.xmax * scratchS, d.ymin * scratchT,
      GLfloat(d.xmin), GLfloat(d.ymax), s.xmin * texScaleS, s.ymax * texScaleT, d.xmin * scratchS, d.ymax * scratchT,
      GLfloat(d.xmax), GLfloat(d.ymax), s.xmax * texScaleS, s.ymax * texScaleT, d.xmax * scratchS, d.ymax * scratchT};
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, contentTexture);
  glEnable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE1);
  if (useDestination) {
    glBindTexture(GL_TEXTURE_2D, displayContext->scratchTexture);
    glEnable(GL_TEXTURE_2D);
  } else {
    // An enabled unit 1 would feed its own texture into the result, so it is switched off for a
    // plain blit.
    glDisable(GL_TEXTURE_2D);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, kGLVertexStride6, vertices);
  // The client unit, which the array calls act on, is separate from the active unit set by
  // glActiveTexture, so both have to be selected explicitly.
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, kGLVertexStride6, vertices + 2);
  if (useDestination) {
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, kGLVertexStride6, vertices + 4);
  }
  glActiveTexture(GL_TEXTURE0);
  drawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (useDestination) {
    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // Ends on client unit 0, which drawTextureStrip relies on without selecting it.
  glClientActiveTexture(GL_TEXTURE0);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDrawingUnbindUnit(GL_TEXTURE1);
  glDrawingUnbindUnit(GL_TEXTURE0);
}

// Draws an area of the content texture shifted by dx, dy. The clip is applied before the shift and
// so is in texture pixels: destination 0..100, clip 20..60 and dx 10 sample 20..60 and draw at
// 30..70. A null destination means the locked rectangle. An empty area is a success with nothing
// drawn.
bool OpenGLESCanvas::blitTexture(const SRECT* destination, const SRECT* clip, const RBlendState* record, bool blend,
                                 std::int32_t dx, std::int32_t dy) {
  SRECT area = destination != nullptr ? *destination : lockedRect;
  if (clip != nullptr && !glDrawingIntersect(area, *clip, area)) return true;
  if (area.xmin >= area.xmax || area.ymin >= area.ymax) return true;
  renderLog(player, "[GPU-BLEND]Blitting Texture on %p %d %d %d %d\n", static_cast<void*>(this), area.xmin,
            area.ymin, area.xmax, area.ymax);
  const SRECT place = {area.xmin + dx, area.xmax + dx, area.ymin + dy, area.ymax + dy};
  // The blit is queued instead of drawn. Its blend state is resolved now and the transform copied
  // by value, since the record may have changed or gone by the time issueDraw runs.
  if (displayContext != nullptr && displayContext->holdsDrawsOf(this)) {
    OpenGLESDisplayContext::HeldDraw draw;
    draw.blit = true;
    draw.area = area;
    draw.place = place;
    const ColorTransform* transform = nullptr;
    compositeStateOf(record, blend, transform, draw.blendMode);
    // The same test setBlendState makes, so a held blit fades exactly when a direct one would.
    draw.faded = transform != nullptr && transform->flags != 0;
    if (draw.faded) draw.transform = *transform;
    displayContext->holdDraw(draw);
    return true;
  }
  if (!makeCurrent()) return false;
  setupCompositeState(record, blend);
  drawTexturedRect(place, area, false);
  return true;
}

// Draws the text pixels found in the content texture, at the same rectangle in texture and target,
// in mode 1 without a fade. The colour is merely logged. With useDestination the scratch texture
// takes part as the second texture.
bool OpenGLESCanvas::blitText(const SRECT& rect, std::uint32_t argb, bool useDestination) {
  if (rect.xmin >= rect.xmax || rect.ymin >= rect.ymax) return true;
  renderLog(player, "[GPU-BLEND]Blitting GDI Text on %p %d %d %d %d color = %x\n", static_cast<void*>(this),
            rect.xmin, rect.ymin, rect.xmax, rect.ymax, argb);
  if (!makeCurrent()) return false;
  displayContext->applyTarget(false);
  setBlendState(0, nullptr, nullptr, 1);
  drawTexturedRect(rect, rect, useDestination);
  return true;
}

// The corners may come in either order: x0 50 and x1 10 cover 10..50. Without a record the fill
// overwrites what is there; with one it blends in the mode of the record's layers.
bool OpenGLESCanvas::fillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t argb,
                              const RBlendState* record) {
  const SRECT area = {std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
  renderLog(player, "[GPU-BLEND]Filling rect on %p %d %d %d %d with color %x\n", static_cast<void*>(this), x0, y0,
            x1, y1, argb);
  if (area.xmin == area.xmax || area.ymin == area.ymax) return true;
  if (!makeCurrent()) return false;
  setupCompositeState(record, record != nullptr);
  // With texturing off on both units, the vertex colour alone decides the pixels.
  glDrawingUnbindUnit(GL_TEXTURE1);
  glDrawingUnbindUnit(GL_TEXTURE0);
  const GLDrawingColour c = glDrawingChannels(argb);
  // Has to follow setupCompositeState, which sets a vertex colour of its own along with the
  // texture environment.
  color4f(c.red, c.green, c.blue, c.alpha);
  GLfloat vertices[8];
  glDrawingRectVertices(area, vertices);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  drawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  // Later textured draws multiply by the vertex colour, so white is put back.
  color4f(1, 1, 1, 1);
  return true;
}

// Paints background and border without blending, so their alpha is written as given. A width of 0
// draws no border, 1 is drawn as lines, and anything wider as four bands.
bool OpenGLESCanvas::fillRectWithBorder(const SRECT& rect, std::uint32_t borderArgb, std::uint32_t backgroundArgb,
                                        std::int32_t borderWidth, bool drawBackground) {
  if (rect.xmin >= rect.xmax || rect.ymin >= rect.ymax) return true;
  const std::int32_t w = borderWidth;
  renderLog(player, "[GPU-BLEND]Filling%s%s%s on %p %d %d %d %d with bo:%x, ba:%x\n", w != 0 ? " border" : "",
            w != 0 && drawBackground ? " &" : "", drawBackground ? " background" : "", static_cast<void*>(this),
            rect.xmin, rect.ymin, rect.xmax, rect.ymax, borderArgb, backgroundArgb);
  displayContext->applyTarget(false);
  if (!makeCurrent()) return false;
  bindOwnFramebuffer();
  glDisable(GL_BLEND);
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  glDrawingUnbindUnit(GL_TEXTURE1);
  // Unit 2 is touched only where the implementation has more than two units; selecting one that
  // does not exist is a GL error.
  if (units > 2) glDrawingUnbindUnit(GL_TEXTURE2);
  glDrawingUnbindUnit(GL_TEXTURE0);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (drawBackground) {
    const GLDrawingColour c = glDrawingChannels(backgroundArgb);
    color4f(c.red, c.green, c.blue, c.alpha);
    GLfloat vertices[8];
    // The background is inset at the left and top but runs to the right and bottom edges. With
    // 0..100 and a width of 4 it covers 4..100, and the right band then paints over 96..100. The
    // border must therefore be drawn after it.
    glDrawingRectVertices(SRECT{rect.xmin + w, rect.xmax, rect.ymin + w, rect.ymax}, vertices);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    drawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  const GLDrawingColour border = glDrawingChannels(borderArgb);
  const GLfloat x0 = GLfloat(rect.xmin);
  const GLfloat x1 = GLfloat(rect.xmax);
  const GLfloat y0 = GLfloat(rect.ymin);
  const GLfloat y1 = GLfloat(rect.ymax);
  const GLfloat fw = GLfloat(w);
  if (w == 1) {
    color4f(border.red, border.green, border.blue, border.alpha);
    // The loop runs from (xmin + 1, ymin + 1) to (xmax, ymax), the outline of the background
    // rectangle above at width 1. The fifth point repeats the first to close it.
    const GLfloat strip[10] = {x0 + 1, y0 + 1, x1, y0 + 1, x1, y1, x0 + 1, y1, x0 + 1, y0 + 1};
    glVertexPointer(2, GL_FLOAT, 0, strip);
    drawArrays(GL_LINE_STRIP, 0, 5);
  } else if (w > 1) {
    color4f(border.red, border.green, border.blue, border.alpha);
    // For a rectangle 0..100 by 0..50 and a width of 4, the top band is y 0..4, the bottom one
    // 46..50, and the sides fill x 0..4 and 96..100 between y 4 and 46. The bands share edges
    // without overlapping.
    const GLfloat vertices[24] = {x0,      y0,      x1,      y0,      x0,      y0 + fw, x1,      y0 + fw,
                                  x0 + fw, y0 + fw, x1 - fw, y0 + fw, x0 + fw, y1 - fw, x1 - fw, y1 - fw,
                                  x0,      y1 - fw, x1,      y1 - fw, x0,      y1,      x1,      y1};
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glDrawElements(GL_TRIANGLES, GLsizei(sizeof kBorderIndices), GL_UNSIGNED_BYTE, kBorderIndices);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  color4f(1, 1, 1, 1);
  return true;
}

// Clears at once, or queues the clear when the context holds this canvas's draws. The rectangle
// serves the log line; the extent of the clear is set by the buffer and whatever scissor is in
// force, as glClear obeys the scissor test.
bool OpenGLESCanvas::clear(const SRECT* rect, std::uint32_t argb) {
  const SRECT given = rect != nullptr ? *rect : lockedRect;
  const SRECT shown = {std::max(given.xmin, 0), std::min(given.xmax, width), std::max(given.ymin, 0),
                       std::min(given.ymax, height)};
  renderLog(player, "[GPU-BLEND]Clearing buffer %p { %d %d %d %d } with color %x\n", static_cast<void*>(this),
            shown.xmin, shown.ymin, shown.xmax, shown.ymax, argb);
  if (displayContext != nullptr && displayContext->holdsDrawsOf(this)) {
    // blit keeps its default here, and issueDraw takes a draw without blit as a clear, so that
    // default has to stay false.
    OpenGLESDisplayContext::HeldDraw draw;
    draw.argb = argb;
    displayContext->holdDraw(draw);
    return true;
  }
  if (!makeCurrent()) return false;
  issueClear(argb);
  return true;
}

// Shared by clear and issueDraw, both of which make the context current first. glClear ignores
// blending and textures, so no composite state is set up. A framebuffer of 0 means the canvas
// draws to the window's.
void OpenGLESCanvas::issueClear(std::uint32_t argb) {
  displayContext->applyTarget(false);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer != 0 ? framebuffer : windowFramebuffer);
  const GLDrawingColour c = glDrawingChannels(argb);
  clearColor(c.red, c.green, c.blue, c.alpha);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Copies the rectangle from the framebuffer to the same position in the scratch texture, so later
// draws can address it by canvas pixel. It is cut to the canvas first: -10..50 on a canvas 40 wide
// copies 0..40. Nothing is copied if no scratch texture exists or the cut leaves nothing.
void OpenGLESCanvas::copyBackBuffer(const SRECT& rect) {
  renderLog(player, "[GPU-BLEND]    Copying back buffer %d %d %d %d\n", rect.xmin, rect.ymin, rect.xmax, rect.ymax);
  if (!makeCurrent()) return;
  const std::int32_t xmin = std::max(rect.xmin, 0);
  const std::int32_t ymin = std::max(rect.ymin, 0);
  // glCopyTexSubImage2D reads from the bound framebuffer, so this canvas's has to be bound.
  bindOwnFramebuffer();
  displayContext->ensureScratchTexture(width, height);
  const std::int32_t copyWidth = std::min(rect.xmax, width) - xmin;
  const std::int32_t copyHeight = std::min(rect.ymax, height) - ymin;
  if (displayContext->scratchTexture == 0 || copyWidth <= 0 || copyHeight <= 0) return;
  glBindTexture(GL_TEXTURE_2D, displayContext->scratchTexture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, xmin, ymin, xmin, ymin, copyWidth, copyHeight);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Moves the region from the origin to (cornerX, cornerY) by dx, dy; note that cornerY comes first
// in the parameters. What would land outside the canvas is trimmed from source and destination
// alike: cornerX 100 and dx -30 copy 30..100 to 0..70, still one to one.
bool OpenGLESCanvas::scroll(std::int32_t dx, std::int32_t dy, std::int32_t cornerY, std::int32_t cornerX) {
  SRECT source = {0, cornerX, 0, cornerY};
  SRECT destination = {dx, cornerX + dx, dy, cornerY + dy};
  // One edge per axis is trimmed. That is enough while the region is no larger than the canvas,
  // since a shift can then push it over one side only.
  if (destination.ymin < 0) {
    source.ymin -= destination.ymin;
    destination.ymin = 0;
  } else if (destination.ymax > height) {
    source.ymax -= destination.ymax - height;
    destination.ymax = height;
  }
  if (destination.xmin < 0) {
    source.xmin -= destination.xmin;
    destination.xmin = 0;
  } else if (destination.xmax > width) {
    source.xmax -= destination.xmax - width;
    destination.xmax = width;
  }
  if (!makeCurrent()) return false;
  // The pixels go through the scratch texture because source and destination may overlap and a
  // framebuffer cannot reliably be sampled while it is being drawn to.
  copyBackBuffer(source);
  bindOwnFramebuffer();
  displayContext->ensureScratchTexture(width, height);
  glDrawingUnbindUnit(GL_TEXTURE1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, displayContext->scratchTexture);
  glEnable(GL_TEXTURE_2D);
  // A scroll replaces pixels; blending would mix translucent ones with what lay there before.
  glDisable(GL_BLEND);
  GLfloat vertices[16];
  glDrawingTexturedVertices(destination, source, displayContext->scratchScaleS, displayContext->scratchScaleT,
                            vertices);
  drawTextureStrip(vertices);
  glClearErrors();
  glDrawingUnbindUnit(GL_TEXTURE0);
  return true;
}

// Copies the locked part of another canvas into the content texture at x, y. A null canvas or a
// failed lock leaves the texture as it was.
void OpenGLESCanvas::uploadFromCanvas(Canvas* sourceCanvas, const SRECT& rect, std::int32_t x, std::int32_t y) {
  if (sourceCanvas == nullptr || !sourceCanvas->lock(&rect)) return;
  // Held blits sample the content texture when they are issued, so they must go out before its
  // pixels change.
  if (displayContext != nullptr) displayContext->issueHeldDraws();
  const SRECT area = sourceCanvas->lockedRect;
  const std::uint8_t* base = sourceCanvas->getBaseAddress();
  const std::int32_t stride = sourceCanvas->getRowBytes();
  const std::int32_t areaWidth = area.xmax - area.xmin;
  // Only 32-bit rows can go up as BGRA; shorter rows would be read past.
  if (base != nullptr && canvasBitsPerPixel(sourceCanvas->pixelFormat) == 32) {
    const std::uint8_t* first = base + std::ptrdiff_t(area.ymin) * stride + std::ptrdiff_t(area.xmin) * 4;
    glBindTexture(GL_TEXTURE_2D, contentTexture);
    // GL ES 1.x has no unpack row length, so one upload needs rows that follow each other without
    // gaps: 64 pixels with a stride of 256 go up at once, with a stride of 512 row by row.
    if (stride == areaWidth * 4 && areaWidth <= width) {
      texSubImage2D(GL_TEXTURE_2D, 0, x, y, areaWidth, area.ymax - area.ymin, GL_BGRA_EXT, GL_UNSIGNED_BYTE, first);
    } else {
      for (std::int32_t row = 0; row < area.ymax - area.ymin; ++row)
        texSubImage2D(GL_TEXTURE_2D, 0, x, y + row, areaWidth, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                      first + std::ptrdiff_t(row) * stride);
    }
  }
  sourceCanvas->unlock(false);
}

// Draws a rectangle of another canvas into this one. A source with GPU compositing is sampled
// directly from its texture; any other is first uploaded into this canvas's content texture,
// overwriting what that held. False means the draw could not be made; a source that cannot be
// locked or has no 32-bit pixels is skipped with true.
bool OpenGLESCanvas::blitSurface(const SRECT& source, const SRECT& destination, Canvas* sourceCanvas,
                                 const RBlendState* record) {
  if (sourceCanvas == nullptr) return false;
  GLuint sourceTexture = 0;
  GLfloat scaleS = 0.0f;
  GLfloat scaleT = 0.0f;
  SRECT from = source;
  if (sourceCanvas->getGPUCompositing() == nullptr) {
    if (!sourceCanvas->lock(&source)) return true;
    // Tiles are cut from what the source has of the rectangle.
    const SRECT area = sourceCanvas->lockedRect;
    const std::uint8_t* base = sourceCanvas->getBaseAddress();
    if (base == nullptr || canvasBitsPerPixel(sourceCanvas->pixelFormat) != 32) {
      sourceCanvas->unlock(false);
      return true;
    }
    const std::int32_t areaWidth = area.xmax - area.xmin;
    const std::int32_t areaHeight = area.ymax - area.ymin;
    // If the area fits this canvas, the loop below uploads it as a single tile and the common code
    // at the end draws it. Otherwise tiles are drawn one by one: 500 by 300 on a 200 by 200 canvas
    // gives columns of 200, 200, 100 and rows of 200, 100, six tiles in all.
    const bool fits = areaWidth <= width && areaHeight <= height;
    renderLog(player, "[GPU-BLEND]Blitting SOFTWARE Surface %p on %p %d %d %d %d to %d %d %d %d\n",
              static_cast<void*>(sourceCanvas), static_cast<void*>(this), source.xmin, source.ymin, source.xmax,
              source.ymax, destination.xmin, destination.ymin, destination.xmax, destination.ymax);
    const bool bottomUp = sourceCanvas->isBottomUp();
    const std::ptrdiff_t step = bottomUp ? -std::ptrdiff_t(sourceCanvas->rowBytes) : sourceCanvas->rowBytes;
    for (std::int32_t ty = area.ymin; ty < area.ymax; ty += height) {
      const std::int32_t tileHeight = std::min(height, area.ymax - ty);
      for (std::int32_t tx = area.xmin; tx < area.xmax; tx += width) {
        const std::int32_t tileWidth = std::min(width, area.xmax - tx);
        const std::int32_t row = bottomUp ? sourceCanvas->height - 1 - ty : ty;
        const std::uint8_t* first =
            base + std::ptrdiff_t(row) * sourceCanvas->rowBytes + std::ptrdiff_t(tx) * 4;
        if (!makeCurrent()) {
          sourceCanvas->unlock(false);
          return false;
        }
        glBindTexture(GL_TEXTURE_2D, contentTexture);
        glEnable(GL_TEXTURE_2D);
        if (step == std::ptrdiff_t(tileWidth) * 4 && tileWidth <= width) {
          texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tileWidth, tileHeight, GL_BGRA_EXT, GL_UNSIGNED_BYTE, first);
        } else {
          for (std::int32_t r = 0; r < tileHeight; ++r)
            texSubImage2D(GL_TEXTURE_2D, 0, 0, r, tileWidth, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, first + r * step);
        }
        glDisable(GL_TEXTURE_2D);
        glClearErrors();
        if (fits) continue;
        const SRECT tile = {0, tileWidth, 0, tileHeight};
        // The tile sits at the texture's origin, so its offset within the area goes into the
        // shift. It keeps its own pixel size; only the destination's corner is used here.
        if (!blitTexture(&tile, nullptr, record, true, destination.xmin + (tx - area.xmin),
                         destination.ymin + (ty - area.ymin))) {
          sourceCanvas->unlock(false);
          return false;
        }
      }
    }
    sourceCanvas->unlock(false);
    if (!fits) return true;
    sourceTexture = contentTexture;
    scaleS = texScaleS;
    scaleT = texScaleT;
    // The upload placed the area at the texture's origin, so the source rectangle is rebased to 0.
    from = {0, areaWidth, 0, areaHeight};
  } else {
    auto* gpuSource = dynamic_cast<OpenGLESCanvas*>(sourceCanvas);
    if (gpuSource == nullptr) return false;
    gpuSource->getDrawnTexture(sourceTexture, scaleS, scaleT);
  }
  renderLog(player, "[GPU-BLEND]Blitting Surface %p on %p %d %d %d %d to %d %d %d %d\n",
            static_cast<void*>(sourceCanvas), static_cast<void*>(this), from.xmin, from.ymin, from.xmax, from.ymax,
            destination.xmin, destination.ymin, destination.xmax, destination.ymax);
  setupCompositeState(record, true);
  if (!makeCurrent()) return false;
  bindOwnFramebuffer();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, sourceTexture);
  glEnable(GL_TEXTURE_2D);
  GLfloat vertices[16];
  glDrawingTexturedVertices(destination, from, scaleS, scaleT, vertices);
  drawTextureStrip(vertices);
  glDrawingUnbindUnit(GL_TEXTURE0);
  return true;
}

// Draws a whole GPU canvas through the record's matrix, or unmoved without a record. The four
// corners are transformed one by one while their texture coordinates stay put, which allows
// rotation and skew as well as scaling. Sources without GPU compositing are refused with false.
bool OpenGLESCanvas::drawCanvasTransformed(Canvas* sourceCanvas, const RBlendState* record, const SRECT* clip) {
  if (sourceCanvas == nullptr || sourceCanvas->getGPUCompositing() == nullptr) return false;
  auto* gpuSource = dynamic_cast<OpenGLESCanvas*>(sourceCanvas);
  if (gpuSource == nullptr) return false;
  const SRECT whole = {0, sourceCanvas->width, 0, sourceCanvas->height};
  const MATRIX identity{};
  const MATRIX& matrix = record != nullptr ? record->matrix : identity;
  const SPOINT corners[4] = {{whole.xmin, whole.ymax}, {whole.xmax, whole.ymax}, {whole.xmin, whole.ymin},
                             {whole.xmax, whole.ymin}};
  SPOINT placed[4];
  for (int i = 0; i < 4; ++i) matrixTransformPoint(matrix, corners[i], placed[i]);
  setupCompositeState(record, true);
  // Copied before applyClip alters the scissor, so the earlier one can be put back after the draw.
  const bool hadScissor = scissor != nullptr;
  const SRECT previous = scissorRect;
  if (clip != nullptr) {
    SRECT limited = *clip;
    // When the clip and the current scissor do not meet, an empty rectangle is applied so that
    // nothing is drawn.
    if (hadScissor && !glDrawingIntersect(limited, scissorRect, limited)) limited = {0, 0, 0, 0};
    applyClip(&limited);
  }
  GLuint sourceTexture = 0;
  GLfloat scaleS = 0.0f;
  GLfloat scaleT = 0.0f;
  gpuSource->getDrawnTexture(sourceTexture, scaleS, scaleT);
  if (!makeCurrent()) return false;
  bindOwnFramebuffer();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, sourceTexture);
  // Under a matrix, texels need not fall on whole pixels, so they are interpolated. The filter is
  // stored in the source's texture object, hence the return to GL_NEAREST after the draw; other
  // blits of that texture would otherwise be smoothed.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  const bool fade = record != nullptr && record->colorTransform.aa != 256;
  // Comes after setupCompositeState, which may have set a fade from a layer's transform; the
  // record's own aa replaces it here.
  if (fade) setAlphaFade(record->colorTransform.aa);
  GLfloat vertices[16];
  for (int i = 0; i < 4; ++i) {
    vertices[i * 4 + 0] = GLfloat(placed[i].x);
    vertices[i * 4 + 1] = GLfloat(placed[i].y);
    vertices[i * 4 + 2] = GLfloat(corners[i].x) * scaleS;
    vertices[i * 4 + 3] = GLfloat(corners[i].y) * scaleT;
  }
  drawTextureStrip(vertices);
  if (fade) resetTextureEnvironment();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glDrawingUnbindUnit(GL_TEXTURE0);
  if (clip != nullptr) applyClip(hadScissor ? &previous : nullptr);
  return true;
}

bool OpenGLESCanvas::readPixels(void* destination, std::int32_t stride, std::int32_t x, std::int32_t y,
                                std::int32_t readWidth, std::int32_t readHeight) {
  if (destination == nullptr || readWidth < 0 || readHeight < 0) return false;
  if (!makeCurrent()) return false;
  bindOwnFramebuffer();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  const std::size_t rowLength = std::size_t(readWidth) * 4;
  std::vector<std::uint8_t> rows(rowLength * std::size_t(readHeight));
  glReadPixels(x, y, readWidth, readHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::int32_t row = 0; row < readHeight; ++row)
    std::copy_n(rows.data() + std::size_t(row) * rowLength, rowLength, out + std::ptrdiff_t(row) * stride);
  return true;
}

// Tells whether the quad lies flat towards the viewer at its natural size, so that drawQuad3D can
// sample without smoothing. Tilt, perspective or another scale fails the test. The distance
// tolerance grows with the distance: at 500 it is 0.005.
bool OpenGLESCanvas::quadFacesTheEye(const Surface3D& surface) {
  constexpr float kTolerance = 0.00001f;
  const float* m = &surface.m_modelView.m[0][0];
  const float s = surface.m_projectionScale;
  const auto near = [&](float value, float target) { return std::fabs(value - target) <= kTolerance; };
  for (const int i : {2, 3, 6, 7, 8, 9, 11}) {
    if (!near(m[i], 0.0f)) return false;
  }
  if (!near(m[15], 1.0f) || !near(std::fabs(m[10]), s)) return false;
  // Absolute values let mirrored and half-turned quads pass too. With s = 1, an m[0] of -1 and
  // m[5] of 1 is a mirror image that still maps texels straight onto pixels.
  const bool upright = near(std::fabs(m[0]), s) && near(std::fabs(m[5]), s) && near(m[1], 0.0f) && near(m[4], 0.0f);
  // A quarter turn swaps the axes, so the scale sits in m[1] and m[4] while m[0] and m[5] are
  // zero.
  const bool quarterTurn =
      near(std::fabs(m[1]), s) && near(std::fabs(m[4]), s) && near(m[0], 0.0f) && near(m[5], 0.0f);
  if (!upright && !quarterTurn) return false;
  // In the focal plane a twip covers as many device units as on the stage.
  return std::fabs(m[14] - surface.m_projectionDistance) <= kTolerance * std::fmax(1.0f, surface.m_projectionDistance);
}

// Draws the surface's canvas as a textured quad through its model-view and projection matrices.
// Both GL matrices are pushed and popped around the draw, so flat drawing finds its own again. A
// surface without an owner returns false.
bool OpenGLESCanvas::drawQuad3D(Surface3D* surface, const RBlendState* record) {
  if (surface == nullptr || surface->m_owner == nullptr) return false;
  setupCompositeState(record, true);
  const bool nearest = isTracking() || quadFacesTheEye(*surface);
  if (!makeCurrent()) return false;
  bindOwnFramebuffer();
  Canvas* source = static_cast<coreplayer::Surface*>(surface->m_owner)->drawnCanvas();
  auto* gpuSource = source != nullptr && source->getGPUCompositing() != nullptr ? dynamic_cast<OpenGLESCanvas*>(source)
                                                                                 : nullptr;
  if (gpuSource == nullptr) {
    renderLog(player, "[GPU-BLEND]Drawing SOFTWARE 3D Surface\n");
    return true;
  }
  // Device units (the anti-alias factor a pixel) to normalised
  // coordinates, rows as beginRender lays them out; depth takes no part.
  const float f = float(mode > 0 ? mode : 1);
  const bool own = framebuffer != 0;
  Matrix4x4 projection = surface->m_projection;
  // With width 400, mode 4 and no offset, the shift is -800 and the factor below 2/1600, so device
  // units 0..1600 span -1..1.
  projection.translation(-(float(width) * f) / 2.0f - surface->m_offsetX,
                         -(float(height) * f) / 2.0f - surface->m_offsetY, 0.0f, false);
  // The y axis is flipped for the window, where GL counts upwards, and left unflipped for the
  // canvas's own framebuffer.
  projection.scale(2.0f / (float(width) * f), (own ? 2.0f : -2.0f) / (float(height) * f), 1.0f, false);
  // Clears what each row adds to clip-space z, so z is 0 and the near and far planes cannot cut
  // the quad, however deep it lies. The perspective divide is unaffected.
  for (auto& row : projection.m) row[2] = 0.0f;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(&surface->m_modelView.m[0][0]);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(&projection.m[0][0]);

  GLuint sourceTexture = 0;
  GLfloat scaleS = 0.0f;
  GLfloat scaleT = 0.0f;
  gpuSource->getDrawnTexture(sourceTexture, scaleS, scaleT);
  const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, sourceTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glEnable(GL_TEXTURE_2D);
  const SRECT& b = surface->m_quadRect;
  renderLog(player,
            "[GPU-BLEND]Drawing 3D Quad %p (%p) on %p filter=%s bnds= { %d %d %d %d } offset = { %d, %d }, src = {%d, "
            "%d }\n",
            static_cast<void*>(surface), static_cast<void*>(source), static_cast<void*>(this),
            nearest ? "NEAREST" : "LINEAR", b.xmin, b.ymin, b.xmax, b.ymax, std::int32_t(surface->m_offsetX),
            std::int32_t(surface->m_offsetY), surface->m_textureWidth, surface->m_textureHeight);
  // The far texture coordinates cover just the used part of the texture: a width of 100 with a
  // scale of 1/128 ends at 0.78125.
  const GLfloat s1 = GLfloat(surface->m_textureWidth) * scaleS, t1 = GLfloat(surface->m_textureHeight) * scaleT;
  const GLfloat vertices[16] = {GLfloat(b.xmin), GLfloat(b.ymin), 0.0f, 0.0f, GLfloat(b.xmax), GLfloat(b.ymin), s1, 0.0f,
                                GLfloat(b.xmin), GLfloat(b.ymax), 0.0f, t1,   GLfloat(b.xmax), GLfloat(b.ymax), s1, t1};
  drawTextureStrip(vertices);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The projection is popped first so that GL_MODELVIEW is the matrix mode left behind.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glDrawingUnbindUnit(GL_TEXTURE1);
  glDrawingUnbindUnit(GL_TEXTURE0);
  return true;
}
