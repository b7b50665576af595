// render/raster/render_pass.cpp: the render pass. The active edges are
// walked sub-scanline by sub-scanline; at each crossing the stack of active
// fills changes and the run since the last visible change is emitted.
// Without anti-aliasing runs are painted at once; with it the runs of a
// pixel row's sub-scanlines are merged into a run list and composited with
// their coverage; bands crossed only by pixel-aligned vertical edges are
// painted a pixel row at a time. Paints whose every fill is an opaque solid
// colour record each sub-scanline's visible intervals instead and merge them
// when the row is composited (the simple-row path), which gives the same
// runs; paints of one such fill walk their crossings on an inside count.
// Every x that reaches a pixel address has been clamped to the locked
// rectangle first.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "gc/system_alloc.h"
#include "render/gpu/canvas.h"
#include "render/gpu/display_context.h"
#include "render/raster/blend_modes.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_player.h"
#include "render/raster/rasterizer.h"
#include "render/raster/span_painters.h"

namespace {

// Collected fills of one run: at most this many are painted (the rest of
// a deeper stack replaces the last one collected).
constexpr std::int32_t kMaxCollectedFills = 255;

std::int32_t log2Factor(std::int32_t f) { return f == 4 ? 2 : f == 2 ? 1 : 0; }

bool fillIsOpaqueCover(const RColor* fill) {
  return fill->m_blendMode == 0 && fill->m_clipInfo == nullptr && fill->m_layers == nullptr &&
         fill->m_type != kColorClip;
}

// Every clip fill on the chain is currently inside.
bool clipChainSatisfied(const RColor* fill) {
  std::int32_t guard = 0;
  for (const RColor* clip = fill->m_clipInfo; clip != nullptr && clip != RColor::clipChainEnd();
       clip = clip->m_clipInfo) {
    if (clip->m_inside == 0) return false;
    // Chains are short; a cycle from a faulty owner must not hang the walk.
    if (++guard > 1024) return false;
  }
  return true;
}

// Sample sums carried as four lanes b, g, r, a.
void addSum(std::uint32_t sum[4], const RGBI& c, std::uint32_t times) {
  sum[0] += c.blue * times;
  sum[1] += c.green * times;
  sum[2] += c.red * times;
  sum[3] += c.alpha * times;
}

class RenderSampleScope {
 public:
  explicit RenderSampleScope(RasterPlayer* player) : m_player(player) {
    if (m_player != nullptr) m_player->enterRenderSample();
  }
  ~RenderSampleScope() {
    if (m_player != nullptr) m_player->leaveRenderSample();
  }
  RenderSampleScope(const RenderSampleScope&) = delete;
  RenderSampleScope& operator=(const RenderSampleScope&) = delete;

 private:
  RasterPlayer* m_player;
};

}  // namespace

void RRasterizer::attachDisplayContext(Canvas* canvas, const SRECT& clip, std::int32_t antialias) {
  m_swfVersion = m_player != nullptr ? m_player->swfVersion() : 10;
  m_maxLayers = m_swfVersion <= 7 ? 12 : 24;
  if (antialias == 1 || antialias == 2 || antialias == 4) m_antialias = antialias;
  if (m_runAllocator == nullptr) setPlayer(m_player);
  m_canvas = canvas;
  m_canvasBitmap = canvas;
  m_baseAddr = nullptr;
  m_writeSpan = nullptr;
  m_readSpan = nullptr;
  SRECT bounds = {0, 0, 0, 0};
  if (canvas != nullptr) {
    m_flipRows = canvas->isBottomUp() ? 1 : 0;
    m_height = canvas->height;
    m_xOffset = 0;
    if (canvas->getGPUCompositing() == nullptr) {
      m_baseAddr = canvas->pixels;
      m_rowBytes = canvas->rowBytes;
    }
    m_format = canvas->pixelFormat;
    m_writeSpan = spanWriterFor(m_format);
    m_readSpan = spanReaderFor(m_format);
    bounds = {0, canvas->width, 0, canvas->height};
  }
  // An unpaintable format paints nothing: the clip becomes empty.
  if (m_writeSpan == nullptr) bounds = {0, 0, 0, 0};
  m_lockRect = {std::max(bounds.xmin, clip.xmin), std::min(bounds.xmax, clip.xmax), std::max(bounds.ymin, clip.ymin),
                std::min(bounds.ymax, clip.ymax)};
  if (m_lockRect.xmin >= m_lockRect.xmax || m_lockRect.ymin >= m_lockRect.ymax) m_lockRect = {0, 0, 0, 0};
  m_clip = {m_lockRect.xmin * m_antialias, m_lockRect.xmax * m_antialias, m_lockRect.ymin * m_antialias,
            m_lockRect.ymax * m_antialias};
  m_bucketCount = std::max(m_clip.ymax - m_clip.ymin + 1, 0);
  if (canvas != nullptr && canvas->getGPUCompositing() != nullptr && m_displayContext != nullptr) {
    m_displayContext->setTarget(canvas->getGPUCompositing(), m_antialias, &m_lockRect);
  }
}

bool RRasterizer::paintLocked() {
  if (m_canvas == nullptr || m_lockRect.xmin >= m_lockRect.xmax) return false;
  if (!m_canvas->lock(&m_lockRect)) return false;
  m_baseAddr = m_canvas->getBaseAddress();
  m_rowBytes = m_canvas->getRowBytes();
  paint(m_clip.ymin, m_clip.ymax);
  m_canvas->unlock(true);
  return true;
}

void RRasterizer::removeActiveEdge(RActiveEdge* edge) {
  if (edge->prev != nullptr) {
    edge->prev->next = edge->next;
  } else {
    m_activeEdges = edge->next;
  }
  if (edge->next != nullptr) edge->next->prev = edge->prev;
  --m_edgeKindCount[edge->kind];
}

void RRasterizer::stepActiveEdges(std::int32_t yNext) {
  for (RActiveEdge* e = m_activeEdges; e != nullptr;) {
    RActiveEdge* next = e->next;
    if (e->yMax <= yNext) {
      removeActiveEdge(e);
    } else {
      e->step(yNext);
    }
    e = next;
  }
}

void RRasterizer::paint(std::int32_t yStart, std::int32_t yEnd) {
  RenderSampleScope sample(m_player);
  if (m_activeEdgeAllocator == nullptr || m_runAllocator == nullptr) setPlayer(m_player);
  yStart = std::max(yStart, m_clip.ymin);
  yEnd = std::min(yEnd, m_clip.ymax);
  m_y = yStart;
  m_runs = nullptr;
  m_simpleRows = m_antialias > 1 && !m_literalPaths && prepareSimpleRows();
  m_directTarget32 = !m_literalPaths && (m_format == kCanvasRgb32Opaque || m_format == kCanvasArgb32Premultiplied) &&
                     m_readSpan == spanReaderFor(m_format) && m_writeSpan == spanWriterFor(m_format);
  m_simpleCount = m_simpleSamples = 0;
  if (m_antialias == 1) {
    for (; m_y < yEnd; ++m_y) {
      activateEdges(m_y);
      sortActiveEdges();
      walkScanline();
    }
  } else {
    while (m_y < yEnd) paintBandOrRow(yEnd);
  }
  m_activeEdges = nullptr;
  std::fill_n(m_edgeKindCount, 3, 0);
  resetFillStack();
  if (m_activeEdgeAllocator != nullptr) rasterAllocatorReset(*m_activeEdgeAllocator);
  if (m_runAllocator != nullptr) rasterAllocatorReset(*m_runAllocator);
  m_runs = nullptr;
  m_simpleRows = m_directTarget32 = false;
  m_simpleFill = nullptr;
}

