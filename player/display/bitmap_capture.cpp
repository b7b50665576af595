// player/display/bitmap_capture.cpp: display subtrees rendered into script
// bitmaps.
#include "player/display/bitmap_capture.h"

#include <optional>
#include <utility>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "render/geom/matrix4x4.h"
#include "render/gpu/canvas.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"
#include "render/surface/counted_object.h"
#include "render/surface/sub_disp.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"

namespace {

void collectSubtree(SObject& object, std::vector<SObject*>& out) {
  out.push_back(&object);
  for (SObject* child = object.m_firstChild; child != nullptr; child = child->m_nextSibling)
    collectSubtree(*child, out);
}

// A counted reference to a surface, given back when dropped.
class SurfaceRef {
 public:
  SurfaceRef() = default;
  explicit SurfaceRef(SubDisp* surface) { VuzuverUZ::storeCounted(m_surface, surface); }
  SurfaceRef(SurfaceRef&& other) noexcept : m_surface(std::exchange(other.m_surface, nullptr)) {}
  SurfaceRef(const SurfaceRef&) = delete;
  SurfaceRef& operator=(const SurfaceRef&) = delete;
  SurfaceRef& operator=(SurfaceRef&&) = delete;
  ~SurfaceRef() {
    if (m_surface != nullptr) m_surface->release();
  }
  [[nodiscard]] SubDisp* get() const { return m_surface; }
  void reset(SubDisp* surface) { VuzuverUZ::storeCounted(m_surface, surface); }

 private:
  SubDisp* m_surface = nullptr;
};

// What the update pass of a capture changes of an object beyond its render
// state: the surface it draws into and, for an object with a cache, where
// the cache is composited, for which stage, whether it was shown, and
// where its 3D projection lies.
struct PlacementState {
  SurfaceRef surface;
  SurfaceRef cache;
  SurfaceRef parentSurface;
  DisplayList* owner = nullptr;
  bool wasVisible = false;
  // Where the stage shows the cache and what it showed it for: a cache
  // being dropped is repainted there by the stage's next update.
  SRECT screenBounds{};
  coreplayer::SurfaceState previousState{};
  SRECT projectedBounds{}, quadBounds{};

  explicit PlacementState(const SObject& o) : surface(o.surface()), cache(o.drawSurface()) {
    if (const coreplayer::Surface* s = o.drawSurface()) {
      parentSurface.reset(s->m_parentSurface);
      owner = s->m_owner;
      wasVisible = (s->m_flags & coreplayer::Surface::kWasVisible) != 0;
      screenBounds = s->m_screenBounds;
      previousState = s->m_previousState;
    }
    if (const Surface3D* state = o.surface3D()) {
      projectedBounds = state->m_projectedBounds;
      quadBounds = state->m_quadBounds;
    }
  }
  PlacementState(PlacementState&&) noexcept = default;

  // Puts the surface references back; answers whether the object has a
  // cache that must be drawn again for the stage.
  bool restore(SObject& o) const {
    o.setSurface(surface.get());
    coreplayer::Surface* s = o.drawSurface();
    if (s == nullptr) return false;
    if (s == cache.get()) {
      VuzuverUZ::storeCounted(s->m_parentSurface, parentSurface.get());
      s->m_owner = owner;
      s->m_screenBounds = screenBounds;
      s->m_previousState = previousState;
      s->m_flags = wasVisible ? s->m_flags | coreplayer::Surface::kWasVisible
                              : s->m_flags & ~coreplayer::Surface::kWasVisible;
    } else {
      // Made by the capture: placed by the stage's next update.
      VuzuverUZ::storeCounted(s->m_parentSurface, static_cast<SubDisp*>(nullptr));
      s->m_owner = o.surface() != nullptr ? o.surface()->m_owner : nullptr;
      s->m_flags &= ~coreplayer::Surface::kWasVisible;
    }
    if (Surface3D* state = o.surface3D(); state != nullptr && s == cache.get()) {
      state->m_projectedBounds = projectedBounds;
      state->m_quadBounds = quadBounds;
    }
    return true;
  }
};

// Keeps an object out of its parent's reach while the update pass treats
// it as the top of its tree.
class DetachedParent {
 public:
  explicit DetachedParent(SObject& object) : m_object(object), m_parent(object.parent()) {
    m_object.m_parent = nullptr;
  }
  ~DetachedParent() { m_object.m_parent = m_parent; }
  DetachedParent(const DetachedParent&) = delete;
  DetachedParent& operator=(const DetachedParent&) = delete;

