// api/display/sprite_object.h: zemplar::SpriteObject, the native half of
// sprax.display.Sprite, and its class object. A Sprite made by script gets a
// node of the character its class is bound to (else the movie's shared
// empty sprite); one placed by the timeline adopts the timeline's node, and
// its constructor gives the timeline's children their script objects
// (constructChildren). Its Graphics is made on the first read of graphics.
// It acts as a button in buttonMode, and drags its node with the mouse or a
// touch point (player/display/dragging.h).
#pragma once

#include <cstdint>

#include "api/display/display_object_container.h"
#include "api/display/interactive_object.h"
#include "gc/write_barrier.h"

class SCharacter;

namespace zemplar {

class GraphicsObject;
class RectangleObject;
class SoundTransformObject;

class SpriteObject : public ContainerObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 411;
  // The node's bytes counted by bytesUsed beyond a display object's.
  static constexpr std::uint32_t kSpriteBytes = 160;

  // character: the node's character when the object has no pending node.
  SpriteObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
               SCharacter* character);
  ~SpriteObject() override {
    m_graphics = nullptr;
    m_hitArea = nullptr;
  }
  [[nodiscard]] std::uint32_t bytesUsed() const override;

  // The same Graphics on every read.
  GraphicsObject* get_graphics();

  bool get_buttonMode() { return (flags() & kButtonMode) != 0; }
  void set_buttonMode(bool value) { setFlag(kButtonMode, value); }
  bool get_useHandCursor() { return getButtonProperty(kUseHandCursor, true); }
  // The player's cursor choice is made afresh.
  void set_useHandCursor(bool value);
  SpriteObject* get_hitArea() { return static_cast<SpriteObject*>(m_hitArea.get()); }
  void set_hitArea(SpriteObject* value) { m_hitArea = value; }
  // Bounds (null: none) are cut to whole pixels toward zero: left x, top y,
  // right x + width, bottom y + height. Nothing without a node.
  void startDrag(bool lockCenter, RectangleObject* bounds);
  // Ends the mouse drag, whichever object it moves.
  void stopDrag();
  // An untracked touch point is ignored.
  void startTouchDrag(std::int32_t touchPointID, bool lockCenter, RectangleObject* bounds);
  void stopTouchDrag(std::int32_t touchPointID);
  // The display object the last drag of this sprite ended over, or null.
  DisplayObject* get_dropTarget();
  // The transform of the timeline's streaming sound, as a new object (the
  // identity without a node); the setter refuses null (TypeError 2007) and
  // stores the value's transform into the timeline's.
  SoundTransformObject* get_soundTransform();
  void set_soundTransform(SoundTransformObject* value);

  // Each child node without a script object gets one (the class linked to
  // its character, else its type's default; a failed construction is
  // reported and skipped); a named child becomes the sprite's public
  // property of its name (a sealed class without it raises ReferenceError
  // to the caller). Then the sprite counts as having its children made.
  virtual void constructChildren();

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_graphics;
  Vxgc::WriteBarrierRC<ScriptObject> m_hitArea;
};

class SpriteClass final : public InteractiveObjectClassBase {
 public:
  explicit SpriteClass(VTable* cvtable) : InteractiveObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