void RRasterizer::paintBandOrRow(std::int32_t yEnd) {
  const std::int32_t f = m_antialias;
  const std::int32_t shift = log2Factor(f);
  activateEdges(m_y);
  if (m_edgeKindCount[2] == 0) {
    const std::int32_t bandEnd = std::min(nextEdgeY(m_y), yEnd) & ~(f - 1);
    if (bandEnd > m_y) {
      sortActiveEdges();
      m_rowShift = shift;
      m_antialias = 1;
      if (m_edgeKindCount[1] > 0) {
        for (; m_y < bandEnd; m_y += f) walkRows(true, m_y + f);
      } else {
        walkRows(false, bandEnd);
        if (m_canvas != nullptr && m_canvas->getGPUCompositing() != nullptr) clearBandRows(m_y >> shift, bandEnd >> shift);
        m_y = bandEnd;
      }
      m_rowShift = 0;
      m_antialias = f;
      return;
    }
  }
  for (std::int32_t s = 0; s < f; ++s) {
    sortActiveEdges();
    if (m_simpleFill != nullptr && m_simpleRows && m_simpleSamples < RRun::kMaxSamples) {
      // walkScanline's step for single-fill rows, with the walk inline.
      m_simpleStart[m_simpleSamples] = m_simpleCount;
      walkSingleFillCrossings(m_y + 1);
      ++m_simpleSamples;
    } else {
      walkScanline();
    }
    if (s < f - 1) {
      ++m_y;
      // Most sub-scanlines start no edge: their bucket is looked at here.
      const std::int32_t index = m_y - m_clip.ymin;
      if (m_edgeBuckets != nullptr && index >= 0 && index < m_bucketCount && m_edgeBuckets[index] != nullptr) {
        activateEdges(m_y);
      }
    }
  }
  compositeRow();
  ++m_y;
  if (m_runAllocator != nullptr) rasterAllocatorReset(*m_runAllocator);
}

void RRasterizer::clearBandRows(std::int32_t rowStart, std::int32_t rowEnd) {
  if (m_baseAddr == nullptr || m_canvas == nullptr) return;
  // The canvas may have locked less than the rasteriser's rectangle (a
  // flush locks only the edges' bounds): only its buffer may be written.
  const SRECT& locked = m_canvas->lockedRect;
  const std::int32_t xmin = std::max(m_lockRect.xmin, locked.xmin), xmax = std::min(m_lockRect.xmax, locked.xmax);
  const std::int32_t ymin = std::max({rowStart, m_lockRect.ymin, locked.ymin});
  const std::int32_t ymax = std::min({rowEnd, m_lockRect.ymax, locked.ymax});
  if (xmin >= xmax) return;
  for (std::int32_t row = ymin; row < ymax; ++row) {
    setRow(row);
    std::memset(m_rowAddr + std::ptrdiff_t(xmin + m_xOffset) * 4, 0, std::size_t(xmax - xmin) * 4);
  }
}

// ---- the fill stack -------------------------------------------------------------

void RRasterizer::resetFillStack() {
  for (RColor* fill = m_activeFills; fill != nullptr;) {
    RColor* next = fill->m_activeNext;
    fill->m_inside = 0;
    fill->m_activeNext = fill->m_activePrev = nullptr;
    fill = next;
  }
  m_activeFills = m_activeFillsTail = nullptr;
}

bool RRasterizer::changeIsHidden(const RColor* fill) const {
  if (fill->m_type == kColorClip) return false;
  for (const RColor* above = m_activeFills; above != nullptr && above != fill; above = above->m_activeNext) {
    if (above->m_depth < fill->m_depth) break;
    if (fillIsOpaqueCover(above)) return true;
  }
  return false;
}

void RRasterizer::insertFill(RColor* fill) {
  // Top first, by depth (larger nearer the top); a new fill goes below
  // fills of equal depth.
  RColor* above = nullptr;
  RColor* below = m_activeFills;
  while (below != nullptr && below->m_depth >= fill->m_depth) {
    above = below;
    below = below->m_activeNext;
  }
  fill->m_activePrev = above;
  fill->m_activeNext = below;
  if (above != nullptr) {
    above->m_activeNext = fill;
  } else {
    m_activeFills = fill;
  }
  if (below != nullptr) {
    below->m_activePrev = fill;
  } else {
    m_activeFillsTail = fill;
  }
}

void RRasterizer::removeFill(RColor* fill) {
  if (fill->m_activePrev != nullptr) {
    fill->m_activePrev->m_activeNext = fill->m_activeNext;
  } else if (m_activeFills == fill) {
    m_activeFills = fill->m_activeNext;
  }
  if (fill->m_activeNext != nullptr) {
    fill->m_activeNext->m_activePrev = fill->m_activePrev;
  } else if (m_activeFillsTail == fill) {
    m_activeFillsTail = fill->m_activePrev;
  }
  fill->m_activeNext = fill->m_activePrev = nullptr;
}

void RRasterizer::toggleFill(RColor* fill, std::int32_t x) {
  if (fill == nullptr) return;
  if (!changeIsHidden(fill)) addRun(x);
  if (fill->m_inside != 0) {
    fill->m_inside = 0;
    removeFill(fill);
  } else {
    fill->m_inside = 1;
    insertFill(fill);
  }
}

void RRasterizer::windFill(RColor* fill, std::int32_t dir, std::int32_t x) {
  if (fill == nullptr) return;
  const bool wasInside = fill->m_inside != 0;
  const bool isInside = fill->m_inside + dir != 0;
  if (wasInside != isInside && !changeIsHidden(fill)) addRun(x);
  fill->m_inside += dir;
  if (wasInside && !isInside) removeFill(fill);
  if (!wasInside && isInside) insertFill(fill);
}

std::int32_t RRasterizer::collectVisibleFills(RColor** out, std::int32_t limit) const {
  std::int32_t n = 0;
  for (RColor* fill = m_activeFills; fill != nullptr; fill = fill->m_activeNext) {
    if (fill->m_type == kColorClip || !clipChainSatisfied(fill)) continue;
    if (n < limit) {
      out[n++] = fill;
    } else {
      out[limit - 1] = fill;
    }
    if (fill->m_blendMode == 0) break;
  }
  return n;
}

// ---- crossings and runs -----------------------------------------------------------

