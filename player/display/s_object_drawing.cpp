// player/display/s_object_drawing.cpp: building the cached drawing of a
// display object from its character (shapes, morph shapes, script drawing)
// and freeing it again.
#include "player/display/s_object.h"
#include "player/display/video_drawing.h"

#include <cassert>
#include <cstring>

#include "player/core/core_player.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/drawing_builder.h"
#include "player/display/drawing_command_list.h"
#include "player/display/edge_builder.h"
#include "player/display/fill_matrices.h"
#include "player/display/render_transform.h"
#include "player/display/scale9_mapping.h"
#include "player/display/shape_parser.h"
#include "player/display/static_text.h"
#include "player/display/stroke_builder.h"
#include "player/swf/bitmap_tags.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"
#include "render/surface/morph_interpolation.h"

namespace {

// The tag code of a character decides how its style records are read: drawShape and drawMorphShape
// choose alpha colours and the line style form by it.
constexpr std::uint16_t kTagDefineShape3 = 32;
constexpr std::uint16_t kTagDefineShape4 = 83;
constexpr std::uint16_t kTagDefineMorphShape2 = 84;
constexpr std::uint8_t kShape4NonZeroWinding = 0x04;

// Bitmap fills take the bitmap characters' own bitmaps.
class MovieBitmapSource final : public ShapeBitmapSource {
 public:
  SBitmapCore* bitmapOfCharacter(SCharacter& character) override { return ::bitmapOfCharacter(character); }
};

// The context shapes of the object are parsed in.
ShapeDrawContext drawContextOf(const SObject& object, RRasterizer* raster) {
  static MovieBitmapSource bitmaps;  // stateless
  ShapeDrawContext context;
  context.bitmaps = &bitmaps;
  context.player = &object.player();
  context.raster = raster;
  const DisplayList* displayList = object.getDisplayList();
  // The rasterizer's own setting comes first, then the display list's; an object with neither gets
  // 1.
  context.antialias = raster != nullptr ? raster->m_antialias : displayList != nullptr ? displayList->antialias() : 1;
  if (displayList != nullptr) {
    double scale[2];
    displayList->getStageScale(scale);
    context.stageScale = scale[0];
  }
  return context;
}

// The builders of one walk over shape records: fills go to an edge
// builder with the current fill pair and rule, strokes to a stroke builder
// of the current line style. Under a scaling grid a second pair of
// builders takes the edges through the grid and makes the drawing, while
// the first only measures, in the object's own space, where the gradient
// and bitmap fills would have lain without the grid (their bounds pairs'
// `defined`; the grid's outlines grow `current`).
class ShapeRecordWalk {
 public:
  // The builders receive the address of the edge list's head, so fills and strokes of one walk go
  // to the same list. Without a grid the mapped builders are left uninitialised, and every use
  // that adds to them is guarded by m_gridded.
  ShapeRecordWalk(std::int32_t version, const DisplayList* displayList, REdge** edges, std::int32_t antialias,
                  bool fillsOnly, const Scale9Mapping* scale9, const MATRIX& matrix)
      : m_version(version),
        m_displayList(displayList),
        m_edges(edges),
        m_antialias(antialias),
        m_fillsOnly(fillsOnly),
        m_gridded(scale9 != nullptr) {
    m_fills.init(version, displayList, edges);
    if (!m_gridded) return;
    m_mappedFills.init(version, displayList, edges);
    // Bounds are kept in the object's space; a singular matrix measures
    // nothing and the fills keep their plain matrices.
    m_measured = matrixInvert(matrix, m_toLocal, true);
    setScale9BuilderModes(m_fills, m_mappedFills, m_toLocal, m_measured);
  }
  // One curve can bound a fill and carry a stroke at the same time, so it may go to both. Callers
  // without a grid pass the same curve twice, and the second is then ignored.
  void edge(const QuadCurve& c, const QuadCurve& mapped) {
    if (m_fillActive) {
      m_fills.addCurve(c);
      if (m_gridded) m_mappedFills.addCurve(mapped);
    }
    if (m_strokeActive) {
      m_stroke.addSegment(c);
      if (m_gridded) m_mappedStroke.addSegment(mapped);
    }
  }
  // A style-change record of the parser (its flags r).
  void change(const ShapeParser& parser, std::int32_t r, bool nonZero) {
    // New style tables also count as a change, since the same index then names another fill.
    if (r & (ShapeParser::kFillStyle0 | ShapeParser::kFillStyle1 | ShapeParser::kNewStyles)) {
      RColor* f0 = parser.fill(parser.m_fill0);
      RColor* f1 = parser.fill(parser.m_fill1);
      // A lone fill is moved to f0, so testing f0 alone tells whether there is any fill. With fill
      // 0 empty and fill 1 red, f0 becomes red and f1 null, and the rule is nonzero or even-odd;
      // with both set, kFillRuleTwoFills applies whatever nonZero says.
      if (f0 == nullptr && f1 != nullptr) std::swap(f0, f1);
      for (EdgeBuilder* fills : {&m_fills, &m_mappedFills}) {
        fills->m_fill = f0;
        fills->m_line = f1;
        fills->m_style = f1 != nullptr ? kFillRuleTwoFills : nonZero ? kFillRuleNonZero : kFillRuleEvenOdd;
      }
      m_fillActive = f0 != nullptr;
    }
    // A move ends the running stroke even when the line style stays the same, because the next
    // edge does not continue the last one. The stroke is then begun again from the current style;
    // style 0, a style without colour and a fills-only walk leave it inactive.
    if (r & (ShapeParser::kMoveTo | ShapeParser::kLineStyle | ShapeParser::kNewStyles)) {
      finish();
      const ShapeLineStyle& line = parser.line(parser.m_currentLine);
      if (line.colour != nullptr && !m_fillsOnly && parser.m_currentLine != 0) {
        m_stroke.init(m_version, m_displayList, m_edges, line.flags, line.miter, m_antialias);
        if (m_gridded) {
          m_mappedStroke.init(m_version, m_displayList, m_edges, line.flags, line.miter, m_antialias);
          setScale9BuilderModes(m_stroke, m_mappedStroke, m_toLocal, m_measured);
          // The measuring builder takes the plain width and the drawing builder the width meant
          // for the grid, matching the two curves that edge() hands them.
          m_stroke.begin(line.plainWidth, line.colour);
          m_mappedStroke.begin(line.width, line.colour);
        } else {
          m_stroke.begin(line.width, line.colour);
        }
        m_strokeActive = true;
      }
    }
  }
  // Does nothing when no stroke is active, so change() can call it before each new stroke and the
  // walk's owner once more at the end.
  void finish() {
    if (m_strokeActive) {
      m_stroke.end();
      if (m_gridded) m_mappedStroke.end();
    }
    m_strokeActive = false;
  }

