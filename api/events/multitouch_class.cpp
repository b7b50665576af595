// api/events/multitouch_class.cpp: the natives of sprax.ui.Multitouch.
#include "api/events/multitouch_class.h"

#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// One row serves both directions: get_inputMode searches by value, set_inputMode by name. Rows
// aren't in value order (gesture, 2, stands before touchPoint, 1), so a mode must never be used as
// an index into the table.
struct InputModeName {
  const char* name;
  std::int32_t value;
};

// In the order the player's table has them.
constexpr InputModeName kInputModeNames[] = {{"none", MultitouchClass::kModeNone},
                                             {"gesture", MultitouchClass::kModeGesture},
                                             {"touchPoint", MultitouchClass::kModeTouchPoint}};

}  // namespace

Atom MultitouchClass::construct(std::int32_t, Atom*) {
  PlayerDudCore* core = playerCore();
  // The instance traits, where there are any, supply the name for the message; otherwise the class
  // object's own traits do.
  Traits* named = traits()->itraits() != nullptr ? traits()->itraits() : traits();
  const Multiname name(named->ns(), named->name());
  core->throwPlayerError(toplevel()->argumentErrorClass(), 2012, core->multinameToString(&name));
}

String* MultitouchClass::get_inputMode() {
  PlayerDudCore* core = playerCore();
  CorePlayer* player = core->corePlayer();
  // Without a player the mode counts as none, so the getter returns "none" rather than throwing.
  const std::int32_t mode = player != nullptr ? player->getMultitouchInputMode() : kModeNone;
  for (const InputModeName& entry : kInputModeNames) {
    if (entry.value == mode) return core->internConstantString(entry.name);
  }
  // Reached when no row has the player's mode, for example 3. Nothing is returned after it, so the
  // throw must not come back.
  core->throwPlayerError(toplevel()->argumentErrorClass(), 2008, core->newConstantStringLatin1("inputMode"));
}

void MultitouchClass::set_inputMode(String* name) {
  PlayerDudCore* core = playerCore();
  if (name == nullptr)
    core->throwPlayerError(toplevel()->typeErrorClass(), 2007, core->newConstantStringLatin1("inputMode"));
  CorePlayer* player = core->corePlayer();
  const std::int32_t old = player != nullptr ? player->getMultitouchInputMode() : kModeNone;
  const InputModeName* found = nullptr;
  // The names are distinct, so at most one row matches and the loop needs no break.
  for (const InputModeName& entry : kInputModeNames) {
    if (name->equalsLatin1(entry.name)) found = &entry;
  }
  if (found == nullptr)
    core->throwPlayerError(toplevel()->argumentErrorClass(), 2008, core->newConstantStringLatin1("inputMode"));
  // This test comes after the name check, so a bad name throws even when there is no player to
  // set.
  if (found->value == old || player == nullptr) return;
  // A refused mode leaves the player in none, silently.
  static_cast<void>(player->setMultitouchInputMode(kModeNone));
  // Going from touchPoint to gesture calls the player with 0 and then 2; going from touchPoint to
  // none calls it with 0 twice.
  static_cast<void>(player->setMultitouchInputMode(found->value));
}

bool MultitouchClass::get_supportsTouchEvents() {
  CorePlayer* player = playerCore()->corePlayer();
  // Bit 0 of the support mask stands for touch and bit 1 for gestures, so a mask of 2 gives false
  // here and true in get_supportsGestureEvents.
  return player != nullptr && (player->getMultitouchSupport() & 1) != 0;
}

bool MultitouchClass::get_supportsGestureEvents() {
  CorePlayer* player = playerCore()->corePlayer();
  return player != nullptr && (player->getMultitouchSupport() & 2) != 0;
}

ObjectVectorObject* MultitouchClass::get_supportedGestures() {
  CorePlayer* player = playerCore()->corePlayer();
  return player != nullptr ? player->getSupportedGestures(toplevel()) : nullptr;
}

std::int32_t MultitouchClass::get_maxTouchPoints() {
  CorePlayer* player = playerCore()->corePlayer();
  return player != nullptr ? player->getMaxTouchPoints() : 0;
}

}  // namespace zemplar
