// player/core/script_value_basics.h: the older model's ToNumber, ToBoolean and
// name conversions as far as the player's own services need them for values
// they store or receive (settings, interval arguments): numbers, booleans and
// text convert; every other value is NaN, false or its type's name.
#pragma once

#include "player/core/script_atom.h"

class PlayerScriptCore;

// Integers and numbers themselves, booleans 1 and 0, numeric text its value.
[[nodiscard]] double scriptAtomNumberValue(const ScriptAtom& value);
// Numbers other than 0 and NaN, non-empty text, objects and clips.
[[nodiscard]] bool scriptAtomBooleanValue(const ScriptAtom& value);
// The interned name of the value's text.
void scriptAtomInternedName(PlayerScriptCore& player, const ScriptAtom& value, ScriptAtom& out);