 private:
  SObject& m_object;
  SObject* m_parent;
};

// Everything a capture changes, put back by the destructor however the
// capture ends (a script error or a heap abort may unwind through the
// render):
// - of every object of the subtree: its render state (device bounds, set
//   aside so that nothing is culled against the bitmap's clip; flags; where
//   its cache lies), the surface it draws into and where its cache is
//   composited; caches the capture drew for the draw matrix are drawn
//   again, whole, by the stage's next update;
// - of the drawn object: its matrix, colour transform and visibility, its 3D
//   matrices with the projection stored beside them, and its own
//   perspective, in whose place the capture's stands while it runs;
// - of the display list: its rasteriser and the drawn object it captures,
//   and the player's render depth.
class CaptureScope {
 public:
  // Records the state; nothing changes yet.
  CaptureScope(SObject& object, DisplayList& displayList, RRasterizer& raster)
      : m_object(object),
        m_displayList(displayList),
        m_raster(raster),
        m_previous(displayList.rasterizer()),
        m_previousCaptureRoot(displayList.m_captureRoot) {
    saveObject();
    std::vector<SObject*> subtree;
    collectSubtree(object, subtree);
    m_saved.reserve(subtree.size());
    m_placements.reserve(subtree.size());
    for (SObject* o : subtree) {
      m_saved.emplace_back(o, SObject::SurfaceSaveRecord{});
      o->saveSurfaceState(m_saved.back().second);
      m_placements.emplace_back(*o);
    }
  }

  // Sets the subtree up for the capture and brings it up to date for the
  // draw matrix. What it changes before it fails (an allocation may) is put
  // back by the destructor like the rest.
  void apply(const MATRIX& matrix, const ColorTransform& colorTransform, const SRECT& clip, std::int32_t antialias,
             Canvas* canvas) {
    // The bitmap stands for the stage the subtree is drawn into: the
    // drawn object draws into a surface of the bitmap's size (which its
    // descendants take from it), so that caches are kept where they show
    // in the bitmap and what the update marks dirty stays out of the stage.
    const std::int32_t surfaceAntialias =
        antialias == 1 || antialias == 2 || antialias == 4 ? antialias : m_displayList.antialias();
    auto* target = new SubDisp(surfaceAntialias, &m_displayList, &m_object.player());
    m_target.reset(target);
    target->setCanvas(canvas);
    // The objects drawing where the drawn object draws (the stage, a cache
    // above it, or nothing for objects on no stage) draw into the bitmap:
    // the areas the update queues for them stay out of that surface.
    SubDisp* const outer = m_object.surface();
    for (auto& [o, record] : m_saved) {
      if (o->surface() == outer || o->surface() == nullptr) o->setSurface(target);
    }
    // A perspective of the bitmap's clip unless the object brings its own:
    // the subtree's 3D objects are seen centred in what is drawn.
    if (m_object.perspectiveProjection() == nullptr) {
      const std::int32_t width = (clip.xmax - clip.xmin) * 20, height = (clip.ymax - clip.ymin) * 20;
      MATRIX view;
      matrixSetIdentity(view, true);
      m_captureViewport =
          new Viewport3D(Viewport3D::kDefaultFieldOfView, view, antialias, SRECT{0, width, 0, height});
      m_object.m_viewport = m_captureViewport;
      m_captureViewport->updateProjection(width, height, antialias, view);
    }
    // The draw matrix and colour transform stand in for the object's own.
    m_object.m_matrix = matrix;
    m_object.write2DTransformInto3D(matrix);
    m_object.m_flags |= SObject::kVisible;
    m_object.setColorTransform(colorTransform);
    // Fills belong to the rasteriser they were made for.
    m_object.freeRenderCacheTree(false);
    m_displayList.setRasterizer(&m_raster);
    m_displayList.m_captureRoot = &m_object;
    m_displayList.beginCacheBudgetPass();
    {
      // The update pass as the stage runs it, with the drawn object as the
      // top of the tree under an identity stage transform: the 3D pass,
      // the caches placed (3D ones projected through the capture's
      // perspective) and marked for drawing. What the 3D pass marks
      // changed (a new 3D child, a flattening decided anew) must reach the
      // stage's next update, past the flags put back afterwards.
      const DetachedParent detached(m_object);
      MATRIX identity;
      matrixSetIdentity(identity, m_object.player().usesSwf8Rules());
      if (m_object.player().m_surfacesInUse) m_object.updateForStage(identity, SObject::kContentChanged);
      m_passMarks.reserve(m_saved.size());
      for (auto& [o, record] : m_saved) {
        if (!m_object.player().m_surfacesInUse) o->prepare3D();
        m_passMarks.push_back(o->m_flags & ~record.flags & SObject::kContentChanged);
      }
      m_updated = true;
      m_object.updateSubtree(identity, SObject::kContentChanged);
    }
    // Device bounds are culled against the bitmap's clip in stage units:
    // none is kept.
    for (auto& [o, record] : m_saved) rectSetEmpty(o->m_deviceBounds);
    m_object.freeRenderCacheTree(false);
    m_drawingItself.emplace(m_object);
    ++m_object.player().m_renderDepth;
    m_depthRaised = true;
  }

