// player/display/s_object_render.cpp: the render pass over a display tree:
// each object's drawing handed to the rasteriser in painter's order, the
// transform and blend layers carried down, and masks clipping the siblings
// they cover.
#include "player/display/s_object.h"

#include <cstdint>

#include "player/core/core_player.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/display_list.h"
#include "player/display/drawing_builder.h"
#include "player/display/edge_builder.h"
#include "player/display/render_transform.h"
#include "player/display/scale9_mapping.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"
#include "render/surface/cached_surface.h"

namespace {

// The clip fill of a mask nested in no other.
RColor* outermostClip(RColor* clip) { return clip != nullptr ? clip : RColor::clipChainEnd(); }

// The fills need their pixel caches for this target before they paint.
void attachDrawing(SObject& object, RRasterizer& raster, RColor* clip, const RenderTransform& t) {
  if (object.m_colors == nullptr || object.m_edges == nullptr) return;
  for (RColor* c = object.m_colors; c != nullptr; c = c->m_next) c->buildCache();
  raster.attachColors(object.m_edges, object.m_colors, clip, t.hasLayers() ? &t.layers : nullptr);
}

bool isFullyTransparent(const ColorTransform& cx) { return cx.flags != 0 && cx.aa == 0 && cx.ab == 0; }

// The rectangle the edges reach (one unit of slack on every side); empty
// without edges.
SRECT maskEdgeBounds(const REdge* edges) {
  SRECT r;
  rectSetEmpty(r);
  uniteEdgeBounds(edges, nullptr, r);
  rectInflate(1, r);
  return r;
}

// The parent's device matrix of object as the stage renders it; false when
// object is not on a stage.
bool parentStageMatrix(SObject& object, MATRIX& out) {
  matrixSetIdentity(out, object.m_player->usesSwf8Rules());
  return object.m_parent != nullptr && object.m_parent->concatParentTransforms(out, nullptr);
}

}  // namespace

// Moved by however far the object's parent is drawn from its own stage place
// (a surface draws its content at its own origin).
void SObject::scriptMaskParentTransform(SObject& object, SObject& mask, const RenderTransform& parent,
                                        RenderTransform& out) {
  MATRIX objectParent;
  if (!parentStageMatrix(mask, out.matrix) || !parentStageMatrix(object, objectParent)) {
    // Off the stage the mask is placed as if it were the object's sibling.
    out.matrix = parent.matrix;
    return;
  }
  out.matrix.tx = wrapAdd(out.matrix.tx, wrapAdd(parent.matrix.tx, -objectParent.tx));
  out.matrix.ty = wrapAdd(out.matrix.ty, wrapAdd(parent.matrix.ty, -objectParent.ty));
}

void SObject::render(RRasterizer& raster, RenderTransform& t, RColor* clip, const Scale9Mapping* scale9) {
  SRECT clipRect = raster.m_clip;
  if (rectTestOverlap(m_deviceBounds, clipRect) || rectIsEmpty(m_deviceBounds)) {
    // A bitmap shown pixel for pixel is copied rather than rasterised.
    const bool blitted = m_characterType == kCharBitmapImage && blitBitmapObject(*this, raster, t, clip);
    bool attached = false;
    if (!blitted && !isFullyTransparent(t.colorTransform)) {
      buildDrawing(t, scale9, false, false);
      if (!m_player->hasCorruptContent()) {
        attachDrawing(*this, raster, clip, t);
        attached = true;
      }
    }
    m_flags |= kDrawn;
    if (DisplayTextField* field = m_extra->textField) noteStageInk(*field, raster, t, attached);
  }
  if (t.layers.count >= 1 && t.layers.count <= ClipLayerList::kMaxLevels) {
    t.layers.ids[t.layers.count - 1] = std::uint16_t(std::uint32_t(raster.m_layerCounter) >> 16);
    raster.m_layerCounter = wrapAdd(raster.m_layerCounter, 0x10000);
  }
  // Children drawing their own quads are drawn beside this object's, not
  // into its cache.
  SObject* child = drawsChildQuads() ? nullptr : m_firstChild.get();
  while (child != nullptr) {
    if (child->m_extra->clipDepth != 0) {
      child = renderMaskGroup(*child, raster, t, clip);
    } else {
      if (m_player->pollDoActions() != 0) return;
      renderChild(*child, raster, t, clip, scale9);
      child = child->m_nextSibling;
    }
    if (m_player->hasCorruptContent()) return;
  }
}

