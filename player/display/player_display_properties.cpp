// player/display/player_display_properties.cpp: the player's numeric display
// properties and its point and bounds conversions over display-list nodes.
// Matrices along a chain are concatenated child first (a node's own matrix,
// then its parent's), as everywhere in the display list.
#include "player/display/player_display_properties.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gc/arm_numeric.h"
#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/core/numeric_utils.h"
#include "player/core/script_security_context.h"
#include "player/core/sprax_string.h"
#include "player/core/string_rep16.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "render/geom/matrix4x4.h"
#include "render/surface/viewport_3d.h"

namespace {

// Reads and writes a display node's properties by number, and converts points and bounds between a
// node's own space, the stage and device pixels. Script values enter through
// playerSetPropertyFromValue, which converts them and passes numbers on to playerSetProperty,
// directly or after the checks of playerSetPropertyIfValid. The player's current action context
// decides whether scale and rotation are worked out from the matrix or taken from the node's
// stored fields. The two point conversions undo each other, and the mouse properties are read
// through playerGlobalToLocal.
constexpr std::int32_t kX = 0, kY = 1, kXScale = 2, kYScale = 3, kAlpha = 6, kVisible = 7, kWidth = 8,
                       kHeight = 9, kRotation = 10, kTarget = 11, kName = 13, kDropTarget = 14, kUrl = 15,
                       kHighQuality = 16, kFocusRect = 17, kSoundBufTime = 18, kQuality = 19, kMouseX = 20,
                       kMouseY = 21;
// The largest axis length (16.16) a scale is reported from.
constexpr std::int32_t kMaxAxisLength = 21474836;
// Set on a node whose visibility changed (the update pass repaints it).
constexpr std::uint32_t kVisibilityChanged = 0x40000;

// The version of the running older-model code, 0 when none runs.
std::int32_t runningActionVersion(const CorePlayer& player) {
  const ActionContext* context = player.m_currentActionContext;
  return context != nullptr ? context->m_swfVersion : 0;
}

// Older-model code of version 4 or lower edits the matrix directly.
bool runsVersion4Code(const CorePlayer& player) {
  const std::int32_t version = runningActionVersion(player);
  // Version 0 means that no older-model code runs, so it has to be excluded before the comparison
  // with 4.
  return version != 0 && version <= 4;
}

// The 2x2 factors as 16.16 integers (float factors rounded).
void fixedFactors(const MATRIX& m, std::int32_t f[4]) {
  if (m.form == kMatrixFloat) {
    const float v[4] = {m._fp.a, m._fp.b, m._fp.c, m._fp.d};
    // A float factor of 0.5 becomes 32768. Rounding comes before the integer conversion, so
    // 0.70710678 (46340.95 in 16.16) gives 46341.
    for (int i = 0; i < 4; ++i) f[i] = vmpi::armToInt32(std::nearbyint(double(v[i]) * 65536.0));
  } else {
    f[0] = m._fixed.a;
    f[1] = m._fixed.b;
    f[2] = m._fixed.c;
    f[3] = m._fixed.d;
  }
}

// The matrix in the form the running code's rules call for.
MATRIX matrixInRuleForm(const CorePlayer& player, const MATRIX& m) {
  // Works on a copy: the node keeps its own form until a caller stores the result back.
  MATRIX out = m;
  if (player.usesSwf8Rules()) {
    if (out.form != kMatrixFloat) matrixToFloat(out);
  } else if (out.form != kMatrixFixed) {
    matrixToFixed(out);
  }
  return out;
}

double axisScalePercent(std::int32_t x, std::int32_t y) {
  // The cap is the largest length whose hundredfold still fits 32 bits (2147483600). An axis of
  // (32768, 0) reports 50. Only the length counts, so a mirrored axis (-65536, 0) reports 100.
  const std::int32_t length = std::min(vectorLength(SPOINT{x, y}), kMaxAxisLength);
  return double(length) * 100.0 / 65536.0;
}

// Corrects by one turn at most: 270 becomes -90 and -190 becomes 170, while 180 and -180 stay as
// they are.
double normalizedRotation(double degrees) {
  if (degrees > 180) return degrees - 360;
  if (degrees < -180) return degrees + 360;
  return degrees;
}

// Stores the 16.16 factors in the matrix's own form.
void storeFixedFactors(MATRIX& m, const std::int32_t f[4]) {
  // Only the four factors are written; the translation lives in tx and ty beside them and
  // survives.
  if (m.form == kMatrixFloat) {
    m._fp = {float(f[0] / 65536.0), float(f[1] / 65536.0), float(f[2] / 65536.0), float(f[3] / 65536.0)};
  } else {
    m._fixed = {f[0], f[1], f[2], f[3]};
  }
}

// Version 4 code sets a scale: the axis is rebuilt from its angle with the
// new length when that differs from the current one by more than 16.
void setScaleByMatrix(CorePlayer& player, SObject& node, std::int32_t number, double value) {
  // Percent to 16.16: a value of 50 asks for a length of 32768.
  const std::int32_t length = vmpi::armToInt32(value / 100.0 * 65536.0);
  MATRIX m = matrixInRuleForm(player, node.m_matrix);
  std::int32_t f[4];
  fixedFactors(m, f);
  const bool xAxis = number == kXScale;
  const std::int32_t current = xAxis ? vectorLength(SPOINT{f[0], f[1]}) : vectorLength(SPOINT{f[2], f[3]});
  // 16 units are about 0.024 percent. Setting the scale an axis already has therefore leaves its
  // factors alone instead of adding the rounding of another angle and sine round trip. The
  // subtraction is done in 64 bits so that it cannot overflow.
  if (std::abs(std::int64_t(length) - current) > 16) {
    if (xAxis) {
      // The x axis is (length * cos, length * sin), so its direction is the angle of (a, b) in
      // 16.16 degrees. Equal positive factors give 45 * 65536, and rebuilding from that angle
      // keeps the direction while the length changes.
      const std::int32_t angle = fixedAtan2(f[1], f[0], 16, 16);
      f[0] = fixedMul(length, fixedCos(angle, 16, 16));
      f[1] = fixedMul(length, fixedSin(angle, 16, 16));
    } else {
      // The y axis is (-length * sin, length * cos), hence the negated c on the way in and again
      // on the way out. An unturned axis (0, 65536) reads as angle 0.
      const std::int32_t angle = fixedAtan2(wrapSub(0, f[2]), f[3], 16, 16);
      f[2] = wrapSub(0, fixedMul(length, fixedSin(angle, 16, 16)));
      f[3] = fixedMul(length, fixedCos(angle, 16, 16));
    }
    storeFixedFactors(m, f);
    // Stored only when the axis was rebuilt, and then in the form of the running rules, which may
    // differ from the form the node had before.
    node.m_matrix = m;
  }
  node.invalidate(SObject::kContentChanged);
}

// Version 4 code sets the rotation: both axes turned, their lengths and the
// skew between them kept.
void setRotationByMatrix(CorePlayer& player, SObject& node, double degrees) {
  MATRIX m = matrixInRuleForm(player, node.m_matrix);
  std::int32_t f[4];
  fixedFactors(m, f);
  const std::int32_t xs = vectorLength(SPOINT{f[0], f[1]});
  const std::int32_t ys = vectorLength(SPOINT{f[2], f[3]});
  const std::int32_t alpha = fixedAtan2(f[1], f[0], 16, 16);
  const std::int32_t beta = fixedAtan2(wrapSub(0, f[2]), f[3], 16, 16);
  const std::int32_t r = vmpi::armToInt32(degrees * 65536.0);
  // The y axis keeps its angular distance from the x axis. With the axes at 10 and 30 degrees,
  // setting 90 puts x at 90 and y at 110.
  const std::int32_t skewed = wrapAdd(r, wrapSub(beta, alpha));
  const std::int32_t g[4] = {fixedMul(xs, fixedCos(r, 16, 16)), fixedMul(xs, fixedSin(r, 16, 16)),
                             wrapSub(0, fixedMul(ys, fixedSin(skewed, 16, 16))), fixedMul(ys, fixedCos(skewed, 16, 16))};
  bool differs = false;
  for (int i = 0; i < 4; ++i) {
    // Float factors were rounded to 16.16 on the way in, so a difference of up to 16 units
    // (1/4096) counts as unchanged. In fixed form any difference counts.
    const double tolerance = m.form == kMatrixFloat ? 65536.0 / 4096.0 : 0.0;
    if (std::abs(double(g[i]) - f[i]) > tolerance) differs = true;
  }
  if (differs) {
    storeFixedFactors(m, g);
    node.m_matrix = m;
  }
  node.invalidate(SObject::kContentChanged);
}

// The offset of an edit text's text inside its object, under the matrix
// without translation.
SPOINT textOriginOffset(SObject& node) {
  SPOINT offset{0, 0};
  DisplayTextField* field = node.extra().textField;
  // Everything but an edit text with a live field has no offset, so callers can add or subtract
  // the result without testing the node's type.
  if (node.m_characterType != kCharEditText || field == nullptr) return offset;
  SRECT bounds;
  rectSetEmpty(bounds);
  field->getAutoSizedBounds(bounds);
  if (rectIsEmpty(bounds)) return offset;
  // The delta transform leaves out tx and ty, so the result can be combined with them. Under a
  // matrix that doubles, a text origin of (-40, -40) gives (-80, -80).
  matrixDeltaTransformPoint(node.m_matrix, SPOINT{bounds.xmin, bounds.ymin}, offset);
  return offset;
}

// Inverse of the position read in playerGetProperty: the reported position is that of the text, so
// the offset is taken off before storing. With an offset of -80, setting 16 stores 320 + 80 = 400
// twips, and reading gives (400 - 80) / 20 = 16. NaN counts as 0.
void setPosition(SObject& node, std::int32_t number, double value) {
  std::int32_t twips = std::isnan(value) ? 0 : vmpi::armToInt32(value * 20.0);
  const SPOINT offset = textOriginOffset(node);
  twips = wrapSub(twips, number == kX ? offset.x : offset.y);
  std::int32_t& field = number == kX ? node.m_matrix.tx : node.m_matrix.ty;
  // An unchanged position returns here and costs no invalidation.
  if (field == twips) return;
  field = twips;
  node.invalidate(SObject::kTransformChanged);
}

void setAlpha(SObject& node, double value) {
  // Full opacity is 256, so 50 becomes 128, which playerGetProperty turns back into 50.
  const std::int32_t multiplier = std::isnan(value) ? 0 : vmpi::armToInt32(value * 2.56);
  ColorTransform cx = node.extra().colorTransform;
  // Compared after narrowing to 16 bits, because that is the value the transform would hold.
  if (cx.aa == std::int16_t(multiplier)) return;
  cx.aa = std::int16_t(multiplier);
  // The flags are derived from the multipliers, so they are refreshed after aa changes and before
  // the transform is handed to the node.
  cx.updateFlags();
  static_cast<void>(node.setColorTransform(cx));
  node.invalidate(SObject::kContentChanged);
}

void setVisible(SObject& node, bool visible) {
  const bool shown = (node.m_flags & SObject::kVisible) != 0;
  if (shown == visible) return;
  if (visible) {
    node.m_flags |= SObject::kVisible | kVisibilityChanged;
  } else {
    node.m_flags = (node.m_flags & ~SObject::kVisible) | kVisibilityChanged;
    // Only hiding has to clear what the display list remembers about the node: its tracked
    // references, the hit cache and the focus under it. The visible flag is already cleared when
    // these calls run. A node outside any list has nothing to clear.
    if (DisplayList* displayList = node.getDisplayList()) {
      displayList->forgetTracked(node, false);
      displayList->clearHitCache();
      displayList->dropFocusUnder(node);
    }
  }
  node.invalidate(SObject::kContentChanged);
}

// Projects a point of a 3D node's plane (twips) through its concatenated
// matrix and perspective to the stage's device units; false when the chain
// breaks.
bool projectToDevice(SObject& node, const SPOINT& p, double& x, double& y) {
  // Without a viewport the concatenated matrix is used alone, with no perspective applied.
  Viewport3D* viewport = node.findViewport3D();
  Matrix4x4 full;
  if (!node.getConcatenatedMatrix3D(full, nullptr, viewport)) return false;
  if (viewport != nullptr) full.multiply(viewport->m_projection);
  Vector4 out;
  full.projectPoint({float(p.x), float(p.y), 0.0f, 1.0f}, out);
  x = out.x;
  y = out.y;
  // The perspective division can give infinity or NaN for some points; these are refused before a
  // caller converts them to integers.
  return std::isfinite(x) && std::isfinite(y);
}

std::int32_t antialiasOf(const DisplayList* displayList) {
  // At least 1, since callers divide by it.
  return displayList != nullptr ? std::max(displayList->antialias(), 1) : 1;
}

// Device units to device pixels (toStage) or stage twips.
void deviceUnitsToSpace(const DisplayList* displayList, double x, double y, bool toStage, SPOINT& out) {
  const double a = antialiasOf(displayList);
  // Device units are antialiasing samples, several to a pixel. With a factor of 4, 401 units are
  // 100.25 and round to pixel 100.
  const SPOINT pixels{vmpi::armToInt32(std::nearbyint(x / a)), vmpi::armToInt32(std::nearbyint(y / a))};
  if (toStage || displayList == nullptr) {
    out = pixels;
    return;
  }
  MATRIX device, inverse;
  displayList->getDeviceMatrix(device);
  // A device matrix without an inverse leaves out untouched, so the caller's point keeps its old
  // value.
  if (!matrixInvert(device, inverse, true)) return;
  matrixTransformPoint(inverse, pixels, out);
}

// Stage twips (device pixels with fromStage) to the stage's device units.
SPOINT spaceToDeviceUnits(const DisplayList* displayList, const SPOINT& p, bool fromStage) {
  const std::int32_t a = antialiasOf(displayList);
  // Pixels only need scaling by the antialias factor; the stage matrix used below already leads
  // from twips to device units.
  if (fromStage || displayList == nullptr) return SPOINT{wrapMul(p.x, a), wrapMul(p.y, a)};
  SPOINT out;
  matrixTransformPoint(displayList->stageMatrix(), p, out);
  return out;
}

MATRIX identityFor(const CorePlayer& player) {
  MATRIX m;
  matrixSetIdentity(m, player.usesSwf8Rules());
  return m;
}

// The root of the node's display list, or null.
SObject* displayListRootOf(const SObject& node) {
  const DisplayList* displayList = node.getDisplayList();
  // With a null root, the parent walks below simply run to the topmost node.
  return displayList != nullptr ? displayList->root() : nullptr;
}

// Some node of the chain from node up to (not including) stop has a 3D
// transform.
bool chainHas3D(SObject* node, const SObject* stop) {
  // The node itself is tested, stop is not.
  for (SObject* o = node; o != nullptr && o != stop; o = o->parent()) {
    if (o->hasMatrix3D()) return true;
  }
  return false;
}

}  // namespace