  ~CaptureScope() {
    if (m_depthRaised) --m_object.player().m_renderDepth;
    m_raster.beginEdges();
    m_object.freeRenderCacheTree(false);
    m_displayList.setRasterizer(m_previous);
    m_displayList.m_captureRoot = m_previousCaptureRoot;
    std::vector<bool> cached(m_saved.size(), false);
    for (std::size_t i = 0; i < m_saved.size(); ++i) cached[i] = m_placements[i].restore(*m_saved[i].first);
    for (auto& [o, record] : m_saved) o->restoreSurfaceState(record);
    restoreObject();
    for (std::size_t i = 0; i < m_saved.size(); ++i) {
      SObject& o = *m_saved[i].first;
      if (i < m_passMarks.size() && m_passMarks[i] != 0) o.invalidate(m_passMarks[i]);
      // The capture drew the caches for the draw matrix and took their
      // dirty areas: they are drawn whole again where the stage shows them.
      if (m_updated && cached[i]) {
        o.drawSurface()->m_redrawAll = true;
        o.invalidate(SObject::kContentChanged);
      }
    }
  }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  struct Saved3D {
    Matrix4x4 matrix, worldMatrix, modelView, projection;
    bool decomposed = true;
    // Writing the draw matrix asks the surface for a redraw, which putting
    // the matrix back makes needless.
    bool redraw = false;
  };

  void saveObject() {
    m_matrix = m_object.m_matrix;
    m_colorTransform = m_object.extra().colorTransform;
    m_visible = (m_object.m_flags & SObject::kVisible) != 0;
    if (const Surface3D* state = m_object.surface3D()) {
      m_3d = Saved3D{state->m_matrix,     state->m_worldMatrix, state->m_modelView, state->m_projection,
                     state->m_decomposed, state->m_owner != nullptr && state->m_owner->m_redraw};
    }
  }

