// text/fields/text_s_object.cpp: the text-line node's bounds and drawing.
#include "text/fields/text_s_object.h"

#include <algorithm>
#include <cmath>

#include "player/core/core_player.h"
#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "player/display/edge_builder.h"
#include "player/display/render_transform.h"
#include "player/swf/movie_host.h"
#include "player/swf/outline_font.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"
#include "render/surface/sub_disp.h"
#include "text/device/ios/context_scope.h"
#include "text/device/ios/zre_device.h"
#include "text/engine/font/font_file.h"
#include "text/engine/layout/engine_device_fonts.h"
#include "text/engine/layout/line_breaks.h"
#include "text/engine/layout/line_iterator.h"
#include "text/fields/rich_edit_draw.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/text_settings.h"

namespace {

struct BoundsWalk {
  vqt::LineGlyphVisitor visitor;  // first: the callback casts back
  bool inRun = false, any = false;
  VQT_FCM_Font_* font = nullptr;
  std::int32_t size = 0, rotation = 0;
  std::int64_t runX0 = 0, runY0 = 0, runX1 = 0, runY1 = 0;
  std::int64_t ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0;

  void closeRun() {
    if (!inRun) return;
    inRun = false;
    const VQT_BBox box = fontGetBBox(font);
    const std::int32_t units = fontGetUnitsPerEm(font);
    auto scale = [&](std::int32_t v) -> std::int64_t {
      return units > 0 ? fixMulDiv(v, size, units) : 0;  // v * 2048 * size / (units * 2048)
    };
    const std::int64_t xMin = scale(box.xMin), yMin = scale(box.yMin), xMax = scale(box.xMax), yMax = scale(box.yMax);
    std::int64_t x0 = runX0, y0 = runY0, x1 = runX1, y1 = runY1;
    switch (rotation) {
      case 1: x0 -= yMax; y0 += xMin; x1 -= yMin; y1 += xMax; break;
      case 2: x0 -= xMax; y0 -= yMax; x1 -= xMin; y1 -= yMin; break;
      case 3: x0 += yMin; y0 -= xMax; x1 += yMax; y1 -= xMin; break;
      default: x0 += xMin; y0 += yMin; x1 += xMax; y1 += yMax; break;
    }
    if (!any) {
      ux0 = x0; uy0 = y0; ux1 = x1; uy1 = y1;
      any = true;
    } else {
      ux0 = std::min(ux0, x0); uy0 = std::min(uy0, y0); ux1 = std::max(ux1, x1); uy1 = std::max(uy1, y1);
    }
  }

  static std::int32_t glyph(vqt::LineGlyphVisitor* v, std::int32_t, std::uint32_t, std::int32_t x, std::int32_t y,
                            std::int32_t runFlags) {
    auto* self = reinterpret_cast<BoundsWalk*>(v);
    if ((runFlags & vqt::kRunStarts) != 0) self->closeRun();
    if ((runFlags & vqt::kRunChanged) != 0 || !self->inRun) {
      self->font = static_cast<VQT_FCM_Font_*>(glyphRecordsPointer(v->records, v->state->font));
      self->size = v->state->size;
      self->rotation = addTextRotations(v->rotation, v->state->rotation);
    }
    if (!self->inRun) {
      self->inRun = true;
      self->runX0 = self->runX1 = x;
      self->runY0 = self->runY1 = y;
    } else {
      self->runX0 = std::min<std::int64_t>(self->runX0, x);
      self->runY0 = std::min<std::int64_t>(self->runY0, y);
      self->runX1 = std::max<std::int64_t>(self->runX1, x);
      self->runY1 = std::max<std::int64_t>(self->runY1, y);
    }
    return 1;
  }
};

std::int32_t twipsFloor(double v) { return std::int32_t(std::clamp(std::floor(v), -1e9, 1e9)); }
std::int32_t twipsCeil(double v) { return std::int32_t(std::clamp(std::ceil(v), -1e9, 1e9)); }

// The quarter turn of rotation codes 1, 2, 3 (270, 180 and 90 degrees) in
// twips, y down: (x, y) goes to (a x + c y, b x + d y).
struct Turn {
  double a = 1, b = 0, c = 0, d = 1;
};
Turn turnOf(std::int32_t rotation) {
  switch (rotation) {
    case 1: return {0, -1, 1, 0};
    case 2: return {-1, 0, 0, -1};
    case 3: return {0, 1, -1, 0};
    default: return {};
  }
}

std::int32_t highestFillDepth(const RColor* colors) {
  std::int32_t highest = 0;
  for (const RColor* c = colors; c != nullptr; c = c->m_next) highest = std::max(highest, c->m_depth);
  return highest;
}

// The walk of the line's embedded-font glyphs into the node's drawing. A
// run's glyphs become outline edges under the run's colour, or, for a run
// in "cff" mode that the glyph renderer may draw, its glyph records.
class EmbeddedGlyphWalk : public GlyphEdgeSink {
 public:
  // The walk's record, with the way back to the walk.
  struct Visitor {
    vqt::LineGlyphVisitor base;  // first: the callback casts back
    EmbeddedGlyphWalk* walk = nullptr;
  };
  Visitor visitor;