 private:
  std::int32_t m_version;
  const DisplayList* m_displayList;
  REdge** m_edges;
  std::int32_t m_antialias;
  bool m_fillsOnly;
  bool m_gridded;
  bool m_measured = false;
  MATRIX m_toLocal;
  EdgeBuilder m_fills, m_mappedFills;
  StrokeBuilder m_stroke, m_mappedStroke;
  bool m_fillActive = false, m_strokeActive = false;
};

// After a walk through a scaling grid: the fills made since colorsBefore
// get their matrices stretched like their outlines, and the device bounds
// take in the edges made since edgesBefore (a shape in a cell that
// stretches less than the whole can reach past its plain bounds).
void scale9FinishShapeFills(SObject& object, const ShapeParser& parser, const RColor* colorsBefore,
                            const REdge* edgesBefore) {
  setupScale9FillMatrices(object.m_colors, colorsBefore, parser.m_matrix, parser.m_context.antialias,
                          parser.m_context.player != nullptr && parser.m_context.player->usesSwf8Rules(),
                          parser.m_makeCaches);
  uniteEdgeBounds(object.m_edges, edgesBefore, object.m_deviceBounds);
}

// A negative player status is a load error. A character without a player counts as having none.
bool movieHasLoadError(const SCharacter* character) {
  return character != nullptr && character->player != nullptr && character->player->m_status < 0;
}

}  // namespace

