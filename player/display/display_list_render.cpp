// player/display/display_list_render.cpp: drawing one stage rectangle. A GPU
// canvas whose compositor can take the whole tree (the planning walk) gets
// the tree painted into its memory and blended on the GPU over the cleared
// background; otherwise GPU blending is switched off for the rectangle and
// the rasteriser paints into the locked canvas, which is then composited
// whole. The focus rectangle, the redraw-region outline and the GPU
// diagnostic square go over the tree.
#include <optional>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/frame_clients.h"
#include "player/core/sampler_label.h"
#include "player/display/device_text_scope.h"
#include "player/display/direct_composite.h"
#include "player/display/display_list.h"
#include "player/display/drawing_builder.h"
#include "player/display/edge_builder.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "render/gpu/canvas.h"
#include "render/gpu/display_context.h"
#include "render/gpu/render_view.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"
#include "render/surface/sub_disp.h"

namespace {

constexpr std::uint32_t kStageFocusRectColor = 0xFFFFFF00;
constexpr std::int32_t kStageFocusRectWidth = 3;
// The GPU diagnostic square, in device pixels.
constexpr SRECT kGpuIndicatorSquare = {3, 11, 3, 11};
constexpr std::uint32_t kGpuIndicatorNoGpu = 0xFFFF0000;
constexpr std::uint32_t kGpuIndicatorComposited = 0xff00ff00;
constexpr std::uint32_t kGpuIndicatorRefused = 0xff0000ff;
constexpr std::uint32_t kGpuIndicatorBorder = 0xff000000;

RColor* newOverlayColor(RRasterizer& raster, std::uint32_t argb) {
  auto* colour = new RColor(&raster);
  colour->setSolidColor(ColorTransform{}, std::int32_t(argb >> 16 & 0xFF), std::int32_t(argb >> 8 & 0xFF),
                        std::int32_t(argb & 0xFF), std::int32_t(argb >> 24));
  colour->buildCache();
  return colour;
}

// Four bars of width w along the inside of r, as edges of one fill.
void addOverlayBars(const SRECT& r, std::int32_t w, RColor* colour, std::int32_t version, REdge** edges) {
  const MATRIX identity{};
  addRectEdges({r.xmin, r.xmax, r.ymin, r.ymin + w}, identity, colour, version, edges, nullptr);
  addRectEdges({r.xmin, r.xmax, r.ymax - w, r.ymax}, identity, colour, version, edges, nullptr);
  if (r.ymin + w >= r.ymax - w) return;
  addRectEdges({r.xmin, r.xmin + w, r.ymin + w, r.ymax - w}, identity, colour, version, edges, nullptr);
  addRectEdges({r.xmax - w, r.xmax, r.ymin + w, r.ymax - w}, identity, colour, version, edges, nullptr);
}

}  // namespace

void DisplayList::RenderOverlay::attach(RRasterizer& raster) const {
  if (edges != nullptr && colour != nullptr) raster.attachColors(edges, colour, nullptr, nullptr);
}

void DisplayList::RenderOverlay::release() {
  freeEdgeList(&edges);
  freeColorList(&colour);
}

void DisplayList::buildFocusRect(RenderOverlay& out, IGPUCompositing* compositor) {
  SObject* focused = m_focusObject.get();
  if (!m_focusRectEnabled || rectIsEmpty(m_focusRectBounds) || focused == nullptr) return;
  // Objects inside cached surfaces take their bounds through the surface
  // chain; the stored bounds hold for objects drawn straight into the main
  // surface.
  const SRECT bounds =
      focused->surface() == m_mainSurface ? m_focusRectBounds : focused->focusBounds(m_mainSurface);
  if (rectIsEmpty(bounds)) return;
  const std::int32_t aa = antialias();
  if (compositor != nullptr) {
    // What the tree painted so far goes to the target first, so that the
    // outline lies over it as it does on the software path.
    m_raster->flushBlendSurface();
    const SRECT pixels = {bounds.xmin / aa, bounds.xmax / aa, bounds.ymin / aa, bounds.ymax / aa};
    (void)compositor->fillRectWithBorder(pixels, kStageFocusRectColor, 0, kStageFocusRectWidth, false);
    return;
  }
  out.colour = newOverlayColor(*m_raster, kStageFocusRectColor);
  addOverlayBars(bounds, kStageFocusRectWidth * aa, out.colour, m_root->swfVersion(), &out.edges);
}

void DisplayList::buildRedrawOutline(const SRECT& rect, RenderOverlay& out) {
  out.colour = newOverlayColor(*m_raster, m_redrawRegionColor);
  addOverlayBars(rect, antialias(), out.colour, m_root->swfVersion(), &out.edges);
}

void DisplayList::drawTree(RRasterizer& raster, const SRECT& device) {
  RenderTransform stage = stageTransform();
  if (m_deviceTextRender == 0 && m_textFieldsOnStage == 0) {
    SObject::renderChild(*m_root, raster, stage, nullptr, nullptr);
    return;
  }
  if (m_deviceTextScope != nullptr) m_deviceTextScope->openRenderScope(raster.m_displayContext, device);
  {
    std::optional<zemplar::SamplerLabelScope> frame;
    FrameScriptEngine* engine = m_player->scriptEngine();
    zemplar::DudCore* core = engine != nullptr ? engine->samplerCore() : nullptr;
    if (core != nullptr && core->sampler() != nullptr) frame.emplace(core, "[pre-render]");
    SObject::renderChild(*m_root, raster, stage, nullptr, nullptr);
  }
  if (m_deviceTextScope != nullptr) m_deviceTextScope->closeRenderScope();
}