  EmbeddedGlyphWalk(TextSObject& node, const RenderTransform& t, bool mask) : m_node(node), m_t(t), m_mask(mask) {
    visitor.walk = this;
    visitor.base.glyphCallback = &EmbeddedGlyphWalk::glyph;
    visitor.base.clusterCallback = vqt::continueWalk;
    m_order = highestFillDepth(node.m_colors);
    const DisplayList* displayList = node.getDisplayList();
    m_fills.init(node.swfVersion(), displayList, &node.m_edges);
    m_fills.m_style = kFillRuleNonZero;
  }
  ~EmbeddedGlyphWalk() override { delete m_renderer; }

  void beginEdges() override {}
  void addEdge(const OutlineSegment& s) override {
    if (m_fills.m_fill == nullptr) return;
    m_fills.addCurve(QuadCurve{s.anchor1.x, s.anchor1.y, s.control.x, s.control.y, s.anchor2.x, s.anchor2.y,
                               std::uint8_t(s.straight ? 1 : 0)});
  }

 private:
  // The glyph renderer's records are refused above this many scaled twips:
  // their cached bitmaps would be too large.
  static constexpr double kMaxRendererSize = 5120.0;

  static std::int32_t glyph(vqt::LineGlyphVisitor* v, std::int32_t, std::uint32_t glyphId, std::int32_t x,
                            std::int32_t y, std::int32_t runFlags) {
    EmbeddedGlyphWalk* self = reinterpret_cast<Visitor*>(v)->walk;
    if ((runFlags & (vqt::kRunStarts | vqt::kRunChanged)) != 0 || !self->m_inRun) self->beginRun();
    self->place(glyphId, x, y);
    return 1;
  }

  void beginRun() {
    m_inRun = true;
    m_useRenderer = false;
    const VQT_GlyphRecordState_& state = *visitor.base.state;
    auto* engineFont = static_cast<VQT_FCM_Font_*>(glyphRecordsPointer(visitor.base.records, state.font));
    m_font = engineFont != nullptr ? static_cast<SCharacter*>(fontGetClientData(engineFont)) : nullptr;
    m_size = state.size;
    m_turn = turnOf(addTextRotations(visitor.base.rotation, state.rotation));
    if (m_mask) {
      if (m_maskColour == nullptr) m_maskColour = m_node.newMaskColor();
      m_fills.m_fill = m_maskColour;
      return;  // a mask is filled, never drawn through the glyph renderer
    }
    m_fills.m_fill = m_node.newSolidColor(state.clientB, &m_t.colorTransform, m_order);
    // The font description's renderingMode above the low byte ("normal"
    // draws outlines), its cffHinting in it.
    const auto clientA = reinterpret_cast<std::uintptr_t>(glyphRecordsPointer(visitor.base.records, state.clientA));
    if (clientA >= 256 || m_font == nullptr) return;
    useCffSettings((clientA & 0xFF) == 1);
    makeRenderer();
    if (m_renderer == nullptr) return;
    const std::int32_t sizeTwips = std::int32_t(std::int64_t(m_size) * 20 / 2048);
    const double scaled = double(sizeTwips) * double(m_renderer->yScale);
    if (!(scaled <= kMaxRendererSize)) return;
    CorePlayer& player = m_node.player();
    m_fontKey = quillet::getFontKey(*m_font, &player);
    if (m_fontKey == 0) return;  // bad font data: flagged, drawn as outlines
    m_useRenderer = true;
    m_sizeTwips = sizeTwips;
    m_argb = premultipliedColour(state.clientB);
  }