void RRasterizer::walkCrossings() {
  resetFillStack();
  m_runStartX = m_clip.xmin;
  for (RActiveEdge* e = m_activeEdges; e != nullptr; e = e->next) {
    const std::int32_t x = std::clamp<std::int32_t>(e->x, m_clip.xmin, m_clip.xmax);
    switch (e->fillRule) {
      case kFillRuleTwoFills:
        toggleFill(e->color1, x);
        toggleFill(e->color2, x);
        break;
      case kFillRuleNonZero:
        windFill(e->color1, e->dir, x);
        break;
      default:
        toggleFill(e->color1, x);
        break;
    }
  }
  addRun(m_clip.xmax);
  resetFillStack();
}

void RRasterizer::walkScanline() {
  if (m_antialias == 1) {
    setRow(m_y >> m_rowShift);
  } else if (m_simpleRows) {
    if (m_simpleSamples < RRun::kMaxSamples) {
      m_simpleStart[m_simpleSamples] = m_simpleCount;
      if (m_simpleFill != nullptr) {
        walkSingleFillCrossings(m_y + 1);
      } else {
        walkSimpleCrossings(m_y + 1);
      }
      ++m_simpleSamples;
    } else {
      stepActiveEdges(m_y + 1);
    }
    return;
  } else if (m_runs == nullptr) {
    m_runs = m_runsStart = newRun();
    if (m_runs != nullptr) {
      m_runs->x0 = m_clip.xmin;
      m_runs->x1 = m_clip.xmax;
    }
  }
  if (m_antialias == 1 || m_runs != nullptr) walkCrossings();
  stepActiveEdges(m_y + 1);
}

void RRasterizer::walkRows(bool walkCrossingsToo, std::int32_t yEnd) {
  setRow(m_y >> m_rowShift);
  resetFillStack();
  if (walkCrossingsToo) walkCrossings();
  for (RActiveEdge* e = m_activeEdges; e != nullptr;) {
    RActiveEdge* next = e->next;
    if (e->yMax <= yEnd) removeActiveEdge(e);
    e = next;
  }
}

void RRasterizer::addRun(std::int32_t x) {
  if (m_antialias == 1) {
    addRunAliased(x);
  } else {
    addRunAntialiased(x);
  }
  m_runStartX = x;
}

void RRasterizer::addRunAliased(std::int32_t x) {
  std::int32_t x0 = m_runStartX >> m_rowShift, x1 = x >> m_rowShift;
  x0 = std::max(x0, m_lockRect.xmin);
  x1 = std::min(x1, m_lockRect.xmax);
  if (x0 >= x1 || m_rowAddr == nullptr) return;
  RColor* fills[kMaxCollectedFills];
  const std::int32_t n = collectVisibleFills(fills, m_rowShift != 0 ? m_maxLayers : kMaxCollectedFills);
  if (n == 0) return;
  if (fills[0]->m_blendMode == 0) {
    fills[0]->m_drawSpan(*fills[0], x0, x1, true);
    return;
  }
  paintRun(x0, x1, fills, n);
}

RRun* RRasterizer::newRun() {
  if (m_runAllocator == nullptr) return nullptr;
  auto* run = static_cast<RRun*>(rasterAllocRecord(*m_runAllocator, sizeof(RRun)));
  if (run == nullptr) return nullptr;
  run->next = nullptr;
  run->samples = 0;
  run->complex = run->differs = run->blends = run->special = run->empty = 0;
  std::fill_n(run->counts, RRun::kMaxSamples, 0);
  return run;
}

RRun* RRasterizer::splitRun(RRun* run, std::int32_t x) {
  RRun* right = newRun();
  if (right == nullptr) return nullptr;
  RRun* next = run->next;
  // The header and the stack entries recorded so far; the rest of the
  // record is written before it is read.
  std::memcpy(static_cast<void*>(right), run, offsetof(RRun, stacks));
  for (std::int32_t s = 0; s < std::min(run->samples, RRun::kMaxSamples); ++s) {
    std::copy_n(run->stacks[s], run->counts[s], right->stacks[s]);
  }
  right->x0 = x;
  right->next = next;
  run->x1 = x;
  run->next = right;
  return right;
}

void RRasterizer::addRunAntialiased(std::int32_t x) {
  const std::int32_t x0 = std::max(m_runStartX, m_clip.xmin), x1 = std::min(x, m_clip.xmax);
  if (x0 >= x1 || m_runs == nullptr) return;
  RColor* fills[RRun::kMaxStack];
  const std::int32_t n = collectVisibleFills(fills, std::min(m_maxLayers, RRun::kMaxStack));
  for (RRun* run = m_runs; run != nullptr && run->x0 < x1; run = run->next) {
    if (run->x1 <= x0) continue;
    if (run->x0 < x0) {
      if (splitRun(run, x0) == nullptr) return;
      continue;  // the right part comes next
    }
    if (run->x1 > x1 && splitRun(run, x1) == nullptr) return;
    const std::int32_t sample = run->samples;
    if (sample >= RRun::kMaxSamples) continue;
    run->counts[sample] = std::uint8_t(n);
    for (std::int32_t i = 0; i < n; ++i) {
      RColor* fill = fills[i];
      run->stacks[sample][i] = fill;
      if (fill->m_type != kColorSolid) run->complex = 1;
      if (fill->m_blendMode != 0) run->blends = 1;
      if (fill->m_type == kColorGlyphSubpixel || fill->m_layers != nullptr) run->special = run->complex = 1;
    }
    if (n == 0) run->empty = 1;
    if (sample > 0) {
      const RColor* first = run->counts[0] > 0 ? run->stacks[0][0] : nullptr;
      const RColor* mine = n > 0 ? fills[0] : nullptr;
      if (first != mine) run->differs = 1;
    }
    run->samples = sample + 1;
  }
}

// ---- pixel rows of anti-aliased runs ---------------------------------------------------

RGBI RRasterizer::fillColorAt(RColor* fill, std::int32_t x, bool opaque) {
  if (fill->m_type != kColorSolid && fill->m_type != kColorClip) {
    if (fill->m_runX[0] != std::int16_t(x) || fill->m_runX[1] != std::int16_t(m_rowY)) {
      if (RPixelColor routine = pixelColorFor(fill->m_type)) routine(*fill, x);
      fill->m_runX[0] = std::int16_t(x);
      fill->m_runX[1] = std::int16_t(m_rowY);
    }
    if (opaque) {
      RGBI c = fill->m_rgb;
      c.alpha = 255;
      return c;
    }
  }
  return fill->m_rgb;
}

void RRasterizer::runColorAt(const RRun& run, std::int32_t x, std::uint32_t sum[4]) {
  sum[0] = sum[1] = sum[2] = sum[3] = 0;
  const std::int32_t samples = std::min(run.samples, RRun::kMaxSamples);
  if (run.blends || run.empty) {
    const std::int32_t first = run.differs ? 0 : samples - 1;
    RGBI colour{};
    for (std::int32_t s = first; s < samples; ++s) {
      const std::int32_t n = run.counts[s];
      colour = {0, 0, 0, 0};
      RColor* const* stack = run.stacks[s];
      for (std::int32_t i = n - 1; i >= 0;) {
        RColor* fill = stack[i];
        if (run.special && fill->m_layers != nullptr) {
          i = paintLayerGroupPixel(const_cast<RColor**>(stack), i + 1, x, colour, -1) - 1;
          continue;
        }
        const RGBI c = fillColorAt(fill, x, false);
        if (i == n - 1 && fill->m_type != kColorGlyphSubpixel) {
          colour = c;
        } else {
          compositeColorOver(c, &colour, 1);
        }
        --i;
      }
      if (run.differs) addSum(sum, colour, 1);
    }
    if (!run.differs) addSum(sum, colour, std::uint32_t(samples));
    return;
  }
  if (run.differs) {
    for (std::int32_t s = 0; s < samples; ++s) {
      if (run.counts[s] > 0) addSum(sum, fillColorAt(run.stacks[s][0], x, true), 1);
    }
    return;
  }
  if (run.counts[samples - 1] > 0) addSum(sum, fillColorAt(run.stacks[samples - 1][0], x, true), std::uint32_t(samples));
}

