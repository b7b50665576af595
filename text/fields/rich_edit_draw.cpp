// text/fields/rich_edit_draw.cpp: drawing a laid-out classic text field.
// Embedded-font fields draw into their display object's cached drawing
// (background, border, underlines as edges; glyphs as shapes or through the
// glyph renderer), so they turn and skew with it. Device-font fields are
// drawn by the platform into a canvas of exactly their visible size, which
// the object's drawing composites as a bitmap fill where the field lies in
// what it is rendered into (the stage, or a bitmap cache); the platform never
// draws text rotated, skewed or mirrored, so such a field draws nothing.
// While the platform's text input edits a field, only its box is drawn.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "player/display/edge_builder.h"
#include "player/display/fill_matrices.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"
#include "render/surface/sub_disp.h"
#include "text/device/ios/context_scope.h"
#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_draw.h"
#include "text/fields/rich_edit_internal.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/text_settings.h"

using namespace rich_edit;

namespace {

// Lines taller than this (in renderer units) would need glyph bitmaps too
// large to cache: such fields draw glyph shapes instead.
constexpr std::int32_t kMaxRendererLineHeight = 5120;
// The bullet stands this far (twips) left of the text start.
constexpr std::int32_t kBulletOffset = 360;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// The matrix only scales and rotates: its two axes stay perpendicular
// (within 1/16 of their lengths' product, as 4096 in 16.16 units).
bool isScaleRotation(const MATRIX& m) {
  const double a = matrixGetA(m), b = matrixGetB(m), c = matrixGetC(m), d = matrixGetD(m);
  const double dot = a * c + b * d;
  const double lengths = std::sqrt(a * a + b * b) * std::sqrt(c * c + d * d);
  return std::fabs(dot) <= lengths / 16.0;
}

bool hasRotationOrSkew(const MATRIX& m) { return matrixGetB(m) != 0 || matrixGetC(m) != 0; }

// A run copied for the device, which reads the record after the run
// (kerning): a terminator follows, and a password field shows "*".
std::vector<EChar> runBuffer(const EChar* chars, std::int32_t count, bool password) {
  std::vector<EChar> buffer(chars, chars + count);
  if (password) {
    for (EChar& c : buffer) c.code = '*';
  }
  buffer.push_back(EChar{0, 0, 0});
  return buffer;
}

std::int32_t highestDepth(const RColor* colors) {
  std::int32_t highest = 0;
  for (const RColor* c = colors; c != nullptr; c = c->m_next) highest = std::max(highest, c->m_depth);
  return highest;
}

// One run of a line: [begin, end) with one format, all tabs or none.
struct LineRun {
  std::int32_t begin, end;
  bool tabs;
};

std::vector<LineRun> cutRuns(const ELine& line, bool password, bool splitAtSpaces) {
  std::vector<LineRun> runs;
  const std::int32_t count = line.endsParagraph() ? line.m_length - 1 : line.m_length;
  std::int32_t i = 0;
  while (i < count) {
    const EChar& first = line.m_chars[i];
    const bool tab = first.code == kTab && !password;
    std::int32_t j = i + 1;
    if (!(splitAtSpaces && first.code == kSpace)) {
      while (j < count && line.m_chars[j].formatIndex == first.formatIndex &&
             (line.m_chars[j].code == kTab && !password) == tab) {
        // A justified line draws each word at its own place: a space ends
        // the run it closes.
        if (splitAtSpaces && line.m_chars[j].code == kSpace) {
          ++j;
          break;
        }
        ++j;
      }
    }
    runs.push_back(LineRun{i, j, tab});
    i = j;
  }
  return runs;
}

// Where the pixels of a device-font field's drawing land, in stage pixels:
// the stage canvas, or the cache the field is being rendered into (the one
// whose rasteriser paints now), whose pixel (0, 0) lies `offset` stage
// pixels from the stage's. A cache holds the field as drawn relative to the
// cache, whole and wherever the cache lies, so that a cache moved by whole
// pixels shows the same pixels moved. Drawn elsewhere (a mask cut into its
// partner's pass, a capture), the field keeps the stage's pixels.
struct SurfacePlace {
  SRECT visible;
  std::int32_t offsetX = 0, offsetY = 0;
};

SurfacePlace surfacePlace(SObject& object, SubDisp& stage) {
  SurfacePlace place{SRECT{0, stage.m_canvas->width, 0, stage.m_canvas->height}};
  // Under a 3D object the device transform stops there: it is already the
  // 3D cache's.
  if (object.hasMatrix3D() || object.findAncestor3D() != nullptr) return place;
  const RRasterizer* painting = object.getRasterizer();
  const coreplayer::Surface* cache = nullptr;
  for (const SubDisp* s = object.getTargetSurface(); s != nullptr && s != &stage && cache == nullptr;) {
    const auto* c = dynamic_cast<const coreplayer::Surface*>(s);
    if (c == nullptr) return place;
    if (painting != nullptr && c->ownRasterizer() == painting) cache = c;
    s = c->m_parentSurface;
  }
  if (cache == nullptr) return place;
  // A cache placed by a matrix of its own (or under one) is not a shift of
  // the stage.
  for (const SubDisp* s = cache; s != &stage;) {
    const auto* c = dynamic_cast<const coreplayer::Surface*>(s);
    if (c == nullptr || c->m_placedByMatrix) return place;
    s = c->m_parentSurface;
  }
  const std::int32_t aa = std::max(cache->m_antialias, 1);
  const SRECT unit = coreplayer::Surface::focusBounds(cache, &stage, SRECT{0, aa, 0, aa});
  if (rectIsEmpty(unit)) return place;
  place.offsetX = unit.xmin / aa;
  place.offsetY = unit.ymin / aa;
  place.visible = {place.offsetX, place.offsetX + std::max(cache->m_cacheWidth, 0), place.offsetY,
                   place.offsetY + std::max(cache->m_cacheHeight, 0)};
  return place;
}

}  // namespace

