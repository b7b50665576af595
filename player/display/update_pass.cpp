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
#include "player/display/display_list.h"
#include "player/display/drawing_builder.h"
#include "player/display/render_transform.h"
#include "render/raster/rasterizer.h"
#include "render/surface/sub_disp.h"

namespace {

constexpr std::uint32_t kUpdateChangeBits =
    SObject::kContentChanged | SObject::kTransformChanged | SObject::kBitmapPixelsChanged;
// Every change bit the pass clears: mask 0xF7EBFFFC.
constexpr std::uint32_t kUpdateClearedBits = kUpdateChangeBits | SObject::kDescendantChanged | SObject::kSurfaceRerender;
static_assert(~kUpdateClearedBits == 0xF7EBFFFCu);

}  // namespace

bool SObject::contentChangeStaysInInk(const MATRIX& m, std::uint32_t f, std::uint32_t inherited,
                                      ColorTransform& colour) {
  DisplayTextField* field = m_extra->textField;
  if (field == nullptr || !field->stageInkKnown || m_characterType != kCharEditText) return false;
  if (inherited != 0 || (f & kUpdateChangeBits) != kContentChanged) return false;
  if ((m_flags & kDrawn) == 0 || !drawingMatrixSame(field->stageInkMatrix, m)) return false;
  return drawsOnStageAsBuiltHere(colour);
}

bool SObject::drawsOnStageAsBuiltHere(ColorTransform& colour) {
  DisplayTextField* field = m_extra->textField;
  if (field == nullptr || m_characterType != kCharEditText || !field->paintsOnlyItsDrawing()) return false;
  if ((m_flags & kVisible) == 0 || (m_flags & kIsMask) != 0) return false;
  const SObjectExtra& extra = *m_extra;
  if (extra.clipDepth != 0 || extra.maskPartner != nullptr || !rectIsEmpty(extra.scalingGrid)) return false;
  if (captureRoot() != nullptr || usesSurface() || hasMatrix3D() || findAncestor3D() != nullptr) return false;
  DisplayList* displayList = getDisplayList();
  if (displayList == nullptr || m_surface != displayList->mainSurface() || findSurface() != m_surface) return false;
  if (m_parent != nullptr && m_parent->getTargetSurface() != m_surface) return false;
  // The rasteriser takes the stage's antialias factor as a pass starts: a
  // drawing built before the first pass, or before a pass under a new
  // factor, would be in other units.
  if (displayList->stageRasterizer()->m_antialias != displayList->antialias()) return false;
  // The colour transform the render carries down from the stage: a blended
  // group moves it onto a layer, so only chains without one are followed.
  const SObject* top = this;
  for (; top->m_parent != nullptr; top = top->m_parent) {
    if (top->m_extra->blendMode > SObjectExtra::kBlendNormal) return false;
  }
  if (top != displayList->root() || top->m_extra->blendMode > SObjectExtra::kBlendNormal) return false;
  // Concatenated from the stage down, in the render's order.
  const auto down = [](const auto& self, const SObject& o, ColorTransform& out) -> void {
    if (o.m_parent != nullptr) self(self, *o.m_parent, out);
    ColorTransform::concat(out, out, o.m_extra->colorTransform);
  };
  colour = displayList->stageTransform().colorTransform;
  down(down, *this, colour);
  // Fully transparent, the render draws nothing and leaves the drawing.
  return !(colour.flags != 0 && colour.aa == 0 && colour.ab == 0);
}

void SObject::buildStageDrawing(const MATRIX& m, const ColorTransform& colour) {
  RenderTransform t;
  t.matrix = m;
  t.colorTransform = colour;
  buildDrawing(t, nullptr, false, false);
}

void SObject::queueInkRepaint(const MATRIX& m, const ColorTransform& colour) {
  DisplayTextField& field = *m_extra->textField;
  SubDisp* surface = findSurface();
  buildStageDrawing(m, colour);
  SRECT now;
  rectSetEmpty(now);
  if (m_player->hasCorruptContent()) {
    now = m_deviceBounds;
  } else if (m_colors != nullptr) {
    uniteEdgeBounds(m_edges, nullptr, now);
  }
  if (!rectIsEmpty(field.stageInk)) surface->addDirtyRect(field.stageInk, true);
  if (!rectIsEmpty(now)) surface->addDirtyRect(now, true);
  // The next change that moves or hides the field repaints its device
  // bounds: they hold every pixel this drawing paints.
  if (!rectIsEmpty(now)) rectUnion(m_deviceBounds, now, m_deviceBounds);
}