  // The node's settings for the glyph renderer: made when missing, then the
  // advanced renderer with sub-pixel fitting for horizontal-stem hinting.
  void useCffSettings(bool horizontalStem) {
    CSMSettings* settings = m_node.extra().csmSettings;
    if (settings == nullptr) {
      settings = CSMSettings::readFromSWF(nullptr, 0, &m_node, m_node.m_character != nullptr ? m_node.m_character->id : 0);
      settings->antiAliasType = 3;
      m_node.setCSMSettings(settings);
    }
    settings->antiAliasType = CSMSettings::kAdvancedRenderer;
    settings->gridFitType = horizontalStem ? 2 : 0;
  }

  void makeRenderer() {
    delete m_renderer;
    m_renderer = nullptr;
    if (!quillet::usesAdvancedAntiAliasing(m_node)) return;
    for (const SObject* o = &m_node; o != nullptr; o = o->parent()) {
      if (o->extra().clipDepth != 0) return;
      if ((o->m_flags & SObject::kIsMask) != 0 && o->extra().maskPartner != nullptr) return;
    }
    const MATRIX& m = m_t.matrix;
    if (matrixGetA(m) == 0 || matrixGetD(m) == 0 || matrixGetB(m) != 0 || matrixGetC(m) != 0) return;
    // The renderer turns the run's glyphs; their pens are given turned back.
    MATRIX turn;
    matrixSetIdentity(turn, true);
    matrixToFloat(turn);
    matrixSetValues(turn, m_turn.a, m_turn.b, m_turn.c, m_turn.d, 0, 0);
    matrixConcatFloat(turn, m, m_rendererMatrix, false);
    // Its glyph fill covers the node's glyph bounds under the draw matrix.
    m_renderer = new quillet::SQuilletRenderer(quillet::getQuilletForPlayer(m_node.player()), &m_node, nullptr,
                                               &m_rendererMatrix, &m_t.matrix);
    (void)m_renderer->beginGlyphRun(false, m_order, false);
  }

  // The run's colour through the drawing's colour transform, premultiplied.
  std::uint32_t premultipliedColour(std::uint32_t argb) const {
    const ColorTransform& cx = m_t.colorTransform;
    if (cx.flags != 0) {
      RGBI c{std::uint16_t(argb & 0xFF), std::uint16_t(argb >> 8 & 0xFF), std::uint16_t(argb >> 16 & 0xFF),
             std::uint16_t(argb >> 24)};
      cx.applyToRGBI(&c, 1);
      argb = std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
    }
    const std::uint32_t alpha = argb >> 24;
    if (alpha == 255) return argb;
    std::uint32_t out = argb & 0xFF000000u;
    for (std::int32_t shift = 0; shift < 24; shift += 8) out |= (((argb >> shift) & 0xFF) * (alpha + 1) >> 8) << shift;
    return out;
  }

  void place(std::uint32_t glyphId, std::int32_t x, std::int32_t y) {
    if (m_font == nullptr || glyphId > 0xFFFF) return;
    const std::int32_t tx = std::int32_t(std::int64_t(x) * 20 / 2048);
    const std::int32_t ty = std::int32_t(-std::int64_t(y) * 20 / 2048);
    if (m_useRenderer) {
      const std::uint16_t code = m_font->codeForGlyphIndex(std::uint16_t(glyphId));
      if (code != SCharacter::kNoGlyph) {
        // The pen turned back by the run's turn (its inverse is its
        // transpose), which the renderer's matrix applies again.
        const float penX = float(m_turn.a * tx + m_turn.b * ty), penY = float(m_turn.c * tx + m_turn.d * ty);
        m_renderer->renderGlyph(m_font, m_node.m_colors, m_fontKey, code, m_argb, m_sizeTwips, penX, penY, false);
        return;
      }
    }
    const double scale = double(m_size) / 2048.0 / 1024.0;
    MATRIX glyphMatrix;
    matrixSetIdentity(glyphMatrix, true);
    matrixToFloat(glyphMatrix);
    matrixSetValues(glyphMatrix, scale * m_turn.a, scale * m_turn.b, scale * m_turn.c, scale * m_turn.d,
                    std::int32_t(double(tx) + 0.5), std::int32_t(double(ty) + 0.5));
    MATRIX device;
    matrixConcatFloat(glyphMatrix, m_t.matrix, device, false);
    m_font->buildGlyphEdges(nullptr, *this, std::uint16_t(glyphId), &device);
  }

