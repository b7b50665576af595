// render/raster/blend_surface.cpp: painting what is attached in one go, and
// the blend surface of a GPU-composited target: the rasteriser paints into
// the canvas's memory (read as transparent), the unlock uploads it, and the
// canvas's compositor blends the painted rectangle onto its render target
// with the blend state record. A memory target is painted in place.
#include <algorithm>
#include <cstring>

#include "render/bitmap/bitmap_data_surface.h"
#include "render/gpu/canvas.h"
#include "render/raster/rasterizer.h"
#include "render/raster/span_painters.h"

namespace {

// Target readers for a target whose pixels are not valid: a GPU canvas's
// lock buffer holds nothing yet (transparent); a fresh memory target counts
// as opaque white.
void readTransparentTarget(RRasterizer&, std::int32_t x0, std::int32_t x1, RGBI* out) {
  std::fill(out, out + (x1 - x0), RGBI{0, 0, 0, 0});
}

void readOpaqueWhiteTarget(RRasterizer&, std::int32_t x0, std::int32_t x1, RGBI* out) {
  std::fill(out, out + (x1 - x0), RGBI{255, 255, 255, 255});
}

std::int32_t blendSurfaceRoundDown(std::int32_t v, std::int32_t step) { return v - (((v % step) + step) % step); }
std::int32_t blendSurfaceRoundUp(std::int32_t v, std::int32_t step) { return -blendSurfaceRoundDown(-v, step); }

}  // namespace

void RRasterizer::paintAll() {
  if (m_edgeYMin == kEmptyBound) return;
  const RasterReadSpan targetReader = m_readSpan;
  if (!m_targetValid && m_readSpan != nullptr) {
    if (m_canvas != nullptr && m_canvas->getGPUCompositing() != nullptr) {
      m_readSpan = readTransparentTarget;
      m_flushFlag = 0;
    } else {
      m_readSpan = readOpaqueWhiteTarget;
    }
  }
  const std::int32_t yStart = std::max(m_clip.ymin, blendSurfaceRoundDown(m_edgeYMin, m_antialias));
  const std::int32_t yEnd = std::min(m_clip.ymax, blendSurfaceRoundUp(m_edgeYMax, m_antialias));
  if (yStart < yEnd) paint(yStart, yEnd);
  m_readSpan = targetReader;
}

void RRasterizer::enterBlendSurface() {
  if (m_blendTarget != nullptr && m_blendDepth == 0) canvasFillRect(m_canvas, m_lockRect, 0);
  ++m_blendDepth;
  if (!m_edgesAdded) return;
  if (!m_skipPaint) paintAll();
  beginEdges();
  m_targetValid = 1;
}

void RRasterizer::leaveBlendSurface() {
  IGPUCompositing* compositor = m_blendTarget;
  if (compositor == nullptr) return;
  if (m_blendDepth > 0) {
    // The record the display list set for this surface; starting a new
    // edge list forgets it.
    const RBlendState* record = m_blendState;
    enterBlendSurface();
    m_canvas->unlock(false);
    --compositor->busyCount;
    (void)compositor->blitTexture(nullptr, &m_lockRect, record, true, 0, 0);
  } else {
    m_canvas->unlock(false);
    --compositor->busyCount;
    flushBlendSurface();
  }
  m_baseAddr = nullptr;
  m_blendTarget = nullptr;
}

void RRasterizer::flushBlendSurface() {
  if (!m_edgesAdded || m_canvas == nullptr) return;
  IGPUCompositing* compositor = m_canvas->getGPUCompositing();
  if (compositor == nullptr) return;
  if (!m_skipPaint) {
    m_targetValid = 0;
    m_flushFlag = 1;
    const std::int32_t aa = m_antialias;
    const SRECT covered = {std::max(blendSurfaceRoundDown(m_edgeXMin, aa), m_clip.xmin) / aa,
                           std::min(blendSurfaceRoundUp(m_edgeXMax, aa), m_clip.xmax) / aa,
                           std::max(blendSurfaceRoundDown(m_edgeYMin, aa), m_clip.ymin) / aa,
                           std::min(blendSurfaceRoundUp(m_edgeYMax, aa), m_clip.ymax) / aa};
    if (covered.xmin < covered.xmax && covered.ymin < covered.ymax) {
      if (m_canvas->lock(&covered)) {
        m_baseAddr = m_canvas->getBaseAddress();
        m_rowBytes = m_canvas->getRowBytes();
        // The lock buffer of a GPU canvas starts undefined, and the pass
        // writes only the pixels its edges cover: the rest must upload as
        // transparent.
        clearLockedRect(m_canvas->lockedRect);
        paintAll();
        m_canvas->unlock(false);
        m_baseAddr = nullptr;
      }
      (void)compositor->blitTexture(nullptr, &covered, m_blendState, true, 0, 0);
    }
  }
  beginEdges();
  m_targetValid = 1;
}

void RRasterizer::clearLockedRect(const SRECT& rect) {
  const std::int32_t bytesPerPixel = targetBytesPerPixel(m_format);
  if (m_baseAddr == nullptr || bytesPerPixel == 0) return;
  for (std::int32_t y = rect.ymin; y < rect.ymax; ++y) {
    setRow(y);
    std::memset(m_rowAddr + std::ptrdiff_t(rect.xmin) * bytesPerPixel, 0,
                std::size_t(rect.xmax - rect.xmin) * std::size_t(bytesPerPixel));
  }
}
