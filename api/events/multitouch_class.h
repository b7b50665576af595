// api/events/multitouch_class.h: zemplar::MultitouchClass, the class object
// of sprax.ui.Multitouch: every member is a static native that asks the
// player (CorePlayer's multitouch operations; a core without a player
// answers as a player without multitouch). The input-mode names translate
// through one table of {name, value}. Multitouch is never constructed.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"

namespace zemplar {

class ObjectVectorObject;

class MultitouchClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 72;
  // Player input modes.
  static constexpr std::int32_t kModeNone = 0;
  static constexpr std::int32_t kModeTouchPoint = 1;
  static constexpr std::int32_t kModeGesture = 2;

  explicit MultitouchClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012 naming the class, before any instance exists.
  Atom construct(std::int32_t argc, Atom* argv) override;

  // The name of the player's mode; ArgumentError 2008 ("inputMode") for a
  // value outside the table.
  String* get_inputMode();
  // TypeError 2007 for null, ArgumentError 2008 for a name outside the
  // table (exact, case-sensitive). A change passes through none: the player
  // is set to 0 and then to the new mode (results ignored); the same mode
  // again calls nothing.
  void set_inputMode(String* name);
  bool get_supportsTouchEvents();
  bool get_supportsGestureEvents();
  // A new vector of the gesture names each time, or null.
  ObjectVectorObject* get_supportedGestures();
  std::int32_t get_maxTouchPoints();
};

}  // namespace zemplar
