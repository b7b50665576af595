// player/display/s_object_bounds.cpp: bounds of display objects and their
// subtrees under matrices, the transforms along the parent chain, and the
// geometric properties (scales, width, height, rotation) that rebuild the
// matrix from the cached values. Matrices along a chain are concatenated
// child first: an object's own matrix, then its parent's, up to the stage.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/numeric_utils.h"
#include "player/display/button_records.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/drawing_builder.h"
#include "player/display/drawing_command_list.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "render/surface/morph_interpolation.h"

namespace {

// Twips to pixels for the width and height properties.
double boundsWidthPixels(const SRECT& r) { return rectIsEmpty(r) ? 0.0 : (double(r.xmax) - r.xmin) / 20.0; }
// The subtraction is done in double, so edges at opposite ends of the integer range cannot
// overflow. With ymin 100 and ymax 500 the result is 400 / 20 = 20 pixels.
double boundsHeightPixels(const SRECT& r) { return rectIsEmpty(r) ? 0.0 : (double(r.ymax) - r.ymin) / 20.0; }

// value / divisor * 100, 0 for a zero divisor.
double geometryScalePercent(double value, double divisor) { return divisor == 0.0 ? 0.0 : value / divisor * 100.0; }

// A cached double as a 16.16 integer; NaN gives 0.
std::int32_t cachedToFixed16(double v) { return std::isnan(v) ? 0 : vmpi::armToInt32(v * 65536.0); }

// The 2x2 part is the identity within 16/65536 (fixed) or 1/4096 (float).
bool matrixIsUnscaledLinear(const MATRIX& m) {
  const double tolerance = m.form == kMatrixFloat ? 1.0 / 4096 : 16.0 / 65536;
  // Only the linear part is tested, so an object that is merely moved still counts as unscaled. A
  // scale of 1.0002 passes and 1.001 does not.
  return std::abs(matrixGetA(m) - 1) <= tolerance && std::abs(matrixGetB(m)) <= tolerance &&
         std::abs(matrixGetC(m)) <= tolerance && std::abs(matrixGetD(m) - 1) <= tolerance;
}

// The upward walks below end at the root and use the stage matrix in place of the root's own
// matrix. An object with no display list is not a root.
bool isDisplayListRoot(const SObject& o) {
  const DisplayList* displayList = o.getDisplayList();
  return displayList != nullptr && displayList->root() == &o;
}

// The device bounds of o under its matrix followed by outer; o's stored
// device bounds are left as the update pass made them.
void deviceBoundsUnder(SObject& o, const MATRIX& outer, SRECT& out) {
  MATRIX m, own = o.m_matrix, parentChain = outer;
  matrixConcat(own, parentChain, m);
  const SRECT saved = o.m_deviceBounds;
  o.computeDeviceBounds(m, out);
  o.m_deviceBounds = saved;
}

// A button's part of the stage bounds, m mapping the button to the stage:
// without contentMode its hit area, with it what it shows (ActionScript 3:
// the up, over and down state objects' local content; older buttons: the
// local bounds of the hit-test state's records).
void unionButtonStageBounds(SObject& button, const MATRIX& m, bool contentMode, SRECT& out) {
  SRECT part;
  if (button.m_flags & SObject::kActionScript3) {
    DisplayObjectHooks& hooks = displayObjectHooks(button.player());
    static constexpr std::int32_t kHitTestState = 4;
    // Content mode visits states 1 to 3; otherwise the bounds are the same 4, so the body runs
    // once, for the hit-test state.
    for (std::int32_t state = contentMode ? 1 : kHitTestState; state <= (contentMode ? 3 : kHitTestState); ++state) {
      SObject* shown = hooks.buttonStateObject(button, state);
      if (shown == nullptr) continue;
      rectSetEmpty(part);
      if (contentMode) {
        shown->getLocalBounds(true, part);
      } else if (shown->m_characterType == kCharSprite || shown->m_characterType == kCharScriptSprite) {
        // A sprite's extent includes its children, which computeDeviceBounds does not visit, so
        // the whole subtree is walked. The state object's own matrix is applied ahead of m in both
        // this branch and the next.
        shown->getSubtreeBounds(m, part, false, false, false);
      } else {
        deviceBoundsUnder(*shown, m, part);
      }
      rectUnion(out, part, out);
    }
    return;
  }
  if (button.m_character == nullptr) return;
  for (ButtonHitStateObjects records(button); SObject* record = records.next();) {
    // Emptied for each record because getLocalBounds may return without writing, and the text
    // kinds skipped in content mode write nothing either. Otherwise the previous record's
    // rectangle would be counted again.
    rectSetEmpty(part);
    if (!contentMode) {
      deviceBoundsUnder(*record, m, part);
    } else if (record->m_characterType != kCharEditText && record->m_characterType != kCharText &&
               record->m_characterType != kCharTextLine) {
      record->getLocalBounds(true, part);
    }
    rectUnion(out, part, out);
  }
}

}  // namespace

