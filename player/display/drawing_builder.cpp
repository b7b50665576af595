// player/display/drawing_builder.cpp: script drawing to edges and fills,
// with path and triangle data, and the bounds walk.
#include "player/display/drawing_builder.h"

#include <algorithm>
#include <cstdint>
#include <cmath>

#include "player/core/core_player.h"
#include "player/core/gradient_ramp_cache.h"
#include "player/display/display_list.h"
#include "player/display/drawing_command_list.h"
#include "player/display/edge_builder.h"
#include "player/display/fill_matrices.h"
#include "player/display/path_data_store.h"
#include "player/display/path_walker.h"
#include "player/display/render_transform.h"
#include "player/display/scale9_mapping.h"
#include "player/display/s_object.h"
#include "player/display/stroke_builder.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"

namespace {

// What a fill or stroke command asks for; fills are made from it when a
// path needs one (a stroke's on its first segment).
struct FillRecipe {
  // The kind decides which of the fields below makeFill reads. With kNone it still adds a colour
  // to the object's list, but sets no paint on it.
  enum Kind { kNone, kSolid, kGradient, kBitmap, kShader } kind = kNone;
  std::uint32_t argb = 0;
  // The matrix, gradient and bitmap pointers are borrowed from the command they were read from, so
  // a recipe must not outlive the command list. The stroke's recipe is kept across commands and
  // relies on this.
  const MATRIX* matrix = nullptr;
  const GradientRecord* gradient = nullptr;
  std::uint16_t gradientType = 0;
  std::uint32_t spreadFlags = 0;
  DrawingBitmapRef* bitmap = nullptr;
  bool repeat = false, smooth = false;
};

// Alpha stored as 0 .. 25500 to a byte.
std::uint32_t drawingAlphaByte(std::uint16_t stored) { return std::min<std::uint32_t>(stored / 100u, 255u); }

// One pass over a command list for one object. Commands update the path state here, colours are
// pushed on the front of the object's colour list, and curve pieces go to the builders, which
// write into its edge list. With a scaling grid each piece exists twice: the plain one for
// measuring and its twin for drawing. A walk is meant for a single run, as its state is set up
// only in the constructor.
class DrawingWalk {
 public:
  DrawingWalk(SObject& object, const DrawingCommandList& list, const RenderTransform& t, const Scale9Mapping* scale9,
              bool geometryOnly, bool strokesOff, bool boundsOnly)
      : m_object(object),
        m_list(list),
        m_t(t),
        m_scale9(scale9),
        m_geometryOnly(geometryOnly),
        m_strokesOff(strokesOff),
        m_boundsOnly(boundsOnly),
        m_version(object.swfVersion()),
        m_displayList(object.getDisplayList()),
        m_raster(object.getRasterizer()),
        m_antialias(m_raster != nullptr ? m_raster->m_antialias
                                        : m_displayList != nullptr ? m_displayList->antialias() : 1),
        m_swf8(object.player().usesSwf8Rules()) {
    m_fills.init(m_version, m_displayList, &object.m_edges);
    m_fills.m_style = kFillRuleEvenOdd;
    if (boundsOnly) m_fills.m_mode = EdgeBuilder::kBoundsOnly | EdgeBuilder::kBoundsFirstOfAll;
    // New colours are numbered from the highest low 16 bits already in the list. With existing
    // depths 3 and 7, the first fill made here gets 8.
    for (RColor* c = object.m_colors; c != nullptr; c = c->m_next) m_order = std::max(m_order, c->m_depth & 0xFFFF);
    // Both markers must be taken before any command runs. New entries go in front of them, so run
    // can tell what this walk made from what was there before.
    m_colorsBefore = object.m_colors;
    m_edgesBefore = object.m_edges;
    if (scale9 != nullptr) {
      // Under a scaling grid the second builders make the drawing through
      // the grid; the first only measure, in the object's space, where the
      // gradient and bitmap fills would have lain without it.
      m_mappedFills.init(m_version, m_displayList, &object.m_edges);
      m_mappedFills.m_style = kFillRuleEvenOdd;
      // When the matrix has no inverse, m_measured stays false and the builders get no gradient
      // measuring modes.
      m_measured = matrixInvert(t.matrix, m_toLocal, true);
      setScale9BuilderModes(m_fills, m_mappedFills, m_toLocal, m_measured);
    }
  }

  void run();