void SObject::redrawPartnerOfMovedMask() {
  SObject* partner = m_extra->maskPartner;
  if (partner == nullptr || (partner->m_flags & kContentChanged)) return;
  DisplayList* displayList = partner->getDisplayList();
  if (displayList == nullptr) return;
  // Drawn directly on the stage with its mask, the partner is repainted in
  // the areas the mask covered and covers; drawn into a cache, the cache
  // holds it as the mask cut it where it lay, and a mask in a cache queues
  // its areas there. A mask inside its partner moves with it. The mask's
  // areas go where it draws now: into a cache its parent started this frame
  // (the pass gives the mask that surface only after this), not the stage.
  const bool cached = partner->usesSurface();
  const SubDisp* drawnInto = m_parent != nullptr ? m_parent->getTargetSurface() : m_surface;
  if (!cached && partner->m_surface == displayList->mainSurface() && drawnInto == partner->m_surface) return;
  // A mask inside its partner moves with it, unless it is drawn into a
  // cache between them, which can move on its own: the mask queues its
  // areas in that cache, which shows them nowhere while it is hidden.
  if (isDescendantOf(partner) && (drawnInto == partner->m_surface || drawnInto == partner->getTargetSurface())) return;
  if (cached) partner->drawSurface()->m_flags |= coreplayer::Surface::kRedrawRequested;
  partner->invalidate(kContentChanged);
  displayList->markPartnerChangedInPass();
}

void SObject::updateSubtree(const MATRIX& parentMatrix, std::uint32_t inherited) {
  if ((inherited & ~kInheritMaskAbove) == 0 && !(m_flags & (kUpdateChangeBits | kDescendantChanged))) return;
  if ((m_flags & kIsMask) && (inherited & (kTransformChanged | kContentChanged))) redrawPartnerOfMovedMask();
  const std::uint32_t ownFlags = m_flags;
  MATRIX own = m_matrix, outer = parentMatrix, m;
  matrixConcat(own, outer, m);
  std::uint32_t f = (m_flags & (kUpdateChangeBits | kSurfaceRerender)) | inherited;
  if (!(f & kUpdateChangeBits)) {
    m_flags &= ~(kDescendantChanged | kSurfaceRerender);
  } else {
    ColorTransform inkColour;
    const bool inkOnly = contentChangeStaysInInk(m, f, inherited & ~kInheritMaskAbove, inkColour);
    // The drawing is in device units under the old transform.
    freeRenderCache();
    if ((m_flags & kDrawn) && !inkOnly) {
      findSurface()->addDirtyRect(m_deviceBounds, true);
      m_flags &= ~kDrawn;
    }
    if (m_parent != nullptr && m_parent->getTargetSurface() != m_surface) setSurface(m_parent->getTargetSurface());
    computeDeviceBounds(m, m_deviceBounds);
    // Drawn through a scroll window or over an opaque background, the
    // object shows there: that is the area repainted when it changes.
    uniteSurfaceLayerBounds(m, m_deviceBounds);
    // A script mask is drawn whatever its ancestors' visibility; in a mask,
    // invisible parts are drawn too.
    if ((m_flags & kIsMask) && !(f & kInheritLeaving)) f &= ~kInheritInvisible;
    if ((m_flags & kIsMask) || m_extra->clipDepth != 0) f |= kInheritInMask;
    // An ancestor mask that did not change set no kInheritInMask.
    if (!(m_flags & kVisible) && (f & (kInheritInMask | kInheritInvisible | kInheritMaskAbove)) == kInheritMaskAbove) {
      f |= kInheritInMask;
    }
    if (!(m_flags & kVisible) && !(f & kInheritInMask)) f |= kInheritInvisible;
    const bool queueBox = !(f & kInheritInvisible) && !inkOnly;
    m_flags &= ~kUpdateClearedBits;
    // A bitmap capture's pass places the field for the bitmap, not for the
    // stage: what the field keeps of its stage update is left alone.
    if (DisplayTextField* field = m_extra->textField; field != nullptr && captureRoot() == nullptr) {
      field->clearUpdateState();
    }
    if (queueBox) {
      // A field's glyphs may reach past its box (a line taller than the
      // box, a box made smaller than the area its glyphs are cut to): its
      // drawing is built now, under the transform the render uses and kept
      // for it, and the area queued holds every pixel the render paints.
      ColorTransform colour;
      if ((f & kInheritInMask) == 0 && drawsOnStageAsBuiltHere(colour)) {
        buildStageDrawing(m, colour);
        if (m_colors != nullptr) uniteEdgeBounds(m_edges, nullptr, m_deviceBounds);
      }
      findSurface()->addDirtyRect(m_deviceBounds, true);
    }
    if (inkOnly) queueInkRepaint(m, inkColour);
  }
  if ((m_flags & kIsMask) || m_extra->clipDepth != 0) f |= kInheritMaskAbove;
  // A cache holding a mask of an object drawn outside it moves the cut
  // when it moves.
  if (SObject* partner = m_extra->maskPartner; partner != nullptr && (m_flags & kIsMask) && partner->m_surface != m_surface) {
    coreplayer::Surface::markHoldsMaskedFromOutside(m_surface, partner->m_surface);
  }
  const bool surfaces = m_player->m_surfacesInUse;
  MATRIX childMatrix = m;
  if (surfaces && !updateSurfaceBeforeChildren(m, ownFlags, inherited, f, childMatrix)) return;
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    child->updateSubtree(childMatrix, f);
  }
  if (surfaces) updateSurfaceAfterChildren(f);
}