// Gives the object's own drawing in its own twips, without children. The source is the text field,
// else the drawing commands, else the character. With none of these, out is left untouched, so
// callers must empty it first.
void SObject::getLocalBounds(bool wantStrokes, SRECT& out) {
  if (m_characterType == kCharEditText) {
    if (DisplayTextField* field = m_extra->textField) field->getAutoSizedBounds(out);
    return;
  }
  DrawingCommandList* commands = m_extra->drawingCommands;
  if (commands != nullptr && (m_characterType == kCharShape || m_characterType == kCharSprite ||
                              m_characterType == kCharScriptSprite || m_characterType == kCharRootClip)) {
    updateDrawingBounds(*commands);
    // Before version 8 a request without strokes still gets the stroked bounds, so both variants
    // are the same rectangle there. The character branch below has the same threshold.
    out = (!wantStrokes && swfVersion() >= 8) ? commands->m_boundsNoStroke : commands->m_bounds;
    return;
  }
  if (m_character == nullptr) return;
  out = (!wantStrokes && swfVersion() > 7) ? m_character->edgeBounds : m_character->bounds;
}

// Maps the object's own drawing through m, leaving children out. Below version 8 the stroked
// bounds are simply transformed; from 8 on the edges are transformed and the stroke margin is
// added separately, because a stroke need not scale with the shape.
void SObject::computeDeviceBounds(const MATRIX& m, SRECT& out) {
  rectSetEmpty(out);
  const bool hasCommands = m_extra->drawingCommands != nullptr;
  if (m_character == nullptr && !hasCommands) return;
  MATRIX mapping = m;
  if (m_characterType == kCharMorphShape && m_character != nullptr) {
    // The cast keeps the ratio within 0 to 65535; a stored -1 would read as 65535.
    const std::int32_t ratio = std::uint16_t(m_extra->ratio);
    const MorphCharacterData& morph = m_character->typeData.morph;
    SRECT edges, strokes;
    // Edges and strokes are interpolated separately, so the margin between them follows the morph
    // as well.
    interpolateRect(m_character->edgeBounds, morph.endEdgeBounds, ratio, edges);
    interpolateRect(m_character->bounds, morph.endBounds, ratio, strokes);
    if (swfVersion() < 8) {
      matrixTransformRect(mapping, strokes, out);
      return;
    }
    padForStrokes(edges, strokes, mapping, out, morph.flags);
    return;
  }
  SRECT strokes;
  rectSetEmpty(strokes);
  getLocalBounds(true, strokes);
  if (swfVersion() < 8) {
    matrixTransformRect(mapping, strokes, out);
    return;
  }
  SRECT edges;
  rectSetEmpty(edges);
  getLocalBounds(false, edges);
  if (m_characterType == kCharShape && !hasCommands && m_character != nullptr) {
    // Tag 83 is DefineShape4, which carries its own flags for scaling (1) and non-scaling (2)
    // strokes. Other shape tags are treated as having scaling strokes only.
    padForStrokes(edges, strokes, mapping, out, m_character->tagCode == 83 ? m_character->typeData.shape4Flags : 1);
    return;
  }
  // With no margin between the two rectangles, or no scale or rotation to change it, mapping the
  // stroked bounds directly already gives the answer.
  if (rectApproxEqual(edges, strokes, 0) || matrixIsUnscaledLinear(mapping)) {
    matrixTransformRect(mapping, strokes, out);
    return;
  }
  // Without a command list to tell the line kinds apart, both are assumed, which selects the
  // largest of the candidate pads.
  std::uint32_t flags = 3;
  if (hasCommands) {
    const DrawingCommandList& list = *m_extra->drawingCommands;
    flags = (list.m_hasScalingLine ? 1u : 0u) | (list.m_hasNonScalingLine ? 2u : 0u);
  }
  padForStrokes(edges, strokes, mapping, out, flags);
}