double playerGetProperty(CorePlayer& player, SObject* node, std::int32_t number) {
  if (node == nullptr) return 0;
  // Any running older-model code reads scale and rotation from the matrix, while playerSetProperty
  // edits the matrix only for version 4 or lower.
  const bool fromMatrix = runningActionVersion(player) != 0;
  switch (number) {
    case kX:
    case kY: {
      const SPOINT offset = textOriginOffset(*node);
      const std::int32_t t = number == kX ? wrapAdd(node->m_matrix.tx, offset.x) : wrapAdd(node->m_matrix.ty, offset.y);
      return t / 20.0;
    }
    case kXScale:
    case kYScale: {
      if (!fromMatrix) return number == kXScale ? node->m_xScale : node->m_yScale;
      std::int32_t f[4];
      fixedFactors(matrixInRuleForm(player, node->m_matrix), f);
      return number == kXScale ? axisScalePercent(f[0], f[1]) : axisScalePercent(f[2], f[3]);
    }
    case kAlpha: return double(node->extra().colorTransform.aa) * 100.0 / 256.0;
    case kVisible: return (node->m_flags & SObject::kVisible) != 0 ? 1.0 : 0.0;
    case kWidth:
    case kHeight: {
      SRECT bounds;
      node->getBoundsInWorld(bounds, false, false);
      // An empty rectangle holds marker values, not a size, so it is answered as 0 before
      // subtracting. The subtraction itself is done in double to avoid integer overflow.
      if (rectIsEmpty(bounds)) return 0;
      return number == kWidth ? (double(bounds.xmax) - bounds.xmin) / 20.0 : (double(bounds.ymax) - bounds.ymin) / 20.0;
    }
    case kRotation: {
      if (!fromMatrix) return normalizedRotation(node->m_rotation);
      std::int32_t f[4];
      fixedFactors(matrixInRuleForm(player, node->m_matrix), f);
      // Rotation is the direction of the x axis alone; factors a = 0, b = 65536 give 90. Skew does
      // not show.
      return fixedAtan2(f[1], f[0], 16, 16) / 65536.0;
    }
    case kMouseX:
    case kMouseY: {
      // A copy, because playerGlobalToLocal converts in place. If the node's matrix has no
      // inverse, the copy is still in stage twips and is reported that way.
      SPOINT p{player.m_lastMousePos.x, player.m_lastMousePos.y};
      playerGlobalToLocal(player, node, p, false);
      return (number == kMouseX ? p.x : p.y) / 20.0;
    }
    case 22:
    case 23:
    case 24:
    case 25: return 0;
    // Numbers without a numeric value, such as kName or kQuality, also end up here.
    default: return 1;
  }
}

