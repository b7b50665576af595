// api/display/accessibility_class.h: zemplar::AccessibilityClass, the class
// object of sprax.accessibility.Accessibility, with its static natives. There
// is no screen-reader bridge on this platform: nothing is ever active, and
// the two operations are refused whatever their arguments.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"

namespace zemplar {

class DisplayObject;

class AccessibilityClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 26;

  explicit AccessibilityClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012: the class has no instances.
  Atom construct(std::int32_t argc, Atom* argv) override;

  bool get_active() { return false; }
  // IllegalOperationError 2014; the arguments are not looked at.
  void sendEvent(DisplayObject* source, std::uint32_t childID, std::uint32_t eventType, bool nonHTML);
  void updateProperties();
};

}  // namespace zemplar
