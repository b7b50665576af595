// api/display/shape_object.h: zemplar::ShapeObject, the native half of
// sprax.display.Shape, and its class object. A Shape made by script gets a
// node of the movie's shared shape character; one placed by the timeline
// keeps the timeline's. Its Graphics is made on the first read of graphics
// and drawn into the shape's node for the shape's lifetime.
#pragma once

#include <cstdint>

#include "api/display/display_class_objects.h"
#include "api/display/display_object.h"
#include "gc/write_barrier.h"

class SCharacter;

namespace zemplar {

class GraphicsObject;

class ShapeObject : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 390;

  // character: the node's character when the object has no pending node.
  ShapeObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
              SCharacter* character);
  ~ShapeObject() override { m_graphics = nullptr; }

  // The same Graphics on every read.
  GraphicsObject* get_graphics();

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_graphics;
};

class ShapeClass final : public DisplayObjectClassBase {
 public:
  explicit ShapeClass(VTable* cvtable) : DisplayObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
