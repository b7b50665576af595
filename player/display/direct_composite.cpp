// player/display/direct_composite.cpp: the planning walk over a display tree
// that decides whether a GPU canvas can composite it directly. Each object
// is marked kDirectComposite while it and its subtree can be, and
// kDirectCompositeChildren while its children can be drawn with the
// object's combined colour transform (no child needs a transform or blend
// of its own).
#include "player/display/direct_composite.h"

#include "player/display/s_object.h"
#include "render/gpu/canvas.h"

namespace {

// Blend modes the GPU never composites directly: subtract, invert, alpha,
// erase and shader.
bool planBlendNeedsSoftware(std::int32_t mode) { return (mode >= 9 && mode <= 12) || mode == 15; }

// Normal drawing: none (0) or normal (1).
bool planBlendIsNormal(std::int32_t mode) { return mode < 2; }

}  // namespace

bool GpuDirectCompositeVisitor::canDrawDirect(SObject&, std::int32_t blendMode, const ColorTransform& transform) {
  return m_compositor->canBlend(&transform, blendMode);
}

bool SObject::planDirectComposite(bool& childFlag, DirectCompositeVisitor& visitor, const ColorTransform& inherited) {
  childFlag = false;
  m_flags = (m_flags | kDirectComposite) & ~kDirectCompositeChildren;
  const SObjectExtra& extra = *m_extra;
  if (extra.clipDepth != 0) {
    m_flags &= ~kDirectComposite;
    return false;
  }
  if ((m_flags & kVisible) == 0) return true;
  if (extra.maskPartner != nullptr) {
    // Only a mask drawn through its own surface stays out of the way.
    if (usesSurface() && (m_flags & kIsMask) != 0) return true;
    m_flags &= ~kDirectComposite;
    return false;
  }
  const std::int32_t blendMode = extra.blendMode;
  if (planBlendNeedsSoftware(blendMode) || (!planBlendIsNormal(blendMode) && hasMatrix3D())) {
    m_flags &= ~kDirectComposite;
    return false;
  }
  ColorTransform combined;
  ColorTransform::concat(combined, inherited, extra.colorTransform);
  m_flags |= kDirectCompositeChildren;
  bool result = true;
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    bool childOwn = false;
    if (!child->planDirectComposite(childOwn, visitor, combined)) {
      m_flags &= ~kDirectComposite;
      result = false;
    }
    if (childOwn || !planBlendIsNormal(child->m_extra->blendMode)) m_flags &= ~kDirectCompositeChildren;
  }
  const bool combinedApplies = planBlendIsNormal(blendMode) || (m_flags & kDirectCompositeChildren) != 0;
  if (!combinedApplies) childFlag = true;
  if (!visitor.canDrawDirect(*this, blendMode, combinedApplies ? combined : extra.colorTransform)) {
    m_flags &= ~kDirectComposite;
    return false;
  }
  return result;
}