// Maps edges through m into out, then inflates it by a pad derived from how far strokes reaches
// beyond edges. In flags, bit 1 stands for scaling lines and bit 2 for non-scaling ones.
void SObject::padForStrokes(const SRECT& edges, const SRECT& strokes, const MATRIX& m, SRECT& out,
                            std::uint32_t flags) {
  const bool gridded = !rectIsEmpty(m_extra->scalingGrid) ||
                       (m_parent != nullptr && !rectIsEmpty(m_parent->m_extra->scalingGrid) &&
                        (m_characterType == kCharShape || m_characterType == kCharMorphShape));
  // A scaling grid on the object, or on the parent of a shape or morph shape, overrides the
  // caller's flags, so only the non-scaling rule below applies.
  if (gridded) flags = 2;
  const bool nonScaling = (flags & 2) != 0;
  MATRIX mapping = m;
  matrixTransformRect(mapping, edges, out);
  // Out already holds the mapped edges, so an early return leaves them without padding.
  if (rectIsEmpty(out) || rectIsEmpty(strokes) || rectIsEmpty(edges)) return;
  // The largest overhang of the four sides serves for all of them, and never drops below 0. Edges
  // 0 to 2000 with strokes -20 to 2040 give 40. The 64-bit differences cannot overflow.
  std::int64_t f = std::max({std::int64_t(strokes.xmax) - edges.xmax, std::int64_t(edges.xmin) - strokes.xmin,
                             std::int64_t(strokes.ymax) - edges.ymax, std::int64_t(edges.ymin) - strokes.ymin,
                             std::int64_t(0)});
  // Under rotation or skew the corner of a margin can reach along its diagonal, the square root of
  // 2 farther, so 100 becomes 142.
  if (matrixGetB(m) != 0 || matrixGetC(m) != 0) f = f * 142 / 100;
  // The cap lets the margin be doubled below and still fit: 2 * 0x3FFFFFFF is 0x7FFFFFFE.
  const auto margin = std::int32_t(std::min<std::int64_t>(f, 0x3FFFFFFF));
  const DisplayList* displayList = getDisplayList();
  const std::int32_t aa = displayList != nullptr ? displayList->antialias() : 1;
  // The margin in device units at 100% scale, whatever m does. It is the floor for non-scaling
  // lines: a margin of 20 twips at antialias 4 gives 4.
  const std::int32_t h = displayList != nullptr ? std::int32_t(std::int64_t(margin) * aa / 20) : 0;
  SPOINT delta;
  matrixDeltaTransformPoint(m, {wrapMul(2, margin), wrapMul(2, margin)}, delta);
  // Transforming twice the margin and halving afterwards rounds up without losing the half unit. A
  // margin of 3 at scale 0.5 is carried as 6, mapped to 3, and gives (3 + 1) / 2 = 2.
  const auto q = std::int32_t((std::max(std::abs(std::int64_t(delta.x)), std::abs(std::int64_t(delta.y))) + 1) / 2);
  const auto l = std::int32_t((std::int64_t(matrixScaleDistance(m, wrapMul(2, margin))) + 1) / 2);
  std::int32_t pad = l;
  // Non-scaling lines must not shrink with the object. With margin 20, antialias 4 and a scale of
  // 0.1, q is 2 but h is 4, so the pad stays 4. Where scaling lines are present too, l also
  // competes.
  if (nonScaling) pad = (flags & 1) ? std::max({q, l, h}) : std::max(q, h);
  rectInflate(pad, out);
  if (swfVersion() >= 9) {
    // Only the far edges grow, by half the antialias factor rounded up: 2 for a factor of 4, 1 for
    // a factor of 1.
    out.xmax = wrapAdd(out.xmax, (aa + 1) / 2);
    out.ymax = wrapAdd(out.ymax, (aa + 1) / 2);
  }
}

