// render/raster/rasterizer.h: RRasterizer, the scanline rasteriser's
// context. One instance paints the edges of one or more shapes into one
// target (a canvas or memory): edges are bucketed by start sub-scanline,
// fills are prepared for the target format, and the render pass walks the
// target top to bottom one sub-scanline at a time, compositing coverage runs
// into pixels. Coordinates are supersampled units: pixels times m_antialias
// (1, 2 or 4). The context owns its bucket array, base colour and root
// layer; edges belong to their producers, fills to their owners, active
// edges and run records to the player's block allocators. Main thread only.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "player/core/small_allocators.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/raster_edges.h"

class Canvas;
class DisplayContext;
class IGPUCompositing;
class RasterPlayer;
class RColor;
class RRasterizer;

// Writes pixels x0..x1 - 1 of the current row (the x offset added); with
// `opaque` 32-bit targets get alpha 255.
using RasterWriteSpan = void (*)(RRasterizer& raster, std::int32_t x0, std::int32_t x1, const RGBI* pixels,
                                 bool opaque);
// Reads pixels x0..x1 - 1 of the current row as RGBI.
using RasterReadSpan = void (*)(RRasterizer& raster, std::int32_t x0, std::int32_t x1, RGBI* out);

// The record m_blendState points to while a blended drawing goes to a GPU
// canvas; the GPU canvas reads its fields in this order.
struct RBlendState {
  MATRIX matrix;
  ColorTransform colorTransform;
  ClipLayerList layers;
};

// The root of the clip-layer stack: two slots holding the base colour.
struct RRootLayer {
  RColor* colors[2];
};

// A pixel row's run: an x range (sub-pixel units, x1 exclusive) with the
// visible fills of each sub-scanline, topmost first.
struct RRun {
  static constexpr std::int32_t kMaxSamples = 4;
  static constexpr std::int32_t kMaxStack = 24;
  RRun* next;
  std::int32_t x0, x1;
  std::int32_t samples;   // sub-scanlines recorded
  std::uint8_t complex;   // a non-solid fill occurs
  std::uint8_t differs;   // the sub-scanlines do not all show the same fills
  std::uint8_t blends;    // a fill that blends occurs
  std::uint8_t special;   // a sub-pixel glyph fill or a fill with clip layers occurs
  std::uint8_t empty;     // some sub-scanline shows no fill (the target shows through)
  std::uint8_t counts[kMaxSamples];
  RColor* stacks[kMaxSamples][kMaxStack];
};

// The accumulator of one partly covered pixel (anti-aliased rows).
struct RCoveragePixel {
  std::uint32_t sum0;  // blue bits 0..15, green 16..31
  std::uint32_t sum1;  // red bits 0..15, alpha 16..31
  std::int32_t x;
};

class RRasterizer {
 public:
  static constexpr std::int32_t kEmptyBound = 0x7fffffff;

  explicit RRasterizer(DisplayContext* displayContext);
  ~RRasterizer();
  RRasterizer(const RRasterizer&) = delete;
  RRasterizer(RRasterizer&&) = delete;
  RRasterizer& operator=(const RRasterizer&) = delete;

  // Edge lists (edge buckets by start sub-scanline).
  void beginEdges();
  // Buckets the edges of a list that cross the clip. An edge without a first
  // fill flags the content corrupt and ends the list (the rest not added).
  void addEdges(REdge* list);
  // The first sub-scanline after y whose bucket holds edges, or the clip's
  // ymin + m_bucketCount when none does.
  [[nodiscard]] std::int32_t nextEdgeY(std::int32_t y) const;
  // Makes y the current pixel row (its address from the target's base).
  void setRow(std::int32_t y);
  void beginBlendSurface();
  [[nodiscard]] bool tryAcquire();
  void release() { m_busy = 0; }
  void stampLayer(const ClipLayerList* layers);
  void scalePoint(SPOINT& p) const;
  void scaleDownPoint(SPOINT& p) const;
  // out = m followed by a scale of 1 / m_antialias.
  void toPixelMatrix(MATRIX& m, MATRIX& out) const;
  void toPixelMatrixInPlace(MATRIX& m) const;

  // Scan conversion.
  void activateEdges(std::int32_t y);
  [[nodiscard]] std::int32_t classifyEdge(const RActiveEdge& edge, const REdge& source, std::int32_t mask) const;
  void sortActiveEdges();
  void flushCoveragePixel(RCoveragePixel& acc);
  // The same for a 32-bit target read and written by the 32-bit span
  // functions (m_directTarget32), a word at a time.
  void flushCoverageWord(RCoveragePixel& acc);

  // Compositing.
  void compositeOverTarget(std::int32_t x0, std::int32_t x1, const RGBI* src);
  void paintRun(std::int32_t x0, std::int32_t x1, RColor** fills, std::int32_t n);
  std::int32_t paintLayerGroup(RColor** fills, std::int32_t n, std::int32_t x0, std::int32_t x1, RGBI* buffer,
                               std::int32_t level);
  std::int32_t paintLayerGroupPixel(RColor** fills, std::int32_t n, std::int32_t x, RGBI& pixel, std::int32_t level);

