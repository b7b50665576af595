// platform/host/affine_transform.h: the affine-transform and 3D layer
// transform operations of the phone's graphics frameworks that views and
// layers use. A transform maps (x, y) to (a x + c y + tx, b x + d y + ty);
// "T rotated by r" applies the rotation first, then T, as the frameworks do.
// Angles are radians.
#pragma once
#include <cmath>

#include "platform/host/core_graphics.h"

[[nodiscard]] inline CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1,
                                                               const CGAffineTransform& t2) {
  return {t1.a * t2.a + t1.b * t2.c,          t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,          t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
[[nodiscard]] inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  const CGFloat c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}
[[nodiscard]] inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
  return {1, 0, 0, 1, tx, ty};
}
[[nodiscard]] inline CGAffineTransform CGAffineTransformRotate(const CGAffineTransform& t, CGFloat angle) {
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
[[nodiscard]] inline CGAffineTransform CGAffineTransformTranslate(const CGAffineTransform& t, CGFloat tx, CGFloat ty) {
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
[[nodiscard]] inline bool CGAffineTransformEqualToTransform(const CGAffineTransform& t1, const CGAffineTransform& t2) {
  return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx && t1.ty == t2.ty;
}
[[nodiscard]] inline bool CGAffineTransformIsIdentity(const CGAffineTransform& t) {
  return CGAffineTransformEqualToTransform(t, CGAffineTransformIdentity);
}
// The inverse; a singular transform is answered unchanged.
[[nodiscard]] inline CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t) {
  const CGFloat det = t.a * t.d - t.b * t.c;
  if (det == 0 || !std::isfinite(det)) return t;
  const CGFloat a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
  return {a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}
[[nodiscard]] inline CGPoint CGPointApplyAffineTransform(CGPoint p, const CGAffineTransform& t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
// The smallest upright rectangle holding the transformed corners.
[[nodiscard]] inline CGRect CGRectApplyAffineTransform(const CGRect& r, const CGAffineTransform& t) {
  const CGPoint corners[4] = {
      CGPointApplyAffineTransform(r.origin, t),
      CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t),
      CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t),
      CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
  CGFloat minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
  for (const CGPoint& p : corners) {
    minX = std::fmin(minX, p.x);
    maxX = std::fmax(maxX, p.x);
    minY = std::fmin(minY, p.y);
    maxY = std::fmax(maxY, p.y);
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

// A layer's 4 by 4 transform, row vectors multiplied on the left.
struct CATransform3D {
  CGFloat m11, m12, m13, m14;
  CGFloat m21, m22, m23, m24;
  CGFloat m31, m32, m33, m34;
  CGFloat m41, m42, m43, m44;
  bool operator==(const CATransform3D&) const = default;
};
inline constexpr CATransform3D CATransform3DIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// t scaled by (sx, sy, sz): the scale applies first.
[[nodiscard]] inline CATransform3D CATransform3DScale(CATransform3D t, CGFloat sx, CGFloat sy, CGFloat sz) {
  t.m11 *= sx, t.m12 *= sx, t.m13 *= sx, t.m14 *= sx;
  t.m21 *= sy, t.m22 *= sy, t.m23 *= sy, t.m24 *= sy;
  t.m31 *= sz, t.m32 *= sz, t.m33 *= sz, t.m34 *= sz;
  return t;
}