// Recursive: t maps this object to the target space and becomes the outer matrix for its children.
// With useIdentity both m and the object's own matrix are ignored, so the result is in the
// object's own space; children still apply theirs.
void SObject::getSubtreeBounds(const MATRIX& m, SRECT& out, bool useIdentity, bool excludeStrokes, bool noProjection) {
  MATRIX t;
  if (useIdentity) {
    matrixSetIdentity(t, m_player->usesSwf8Rules());
  } else {
    MATRIX own = m_matrix, outer = m;
    matrixConcat(own, outer, t);
  }
  SRECT local;
  rectSetEmpty(local);
  if (m_characterType == kCharTextLine) {
    getTextLineBounds(local);
  } else {
    getLocalBounds(!excludeStrokes, local);
  }
  matrixTransformRect(t, local, out);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    SRECT childBounds;
    rectSetEmpty(childBounds);
    // A child with a 3D transform cannot be described by its 2D matrix alone, so its bounds are
    // worked out separately, starting from t.
    if (child->hasMatrix3D()) {
      getChildBounds3D(t, excludeStrokes, noProjection, *child, childBounds);
    } else {
      child->getSubtreeBounds(t, childBounds, false, excludeStrokes, noProjection);
    }
    rectUnion(out, childBounds, out);
  }
}

// Without toStage the matrix stays the identity, so the result is in the parent's space, the
// object's own matrix included. With it, the ancestors' matrices are collected first and the
// subtree is then measured once under the product.
void SObject::getBoundsInWorld(SRECT& out, bool toStage, bool excludeStrokes) {
  MATRIX t;
  matrixSetIdentity(t, m_player->usesSwf8Rules());
  rectSetEmpty(out);
  if (hasMatrix3D()) {
    getBoundsInWorld3D(out, toStage, excludeStrokes);
    return;
  }
  // The walk stops at a 3D ancestor, whose projection takes the bounds on.
  SObject* ancestor3D = nullptr;
  if (toStage) {
    for (SObject* ancestor = m_parent; ancestor != nullptr; ancestor = ancestor->m_parent) {
      // Tested before the root check, so a root with a 3D transform also ends the walk as a 3D
      // ancestor, and its stage matrix is not added here.
      if (ancestor->hasMatrix3D()) {
        ancestor3D = ancestor;
        break;
      }
      if (isDisplayListRoot(*ancestor)) {
        MATRIX stage = ancestor->getDisplayList()->stageMatrix();
        matrixConcat(t, stage, t);
        break;
      }
      MATRIX own = ancestor->m_matrix;
      matrixConcat(t, own, t);
    }
  }
  getSubtreeBounds(t, out, false, excludeStrokes, toStage);
  if (ancestor3D != nullptr) {
    // Copied because out is both the source and the destination of the projection.
    const SRECT inAncestor = out;
    projectThroughAncestor3D(*ancestor3D, inAncestor, out);
  }
}

// Builds the mapping from the parent's space of start to the surface it is drawn into; the matrix
// of start itself is not included.
void SObject::concatAncestorTransform(const SObject& start, MATRIX& out) {
  matrixSetIdentity(out, start.m_player->usesSwf8Rules());
  for (SObject* r = start.m_parent; r != nullptr; r = r->m_parent) {
    if (isDisplayListRoot(*r)) break;
    if (r->hasMatrix3D()) {
      // A 3D object's children are drawn into its surface.
      const float f = float(r->extra().bitmapSurface->antialias()) / 20.0f;
      MATRIX scale;
      // The surface holds its content in the 3D object's own twips, scaled to device units: 4 / 20
      // = 0.2 at antialias 4. The walk returns here, so neither that object's matrix nor anything
      // above it is applied.
      matrixSetFloatScale(f, f, scale);
      matrixConcat(out, scale, out);
      return;
    }
    MATRIX own = r->m_matrix;
    matrixConcat(out, own, out);
  }
  if (const DisplayList* displayList = start.getDisplayList()) {
    MATRIX stage = displayList->stageMatrix();
    matrixConcat(out, stage, out);
  }
}