  TextSObject& m_node;
  const RenderTransform& m_t;
  bool m_mask;
  EdgeBuilder m_fills;
  std::int32_t m_order = 0;
  RColor* m_maskColour = nullptr;
  bool m_inRun = false;
  SCharacter* m_font = nullptr;
  std::int32_t m_size = 0;
  Turn m_turn;
  quillet::SQuilletRenderer* m_renderer = nullptr;
  MATRIX m_rendererMatrix;
  bool m_useRenderer = false;
  std::uint32_t m_fontKey = 0;
  std::int32_t m_sizeTwips = 0;
  std::uint32_t m_argb = 0;
};

// The line's device-font glyphs as the platform device walks them: one run
// record per run of the engine's walk, whose glyphs the device shows
// together.
class EngineTextLine final : public ZRTextLine {
 public:
  explicit EngineTextLine(vqt::LineIterator& line) : m_line(line) {}
  [[nodiscard]] std::int32_t glyphCount() const override { return m_line.deviceGlyphCount; }
  void forEachLineGlyph(ZRGlyphRun& state, std::int32_t) override {
    Walk walk;
    walk.state = &state;
    walk.visitor.glyphCallback = &Walk::glyph;
    walk.visitor.clusterCallback = vqt::continueWalk;
    (void)vqt::forEachLineGlyph(&m_line, &walk.visitor, vqt::kWalkDeviceGlyphs);
    // The last run is shown once the walk is over.
    ZREDevice::flushGlyphRun(state);
    state.count = 0;
  }

 private:
  struct Walk {
    vqt::LineGlyphVisitor visitor;  // first: the callback casts back
    ZRGlyphRun* state = nullptr;
    ZRTextRun run;
    bool started = false;

    static std::int32_t glyph(vqt::LineGlyphVisitor* v, std::int32_t, std::uint32_t glyphId, std::int32_t x,
                              std::int32_t y, std::int32_t runFlags) {
      auto* self = reinterpret_cast<Walk*>(v);
      std::int32_t flags = 0;
      if (!self->started || (runFlags & (vqt::kRunStarts | vqt::kRunChanged)) != 0) {
        if (self->started) flags |= kGlyphShowBefore;
        self->started = true;
        const VQT_GlyphRecordState_& s = *v->state;
        self->run.font = static_cast<EngineFont*>(glyphRecordsPointer(v->records, s.font));
        self->run.size = s.size;
        self->run.color = s.clientB;
        self->run.rotation = s.rotation;
        self->state->lineRotation = v->rotation;
        self->state->run = &self->run;
        flags |= kGlyphNewRun;
      }
      return self->state->callback(*self->state, nullptr, glyphId, x, y, flags);
    }
  };

  vqt::LineIterator& m_line;
};

// Floor and ceiling of v / n for n > 0, in 64 bits: device coordinates
// reach both ends of their range.
std::int64_t floorDiv(std::int64_t v, std::int64_t n) { return v >= 0 ? v / n : -((-v + n - 1) / n); }
std::int64_t ceilDiv(std::int64_t v, std::int64_t n) { return -floorDiv(-v, n); }

}  // namespace

struct TextSObject::Canvas {
  std::unique_ptr<ZRCoreGraphicsCanvas> canvas;
  SBitmapCore bitmap;  // a view of the canvas's pixels
  // Listed in the player's bitmap cache while the canvas lives (null when
  // the player has none); goes first.
  std::unique_ptr<TextSObjectTempBitmapCacheItem> cacheItem;
  // The canvas is locked once for as long as the node keeps it, so that
  // its pixels stay where the bitmap view reads them between passes.
  bool locked = false;

