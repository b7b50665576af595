// render/surface/sub_disp.cpp: drawing surfaces and their dirty lists.
#include "render/surface/sub_disp.h"

#include <cassert>

#include "render/gpu/canvas.h"
#include "render/surface/surface_3d.h"

// Tracks which parts of a drawing surface need repainting, in canvas pixels multiplied by the
// antialias factor. Attaching a canvas recomputes the bounds and marks all of them dirty. Later
// rectangles are clipped to those bounds and gathered both in a short list and in one enclosing
// rectangle, until a clear empties both.
SubDisp::SubDisp(std::int32_t antialias, DisplayList* owner, CorePlayer* player)
    : m_owner(owner), m_player(player), m_antialias(antialias) {
  assert((antialias == 1 || antialias == 2 || antialias == 4) && "antialias factor");
  rectSetEmpty(m_dirtyBounds);
  updateBounds();
}

SubDisp::~SubDisp() {
  delete m_surface3D;
  m_surface3D = nullptr;
  if (!m_canvasBorrowed) delete m_canvas;
  m_canvas = nullptr;
  m_owner = nullptr;
}

// Leaves m_bounds in the old units; updateBounds has to run before they follow the new factor.
void SubDisp::setAntialias(std::int32_t antialias) {
  assert((antialias == 1 || antialias == 2 || antialias == 4) && "antialias factor");
  m_antialias = antialias;
}

void SubDisp::updateBounds() {
  if (m_canvas != nullptr && m_canvas->isValid()) {
    m_bounds = {0, m_canvas->width, 0, m_canvas->height};
  } else {
    m_bounds = {0, kNoCanvasExtent, 0, kNoCanvasExtent};
  }
  rectScale(m_bounds, m_antialias);
}

void SubDisp::setCanvas(Canvas* canvas) {
  m_canvas = canvas;
  m_pixelFormat = canvas != nullptr ? canvas->pixelFormat : kNoCanvasFormat;
  m_canvasBorrowed = true;
  // Tracking must be on, and the bounds new, before invalidateAll; with tracking off it would
  // empty the list and add nothing.
  m_dirtyTracking = true;
  updateBounds();
  invalidateAll();
}

void SubDisp::invalidateAll() {
  m_dirty.count = 0;
  addDirtyRect(m_bounds, true);
}

void SubDisp::clearDirty() {
  m_dirty.count = 0;
  rectSetEmpty(m_dirtyBounds);
}

void SubDisp::addDirtyRect(const SRECT& rect, bool inflate) {
  if (!m_dirtyTracking || m_dirtyTrackingSuspended) return;
  SRECT r = rect;
  // A negative deflation grows the rectangle: at factor 4 by 8 units, two pixels, a side.
  if (inflate) rectDeflate(-2 * m_antialias, r);
  if (!rectTestOverlap(r, m_bounds)) return;
  SRECT clipped;
  rectIntersect(r, m_bounds, clipped);
  rectUnion(m_dirtyBounds, clipped, m_dirtyBounds);
  m_dirty.append(clipped);
  rectListMergePass(m_dirty.count == DirtyRectList::kCapacity, m_dirty);
}
