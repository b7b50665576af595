// platform/ios/app/input_script.h: the headless shell's input script: one
// event per line, each at a time in seconds from the start, standing in for
// the touches, keys, rotations and sensor readings of a device. The file is
// outside input: its size, event count and every number are bounded, and a
// malformed line is refused with its number. Lines:
//   [at T] down|move|up ID X Y    [at T] tap X Y    [at T] key CODE
//   [at T] orient [N]             [at T] accel X Y Z    [at T] terminate
//   [at T] type TEXT              [at T] return
//   [at T] location LAT LON ACC   [at T] locationerror CODE
// TEXT is the rest of the line after one space (UTF-8, not empty), typed
// into the open native text editor; return presses its Return key.
// Blank lines and lines starting with '#' are skipped.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct InputScriptEvent {
  enum class Kind { kDown, kMove, kUp, kTap, kKey, kOrient, kAccel, kTerminate, kType, kReturn, kLocation, kLocationError };
  Kind kind = Kind::kTap;
  double time = 0;  // seconds from the start
  std::int32_t id = 0;  // touch id (down, move, up)
  // Movie pixels; or the acceleration in g; or the latitude, longitude
  // (degrees) and horizontal accuracy (metres) of a location.
  double x = 0, y = 0, z = 0;
  std::int32_t code = 0;  // key code, the orientation (1-4), or a location error
  std::string text;  // what type types (UTF-8)
  int line = 0;
};

struct InputScriptLimits {
  std::size_t maxBytes = 1 << 20;
  std::size_t maxEvents = 100000;
  double maxTime = 1e6;        // seconds
  double maxCoordinate = 1e6;  // pixels, either sign
};

// Events in file order; sorted by time when delivered. Empty result: error
// holds "line N: what".
[[nodiscard]] std::optional<std::vector<InputScriptEvent>> parseInputScript(std::string_view text, std::string& error,
                                                                            const InputScriptLimits& limits = {});
[[nodiscard]] std::optional<std::vector<InputScriptEvent>> readInputScript(const std::string& path, std::string& error,
                                                                           const InputScriptLimits& limits = {});
