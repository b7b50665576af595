// older/object/barriered_setters.cpp
#include "older/object/barriered_setters.h"

#include "player/core/player_script_core.h"
#include "player/core/sprax_string.h"

// The value is finished in a local atom and only then set in the field, with the owner passed
// along for the barrier.
void setStringWithBarrier(RCScriptAtom& field, const void* owner, PlayerScriptCore& player, const char* text,
                          std::int32_t swfVersion) {
  ScriptAtom value;
  if (text != nullptr || swfVersion > 5) value.setString(player, text != nullptr ? text : "", swfVersion);
  field.set(owner, value);
}

// Passes the text on as a C string, so anything after an embedded zero byte is dropped.
void setSpraxStringWithBarrier(RCScriptAtom& field, const void* owner, PlayerScriptCore& player,
                               const SpraxString& text, std::int32_t swfVersion) {
  setStringWithBarrier(field, owner, player, text.c_str(), swfVersion);
}

// The owner is the record that contains the field, not the object being stored.
void setObjectWithBarrier(RCScriptAtom& field, const void* owner, ScriptObjectBase* object) {
  ScriptAtom value;
  value.setObject(object);
  field.set(owner, value);
}

void setDoubleWithBarrier(RCScriptAtom& field, const void* owner, double value, PlayerScriptCore& player) {
  ScriptAtom made;
  made.setDouble(value, player);
  field.set(owner, made);
}

void setIntWithBarrier(RCScriptAtom& field, const void* owner, std::int32_t value, PlayerScriptCore& player) {
  ScriptAtom made;
  made.setInt(value, player);
  field.set(owner, made);
}
