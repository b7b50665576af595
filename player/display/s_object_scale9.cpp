// player/display/s_object_scale9.cpp: the scaling grid of the render pass.
// An object with a grid is drawn with its content cut into nine cells: the
// corner cells keep their size, the edge cells stretch along one axis and
// the centre along both, so that the whole still fills the object's scaled
// bounds. Shapes directly below the grid owner are drawn through the same
// cells; sprites below it are scaled plainly again.
#include <algorithm>
#include <cstdint>

#include "player/core/core_player.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/display/scale9_mapping.h"
#include "player/swf/s_character.h"
#include "render/surface/morph_interpolation.h"

namespace {

// The bounds of an object's content and its subtree's in the space m maps
// the object into. Text contributes nothing: it is never cut by a grid.
void scale9ContentBounds(SObject& object, const MATRIX& m, SRECT& out) {
  SRECT local;
  rectSetEmpty(local);
  const SCharacter* character = object.m_character;
  switch (object.m_characterType) {
    case kCharEditText:
    case kCharText:
    case kCharTextLine:
      break;
    case kCharMorphShape:
      if (character != nullptr) {
        interpolateRect(character->bounds, character->typeData.morph.endBounds, std::uint16_t(object.extra().ratio),
                        local);
      }
      break;
    default:
      object.getLocalBounds(true, local);
      break;
  }
  if (!rectIsEmpty(local)) {
    MATRIX mapping = m;
    SRECT mapped;
    matrixTransformRect(mapping, local, mapped);
    rectUnion(out, mapped, out);
  }
  for (SObject* child = object.firstChild(); child != nullptr; child = child->nextSibling()) {
    MATRIX own = child->m_matrix, outer = m, concatenated;
    matrixConcat(own, outer, concatenated);
    scale9ContentBounds(*child, concatenated, out);
  }
}

// A grid at least one twip wide and high (no overflow on hostile edges).
bool hasPositiveSize(const SRECT& grid) {
  return std::int64_t(grid.xmax) >= std::int64_t(grid.xmin) + 1 &&
         std::int64_t(grid.ymax) >= std::int64_t(grid.ymin) + 1;
}

// 16.16 ratio of (to - from) over the margins plus one; the largest value
// when it does not fit or the divisor is 0.
std::int32_t scale9ShrinkFactor(std::int64_t span, std::int64_t margins) {
  const std::int64_t divisor = margins + 1;
  if (divisor == 0) return INT32_MAX;
  const std::int64_t f = span * 65536 / divisor;
  return f > INT32_MAX ? INT32_MAX : f < INT32_MIN ? INT32_MIN : std::int32_t(f);
}

std::int32_t scale9RoundedProduct(std::int32_t margin, std::int32_t factor) {
  const std::int64_t p = std::int64_t(margin) * factor;
  return std::int32_t(std::clamp<std::int64_t>((p >> 16) + ((p >> 15) & 1), INT32_MIN, INT32_MAX));
}

// The four edges along one axis of the destination: the outer ones where
// the bounds land, the inner ones a margin in, or the margins shrunk in
// proportion when the scaled bounds are narrower than both.
void scale9Edges(std::int32_t from, std::int32_t to, std::int32_t low, std::int32_t high, std::int32_t out[4]) {
  out[0] = from;
  out[3] = to;
  out[1] = wrapAdd(from, low);
  out[2] = wrapSub(to, high);
  if (std::int64_t(out[2]) < std::int64_t(out[1]) + 1) {
    const std::int32_t f = scale9ShrinkFactor(std::int64_t(to) - from, std::int64_t(low) + high);
    out[1] = wrapAdd(from, scale9RoundedProduct(low, f));
    out[2] = wrapSub(to, scale9RoundedProduct(high, f));
  }
}

}  // namespace

