// player/display/s_object_hit_test.cpp: whether a device point lies on an
// object's drawing, by the fill rules of its edges; which objects of a tree
// lie under a point, honouring masks; and which interactive object receives
// the mouse there, honouring masks, buttons' hit-test states, text fields
// and the script's mouse-enabled and mouse-children switches. Drawings are
// built for geometry only; the fills' winding counters are scratch that
// every test leaves at zero.
#include "player/display/s_object.h"

#include <initializer_list>

#include "player/core/core_player.h"
#include "player/display/button_records.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/render_transform.h"
#include "player/display/scale9_mapping.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/geom/quad_curve.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"

namespace {

// The older script model's button events (press .. drag out).
constexpr std::uint32_t kHitButtonEventMask = 0x3FC00;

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

// The transform of an object with its layers freed on every path.
struct HitTestTransform {
  HitTestTransform(const SObject& object, const RenderTransform& parent) { transformFor(object, parent, t); }
  explicit HitTestTransform(const MATRIX& m) { t.matrix = m; }
  ~HitTestTransform() { t.freeLayerRecords(); }
  HitTestTransform(const HitTestTransform&) = delete;
  HitTestTransform& operator=(const HitTestTransform&) = delete;
  RenderTransform t;
};

// A 3D object maps the device point through its projection before its
// drawing is tested; false when the point has no place on its plane. Objects
// without a 3D matrix keep the point.
bool hitPointThroughProjection(SObject& object, RenderTransform& t, SPOINT& p) {
  return !object.hasMatrix3D() || object.mapHitPointInto3D(t, p);
}

// Adds the winding of the fills (without a second fill) of o's drawing under
// its own transform t, and of its subtree's, at p. With grids the drawings
// are tested through the scaling grids they are rendered through (scale9 is
// o's); masks are drawn without.
void hitAddSubtreeWinding(SObject& o, const RenderTransform& t, const Scale9Mapping* scale9, bool withGrids,
                          const SPOINT& p, bool fillsOnly, std::int32_t& winding) {
  o.buildDrawing(t, scale9, true, fillsOnly);
  for (const REdge* e = o.m_edges; e != nullptr; e = e->next) {
    if (e->color1 == nullptr || e->color2 != nullptr) continue;
    if (edgeRayCrossings(*e, p) != 0) winding += e->dir;
  }
  for (SObject* child = o.firstChild(); child != nullptr; child = child->nextSibling()) {
    HitTestTransform ct(*child, t);
    Scale9Mapping grid;
    const Scale9Mapping* mapping = withGrids ? SObject::getScale9Mapping(*child, t, grid, scale9) : nullptr;
    hitAddSubtreeWinding(*child, ct.t, mapping, withGrids, p, true, winding);
  }
}

// p lies in the mask child's fills (t is the transform of the mask's parent).
bool hitMaskHoldsPoint(SObject& mask, const RenderTransform& t, const SPOINT& p) {
  std::int32_t winding = 0;
  mask.hitTestMaskTree(t, p, true, &winding);
  return winding != 0;
}

// p lies in the script mask of o, when o has one (and is no mask itself).
bool hitScriptMaskAdmits(SObject& o, const RenderTransform& parent, const SPOINT& p) {
  SObject* mask = o.extra().maskPartner;
  if (mask == nullptr || (o.m_flags & SObject::kIsMask) != 0) return true;
  RenderTransform maskParent;
  SObject::scriptMaskParentTransform(o, *mask, parent, maskParent);
  return hitMaskHoldsPoint(*mask, maskParent, p);
}

// Searches the children of o (t is o's transform) in depth order: search
// (child, inMaskRange) is called for every child outside a mask range; the
// range of a mask that holds p is searched, then searched once more with
// inMaskRange set, before the siblings above it (so a later hit still means
// a higher object); a range whose mask misses p is skipped. Mask children
// (a clip depth, or a script mask) are not searched themselves.
template <typename Search>
void hitSearchChildrenThroughMasks(SObject& o, const RenderTransform& t, const SPOINT& p, Search&& search) {
  for (SObject* child = o.firstChild(); child != nullptr;) {
    const std::int32_t clipDepth = child->extra().clipDepth;
    if (clipDepth == 0) {
      if ((child->m_flags & SObject::kIsMask) == 0) search(*child, false);
      child = child->nextSibling();
      continue;
    }
    SObject* rangeEnd = child->nextSibling();
    while (rangeEnd != nullptr && rangeEnd->m_depth <= clipDepth) rangeEnd = rangeEnd->nextSibling();
    if (hitMaskHoldsPoint(*child, t, p)) {
      for (const bool inMaskRange : {false, true}) {
        for (SObject* s = child->nextSibling(); s != rangeEnd; s = s->nextSibling()) search(*s, inMaskRange);
      }
    }
    child = rangeEnd;
  }
}

std::uint32_t hitInteractionFlags(SObject* object) {
  if (object == nullptr) return DisplayObjectHooks::kMouseEnabled | DisplayObjectHooks::kMouseChildren;
  return displayObjectHooks(object->player()).interactionFlags(*object);
}

// The object's parent and the stage root let the mouse reach their children.
bool hitMouseChildrenAllowed(SObject& o) {
  const DisplayList* displayList = o.getDisplayList();
  SObject* root = displayList != nullptr ? displayList->root() : nullptr;
  return (hitInteractionFlags(o.parent()) & DisplayObjectHooks::kMouseChildren) != 0 &&
         (hitInteractionFlags(root) & DisplayObjectHooks::kMouseChildren) != 0;
}

bool hitMouseEnabled(SObject& o) { return (hitInteractionFlags(&o) & DisplayObjectHooks::kMouseEnabled) != 0; }

// p lies in the field's bounds (after automatic sizing) under m; a singular
// m gives no hit.
bool hitFieldHoldsPoint(SObject& o, const MATRIX& m, const SPOINT& p) {
  MATRIX inverse;
  if (!matrixInvert(m, inverse, o.player().usesSwf8Rules())) return false;
  SPOINT local;
  matrixTransformPoint(inverse, p, local);
  SRECT bounds;
  rectSetEmpty(bounds);
  if (o.m_characterType == kCharTextLine) {
    o.getTextLineBounds(bounds);
  } else {
    o.getLocalBounds(true, bounds);
  }
  return !rectIsEmpty(bounds) && rectPointIn(bounds, local);
}

}  // namespace