// ---- the glyph renderer ----

void RichEdit::createGlyphRenderer() {
  delete m_glyphRenderer;
  m_glyphRenderer = nullptr;
  if (m_player == nullptr || m_player->m_closing || m_player->hasCorruptContent()) return;
  m_glyphRendererInUse = false;
  SObject* object = m_displayObject;
  if (!embedsFonts() || object == nullptr || object->swfVersion() <= 7) return;
  if (!quillet::usesAdvancedAntiAliasing(*object)) return;
  for (SObject* o = object; o != nullptr; o = o->parent()) {
    if (o->extra().clipDepth != 0) return;
    if (o != object && (o->m_flags & SObject::kIsMask) != 0 && o->extra().maskPartner != nullptr) return;
  }
  if (!isScaleRotation(m_twipsToDevice)) return;
  if (m_cachedMaxLineHeight == -1) {
    RRasterizer* raster = object->getRasterizer();
    const std::int32_t aa = raster != nullptr ? std::max(raster->m_antialias, 1) : 1;
    const float c = float(matrixGetC(m_twipsToDevice)), d = float(matrixGetD(m_twipsToDevice));
    const float scale = std::sqrt(c * c + d * d) * float(20 >> (aa / 2));
    DeviceScope scope(*m_device);
    float highest = 0;
    for (std::int32_t i = m_scrollV; i < lineCount(); ++i) {
      ELine metrics(nullptr);
      getLineMetrics(i, &metrics);
      highest = std::max(highest, float(metrics.m_height) * scale);
    }
    m_cachedMaxLineHeight = highest >= 2147483647.0f ? 2147483647 : std::int32_t(highest);
  }
  if (m_cachedMaxLineHeight > kMaxRendererLineHeight) return;
  m_glyphRendererInUse = true;
  m_glyphRenderer = new quillet::SQuilletRenderer(quillet::getQuilletForPlayer(*m_player), object, this,
                                                  &m_twipsToDevice, &m_twipsToDevice);
}

