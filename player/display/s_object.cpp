// player/display/s_object.cpp: construction, the change protocol
// (invalidate), the cached scale and rotation of the matrix, and the small
// accessors of display objects.
#include "player/display/s_object.h"

#include <cmath>

#include "gc/arm_numeric.h"
#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/core/numeric_utils.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/swf/script_player.h"
#include "render/surface/cached_surface.h"
#include "render/surface/sub_disp.h"

namespace {

SObjectExtra* sharedObjectExtraOf(CorePlayer& player) {
  if (player.m_sharedObjectExtra == nullptr) player.m_sharedObjectExtra = new (player.m_gc) SObjectExtra();
  return player.m_sharedObjectExtra;
}

// The 16.16 angle of (x, y) from two doubles taken as 16.16 values.
std::int32_t sobjectFixedAngle(double y, double x) {
  return fixedAtan2(vmpi::armToInt32(std::floor(y * 65536.0)), vmpi::armToInt32(std::floor(x * 65536.0)), 16, 16);
}

std::int32_t sobjectFixedAngleRounded(double y, double x) {
  return fixedAtan2(vmpi::armToInt32(std::rint(y * 65536.0)), vmpi::armToInt32(std::rint(x * 65536.0)), 16, 16);
}

}  // namespace

SObjectExtra::SObjectExtra() { rectSetEmpty(scalingGrid); }

const char* blendModeName(std::uint32_t mode) {
  static constexpr const char* kNames[] = {"opaque", "normal",     "layer", "multiply", "screen",
                                           "lighten", "darken",    "difference", "add", "subtract",
                                           "invert", "alpha",      "erase", "overlay", "hardlight"};
  return mode < std::size(kNames) ? kNames[mode] : nullptr;
}

DisplayObjectHooks& displayObjectHooks(CorePlayer& player) {
  // Stateless: the defaults do nothing.
  static DisplayObjectHooks noHooks;
  return player.m_displayObjectHooks != nullptr ? *player.m_displayObjectHooks : noHooks;
}

SObject::SObject(CorePlayer& player)
    : m_player(&player), m_extra(sharedObjectExtraOf(player)), m_childArray(player.m_gc) {
  m_matrix._fixed = {0, 0, 0, 0};
  rectSetEmpty(m_deviceBounds);
}

bool SObject::hasPrivateExtra() const { return m_extra.get() != m_player->m_sharedObjectExtra; }

DisplayList* SObject::getDisplayList() const { return m_surface != nullptr ? m_surface->m_owner : nullptr; }

SubDisp* SObject::findSurface() {
  if (m_surface == nullptr) setSurface(new SubDisp(1, nullptr, m_player));
  return m_surface;
}

void SObject::setSurface(SubDisp* surface) { VuzuverUZ::storeCounted(m_surface, surface); }

Vxgc::RCObject* SObject::getDisplayObject() const {
  if (m_flags & kWeakDisplayObject) {
    auto* weak = static_cast<Vxgc::GCWeakRef*>(m_displayObject);
    return weak != nullptr ? weak->get<Vxgc::RCObject>() : nullptr;
  }
  return static_cast<Vxgc::RCObject*>(m_displayObject);
}

void SObject::setDisplayObject(Vxgc::RCObject* displayObject) {
  // A weak reference is not counted: drop it without a release.
  if (m_flags & kWeakDisplayObject) m_displayObject = nullptr;
  Vxgc::GC::writeBarrierRC(&m_displayObject, displayObject);
}

void SObject::setInitObject(ScriptObjectBase* object) { Vxgc::GC::writeBarrierRC(&m_initObject, object); }

void SObject::applyInitObject() {
  ScriptObjectBase* init = m_initObject;
  if (init == nullptr) return;
  // Taken before the copy, so that script it runs finds nothing pending
  // (no second copy) and the object's destruction releases nothing twice.
  init->incrementRef();
  setInitObject(nullptr);
  OlderScriptModel* model = m_player->model();
  if (model != nullptr && m_thread != nullptr && m_thread->rootObject() == this)
    model->copyInitObject(*m_player, m_thread, init);
  init->decrementRef();
}

std::int32_t SObject::swfVersion() const {
  if (m_thread == nullptr || m_thread->m_player == nullptr) return 10;
  return m_thread->m_player->swfVersion();
}

void SObject::setThread(ScriptThread* thread) {
  ScriptThread* old = m_thread;
  const bool oldCounted = m_threadCounted;
  m_thread = thread;
  m_threadCounted = thread != nullptr && !thread->isMovieTimeline();
  if (m_threadCounted) thread->retainObjectRef();
  if (oldCounted) old->releaseObjectRef();
  if (thread == nullptr) return;
  if (thread->m_player != nullptr && thread->m_player->m_isActionScript3) {
    m_flags |= kActionScript3;
  } else {
    m_flags &= ~kActionScript3;
  }
}

bool SObject::isDescendantOf(const SObject* other) const {
  for (const SObject* p = this; p != nullptr; p = p->m_parent) {
    if (p == other) return true;
  }
  return false;
}

void SObject::setName(const ScriptAtom& name) {
  if (m_name.get().word() != name.word()) m_name.set(this, name);
}