// The comparison is exact, without tolerance, so the smallest change of scale or position makes
// buildDrawing start again. The form is compared too, so equal stored values in different forms do
// not match.
bool drawingMatrixSame(const MATRIX& a, const MATRIX& b) {
  return a.form == b.form && a.tx == b.tx && a.ty == b.ty && a._fixed.a == b._fixed.a && a._fixed.b == b._fixed.b &&
         a._fixed.c == b._fixed.c && a._fixed.d == b._fixed.d;
}

// Null while the object has no display list. Colours made in that state carry no rasterizer, which
// buildDrawing looks for later to make them again.
RRasterizer* SObject::getRasterizer() const {
  const DisplayList* displayList = getDisplayList();
  return displayList != nullptr ? displayList->rasterizer() : nullptr;
}

void SObject::freeEdgesAndColors() {
  freeEdgeList(&m_edges);
  freeColorList(&m_colors);
}

void SObject::freeRenderCache() { freeEdgesAndColors(); }

// Frees the drawing at once unless a pass is drawing this object. In that case the lists go to the
// pass, which frees them in its destructor, and the object is left empty so that a new drawing can
// be built meanwhile.
void SObject::releaseDrawing() {
  DrawingItself* pass = DrawingItself::outermostOf(*this);
  if (pass == nullptr) {
    freeRenderCache();
    return;
  }
  pass->keep(m_edges, m_colors);
  m_edges = nullptr;
  m_colors = nullptr;
}

// Head of a per-thread chain of running passes, linked through m_outer, so a pass on one thread is
// not seen by another.
thread_local DrawingItself* DrawingItself::s_innermost = nullptr;

DrawingItself::DrawingItself(SObject& object) : m_object(object), m_outer(s_innermost) { s_innermost = this; }

// Passes must end in the reverse order of their start, as scoped locals do; otherwise the chain
// would lead to a pass that is gone. Lists handed over by keep() live until here.
DrawingItself::~DrawingItself() {
  assert(s_innermost == this);
  s_innermost = m_outer;
  freeEdgeList(&m_edges);
  freeColorList(&m_colors);
}

// The walk goes from the innermost pass outwards and overwrites its result, so the last match is
// the outermost. If a pass over an object is nested in another over the same object, the inner one
// ends first, and lists kept there would be freed while the outer pass could still be using them.
DrawingItself* DrawingItself::outermostOf(const SObject& object) {
  DrawingItself* outermost = nullptr;
  for (DrawingItself* pass = s_innermost; pass != nullptr; pass = pass->m_outer) {
    if (&pass->m_object == &object) outermost = pass;
  }
  return outermost;
}

// Puts the new lists in front of those already kept, so one pass can take several releases: 3
// edges kept first and 2 later make a chain of 5. An empty list is skipped because it has no last
// element to link from.
void DrawingItself::keep(REdge* edges, RColor* colors) {
  if (edges != nullptr) {
    REdge* last = edges;
    while (last->next != nullptr) last = last->next;
    last->next = m_edges;
    m_edges = edges;
  }
  if (colors != nullptr) {
    RColor* last = colors;
    while (last->m_next != nullptr) last = last->m_next;
    last->m_next = m_colors;
    m_colors = colors;
  }
}

// Covers the whole subtree. With alsoBitmaps false the cached surfaces are left alone and only
// edges and colours are freed.
void SObject::freeRenderCacheTree(bool alsoBitmaps) {
  freeRenderCache();
  // A released cache is made and rendered again when next composited.
  if (alsoBitmaps && drawSurface() != nullptr) drawSurface()->releaseCanvases(false);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    child->freeRenderCacheTree(alsoBitmaps);
  }
}