 private:
  void command(const std::uint32_t* c);
  [[nodiscard]] SPOINT device(std::int32_t x, std::int32_t y) const {
    SPOINT out;
    matrixTransformPoint(m_t.matrix, {x, y}, out);
    return out;
  }
  // Points through the scaling grid (the device point without one).
  [[nodiscard]] SPOINT mapped(std::int32_t x, std::int32_t y) const {
    if (m_scale9 == nullptr) return device(x, y);
    SPOINT out;
    m_scale9->mapPoint({x, y}, out);
    return out;
  }
  [[nodiscard]] SPOINT mapped(const SPOINTF& p) const {
    if (m_scale9 == nullptr) return device(p);
    SPOINTF out;
    m_scale9->mapPointFloat(p, out);
    return {roundToInt32(out.x), roundToInt32(out.y)};
  }
  // A piece of the path and its twin through the grid, to the fills.
  void fillCurve(const QuadCurve& plain, const QuadCurve& grid) {
    m_fills.addCurve(plain);
    // Without a grid the twin is never read, which is why callers may leave it unset.
    if (m_scale9 != nullptr) m_mappedFills.addCurve(grid);
  }
  void setFill(RColor* fill) {
    // Both builders get the same colour, so what the plain one measures and what the mapped one
    // draws belong to one fill.
    m_fills.m_fill = m_mappedFills.m_fill = fill;
    m_fills.m_line = m_mappedFills.m_line = nullptr;
  }
  void setFillRule(std::uint8_t rule) { m_fills.m_style = m_mappedFills.m_style = rule; }
  [[nodiscard]] SPOINT device(const SPOINTF& p) const {
    // Path data and vertices have fractions, so they are transformed in floating point and rounded
    // once at the end instead of being rounded to twips first.
    const double a = matrixGetA(m_t.matrix), b = matrixGetB(m_t.matrix), c = matrixGetC(m_t.matrix),
                 d = matrixGetD(m_t.matrix);
    return {roundToInt32(float(a * p.x + c * p.y + m_t.matrix.tx)), roundToInt32(float(b * p.x + d * p.y + m_t.matrix.ty))};
  }
  RColor* makeFill(const FillRecipe& recipe);
  void openFill(const FillRecipe& recipe);
  void closeFill();
  void startStrokeIfNeeded();
  void endStroke();
  void segment(const QuadCurve& c, const QuadCurve& grid, bool toFill);
  void emit(bool curve, const SPOINT& controlTwips, const SPOINT& anchorTwips, bool advance);
  void path(const std::uint32_t* c);
  void triangles(const std::uint32_t* c);