void SObject::setMatrix(const MATRIX& m) {
  m_matrix = m;
  if (swfVersion() <= 8) return;
  matrixToFloat(m_matrix);
  m_rotation = 0;
  m_rotationFixed = 0;
  m_skewFixed = 0;
  m_xScale = 100.0;
  m_yScale = 100.0;
  const float a = m_matrix._fp.a, b = m_matrix._fp.b, c = m_matrix._fp.c, d = m_matrix._fp.d;
  if (b == 0 && c == 0 && d == 1.0f) {
    m_xScale = a * 100.0f;
    return;
  }
  if (a == 1.0f && b == 0 && c == 0) {
    m_yScale = d * 100.0f;
    return;
  }
  double cc = c, dd = d;
  m_xScale = std::sqrt(double(a) * a + double(b) * b) * 100.0;
  m_yScale = std::sqrt(cc * cc + dd * dd) * 100.0;
  if (double(a) * d - double(b) * c < 0) {
    m_yScale = -m_yScale;
    cc = -cc;
    dd = -dd;
  }
  m_rotation = std::atan2(double(b), double(a)) * 180.0 / M_PI;
  m_rotationFixed = sobjectFixedAngle(b, a);
  m_skewFixed = sobjectFixedAngle(-cc, dd);
}

void SObject::updateScaleCache() {
  if (m_player->usesSwf8Rules()) {
    matrixToFloat(m_matrix);
    const double a = m_matrix._fp.a, b = m_matrix._fp.b, c = m_matrix._fp.c, d = m_matrix._fp.d;
    m_xScale = std::sqrt(a * a + b * b) * 100.0;
    m_yScale = std::sqrt(c * c + d * d) * 100.0;
    m_rotationFixed = sobjectFixedAngleRounded(b, a);
    m_skewFixed = sobjectFixedAngleRounded(-c, d);
  } else {
    matrixToFixed(m_matrix);
    const MatrixFixedFactors& f = m_matrix._fixed;
    m_xScale = vectorLength({f.a, f.b}) * 100.0 / 65536.0;
    m_yScale = vectorLength({f.c, f.d}) * 100.0 / 65536.0;
    m_rotationFixed = fixedAtan2(f.b, f.a, 16, 16);
    m_skewFixed = fixedAtan2(wrapSub(0, f.c), f.d, 16, 16);
  }
  m_rotation = m_rotationFixed / 65536.0;
}

void SObject::invalidate(std::uint32_t bits, bool* textChanged) {
  if (textChanged != nullptr) *textChanged = false;
  if (DisplayTextField* field = m_extra->textField) {
    if (!((m_flags & (kContentChanged | kTransformChanged)) != 0 && swfVersion() <= 6)) {
      field->checkScrollChanged(bits, textChanged);
    }
    field->dropDeviceTextCache();
  }
  if (m_surface != nullptr) m_surface->m_redraw = true;
  if (DisplayList* displayList = getDisplayList()) displayList->markNeedsUpdate();
  m_flags |= bits;
  propagateDescendantChanged();
  m_flags |= bits;
}

namespace {

// The cached partners whose walks are under way, innermost first. A mask
// above its own cached partner (or two such pairs, each inside the other's
// mask) leads a walk back to the partner it came from: off the stage no mark
// stops it, so a partner under way is not walked again.
struct PartnerWalk {
  const SObject* partner;
  const PartnerWalk* outer;
};

void markChangedAbove(SObject& from, const PartnerWalk* outer) {
  // Off every stage no update pass clears the marks: the walk goes on past
  // them, so that each change reaches the masks above it.
  const bool offStage = from.getDisplayList() == nullptr;
  // A marked object under a marked parent was walked from already; one
  // marked off the stage and placed under a new parent was not walked up
  // from there.
  const SObject* parent = from.parent();
  if ((from.m_flags & SObject::kDescendantChanged) && !offStage &&
      (parent == nullptr || (parent->m_flags & SObject::kDescendantChanged))) {
    return;
  }
  for (SObject* p = &from; p != nullptr; p = p->parent()) {
    if (p != &from) {
      if ((p->m_flags & SObject::kDescendantChanged) && !offStage) return;
      p->m_flags |= SObject::kDescendantChanged;
    }
    SObject* partner = p->extra().maskPartner;
    if (!(p->m_flags & SObject::kIsMask) || partner == nullptr) continue;
    if (partner->extra().bitmapSurface != nullptr) {
      // A mask drawn through its partner's cached bitmap changes that bitmap:
      // the cache is drawn again (off the stage, the partner's stage learns
      // of it here).
      partner->m_flags |= SObject::kContentChanged;
      partner->drawSurface()->m_flags |= coreplayer::Surface::kRedrawRequested;
      if (DisplayList* partnerStage = partner->getDisplayList()) partnerStage->markNeedsUpdate();
      bool underWay = false;
      for (const PartnerWalk* walk = outer; walk != nullptr && !underWay; walk = walk->outer) {
        underWay = walk->partner == partner;
      }
      if (underWay || from.player().pollDoActions() != 0) continue;
      const PartnerWalk walk{partner, outer};
      markChangedAbove(*partner, &walk);
    } else if (DisplayList* partnerStage = partner->getDisplayList();
               partnerStage != nullptr &&
               (partnerStage != p->getDisplayList() || partner->surface() != partnerStage->mainSurface() ||
                p->surface() != partner->surface()) &&
               !(partner->m_flags & SObject::kContentChanged)) {
      // A mask off its partner's stage dirties nothing there, nor in the
      // cache the partner is drawn into, nor from a cache of its own: the
      // partner is drawn again wherever the changed mask lets it show.
      partner->invalidate(SObject::kContentChanged);
    }
  }
}

}  // namespace

void SObject::propagateDescendantChanged() { markChangedAbove(*this, nullptr); }
