// tests/platform/ios/x_tester.h: the window tests' own connection to the X
// display, with XTest: it moves the one pointer of the display and presses
// its buttons, reads windows' pixels back, closes windows as a window
// manager does and finds the window of a process. Xlib stays in its source.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <vector>

class XTester {
 public:
  // A connection to the display; ok() is false without one or without XTest.
  explicit XTester(const char* displayName);
  ~XTester();
  XTester(const XTester&) = delete;
  XTester& operator=(const XTester&) = delete;
  [[nodiscard]] bool ok() const { return m_display != nullptr; }

  // The pointer to the window's pixel, then the steps: 'p' presses button 1,
  // 'r' releases it, '3' clicks button 3.
  void pointer(unsigned long window, int x, int y, const char* steps);
  // The window's pixels as R G B A rows (alpha 255); empty when unreadable.
  [[nodiscard]] std::vector<std::uint8_t> readBack(unsigned long window, unsigned width, unsigned height);
  // False when the window is gone.
  bool size(unsigned long window, int& width, int& height);
  // Asks the server to expose the whole window again.
  void expose(unsigned long window);
  // What a window manager sends when the user closes the window.
  void close(unsigned long window);
  // The viewable top-level window that carries the process id, or 0.
  [[nodiscard]] unsigned long windowOfProcess(pid_t pid);
  // Waits until the server handled every request of this connection.
  void sync();

 private:
  struct _XDisplay* m_display = nullptr;
};