// The order is raised before use, so a counter at 0 gives depth 1 and each later colour a higher
// one. The colour is unpacked from argb with alpha on top: 0x80FF0000 gives red 255, green 0, blue
// 0 and alpha 128. The object's list owns the result; callers must not delete it.
RColor* SObject::newSolidColor(std::uint32_t argb, const ColorTransform* transform, std::int32_t& order) {
  auto* colour = new RColor(getRasterizer());
  colour->m_depth = ++order;
  colour->setSolidColor(transform != nullptr ? *transform : ColorTransform{}, std::int32_t(argb >> 16 & 0xFF),
                        std::int32_t(argb >> 8 & 0xFF), std::int32_t(argb & 0xFF), std::int32_t(argb >> 24));
  colour->m_next = m_colors;
  m_colors = colour;
  return colour;
}

// Takes no number from an order counter: its depth is fixed at 0. The cache is built last, after
// the type, depth and blend mode are set.
RColor* SObject::newMaskColor() {
  auto* colour = new RColor(getRasterizer());
  colour->setColorType(kColorClip);
  colour->m_depth = 0;
  colour->m_blendMode = 1;
  colour->m_next = m_colors;
  m_colors = colour;
  colour->buildCache();
  return colour;
}

// Kind 0 selects kColorGlyph8 and any other value kColorGlyphSubpixel. The depth comes from the
// same kind of running counter as in newSolidColor.
RColor* SObject::newFlagColor(std::int32_t& order, std::int32_t kind) {
  auto* colour = new RColor(getRasterizer());
  colour->setColorType(kind == 0 ? kColorGlyph8 : kColorGlyphSubpixel);
  colour->m_depth = ++order;
  colour->m_rgb = RGBI{0, 255, 0, 255};
  colour->m_blendMode = 1;  // transparent: composited, never written straight
  colour->m_next = m_colors;
  m_colors = colour;
  return colour;
}

// First decides whether the cached drawing still serves, by rasterizer, transform, grid and
// completeness, and frees it if not. Only with both lists empty does it go on to build, by
// character type.
void SObject::buildDrawing(const RenderTransform& t, const Scale9Mapping* scale9, bool geometryOnly, bool fillsOnly) {
  // A drawing cached before the object could be painted is made again.
  if (m_colors != nullptr && m_colors->m_raster == nullptr && getRasterizer() != nullptr) freeRenderCache();
  // The edges are in the device units of the transform they were built
  // under (a cache's units for content rendered into one, which later hit
  // tests ask about in the stage's): another transform or grid needs them
  // made again. Passes with the same transform keep them.
  const std::uint64_t grid = scale9 != nullptr ? scale9->fingerprint() : 0;
  if ((m_edges != nullptr || m_colors != nullptr) &&
      (!drawingMatrixSame(m_drawingMatrix, t.matrix) || m_drawingGrid != grid)) {
    freeRenderCache();
  }
  if (m_edges != nullptr) {
    // A geometry-only request is content with any edges, but a full request needs a full drawing.
    // After a hit test built only geometry, painting finds the flag set, frees the edges and
    // builds again; in the other order the hit test reuses the painted edges.
    if (geometryOnly || (m_flags & kGeometryOnlyDrawing) == 0) return;
    freeRenderCache();
    m_flags &= ~kGeometryOnlyDrawing;
  }
  if (geometryOnly) {
    m_flags |= kGeometryOnlyDrawing;
  } else {
    m_flags &= ~kGeometryOnlyDrawing;
  }
  // Colours without edges also count as a drawing, so nothing is built on top of them.
  if (m_edges != nullptr || m_colors != nullptr || movieHasLoadError(m_character)) return;
  // From version 8 on, a matrix that flattens one axis draws nothing: a horizontal scale of 0
  // makes a and b both 0. Only these zero pairs are caught, not every singular matrix; with a, b,
  // c and d all 1 the build goes on.
  if (swfVersion() >= 8) {
    const MATRIX& m = t.matrix;
    if ((matrixGetA(m) == 0 && matrixGetB(m) == 0) || (matrixGetC(m) == 0 && matrixGetD(m) == 0)) return;
  }
  // Recorded just before building, as the key by which the next call judges whether these edges
  // still fit.
  m_drawingMatrix = t.matrix;
  m_drawingGrid = grid;
  DrawingCommandList* commands = drawingCommands();
  switch (m_characterType) {
    case kCharBitmapImage:
      buildBitmapImageDrawing(*this, t);
      break;
    case kCharShape:
      // Script drawing replaces the shape of the character's tag; the two are not combined.
      if (commands != nullptr) {
        buildFromDrawingCommands(*this, *commands, t, scale9, geometryOnly, fillsOnly, false);
      } else {
        drawShape(t, scale9, geometryOnly, fillsOnly);
      }
      break;
    // Only the sprite's own script drawing is built here. Its children have drawings of their own.
    case kCharSprite:
    case kCharScriptSprite:
    case kCharRootClip:
      if (commands != nullptr) buildFromDrawingCommands(*this, *commands, t, scale9, geometryOnly, fillsOnly, false);
      break;
    case kCharMorphShape:
      drawMorphShape(t, scale9, geometryOnly, fillsOnly);
      break;
    case kCharText:
      drawStaticText(t, geometryOnly);
      break;
    case kCharEditText:
      // Hit tests of fields go by their bounds: only rendering draws them.
      if (DisplayTextField* field = m_extra->textField; field != nullptr && !geometryOnly) field->buildDrawing(*this, t);
      break;
    case kCharVideo:
      buildVideoDrawing(*this, t, geometryOnly);
      break;
    case kCharTextLine:
      buildTextLineDrawing(t, geometryOnly, fillsOnly);
      break;
    default:
      // Bitmap objects draw through their bitmap layers.
      break;
  }
}