void RRasterizer::addCoverage(RCoveragePixel& acc, std::int32_t x, const std::uint32_t sum[4], std::int32_t weight) {
  if (acc.x != x) {
    flushCoveragePixel(acc);
    acc.x = x;
  }
  const auto w = std::uint32_t(weight);
  acc.sum0 += (sum[0] * w) | (sum[1] * w) << 16;
  acc.sum1 += (sum[2] * w) | (sum[3] * w) << 16;
}

void RRasterizer::compositeRunPixels(const RRun& run, std::int32_t p0, std::int32_t p1) {
  const std::int32_t f = m_antialias;
  const std::int32_t shift = log2Factor(f);
  if (!run.differs && run.samples == f && !run.empty) {
    if (run.counts[0] == 0) return;
    if (run.blends) {
      paintRun(p0, p1, const_cast<RColor**>(run.stacks[0]), run.counts[0]);
    } else {
      run.stacks[0][0]->m_drawSpan(*run.stacks[0][0], p0, p1, true);
    }
    return;
  }
  if (m_writeSpan == nullptr) return;
  const bool opaqueWrite = run.samples == f && !run.blends && !run.empty;
  alignas(16) RGBI buffer[kMaxSpan];
  std::uint32_t sum[4];
  if (!run.complex) runColorAt(run, p0, sum);
  for (std::int32_t x = p0; x < p1; x += kMaxSpan) {
    const std::int32_t end = std::min(x + kMaxSpan, p1);
    for (std::int32_t px = x; px < end; ++px) {
      if (run.complex) runColorAt(run, px, sum);
      buffer[px - x] = {std::uint16_t((sum[0] >> shift) & 0xff), std::uint16_t((sum[1] >> shift) & 0xff),
                        std::uint16_t((sum[2] >> shift) & 0xff), std::uint16_t((sum[3] >> shift) & 0xff)};
    }
    if (opaqueWrite) {
      m_writeSpan(*this, x, end, buffer, true);
    } else {
      compositeOverTarget(x, end, buffer);
    }
  }
}

void RRasterizer::compositeRow() {
  if (m_simpleRows) {
    compositeSimpleRow();
    return;
  }
  const std::int32_t f = m_antialias;
  const std::int32_t shift = log2Factor(f);
  setRow(m_y >> shift);
  RCoveragePixel acc = {0, 0, -32000};
  RRun* runs = m_runs;
  m_runs = m_runsStart = nullptr;
  if (m_rowAddr == nullptr || m_rowY < m_lockRect.ymin || m_rowY >= m_lockRect.ymax) return;
  std::uint32_t sum[4];
  for (const RRun* run = runs; run != nullptr; run = run->next) {
    if (run->samples == 0) continue;
    // A run where no sub-scanline shows a fill paints nothing.
    bool anyFill = false;
    for (std::int32_t s = 0; s < std::min(run->samples, RRun::kMaxSamples); ++s) anyFill |= run->counts[s] > 0;
    if (!anyFill) continue;
    const std::int32_t p0 = run->x0 >> shift, p1 = run->x1 >> shift;
    const std::int32_t o0 = run->x0 & (f - 1), o1 = run->x1 & (f - 1);
    if (p0 == p1) {
      runColorAt(*run, p0, sum);
      addCoverage(acc, p0, sum, o1 - o0);
      continue;
    }
    std::int32_t whole = p0;
    if (o0 != 0) {
      runColorAt(*run, p0, sum);
      addCoverage(acc, p0, sum, f - o0);
      whole = p0 + 1;
    }
    if (whole < p1) compositeRunPixels(*run, whole, p1);
    if (o1 != 0) {
      runColorAt(*run, p1, sum);
      addCoverage(acc, p1, sum, o1);
    }
  }
  flushCoveragePixel(acc);
}

// ---- the simple-row path ----------------------------------------------------------------

namespace {

// The paints the simple-row path takes: every fill an opaque solid colour
// outside clips and layers. Such a fill is its run's only visible fill
// wherever it is the top one, and every change below it is hidden.
bool isSimpleFill(const RColor* fill) {
  return fill->m_type == kColorSolid && fill->m_blendMode == 0 && fill->m_clipInfo == nullptr &&
         fill->m_layers == nullptr;
}

// More edges than this go through the general path (the recording holds
// two intervals an edge for each sub-scanline of a row).
constexpr std::int64_t kMaxSimpleEdges = 1 << 16;

}  // namespace

bool RRasterizer::prepareSimpleRows() {
  if (m_edgeBuckets == nullptr || m_antialias > RRun::kMaxSamples) return false;
  std::int64_t edges = 0;
  RColor* single = nullptr;
  bool oneFill = true;
  for (std::int32_t i = 0; i < m_bucketCount; ++i) {
    for (const REdge* e = m_edgeBuckets[i]; e != nullptr; e = e->nextInBucket) {
      if (!isSimpleFill(e->color1) || (e->color2 != nullptr && !isSimpleFill(e->color2))) return false;
      if (++edges > kMaxSimpleEdges) return false;
      if (single == nullptr) single = e->color1;
      oneFill = oneFill && e->color1 == single && e->color2 == nullptr;
    }
  }
  m_simpleFill = oneFill ? single : nullptr;
  // Each sub-scanline records at most one interval a crossing (two for
  // edges with two fills) and the last one up to the clip's end.
  const std::int64_t needed = std::int64_t(m_antialias) * (2 * edges + 1);
  if (needed <= m_simpleCapacity) return true;
  // One entry more, which the merge may read (but never uses) past the last.
  const std::size_t entries = std::size_t(needed) + 1;
  constexpr std::uint32_t kFlags = Vxgc::kCanFail | Vxgc::kZero;
  auto* ends = static_cast<std::int32_t*>(Vxgc::systemAlloc(sizeof(std::int32_t) * entries, kFlags));
  auto* tops = static_cast<RColor**>(Vxgc::systemAlloc(sizeof(RColor*) * entries, kFlags));
  if (ends == nullptr || tops == nullptr) {
    Vxgc::systemFreeIfSet(ends);
    Vxgc::systemFreeIfSet(tops);
    return false;
  }
  Vxgc::systemFreeIfSet(m_simpleEnds);
  Vxgc::systemFreeIfSet(m_simpleTops);
  m_simpleEnds = ends;
  m_simpleTops = tops;
  m_simpleCapacity = std::int32_t(needed);
  return true;
}