  ~Canvas() {
    cacheItem.reset();
    if (locked) (void)canvas->unlock(true);
  }
};

TextSObject::TextSObject(CorePlayer& player, const SRECT& lineRect, std::shared_ptr<vqt::LineIterator> line)
    : SObject(player) {
  m_characterType = kCharTextLine;
  matrixSetIdentity(m_matrix, player.usesSwf8Rules());
  m_flags |= kVisible;
  m_xScale = m_yScale = 100.0;
  rectSetEmpty(m_deviceBounds);
  setLine(lineRect, std::move(line));
}

TextSObject::~TextSObject() {
  // The drawing shows the canvas's pixels: it goes first.
  releaseCanvas();
  m_device.reset();
  m_deviceFonts.reset();
  m_line.reset();
}

void TextSObject::getLocalBounds(bool, SRECT& out) { out = m_glyphBounds; }

void TextSObject::computeDeviceBounds(const MATRIX& m, SRECT& out) {
  if (rectIsEmpty(m_glyphBounds)) {
    rectSetEmpty(out);
    return;
  }
  matrixTransformRect(m, m_glyphBounds, out);
}

void TextSObject::setLine(const SRECT& lineRect, std::shared_ptr<vqt::LineIterator> line) {
  m_lineRect = lineRect;
  m_line = std::move(line);
  computeBounds();
}

void TextSObject::computeBounds() {
  rectSetEmpty(m_glyphBounds);
  if (m_line == nullptr || m_line->records == nullptr) return;
  BoundsWalk walk;
  walk.visitor.glyphCallback = &BoundsWalk::glyph;
  walk.visitor.clusterCallback = vqt::continueWalk;
  const std::int32_t done =
      vqt::forEachLineGlyph(m_line.get(), &walk.visitor, vqt::kWalkDeviceGlyphs | vqt::kWalkEmbeddedGlyphs);
  walk.closeRun();
  if (done < 0 || !walk.any) return;
  constexpr double k = 20.0 / 2048.0;
  m_glyphBounds.xmin = twipsFloor(double(walk.ux0) * k);
  m_glyphBounds.ymin = twipsFloor(double(-walk.uy1) * k);
  m_glyphBounds.xmax = twipsCeil(double(walk.ux1 + 2048) * k);
  m_glyphBounds.ymax = twipsCeil(double(2048 - walk.uy0) * k);
}

std::uint64_t TextSObject::getMemorySize() {
  std::uint64_t size = sizeof(TextSObject);
  if (m_canvas != nullptr) {
    size += std::uint64_t(m_canvas->canvas->width) * std::uint64_t(m_canvas->canvas->height) * 4;
    size += sizeof(Canvas);
  }
  if (m_device != nullptr) size += sizeof(ZREDevice);
  if (m_line != nullptr) size += m_line->recordsSize();
  return size;
}

void TextSObject::buildTextLineDrawing(const RenderTransform& t, bool geometryOnly, bool fillsOnly) {
  if (m_line == nullptr || m_line->records == nullptr || geometryOnly) return;
  const bool mask = m_extra->clipDepth != 0;
  if (m_line->embeddedGlyphCount > 0) drawEmbeddedGlyphs(t, mask || fillsOnly);
  // Device text is pixels of a canvas: it neither clips nor fills a mask.
  if (m_line->deviceGlyphCount > 0 && !mask && !fillsOnly && !m_directDevice && !m_player->hasCorruptContent())
    drawDeviceGlyphsToCanvas(t);
}

bool TextSObject::drawsDeviceGlyphsDirectly(const RRasterizer& raster, const RenderTransform& t,
                                            const RColor* clip) const {
  if (m_line == nullptr || m_line->records == nullptr || m_line->deviceGlyphCount <= 0) return false;
  if (clip != nullptr || t.hasLayers() || m_extra->clipDepth != 0) return false;
  const DisplayList* displayList = getDisplayList();
  const SubDisp* surface = displayList != nullptr ? displayList->mainSurface() : nullptr;
  // Only the stage's own pass: a cached surface's pass keeps its result.
  if (surface == nullptr || raster.m_canvas == nullptr || raster.m_canvas != surface->m_canvas) return false;
  auto* target = dynamic_cast<ZRCanvas*>(raster.m_canvas);
  return target != nullptr && target->cgContext != nullptr && target->getGPUCompositing() == nullptr &&
         !target->isBottomUp() && raster.m_baseAddr != nullptr;
}