void SObject::noteStageInk(DisplayTextField& field, const RRasterizer& raster, const RenderTransform& t,
                           bool attached) {
  // Captures and cached surfaces render with rasterisers of their own and
  // leave the stage as it is.
  DisplayList* displayList = getDisplayList();
  if (displayList == nullptr || &raster != displayList->stageRasterizer() ||
      findSurface() != displayList->mainSurface()) {
    return;
  }
  field.stageInkKnown = field.paintsOnlyItsDrawing() && m_drawingGrid == 0;
  field.stageInkMatrix = t.matrix;
  rectSetEmpty(field.stageInk);
  if (attached && m_colors != nullptr) uniteEdgeBounds(m_edges, nullptr, field.stageInk);
  // A drawing the update pass could not build (the antialias factor was
  // about to change) may paint past the field's box: the next change that
  // moves or hides the field repaints all it painted.
  if (field.stageInkKnown && !rectIsEmpty(field.stageInk)) rectUnion(m_deviceBounds, field.stageInk, m_deviceBounds);
}

void SObject::renderChild(SObject& child, RRasterizer& raster, const RenderTransform& parent, RColor* clip,
                          const Scale9Mapping* scale9) {
  if ((child.m_flags & kVisible) == 0 || (child.m_flags & kIsMask) != 0) return;
  if (child.m_player->hasCorruptContent()) return;
  // A mask set by script clips the child and its subtree; a child drawn
  // from its cache is masked there.
  const bool fromCache = child.usesSurface() && child.drawSurface()->m_cacheValid;
  SObject* partner = child.m_extra->maskPartner;
  // A cache drawing a child whose mask is drawn outside it holds the cut
  // where the mask lay (the child's own cache, drawn into it, too).
  if (partner != nullptr && partner->m_surface != child.m_surface) {
    coreplayer::Surface::markHoldsMaskedFromOutside(child.m_surface, partner->m_surface);
  }
  if (partner != nullptr && !fromCache) {
    RenderTransform maskParent;
    scriptMaskParentTransform(child, *partner, parent, maskParent);
    applyMask(child, raster, *partner, clip, &maskParent);
  }
  RenderTransform t;
  t.copyFrom(parent);
  MATRIX own = child.m_matrix, outer = parent.matrix;
  matrixConcat(own, outer, t.matrix);
  ColorTransform::concat(t.colorTransform, parent.colorTransform, child.m_extra->colorTransform);
  // The child's own scaling grid, or the one above it for a shape.
  Scale9Mapping grid;
  scale9 = getScale9Mapping(child, parent, grid, scale9);
  const std::uint8_t blend = child.m_extra->blendMode;
  if (blend > SObjectExtra::kBlendNormal && t.layers.count < ClipLayerList::kMaxLevels) {
    // A group blended as one: its colour transform goes on the layer so the
    // composited group is coloured once.
    const std::int32_t n = t.layers.count;
    t.layers.blendModes[n] = blend;
    t.layers.shaders[n] = nullptr;
    t.layers.transforms[n] = nullptr;
    if (t.colorTransform.flags != 0 && child.m_firstChild != nullptr) {
      auto* record = static_cast<LayerTransform*>(Vxgc::systemAlloc(sizeof(LayerTransform), Vxgc::kZero));
      record->transform = t.colorTransform;
      t.layers.transforms[n] = record;
      t.colorTransform.setIdentity();
    }
    // The level's id is stamped before anything is attached under it: an
    // attach raises the raster's stacking counter to the level's id, and a
    // level still at 0 would stack the group under its earlier siblings.
    t.layers.ids[n] = std::uint16_t(std::uint32_t(raster.m_layerCounter) >> 16);
    raster.m_layerCounter = wrapAdd(raster.m_layerCounter, 0x10000);
    t.layers.count = std::uint8_t(n + 1);
  }
  // A cached object is composited from its cache when it can be.
  if (child.usesSurface() && child.drawSurfaceIntoParent(raster, t, clip)) {
    t.freeLayerRecords();
    return;
  }
  child.render(raster, t, clip, scale9);
  t.freeLayerRecords();
}

SObject* SObject::renderMaskGroup(SObject& mask, RRasterizer& raster, const RenderTransform& parent, RColor* clip) {
  CorePlayer& player = *mask.m_player;
  if (player.pollDoActions() != 0) return nullptr;
  const std::int32_t clipDepth = mask.m_extra->clipDepth;
  const auto afterRange = [&]() {
    SObject* s = mask.m_nextSibling;
    while (s != nullptr && s->m_depth <= clipDepth) s = s->m_nextSibling;
    return s;
  };
  // A mask turned in 3D does not mask: the siblings are drawn as they are.
  if (mask.hasMatrix3D()) return mask.m_nextSibling;
  RColor* maskColour = clip;
  if (mask.m_firstChild != nullptr) {
    applyMask(mask, raster, mask, maskColour, &parent);
  } else {
    if (!rectIsEmpty(mask.m_deviceBounds) && !rectTestOverlap(mask.m_deviceBounds, raster.m_clip)) return afterRange();
    RenderTransform t;
    t.copyFrom(parent);
    MATRIX own = mask.m_matrix, outer = parent.matrix;
    matrixConcat(own, outer, t.matrix);
    ColorTransform::concat(t.colorTransform, parent.colorTransform, mask.m_extra->colorTransform);
    mask.buildDrawing(t, nullptr, false, false);
    t.freeLayerRecords();
    maskColour = mask.m_colors;
    if (maskColour == nullptr || maskColour->m_type != kColorClip) return mask.m_nextSibling;
    mask.m_flags |= kDrawn;
    raster.attachColors(mask.m_edges, maskColour, outermostClip(clip), nullptr);
  }
  // The rasteriser's clip rectangle is also the origin of its edge rows and
  // the area a blend flush paints, so it stays as it is; a mask wholly
  // outside it hides its whole range.
  const SRECT maskBounds = maskEdgeBounds(mask.m_edges);
  if (!rectIsEmpty(maskBounds) && !rectTestOverlap(maskBounds, raster.m_clip)) return afterRange();
  SObject* s = mask.m_nextSibling;
  while (s != nullptr && s->m_depth <= clipDepth) {
    if (s->m_extra->clipDepth != 0) {
      s = renderMaskGroup(*s, raster, parent, maskColour);
      if (s == nullptr) return nullptr;
    } else {
      renderChild(*s, raster, parent, maskColour, nullptr);
      s = s->m_nextSibling;
    }
  }
  return s;
}

