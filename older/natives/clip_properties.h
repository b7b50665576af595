// older/natives/clip_properties.h: the 22 numbered clip properties of the
// older model ("_x" 0 ... "_ymouse" 21) by name, and setting one on a
// display object from a script value (what an attached clip's
// initialisation object and the clip natives use). Player thread only.
#pragma once

#include <cstdint>

class CorePlayer;
class ScriptAtom;
class SObject;

// 0..21 for a name beginning with '_' that is a clip property name (ASCII
// case ignored), else -1.
[[nodiscard]] std::int32_t getClipPropertyIndex(CorePlayer& player, const ScriptAtom& name);
// Sets clip property index of the display object from the value, under the
// access rules of script assignment (read-only properties ignored).
void setClipProperty(CorePlayer& player, SObject* object, std::int32_t index, const ScriptAtom& value);
