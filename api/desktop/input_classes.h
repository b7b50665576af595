// api/desktop/input_classes.h: the class objects of sprax.ui.Keyboard and
// sprax.ui.Mouse. Neither class is ever constructed. KeyboardClass holds the
// 244 key constants (the numbers first, then the counted strings and the
// CharCodeStrings array) that its compiled class initialiser stores, and
// answers the lock-key and keyboard-kind questions from the host. MouseClass
// stores the cursor script asks for in the player (one cursor for all the
// player's movies) and hands the player's views the cursor kind to show.
#pragma once

#include <cstdint>

#include "platform/host/input_devices.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class KeyboardClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 65;
  static constexpr std::int32_t kCapsLockKey = 20;
  static constexpr std::int32_t kNumLockKey = 144;

  explicit KeyboardClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  // Releases the strings and the array, CharCodeStrings first.
  ~KeyboardClass() override;
  // ArgumentError 2012 naming the class, before any instance exists.
  Atom construct(std::int32_t argc, Atom* argv) override;

  bool get_capsLock();
  bool get_numLock();
  bool get_hasVirtualKeyboard();
  String* get_physicalKeyboardType();
  // Whether the calling code may access the context of the player's current
  // key: true when the key has none; SecurityError 2000 without running code.
  bool isAccessible();

  // The KeyboardType name of a set of keyboard kinds: "alphanumeric" wins
  // over "keypad"; no kind gives "none".
  [[nodiscard]] static const char* keyboardTypeName(std::uint32_t kinds);
  // The host the natives ask; the phone's unless a test gives another.
  void setInputDevices(const host::InputDevices* devices) { m_devices = devices; }

  aot::player::sprax_ui_Keyboard_ClassSlots m_slots;

 private:
  const host::InputDevices* m_devices = &host::phoneInputDevices();
};

class MouseClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 71;
  // Script cursor codes, in the order of their names.
  static constexpr std::int32_t kCursorAuto = 0;
  static constexpr std::int32_t kCursorArrow = 1;
  static constexpr std::int32_t kCursorButton = 2;
  static constexpr std::int32_t kCursorHand = 3;
  static constexpr std::int32_t kCursorIBeam = 4;

  explicit MouseClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012 naming the class, before any instance exists.
  Atom construct(std::int32_t argc, Atom* argv) override;

  void hide();
  void show();
  bool get_supportsCursor();
  // The name of the player's cursor code; a code outside the names is reset
  // to auto. Auto without a player.
  String* get_cursor();
  // TypeError 2007 for null, ArgumentError 2008 ("cursor") for any text but
  // the five names (exact, case-sensitive), which keeps the old cursor. A
  // non-auto cursor is the kind every view shows; auto lets each view choose.
  void set_cursor(String* name);

  // The player's cursor code; auto without a player.
  [[nodiscard]] std::int32_t cursorCode();
  void setInputDevices(const host::InputDevices* devices) { m_devices = devices; }

 private:
  // Stores the code in the player and makes every view show its kind.
  void applyCursor(std::int32_t code);

  const host::InputDevices* m_devices = &host::phoneInputDevices();
};

}  // namespace zemplar
