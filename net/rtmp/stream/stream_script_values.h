// net/rtmp/stream/stream_script_values.h: reading the script values a
// stream's commands carry (kinds, numbers, texts and own members), shared by
// the commands sent to a server and those a null connection plays locally.
#pragma once

#include <string>

#include "gc/system_alloc.h"
#include "player/core/core_player.h"

namespace stream_values {

inline bool isString(const ScriptAtom& v) {
  return v.kind() == ScriptAtom::kString || v.kind() == ScriptAtom::kInternedString;
}
inline bool isNumber(const ScriptAtom& v) { return v.kind() == ScriptAtom::kInt || v.kind() == ScriptAtom::kNumber; }
inline bool isBoolean(const ScriptAtom& v) { return v.kind() == ScriptAtom::kBoolean; }
inline double numberOf(const ScriptAtom& v) { return v.kind() == ScriptAtom::kInt ? v.intValue() : v.doubleValue(); }

inline std::string textOf(const ScriptAtom& v) {
  char* text = v.toNewCString();
  std::string out = text != nullptr ? text : "";
  if (text != nullptr) Vxgc::systemFree(text);
  return out;
}

// An own property of an object (undefined when absent).
inline ScriptAtom ownMember(CorePlayer& player, ScriptObjectBase* object, const char* name) {
  ScriptSlot* slot = object->findSlot(player.names().constant(name), true);
  return slot != nullptr ? slot->m_value.get().unwrapped() : ScriptAtom();
}

}  // namespace stream_values
