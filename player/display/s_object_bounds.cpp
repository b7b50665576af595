// player/display/s_object_bounds.cpp: bounds of display objects and their
// subtrees under matrices, the transforms along the parent chain, and the
// geometric properties (scales, width, height, rotation) that rebuild the
// matrix from the cached values. Matrices along a chain are concatenated
// child first: an object's own matrix, then its parent's, up to the stage.
#include <cmath>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/numeric_utils.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"

namespace {

// Twips to pixels for the width and height properties.
double boundsWidthPixels(const SRECT& r) { return rectIsEmpty(r) ? 0.0 : (double(r.xmax) - r.xmin) / 20.0; }
double boundsHeightPixels(const SRECT& r) { return rectIsEmpty(r) ? 0.0 : (double(r.ymax) - r.ymin) / 20.0; }

// value / divisor * 100, 0 for a zero divisor.
double geometryScalePercent(double value, double divisor) { return divisor == 0.0 ? 0.0 : value / divisor * 100.0; }

// A cached double as a 16.16 integer; NaN gives 0.
std::int32_t cachedToFixed16(double v) { return std::isnan(v) ? 0 : vmpi::armToInt32(v * 65536.0); }

bool isDisplayListRoot(const SObject& o) {
  const DisplayList* displayList = o.getDisplayList();
  return displayList != nullptr && displayList->root() == &o;
}

}  // namespace

void SObject::getLocalBounds(bool wantStrokes, SRECT& out) {
  if (m_characterType == kCharEditText) {
    if (DisplayTextField* field = m_extra->textField) field->getAutoSizedBounds(out);
    return;
  }
  if (m_character == nullptr) return;
  out = (!wantStrokes && swfVersion() > 7) ? m_character->edgeBounds : m_character->bounds;
}

void SObject::computeDeviceBounds(const MATRIX& m, SRECT& out) {
  SRECT local;
  rectSetEmpty(local);
  getLocalBounds(true, local);
  MATRIX mapping = m;
  matrixTransformRect(mapping, local, out);
}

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
    child->getSubtreeBounds(t, childBounds, false, excludeStrokes, noProjection);
    rectUnion(out, childBounds, out);
  }
}

void SObject::getBoundsInWorld(SRECT& out, bool toStage, bool excludeStrokes) {
  MATRIX t;
  matrixSetIdentity(t, m_player->usesSwf8Rules());
  rectSetEmpty(out);
  if (toStage) {
    for (SObject* ancestor = m_parent; ancestor != nullptr; ancestor = ancestor->m_parent) {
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
}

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
    m_parent->concatParentTransforms(ignored, &out);
  }
  ColorTransform::concat(out, out, m_extra->colorTransform);
}

void SObject::rebuildMatrixFromCache() {
  const std::int32_t r = cachedToFixed16(m_xScale / 100.0);
  const std::int32_t o = cachedToFixed16(m_yScale / 100.0);
  const std::int32_t angle = cachedToFixed16(m_rotation);
  const std::int32_t skewAngle = wrapAdd(angle, wrapSub(m_skewFixed, m_rotationFixed));
  const std::int32_t a = fixedMul(r, fixedCos(angle, 16, 16));
  const std::int32_t b = fixedMul(r, fixedSin(angle, 16, 16));
  const std::int32_t c = wrapSub(0, fixedMul(o, fixedSin(skewAngle, 16, 16)));
  const std::int32_t d = fixedMul(o, fixedCos(skewAngle, 16, 16));
  if (m_player->usesSwf8Rules()) {
    m_matrix._fp = {float(a / 65536.0), float(b / 65536.0), float(c / 65536.0), float(d / 65536.0)};
    m_matrix.form = kMatrixFloat;
  } else {
    m_matrix._fixed = {a, b, c, d};
    m_matrix.form = kMatrixFixed;
  }
}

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
    if (value < 0) {
      rebuildMatrixFromCache();
      return;
    }
    if (field == nullptr) return;
    SRECT bounds;
    rectSetEmpty(bounds);
    field->getAutoSizedBounds(bounds);
    const std::int32_t extent = vmpi::armToInt32(std::floor(value * 20.0));
    if (kind == kWidth) {
      bounds.xmax = wrapAdd(bounds.xmin, extent);
    } else {
      bounds.ymax = wrapAdd(bounds.ymin, extent);
    }
    if (field->setBounds(bounds)) invalidate(kContentChanged);
    return;
  }
  SRECT before, unscaled;
  getBoundsInWorld(before, false, false);
  m_xScale = m_yScale = 100.0;
  rebuildMatrixFromCache();
  getBoundsInWorld(unscaled, false, false);
  const double w0 = boundsWidthPixels(before), h0 = boundsHeightPixels(before);
  const double w1 = boundsWidthPixels(unscaled), h1 = boundsHeightPixels(unscaled);
  if (kind == kWidth) {
    m_xScale = geometryScalePercent(value, w1);
    m_yScale = geometryScalePercent(h0, h1);
  } else {
    m_xScale = geometryScalePercent(w0, w1);
    m_yScale = geometryScalePercent(value, h1);
  }
  rebuildMatrixFromCache();
  SRECT after;
  getBoundsInWorld(after, false, false);
  const bool changed = kind == kWidth ? boundsWidthPixels(after) != w0 : boundsHeightPixels(after) != h0;
  if (changed) invalidate(kContentChanged);
}