  SObject& m_object;
  const DrawingCommandList& m_list;
  const RenderTransform& m_t;
  const Scale9Mapping* m_scale9;
  // Geometry-only and bounds-only walks both skip the building of colour caches; m_strokesOff
  // leaves out stroke segments but not fills.
  bool m_geometryOnly, m_strokesOff, m_boundsOnly;
  std::int32_t m_version;
  const DisplayList* m_displayList;
  RRasterizer* m_raster;
  std::int32_t m_antialias;
  bool m_swf8;
  std::int32_t m_order = 0;
  EdgeBuilder m_fills, m_mappedFills;
  StrokeBuilder m_stroke, m_mappedStroke;
  const RColor* m_colorsBefore = nullptr;
  const REdge* m_edgesBefore = nullptr;
  RColor* m_solvedFills = nullptr;  // textured triangles' fills under a grid
  bool m_measured = false;
  MATRIX m_toLocal;
  // Path state: current point on the device (and through the grid),
  // subpath start in twips.
  SPOINT m_current{0, 0};
  SPOINT m_currentMapped{0, 0};
  SPOINT m_currentTwips{0, 0};
  SPOINT m_start{0, 0};
  // Together these decide the implied closing line: closeFill draws it only when a fill is open, a
  // segment has reached it and the last anchor is not the subpath's start.
  bool m_hasSegments = false, m_closed = true, m_fillOpen = false;
  // Stroke state.
  bool m_strokeActive = false, m_strokeStarted = false;
  // The second width is for the twin stroke through the grid and is set only when there is a grid.
  std::int32_t m_strokeWidth = 0, m_mappedStrokeWidth = 0;
  std::uint16_t m_lineFlags = 0, m_miter = 0;
  FillRecipe m_strokeRecipe;
};

// Makes a colour from the recipe, pushes it on the object's list, which owns it from then on, and
// returns it for the builders. Each call takes the next order number, so colours are numbered in
// the order they are made.
RColor* DrawingWalk::makeFill(const FillRecipe& recipe) {
  auto* colour = new RColor(m_raster);
  colour->m_depth = ++m_order;
  switch (recipe.kind) {
    case FillRecipe::kSolid:
      colour->setSolidColor(m_t.colorTransform, std::int32_t(recipe.argb >> 16 & 0xFF),
                            std::int32_t(recipe.argb >> 8 & 0xFF), std::int32_t(recipe.argb & 0xFF),
                            std::int32_t(recipe.argb >> 24));
      break;
    case FillRecipe::kGradient: {
      // Spread and interpolation above bit 9, the focal value below.
      const std::uint32_t word = recipe.spreadFlags;
      // Reflect wins when both spread bits are set. The word 0xA40 splits into 0x800 (reflect),
      // 0x200 (flag 1) and a low part of 0x40, which is passed on as 64.
      const std::uint8_t flags = std::uint8_t((word & 0x800 ? kSpreadReflect : word & 0x1000 ? kSpreadRepeat : 0) |
                                              (word & 0x200 ? 1 : 0));
      const bool linear = recipe.gradientType == 0x10;
      colour->setGradientFill(m_t.colorTransform, linear, flags, std::int32_t(word & 0x1FF), *recipe.matrix,
                              *recipe.gradient);
      // Under a grid the sampling matrix waits for the fill's outline.
      if (m_scale9 == nullptr) setupGradientMatrix(*colour, m_t.matrix, nullptr, m_antialias);
      break;
    }
    case FillRecipe::kBitmap: {
      SBitmapCore* bitmap = recipe.bitmap != nullptr ? recipe.bitmap->bitmap() : nullptr;
      // The parameter means clipped, so the recipe's repeat is inverted. A missing bitmap is
      // passed on as null, hence the type check before the sampling matrix is set up.
      colour->setBitmapFill(m_t.colorTransform, bitmap, *recipe.matrix, !recipe.repeat, recipe.smooth);
      if (colour->m_type == kColorBitmap && m_scale9 == nullptr) {
        setupBitmapMatrix(*colour, m_t.matrix, nullptr, m_antialias, m_swf8);
      }
      break;
    }
    case FillRecipe::kShader:
      // No shader program can run here: the fill paints nothing.
      colour->setColorType(kColorShader);
      colour->shaderFill()->matrix = *recipe.matrix;
      colour->m_blendMode = 1;
      break;
    case FillRecipe::kNone:
      break;
  }
  // Has to follow the switch: it replaces the type that the fill set-up gave the colour, so
  // whatever paint was asked for, an object with a clip depth yields clip colours.
  if (m_object.extra().clipDepth != 0) colour->setColorType(kColorClip);
  colour->m_next = m_object.m_colors;
  m_object.m_colors = colour;
  // A cache needs the final sampling matrix. Under a grid that is known only after the whole
  // outline has been measured, so run passes the request to setupScale9FillMatrices instead.
  if (!m_geometryOnly && !m_boundsOnly && m_scale9 == nullptr) colour->buildCache();
  return colour;
}

// Closes an open outline with a straight line to its start: after (0,0), (100,0), (100,100) the
// line from (100,100) to (0,0) is added. It goes to the fill alone, so a stroke shows no such
// side. The fill itself stays open, which lets several subpaths share one colour.
void DrawingWalk::closeFill() {
  if (m_fillOpen && !m_closed) {
    if (m_hasSegments) {
      QuadCurve line, grid;
      curveSetLine(line, m_current, device(m_start.x, m_start.y));
      curveSetLine(grid, m_currentMapped, mapped(m_start.x, m_start.y));
      fillCurve(line, grid);
    }
    m_closed = true;
  }
  m_hasSegments = false;
}

void DrawingWalk::openFill(const FillRecipe& recipe) {
  // The closing line of the previous outline must be added while the builders still hold the
  // previous fill.
  closeFill();
  setFill(makeFill(recipe));
  m_fillOpen = true;
}

// The stroke's colour is made on the first segment, not with the line style. A gradient or bitmap
// line command that follows the style can thus still replace the recipe, and a style that draws
// nothing adds no colour.
void DrawingWalk::startStrokeIfNeeded() {
  if (!m_strokeActive || m_strokeStarted) return;
  RColor* colour = makeFill(m_strokeRecipe);
  m_stroke.init(m_version, m_displayList, &m_object.m_edges, std::uint16_t(m_lineFlags & ~kLineHasFill), m_miter,
                m_antialias);
  if (m_boundsOnly) m_stroke.m_mode = EdgeBuilder::kBoundsOnly | EdgeBuilder::kBoundsFirstOfAll;
  if (m_scale9 != nullptr) {
    m_mappedStroke.init(m_version, m_displayList, &m_object.m_edges, std::uint16_t(m_lineFlags & ~kLineHasFill),
                        m_miter, m_antialias);
    setScale9BuilderModes(m_stroke, m_mappedStroke, m_toLocal, m_measured);
    m_mappedStroke.begin(m_mappedStrokeWidth, colour);
  }
  m_stroke.begin(m_strokeWidth, colour);
  m_strokeStarted = true;
}

// m_strokeActive is left set, so the next segment begins a new stroke in the same style, with a
// colour and order number of its own.
void DrawingWalk::endStroke() {
  if (m_strokeStarted) {
    m_stroke.end();
    if (m_scale9 != nullptr) m_mappedStroke.end();
  }
  m_strokeStarted = false;
}

void DrawingWalk::segment(const QuadCurve& c, const QuadCurve& grid, bool toFill) {
  if (m_strokeActive) {
    // Called even when strokes are off: the colour still enters the list and takes its order
    // number, and only the segments are left out.
    startStrokeIfNeeded();
    if (!m_strokesOff) {
      m_stroke.addSegment(c);
      if (m_scale9 != nullptr) m_mappedStroke.addSegment(grid);
    }
  }
  if (toFill && m_fillOpen) {
    fillCurve(c, grid);
    m_hasSegments = true;
  }
}

void DrawingWalk::emit(bool curve, const SPOINT& controlTwips, const SPOINT& anchorTwips, bool advance) {
  // Compared in twips, before rounding to the device, so two different points that fall on one
  // device pixel do not count as closed.
  m_closed = anchorTwips.x == m_start.x && anchorTwips.y == m_start.y;
  const SPOINT anchor = device(anchorTwips.x, anchorTwips.y);
  const SPOINT anchorMapped = m_scale9 != nullptr ? mapped(anchorTwips.x, anchorTwips.y) : anchor;
  QuadCurve c, grid;
  if (curve) {
    curveSet(c, m_current, device(controlTwips.x, controlTwips.y), anchor);
    if (m_scale9 != nullptr) curveSet(grid, m_currentMapped, mapped(controlTwips.x, controlTwips.y), anchorMapped);
  } else {
    curveSetLine(c, m_current, anchor);
    if (m_scale9 != nullptr) curveSetLine(grid, m_currentMapped, anchorMapped);
  }
  segment(c, grid, true);
  if (curve || advance) {
    // The transformed anchor is reused as the next piece's start, so neighbouring pieces meet at
    // exactly the same device point.
    m_current = anchor;
    m_currentMapped = anchorMapped;
    m_currentTwips = anchorTwips;
  }
}

void DrawingWalk::run() {
  for (const std::uint32_t* c = m_list.first(); c != nullptr; c = m_list.next(c)) command(c);
  // The list need not end with an end-fill command, so whatever is still open is finished here,
  // before the grid step reads the outlines.
  closeFill();
  endStroke();
  if (m_scale9 != nullptr) {
    // Sets up only the colours in front of m_colorsBefore, those this walk added.
    setupScale9FillMatrices(m_object.m_colors, m_colorsBefore, m_t.matrix, m_antialias, m_swf8,
                            !m_geometryOnly && !m_boundsOnly);
    uniteEdgeBounds(m_object.m_edges, m_edgesBefore, m_object.m_deviceBounds);
  }
  // These fills join the object's list only after the grid set-up, which would otherwise treat
  // their solved matrices like the others. Their caches are built here because triangles skipped
  // them.
  while (RColor* solved = m_solvedFills) {
    m_solvedFills = solved->m_next;
    solved->m_next = m_object.m_colors;
    m_object.m_colors = solved;
    if (!m_geometryOnly && !m_boundsOnly) solved->buildCache();
  }
}

void DrawingWalk::command(const std::uint32_t* c) {
  using namespace drawcmd;
  switch (code(c)) {
    case kDrawSolidFill: {
      FillRecipe recipe;
      recipe.kind = FillRecipe::kSolid;
      // Stored alpha is in hundredths of a byte step: 25500 gives 255 and 12750 gives 127, the
      // fraction being dropped.
      recipe.argb = (get<std::uint32_t>(c, kSolidRgb) & 0xFFFFFF) | drawingAlphaByte(get<std::uint16_t>(c, kSolidAlpha)) << 24;
      // A fill marked as none (the colour 0xFFFFFFFF) encloses but paints nothing.
      if (get<std::uint8_t>(c, kSolidFlag) != 0) recipe.argb &= 0xFFFFFF;
      openFill(recipe);
      break;
    }
    case kDrawGradientFill: {
      FillRecipe recipe;
      recipe.kind = FillRecipe::kGradient;
      recipe.matrix = reinterpret_cast<const MATRIX*>(get<std::uintptr_t>(c, kGradMatrix));
      recipe.gradient = reinterpret_cast<const GradientRecord*>(get<std::uintptr_t>(c, kGradRecord));
      recipe.gradientType = get<std::uint16_t>(c, kGradType);
      recipe.spreadFlags = get<std::uint32_t>(c, kGradSpread);
      // A command without its matrix or gradient is ignored and the current fill goes on, since
      // makeFill reads both through the pointers.
      if (recipe.matrix == nullptr || recipe.gradient == nullptr) break;
      if (get<std::uint8_t>(c, kGradLineFlag) != 0) {
        // Takes effect at the next stroke start; a stroke already begun keeps its colour. It must
        // come after the line style command, which resets the recipe to a solid colour.
        m_strokeRecipe = recipe;
      } else {
        openFill(recipe);
      }
      break;
    }
    case kDrawBitmapFill: {
      FillRecipe recipe;
      recipe.kind = FillRecipe::kBitmap;
      recipe.matrix = reinterpret_cast<const MATRIX*>(get<std::uintptr_t>(c, kBitmapMatrix));
      recipe.bitmap = reinterpret_cast<DrawingBitmapRef*>(get<std::uintptr_t>(c, kBitmapRef));
      recipe.repeat = get<std::uint8_t>(c, kBitmapRepeat) != 0;
      recipe.smooth = get<std::uint8_t>(c, kBitmapSmooth) != 0;
      // Only the matrix is required here; makeFill copes with a null bitmap reference.
      if (recipe.matrix == nullptr) break;
      if (get<std::uint8_t>(c, kBitmapLineFlag) != 0) {
        m_strokeRecipe = recipe;
      } else {
        openFill(recipe);
      }
      break;
    }
    case kDrawShaderFill: {
      FillRecipe recipe;
      recipe.kind = FillRecipe::kShader;
      recipe.matrix = reinterpret_cast<const MATRIX*>(get<std::uintptr_t>(c, kShaderMatrix));
      if (recipe.matrix == nullptr) break;
      if (get<std::uint8_t>(c, kShaderLineFlag) != 0) {
        m_strokeRecipe = recipe;
      } else {
        openFill(recipe);
      }
      break;
    }
    case kDrawMoveTo:
      // The fill's subpath is closed and the stroke ended before the point moves, otherwise the
      // closing line would start at the new position and the stroke would join both parts.
      closeFill();
      endStroke();
      // With the flag set the command only finishes the current pieces, and the current point
      // stays.
      if (get<std::uint8_t>(c, kMoveFlag) == 0) {
        m_start = {get<std::int32_t>(c, kPointX), get<std::int32_t>(c, kPointY)};
        m_currentTwips = m_start;
        m_current = device(m_start.x, m_start.y);
        m_currentMapped = mapped(m_start.x, m_start.y);
      }
      break;
    case kDrawLineTo: {
      const SPOINT to{get<std::int32_t>(c, kPointX), get<std::int32_t>(c, kPointY)};
      emit(false, {}, to, true);
      break;
    }
    case kDrawCurveTo: {
      const SPOINT control{get<std::int32_t>(c, kCurveCx), get<std::int32_t>(c, kCurveCy)};
      const SPOINT anchor{get<std::int32_t>(c, kCurveAx), get<std::int32_t>(c, kCurveAy)};
      emit(true, control, anchor, true);
      break;
    }
    case kDrawLineStyle: {
      // The running stroke must end in its old style before the flags, widths and recipe below
      // change. A no-stroke style then leaves m_strokeActive false, so later segments reach the
      // fill only.
      endStroke();
      m_strokeActive = false;
      if (get<std::uint8_t>(c, kStyleNoStroke) != 0) break;
      m_lineFlags = get<std::uint16_t>(c, kStyleFlags);
      m_miter = get<std::uint16_t>(c, kStyleMiter);
      m_strokeWidth = strokeDeviceWidth(get<std::uint16_t>(c, kStyleWidth), m_lineFlags, m_t.matrix, m_antialias);
      if (m_scale9 != nullptr) {
        // Through a grid a stroke scales with the matrices around the cells
        // only, never with the cells.
        m_strokeWidth = matrixScaleDistance(m_t.matrix, get<std::uint16_t>(c, kStyleWidth));
        m_mappedStrokeWidth = m_scale9->mapLength(get<std::uint16_t>(c, kStyleWidth));
      }
      // Starting from a fresh recipe drops any gradient or bitmap left by an earlier line fill.
      m_strokeRecipe = FillRecipe{};
      m_strokeRecipe.kind = FillRecipe::kSolid;
      m_strokeRecipe.argb = (get<std::uint32_t>(c, kStyleRgb) & 0xFFFFFF) |
                            drawingAlphaByte(get<std::uint16_t>(c, kStyleAlpha)) << 24;
      m_strokeActive = true;
      break;
    }
    case kDrawEndFill:
      // Must come before m_fillOpen is cleared, as closeFill adds the closing line only for an
      // open fill.
      closeFill();
      m_fillOpen = false;
      break;
    case kDrawPath:
      path(c);
      break;
    case kDrawTriangles:
      triangles(c);
      break;
    default:
      break;
  }
}

// Replays one range of the stored path data, with its own winding rule and in float coordinates.
// Subpaths are tracked in local variables and closed by closeSubpath, not by closeFill. At the end
// the position is handed back to the walk's state.
void DrawingWalk::path(const std::uint32_t* c) {
  using namespace drawcmd;
  const PathDataStore* store = m_list.pathData();
  if (store == nullptr) return;
  const PathRange range{get<std::int32_t>(c, kPathFirstCommand), get<std::int32_t>(c, kPathEndCommand),
                        get<std::int32_t>(c, kPathFirstData), get<std::int32_t>(c, kPathEndData)};
  // The winding rule holds for this path only; it is restored at the end so that line and curve
  // commands after it keep theirs.
  const std::uint8_t savedRule = m_fills.m_style;
  setFillRule(get<std::uint32_t>(c, kPathWinding) == kWindingNonZero ? kFillRuleNonZero : kFillRuleEvenOdd);
  PathWalker walker(*store, range);
  SPOINTF pts[2] = {};
  SPOINTF current{float(m_currentTwips.x), float(m_currentTwips.y)};
  SPOINTF start = current;
  bool open = false;
  const auto closeSubpath = [&]() {
    // The closing line is added for the fill only, and only if something was drawn and the end
    // differs from the start.
    if (open && (current.x != start.x || current.y != start.y) && m_fillOpen) {
      QuadCurve line, grid;
      curveSetLine(line, device(current), device(start));
      if (m_scale9 != nullptr) curveSetLine(grid, mapped(current), mapped(start));
      fillCurve(line, grid);
    }
    open = false;
    endStroke();
  };
  for (;;) {
    const PathStep step = walker.next(pts);
    if (step == PathStep::kEnd) break;
    if (step == PathStep::kMove) {
      closeSubpath();
      current = start = pts[0];
      continue;
    }
    // A subpath opens on its first drawn step, not on the move. A path that begins without a move
    // therefore starts from the point where earlier commands left off, and moves in a row add
    // nothing.
    if (!open) {
      open = true;
      start = current;
    }
    QuadCurve segmentCurve, grid;
    if (step == PathStep::kLine) {
      curveSetLine(segmentCurve, device(current), device(pts[0]));
      if (m_scale9 != nullptr) curveSetLine(grid, mapped(current), mapped(pts[0]));
      current = pts[0];
    } else {
      curveSet(segmentCurve, device(current), device(pts[0]), device(pts[1]));
      if (m_scale9 != nullptr) curveSet(grid, mapped(current), mapped(pts[0]), mapped(pts[1]));
      current = pts[1];
    }
    // Passing false sends the piece to the stroke only. The next line feeds the fill directly, so
    // m_hasSegments is not touched for pieces that closeSubpath will close.
    segment(segmentCurve, grid, false);
    if (m_fillOpen) fillCurve(segmentCurve, grid);
  }
  closeSubpath();
  // Lets a following line or curve command go on from the path's end. Only the twips copy is
  // rounded; the device points come from the exact floats.
  m_currentTwips = {roundToInt32(current.x), roundToInt32(current.y)};
  m_current = device(current);
  m_currentMapped = mapped(current);
  setFillRule(savedRule);
}

// The matrix from device pixels (16.16) to bitmap pixels (16.16) that takes
// the three device points to the three texture points; false when the
// triangle is degenerate.
bool solveTextureMatrix(const double dx[3], const double dy[3], const double u[3], const double v[3], MATRIX& out) {
  // This is twice the triangle's signed area. It is zero when the points coincide or lie on one
  // line, and then no single matrix fits.
  const double det = (dx[1] - dx[0]) * (dy[2] - dy[0]) - (dx[2] - dx[0]) * (dy[1] - dy[0]);
  if (det == 0 || !std::isfinite(det)) return false;
  const auto solve = [&](const double w[3], double& a, double& c, double& t) {
    // Cramer's rule for w = a*x + c*y + t. With device points (0,0), (10,0), (0,10) and u values
    // 0, 20, 0, det is 100, a is 20*10/100 = 2, and c and t are 0.
    a = ((w[1] - w[0]) * (dy[2] - dy[0]) - (w[2] - w[0]) * (dy[1] - dy[0])) / det;
    c = ((dx[1] - dx[0]) * (w[2] - w[0]) - (dx[2] - dx[0]) * (w[1] - w[0])) / det;
    t = w[0] - a * dx[0] - c * dy[0];
  };
  double a, c, tx, b, d, ty;
  solve(u, a, c, tx);
  solve(v, b, d, ty);
  // The translation is put in 16.16 as well as the four factors, so a shift of 2 bitmap pixels is
  // stored as 131072.
  const auto fixed = [](double x) { return roundToInt32(float(x * 65536.0)); };
  out = MATRIX{};
  out._fixed = {fixed(a), fixed(b), fixed(c), fixed(d)};
  out.tx = fixed(tx);
  out.ty = fixed(ty);
  return true;
}

// Draws each triangle as a closed outline in the open fill and the active stroke. With a bitmap
// fill open, that fill serves as a template: every drawn triangle gets a bitmap colour of its own,
// since each needs its own sampling matrix.
void DrawingWalk::triangles(const std::uint32_t* c) {
  using namespace drawcmd;
  const PathDataStore* store = m_list.pathData();
  if (store == nullptr) return;
  const TriangleRange range{get<std::int32_t>(c, kTriFirstVertex),  get<std::int32_t>(c, kTriEndVertex),
                            get<std::int32_t>(c, kTriFirstIndex),   get<std::int32_t>(c, kTriEndIndex),
                            get<std::int32_t>(c, kTriFirstTexture), get<std::int32_t>(c, kTriEndTexture),
                            get<std::int32_t>(c, kTriCulling)};
  // All three ranges are checked before raw pointers into the store are formed; the loop relies on
  // them without further checks.
  if (!store->m_coords.holds(range.firstVertex, range.endVertex) ||
      !store->m_ints.holds(range.firstIndex, range.endIndex) ||
      !store->m_texture.holds(range.firstTexture, range.endTexture)) {
    return;
  }
  const std::int32_t n = (range.endVertex - range.firstVertex) / 2;
  const float* vertices = store->m_coords.data + range.firstVertex;
  const std::int32_t indexCount = range.endIndex - range.firstIndex;
  const std::int32_t* indices = store->m_ints.data + range.firstIndex;
  // Without indices the vertices are taken three at a time in order, and a rest is ignored: 7
  // vertices give 2 triangles.
  const std::int32_t triangleCount = indexCount > 0 ? indexCount / 3 : n / 3;
  const std::int32_t textureCount = range.endTexture - range.firstTexture;
  const float* texture = store->m_texture.data + range.firstTexture;
  RColor* templateFill = m_fillOpen ? m_fills.m_fill : nullptr;
  const bool bitmapTemplate = templateFill != nullptr && templateFill->m_type == kColorBitmap;
  // The number of texture values tells their layout. For 4 vertices, 12 values mean three each and
  // 8 mean two each; with any other count the triangles keep the template's matrix.
  const std::int32_t perVertex = !bitmapTemplate ? 0 : textureCount == 3 * n ? 3 : textureCount == 2 * n ? 2 : 0;
  RColor* const savedFill = m_fills.m_fill;
  for (std::int32_t i = 0; i < triangleCount; ++i) {
    std::int32_t idx[3];
    for (std::int32_t k = 0; k < 3; ++k) idx[k] = indexCount > 0 ? indices[3 * i + k] : 3 * i + k;
    // Indices come from script: one outside the vertices ends the drawing.
    if (std::any_of(idx, idx + 3, [n](std::int32_t v) { return v < 0 || v >= n; })) break;
    SPOINT p[3], q[3];
    for (std::int32_t k = 0; k < 3; ++k) {
      const SPOINTF vertex{vertices[2 * idx[k]], vertices[2 * idx[k] + 1]};
      p[k] = device(vertex);
      q[k] = m_scale9 != nullptr ? mapped(vertex) : p[k];
    }
    if (range.culling != 0) {
      // The products are widened to 64 bits because device coordinates can overflow 32. For (0,0),
      // (10,0), (10,10) the result is 100, sign 1: a culling of 1 skips the triangle and -1 draws
      // it. A flat triangle gives 0 and is skipped by either.
      const std::int64_t cross = (std::int64_t(p[1].x) - p[0].x) * (std::int64_t(p[2].y) - p[1].y) -
                                 (std::int64_t(p[1].y) - p[0].y) * (std::int64_t(p[2].x) - p[1].x);
      if ((cross > 0 ? 1 : cross < 0 ? -1 : 0) * std::int64_t(range.culling) >= 0) continue;
    }
    if (m_fillOpen && bitmapTemplate) {
      // A bitmap fill of its own for the triangle.
      RColor* own = new RColor(m_raster);
      own->m_depth = ++m_order;
      SBitmapCore* bitmap = templateFill->bitmapFill()->m_bitmap;
      MATRIX matrix = templateFill->bitmapFill()->m_matrix;
      if (perVertex != 0 && bitmap != nullptr) {
        double dx[3], dy[3], u[3], v[3];
        for (std::int32_t k = 0; k < 3; ++k) {
          const float* t = texture + perVertex * idx[k];
          const double w = perVertex == 3 ? t[2] : 1.0;
          // Solved against where the triangle is drawn.
          dx[k] = double(q[k].x) / m_antialias;
          dy[k] = double(q[k].y) / m_antialias;
          // Texture values are fractions of the bitmap's size: 0.5 on a bitmap 200 wide is pixel
          // 100. With three values per vertex, the third multiplies both.
          u[k] = t[0] * w * bitmap->m_width;
          v[k] = t[1] * w * bitmap->m_height;
        }
        // A triangle that has no solution keeps the open fill's own matrix.
        if (!solveTextureMatrix(dx, dy, u, v, matrix)) matrix = templateFill->bitmapFill()->m_matrix;
      }
      const RBitmapFill& from = *templateFill->bitmapFill();
      // Clipping and smoothing are copied from the template. The smoothing flag is stored as its
      // negative, hence the test against zero.
      own->setBitmapFill(from.m_colorTransform, bitmap, matrix, (from.m_fillFlags & kBitmapClipped) != 0,
                         (from.m_fillFlags & kBitmapNoSmoothing) == 0);
      if (m_scale9 != nullptr && perVertex != 0) {
        // Its matrix is final: kept apart from the fills the grid stretches
        // until they are set up.
        own->m_next = m_solvedFills;
        m_solvedFills = own;
      } else {
        own->m_next = m_object.m_colors;
        m_object.m_colors = own;
        if (!m_geometryOnly && !m_boundsOnly && m_scale9 == nullptr) own->buildCache();
      }
      setFill(own);
    }
    for (std::int32_t k = 0; k < 3; ++k) {
      QuadCurve side, grid;
      // All three sides are added, back to the first corner, so the outline needs no closing line
      // from closeFill.
      curveSetLine(side, p[k], p[(k + 1) % 3]);
      curveSetLine(grid, q[k], q[(k + 1) % 3]);
      if (m_fillOpen) fillCurve(side, grid);
    }
    if (m_strokeActive && !m_strokesOff) {
      // Ending the stroke before and after makes each triangle's outline a separate stroke, not
      // joined to a neighbour or to an earlier line.
      endStroke();
      startStrokeIfNeeded();
      for (std::int32_t k = 0; k < 3; ++k) {
        QuadCurve side, grid;
        curveSetLine(side, p[k], p[(k + 1) % 3]);
        curveSetLine(grid, q[k], q[(k + 1) % 3]);
        segment(side, grid, false);
      }
      endStroke();
    }
  }
  // The builders may still hold the last triangle's colour; commands after this one must go on in
  // the fill that was open before.
  setFill(savedFill);
}

}  // namespace