void RRasterizer::walkSimpleCrossings(std::int32_t yNext) {
  // walkCrossings with toggleFill, windFill, changeIsHidden and addRun as
  // they are for opaque solid fills: a change is hidden exactly when
  // another fill at least as deep is on top, and the top is what shows.
  // Each edge is stepped to yNext (or retired) as stepActiveEdges would,
  // once its crossing is taken: the walk reads no other edge.
  resetFillStack();
  m_runStartX = m_clip.xmin;
  std::int32_t* const ends = m_simpleEnds;
  RColor** const tops = m_simpleTops;
  std::int32_t count = m_simpleCount;
  const auto record = [&](std::int32_t x) {
    const std::int32_t x0 = std::max(m_runStartX, m_clip.xmin), x1 = std::min(x, m_clip.xmax);
    m_runStartX = x;
    if (x0 >= x1) return;
    assert(count < m_simpleCapacity && "the recording was sized for every crossing");
    // The visible fill is the top of the stack: the first fill is opaque.
    ends[count] = x1;
    tops[count] = m_activeFills;
    ++count;
  };
  const auto change = [&](RColor* fill, std::int32_t x, bool entering) {
    const RColor* top = m_activeFills;
    if (top == nullptr || top == fill || top->m_depth < fill->m_depth) record(x);
    if (entering) {
      insertFill(fill);
    } else {
      removeFill(fill);
    }
  };
  const auto toggle = [&](RColor* fill, std::int32_t x) {
    if (fill == nullptr) return;
    const bool entering = fill->m_inside == 0;
    change(fill, x, entering);
    fill->m_inside = entering ? 1 : 0;
  };
  for (RActiveEdge* e = m_activeEdges; e != nullptr;) {
    RActiveEdge* next = e->next;
    const std::int32_t x = std::clamp<std::int32_t>(e->x, m_clip.xmin, m_clip.xmax);
    switch (e->fillRule) {
      case kFillRuleTwoFills:
        toggle(e->color1, x);
        toggle(e->color2, x);
        break;
      case kFillRuleNonZero: {
        RColor* fill = e->color1;
        if (fill == nullptr) break;
        const bool wasInside = fill->m_inside != 0, isInside = fill->m_inside + e->dir != 0;
        if (wasInside != isInside) change(fill, x, isInside);
        fill->m_inside += e->dir;
        break;
      }
      default:
        toggle(e->color1, x);
        break;
    }
    if (e->yMax <= yNext) {
      removeActiveEdge(e);
    } else {
      e->step(yNext);
    }
    e = next;
  }
  record(m_clip.xmax);
  m_simpleCount = count;
  resetFillStack();
}

[[gnu::always_inline]] inline void RRasterizer::walkSingleFillCrossings(std::int32_t yNext) {
  // walkSimpleCrossings when every edge bounds m_simpleFill alone: no
  // change is hidden (the top is that fill or nothing), and the fill is on
  // the stack exactly while its inside count is non-zero (every walk leaves
  // the stack empty). The count is kept here; the fill's own record stays
  // as the stack's reset leaves it.
  RColor* const fill = m_simpleFill;
  const std::int32_t xmin = m_clip.xmin, xmax = m_clip.xmax;
  std::int32_t* const ends = m_simpleEnds;
  RColor** const tops = m_simpleTops;
  std::int32_t count = m_simpleCount, runStart = xmin, inside = 0;
  // The fill's intervals as compositeSingleFillRow reads them off the
  // recording: each starts where the entry before it ended.
  std::int32_t recordedEnd = xmin, shownFrom = xmin, shownTo = xmin, shown = 0;
  // Crossings are clamped to the clip, so the recorded intervals are too.
  const auto record = [&](std::int32_t x) {
    const std::int32_t x0 = runStart;
    runStart = x;
    if (x0 >= x) return;
    assert(count < m_simpleCapacity && "the recording was sized for every crossing");
    ends[count] = x;
    tops[count] = inside != 0 ? fill : nullptr;
    ++count;
    if (inside != 0) {
      shownFrom = recordedEnd;
      shownTo = x;
      ++shown;
    }
    recordedEnd = x;
  };
  for (RActiveEdge* e = m_activeEdges; e != nullptr;) {
    RActiveEdge* next = e->next;
    const std::int32_t x = std::clamp<std::int32_t>(e->x, xmin, xmax);
    if (e->fillRule == kFillRuleNonZero) {
      const std::int32_t after = inside + e->dir;
      if ((inside != 0) != (after != 0)) record(x);
      inside = after;
    } else {
      record(x);
      inside = inside == 0 ? 1 : 0;
    }
    if (e->yMax <= yNext) {
      removeActiveEdge(e);
    } else {
      e->step(yNext);
    }
    e = next;
  }
  record(xmax);
  m_runStartX = xmax;
  m_simpleCount = count;
  const std::int32_t sample = m_simpleSamples;
  m_singleA[sample] = shownFrom;
  m_singleB[sample] = shownTo;
  m_singleOnly[sample] = shown <= 1 && recordedEnd == xmax;
}

namespace {

// A pixel's four channels as 16-bit fields of one word (blue lowest), so
// that the colours of several sub-scanlines add in one go: no field of a
// sum of at most four colours leaves its 16 bits.
std::uint64_t packedChannels(const RGBI& c) {
  std::uint64_t v;
  static_assert(sizeof(RGBI) == sizeof(v) && std::endian::native == std::endian::little);
  std::memcpy(&v, &c, sizeof(v));
  return v;
}

}  // namespace

namespace {

// The coverage flush of one pixel of a 32-bit target, at `at`, from its
// sums (`shift` the log2 of the sub-samples a pixel has, `underOpaque` when
// the target's alpha reads as 255): what the 32-bit reader,
// flushCoveragePixel's blend and the writer make of it.
inline void coverWord32(std::uint32_t* at, std::uint32_t sum0, std::uint32_t sum1, std::int32_t shift,
                        bool underOpaque) {
  const std::uint32_t b = ((sum0 & 0xffff) >> shift) & 0xff, g = ((sum0 >> 16) >> shift) & 0xff;
  const std::uint32_t r = ((sum1 & 0xffff) >> shift) & 0xff, a = ((sum1 >> 16) >> shift) & 0xff;
  if (a == 255) {
    *at = a << 24 | r << 16 | g << 8 | b;
    return;
  }
  const std::uint32_t w = *at, k = 256 - a;
  const std::uint32_t under = underOpaque ? 255 : w >> 24;
  *at = ((a + ((under * k) >> 8)) & 0xff) << 24 | ((r + ((((w >> 16) & 0xff) * k) >> 8)) & 0xff) << 16 |
        ((g + ((((w >> 8) & 0xff) * k) >> 8)) & 0xff) << 8 | ((b + (((w & 0xff) * k) >> 8)) & 0xff);
}

bool targetAlphaReadsOpaque(const RRasterizer& raster) {
  return raster.m_hasLayers && raster.m_format == kCanvasRgb32Opaque;
}

// flushCoverageWord on the accumulator's sums and pixel, for the callers
// that keep them in locals.
void flushCoverageSums(RRasterizer& raster, std::uint32_t sum0, std::uint32_t sum1, std::int32_t x) {
  if ((sum1 >> 16) == 0 || raster.m_rowAddr == nullptr || x < raster.m_lockRect.xmin || x >= raster.m_lockRect.xmax) {
    return;
  }
  auto* at = reinterpret_cast<std::uint32_t*>(raster.m_rowAddr + std::ptrdiff_t(x + raster.m_xOffset) * 4);
  coverWord32(at, sum0, sum1, raster.m_antialias == 2 ? 2 : 4, targetAlphaReadsOpaque(raster));
}

}  // namespace

