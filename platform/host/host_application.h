// platform/host/host_application.h: HostApplication, the stand-in for the
// phone's application object: the main run loop, the delegate that the
// launch and termination callbacks go to, the idle-timer flag, and opening a
// URL in the system's browser. This host has no browser: an opened URL is
// recorded, and in headless mode printed; it is never handed to a shell or
// any other program. Owns neither the delegate nor the run loop.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

class HostApplication;
class RunLoop;

class HostApplicationDelegate {
 public:
  virtual ~HostApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(HostApplication& application) = 0;
  virtual void applicationWillTerminate(HostApplication& application) {}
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

  void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled = disabled; }
  [[nodiscard]] bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }

 private:
  RunLoop& m_runLoop;
  HostApplicationDelegate* m_delegate = nullptr;
  HostApplication* m_previous = nullptr;
  std::vector<std::string> m_openedURLs;
  bool m_headless = true;
  std::FILE* m_output = stdout;
  bool m_idleTimerDisabled = false;
  bool m_terminating = false;
};
