// api/display/sprite_object.cpp: Sprite objects, their timeline children's
// construction, and their class object.
#include "api/display/sprite_object.h"

#include "api/display/display_class_objects.h"
#include "api/display/display_nodes.h"
#include "api/display/graphics_object.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Set on a node whose name its parent's properties do not carry.
constexpr std::uint32_t kSpriteChildNotNamed = 0x80000;

}  // namespace

SpriteObject::SpriteObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
                           SCharacter* character)
    : ContainerObject(ivtable, prototype, securityContext) {
  if (node() == nullptr) static_cast<void>(createScriptNode(this, character, kCharSprite));
}

std::uint32_t SpriteObject::bytesUsed() const { return ContainerObject::bytesUsed() + kSpriteBytes; }

GraphicsObject* SpriteObject::get_graphics() {
  if (m_graphics.get() == nullptr) m_graphics = createGraphicsFor(this);
  return static_cast<GraphicsObject*>(m_graphics.get());
}

void SpriteObject::constructChildren() {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  SObject* own = node();
  for (SObject* child = own != nullptr ? own->firstChild() : nullptr; child != nullptr; child = child->nextSibling()) {
    if (child->getDisplayObject() != nullptr) continue;
    ScriptObject* made = core->createDisplayObjectFor(child, false);
    if (made == nullptr || (child->m_flags & kSpriteChildNotNamed) != 0) continue;
    const std::uint32_t kind = child->name().kind();
    if (kind != ScriptAtom::kString && kind != ScriptAtom::kInternedString) continue;
    String* name = core->newStringFromRep(child->name().stringRep());
    if (name != nullptr) toplevel->setPublicProperty(toAtom(), core->internString(name), made->toAtom());
  }
  setFlags(flags() | kChildrenConstructed);
}

ScriptObject* SpriteClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context =
      prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId, ContainerObject::kPlayerClassId});
  SCharacter* character = nullptr;
  if (playerCore()->stageCharacter() == nullptr) {
    auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
    character = toplevel->findSymbolForClass(ivtable->traits(), kCharSprite);
    if (character == nullptr) character = sharedScriptCharacter(toplevel, kScriptSpriteCharacterId, kCharSprite);
  }
  return new (allocScriptObject(ivtable, sizeof(SpriteObject))) SpriteObject(ivtable, prototype, context, character);
}

}  // namespace zemplar