void RRasterizer::compositeSimpleRow() {
  const std::int32_t f = m_antialias;
  const std::int32_t shift = log2Factor(f);
  setRow(m_y >> shift);
  const std::int32_t samples = m_simpleSamples;
  m_simpleStart[samples] = m_simpleCount;
  m_simpleSamples = m_simpleCount = 0;
  // A row is composited once all its sub-scanlines are walked.
  if (samples != f || m_rowAddr == nullptr || m_rowY < m_lockRect.ymin || m_rowY >= m_lockRect.ymax) return;
  if (f == 4) {
    if (!compositeSingleFillRow<4>()) mergeSimpleRow<4>();
  } else if (f == 2) {
    if (!compositeSingleFillRow<2>()) mergeSimpleRow<2>();
  }
}

template <std::int32_t F>
bool RRasterizer::compositeSingleFillRow() {
  // A row where one opaque fill shows, as one interval [a, b) of each
  // sub-scanline (or none), into a 32-bit target. The merge would give each
  // pixel the fill's colour times its covered sub-samples: whole pixels the
  // fill covers on every sub-scanline are its span, the others (a pixel
  // with no breakpoint inside and part of the sub-scanlines, or one with a
  // breakpoint) go through the accumulator's flush, whose result depends
  // only on the colour sum. Anything else is left to the merge.
  if (!m_directTarget32) return false;
  const std::int32_t* const ends = m_simpleEnds;
  RColor* const* const tops = m_simpleTops;
  RColor* fill = nullptr;
  std::int32_t a[F], b[F];
  // The single-fill walk has read the intervals off already.
  for (std::int32_t s = 0; m_simpleFill != nullptr && s < F; ++s) {
    if (!m_singleOnly[s]) return false;
    a[s] = m_singleA[s];
    b[s] = m_singleB[s];
    if (a[s] < b[s]) fill = m_simpleFill;
  }
  for (std::int32_t s = 0; m_simpleFill == nullptr && s < F; ++s) {
    a[s] = b[s] = m_clip.xmin;
    bool seen = false;
    std::int32_t start = m_clip.xmin;
    for (std::int32_t i = m_simpleStart[s]; i < m_simpleStart[s + 1]; ++i) {
      if (RColor* top = tops[i]; top != nullptr) {
        if (seen || (fill != nullptr && top != fill)) return false;
        fill = top;
        seen = true;
        a[s] = start;
        b[s] = ends[i];
      }
      start = ends[i];
    }
    if (start != m_clip.xmax) return false;  // a sub-scanline that stopped short
  }
  if (fill == nullptr) return true;  // nothing shows on this row
  const RGBI c = fill->m_rgb;
  if (c.alpha != 255 || c.red > 255 || c.green > 255 || c.blue > 255) return false;
  std::int32_t lo = m_clip.xmax, hi = m_clip.xmin, inner0 = m_clip.xmin, inner1 = m_clip.xmax;
  for (std::int32_t s = 0; s < F; ++s) {
    if (a[s] < b[s]) {
      lo = std::min(lo, a[s]);
      hi = std::max(hi, b[s]);
    }
    inner0 = std::max(inner0, a[s]);
    inner1 = std::min(inner1, b[s]);
  }
  constexpr std::int32_t kShift = F == 4 ? 2 : 1;
  // Pixels every sub-scanline covers whole, and the partly covered ones
  // around them.
  const std::int32_t whole0 = (inner0 + F - 1) >> kShift, whole1 = inner1 >> kShift;
  const std::int32_t first = lo >> kShift, last = (hi + F - 1) >> kShift;
  // The coverage flush of a pixel with n of its sub-samples covered, for
  // this colour: its channels (c n) >> log2(F * F), blended over the target
  // with weight 256 - alpha, or stored outright when alpha is 255.
  CoverShares& shares = m_coverShares;
  if (const std::uint64_t colour = packedChannels(c); shares.colour != colour || shares.factor != F) {
    shares.colour = colour;
    shares.factor = F;
    for (std::uint32_t n = 1; n <= F * F; ++n) {
      const auto share = [n](std::uint32_t channel) { return ((channel * n) >> (2 * kShift)) & 0xff; };
      const std::uint32_t alpha = share(255);
      shares.blueRed[n] = share(c.blue) | share(c.red) << 16;
      shares.greenAlpha[n] = share(c.green) | alpha << 16;
      shares.keep[n] = alpha == 255 ? 0 : 256 - alpha;
    }
  }
  // The flush's checks, once for the row: the row is inside the locked
  // rectangle (compositeSimpleRow), pixels outside it are skipped. Its
  // blend goes two channels a multiply: each product stays in its 16 bits.
  auto* const row = reinterpret_cast<std::uint32_t*>(m_rowAddr) + m_xOffset;
  const std::uint32_t alphaOr = targetAlphaReadsOpaque(*this) ? 0x00FF0000u : 0;
  constexpr std::uint32_t kFields = 0x00FF00FFu;
  const auto partial = [&](std::int32_t p0, std::int32_t p1) __attribute__((always_inline)) {
    p0 = std::max(p0, m_lockRect.xmin);
    p1 = std::min(p1, m_lockRect.xmax);
    for (std::int32_t p = p0; p < p1; ++p) {
      const std::int32_t left = p << kShift, right = left + F;
      std::uint32_t n = 0;
#pragma GCC unroll 4
      for (std::int32_t s = 0; s < F; ++s) {
        n += std::uint32_t(std::max(0, std::min(b[s], right) - std::max(a[s], left)));
      }
      if (n == 0) continue;
      const std::uint32_t w = row[p], k = shares.keep[n];
      const std::uint32_t blueRed = ((((w & kFields) * k) >> 8) & kFields) + shares.blueRed[n];
      const std::uint32_t greenAlpha = (((((w >> 8) & kFields) | alphaOr) * k >> 8) & kFields) + shares.greenAlpha[n];
      row[p] = (blueRed & kFields) | (greenAlpha & kFields) << 8;
    }
  };
  if (whole0 < whole1) {
    partial(first, whole0);
    fill->m_drawSpan(*fill, whole0, whole1, true);
    partial(whole1, last);
  } else {
    partial(first, last);
  }
  return true;
}



void RRasterizer::flushCoverageWord(RCoveragePixel& acc) {
  flushCoverageSums(*this, acc.sum0, acc.sum1, acc.x);
  acc.sum0 = acc.sum1 = 0;
}