void playerSetProperty(CorePlayer& player, SObject* node, std::int32_t number, double value) {
  if (node == nullptr) return;
  // Cases that break reach the last line, which marks the node script-controlled; cases that
  // return skip it. Alpha sets the mark itself, while visibility and the settings of the player or
  // display list never set it.
  switch (number) {
    case kX:
    case kY: setPosition(*node, number, value); break;
    case kXScale:
    case kYScale:
      if (runsVersion4Code(player)) {
        setScaleByMatrix(player, *node, number, value);
      } else if (value != (number == kXScale ? node->m_xScale : node->m_yScale)) {
        node->setGeometryProperty(number, value);
        node->invalidate(SObject::kContentChanged);
      }
      break;
    case kAlpha:
      setAlpha(*node, value);
      node->m_flags |= SObject::kScriptControlled;
      return;
    case kVisible: setVisible(*node, value != 0); return;
    case kHighQuality: {
      // 0 gives quality 0, 1 gives quality 2, and 2 gives quality 2 with the best flag, which
      // needs more than 1.5.
      const std::int32_t quality = value != 0 ? 2 : 0;
      const bool best = value > 1.5;
      const bool changed = quality != player.m_quality || best != player.m_bestQuality;
      player.m_quality = quality;
      player.m_bestQuality = best;
      if (changed) player.updateStageView(2);
      // An explicit choice ends automatic quality even when the quality itself did not change.
      player.m_automaticQuality = false;
      return;
    }
    case kFocusRect:
      if (DisplayList* displayList = node->getDisplayList()) {
        // This switch belongs to the whole display list; the setting of a single clip is made in
        // playerSetPropertyFromValue.
        displayList->m_focusRectEnabled = value != 0;
        displayList->refreshFocusRect();
      }
      return;
    case kSoundBufTime:
      // The buffer time is shared by the whole player, so the running security context must be
      // allowed to reach the stage's owner; otherwise the write is ignored silently.
      if (player.mayReachStageOwner(player.m_currentSecurityContext))
        player.m_soundBufferTime = vmpi::armToInt32(value);
      return;
    case kWidth:
    case kHeight:
      // Written as a negation so that NaN is refused along with negative sizes; value < 0 would
      // let NaN through.
      if (!(value >= 0)) return;
      node->setGeometryProperty(number, value);
      node->invalidate(SObject::kContentChanged);
      break;
    case kRotation:
      if (runsVersion4Code(player)) {
        setRotationByMatrix(player, *node, value);
      } else if (value != node->m_rotation) {
        node->setGeometryProperty(kRotation, value);
        node->invalidate(SObject::kContentChanged);
      }
      break;
    default: return;
  }
  node->m_flags |= SObject::kScriptControlled;
}

