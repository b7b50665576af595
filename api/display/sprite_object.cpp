// api/display/sprite_object.cpp: Sprite objects, their timeline children's
// construction, and their class object.
#include "api/display/sprite_object.h"

#include "api/display/display_class_objects.h"
#include "api/display/display_nodes.h"
#include "api/display/geom/geometry_objects.h"
#include "api/display/graphics_object.h"
#include "api/display/sound_transform_object.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/dragging.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Set on a node whose name its parent's properties do not carry.
constexpr std::uint32_t kSpriteChildNotNamed = 0x80000;

}  // namespace

// The base constructor runs first and may already have tied this object to a node, as it does for
// a sprite the timeline placed. Only when node() is still null is a node created, from the
// character that SpriteClass::createInstance picked. Creating one unconditionally would separate a
// timeline sprite from its own node.
SpriteObject::SpriteObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
                           SCharacter* character)
    : ContainerObject(ivtable, prototype, securityContext) {
  if (node() == nullptr) static_cast<void>(createScriptNode(this, character, kCharSprite));
}

std::uint32_t SpriteObject::bytesUsed() const { return ContainerObject::bytesUsed() + kSpriteBytes; }

// Creation is put off until the first call; the result is kept in m_graphics, so later calls skip
// createGraphicsFor and return the same object.
GraphicsObject* SpriteObject::get_graphics() {
  if (m_graphics.get() == nullptr) m_graphics = createGraphicsFor(this);
  return static_cast<GraphicsObject*>(m_graphics.get());
}

// The player's remembered hand cursor object is dropped first, even when the value does not
// change. The property itself is stored whether or not there is a player.
void SpriteObject::set_useHandCursor(bool value) {
  if (CorePlayer* player = playerCore()->corePlayer()) player->m_handCursorObject = nullptr;
  setButtonProperty(kUseHandCursor, value);
}

namespace {

// A script Rectangle's edges cut to whole pixels toward zero.
DragBounds dragBoundsOf(const RectangleObject& bounds) {
  // The far edges are added as doubles and cut afterwards. With x 0.6 and width 0.6 the right edge
  // is 1.2, cut to 1; cutting each part first would give 0.
  const auto& r = bounds.m_slots;
  return {vmpi::armToInt32(r.x), vmpi::armToInt32(r.y), vmpi::armToInt32(r.x + r.width),
          vmpi::armToInt32(r.y + r.height)};
}

}  // namespace

// A null pointer, not an empty DragBounds, tells the player that the drag has no limits, so a
// script Rectangle of zero size still limits it. The bounds are copied into a local whose address
// is valid only for the call.
void SpriteObject::startDrag(bool lockCenter, RectangleObject* bounds) {
  SObject* own = node();
  if (own == nullptr) return;
  const DragBounds pixels = bounds != nullptr ? dragBoundsOf(*bounds) : DragBounds{};
  ::startDrag(own->player(), own, lockCenter, bounds != nullptr ? &pixels : nullptr);
}

// This goes through the player and not the node, so it also works for a sprite that has no node.
void SpriteObject::stopDrag() {
  if (CorePlayer* player = playerCore()->corePlayer()) ::stopDrag(*player);
}

// The limits are converted as in startDrag; the result of the player's call is dropped, so script
// is not told whether the drag began.
void SpriteObject::startTouchDrag(std::int32_t touchPointID, bool lockCenter, RectangleObject* bounds) {
  SObject* own = node();
  if (own == nullptr) return;
  const DragBounds pixels = bounds != nullptr ? dragBoundsOf(*bounds) : DragBounds{};
  static_cast<void>(
      ::startTouchDrag(own->player(), touchPointID, own, lockCenter, bounds != nullptr ? &pixels : nullptr));
}

void SpriteObject::stopTouchDrag(std::int32_t touchPointID) {
  if (CorePlayer* player = playerCore()->corePlayer()) ::stopTouchDrag(*player, touchPointID);
}

DisplayObject* SpriteObject::get_dropTarget() {
  SObject* own = node();
  return own != nullptr ? static_cast<DisplayObject*>(own->extra().linkedDisplayObject) : nullptr;
}

// Script gets a fresh object built from the record, so changing its gains has no effect on the
// sound until it is assigned back through set_soundTransform. A node without a timeline thread
// also gives the default SoundXform.
SoundTransformObject* SpriteObject::get_soundTransform() {
  SObject* own = node();
  ScriptThread* timeline = own != nullptr ? own->thread() : nullptr;
  return SoundTransformObject::newFrom(playerToplevel(),
                                       timeline != nullptr ? timeline->getStreamSound().transform : SoundXform{});
}

// The null check comes first, so a null value is refused even when there is no timeline to store
// into. Without a timeline, a valid value is dropped silently.
void SpriteObject::set_soundTransform(SoundTransformObject* value) {
  playerToplevel()->checkNull(value, "soundTransform");
  SObject* own = node();
  ScriptThread* timeline = own != nullptr ? own->thread() : nullptr;
  if (timeline == nullptr) return;
  SoundTransformObject::toSoundXform(timeline->getStreamSound().transform, *value);
}

void SpriteObject::constructChildren() {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  SObject* own = node();
  for (SObject* child = own != nullptr ? own->firstChild() : nullptr; child != nullptr; child = child->nextSibling()) {
    // Children that already have a script object are passed over entirely, so their properties on
    // the sprite are not set again.
    if (child->getDisplayObject() != nullptr) continue;
    ScriptObject* made = core->createDisplayObjectFor(child, false);
    // The child keeps its new object even when no property is set for it here.
    if (made == nullptr || (child->m_flags & kSpriteChildNotNamed) != 0) continue;
    // Only a name held as one of the two string kinds can become a property name.
    const std::uint32_t kind = child->name().kind();
    if (kind != ScriptAtom::kString && kind != ScriptAtom::kInternedString) continue;
    String* name = core->newStringFromRep(child->name().stringRep());
    if (name != nullptr) toplevel->setPublicProperty(toAtom(), core->internString(name), made->toAtom());
  }
  // This is reached only after the loop has finished; an error raised by setPublicProperty leaves
  // the flag unset.
  setFlags(flags() | kChildrenConstructed);
}

ScriptObject* SpriteClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context =
      prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId, ContainerObject::kPlayerClassId});
  // A null character is passed on when the core has a stage character, and the constructor then
  // relies on the node already waiting. Otherwise the symbol bound to the class is tried before
  // the shared empty sprite.
  SCharacter* character = nullptr;
  if (playerCore()->stageCharacter() == nullptr) {
    auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
    character = toplevel->findSymbolForClass(ivtable->traits(), kCharSprite);
    if (character == nullptr) character = sharedScriptCharacter(toplevel, kScriptSpriteCharacterId, kCharSprite);
  }
  return new (allocScriptObject(ivtable, sizeof(SpriteObject))) SpriteObject(ivtable, prototype, context, character);
}

}  // namespace zemplar
