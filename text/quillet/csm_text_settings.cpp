// text/quillet/csm_text_settings.cpp
#include "text/quillet/csm_text_settings.h"

#include "player/display/csm_settings.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace quillet {

void updateCSMSettings(SObject& object) {
  CSMSettings* settings = object.getCSMSettings();
  const SCharacter* character = object.m_character;
  // An object without a character counts as id 0, so its settings are also read just once.
  const std::uint32_t id = character != nullptr ? character->id : 0u;
  if (settings->characterId == id) return;
  std::int32_t length = 0;
  const std::uint8_t* body = character != nullptr ? CSMSettings::bodyOf(*character, length) : nullptr;
  // The new settings are in place before the old ones are deleted, so the object does not point at
  // freed settings in between.
  object.setCSMSettings(CSMSettings::readFromSWF(body, length, &object, id));
  delete settings;
}

std::int32_t getMaxLevel(Quillet*, const ScriptPlayer& movie) { return movie.m_maxLevel; }

void setMaxLevel(Quillet*, std::int32_t level, ScriptPlayer& movie) {
  // An unchanged level returns early too, which saves a redraw.
  if (level == movie.m_maxLevel || (level != 3 && level != 4 && level != 7)) return;
  movie.m_maxLevel = level;
  // A movie without a root object just keeps the new level.
  if (SObject* root = movie.rootObject()) root->invalidate(SObject::kContentChanged);
}

std::int32_t getAntiAliasOverride(const ScriptPlayer& movie) { return movie.m_antiAliasOverride; }

void setAntiAliasOverride(ScriptPlayer& movie, std::int32_t value) { movie.m_antiAliasOverride = value; }

}  // namespace quillet