void playerLocalToGlobal(CorePlayer& player, SObject* node, SPOINT& point, bool toStage) {
  if (node == nullptr) return;
  DisplayList* displayList = node->getDisplayList();
  const SObject* root = displayListRootOf(*node);
  MATRIX m = identityFor(player);
  for (SObject* o = node; o != nullptr && o != root; o = o->parent()) {
    if (o->hasMatrix3D()) {
      // The product so far covers the 2D nodes below this one, so it brings the point into this
      // node's plane. projectToDevice then covers the rest of the chain, which is why the walk
      // ends here. If the projection fails, the point stays unchanged.
      SPOINT inPlane;
      matrixTransformPoint(m, point, inPlane);
      double x = 0, y = 0;
      if (projectToDevice(*o, inPlane, x, y)) deviceUnitsToSpace(displayList, x, y, toStage, point);
      return;
    }
    MATRIX own = o->m_matrix;
    matrixConcat(m, own, m);
  }
  // Without this step the result is in stage twips; the device matrix takes it on to device
  // pixels.
  if (toStage && displayList != nullptr) {
    MATRIX device;
    displayList->getDeviceMatrix(device);
    matrixConcat(m, device, m);
  }
  SPOINT out;
  matrixTransformPoint(m, point, out);
  point = out;
}

