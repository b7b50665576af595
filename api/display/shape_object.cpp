// api/display/shape_object.cpp: Shape objects and their class object.
#include "api/display/shape_object.h"

#include "api/display/display_nodes.h"
#include "api/display/graphics_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/swf/s_character.h"
#include "vm/core/vtable.h"

namespace zemplar {

// Ties a shape's script object to its display node: createInstance chooses a character before
// allocating, and the constructor uses it only when the base constructor has left the object
// without a node. The Graphics is made later, by get_graphics.
ShapeObject::ShapeObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
                         SCharacter* character)
    : DisplayObject(ivtable, prototype, securityContext) {
  if (node() == nullptr) static_cast<void>(createScriptNode(this, character, kCharShape));
}

GraphicsObject* ShapeObject::get_graphics() {
  // The field doubles as the "already made" flag, so later reads skip createGraphicsFor. The
  // downcast below holds because this is the one place that stores a non-null value.
  if (m_graphics.get() == nullptr) m_graphics = createGraphicsFor(this);
  return static_cast<GraphicsObject*>(m_graphics.get());
}

ScriptObject* ShapeClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {});
  auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
  // A timeline-placed shape keeps its own node and character.
  SCharacter* character = playerCore()->stageCharacter() == nullptr
                              ? sharedScriptCharacter(toplevel, kScriptShapeCharacterId, kCharShape)
                              : nullptr;
  return new (allocScriptObject(ivtable, sizeof(ShapeObject))) ShapeObject(ivtable, prototype, context, character);
}

}  // namespace zemplar