// Leaves out empty when the object has no display list or its parent chain does not reach the
// root. Otherwise the kind of character decides whether the subtree, the button states, the text
// field or only the own drawing is measured.
void SObject::getStageBounds(SRECT& out, bool contentMode) {
  rectSetEmpty(out);
  if (getDisplayList() == nullptr) return;
  // parentChain maps the object's parent to the stage; m maps the object.
  MATRIX parentChain;
  matrixSetIdentity(parentChain, m_player->usesSwf8Rules());
  MATRIX m, own = m_matrix;
  if (isDisplayListRoot(*this)) {
    parentChain = m = getDisplayList()->stageMatrix();
  } else {
    if (m_parent == nullptr || !m_parent->concatParentTransforms(parentChain, nullptr)) return;
    matrixConcat(own, parentChain, m);
  }
  switch (m_characterType) {
    case kCharSprite:
    case kCharScriptSprite:
      if (contentMode) {
        // Takes parentChain rather than m because getSubtreeBounds concatenates the object's own
        // matrix itself; m would apply it twice.
        getSubtreeBounds(parentChain, out, false, false, false);
      } else {
        getBoundsInWorld(out, true, false);
      }
      return;
    case kCharButton:
      unionButtonStageBounds(*this, m, contentMode, out);
      return;
    case kCharEditText:
      if (DisplayTextField* field = m_extra->textField.get(); field != nullptr) {
        SRECT local;
        field->getAutoSizedBounds(local);
        matrixTransformRect(m, local, out);
      }
      return;
    default: {
      // Under a 3D ancestor the drawing lies in that ancestor's plane and
      // reaches the stage through its projection.
      if (SObject* ancestor3D = findAncestor3D()) {
        getStageBoundsUnder3D(*ancestor3D, out);
        return;
      }
      // Shapes and the other kinds: their own drawing on the stage; the
      // stored device bounds are left as the update pass made them.
      const SRECT saved = m_deviceBounds;
      computeDeviceBounds(m, out);
      m_deviceBounds = saved;
      return;
    }
  }
}

// Covers this object and everything above it, so callers invoke it on the parent, with out set to
// the identity. The recursion climbs to the root first and prepends each matrix while returning:
// for A under the root, out becomes A, then stage. If no root is reached it returns false with out
// and cx unchanged. The root's own colour transform is not added.
bool SObject::concatParentTransforms(MATRIX& out, ColorTransform* cx) {
  if (isDisplayListRoot(*this)) {
    MATRIX stage = getDisplayList()->stageMatrix();
    matrixConcat(out, stage, out);
    return true;
  }
  if (m_parent == nullptr || !m_parent->concatParentTransforms(out, cx)) return false;
  MATRIX own = m_matrix;
  matrixConcat(own, out, out);
  if (cx != nullptr) ColorTransform::concat(*cx, *cx, m_extra->colorTransform);
  return true;
}

void SObject::getConcatenatedColorTransform(ColorTransform& out) {
  out.setIdentity();
  if (m_parent != nullptr) {
    MATRIX ignored;
    matrixSetIdentity(ignored, m_player->usesSwf8Rules());
    // The result can be ignored: on failure out is still the identity, and only the object's own
    // transform is applied below.
    m_parent->concatParentTransforms(ignored, &out);
  }
  ColorTransform::concat(out, out, m_extra->colorTransform);
}

