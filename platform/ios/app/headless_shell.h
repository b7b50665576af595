// platform/ios/app/headless_shell.h: the headless run of the application:
// the main run loop on the real or a virtual clock, the application object
// and its delegate, the input script's events at their times, the stop
// conditions (frames, seconds, the script's terminate, an interrupt, the
// application's exit request, whose status becomes the exit code) and
// the snapshots. With no content the player asks for no timer; the shell
// then ticks the player itself at kEmptyStageTickMs so that frames still
// pass. The run ends with the application's termination sequence.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/ios/app/input_script.h"
#include "platform/ios/app/shell_options.h"

class ScriptTouches;
class ZRAppController;
class ZRPlayer;

class HeadlessShell {
 public:
  static constexpr std::int32_t kEmptyStageTickMs = 16;
  // The snapshot size when no stage gives another: the main screen.
  HeadlessShell(ShellOptions options, std::vector<InputScriptEvent> script, std::FILE* output);

  // Runs the application with the process arguments; answers the exit code.
  int run(const std::vector<std::string>& processArguments);
  [[nodiscard]] std::int64_t ticks() const { return m_ticks; }

  // An interrupt (SIGINT, SIGTERM) asks for an orderly stop; safe to call
  // from a signal handler.
  static void requestStop();
  ~HeadlessShell();
  // What the stage view queues on the player for a touch, tap or key line:
  // the mouse input, in touch-point mode the touch record too, or the key;
  // for tests of the player's side that run without a stage view. The shell
  // itself sends touch lines through the stage view (script_touches.h).
  static void queueOnPlayer(ZRPlayer& player, const InputScriptEvent& event);

 private:
  void deliver(const InputScriptEvent& event, ZRAppController& controller);
  bool writeSnapshot(const std::string& path);

  ShellOptions m_options;
  std::vector<InputScriptEvent> m_script;
  std::FILE* m_output;
  std::int64_t m_ticks = 0;
  bool m_snapshotFailed = false;
  std::unique_ptr<ScriptTouches> m_touches;  // during a run, once a touch line came
};
