// platform/ios/app/script_touches.h: ScriptTouches, the fingers of the
// headless shell: the input script's touch lines become host touches sent
// through the content window, so they reach the stage view as a device's
// touches would. A line's point is in movie pixels; it is placed where the
// stage view shows that pixel. "tap" is a touch that begins and ends at one
// point; "down", "move" and "up" drive the touch of their id ("down" with a
// live id cancels that touch first; "move" and "up" of an unknown id do
// nothing). The pointer of a desktop window (shell_window.h) is one more
// finger: a press begins it, motion moves it and the release ends it, at
// window points. Main thread only.
#pragma once
#include <cstdint>
#include <map>

#include "platform/host/host_view.h"
#include "platform/ios/app/input_script.h"
#include "platform/ios/app/shell_window.h"

class ZRStageView;

class ScriptTouches {
 public:
  // Both must outlive this object.
  ScriptTouches(HostWindow& window, ZRStageView& stageView) : m_window(window), m_stageView(stageView) {}

  // Sends the touches of a touch line at the time (seconds); false for a
  // line of another kind.
  bool deliver(const InputScriptEvent& event, double timestamp);
  // Sends the pointer's touch: a press while the pointer's touch is live
  // cancels that touch first; motion and release without one do nothing.
  void deliverPointer(const ShellPointerEvent& event, double timestamp);
  // Cancels every live touch.
  void cancelAll(double timestamp);
  [[nodiscard]] std::size_t liveTouchCount() const { return m_live.size() + (m_pointer != nullptr ? 1 : 0); }

  // Where the window shows the movie pixel.
  [[nodiscard]] HostPoint windowPointForMoviePoint(double x, double y) const;

 private:
  void send(const HostTouchRef& touch, HostTouchPhase phase, HostPoint where, double timestamp);

  HostWindow& m_window;
  ZRStageView& m_stageView;
  std::map<std::int32_t, HostTouchRef> m_live;
  HostTouchRef m_pointer;  // the desktop pointer's touch while button 1 is down
};