void TextSObject::render(RRasterizer& raster, RenderTransform& t, RColor* clip, const Scale9Mapping* scale9) {
  const bool direct = drawsDeviceGlyphsDirectly(raster, t, clip);
  if (direct != m_directDevice) {
    // The kept drawing was built for the other way; drawn directly, the
    // line needs no canvas.
    if (direct) releaseCanvas();
    freeRenderCache();
    m_directDevice = direct;
  }
  if (direct && !m_player->hasCorruptContent()) {
    SRECT device;
    computeDeviceBounds(t.matrix, device);
    if (!rectIsEmpty(device) && rectTestOverlap(device, raster.m_clip)) drawDeviceGlyphsDirectly(raster, t);
  }
  SObject::render(raster, t, clip, scale9);
}

void TextSObject::ensureDevice() {
  if (m_device != nullptr) return;
  // The line's device fonts are the font engine's: the device asks the
  // engine for their graphics fonts.
  m_deviceFonts = std::make_unique<vqt::EngineDeviceFonts>(m_player->textEngineHome());
  m_device = std::make_unique<ZREDevice>(m_player, m_deviceFonts.get());
}

void TextSObject::drawDeviceGlyphsDirectly(RRasterizer& raster, const RenderTransform& t) {
  const std::int32_t aa = std::max(raster.m_antialias, 1);
  // The visible rectangle in target pixels: the glyph bounds under the
  // matrix, grown by a pixel, within the pass's clip.
  SRECT device;
  matrixTransformRect(t.matrix, m_glyphBounds, device);
  const SRECT& c = raster.m_clip;
  const SRECT area{std::int32_t(std::max<std::int64_t>(floorDiv(device.xmin, aa) - 1, floorDiv(c.xmin, aa))),
                   std::int32_t(std::min<std::int64_t>(ceilDiv(device.xmax, aa) + 1, ceilDiv(c.xmax, aa))),
                   std::int32_t(std::max<std::int64_t>(floorDiv(device.ymin, aa) - 1, floorDiv(c.ymin, aa))),
                   std::int32_t(std::min<std::int64_t>(ceilDiv(device.ymax, aa) + 1, ceilDiv(c.ymax, aa)))};
  if (area.xmax <= area.xmin || area.ymax <= area.ymin) return;
  // What lies below is painted before the glyphs go over it.
  raster.enterBlendSurface();
  ensureDevice();
  ZRRenderTransform transform;
  transform.a = float(matrixGetA(t.matrix));
  transform.b = float(matrixGetB(t.matrix));
  transform.c = float(matrixGetC(t.matrix));
  transform.d = float(matrixGetD(t.matrix));
  transform.tx = t.matrix.tx;
  transform.ty = t.matrix.ty;
  transform.colorTransform = t.colorTransform;
  {
    ZREContextScope context(static_cast<ZRCanvas*>(raster.m_canvas), &area);
    m_device->attach(context.target());
    EngineTextLine line(*m_line);
    m_device->drawTextLine(&raster, transform, &area, line);
    m_device->endDraw();
  }
  // The target now holds pixels the rasteriser did not paint.
  raster.m_targetValid = 1;
}

void TextSObject::drawEmbeddedGlyphs(const RenderTransform& t, bool mask) {
  EmbeddedGlyphWalk walk(*this, t, mask);
  (void)vqt::forEachLineGlyph(m_line.get(), &walk.visitor.base, vqt::kWalkEmbeddedGlyphs);
}