bool SObject::actsAsButton() {
  if ((m_characterType != kCharSprite && m_characterType != kCharScriptSprite) || m_thread == nullptr) return false;
  if (getDisplayObject() != nullptr) return displayObjectHooks(*m_player).spriteButtonMode(*this);
  const ScriptPlayer* movie = m_thread->m_player;
  if (movie == nullptr || movie->m_isActionScript3) return false;
  return m_thread->host().clipHandlesEvent(*m_thread, kHitButtonEventMask);
}

bool SObject::isInsideButton() const {
  SObject* parent = m_parent;
  if (parent == nullptr) return false;
  return parent->m_characterType == kCharButton || displayObjectHooks(*m_player).isSimpleButton(*parent);
}

bool SObject::hitTestPoint(const MATRIX& m, const Scale9Mapping* scale9, const SPOINT& p, bool buttonMode) {
  if (m_characterType == kCharEditText || m_characterType == kCharTextLine) return hitFieldHoldsPoint(*this, m, p);
  if (buttonMode) {
    if (!actsAsButton()) return false;
    HitTestTransform own(m);
    std::int32_t winding = 0;
    hitAddSubtreeWinding(*this, own.t, scale9, true, p, true, winding);
    return winding != 0;
  }
  // Through a scaling grid the drawing can lie past its plain bounds: the
  // edges decide alone.
  if (scale9 == nullptr) {
    SRECT bounds;
    rectSetEmpty(bounds);
    computeDeviceBounds(m, bounds);
    if (!rectPointIn(bounds, p)) return false;
  }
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
  HitTestTransform own(*this, parent);
  std::int32_t local = 0;
  std::int32_t& winding = acc != nullptr ? *acc : local;
  if (acc == nullptr && m_thread != nullptr && swfVersion() < 6) {
    winding = hitTestPoint(own.t.matrix, nullptr, p, false) ? 1 : 0;
  } else {
    hitAddSubtreeWinding(*this, own.t, nullptr, false, p, maskMode, winding);
  }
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
                                HitObjectCollector* collector, bool maskHit, const Scale9Mapping* scale9) {
  if ((m_flags & kVisible) == 0 && !ignoreVisible) return nullptr;
  if (!hitScriptMaskAdmits(*this, parent, p)) return nullptr;
  HitTestTransform own(*this, parent);
  SPOINT point = p;
  if (!hitPointThroughProjection(*this, own.t, point)) return nullptr;
  if (!scrollRectAdmits(own.t.matrix, point)) return nullptr;
  // Drawings are tested where a scaling grid puts them, as they are drawn.
  Scale9Mapping grid;
  const Scale9Mapping* mapping = getScale9Mapping(*this, parent, grid, scale9);
  SObject* hit = nullptr;
  if (hitTestPoint(own.t.matrix, mapping, point, maskHit)) {
    hit = this;
    if (Vxgc::RCObject* displayObject = getDisplayObject(); collector != nullptr && displayObject != nullptr) {
      collector->add(displayObject);
    }
  }
  hitSearchChildrenThroughMasks(*this, own.t, point, [&](SObject& child, bool inMaskRange) {
    if (SObject* found = child.findObjectsAt(own.t, point, ignoreVisible, collector, maskHit || inMaskRange, mapping)) {
      hit = found;
    }
  });
  return hit;
}