// Sets up a parser over the character's data and lets drawShapeRecords do the walk. If parsing
// fails midway, the edges made so far stay and the player is told that the content is corrupt.
void SObject::drawShape(const RenderTransform& t, const Scale9Mapping* scale9, bool geometryOnly, bool fillsOnly) {
  SCharacter* c = m_character;
  if (c == nullptr || !c->hasData()) return;
  ShapeParser parser;
  parser.m_withAlpha = c->tagCode == kTagDefineShape3 || c->tagCode == kTagDefineShape4;
  parser.m_lineForm = c->tagCode == kTagDefineShape4 ? 2 : 0;
  parser.m_makeCaches = !geometryOnly;
  parser.m_scale9 = scale9;
  parser.init(c->player, drawContextOf(*this, getRasterizer()), c->data, 0, c->dataLength, t.matrix, &m_colors);
  parser.m_colorTransform = t.colorTransform;
  // The nonzero rule needs all three: version 10 or later, the DefineShape4 tag and its flag.
  // Otherwise a lone fill is filled even-odd.
  parser.m_nonZeroWinding = swfVersion() >= 10 && c->tagCode == kTagDefineShape4 &&
                     (c->typeData.shape4Flags & kShape4NonZeroWinding) != 0;
  // drawShapeRecords needs a rectangle to grow, but the result is not used here.
  SRECT bounds;
  rectSetEmpty(bounds);
  drawShapeRecords(parser, true, bounds, fillsOnly);
  if (parser.failed()) m_player->flagCorruptContent();
}

