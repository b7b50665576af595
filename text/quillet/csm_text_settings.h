// text/quillet/csm_text_settings.h: the renderer's side of the text settings.
// A display object's CSMSettings (player/display/csm_settings.h) follow its
// character; each movie keeps the anti-aliasing override and maximum level
// its scripts set (fields of ScriptPlayer), read and written here.
#pragma once
#include <cstdint>

class ScriptPlayer;
class SObject;

namespace quillet {

class Quillet;

// Makes sure the object's settings were read for its current character:
// settings read for another character are replaced by new ones.
void updateCSMSettings(SObject& object);

// The movie's maximum level; the renderer instance is not used.
std::int32_t getMaxLevel(Quillet* quillet, const ScriptPlayer& movie);
// Stores level when it is 3, 4 or 7 and differs from the current one, and
// has the movie's root display object drawn again; other values are ignored.
void setMaxLevel(Quillet* quillet, std::int32_t level, ScriptPlayer& movie);

// The movie's anti-aliasing override (1 on, 0 off, 999 none); the setter
// stores any value.
std::int32_t getAntiAliasOverride(const ScriptPlayer& movie);
void setAntiAliasOverride(ScriptPlayer& movie, std::int32_t value);

}  // namespace quillet
