// platform/ios/app/headless_shell.h: the headless run of the application:
// the main run loop on the real or a virtual clock, the application object
// and its delegate, the input script's events at their times, the stop
// conditions (frames, seconds, the script's terminate, an interrupt, the
// application's exit request, whose status becomes the exit code),
// the snapshots and the text of a named field printed at the end. With no content the player asks for no timer; the shell
// then ticks the player itself at kEmptyStageTickMs so that frames still
// pass. The run ends with the application's termination sequence.
// With a desktop window (--window) the same run also shows each frame's
// pixels there, turns the window's pointer into a finger on the stage view
// and ends when the window is closed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ios/app/input_script.h"
#include "platform/ios/app/shell_options.h"
#include "platform/ios/app/shell_window.h"

class ScriptTouches;
class ZRAppController;
class ZRPlayer;

// A type or return line of the script goes to the native text editor that
// is open (the first responder): the text is typed, or Return pressed.
// Without one, a note goes to output (may be null) and the answer is false;
// also false when the editor refused the text.
bool deliverToTextEditor(const InputScriptEvent& event, std::FILE* output);

class HeadlessShell {
 public:
  static constexpr std::int32_t kEmptyStageTickMs = 16;
  // With a desktop window: the longest wait for the run loop before the
  // window's events are looked at again.
  static constexpr std::int64_t kWindowEventWaitMs = 5;
  // The snapshot size when no stage gives another: the main screen.
  HeadlessShell(ShellOptions options, std::vector<InputScriptEvent> script, std::FILE* output);

  // The desktop window to show the run in (not owned; it outlives the run),
  // or null for none.
  void setWindow(ShellWindow* window) { m_window = window; }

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

  // The pixels of the application's window before the stage view exists:
  // the window's black background, the size of the main screen.
  [[nodiscard]] static ShellWindowImage windowImage();
  // The same with the application's stage view drawn in: the main stage
  // rendered at the view's content size, placed where the view's frame,
  // the transforms above it and its layer's geometry put it. A hidden view
  // or a stage wider or taller than kMaxStagePixels draws nothing.
  static constexpr float kMaxStagePixels = 8192;
  [[nodiscard]] static ShellWindowImage windowImage(ZRAppController& controller);

  // The text (UTF-8, lines parted by CR as the field gives them) of the
  // first text field named name on the main stage, depth first in display
  // order; empty when there is no stage or no such field.
  [[nodiscard]] static std::optional<std::string> fieldText(ZRAppController& controller, const std::string& name);

 private:
  void deliver(const InputScriptEvent& event, ZRAppController& controller);
  void deliverPointer(const ShellPointerEvent& event, ZRAppController& controller);
  ScriptTouches* touches(ZRAppController& controller);
  bool writeSnapshot(const std::string& path, const ShellWindowImage& image);
  struct StageFrame;
  [[nodiscard]] static std::unique_ptr<StageFrame> captureStage(ZRAppController& controller);
  static void composeImage(const StageFrame& frame, ShellWindowImage& image);
  static void blankImage(std::uint32_t width, std::uint32_t height, ShellWindowImage& image);

  ShellOptions m_options;
  std::vector<InputScriptEvent> m_script;
  std::FILE* m_output;
  std::int64_t m_ticks = 0;
  bool m_snapshotFailed = false;
  std::unique_ptr<ScriptTouches> m_touches;  // during a run, once a touch line came
  ShellWindow* m_window = nullptr;
  ShellWindowImage m_lastImage;  // the window after the last frame, once composed
  // The last frame while only the final snapshot needs it: composed at the
  // end, so the frames before it cost their render alone.
  std::unique_ptr<StageFrame> m_lastFrame;
  std::optional<std::string> m_lastText;  // --print-text's field after the last frame
};