// Grows bounds by what is drawn without clearing it first, so the caller must start it empty or
// with an area to extend. The clip takes effect only for a fills-only walk without a grid;
// otherwise it is ignored.
void SObject::drawShapeRecords(ShapeParser& parser, bool readStyles, SRECT& bounds, bool fillsOnly,
                               const SRECT* clip) {
  const std::int32_t version = swfVersion();
  const DisplayList* displayList = getDisplayList();
  const std::int32_t aa = parser.m_context.antialias;
  // The list heads are noted before the styles are read, because reading them can already add
  // colours. Noted later, those fills would count as older ones and miss the grid's stretched
  // matrices.
  const RColor* const colorsBefore = m_colors;
  const REdge* const edgesBefore = m_edges;
  if (readStyles) {
    if (!parser.readStyles()) return;
    if (fillsOnly) {
      parser.dropLineColours();
    } else if (m_extra->clipDepth != 0) {
      parser.useOneFillForAllStyles(newMaskColor());
      parser.dropLineColours();
    }
  } else {
    // Without style tables the records open directly with two 4-bit widths, for fill and line
    // indices. A first byte of 0x21 means 2 bits per fill index and 1 per line index.
    parser.m_reader.initBits();
    parser.m_fillBits = std::int32_t(parser.m_reader.getBits(4));
    parser.m_lineBits = std::int32_t(parser.m_reader.getBits(4));
  }
  const Scale9Mapping* scale9 = parser.m_scale9;
  ShapeRecordWalk walk(version, displayList, &m_edges, aa, fillsOnly, scale9, parser.m_matrix);
  // Clipped edges go to the walk piece by piece.
  struct ClippedEdges {
    ShapeRecordWalk& walk;
    SRECT& bounds;
  } clipped{walk, bounds};
  // Strokes could not be clipped this way, as cutting their centre line would change the outline.
  const bool clipping = clip != nullptr && fillsOnly && scale9 == nullptr;
  QuadCurve edge, mapped;
  for (;;) {
    const std::int32_t r = parser.nextRecord(edge, scale9 != nullptr ? &mapped : nullptr);
    if (r == ShapeParser::kEnd || parser.failed()) break;
    if (r == ShapeParser::kEdge && clipping) {
      curveClipToRect(
          edge, *clip,
          [](const QuadCurve& piece, void* data) {
            auto& to = *static_cast<ClippedEdges*>(data);
            SRECT b;
            curveBounds(piece, b);
            rectUnion(to.bounds, b, to.bounds);
            to.walk.edge(piece, piece);
          },
          &clipped);
    } else if (r == ShapeParser::kEdge) {
      // What is drawn: through the grid when there is one.
      const QuadCurve& drawn = scale9 != nullptr ? mapped : edge;
      SRECT b;
      curveBounds(drawn, b);
      rectUnion(bounds, b, bounds);
      walk.edge(edge, drawn);
    } else {
      walk.change(parser, r, parser.m_nonZeroWinding);
    }
  }
  // The last stroke is still open when the records end. It must be finished before the grid step,
  // which takes the bounds of the edges made in this walk.
  walk.finish();
  if (scale9 != nullptr) scale9FinishShapeFills(*this, parser, colorsBefore, edgesBefore);
  parser.m_reader.returnUnusedBits();
}