// Recomputes the 2x2 part from the cached scales and rotation in 16.16 and leaves the translation
// alone. Scales of 200 and 100 with no rotation or skew give a = 131072 and d = 65536, stored as
// 2.0 and 1.0 in the float form.
void SObject::rebuildMatrixFromCache() {
  const std::int32_t r = cachedToFixed16(m_xScale / 100.0);
  const std::int32_t o = cachedToFixed16(m_yScale / 100.0);
  const std::int32_t angle = cachedToFixed16(m_rotation);
  // The stored difference between skew and rotation is carried over, so a new rotation turns both
  // axes together. With a stored rotation of 10 and skew of 30, rotating to 50 puts the skew angle
  // at 70.
  const std::int32_t skewAngle = wrapAdd(angle, wrapSub(m_skewFixed, m_rotationFixed));
  const std::int32_t a = fixedMul(r, fixedCos(angle, 16, 16));
  const std::int32_t b = fixedMul(r, fixedSin(angle, 16, 16));
  const std::int32_t c = wrapSub(0, fixedMul(o, fixedSin(skewAngle, 16, 16)));
  const std::int32_t d = fixedMul(o, fixedCos(skewAngle, 16, 16));
  // The form has to be set along with the values, since it tells readers which representation to
  // use.
  if (m_player->usesSwf8Rules()) {
    m_matrix._fp = {float(a / 65536.0), float(b / 65536.0), float(c / 65536.0), float(d / 65536.0)};
    m_matrix.form = kMatrixFloat;
  } else {
    m_matrix._fixed = {a, b, c, d};
    m_matrix.form = kMatrixFixed;
  }
}

// Scales and rotation go straight into the cache and the matrix. Width and height have no cached
// value: a text field gets a new rectangle, and other objects get scales solved from measured
// bounds.
void SObject::setGeometryProperty(std::int32_t kind, double value) {
  constexpr std::int32_t kXScale = 2, kYScale = 3, kWidth = 8, kHeight = 9, kRotation = 10;
  switch (kind) {
    case kXScale: m_xScale = value; break;
    case kYScale: m_yScale = value; break;
    case kRotation: m_rotation = value; break;
    default: break;
  }
  if (kind != kWidth && kind != kHeight) {
    rebuildMatrixFromCache();
    return;
  }
  if (m_characterType == kCharEditText) {
    DisplayTextField* field = m_extra->textField;
    // Only a size of 0 or more is taken: NaN is not one.
    if (!(value >= 0)) {
      rebuildMatrixFromCache();
      return;
    }
    if (field == nullptr) return;
    SRECT bounds;
    rectSetEmpty(bounds);
    field->getAutoSizedBounds(bounds);
    // The far side saturates, so a huge size never wraps to an inverted
    // rectangle.
    const double extent = std::floor(value * 20.0);
    // The near edge stays put and only the far one moves: a width of 100 places xmax 2000 twips
    // after xmin.
    if (kind == kWidth) {
      bounds.xmax = vmpi::armToInt32(double(bounds.xmin) + extent);
    } else {
      bounds.ymax = vmpi::armToInt32(double(bounds.ymin) + extent);
    }
    if (field->setBounds(bounds)) invalidate(kContentChanged);
    return;
  }
  SRECT before, unscaled;
  getBoundsInWorld(before, false, false);
  // Rotation and skew stay in force while measuring at 100%, so the sizes compared are those of
  // the turned object's bounding box in its parent's space.
  m_xScale = m_yScale = 100.0;
  rebuildMatrixFromCache();
  getBoundsInWorld(unscaled, false, false);
  const double w0 = boundsWidthPixels(before), h0 = boundsHeightPixels(before);
  const double w1 = boundsWidthPixels(unscaled), h1 = boundsHeightPixels(unscaled);
  if (kind == kWidth) {
    // The requested size over the unscaled one gives the new scale: 75 pixels over 50 is 150%. The
    // other axis is solved again from its size before the call, so it keeps the scale that size
    // implies. An axis that measures 0 at 100% gets scale 0.
    m_xScale = geometryScalePercent(value, w1);
    m_yScale = geometryScalePercent(h0, h1);
  } else {
    m_xScale = geometryScalePercent(w0, w1);
    m_yScale = geometryScalePercent(value, h1);
  }
  rebuildMatrixFromCache();
  SRECT after;
  getBoundsInWorld(after, false, false);
  // Only the requested axis is compared, measured again through the rebuilt matrix, so setting the
  // size it already has causes no redraw.
  const bool changed = kind == kWidth ? boundsWidthPixels(after) != w0 : boundsHeightPixels(after) != h0;
  if (changed) invalidate(kContentChanged);
}