// ---- drawing ----

void RichEdit::buildDrawing(SObject& object, const RenderTransform& t) {
  if (&object != m_displayObject) return;
  m_colorTransform = t.colorTransform;
  if (!embedsFonts()) {
    drawToCanvas(object, t);
    return;
  }
  // The renderer is also chosen when the transform changes; it keeps what
  // it read of the rasteriser and the matrix, so each new drawing chooses it
  // again.
  updateTransform();
  createGlyphRenderer();
  // Box and underlines (the device's list) and glyphs (the object's lists)
  // share one list while the pass runs, so that fills stack in the order
  // they are drawn; the object keeps it all.
  m_outlineEdges = EEdgeList{object.m_edges, object.m_colors};
  drawText(nullptr, nullptr, nullptr, nullptr);
  object.m_edges = m_outlineEdges.edges;
  object.m_colors = m_outlineEdges.colors;
  m_outlineEdges = EEdgeList{};
}

void RichEdit::drawText(const EDeviceTarget* target, bool* cachedFlag, const SRECT* clipRect,
                        const SRECT* frameRect) {
  // The first level takes the target (the platform begins drawing on it).
  struct Attached {
    EDevice& device;
    Attached(EDevice& d, const EDeviceTarget* t) : device(d) { device.attach(t); }
    ~Attached() { device.endDraw(); }
  } attached(*m_device, target);
  updateTransform();
  const std::int32_t v = getContentVersion();
  const bool embedded = embedsFonts();
  SObject* object = m_displayObject;
  // Embedded glyphs go to the object's lists: these and the device's fill
  // list are kept the same across each device call.
  const auto toObject = [&] {
    if (!embedded || object == nullptr) return;
    object->m_edges = m_outlineEdges.edges;
    object->m_colors = m_outlineEdges.colors;
  };
  const auto fromObject = [&] {
    if (!embedded || object == nullptr) return;
    m_outlineEdges.edges = object->m_edges;
    m_outlineEdges.colors = object->m_colors;
  };

  // The glyph renderer's pass, unless the object's drawing is cached.
  quillet::SQuilletRenderer* renderer = m_glyphRendererInUse ? m_glyphRenderer : nullptr;
  CSMSettings* settings = renderer != nullptr && object != nullptr ? object->getCSMSettings() : nullptr;
  const std::int32_t savedGridFit = settings != nullptr ? settings->gridFitType : 0;
  // A grid fit changed for the pass is put back however it ends.
  struct GridFitRestore {
    CSMSettings* settings;
    std::int32_t saved;
    ~GridFitRestore() {
      if (settings != nullptr) settings->gridFitType = saved;
    }
  } restoreGridFit{settings, savedGridFit};
  const bool pixelFit = settings != nullptr && quillet::effectiveGridFit(*settings) == 1;
  if (renderer != nullptr && object != nullptr && m_outlineEdges.colors == nullptr) {
    toObject();
    std::int32_t order = highestDepth(object->m_colors);
    (void)renderer->beginGlyphRun(false, order, false);
    fromObject();
    // A field that grows from its centre or right edge moves by fractions
    // of a pixel: its glyphs are placed to sub-pixels.
    if (pixelFit && (m_autoSize == 2 || m_autoSize == 3)) settings->gridFitType = 2;
  }
  // A run's own change goes back to the pass's grid fit.
  const std::int32_t passGridFit = settings != nullptr ? settings->gridFitType : 0;
  // The drawing is made once and cached by the object: no pass needs
  // to know whether an earlier one was.
  (void)cachedFlag;

  const MATRIX& m = m_twipsToDevice;
  const bool upright = !hasRotationOrSkew(m);
  // The band of device rows worth drawing: device text knows its clip;
  // embedded text is drawn whole into a drawing that later passes reuse.
  bool banded = false;
  std::int32_t bandTop = 0, bandBottom = 0;
  if (!embedded) {
    if (!matrixIsAxisAlignedPositive(m)) return;
    if (clipRect != nullptr) {
      m_device->setClip(clipRect);
      if (frameRect == nullptr) {
        banded = true;
        bandTop = clipRect->ymin;
        bandBottom = clipRect->ymax;
      }
    }
  }

  // Background and border.
  const bool border = (m_flags & kBorder) != 0, background = (m_flags & kBackground) != 0;
  if (border || background) {
    SRECT box = m_bounds;
    if (!embedded) {
      if (frameRect != nullptr) {
        box = *frameRect;
      } else {
        matrixTransformRect(m, m_bounds, box);
      }
    }
    m_device->drawBox(box.xmin, box.ymin, box.xmax, box.ymax, m_borderColor, m_backgroundColor, border, background);
  }
  if ((m_flags & kPlatformEditing) != 0) return;

  // Device text is clipped to the text rectangle; embedded glyph shapes
  // are cut to it as they are drawn.
  if (object != nullptr && !embedded) {
    if (auto* platform = dynamic_cast<ZREDevice*>(m_device.get()))
      platform->clipRect(m_textRect.xmin, m_textRect.ymin, m_textRect.xmax, m_textRect.ymax);
  }

  const std::int32_t maxScrollV = getMaxScrollV();
  if (m_scrollV > maxScrollV) m_scrollV = maxScrollV;
  const bool password = (m_flags & kPassword) != 0;
  const std::int32_t xmax = m_textRect.xmax;
  std::int32_t y = m_textRect.ymin;
  bool drewLine = false;
  for (std::int32_t i = std::max(m_scrollV, 0); i < lineCount(); ++i) {
    ELine metrics(nullptr);
    getLineMetrics(i, &metrics);
    const std::int32_t lineBottom = y + metrics.m_ascent + metrics.m_descent;
    if (embedded && !rectIsEmpty(m_visibleRect)) {
      if (y > m_visibleRect.ymax) break;
      if (lineBottom < m_visibleRect.ymin) {
        y += metrics.m_height;
        continue;
      }
    }
    // A line that does not fit is left out, unless nothing would show.
    if (lineBottom > m_textRect.ymax && drewLine) break;
    drewLine = true;
    const bool runsVisible = !(upright && banded && lineBottom < bandTop);
    if (runsVisible) {
      const ELine& line = *m_lines[std::size_t(i)];
      const EParaFormat& para = lineParaFormat(line);
      const bool justified = v >= 8 && para.m_align == EParaFormat::kJustify;
      const std::vector<LineRun> runs = cutRuns(line, password, justified);
      const bool startsParagraph = i == 0 || m_lines[std::size_t(i - 1)]->m_length == 0 ||
                                   m_lines[std::size_t(i - 1)]->endsParagraph();
      const std::int32_t baseline = y + metrics.m_ascent;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        const LineRun& run = runs[r];
        const EChar& first = line.m_chars[run.begin];
        ZRECharFormat& format = formatOf(first.formatIndex);
        const double x = getCharX(i, run.begin, nullptr, false);
        format.selectIntoDevice(*m_device, v);
        if (!run.tabs) {
          const std::vector<EChar> buffer = runBuffer(line.m_chars + run.begin, run.end - run.begin, password);
          const bool subpixelRun = pixelFit && para.m_align != EParaFormat::kLeft;
          if (subpixelRun) settings->gridFitType = 2;
          toObject();
          m_device->drawRun(x - m_scrollH, baseline, buffer.data(), run.end - run.begin, format.m_color, renderer,
                            object != nullptr ? &object->m_colors : nullptr);
          fromObject();
          if (subpixelRun) settings->gridFitType = passGridFit;
        }
        if ((format.m_flags & ECharFormat::kUnderline) != 0) {
          const double end = getCharX(i, run.end, nullptr, false);
          std::int32_t from = vmpi::armConvert<std::int32_t>(x - m_scrollH);
          const std::int32_t to = std::min(xmax, vmpi::armConvert<std::int32_t>(end - m_scrollH));
          // Embedded underlines are edges of the object's drawing, which
          // nothing clips: like device text's, they stay inside the text
          // rectangle (a run scrolled off or starting past it has none).
          if (embedded) from = std::max(from, m_textRect.xmin);
          const std::int32_t underlineY = baseline + metrics.m_descent / 2;
          format.selectIntoDevice(*m_device, v);
          if (!embedded || to > from) m_device->drawLine(from, underlineY, to, underlineY, format.m_color, 0);
        }
        if (r == 0 && para.m_bullet && startsParagraph) {
          std::uint32_t color = format.m_color;
          if (v < 8) {
            color = kOpaqueBlack;
          } else if (runs.size() > 1 && line.m_chars[runs[1].begin].formatIndex != first.formatIndex) {
            color = formatOf(line.m_chars[runs[1].begin].formatIndex).m_color;
          }
          const EChar bullet[2] = {EChar{std::uint16_t(v < 6 ? 149 : 0x2022), first.formatIndex, first.flags},
                                   EChar{0, 0, 0}};
          format.selectIntoDevice(*m_device, v);
          const double bulletX = x - m_scrollH - scaleToDevice(kBulletOffset, false);
          toObject();
          m_device->drawRun(bulletX, baseline, bullet, 1, color, renderer,
                            object != nullptr ? &object->m_colors : nullptr);
          fromObject();
        }
      }
    }
    y += metrics.m_height;
    if (y > m_textRect.ymax) break;
    if (upright && banded && y > bandBottom) break;
  }
}