// Walks the start and end shapes side by side and mixes each pair of edges by the ratio. Styles
// and style changes come from the start shape; the end shape supplies only edges.
void SObject::drawMorphShape(const RenderTransform& t, const Scale9Mapping* scale9, bool geometryOnly,
                             bool fillsOnly) {
  SCharacter* c = m_character;
  // A missing character simply draws nothing, while one with no data, or too little for the 4-byte
  // offset, marks the content as corrupt.
  if (c == nullptr || !c->hasData() || c->dataLength < 4) {
    if (c != nullptr) m_player->flagCorruptContent();
    return;
  }
  // The offset is little-endian and counts from the byte after itself. Bytes 10 01 00 00 in hex
  // give 272, so the end shape starts at byte 276.
  const std::uint32_t offset =
      std::uint32_t(c->data[0]) | std::uint32_t(c->data[1]) << 8 | std::uint32_t(c->data[2]) << 16 |
      std::uint32_t(c->data[3]) << 24;
  // Keeps the end shape's start inside the data and the later casts to signed values non-negative.
  // With 100 bytes an offset of 96 still passes, leaving an end shape of length 0, and 97 is
  // refused.
  if ((offset & 0x80000000u) != 0 || std::int64_t(offset) > std::int64_t(c->dataLength) - 4) {
    m_player->flagCorruptContent();
    return;
  }
  const ShapeDrawContext context = drawContextOf(*this, getRasterizer());
  // Read as unsigned, so the ratio lies between 0 and 65535.
  const std::int32_t ratio = std::uint16_t(m_extra->ratio);
  ShapeParser start, end;
  start.m_withAlpha = true;
  start.m_lineForm = c->tagCode == kTagDefineMorphShape2 ? 2 : 0;
  start.m_makeCaches = !geometryOnly;
  start.m_scale9 = end.m_scale9 = scale9;
  start.init(c->player, context, c->data, 4, c->dataLength - 4, t.matrix, &m_colors);
  start.m_colorTransform = t.colorTransform;
  start.m_ratio = ratio;
  end.m_ignoreStyleIndices = true;
  end.init(c->player, context, c->data, 4 + std::int32_t(offset), c->dataLength - 4 - std::int32_t(offset), t.matrix,
           &m_colors);
  const RColor* const colorsBefore = m_colors;
  const REdge* const edgesBefore = m_edges;
  if (!start.readMorphStyles()) {
    m_player->flagCorruptContent();
    return;
  }
  if (fillsOnly) {
    start.dropLineColours();
  } else if (m_extra->clipDepth != 0) {
    start.useOneFillForAllStyles(newMaskColor());
    start.dropLineColours();
  }
  // Each shape has its own index widths ahead of its records, so both readers take them before the
  // walk.
  for (ShapeParser* p : {&start, &end}) {
    p->m_reader.initBits();
    p->m_fillBits = std::int32_t(p->m_reader.getBits(4));
    p->m_lineBits = std::int32_t(p->m_reader.getBits(4));
  }
  const std::int32_t version = swfVersion();
  const DisplayList* displayList = getDisplayList();
  ShapeRecordWalk walk(version, displayList, &m_edges, context.antialias, fillsOnly, scale9, t.matrix);
  // Mixes the end points and the control point separately. The result is a line only if both edges
  // are; a line paired with a curve is treated as a curve.
  const auto mix = [ratio](std::int32_t a, std::int32_t b) { return morphValue(a, b, ratio); };
  const auto mixCurve = [&mix](const QuadCurve& a, const QuadCurve& b) {
    return QuadCurve{mix(a.ax1, b.ax1), mix(a.ay1, b.ay1), mix(a.cx, b.cx), mix(a.cy, b.cy),
                     mix(a.ax2, b.ax2), mix(a.ay2, b.ay2), std::uint8_t(a.isLine && b.isLine)};
  };
  // Under a grid the start and end edges are each taken through it and
  // then mixed.
  QuadCurve from, to, mappedFrom, mappedTo;
  QuadCurve* const wantFrom = scale9 != nullptr ? &mappedFrom : nullptr;
  QuadCurve* const wantTo = scale9 != nullptr ? &mappedTo : nullptr;
  // The start shape leads. For each of its edges the end parser skips ahead to its own next edge,
  // so differing style or move records do not upset the pairing. The walk stops when either shape
  // runs out: 5 start edges against 4 end edges draw 4.
  for (;;) {
    const std::int32_t r = start.nextRecord(from, wantFrom);
    if (r == ShapeParser::kEnd || start.failed()) break;
    if (r != ShapeParser::kEdge) {
      // Morph shapes pass false for the nonzero rule, so a lone fill is even-odd.
      walk.change(start, r, false);
      continue;
    }
    std::int32_t e = 0;
    do {
      e = end.nextRecord(to, wantTo);
    } while (e != ShapeParser::kEdge && e != ShapeParser::kEnd);
    if (e == ShapeParser::kEnd) break;
    const QuadCurve plain = mixCurve(from, to);
    if (scale9 == nullptr) {
      walk.edge(plain, plain);
      continue;
    }
    walk.edge(plain, mixCurve(mappedFrom, mappedTo));
  }
  walk.finish();
  if (scale9 != nullptr) scale9FinishShapeFills(*this, start, colorsBefore, edgesBefore);
  if (start.failed() || end.failed()) m_player->flagCorruptContent();
}
