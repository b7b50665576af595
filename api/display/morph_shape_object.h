// api/display/morph_shape_object.h: zemplar::MorphShapeObject, the native
// half of sprax.display.MorphShape, and its class object. Only the player
// makes MorphShapes, around the nodes of morph-shape characters its
// timelines place: script construction of the class, or of a script class
// extending it, raises ArgumentError 2012.
#pragma once

#include <cstdint>

#include "api/display/display_class_objects.h"
#include "api/display/display_object.h"

namespace zemplar {

class MorphShapeObject : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 389;

  MorphShapeObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : DisplayObject(ivtable, prototype, securityContext) {}
};

class MorphShapeClass final : public DisplayObjectClassBase {
 public:
  explicit MorphShapeClass(VTable* cvtable) : DisplayObjectClassBase(cvtable, true) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