const Scale9Mapping* SObject::getScale9Mapping(SObject& object, const RenderTransform& parent, Scale9Mapping& buffer,
                                               const Scale9Mapping* inherited) {
  // Only shapes are drawn through the cells of the grid above them.
  if (object.m_characterType != kCharShape && object.m_characterType != kCharMorphShape) inherited = nullptr;
  const SRECT& grid = object.m_extra->scalingGrid;
  if (!rectIsEmpty(grid)) {
    buffer.init(object.m_player->usesSwf8Rules(), parent.matrix);
    if (buildScale9Mapping(buffer, object, inherited, grid)) return &buffer;
  }
  if (inherited == nullptr) return nullptr;
  // The object's points reach the grid owner's space through its own
  // matrix (also when a grid of its own could not be used).
  buffer = *inherited;
  MATRIX own = object.m_matrix, outer = inherited->current;
  matrixConcat(own, outer, buffer.current);
  return &buffer;
}

bool SObject::scale9GridFits(SObject& object, const SRECT& grid) {
  if (!hasPositiveSize(grid)) return false;
  MATRIX identity;
  matrixSetIdentity(identity, object.m_player->usesSwf8Rules());
  SRECT b;
  rectSetEmpty(b);
  scale9ContentBounds(object, identity, b);
  return !rectIsEmpty(b);
}

bool SObject::buildScale9Mapping(Scale9Mapping& buffer, SObject& object, const Scale9Mapping* inherited,
                                 const SRECT& grid) {
  (void)inherited;  // a grid of the object's own replaces the one above it
  if (!hasPositiveSize(grid)) return false;
  // Rotated, skewed or mirrored objects are scaled plainly; so are objects
  // with a 3D transform, whose cells would have to follow the projection.
  if (!matrixIsAxisAlignedPositive(object.m_matrix) || object.hasMatrix3D()) return false;
  const bool swf8 = object.m_player->usesSwf8Rules();
  MATRIX identity;
  matrixSetIdentity(identity, swf8);
  SRECT b;
  rectSetEmpty(b);
  scale9ContentBounds(object, identity, b);
  if (rectIsEmpty(b)) return false;
  const std::int64_t dl = std::int64_t(grid.xmin) - b.xmin, dr = std::int64_t(b.xmax) - grid.xmax;
  const std::int64_t dt = std::int64_t(grid.ymin) - b.ymin, db = std::int64_t(b.ymax) - grid.ymax;
  if (dl <= 0 || dr <= 0 || dt <= 0 || db <= 0) return false;
  if (std::max({dl, dr, dt, db}) > INT32_MAX) return false;

  // The cells land where the object's scale (without its translation) puts
  // the bounds; the translation goes on the matrix after the cells.
  MATRIX scale = object.m_matrix;
  scale.tx = scale.ty = 0;
  SPOINT corner0, corner3;
  matrixTransformPoint(scale, {b.xmin, b.ymin}, corner0);
  matrixTransformPoint(scale, {b.xmax, b.ymax}, corner3);
  std::int32_t xs[4], ys[4];
  scale9Edges(corner0.x, corner3.x, std::int32_t(dl), std::int32_t(dr), xs);
  scale9Edges(corner0.y, corner3.y, std::int32_t(dt), std::int32_t(db), ys);
  const std::int32_t sx[4] = {b.xmin, grid.xmin, grid.xmax, b.xmax};
  const std::int32_t sy[4] = {b.ymin, grid.ymin, grid.ymax, b.ymax};
  for (std::int32_t row = 0; row < 3; ++row) {
    for (std::int32_t column = 0; column < 3; ++column) {
      const SRECT source{sx[column], sx[column + 1], sy[row], sy[row + 1]};
      const SRECT target{xs[column], xs[column + 1], ys[row], ys[row + 1]};
      matrixMapRect(source, target, buffer.cells[3 * row + column], swf8);
    }
  }
  buffer.grid = grid;
  MATRIX translation;
  matrixSetIdentity(translation, swf8);
  translation.tx = object.m_matrix.tx;
  translation.ty = object.m_matrix.ty;
  MATRIX outer = buffer.relative;
  matrixConcat(translation, outer, buffer.relative);
  return true;
}
