// player/display/s_object_hit_test.cpp: whether a device point lies on an
// object's drawing, by the fill rules of its edges, and which object of a
// tree lies under a point, honouring masks. Drawings are built for geometry
// only; the fills' winding counters are scratch that every test leaves at
// zero.
#include "player/display/s_object.h"

#include "player/core/core_player.h"
#include "player/display/render_transform.h"
#include "render/geom/quad_curve.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"

namespace {

// Crossings of the ray from p towards +x with the edge; only edges whose
// rows (top included, bottom excluded) hold p count.
std::int32_t edgeRayCrossings(const REdge& e, const SPOINT& p) {
  if (p.y < e.y1 || p.y >= e.y2) return 0;
  const QuadCurve c{e.x1, e.y1, e.cx, e.cy, e.x2, e.y2, e.isLine};
  return curveCrossings(c, p, 0) & 1;
}

void clearCounters(RColor* colours) {
  for (RColor* c = colours; c != nullptr; c = c->m_next) c->m_inside = 0;
}

void transformFor(const SObject& object, const RenderTransform& parent, RenderTransform& out) {
  out.copyFrom(parent);
  MATRIX own = object.m_matrix, outer = parent.matrix;
  matrixConcat(own, outer, out.matrix);
  ColorTransform::concat(out.colorTransform, parent.colorTransform, object.extra().colorTransform);
}

}  // namespace

bool SObject::hitTestPoint(const MATRIX& m, const Scale9Mapping* scale9, const SPOINT& p, bool buttonMode) {
  if (buttonMode) return false;  // buttons are tested through their hit-test states
  SRECT bounds;
  rectSetEmpty(bounds);
  computeDeviceBounds(m, bounds);
  if (!rectPointIn(bounds, p)) return false;
  RenderTransform t;
  t.matrix = m;
  buildDrawing(t, scale9, true, false);
  clearCounters(m_colors);
  bool crossed = false;
  for (const REdge* e = m_edges; e != nullptr; e = e->next) {
    if (edgeRayCrossings(*e, p) == 0) continue;
    crossed = true;
    switch (e->fillRule) {
      case kFillRuleEvenOdd:
        if (e->color1 != nullptr) e->color1->m_inside ^= 1;
        break;
      case kFillRuleTwoFills:
        if (e->color1 != nullptr) e->color1->m_inside ^= 1;
        if (e->color2 != nullptr) e->color2->m_inside ^= 1;
        break;
      default:
        if (e->color1 != nullptr) e->color1->m_inside += e->dir;
        break;
    }
  }
  if (!crossed) return false;
  bool hit = false;
  for (RColor* c = m_colors; c != nullptr; c = c->m_next) {
    if (c->m_inside != 0) hit = true;
    c->m_inside = 0;
  }
  return hit;
}

SObject* SObject::hitTestMaskTree(const RenderTransform& parent, const SPOINT& p, bool maskMode, std::int32_t* acc) {
  RenderTransform t;
  transformFor(*this, parent, t);
  buildDrawing(t, nullptr, true, maskMode);
  std::int32_t local = 0;
  std::int32_t& winding = acc != nullptr ? *acc : local;
  if (acc == nullptr && m_thread != nullptr && swfVersion() < 6) {
    winding = hitTestPoint(t.matrix, nullptr, p, false) ? 1 : 0;
  } else {
    for (const REdge* e = m_edges; e != nullptr; e = e->next) {
      if (e->color1 == nullptr || e->color2 != nullptr) continue;
      if (edgeRayCrossings(*e, p) != 0) winding += e->dir;
    }
    for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
      child->hitTestMaskTree(t, p, true, &winding);
    }
  }
  t.freeLayerRecords();
  if (maskMode) return winding != 0 ? this : nullptr;
  if (winding != 0) return m_nextSibling;
  SObject* s = m_nextSibling;
  while (s != nullptr && s->m_depth <= m_extra->clipDepth) s = s->m_nextSibling;
  return s;
}

SObject* SObject::findObjectAt(const RenderTransform& parent, const SPOINT& p) {
  return findObjectsAt(parent, p, false, nullptr);
}

SObject* SObject::findObjectsAt(const RenderTransform& parent, const SPOINT& p, bool ignoreVisible,
                                HitObjectCollector* collector) {
  if ((m_flags & kVisible) == 0 && !ignoreVisible) return nullptr;
  if (SObject* mask = m_extra->maskPartner; mask != nullptr && (m_flags & kIsMask) == 0) {
    std::int32_t winding = 0;
    RenderTransform maskParent;
    maskParent.copyFrom(parent);
    mask->hitTestMaskTree(maskParent, p, true, &winding);
    if (winding == 0) return nullptr;
  }
  RenderTransform t;
  transformFor(*this, parent, t);
  // A 3D object and its subtree are searched in its plane.
  SPOINT q = p;
  if (hasMatrix3D() && !mapHitPointInto3D(t, q)) {
    t.freeLayerRecords();
    return nullptr;
  }
  SObject* hit = nullptr;
  if (hitTestPoint(t.matrix, nullptr, q, false)) {
    hit = this;
    if (Vxgc::RCObject* displayObject = getDisplayObject(); collector != nullptr && displayObject != nullptr) {
      collector->add(displayObject);
    }
  }
  for (SObject* child = m_firstChild; child != nullptr;) {
    if (child->m_extra->clipDepth != 0) {
      // A mask decides whether the siblings it covers are searched.
      std::int32_t winding = 0;
      child->hitTestMaskTree(t, q, true, &winding);
      SObject* s = child->m_nextSibling;
      const std::int32_t depth = child->m_extra->clipDepth;
      for (; s != nullptr && s->m_depth <= depth; s = s->m_nextSibling) {
        if (winding == 0) continue;
        if (SObject* found = s->findObjectsAt(t, q, ignoreVisible, collector)) hit = found;
      }
      child = s;
      continue;
    }
    if ((child->m_flags & kIsMask) == 0) {
      if (SObject* found = child->findObjectsAt(t, q, ignoreVisible, collector)) hit = found;
    }
    child = child->m_nextSibling;
  }
  t.freeLayerRecords();
  return hit;
}
