// text/device/ios/text_line.cpp: drawing a text line of the newer text
// engine: the engine walks the line's glyphs, the device collects runs that
// share font, size, colour and rotation and shows each at its positions.
#include <vector>

#include "platform/host/device_font_services.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/raster/rasterizer.h"
#include "text/device/ios/zre_device.h"

namespace {

// Draws a text line by letting the line walk its own glyphs and collecting them into runs.
// drawTextLine sets up the buffers, the context matrix and a ZRGlyphRun, then starts the walk.
// glyphCallback keeps its state in that ZRGlyphRun between calls, and its flags say when a run
// begins and when it is shown. flushGlyphRun does the showing. Sizes and positions arrive in units
// of 1/2048, so 3072 means 1.5.
constexpr double kFixed2111 = 1.0 / 2048.0;

std::uint32_t applyToArgb(const ColorTransform& cx, std::uint32_t argb) {
  if (cx.flags == 0) return argb;
  RGBI c{std::uint16_t(argb & 0xFF), std::uint16_t(argb >> 8 & 0xFF), std::uint16_t(argb >> 16 & 0xFF),
         std::uint16_t(argb >> 24)};
  cx.applyToRGBI(&c, 1);
  // The channels are packed without masking, so this relies on the transform leaving them within 0
  // to 255.
  return std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

}  // namespace

void ZREDevice::drawTextLine(const RRasterizer* raster, const ZRRenderTransform& transform, const SRECT* rect,
                             ZRTextLine& line) {
  CGContextRef context = drawContext();
  const std::int32_t count = line.glyphCount();
  if (context == nullptr || count <= 0) return;
  std::vector<CGGlyph> glyphs(static_cast<std::size_t>(count));
  std::vector<CGPoint> positions(static_cast<std::size_t>(count));
  ZRGlyphRun state;
  state.callback = &ZREDevice::glyphCallback;
  state.transform = &transform;
  state.context = context;
  state.services = m_services;
  state.glyphs = glyphs.data();
  state.positions = positions.data();
  state.capacity = count;

  CGContextSetTextDrawingMode(context, kCGTextFill);
  const std::int32_t f = raster != nullptr && raster->m_antialias > 0 ? raster->m_antialias : 1;
  // Scale and offset are both divided by the antialias factor: with a factor of 4, k is 5 and a tx
  // of 400 becomes 100.
  const float k = float(20 / f);
  // The transform has y down and the context has y up. Flipping y on both sides negates b and c
  // once and d twice, so d keeps its sign.
  const float a = k * transform.a, b = -k * transform.b, c = -k * transform.c, d = k * transform.d;
  const float tx = float(transform.tx) / float(f);
  const float ty = float(canvasHeight()) - float(transform.ty) / float(f);
  CGContextSaveGState(context);
  CGContextSetTextMatrix(context, CGAffineTransformIdentity);
  CGContextSetCharacterSpacing(context, 0);
  CGContextConcatCTM(context, CGAffineTransform{a, b, c, d, tx, ty});
  // Nothing is shown after the walk, so the last glyphs need a call with kGlyphShowAfter to
  // appear.
  line.forEachLineGlyph(state, kGlyphNewRun);
  CGContextRestoreGState(context);
}

std::int32_t ZREDevice::glyphCallback(ZRGlyphRun& run, void* unused, std::uint32_t glyph, std::int32_t x,
                                      std::int32_t y, std::int32_t flags) {
  // This comes before the new-run step, which replaces the font, colour and rotation the collected
  // glyphs need and sets the count to 0.
  if ((flags & kGlyphShowBefore) != 0) flushGlyphRun(run);
  if ((flags & kGlyphNewRun) != 0) {
    const std::int32_t runRotation = run.run != nullptr ? run.run->rotation : 0;
    // Brings the sum into 0 to 3 even when negative: -1 gives 3, and 5 gives 1.
    run.rotation = ((run.lineRotation + runRotation) % 4 + 4) % 4;
    CGFontRef font = nullptr;
    // The glyphs already collected were shown before this run began; a run
    // without a graphics font shows nothing of its own either.
    run.noFont = run.run == nullptr || !run.services->copyCGFont(run.run->font, &font) || font == nullptr;
    if (run.noFont) {
      run.count = 0;
      return 1;
    }
    CGContextSetFont(run.context, font);
    // The context retains the font it is given, so the copied reference can go at once.
    CGFontRelease(font);
    CGContextSetFontSize(run.context, run.run->size * kFixed2111);
    const std::uint32_t colour = applyToArgb(run.transform->colorTransform, run.run->color);
    CGContextSetRGBFillColor(run.context, float(((colour >> 16) & 0xFF) / 255.0), float(((colour >> 8) & 0xFF) / 255.0),
                             float((colour & 0xFF) / 255.0), float((colour >> 24) / 255.0));
    run.count = 0;
  }
  // A walk that hands out more glyphs than the line said it has is cut off.
  if (run.noFont || run.count >= run.capacity) return 1;
  const float px = float(x * kFixed2111), py = float(y * kFixed2111);
  CGPoint p{px, py};
  // Positions are turned back by the angle that flushGlyphRun will apply, so only the glyph shapes
  // end up rotated. With rotation 1, (3, 5) is stored as (5, -3), and the quarter turn brings it
  // to (3, 5) again.
  switch (run.rotation) {
    case 1:
      p = CGPoint{py, -px};
      break;
    case 2:
      p = CGPoint{-px, -py};
      break;
    case 3:
      p = CGPoint{-py, px};
      break;
    default:
      break;
  }
  run.glyphs[run.count] = CGGlyph(glyph);
  run.positions[run.count] = p;
  ++run.count;
  if ((flags & kGlyphShowAfter) != 0) flushGlyphRun(run);
  return 1;
}

void ZREDevice::flushGlyphRun(ZRGlyphRun& run) {
  if (run.count <= 0) return;
  if (run.rotation == 0) {
    CGContextShowGlyphsAtPositions(run.context, run.glyphs, run.positions, std::size_t(run.count));
    return;
  }
  static constexpr CGAffineTransform kTurns[4] = {
      {1, 0, 0, 1, 0, 0}, {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}, {0, -1, 1, 0, 0, 0}};
  // The turn must not carry over to the next run, hence the save and restore around it.
  CGContextSaveGState(run.context);
  CGContextConcatCTM(run.context, kTurns[run.rotation]);
  CGContextShowGlyphsAtPositions(run.context, run.glyphs, run.positions, std::size_t(run.count));
  CGContextRestoreGState(run.context);
}