// ---- the device-text canvas ----

void RichEdit::drawToCanvas(SObject& object, const RenderTransform& t) {
  updateTransform();
  if (!matrixIsAxisAlignedPositive(m_twipsToDevice)) return;
  SRECT area;
  if ((m_flags & (kBorder | kBackground)) != 0) {
    matrixTransformRect(m_twipsToDevice, m_bounds, area);
    // One pixel more on the right and bottom, short of the largest
    // coordinate (a field scaled out that far ends there).
    if (!rectIsEmpty(area)) {
      if (area.xmax < INT32_MAX) area.xmax += 1;
      if (area.ymax < INT32_MAX) area.ymax += 1;
    }
  } else {
    area = m_textRect;
  }
  // The drawing is kept across passes: it covers what the stage shows of
  // the field, not one pass's clip. A stage without a canvas shows nothing
  // (and a field's bounds alone could ask for any size).
  DisplayList* displayList = object.getDisplayList();
  SubDisp* surface = displayList != nullptr ? displayList->mainSurface() : nullptr;
  if (surface == nullptr || surface->m_canvas == nullptr) return;
  const SurfacePlace place = surfacePlace(object, *surface);
  rectIntersect(area, place.visible, area);
  if (rectIsEmpty(area) || area.xmax <= area.xmin || area.ymax <= area.ymin) return;
  const std::int32_t width = area.xmax - area.xmin, height = area.ymax - area.ymin;

  if (m_canvasCache == nullptr || m_canvasCache->canvas->width != width || m_canvasCache->canvas->height != height) {
    releaseCanvas();
    auto cache = std::make_unique<RichEditCanvas>();
    cache->canvas =
        std::make_unique<ZRCoreGraphicsCanvas>(nullptr, width, height, kCanvasArgb32Premultiplied, kCanvasMemory);
    if (!cache->canvas->createBitmapContext()) return;  // no canvas: nothing this frame
    ScriptPlayer* root = displayList != nullptr ? displayList->rootMovie() : nullptr;
    if (BitmapCache* bitmaps = root != nullptr ? root->host().bitmapCache() : nullptr) {
      cache->cacheItem =
          std::make_unique<RichEditTempBitmapCacheItem>(bitmaps, cache->canvas.get(), *this, m_player);
      cache->cacheItem->addToCache();
    }
    m_canvasCache = cache.release();
  }
  RichEditCanvas& cache = *m_canvasCache;
  ZRCoreGraphicsCanvas* canvas = cache.canvas.get();
  if (cache.cacheItem != nullptr) cache.cacheItem->touch();
  canvas->clearRect(nullptr);

  // Drawn in canvas pixels: the text rectangle moves there for the pass.
  const SRECT savedTextRect = m_textRect;
  rectOffset(-area.xmin, -area.ymin, m_textRect);
  const SRECT frame{0, width - 1, 0, height - 1};
  const SRECT clip{0, width, 0, height};
  {
    ZREContextScope context(canvas, &clip);
    drawText(context.target(), nullptr, &clip, &frame);
  }
  m_textRect = savedTextRect;

  // Composited as a clipped bitmap fill: canvas pixels land on device
  // pixels at the area's origin.
  cache.bitmap.initFromCanvas(canvas, width, height);
  if (cache.bitmap.m_baseAddr == nullptr) return;
  RRasterizer* raster = object.getRasterizer();
  const std::int32_t aa =
      raster != nullptr ? std::max(raster->m_antialias, 1) : displayList != nullptr ? displayList->antialias() : 1;
  SRECT placed = area;
  rectOffset(-place.offsetX, -place.offsetY, placed);
  addCanvasBitmapQuad(object, cache.bitmap, placed, aa, t.colorTransform);
}