  // Fills.
  void attachColors(REdge* edges, RColor* fills, RColor* clip, const ClipLayerList* layers);
  void setBackground(SRGB rgb);
  void freeBackground();

  // The render pass.
  // Binds a target canvas (null: memory only, nothing is painted) with a
  // clip in pixels and an anti-alias factor (0 keeps the current one).
  void attachDisplayContext(Canvas* canvas, const SRECT& clip, std::int32_t antialias);
  // The player whose rules, allocators and ramps apply (null: defaults).
  void setPlayer(RasterPlayer* player);
  void paint(std::int32_t yStart, std::int32_t yEnd);
  // Locks the target canvas over m_lockRect, paints the whole clip and
  // unlocks; false when the canvas cannot be locked.
  bool paintLocked();
  // Paints what is attached over the rows its edges span, into the target
  // memory already bound (m_baseAddr). A target whose pixels are not valid
  // (m_targetValid clear) is read as transparent on a GPU canvas, opaque
  // white otherwise.
  void paintAll();

  // The blend surface (blend_surface.cpp). enterBlendSurface paints what is
  // pending into the bound target and starts a new edge list (on the first
  // use with a compositor, the locked rectangle is cleared first).
  void enterBlendSurface();
  // For a GPU-composited canvas: paints what was attached into the canvas's
  // memory over the rectangle the edges cover (cleared to transparent
  // first), uploads it, and has the compositor blend that rectangle with
  // m_blendState. Then starts a new edge list. Nothing for other targets or
  // without edges.
  void flushBlendSurface();
  // Ends the blend surface beginBlendSurface started: after enterBlendSurface
  // the pending paint is done and the whole locked rectangle composited,
  // otherwise what was attached is flushed. Only the first call after
  // beginBlendSurface does anything.
  void leaveBlendSurface();

  // Edge and run state.
  RColor* m_activeFills = nullptr;
  RColor* m_activeFillsTail = nullptr;
  RActiveEdge* m_activeEdges = nullptr;
  REdge** m_edgeBuckets = nullptr;
  std::int32_t m_bucketCapacity = 0;
  std::int32_t m_bucketCount = 0;
  std::int32_t m_y = 0;
  std::int32_t m_edgeYMin = kEmptyBound, m_edgeYMax = 0;
  std::int32_t m_edgeXMin = kEmptyBound, m_edgeXMax = 0;
  RRun* m_runs = nullptr;
  RRun* m_runsStart = nullptr;
  std::uint8_t* m_rowAddr = nullptr;
  std::int32_t m_rowY = 0;
  std::int32_t m_antialias = 2;
  std::int32_t m_quality = 0;   // bit 0 bitmap smoothing allowed, bit 2 high-quality filtering
  std::int32_t m_dither = 1;    // the 16-bit writer dithers
  std::int32_t m_layerCounter = 0;  // high half: the id the next clip layer gets
  std::uint8_t m_targetValid = 0;
  std::uint8_t m_edgesAdded = 0;
  std::uint8_t m_skipPaint = 1;
  std::uint8_t m_flushFlag = 0;
  RasterAllocator* m_runAllocator = nullptr;
  RasterAllocator* m_activeEdgeAllocator = nullptr;
  Canvas* m_canvas = nullptr;
  void* m_canvasBitmap = nullptr;
  SRECT m_clip = {0, 0, 0, 0};      // supersampled
  SRECT m_lockRect = {0, 0, 0, 0};  // pixels
  DisplayContext* m_displayContext;
  RasterPlayer* m_player = nullptr;
  std::int32_t m_runStartX = 0;
  std::int32_t m_swfVersion = 0;
  std::int32_t m_maxLayers = 24;
  std::uint8_t m_flipRows = 0;
  std::uint8_t m_hasLayers = 0;
  std::uint8_t* m_baseAddr = nullptr;
  std::int32_t m_rowBytes = 0;
  std::int32_t m_format = 0;
  std::int32_t m_height = 0;
  std::int32_t m_xOffset = 0;
  RasterWriteSpan m_writeSpan = nullptr;
  RasterReadSpan m_readSpan = nullptr;
  std::int32_t m_blendDepth = 0;
  IGPUCompositing* m_blendTarget = nullptr;
  RBlendState* m_blendState = nullptr;
  std::uint8_t m_busy = 0;
  RColor* m_baseColor = nullptr;
  RRootLayer m_rootLayer = {};
  std::int32_t m_edgeKindCount[3] = {0, 0, 0};
  std::int32_t m_rowShift = 0;
  // Paints every span through the literal per-pixel paths (fills produced
  // as RGBI spans, composited and written pixel by pixel) instead of the
  // fast ones beside them, which must give the same pixels: the
  // differential tests compare the two.
  std::uint8_t m_literalPaths = 0;

