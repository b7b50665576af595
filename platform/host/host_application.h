// platform/host/host_application.h: HostApplication, the stand-in for the
// phone's application object: the main run loop, the delegate that the
// launch and termination callbacks go to, the idle-timer flag, and opening a
// URL in the system's browser. This host has no browser: an opened URL is
// recorded, and in headless mode printed; it is never handed to a shell or
// any other program. Owns neither the delegate nor the run loop.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/host_view.h"

class HostApplication;
class RunLoop;

class HostApplicationDelegate {
 public:
  virtual ~HostApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(HostApplication& application) = 0;
  virtual void applicationWillTerminate(HostApplication& application) {}
  // The application leaves the foreground, and comes back to it.
  virtual void applicationWillResignActive(HostApplication& application) {}
  virtual void applicationDidBecomeActive(HostApplication& application) {}
};

class HostApplication {
 public:
  // The constructed application becomes the shared one until it goes.
  explicit HostApplication(RunLoop& runLoop);
  virtual ~HostApplication();
  HostApplication(const HostApplication&) = delete;
  HostApplication& operator=(const HostApplication&) = delete;

  // The live application, or null.
  [[nodiscard]] static HostApplication* sharedApplication();

  [[nodiscard]] RunLoop& runLoop() const { return m_runLoop; }
  void setDelegate(HostApplicationDelegate* delegate) { m_delegate = delegate; }
  [[nodiscard]] HostApplicationDelegate* delegate() const { return m_delegate; }

  // Launch: tells the delegate that launching finished.
  void finishLaunching();
  // Tells the delegate the application terminates (once) and stops the run loop.
  void terminate();
  // The system moves the application out of the foreground or back: the
  // delegate hears of a change (not of a repeated state, nor once the
  // application terminates). Active from launch.
  void setActive(bool active);
  [[nodiscard]] bool isActive() const { return m_active; }
  [[nodiscard]] bool isTerminating() const { return m_terminating; }

  // Records the URL; in headless mode prints "open URL: <url>" to the
  // output stream. True when the URL is not empty.
  bool openURL(const std::string& url);
  [[nodiscard]] const std::vector<std::string>& openedURLs() const { return m_openedURLs; }
  void setHeadless(bool headless, std::FILE* output = stdout) {
    m_headless = headless;
    m_output = output;
  }
  [[nodiscard]] bool isHeadless() const { return m_headless; }

  // ---- the status bar: hidden on this host until shown ----
  static constexpr float kStatusBarHeight = 20;
  // Both update the main screen's application frame: the screen less the
  // bar's strip on the side the orientation puts it (1 top, 2 bottom,
  // 3 right, 4 left, in the screen's portrait coordinates).
  void setStatusBarHidden(bool hidden, bool animated);
  [[nodiscard]] bool isStatusBarHidden() const { return m_statusBarHidden; }
  void setStatusBarOrientation(std::int32_t orientation, bool animated);
  [[nodiscard]] std::int32_t statusBarOrientation() const { return m_statusBarOrientation; }
  // The bar's strip in screen coordinates; empty while hidden.
  [[nodiscard]] HostRect statusBarFrame() const;

  // The flag, and every value it was given in order (the system restarts
  // its idle timer on each change, so the sequence matters).
  void setIdleTimerDisabled(bool disabled) {
    m_idleTimerDisabled = disabled;
    m_idleTimerSettings.push_back(disabled);
  }
  [[nodiscard]] bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
  [[nodiscard]] const std::vector<bool>& idleTimerSettings() const { return m_idleTimerSettings; }

 private:
  RunLoop& m_runLoop;
  HostApplicationDelegate* m_delegate = nullptr;
  HostApplication* m_previous = nullptr;
  std::vector<std::string> m_openedURLs;
  bool m_headless = true;
  std::FILE* m_output = stdout;
  bool m_idleTimerDisabled = false;
  std::vector<bool> m_idleTimerSettings;
  bool m_statusBarHidden = true;
  std::int32_t m_statusBarOrientation = 1;
  bool m_terminating = false;
  bool m_active = true;
};