void SObject::applyMask(SObject& object, RRasterizer& raster, SObject& mask, RColor*& clip,
                        const RenderTransform* t) {
  RenderTransform maskParent;
  if (t != nullptr) {
    maskParent.matrix = t->matrix;
    maskParent.colorTransform = t->colorTransform;
  } else if (!parentStageMatrix(mask, maskParent.matrix)) {
    (void)parentStageMatrix(object, maskParent.matrix);
  }
  // A mask holding the object it masks is drawn by a pass inside it (its
  // own cache or one below it, a capture of it): the parts that pass drew
  // before the object are still in the rasteriser, and so is the mask's own
  // drawing when the pass draws the mask itself. A timeline mask drawn as
  // its own partner (object is mask) keeps freeing them, as before.
  const bool partnerInside = &object != &mask && object.isDescendantOf(&mask);
  // The previous mask drawing (its fill and every edge of the subtree) was
  // painted in an earlier pass: it is made again under today's transforms.
  if (partnerInside) {
    mask.releaseDrawing();
  } else {
    mask.freeRenderCache();
  }
  RColor* maskFill = mask.newMaskColor();
  mask.m_colors = nullptr;
  buildMaskDrawing(mask, raster, maskParent, maskFill, mask, partnerInside);
  freeColorList(&mask.m_colors);
  mask.m_colors = maskFill;
  raster.attachColors(nullptr, maskFill, outermostClip(clip), nullptr);
  clip = maskFill;
}

void SObject::buildMaskDrawing(SObject& object, RRasterizer& raster, const RenderTransform& t, RColor* maskFill,
                               SObject& owner, bool keepParts) {
  object.m_flags |= kDrawn;
  RenderTransform own;
  MATRIX m = object.m_matrix, outer = t.matrix;
  matrixConcat(m, outer, own.matrix);
  ColorTransform::concat(own.colorTransform, t.colorTransform, object.m_extra->colorTransform);
  // A part turned in 3D would need its surface to draw it; it adds nothing.
  if (!object.hasMatrix3D()) {
    // A part that is itself a script mask may have clipped its partner
    // earlier in this pass: its own drawing is still in the rasteriser, so
    // it is set aside, not freed, and this drawing made beside it.
    const bool keepsOwn = &object != &owner && (keepParts || (object.m_flags & kIsMask) != 0);
    REdge* ownEdges = nullptr;
    RColor* ownColors = nullptr;
    if (keepsOwn) {
      ownEdges = object.m_edges;
      ownColors = object.m_colors;
      object.m_edges = nullptr;
      object.m_colors = nullptr;
    } else if (&object != &owner) {
      object.freeRenderCache();
    }
    object.buildDrawing(own, nullptr, false, true);
    REdge* last = nullptr;
    for (REdge* e = object.m_edges; e != nullptr; e = e->next) {
      e->fillRule = kFillRuleNonZero;
      e->color1 = maskFill;
      if (e->color2 != nullptr) e->color2 = maskFill;
      last = e;
    }
    raster.addEdges(object.m_edges);
    if (&object != &owner) {
      // The owner keeps every edge of the mask with its fill: nothing of
      // the subtree points at a fill it does not own.
      freeColorList(&object.m_colors);
      if (last != nullptr) {
        last->next = owner.m_edges;
        owner.m_edges = object.m_edges;
        object.m_edges = nullptr;
      }
    }
    if (keepsOwn) {
      object.m_edges = ownEdges;
      object.m_colors = ownColors;
    }
  }
  for (SObject* child = object.m_firstChild; child != nullptr; child = child->m_nextSibling) {
    buildMaskDrawing(*child, raster, own, maskFill, owner, keepParts);
  }
}