void TextSObject::drawDeviceGlyphsToCanvas(const RenderTransform& t) {
  if (rectIsEmpty(m_glyphBounds)) return;
  DisplayList* displayList = getDisplayList();
  RRasterizer* raster = getRasterizer();
  const std::int32_t aa = raster != nullptr ? std::max(raster->m_antialias, 1) : 1;
  // The visible area in device pixels: the glyph bounds under the matrix,
  // grown by a pixel, on the stage's canvas (the drawing is kept across
  // passes, so it covers what the stage shows, not one pass's clip).
  SubDisp* surface = displayList != nullptr ? displayList->mainSurface() : nullptr;
  if (raster == nullptr || surface == nullptr || surface->m_canvas == nullptr) return;
  SRECT device;
  matrixTransformRect(t.matrix, m_glyphBounds, device);
  auto onStage = [](std::int64_t v, std::int32_t size) { return std::int32_t(std::clamp<std::int64_t>(v, 0, size)); };
  const std::int32_t stageWidth = surface->m_canvas->width, stageHeight = surface->m_canvas->height;
  const SRECT area{onStage(floorDiv(device.xmin, aa) - 1, stageWidth), onStage(ceilDiv(device.xmax, aa) + 1, stageWidth),
                   onStage(floorDiv(device.ymin, aa) - 1, stageHeight),
                   onStage(ceilDiv(device.ymax, aa) + 1, stageHeight)};
  if (area.xmax <= area.xmin || area.ymax <= area.ymin) return;
  const std::int32_t width = area.xmax - area.xmin, height = area.ymax - area.ymin;

  if (m_canvas == nullptr || m_canvas->canvas->width != width || m_canvas->canvas->height != height) {
    // The drawing is being built anew: nothing in it shows the old canvas,
    // and the outlines already added stay.
    m_canvas.reset();
    auto made = std::make_unique<Canvas>();
    made->canvas =
        std::make_unique<ZRCoreGraphicsCanvas>(nullptr, width, height, kCanvasArgb32Premultiplied, kCanvasMemory);
    if (!made->canvas->createBitmapContext()) return;  // no canvas: nothing this frame
    ScriptPlayer* root = displayList->rootMovie();
    if (BitmapCache* bitmaps = root != nullptr ? root->host().bitmapCache() : nullptr) {
      made->cacheItem = std::make_unique<TextSObjectTempBitmapCacheItem>(bitmaps, made->canvas.get(), *this, m_player);
      made->cacheItem->addToCache();
    }
    m_canvas = std::move(made);
  }
  Canvas& cache = *m_canvas;
  if (cache.cacheItem != nullptr) cache.cacheItem->touch();
  if (!cache.locked) cache.locked = cache.canvas->lock(nullptr);
  if (!cache.locked) {
    // A canvas that cannot be locked is of no use: nothing this frame.
    m_canvas.reset();
    return;
  }
  cache.canvas->clearRect(nullptr);

  ensureDevice();
  // Drawn in canvas pixels: the translation moves by the area's origin.
  ZRRenderTransform transform;
  transform.a = float(matrixGetA(t.matrix));
  transform.b = float(matrixGetB(t.matrix));
  transform.c = float(matrixGetC(t.matrix));
  transform.d = float(matrixGetD(t.matrix));
  transform.tx = std::int32_t(std::int64_t(t.matrix.tx) - std::int64_t(area.xmin) * aa);
  transform.ty = std::int32_t(std::int64_t(t.matrix.ty) - std::int64_t(area.ymin) * aa);
  transform.colorTransform.setIdentity();  // the composite applies the record's
  const SRECT clip{0, width, 0, height};
  {
    ZREContextScope context(cache.canvas.get(), &clip);
    m_device->attach(context.target());
    EngineTextLine line(*m_line);
    m_device->drawTextLine(raster, transform, &clip, line);
    m_device->endDraw();
  }
  cache.bitmap.initFromCanvas(cache.canvas.get(), width, height);
  if (cache.bitmap.m_baseAddr == nullptr) return;
  addCanvasBitmapQuad(*this, cache.bitmap, area, aa, t.colorTransform);
}

std::int32_t TextSObject::canvasLockCount() const {
  return m_canvas != nullptr ? m_canvas->canvas->lockCount : 0;
}

void TextSObject::releaseCanvas() {
  if (m_canvas == nullptr) return;
  freeRenderCache();
  m_canvas.reset();
}

std::uint64_t TextSObjectTempBitmapCacheItem::size() const {
  return m_canvas != nullptr ? m_canvas->getByteSize() : 0;
}

bool TextSObjectTempBitmapCacheItem::canPurge() const { return m_player == nullptr || m_player->m_renderDepth == 0; }

void TextSObjectTempBitmapCacheItem::purge() { m_node.releaseCanvas(); }
