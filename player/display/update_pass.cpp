// player/display/update_pass.cpp: the update pass before a render. It walks
// the changed part of a tree, recomputes the device bounds of changed
// objects and queues the area each covered before and covers now on the
// dirty list of the surface it draws into. Unchanged subtrees cost one flag
// test at their root; changed objects lose their cached drawings. Objects
// with bitmap surfaces (while the player has any) ask their surface whether
// the cached image must be redrawn and walk their children in the cache's
// units (s_object_surface.cpp).
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"

#include "player/core/core_player.h"
#include "render/surface/sub_disp.h"

namespace {

constexpr std::uint32_t kUpdateChangeBits =
    SObject::kContentChanged | SObject::kTransformChanged | SObject::kBitmapPixelsChanged;
// Every change bit the pass clears: mask 0xF7EBFFFC.
constexpr std::uint32_t kUpdateClearedBits = kUpdateChangeBits | SObject::kDescendantChanged | SObject::kSurfaceRerender;
static_assert(~kUpdateClearedBits == 0xF7EBFFFCu);

}  // namespace

void SObject::updateSubtree(const MATRIX& parentMatrix, std::uint32_t inherited) {
  if (inherited == 0 && !(m_flags & (kUpdateChangeBits | kDescendantChanged))) return;
  const std::uint32_t ownFlags = m_flags;
  MATRIX own = m_matrix, outer = parentMatrix, m;
  matrixConcat(own, outer, m);
  std::uint32_t f = (m_flags & (kUpdateChangeBits | kSurfaceRerender)) | inherited;
  if (!(f & kUpdateChangeBits)) {
    m_flags &= ~(kDescendantChanged | kSurfaceRerender);
  } else {
    // The drawing is in device units under the old transform.
    freeRenderCache();
    if (m_flags & kDrawn) {
      findSurface()->addDirtyRect(m_deviceBounds, true);
      m_flags &= ~kDrawn;
    }
    if (m_parent != nullptr && m_parent->getTargetSurface() != m_surface) setSurface(m_parent->getTargetSurface());
    computeDeviceBounds(m, m_deviceBounds);
    if ((m_flags & kIsMask) || m_extra->clipDepth != 0) f |= kInheritInMask;
    if (!(m_flags & kVisible) && !(f & kInheritInMask)) f |= kInheritInvisible;
    if (!(f & kInheritInvisible)) findSurface()->addDirtyRect(m_deviceBounds, true);
    m_flags &= ~kUpdateClearedBits;
    // A bitmap capture's pass places the field for the bitmap, not for the
    // stage: what the field keeps of its stage update is left alone.
    if (DisplayTextField* field = m_extra->textField; field != nullptr && captureRoot() == nullptr) {
      field->clearUpdateState();
    }
  }
  const bool surfaces = m_player->m_surfacesInUse;
  MATRIX childMatrix = m;
  if (surfaces && !updateSurfaceBeforeChildren(m, ownFlags, f, childMatrix)) return;
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    child->updateSubtree(childMatrix, f);
  }
  if (surfaces) updateSurfaceAfterChildren(f);
}