 private:
  // The allocator pair used without a player.
  RasterAllocators m_ownAllocators;
  // The two sides of the background (setBackground).
  REdge m_backgroundEdges[2] = {};
  // The simple-row path's recording: interval ends and visible fills (null
  // where none shows) of the current row's sub-scanlines, sub-scanline s
  // holding entries m_simpleStart[s] .. m_simpleStart[s + 1] - 1.
  bool m_simpleRows = false;
  // The target is read and written by the 32-bit span functions, which the
  // coverage flush then does itself, a word at a time.
  bool m_directTarget32 = false;
  // The one fill every edge of the paint bounds (none has a second fill),
  // or null: such paints are walked without the fill stack.
  RColor* m_simpleFill = nullptr;
  // What the single-fill walk saw of each sub-scanline of the row: the
  // fill's interval [A, B) (both the clip's left end when it showed
  // nowhere), and whether that was all (at most one interval, and the
  // recording reached the clip's right end).
  std::int32_t m_singleA[RRun::kMaxSamples] = {}, m_singleB[RRun::kMaxSamples] = {};
  bool m_singleOnly[RRun::kMaxSamples] = {};
  // The single-fill rows' partly covered pixels, by their count of covered
  // sub-samples: the fill's share as the coverage flush makes it (blue and
  // red, green and alpha as 16-bit fields) and the weight the target keeps
  // (0 for a whole pixel, which the flush stores outright). Made for one
  // colour and anti-alias factor at a time.
  struct CoverShares {
    std::uint64_t colour = 0;
    std::int32_t factor = 0;
    std::uint32_t blueRed[RRun::kMaxSamples * RRun::kMaxSamples + 1] = {};
    std::uint32_t greenAlpha[RRun::kMaxSamples * RRun::kMaxSamples + 1] = {};
    std::uint32_t keep[RRun::kMaxSamples * RRun::kMaxSamples + 1] = {};
  };
  CoverShares m_coverShares;
  std::int32_t* m_simpleEnds = nullptr;
  RColor** m_simpleTops = nullptr;
  std::int32_t m_simpleCapacity = 0;
  std::int32_t m_simpleCount = 0;
  std::int32_t m_simpleSamples = 0;
  std::int32_t m_simpleStart[RRun::kMaxSamples + 1] = {};

  // The render pass's steps.
  void walkScanline();
  void walkRows(bool walkCrossings, std::int32_t yEnd);
  void walkCrossings();
  void stepActiveEdges(std::int32_t yNext);
  void removeActiveEdge(RActiveEdge* edge);
  void resetFillStack();
  void toggleFill(RColor* fill, std::int32_t x);
  void windFill(RColor* fill, std::int32_t dir, std::int32_t x);
  void insertFill(RColor* fill);
  void removeFill(RColor* fill);
  [[nodiscard]] bool changeIsHidden(const RColor* fill) const;
  std::int32_t collectVisibleFills(RColor** out, std::int32_t limit) const;
  void addRun(std::int32_t x);
  void addRunAliased(std::int32_t x);
  void addRunAntialiased(std::int32_t x);
  [[nodiscard]] RRun* newRun();
  [[nodiscard]] RRun* splitRun(RRun* run, std::int32_t x);
  void compositeRow();
  // The simple-row path (render_pass.cpp). Anti-aliased paints whose every
  // fill is an opaque solid colour without clips or layers record each
  // sub-scanline as the list of its visible fill's intervals (their ends
  // and fills), and composite a row from the merge of those lists: the
  // same runs, with the same fills per sub-scanline, as the run list the
  // general path splits as it goes, without building it.
  [[nodiscard]] bool prepareSimpleRows();
  void walkSimpleCrossings(std::int32_t yNext);
  void walkSingleFillCrossings(std::int32_t yNext);
  void compositeSimpleRow();
  template <std::int32_t F>
  void mergeSimpleRow();
  template <std::int32_t F>
  [[nodiscard]] bool compositeSingleFillRow();
  void compositeSimplePixels(std::int32_t p0, std::int32_t p1, RColor* top, std::uint64_t sum, bool empty);
  // Zeroes a rectangle (pixels) of the bound target memory.
  void clearLockedRect(const SRECT& rect);
  void clearBandRows(std::int32_t rowStart, std::int32_t rowEnd);
  void paintBandOrRow(std::int32_t yEnd);
  // A fill's colour at pixel x of the current row (its one-pixel routine
  // run once per pixel); alpha forced to 255 when `opaque`.
  RGBI fillColorAt(RColor* fill, std::int32_t x, bool opaque);
  void addCoverage(RCoveragePixel& acc, std::int32_t x, const std::uint32_t sum[4], std::int32_t weight);
  void runColorAt(const RRun& run, std::int32_t x, std::uint32_t sum[4]);
  void compositeRunPixels(const RRun& run, std::int32_t p0, std::int32_t p1);
};

// Rectangles from supersampled units to pixels: rectScaleDownForAntialias
// (render/surface/dirty_rect_list.h).