void DisplayList::renderRect(const SRECT& device) {
  Canvas* canvas = m_mainSurface->m_canvas;
  if (canvas == nullptr) return;
  RRasterizer& raster = *m_raster;
  const std::int32_t aa = antialias();

  // GPU compositing when the canvas offers it and the whole tree can take
  // it; a refusal paints in software into the opaque canvas memory.
  IGPUCompositing* gpu = canvas->getGPUCompositing();
  bool gpuPath = false;
  if (gpu != nullptr) {
    GpuDirectCompositeVisitor visitor(*gpu);
    bool childFlag = false;
    gpuPath = m_root->planDirectComposite(childFlag, visitor, ColorTransform{});
    if (!gpuPath) {
      renderLog(canvas->player, "[GPU-BLEND]Global disable GPU Blending on %p\n", static_cast<void*>(gpu));
      ++gpu->busyCount;
      canvas->pixelFormat = kCanvasRgb32Opaque;
    }
  }
  // Re-enables GPU blending after a refusal.
  auto reenableGpu = [&] {
    renderLog(canvas->player, "[GPU-BLEND]Global re-enable 3D rendering on %p\n", static_cast<void*>(gpu));
    --gpu->busyCount;
    canvas->pixelFormat = kCanvasArgb32Premultiplied;
  };
  if (!gpuPath && !canvas->lock(&device)) {
    // The canvas must not stay switched off for the next rectangle.
    if (gpu != nullptr) reenableGpu();
    return;
  }

  raster.attachDisplayContext(canvas, device, aa);
  // The canvas may go before the next pass (a released display context, a
  // lent canvas taken back), while drawings built between passes for hit
  // tests still ask the rasteriser for its format: the pass leaves none.
  struct DetachCanvas {
    RRasterizer& raster;
    std::int32_t antialias;
    ~DetachCanvas() { raster.attachDisplayContext(nullptr, SRECT{0, 0, 0, 0}, antialias); }
  } detachCanvas{raster, aa};
  raster.beginEdges();

  // Background. Without a fill the rasteriser leaves the uncovered pixels
  // as they are (transparent after the clear).
  const bool fillsBackground = m_clearBeforeRender == 0 && !gpuPath && m_background != 0;
  if (m_clearBeforeRender != 0) {
    canvas->clearRect(&device);
  } else if (gpuPath) {
    (void)gpu->clear(&raster.m_lockRect, m_background);
  } else if (fillsBackground) {
    raster.setBackground(SRGB{m_background});
  } else if (gpu != nullptr) {
    // A locked GPU canvas hands out memory of undefined content: it must
    // reach the screen as transparent, not as whatever it held.
    canvas->clearRect(&device);
  }

  ++m_player->m_renderDepth;
  // Each listed object's cache is rendered now, under the transform of its
  // last update.
  refreshCachedMatrixObjects(raster);
  drawTree(raster, device);
  --m_player->m_renderDepth;

  if (m_player->hasCorruptContent()) {
    if (gpuPath) {
      raster.flushBlendSurface();
    } else {
      if (gpu != nullptr) reenableGpu();
      canvas->unlock(true);
    }
    return;
  }

  RenderOverlay focus;
  buildFocusRect(focus, gpuPath ? gpu : nullptr);
  focus.attach(raster);

  RenderOverlay indicator;
  const bool indicatorOn = m_player->m_globals != nullptr && m_player->m_globals->m_gpuCompositingIndicator != 0;
  if (indicatorOn && gpu == nullptr && m_displayContext != nullptr && m_displayContext->spareContextQuery1()) {
    const SRECT square = {kGpuIndicatorSquare.xmin * aa, kGpuIndicatorSquare.xmax * aa,
                          kGpuIndicatorSquare.ymin * aa, kGpuIndicatorSquare.ymax * aa};
    indicator.colour = newOverlayColor(raster, kGpuIndicatorNoGpu);
    addRectEdges(square, MATRIX{}, indicator.colour, m_root->swfVersion(), &indicator.edges, nullptr);
    indicator.attach(raster);
  }

  const bool showRedraw = m_player->m_showRedrawRegions;
  if (gpuPath) {
    raster.flushBlendSurface();
  } else if (gpu != nullptr) {
    (void)raster.paintLocked();
    reenableGpu();
    canvas->unlock(true);
    if (m_displayContext != nullptr) m_displayContext->setTarget(gpu, aa, &raster.m_lockRect);
    (void)gpu->blitTexture(nullptr, &raster.m_lockRect, raster.m_blendState, true, 0, 0);
  } else if (showRedraw) {
    RenderOverlay outline;
    buildRedrawOutline(raster.m_clip, outline);
    outline.attach(raster);
    (void)raster.paintLocked();
    outline.release();
  } else {
    (void)raster.paintLocked();
  }
  if (gpu != nullptr && showRedraw) {
    const SRECT& r = raster.m_lockRect;
    (void)gpu->fillRectWithBorder({r.xmin, r.xmax - 1, r.ymin, r.ymax - 1}, m_redrawRegionColor, 0, 1, false);
  }

  focus.release();
  if (indicatorOn && gpu != nullptr) {
    (void)gpu->fillRectWithBorder(kGpuIndicatorSquare, kGpuIndicatorBorder,
                                  gpuPath ? kGpuIndicatorComposited : kGpuIndicatorRefused, 1, true);
  }
  indicator.release();
  if (fillsBackground) raster.freeBackground();
  if (gpu == nullptr) canvas->unlock(true);
}