void buildFromDrawingCommands(SObject& object, const DrawingCommandList& list, const RenderTransform& t,
                              const Scale9Mapping* scale9, bool geometryOnly, bool strokesOff, bool boundsOnly) {
  DrawingWalk walk(object, list, t, scale9, geometryOnly, strokesOff, boundsOnly);
  walk.run();
}

// Measures by running a bounds-only walk on the list's owner with its colour and edge lists set
// aside. Strokes are included, and the result is the union of the bounds recorded on the colours
// that walk made.
void computeDrawingBounds(const DrawingCommandList& list, const MATRIX& matrix, SRECT& out) {
  rectSetEmpty(out);
  SObject& owner = list.owner();
  RColor* const kept = owner.m_colors;
  REdge* const keptEdges = owner.m_edges;
  owner.m_colors = nullptr;
  owner.m_edges = nullptr;
  RenderTransform t;
  t.matrix = matrix;
  buildFromDrawingCommands(owner, list, t, nullptr, true, false, true);
  for (RColor* c = owner.m_colors; c != nullptr; c = c->m_next) {
    if (c->m_boundsPair != nullptr) rectUnion(out, c->m_boundsPair->defined, out);
  }
  // The temporary lists must be freed before the kept ones are put back, or the owner's real
  // colours and edges would be freed instead.
  freeColorList(&owner.m_colors);
  freeEdgeList(&owner.m_edges);
  owner.m_colors = kept;
  owner.m_edges = keptEdges;
}

