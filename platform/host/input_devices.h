// platform/host/input_devices.h: what the phone says of its pointer and its
// keyboards, as the Mouse and Keyboard classes ask: no pointer cursor, no
// lock key ever on, no physical keyboard, an on-screen keyboard. A stand-in
// for the platform player's answers; tests give other answers through a
// subclass.
#pragma once

#include <cstdint>

namespace host {

class InputDevices {
 public:
  // Bits of physicalKeyboardKinds.
  static constexpr std::uint32_t kAlphanumericKeyboard = 1;
  static constexpr std::uint32_t kKeypad = 2;

  virtual ~InputDevices() = default;
  [[nodiscard]] virtual bool supportsCursor() const { return false; }
  // Whether a lock key (20 caps lock, 144 num lock) is on; the flag asks
  // for the toggle state and is ignored here.
  [[nodiscard]] virtual bool isKeyToggled(std::int32_t keyCode, std::int32_t flag) const { return false; }
  [[nodiscard]] virtual std::uint32_t physicalKeyboardKinds() const { return 0; }
  [[nodiscard]] virtual bool hasVirtualKeyboard() const { return true; }
};

// The phone's answers; immutable.
[[nodiscard]] const InputDevices& phoneInputDevices();

}  // namespace host