template <std::int32_t F>
void RRasterizer::mergeSimpleRow() {
  // Every sub-scanline's intervals tile the clip's width; the runs are the
  // pieces between the ends of all of them. A run's sum adds what each
  // sub-scanline shows (nothing where no fill does). The steps choose with
  // selects: which sub-scanline moves on next is anybody's guess. Partly
  // covered pixels gather in the coverage accumulator as compositeRow's do.
  static constexpr RGBI kNothing = {0, 0, 0, 0};
  constexpr std::int32_t kShift = F == 4 ? 2 : 1;
  const std::int32_t* const ends = m_simpleEnds;
  RColor* const* const tops = m_simpleTops;
  const std::int32_t limit = m_clip.xmax;
  std::int32_t at[F], stop[F], end[F];
  RColor* shown[F];
  std::int32_t x = m_clip.xmin;
  if (x >= limit) return;
  for (std::int32_t s = 0; s < F; ++s) {
    at[s] = m_simpleStart[s];
    stop[s] = m_simpleStart[s + 1];
    if (at[s] >= stop[s]) return;  // a sub-scanline that recorded nothing: nothing is known
    shown[s] = tops[at[s]];
    end[s] = ends[at[s]];
  }
  // The coverage accumulator's fields, kept in locals: its two sums as one
  // word (each half adds as the accumulator's does) and its pixel.
  std::uint64_t accSum = 0;
  std::int32_t accX = -32000;
  const auto flush = [&] {
    if (m_directTarget32) {
      flushCoverageSums(*this, std::uint32_t(accSum), std::uint32_t(accSum >> 32), accX);
    } else {
      RCoveragePixel acc = {std::uint32_t(accSum), std::uint32_t(accSum >> 32), accX};
      flushCoveragePixel(acc);
    }
    accSum = 0;
  };
  // addCoverage with the run's sums packed as the accumulator packs them:
  // no half ever carries into the other.
  const auto cover = [&](std::int32_t px, std::uint64_t sum, std::int32_t weight) {
    if (accX != px) {
      flush();
      accX = px;
    }
    accSum += sum * std::uint64_t(weight);
  };
  while (true) {
    std::int32_t next = end[0];
    bool anyFill = false, empty = false, uniform = true;
    std::uint64_t sum = 0;
#pragma GCC unroll 4
    for (std::int32_t s = 0; s < F; ++s) {
      next = std::min(next, end[s]);
      anyFill |= shown[s] != nullptr;
      empty |= shown[s] == nullptr;
      uniform &= shown[s] == shown[0];
      sum += packedChannels(shown[s] != nullptr ? shown[s]->m_rgb : kNothing);
    }
    if (anyFill) {
      const std::int32_t p0 = x >> kShift, p1 = next >> kShift;
      const std::int32_t o0 = x & (F - 1), o1 = next & (F - 1);
      if (p0 == p1) {
        cover(p0, sum, o1 - o0);
      } else {
        std::int32_t whole = p0;
        if (o0 != 0) {
          cover(p0, sum, F - o0);
          whole = p0 + 1;
        }
        if (whole < p1) compositeSimplePixels(whole, p1, uniform ? shown[0] : nullptr, sum, empty);
        if (o1 != 0) cover(p1, sum, o1);
      }
    }
    x = next;
    if (x >= limit) break;
    bool shortRow = false;
#pragma GCC unroll 4
    for (std::int32_t s = 0; s < F; ++s) {
      // The recording keeps one readable entry past its last.
      at[s] += end[s] == next ? 1 : 0;
      shortRow |= at[s] >= stop[s];
      shown[s] = tops[at[s]];
      end[s] = ends[at[s]];
    }
    if (shortRow) break;  // a sub-scanline that stopped short: nothing more is known
  }
  flush();
}

void RRasterizer::compositeSimplePixels(std::int32_t p0, std::int32_t p1, RColor* top, std::uint64_t sum, bool empty) {
  // compositeRunPixels for a run of this kind: no fill blends and none is
  // complex. `top` is the fill every sub-scanline shows, or null when they
  // differ (or some shows none: `empty`).
  if (top != nullptr) {
    top->m_drawSpan(*top, p0, p1, true);
    return;
  }
  if (m_writeSpan == nullptr) return;
  const std::int32_t shift = log2Factor(m_antialias);
  const RGBI pixel = {std::uint16_t((sum >> shift) & 0xff), std::uint16_t((sum >> (16 + shift)) & 0xff),
                      std::uint16_t((sum >> (32 + shift)) & 0xff), std::uint16_t((sum >> (48 + shift)) & 0xff)};
  alignas(16) RGBI buffer[kMaxSpan];
  std::fill_n(buffer, std::min(p1 - p0, kMaxSpan), pixel);
  for (std::int32_t x = p0; x < p1; x += kMaxSpan) {
    const std::int32_t end = std::min(x + kMaxSpan, p1);
    if (!empty) {
      m_writeSpan(*this, x, end, buffer, true);
    } else {
      compositeOverTarget(x, end, buffer);
    }
  }
}

// ---- compositing a run through its fills -----------------------------------------------

void RRasterizer::compositeOverTarget(std::int32_t x0, std::int32_t x1, const RGBI* src) {
  if (m_readSpan == nullptr || m_writeSpan == nullptr) return;
  alignas(16) RGBI target[kMaxSpan];
  for (std::int32_t x = x0; x < x1; x += kMaxSpan) {
    const std::int32_t end = std::min(x + kMaxSpan, x1);
    m_readSpan(*this, x, end, target);
    compositeOver(src + (x - x0), target, end - x);
    m_writeSpan(*this, x, end, target, false);
  }
}

void RRasterizer::paintRun(std::int32_t x0, std::int32_t x1, RColor** fills, std::int32_t n) {
  if (n <= 0 || m_writeSpan == nullptr || m_readSpan == nullptr) return;
  alignas(16) RGBI buffer[kMaxSpan];
  for (std::int32_t a = x0; a < x1; a += kMaxSpan) {
    const std::int32_t b = std::min(a + kMaxSpan, x1);
    RColor* bottom = fills[n - 1];
    std::int32_t next = n - 1;  // the next fill to composite
    if (bottom->m_blendMode != 0 || bottom->m_layers != nullptr || bottom->m_type == kColorGlyphSubpixel) {
      m_readSpan(*this, a, b, buffer);
    } else if (bottom->m_type != kColorSolid) {
      clearPixels(buffer, b - a);
    } else {
      RGBI merged = bottom->m_rgb;
      next = n - 2;
      while (next >= 0 && fills[next]->m_type == kColorSolid && fills[next]->m_layers == nullptr &&
             fills[next]->m_blendMode <= kBlendNormal) {
        compositeColorOver(fills[next]->m_rgb, &merged, 1);
        --next;
      }
      std::fill_n(buffer, b - a, merged);
    }
    for (std::int32_t i = next; i >= 0;) {
      RColor* fill = fills[i];
      if (fill->m_layers == nullptr) {
        fill->m_blendSpan(*fill, a, b, buffer);
        --i;
        continue;
      }
      i = paintLayerGroup(fills, i + 1, a, b, buffer, -1) - 1;
    }
    m_writeSpan(*this, a, b, buffer, false);
  }
}