// Bounds are worked out only when marked stale, under the identity matrix and so in the drawing's
// own space. An empty result leaves m_bounds as it was.
void updateDrawingBounds(DrawingCommandList& list) {
  if (!list.m_boundsStale) return;
  MATRIX identity;
  matrixSetIdentity(identity, false);
  SRECT bounds;
  computeDrawingBounds(list, identity, bounds);
  if (!rectIsEmpty(bounds)) list.m_bounds = bounds;
  list.m_boundsStale = false;
}

// Bits 1 and 2 of the flags choose how the width scales: 0 with the whole matrix, 1 by the x and 2
// by the y of the transformed diagonal, 3 not with the matrix at all. In the last case a width of
// 40 at antialias 4 gives 40*4/20 = 8.
std::int32_t strokeDeviceWidth(std::int32_t width, std::uint32_t lineFlags, const MATRIX& m, std::int32_t antialias) {
  switch ((lineFlags >> 1) & 3) {
    case 0:
      return matrixScaleDistance(m, width);
    case 1:
    case 2: {
      SPOINT v;
      matrixDeltaTransformPoint(m, {width, width}, v);
      const std::int32_t w = ((lineFlags >> 1) & 3) == 1 ? v.x : v.y;
      // A width of zero or less becomes 1, so the stroke does not vanish.
      return w <= 0 ? 1 : w;
    }
    default:
      return std::max(1, width * antialias / 20);
  }
}

