// player/display/s_object_drawing.cpp: the cached drawing of a display
// object (its edges and fills) and the freeing of render caches.
#include "player/display/s_object.h"

#include <cassert>

void SObject::freeEdgesAndColors() {
  // Nothing builds drawings before the rasteriser joins the player.
  assert(m_edges == nullptr && m_colors == nullptr && "drawing without a rasteriser");
}

void SObject::freeRenderCache() { freeEdgesAndColors(); }

void SObject::freeRenderCacheTree(bool alsoBitmaps) {
  freeRenderCache();
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    child->freeRenderCacheTree(alsoBitmaps);
  }
}