namespace {

// The first level from `from` up whose blend mode is not normal (count when
// none is), and its mode.
std::int32_t firstBlendingLevel(const ClipLayerList& list, std::int32_t from, std::int32_t& mode) {
  for (std::int32_t j = std::max(from, 0); j < list.count; ++j) {
    if (list.blendModes[j] != kBlendNormal) {
      mode = list.blendModes[j];
      return j;
    }
  }
  mode = kBlendNormal;
  return list.count;
}

bool skipsForFlush(const RColor* fill, const ClipLayerList& list, std::int32_t j) {
  if (fill->m_raster == nullptr || fill->m_raster->m_flushFlag) return false;
  for (std::int32_t level = j; level < list.count; ++level) {
    if (list.blendModes[level] == kBlendAlpha || list.blendModes[level] == kBlendErase) return true;
  }
  return false;
}

bool inGroup(const RColor* fill, std::int32_t level, std::uint16_t id) {
  const ClipLayerList* list = fill->m_layers;
  return list != nullptr && list->count > level && list->ids[level] == id;
}

// What the layer-group walk does with the bottom fill fills[n - 1]: the
// first level above `level` that blends, its mode and shader; whether the
// fill is skipped (alpha or erase levels before a flush), and whether the
// next fill up shares that level's group, which is then painted apart.
struct LayerGroupStep {
  std::int32_t level;
  std::int32_t mode;
  RasterBlendShader* shader;
  bool skip;
  bool nested;
};

LayerGroupStep layerGroupStep(RColor* const* fills, std::int32_t n, std::int32_t level) {
  const RColor* fill = fills[n - 1];
  const ClipLayerList& list = *fill->m_layers;
  LayerGroupStep step{};
  step.level = firstBlendingLevel(list, level + 1, step.mode);
  const bool blends = step.level < list.count;
  step.shader = step.mode == kBlendShader && blends ? list.shaders[step.level] : nullptr;
  step.skip = level < 0 && blends && skipsForFlush(fill, list, step.level);
  step.nested = !step.skip && n > 1 && blends && inGroup(fills[n - 2], step.level, list.ids[step.level]);
  return step;
}

}  // namespace

std::int32_t RRasterizer::paintLayerGroup(RColor** fills, std::int32_t n, std::int32_t x0, std::int32_t x1,
                                          RGBI* buffer, std::int32_t level) {
  const std::int32_t k = std::max(level, 0);
  if (n <= 0 || fills[n - 1]->m_layers == nullptr || fills[n - 1]->m_layers->count <= k) return n - 1;
  const std::uint16_t g = fills[n - 1]->m_layers->ids[k];
  while (n > 0 && inGroup(fills[n - 1], k, g)) {
    RColor* fill = fills[n - 1];
    ClipLayerList& list = *fill->m_layers;
    const LayerGroupStep step = layerGroupStep(fills, n, level);
    const std::int32_t j = step.level, mode = step.mode;
    if (step.skip) {
      --n;
      continue;
    }
    if (step.nested) {
      alignas(16) RGBI group[kMaxSpan];
      clearPixels(group, x1 - x0);
      n = paintLayerGroup(fills, n, x0, x1, group, j);
      list.start = std::uint8_t(j);
      if (ColorTransformTable* table = nextLayerTransformTable(list, nullptr)) applyColorTransformTable(*table, group, x1 - x0);
      blendSpan(group, buffer, x1 - x0, mode, false, step.shader);
      continue;
    }
    const std::uint8_t savedMode = fill->m_blendMode;
    fill->m_blendMode = std::uint8_t(mode);
    fill->m_blendShader = step.shader;
    list.start = std::uint8_t(std::min(j, 0x7f) | ClipLayerList::kWalkFlag);
    fill->m_blendSpan(*fill, x0, x1, buffer);
    fill->m_blendMode = savedMode;
    fill->m_blendShader = nullptr;
    --n;
  }
  return n;
}

std::int32_t RRasterizer::paintLayerGroupPixel(RColor** fills, std::int32_t n, std::int32_t x, RGBI& pixel,
                                               std::int32_t level) {
  const std::int32_t k = std::max(level, 0);
  if (n <= 0 || fills[n - 1]->m_layers == nullptr || fills[n - 1]->m_layers->count <= k) return n - 1;
  const std::uint16_t g = fills[n - 1]->m_layers->ids[k];
  while (n > 0 && inGroup(fills[n - 1], k, g)) {
    RColor* fill = fills[n - 1];
    ClipLayerList& list = *fill->m_layers;
    const LayerGroupStep step = layerGroupStep(fills, n, level);
    const std::int32_t j = step.level, mode = step.mode;
    RasterBlendShader* shader = step.shader;
    if (step.skip) {
      --n;
      continue;
    }
    if (step.nested) {
      RGBI group = {0, 0, 0, 0};
      n = paintLayerGroupPixel(fills, n, x, group, j);
      list.start = std::uint8_t(j);
      if (ColorTransformTable* table = nextLayerTransformTable(list, nullptr)) applyColorTransformTable(*table, &group, 1);
      blendPixel(group, pixel, mode, shader);
      continue;
    }
    RGBI colour = fillColorAt(fill, x, false);
    if (mode > kBlendNormal) {
      list.start = std::uint8_t(std::min(j, 0x7f) | ClipLayerList::kWalkFlag);
      std::int32_t cursor = 0;
      while (ColorTransformTable* table = nextLayerTransformTable(list, &cursor)) applyColorTransformTable(*table, &colour, 1);
    }
    blendPixel(colour, pixel, mode, shader);
    --n;
  }
  return n;
}

// ---- background --------------------------------------------------------------------------

void RRasterizer::setBackground(SRGB rgb) {
  if (m_baseColor == nullptr) return;
  m_baseColor->freeCache();
  m_baseColor->setColorType(kColorSolid);
  m_baseColor->m_rgb = {rgb.blue(), rgb.green(), rgb.red(), 255};
  m_baseColor->m_blendMode = 0;
  m_baseColor->m_depth = 0;
  m_baseColor->m_next = nullptr;
  m_baseColor->buildCache();
  m_backgroundEdges[0] = REdge{};
  m_backgroundEdges[1] = REdge{};
  for (std::int32_t i = 0; i < 2; ++i) {
    REdge& e = m_backgroundEdges[i];
    e.color1 = m_baseColor;
    e.x1 = e.x2 = e.cx = std::int16_t(i == 0 ? m_clip.xmin : m_clip.xmax);
    e.y1 = std::int16_t(m_clip.ymin);
    e.y2 = std::int16_t(m_clip.ymax);
    e.cy = std::int16_t((m_clip.ymin + m_clip.ymax) / 2);
    e.isLine = 1;
    e.fillRule = kFillRuleEvenOdd;
    e.dir = 1;
  }
  m_backgroundEdges[0].next = &m_backgroundEdges[1];
  attachColors(&m_backgroundEdges[0], m_baseColor, nullptr, nullptr);
}

void RRasterizer::freeBackground() {
  if (m_baseColor != nullptr) m_baseColor->freeCache();
}