void playerGlobalToLocal(CorePlayer& player, SObject* node, SPOINT& point, bool fromStage) {
  if (node == nullptr) return;
  DisplayList* displayList = node->getDisplayList();
  const SObject* root = displayListRootOf(*node);
  // The 2D matrix from the node up to its nearest 3D ancestor (or the top).
  MATRIX m = identityFor(player);
  SObject* nearest3D = nullptr;
  for (SObject* o = node; o != nullptr && o != root; o = o->parent()) {
    if (o->hasMatrix3D()) {
      nearest3D = o;
      break;
    }
    MATRIX own = o->m_matrix;
    matrixConcat(m, own, m);
  }
  SPOINT p = point;
  if (nearest3D != nullptr) {
    // From the device through each 3D node's plane, outermost first: each
    // maps a point in its nearest 3D ancestor's plane into its own. Every
    // 3D ancestor counts, however deep the nesting.
    std::vector<SObject*> chain3D;
    for (SObject* o = nearest3D; o != nullptr && o != root; o = o->parent()) {
      // Collected from the nearest outward, so the loop below runs in reverse to begin with the
      // outermost plane.
      if (o->hasMatrix3D()) chain3D.push_back(o);
    }
    p = spaceToDeviceUnits(displayList, point, fromStage);
    for (auto it = chain3D.rbegin(); it != chain3D.rend(); ++it) {
      RenderTransform t;
      // Each step rewrites p, which is a copy, so a plane that cannot be hit leaves the caller's
      // point as it was.
      if (!(*it)->mapHitPointInto3D(t, p)) return;
    }
  } else if (fromStage && displayList != nullptr) {
    MATRIX device;
    displayList->getDeviceMatrix(device);
    // Appending the device matrix lets the single inversion below undo both the chain and the step
    // to device pixels.
    matrixConcat(m, device, m);
  }
  MATRIX inverse;
  // A chain scaled to zero has no inverse, and the point is then left unconverted. With a 3D
  // ancestor, m covers only the 2D nodes below it, as p already lies in that ancestor's plane.
  if (!matrixInvert(m, inverse, player.usesSwf8Rules())) return;
  matrixTransformPoint(inverse, p, point);
}

