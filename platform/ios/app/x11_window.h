// platform/ios/app/x11_window.h: X11Window, the shell window (shell_window.h)
// on an X display, drawn with Xlib alone: each image goes to the window with
// XPutImage in the pixel layout of the display's visual and is kept to
// answer the server's exposures. Button 1's press, motion and release become
// pointer events at window pixels (one pixel per window point); the window
// manager's close (WM_DELETE_WINDOW) or the window's destruction close it.
// The window cannot be resized and carries the process id (_NET_WM_PID) so
// that tools find the window of a process. This file and its source are
// the only ones that see Xlib; they are linked into the sprax executable
// and its window tests only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ios/app/shell_window.h"

class X11Window final : public ShellWindow {
 public:
  // Opens a window of the size on the display (null or "": $DISPLAY) and
  // waits, a few seconds at most, until the server shows it. Null with a
  // message in error when there is no display, the display has no visual of
  // 8-bit channels, or the window does not show.
  [[nodiscard]] static std::unique_ptr<X11Window> open(const char* displayName, std::uint32_t width,
                                                       std::uint32_t height, const std::string& title,
                                                       std::string& error);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  void show(const ShellWindowImage& image) override;
  bool handleEvents(const PointerSink& pointer) override;

  // The X window's id, for tools and tests.
  [[nodiscard]] unsigned long windowId() const;
  [[nodiscard]] bool isClosed() const;

 private:
  struct State;
  explicit X11Window(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};
