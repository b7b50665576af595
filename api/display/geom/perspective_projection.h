// api/display/geom/perspective_projection.h: the natives of
// sprax.geom.PerspectiveProjection (field of view, focal length and
// projection centre over a Viewport3D) and of sprax.geom.Utils3D (static
// projection helpers). A projection is free (it edits its own viewport, a
// 500 x 500 pixel view at scale 4) or attached to a display-list node by
// the Transform natives (it edits the node's viewport and keeps a copy of
// each recomputation). Inside a viewport the half sizes and the focal length
// are pixels times its scale factor c; the centre is in pixels.
#pragma once

#include <cstdint>

#include "api/display/geom/node_ref.h"
#include "player/core/player_class_closure.h"
#include "render/surface/viewport_3d.h"

class SObject;

namespace zemplar {

class DoubleVectorObject;
class Matrix3DObject;
class PointObject;
class Vector3DObject;

class PerspectiveProjectionObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 170;

  // Free, with the default viewport (55 degrees, c = 4, centre (250, 250)).
  PerspectiveProjectionObject(VTable* ivtable, ScriptObject* prototype);
  ~PerspectiveProjectionObject() override;

  // ---- natives ----
  // The 500 x 500 pixel view of a free projection.
  void ctor();
  double get_fieldOfView();
  // ArgumentError 2182 unless 0 < degrees < 180.
  void set_fieldOfView(double degrees);
  double get_focalLength();
  // ArgumentError 2186 naming the value unless it is positive and finite;
  // sets the field of view that gives it over the view's width.
  void set_focalLength(double value);
  PointObject* get_projectionCenter();
  // TypeError 2007 ("point") for null.
  void set_projectionCenter(PointObject* p);
  // The projection as a Matrix3D in pixels.
  Matrix3DObject* toMatrix3D();

  // ---- for the Transform natives ----
  // Binds the projection to the node and recomputes the node's viewport.
  void attach(SObject* node);
  // The node's own viewport when attached to a node that has one (the node
  // invalidated first when asked), else the projection's own.
  Viewport3D* getViewport(bool invalidate);
  [[nodiscard]] SObject* owner() const { return m_owner.get(); }

 private:
  // Recomputes the viewport for the owner's view (a 500 x 500 pixel view at
  // scale 4 without one); an attached projection keeps a copy.
  void updateViewport(Viewport3D* viewport);

  // Weak: a node the display list destroys frees the projection.
  NodeRef m_owner;
  Viewport3D m_viewport;
};

class PerspectiveProjectionClass final : public PlayerClassClosure {
 public:
  explicit PerspectiveProjectionClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class Utils3DClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 168;

  explicit Utils3DClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012 naming the class.
  Atom construct(std::int32_t argc, Atom* argv) override;

  // v through m with the division by w (w of the result: the divisor).
  Vector3DObject* projectVector(Matrix3DObject* m, Vector3DObject* v);
  // Triples of verts to pairs of projectedVerts and 1/w into every third
  // element of uvts; the outputs are lengthened when short.
  void projectVectors(Matrix3DObject* m, DoubleVectorObject* verts, DoubleVectorObject* projectedVerts,
                      DoubleVectorObject* uvts);
  // A copy of mat turned toward pos by percent (translation kept).
  Matrix3DObject* pointTowards(double percent, Matrix3DObject* mat, Vector3DObject* pos, Vector3DObject* at,
                               Vector3DObject* up);
};

}  // namespace zemplar