void addCanvasBitmapQuad(SObject& object, SBitmapCore& bitmap, const SRECT& area, std::int32_t aa,
                         const ColorTransform& colorTransform) {
  auto* colour = new RColor(object.getRasterizer());
  colour->m_depth = highestDepth(object.m_colors) + 1;
  MATRIX bitmapMatrix;
  matrixSetScale(1 << 16, 1 << 16, bitmapMatrix);
  bitmapMatrix.tx = area.xmin;
  bitmapMatrix.ty = area.ymin;
  colour->setBitmapFill(colorTransform, &bitmap, bitmapMatrix, true, false);
  MATRIX toDevice;
  matrixSetScale(aa << 16, aa << 16, toDevice);
  if (colour->m_type == kColorBitmap) setupBitmapMatrix(*colour, toDevice, nullptr, aa, false);
  colour->m_next = object.m_colors;
  object.m_colors = colour;
  const SPOINT corners[4] = {{area.xmin * aa, area.ymax * aa},
                             {area.xmax * aa, area.ymax * aa},
                             {area.xmax * aa, area.ymin * aa},
                             {area.xmin * aa, area.ymin * aa}};
  REdge quad[4];
  const std::int32_t count = buildQuadEdges(corners, colour, quad);
  for (std::int32_t i = count - 1; i >= 0; --i) {
    REdge* edge = allocEdge();
    *edge = quad[i];
    edge->next = object.m_edges;
    object.m_edges = edge;
  }
}

std::uint64_t RichEditTempBitmapCacheItem::size() const { return m_canvas != nullptr ? m_canvas->getByteSize() : 0; }

bool RichEditTempBitmapCacheItem::canPurge() const { return m_player == nullptr || m_player->m_renderDepth == 0; }

void RichEditTempBitmapCacheItem::purge() { m_field.releaseCanvas(); }

void RichEdit::releaseCanvas() {
  if (m_canvasCache == nullptr) return;
  if (m_displayObject != nullptr) m_displayObject->freeRenderCache();
  delete m_canvasCache;
  m_canvasCache = nullptr;
}

void RichEdit::releaseDrawingCaches() {
  delete m_canvasCache;
  m_canvasCache = nullptr;
  delete m_glyphRenderer;
  m_glyphRenderer = nullptr;
  m_glyphRendererInUse = false;
}