void SObject::findMouseTarget(const RenderTransform& parent, const SPOINT& p, bool inMask, SObject*& target,
                              const Scale9Mapping* scale9) {
  if (m_player->pollDoActions() != 0) return;
  if ((m_flags & kVisible) == 0) return;
  if (!hitScriptMaskAdmits(*this, parent, p)) return;
  if (m_flags & kIsMask) inMask = true;
  HitTestTransform own(*this, parent);
  SPOINT point = p;
  if (!hitPointThroughProjection(*this, own.t, point)) return;
  if (!scrollRectAdmits(own.t.matrix, point)) return;
  const RenderTransform& t = own.t;
  Scale9Mapping grid;
  const Scale9Mapping* mapping = getScale9Mapping(*this, parent, grid, scale9);
  const bool script3 = (m_flags & kActionScript3) != 0;
  DisplayObjectHooks& hooks = displayObjectHooks(*m_player);
  // Searches the children; the topmost target found wins. True when one was.
  const auto searchChildren = [&]() {
    SObject* found = nullptr;
    hitSearchChildrenThroughMasks(*this, t, point, [&](SObject& child, bool inMaskRange) {
      child.findMouseTarget(t, point, inMask || inMaskRange, found, mapping);
    });
    if (found != nullptr) target = found;
    return found != nullptr;
  };
  // The object is hit as a whole: its hit area's subtree (placed where the
  // hit area is) or its own.
  const auto hitAsWhole = [&]() {
    if (SObject* area = hooks.hitAreaObject(*this); area != nullptr && area != this) {
      MATRIX chain;
      matrixSetIdentity(chain, m_player->usesSwf8Rules());
      if (area->parent() == nullptr || !area->parent()->concatParentTransforms(chain, nullptr)) return false;
      HitTestTransform areaParent(chain);
      return area->findObjectsAt(areaParent.t, point, true, nullptr, inMask) != nullptr;
    }
    return findObjectsAt(parent, p, false, nullptr, inMask, scale9) != nullptr;
  };

  switch (m_characterType) {
    case kCharEditText:
      if (script3 && (!hitMouseEnabled(*this) || !hitMouseChildrenAllowed(*this) || isInsideButton())) return;
      if (hitFieldHoldsPoint(*this, t.matrix, point)) target = this;
      return;
    case kCharTextLine:
      if (findObjectsAt(parent, p, false, nullptr, inMask, scale9) != nullptr) target = this;
      return;
    case kCharButton:
      if (script3) {
        if (!hitMouseEnabled(*this) || !hitMouseChildrenAllowed(*this)) return;
        SObject* hitState = hooks.buttonStateObject(*this, 4);
        if (hitState != nullptr && hitState->findObjectsAt(t, point, true, nullptr, inMask, mapping) != nullptr) {
          target = this;
        }
        return;
      }
      if (m_character == nullptr) return;
      for (ButtonHitStateObjects records(*this); SObject* record = records.next();) {
        MATRIX m = record->m_matrix, outer = t.matrix;
        matrixConcat(m, outer, m);
        if (record->hitTestPoint(m, nullptr, point, false)) {
          target = this;
          return;
        }
      }
      return;
    case kCharSprite:
    case kCharScriptSprite:
      if (m_thread == nullptr) break;
      if (script3) {
        if (!hitMouseChildrenAllowed(*this) || isInsideButton()) return;
        const std::uint32_t flags = hitInteractionFlags(this);
        if ((flags & DisplayObjectHooks::kMouseChildren) != 0 && searchChildren()) return;
        if ((flags & DisplayObjectHooks::kMouseEnabled) != 0 && m_characterType != kCharScriptSprite && hitAsWhole())
          target = this;
        return;
      }
      if (actsAsButton()) {
        if (hitAsWhole()) target = this;
        return;
      }
      break;
    default:
      break;
  }
  searchChildren();
}
