// older/object/barriered_setters.h: the stores native code of the older model
// uses for value fields (RCScriptAtom) of collected records: each releases
// the field's old value, makes the new one with the plain setter and stores
// it through the counted barrier of the record that contains the field (so
// a record the collector has already marked is scanned again).
#pragma once

#include <cstdint>

#include "player/core/script_atom.h"

class ScriptObjectBase;
class SpraxString;

// A string decoded for the SWF version (code page below 6, UTF-8 from 6).
// A null text gives the empty string from version 6 on and leaves the
// field undefined for 5 and older.
void setStringWithBarrier(RCScriptAtom& field, const void* owner, PlayerScriptCore& player, const char* text,
                          std::int32_t swfVersion);
void setSpraxStringWithBarrier(RCScriptAtom& field, const void* owner, PlayerScriptCore& player,
                               const SpraxString& text, std::int32_t swfVersion);
// A counted reference; null, or an object the running code may not access,
// gives undefined.
void setObjectWithBarrier(RCScriptAtom& field, const void* owner, ScriptObjectBase* object);
// An integral value within 29 signed bits becomes an integer, any other a
// boxed number.
void setDoubleWithBarrier(RCScriptAtom& field, const void* owner, double value, PlayerScriptCore& player);
void setIntWithBarrier(RCScriptAtom& field, const void* owner, std::int32_t value, PlayerScriptCore& player);