void playerGetGlobalBounds(CorePlayer& player, SObject* node, SRECT& out, bool inPixels) {
  rectSetEmpty(out);
  if (node == nullptr) return;
  DisplayList* displayList = node->getDisplayList();
  const SObject* root = displayListRootOf(*node);
  // Only a purely 2D chain can be expressed as one ancestor matrix; 3D nodes and pixel results go
  // through the device bounds below.
  if (!inPixels && !chainHas3D(node, root)) {
    // Exact in stage twips: the subtree under the chain of its ancestors.
    MATRIX ancestors = identityFor(player);
    for (SObject* a = node->parent(); a != nullptr && a != root; a = a->parent()) {
      MATRIX own = a->m_matrix;
      matrixConcat(ancestors, own, ancestors);
    }
    if (node == root) {
      node->getSubtreeBounds(ancestors, out, true, false, false);
    } else {
      node->getSubtreeBounds(ancestors, out, false, false, false);
    }
    return;
  }
  SRECT device;
  node->getBoundsInWorld(device, true, false);
  if (rectIsEmpty(device)) return;
  const std::int32_t a = antialiasOf(displayList);
  if (inPixels) {
    // Twentieths of a pixel. Multiplying before dividing keeps the fraction: with a factor of 4,
    // 401 gives 8020 / 4 = 2005, or 100.25 pixels, where dividing first would give 2000.
    out = {wrapMul(device.xmin, 20) / a, wrapMul(device.xmax, 20) / a, wrapMul(device.ymin, 20) / a,
           wrapMul(device.ymax, 20) / a};
    return;
  }
  if (displayList == nullptr) {
    out = device;
    return;
  }
  // Whole pixels here, so the twips obtained for a 3D chain are coarser than those of the exact
  // path above.
  const SRECT pixels{device.xmin / a, device.xmax / a, device.ymin / a, device.ymax / a};
  MATRIX deviceMatrix, inverse;
  displayList->getDeviceMatrix(deviceMatrix);
  // out was emptied at the start, so a failed inversion answers with empty bounds.
  if (!matrixInvert(deviceMatrix, inverse, true)) return;
  matrixTransformRect(inverse, pixels, out);
}

