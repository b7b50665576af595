// player/display/display_list_queries.cpp: the stage's point queries (the
// object under a point, and the cached mouse target), returning the stage
// to an empty state, and freeing its render caches.
#include "player/display/display_list.h"

#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "render/surface/sub_disp.h"

namespace {

// A device point in the stage's supersampled units.
SPOINT displayListSupersampled(const DisplayList& list, const SPOINT& point) {
  const std::int32_t aa = list.antialias();
  return SPOINT{point.x * aa, point.y * aa};
}

}  // namespace

RenderTransform DisplayList::stageTransform() const {
  RenderTransform stage;
  stage.matrix = m_stageMatrix;
  stage.colorTransform = m_stageColorTransform;
  return stage;
}

SObject* DisplayList::hitTestPoint(const SPOINT& point) {
  SObject* root = m_root;
  if (root == nullptr) return nullptr;
  RenderTransform stage = stageTransform();
  SObject* hit = root->findObjectsAt(stage, displayListSupersampled(*this, point), false, nullptr);
  stage.freeLayerRecords();
  return hit;
}

SObject* DisplayList::hitTestMouse(const SPOINT& point, std::uint8_t mode) {
  SObject* root = m_root;
  if (root == nullptr) return nullptr;
  const SPOINT p = displayListSupersampled(*this, point);
  if (!rectPointIn(m_mainSurface->m_bounds, p)) return nullptr;
  if (m_hitCacheValid && m_hitCacheMode == mode && m_hitCachePoint.x == point.x && m_hitCachePoint.y == point.y) {
    return m_hitCacheResult;
  }
  m_hitCacheMode = mode;
  m_hitCachePoint = point;
  // Only a settled stage can answer the same point again from the cache.
  m_hitCacheValid = !m_needsUpdate;
  RenderTransform stage = stageTransform();
  SObject* target = nullptr;
  root->findMouseTarget(stage, p, false, target);
  stage.freeLayerRecords();
  m_hitCacheResult = target;
  return target;
}

void DisplayList::clearHitCache() {
  m_hitCacheValid = false;
  m_hitCacheMode = 0;
  m_hitCacheResult = nullptr;
  m_hitCachePoint = SPOINT{0, 0};
}

void DisplayList::copyStageMatrix(MATRIX& out) const { out = m_stageMatrix; }

void DisplayList::freeRenderCaches() {
  if (SObject* root = m_root) root->freeRenderCacheTree(false);
  clearHitCache();
}

void DisplayList::reset() {
  m_focusObject = nullptr;
  rectSetEmpty(m_focusRectBounds);
  m_parkedHead = nullptr;
  m_mergeRunning = false;
  m_constructionStack.clear();
  m_focusButton.clear();
  m_pressedButton.clear();
  m_savedTextFocus = SavedTextFocus{};
  clearHitCache();
  // The root keeps the main surface; its subtree leaves the stage and takes
  // it anew.
  if (SObject* root = m_root) {
    for (SObject* child = root->firstChild(); child != nullptr; child = child->nextSibling()) {
      child->setDisplayListForSubtree(nullptr);
      propagateDisplayList(*child);
    }
  }
}
