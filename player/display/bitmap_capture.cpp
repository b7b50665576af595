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
#include "render/surface/sub_disp.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"

namespace {

void collectSubtree(SObject& object, std::vector<SObject*>& out) {
  out.push_back(&object);
  for (SObject* child = object.m_firstChild; child != nullptr; child = child->m_nextSibling)
    collectSubtree(*child, out);
}

// Everything a capture changes, put back by the destructor however the
// capture ends (a script error or a heap abort may unwind through the
// render):
// - of every object of the subtree: its render state (device bounds, set
//   aside so that nothing is culled against the bitmap's clip; flags; where
//   its cache lies) and, for an object on no stage, the surface lent to it;
// - of the drawn object: its matrix, colour transform and visibility, its 3D
//   matrices with the projection stored beside them, and its own
//   perspective, in whose place the capture's stands while it runs;
// - of the display list: its rasteriser, and the player's render depth.
class CaptureScope {
 public:
  // Records the state; nothing changes yet.
  CaptureScope(SObject& object, DisplayList& displayList, RRasterizer& raster)
      : m_object(object), m_displayList(displayList), m_raster(raster), m_previous(displayList.rasterizer()) {
    saveObject();
    std::vector<SObject*> subtree;
    collectSubtree(object, subtree);
    m_saved.reserve(subtree.size());
    m_lent.reserve(subtree.size());
    for (SObject* o : subtree) {
      m_saved.emplace_back(o, SObject::SurfaceSaveRecord{});
      o->saveSurfaceState(m_saved.back().second);
    }
  }

  // Sets the subtree up for the capture. What it changes before it fails
  // (an allocation may) is put back by the destructor like the rest.
  void apply(const MATRIX& matrix, const ColorTransform& colorTransform, const SRECT& clip, std::int32_t antialias) {
    for (auto& [o, record] : m_saved) {
      rectSetEmpty(o->m_deviceBounds);
      // Objects on no stage build their fills through the display list's
      // surface for the capture.
      if (o->surface() == nullptr) {
        m_lent.push_back(o);
        o->setSurface(m_displayList.mainSurface());
      }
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
    // The 3D pass over the subtree, as the stage's update runs it. What it
    // marks changed (a new 3D child, a flattening decided anew) must reach
    // the stage's next update, past the flags put back afterwards.
    m_passMarks.reserve(m_saved.size());
    for (auto& [o, record] : m_saved) {
      o->prepare3D();
      m_passMarks.push_back(o->m_flags & ~record.flags & SObject::kContentChanged);
    }
    // Fills belong to the rasteriser they were made for.
    m_object.freeRenderCacheTree(false);
    m_displayList.setRasterizer(&m_raster);
    ++m_object.player().m_renderDepth;
    m_depthRaised = true;
  }

  ~CaptureScope() {
    if (m_depthRaised) --m_object.player().m_renderDepth;
    m_raster.beginEdges();
    m_object.freeRenderCacheTree(false);
    m_displayList.setRasterizer(m_previous);
    for (auto& [o, record] : m_saved) o->restoreSurfaceState(record);
    for (SObject* o : m_lent) o->setSurface(nullptr);
    restoreObject();
    for (std::size_t i = 0; i < m_passMarks.size(); ++i) {
      if (m_passMarks[i] != 0) m_saved[i].first->invalidate(m_passMarks[i]);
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
  std::vector<std::pair<SObject*, SObject::SurfaceSaveRecord>> m_saved;
  std::vector<SObject*> m_lent;
  std::vector<std::uint32_t> m_passMarks;  // change bits the 3D pass raised, by record
  MATRIX m_matrix;
  ColorTransform m_colorTransform;
  bool m_visible = false;
  std::optional<Saved3D> m_3d;
  bool m_depthRaised = false;
  Viewport3D* m_captureViewport = nullptr;  // owned while the object holds it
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
  scope.apply(matrix, colorTransform, clip, antialias);
  RenderTransform t;
  const LayerRecordsScope records{t};
  t.matrix = matrix;
  t.colorTransform = colorTransform;
  if (layers != nullptr && layers->count == 1) {
    t.layers.count = 1;
    t.layers.blendModes[0] = layers->blendModes[0];
  }
  object.render(raster, t, nullptr, nullptr);
  if (!object.player().hasCorruptContent() && canvas->lock(&raster.m_lockRect)) {
    raster.m_baseAddr = canvas->getBaseAddress();
    raster.m_rowBytes = canvas->getRowBytes();
    raster.paintAll();
    canvas->unlock(true);
  }
}