void playerSetPropertyIfValid(CorePlayer& player, SObject* node, std::int32_t number, double value) {
  // A NaN, a node without a thread, or a thread for which the model finds no clip object makes the
  // call do nothing.
  if (node == nullptr || node->m_thread == nullptr || std::isnan(value)) return;
  OlderScriptModel* model = player.model();
  if (model == nullptr || model->findClipObject(player, node->m_thread) == nullptr) return;
  playerSetProperty(player, node, number, value);
}

void playerSetPropertyFromValue(CorePlayer& player, SObject* clip, std::int32_t number, const ScriptAtom& value) {
  if (clip == nullptr) return;
  OlderScriptModel* model = player.model();
  ScriptObjectBase* object =
      clip->m_thread != nullptr && model != nullptr ? model->findClipObject(player, clip->m_thread) : nullptr;
  ScriptSecurityContext* current = player.m_currentSecurityContext;
  // Access is checked before any conversion, so a refused caller's valueOf or toString never runs.
  // The check needs both a clip object and a running context; either the same domain or
  // mayAccessObject is enough to pass.
  if (object != nullptr && current != nullptr &&
      !ScriptSecurityContext::sameOrSameDomain(current, object->getSecurityContext()) &&
      !player.mayAccessObject(object, 0))
    return;
  // These properties cannot be set; returning here also means that the value is never converted.
  if (number == kTarget || number == kDropTarget || number == kUrl) return;
  // Converting the value may run script (valueOf, toString) that removes
  // the clip: it is converted first and the clip found again after.
  Vxgc::GCWeakRef* clipRef = player.m_gc->getWeakRef(clip);
  // Every use of clip after a conversion must go through this, which gives null once the clip is
  // gone.
  const auto liveClip = [clipRef] { return clipRef->get<SObject>(); };
  switch (number) {
    case kName: {
      const ScriptAtom text = player.toStringAtom(value);
      if ((clip = liveClip()) == nullptr) return;
      ScriptAtom name;
      if (StringRep16* rep = text.stringRep()) player.names().internName(name, rep);
      clip->setName(name);
      return;
    }
    case kFocusRect:
      // From version 6 on, a clip other than the root has a setting of its own with three states:
      // undefined or null inherits, anything else is on or off. Other cases fall through to the
      // display list's switch.
      if (player.getSwfVersion() >= 6 && clip->m_characterType != kCharRootClip) {
        const std::uint32_t kind = value.kind();
        const bool inherit = kind == ScriptAtom::kUndefined || kind == ScriptAtom::kNull;
        const bool on = !inherit && player.toBoolean(value);
        if ((clip = liveClip()) == nullptr) return;
        clip->setFocusRect(inherit ? SObjectExtra::kFocusRectInherit : on ? 1 : 0);
        if (DisplayList* displayList = clip->getDisplayList()) displayList->refreshFocusRect();
        return;
      }
      {
        const double x = player.toNumber(value, true);
        if ((clip = liveClip()) == nullptr) return;
        // Goes straight to playerSetProperty, without the NaN and clip object tests of
        // playerSetPropertyIfValid.
        playerSetProperty(player, clip, kFocusRect, x);
      }
      return;
    case kQuality: {
      SpraxString name;
      player.toSpraxString(value, name);
      // Quality belongs to the player, so the clip is not looked up again after the conversion.
      // The stage view is updated only when setQualityByName returns true.
      if (player.setQualityByName(name.c_str() != nullptr ? name.c_str() : "")) player.updateStageView(2);
      return;
    }
    default: {
      const double x = player.toNumber(value, true);
      if (std::isnan(x) || (clip = liveClip()) == nullptr) return;
      playerSetPropertyIfValid(player, clip, number, x);
      return;
    }
  }
}