void addRectEdges(const SRECT& rect, const MATRIX& m, RColor* colour, std::int32_t version, REdge** edges,
                  StrokeBuilder* stroke) {
  SPOINT corners[4];
  for (std::int32_t i = 0; i < 4; ++i) {
    SPOINT p;
    rectGetPoint(rect, i, p);
    matrixTransformPoint(m, p, corners[i]);
  }
  // Corners are joined 0-3-2-1-0, one closed loop, so each side starts where the last one ended.
  static constexpr std::int32_t kOrder[4][2] = {{0, 3}, {3, 2}, {2, 1}, {1, 0}};
  // A stroke passed in must already have been begun by the caller; it is ended here, and the
  // colour and edge list arguments are then not used.
  if (stroke != nullptr) {
    for (const auto& side : kOrder) {
      QuadCurve c;
      curveSetLine(c, corners[side[0]], corners[side[1]]);
      stroke->addSegment(c);
    }
    stroke->end();
    return;
  }
  EdgeBuilder builder;
  builder.init(version, nullptr, edges);
  builder.m_fill = colour;
  builder.m_style = kFillRuleNonZero;
  for (const auto& side : kOrder) {
    QuadCurve c;
    curveSetLine(c, corners[side[0]], corners[side[1]]);
    builder.addCurve(c);
  }
}

