// api/display/accessibility_class.cpp: the Accessibility class object.
#include "api/display/accessibility_class.h"

#include "api/display/display_class_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kIllegalOperationErrorClass = 0;

}  // namespace

// No Atom is returned on this path, so it depends on throwNotInstantiable not coming back.
Atom AccessibilityClass::construct(std::int32_t, Atom*) { throwNotInstantiable(this); }

// Borrows the throw of updateProperties because both operations fail alike; a change to that
// method changes this one too.
void AccessibilityClass::sendEvent(DisplayObject*, std::uint32_t, std::uint32_t, bool) { updateProperties(); }

void AccessibilityClass::updateProperties() {
  PlayerToplevel* toplevel = playerToplevel();
  playerCore()->throwPlayerError(toplevel->playerClass(kIllegalOperationErrorClass), 2014);
}

}  // namespace zemplar
