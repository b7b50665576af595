// player/display/bitmap_capture.cpp: display subtrees rendered into script
// bitmaps.
#include "player/display/bitmap_capture.h"

#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "render/gpu/canvas.h"
#include "render/raster/rasterizer.h"

namespace {

// The subtree's device bounds, set aside while it draws into a bitmap.
void collectSubtree(SObject& object, std::vector<SObject*>& out) {
  out.push_back(&object);
  for (SObject* child = object.m_firstChild; child != nullptr; child = child->m_nextSibling)
    collectSubtree(*child, out);
}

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

  std::vector<SObject*> subtree;
  collectSubtree(object, subtree);
  std::vector<SRECT> bounds;
  bounds.reserve(subtree.size());
  // Objects on no stage build their fills through the display list's
  // surface for the capture.
  std::vector<SObject*> lent;
  for (SObject* o : subtree) {
    bounds.push_back(o->m_deviceBounds);
    rectSetEmpty(o->m_deviceBounds);
    if (o->surface() == nullptr) {
      o->setSurface(displayList->mainSurface());
      lent.push_back(o);
    }
  }
  // Fills belong to the rasteriser they were made for.
  object.freeRenderCacheTree(false);
  displayList->setRasterizer(&raster);
  RenderTransform t;
  t.matrix = matrix;
  t.colorTransform = colorTransform;
  if (layers != nullptr && layers->count == 1) {
    t.layers.count = 1;
    t.layers.blendModes[0] = layers->blendModes[0];
  }
  ++object.player().m_renderDepth;
  object.render(raster, t, nullptr, nullptr);
  --object.player().m_renderDepth;
  t.freeLayerRecords();
  if (!object.player().hasCorruptContent() && canvas->lock(&raster.m_lockRect)) {
    raster.m_baseAddr = canvas->getBaseAddress();
    raster.m_rowBytes = canvas->getRowBytes();
    raster.paintAll();
    canvas->unlock(true);
  }
  raster.beginEdges();
  object.freeRenderCacheTree(false);
  displayList->setRasterizer(previous);
  for (std::size_t i = 0; i < subtree.size(); ++i) subtree[i]->m_deviceBounds = bounds[i];
  for (SObject* o : lent) o->setSurface(nullptr);
}
