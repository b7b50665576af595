// older/natives/clip_properties.cpp
#include "older/natives/clip_properties.h"

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"
#include "player/display/player_display_properties.h"

// Looks up a clip property by name and sets one by index; a first character other than '_' is
// refused before the name is copied to a C string, which is freed here after the lookup.
std::int32_t getClipPropertyIndex(CorePlayer& player, const ScriptAtom& name) {
  StringRep16* s = name.unwrapped().stringRep();
  if (s == nullptr || s->length() == 0 || s->getBuffer()[0] != u'_') return -1;
  char* text = name.unwrapped().toNewCString();
  const std::int32_t number = player.propertyNumber(text);
  Vxgc::systemFree(text);
  return number - 1;
}

void setClipProperty(CorePlayer& player, SObject* object, std::int32_t index, const ScriptAtom& value) {
  // The -1 that getClipPropertyIndex gives for an unknown name stops here.
  if (index < 0 || index >= PropertyNameTable::kPropertyCount) return;
  playerSetPropertyFromValue(player, object, index, value);
}
