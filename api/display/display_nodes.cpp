// api/display/display_nodes.cpp: nodes and shared characters of display
// objects made by script.
#include "api/display/display_nodes.h"

#include "api/display/display_api_services.h"
#include "api/display/display_object.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace zemplar {

// Gives display objects made by script a character and a node to stand on. sharedScriptCharacter
// searches the current movie by id and fills in a blank character only when none is found, so
// later calls with that id get the same one back and their type argument has no effect. It returns
// null without a ScriptPlayer or when creation fails. createScriptNode puts a character, or a bare
// type, into a new node and binds node and object to each other.
SCharacter* sharedScriptCharacter(PlayerToplevel* toplevel, std::uint16_t id, std::int32_t type) {
  auto* movie = dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer());
  if (movie == nullptr) return nullptr;
  if (SCharacter* existing = movie->findCharacter(id)) return existing;
  SCharacter* made = movie->createCharacter(id);
  if (made == nullptr) return nullptr;
  // No shape records and no tags: it draws nothing and has one empty frame.
  made->type = type;
  made->dataLength = 0;
  rectSetEmpty(made->bounds);
  rectSetEmpty(made->edgeBounds);
  if (type == kCharSprite) made->typeData.sprite = {1, 0, false, nullptr};
  return made;
}

SObject* createScriptNode(DisplayObject* object, SCharacter* character, std::int32_t type) {
  CorePlayer* player = object->playerCore()->corePlayer();
  if (player == nullptr) return nullptr;
  auto* node = new (player->m_gc) SObject(*player);
  node->m_character = character;
  // The character's own type wins; the argument counts only when character is null.
  node->m_characterType = character != nullptr ? character->type : type;
  matrixSetIdentity(node->m_matrix, player->usesSwf8Rules());
  node->m_depth = SObject::kScriptDepth;
  node->m_flags = SObject::kVisible | SObject::kScriptControlled | SObject::kActionScript3 | SObject::kDetached;
  node->m_xScale = node->m_yScale = 100.0;
  node->clearTabIndex();
  object->bindNode(node);
  if (DisplayApiServices* services = DisplayApiServices::of(object->playerCore())) services->noteDetachedNode(node);
  return node;
}

}  // namespace zemplar