void uniteEdgeBounds(const REdge* first, const REdge* stop, SRECT& bounds) {
  // With no new edges the bounds must stay untouched; the starting extremes below would otherwise
  // be united into them.
  if (first == nullptr || first == stop) return;
  // Edge coordinates are 16-bit: no edge's rectangle is the empty one.
  std::int32_t xmin = INT32_MAX, xmax = INT32_MIN, ymin = INT32_MAX, ymax = INT32_MIN;
  for (const REdge* e = first; e != nullptr && e != stop; e = e->next) {
    // The control point widens the x range, and as a curve stays within its three points the range
    // may be wider than the curve: x values 0, 50, 10 count as 0 to 50.
    xmin = std::min<std::int32_t>(xmin, std::min({e->x1, e->cx, e->x2}));
    xmax = std::max<std::int32_t>(xmax, std::max({e->x1, e->cx, e->x2}));
    ymin = std::min<std::int32_t>(ymin, std::min(e->y1, e->y2));
    ymax = std::max<std::int32_t>(ymax, std::max(e->y1, e->y2));
  }
  rectUnion(bounds, SRECT{xmin, xmax, ymin, ymax}, bounds);
}

// The plain builder is turned into a measuring one and, if the inverse exists, the grid builder is
// told to use the gradient bounds measured first. Callers run it right after init, for fills as
// well as strokes.
void setScale9BuilderModes(EdgeBuilder& plain, EdgeBuilder& grid, const MATRIX& toLocal, bool measured) {
  plain.m_mode = EdgeBuilder::kBoundsOnly | (measured ? EdgeBuilder::kBoundsFirstOfGradients : 0);
  plain.m_matrix = toLocal;
  plain.m_hasMatrix = true;
  if (!measured) return;
  grid.m_mode = EdgeBuilder::kBoundsSecondOfGradients;
  grid.m_matrix = toLocal;
  grid.m_hasMatrix = true;
}