  void restoreObject() {
    // A perspective script set during the capture replaced (and deleted)
    // the capture's; it stays.
    if (m_captureViewport != nullptr && m_object.m_viewport == m_captureViewport) {
      m_object.m_viewport = nullptr;
      delete m_captureViewport;
    }
    m_object.m_matrix = m_matrix;
    m_object.setColorTransform(m_colorTransform);
    if (Surface3D* state = m_object.surface3D(); state != nullptr && m_3d.has_value()) {
      state->m_matrix = m_3d->matrix;
      state->m_worldMatrix = m_3d->worldMatrix;
      state->m_modelView = m_3d->modelView;
      state->m_projection = m_3d->projection;
      state->m_decomposed = m_3d->decomposed;
      if (state->m_owner != nullptr) state->m_owner->m_redraw = m_3d->redraw;
    }
    m_object.m_flags = m_visible ? m_object.m_flags | SObject::kVisible : m_object.m_flags & ~SObject::kVisible;
  }

  SObject& m_object;
  DisplayList& m_displayList;
  RRasterizer& m_raster;
  RRasterizer* m_previous;
  SObject* m_previousCaptureRoot;
  std::vector<std::pair<SObject*, SObject::SurfaceSaveRecord>> m_saved;
  std::vector<PlacementState> m_placements;  // by record
  SurfaceRef m_target;                       // the bitmap's surface
  bool m_updated = false;
  std::vector<std::uint32_t> m_passMarks;  // change bits the 3D pass raised, by record
  MATRIX m_matrix;
  ColorTransform m_colorTransform;
  bool m_visible = false;
  std::optional<Saved3D> m_3d;
  bool m_depthRaised = false;
  Viewport3D* m_captureViewport = nullptr;  // owned while the object holds it
  // The capture draws the object as its content; what it set aside of the
  // object's drawings goes after the rasteriser let go of the edges (the
  // destructor's beginEdges), while the rasteriser stands.
  std::optional<DrawingItself> m_drawingItself;
};

// Frees the layer records of the transform however the render ends.
struct LayerRecordsScope {
  RenderTransform& t;
  ~LayerRecordsScope() { t.freeLayerRecords(); }
};

}  // namespace

DisplayList* captureDisplayListOf(SObject& object) {
  if (DisplayList* own = object.getDisplayList()) return own;
  return dynamic_cast<DisplayList*>(object.player().m_displayList);
}

void captureDisplayObject(SObject& object, Canvas* canvas, const MATRIX& matrix, const ColorTransform& colorTransform,
                          const ClipLayerList* layers, const SRECT& clip, std::int32_t antialias, bool smoothing) {
  DisplayList* displayList = captureDisplayListOf(object);
  if (displayList == nullptr || canvas == nullptr || !canvas->isValid()) return;
  if (clip.xmin >= clip.xmax || clip.ymin >= clip.ymax) return;
  RRasterizer* previous = displayList->rasterizer();
  RRasterizer raster(nullptr);
  raster.setPlayer(previous != nullptr ? previous->m_player : nullptr);
  raster.attachDisplayContext(canvas, clip, antialias);
  raster.beginEdges();
  raster.m_targetValid = 1;  // drawn over the bitmap's pixels
  raster.m_quality = smoothing ? 1 : 0;

  CaptureScope scope(object, *displayList, raster);
  scope.apply(matrix, colorTransform, clip, antialias, canvas);
  RenderTransform t;
  const LayerRecordsScope records{t};
  t.matrix = matrix;
  t.colorTransform = colorTransform;
  if (layers != nullptr && layers->count == 1) {
    t.layers.count = 1;
    t.layers.blendModes[0] = layers->blendModes[0];
    // Stamped before the object attaches anything under it.
    t.layers.ids[0] = std::uint16_t(std::uint32_t(raster.m_layerCounter) >> 16);
    raster.m_layerCounter = wrapAdd(raster.m_layerCounter, 0x10000);
  }
  object.render(raster, t, nullptr, nullptr);
  if (!object.player().hasCorruptContent() && canvas->lock(&raster.m_lockRect)) {
    raster.m_baseAddr = canvas->getBaseAddress();
    raster.m_rowBytes = canvas->getRowBytes();
    raster.paintAll();
    canvas->unlock(true);
  }
}
