// player/core/script_value_basics.h: the older model's ToNumber, ToBoolean and
// name conversions as far as the player's own services need them for values
// they store or receive (settings, interval arguments): numbers, booleans and
// text convert; every other value is NaN, false or its type's name.
#pragma once

#include <cstdint>

#include "player/core/script_atom.h"

class PlayerScriptCore;
class StringRep16;

// Integers and numbers themselves, booleans 1 and 0, numeric text its value.
[[nodiscard]] double scriptAtomNumberValue(const ScriptAtom& value);
// Numbers other than 0 and NaN, non-empty text, objects and clips.
[[nodiscard]] bool scriptAtomBooleanValue(const ScriptAtom& value);
// The interned name of the value's text.
void scriptAtomInternedName(PlayerScriptCore& player, const ScriptAtom& value, ScriptAtom& out);
// The array index a member name spells: "0", or decimal digits without a
// leading zero up to 2^32 - 2; false for any other name (and for null).
[[nodiscard]] bool scriptArrayIndexOf(StringRep16* name, std::uint32_t& index);
