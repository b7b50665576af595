// platform/ios/app/shell_window.h: ShellWindow, a window on the host's
// desktop that shows the application's window while sprax runs with
// --window: it shows the composed pixels of each frame, its pointer's
// button 1 becomes a finger on the application's window, and closing it
// ends the run. The shell knows only this interface; the X11 window
// (x11_window.h) is linked into the sprax executable alone, so no library
// of the runtime depends on a display server.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host/host_view.h"

// An image of the application's window: width * height * 4 bytes, rows top
// to bottom, R G B A.
struct ShellWindowImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The pointer's button 1: pressed, moved while pressed, released; at a point
// in window coordinates.
struct ShellPointerEvent {
  enum class Phase { kPress, kMotion, kRelease };
  Phase phase = Phase::kPress;
  HostPoint where;
};

class ShellWindow {
 public:
  using PointerSink = std::function<void(const ShellPointerEvent&)>;
  virtual ~ShellWindow() = default;
  // Shows the image (and shows it again whenever the desktop asks).
  virtual void show(const ShellWindowImage& image) = 0;
  // Handles the events that arrived, in order, handing the pointer's to the
  // sink; false once the window was closed.
  virtual bool handleEvents(const PointerSink& pointer) = 0;
};
