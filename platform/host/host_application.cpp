// platform/host/host_application.cpp: the application object.
#include "platform/host/host_application.h"

#include "platform/host/host_screen.h"
#include "platform/host/run_loop.h"

namespace {
// Tracks the process's current application object, reports its lifecycle changes to an optional
// delegate and keeps the main screen's application frame in step with the status bar. Construction
// takes over the shared pointer and remembers the former holder for the destructor to restore. The
// status bar setters store their value first, since the frame is then computed from
// statusBarFrame().
HostApplication* hostSharedApplication = nullptr;
}

HostApplication::HostApplication(RunLoop& runLoop) : m_runLoop(runLoop), m_previous(hostSharedApplication) {
  hostSharedApplication = this;
}

HostApplication::~HostApplication() {
  if (hostSharedApplication == this) hostSharedApplication = m_previous;
}

HostApplication* HostApplication::sharedApplication() { return hostSharedApplication; }

void HostApplication::finishLaunching() {
  if (m_delegate != nullptr) m_delegate->applicationDidFinishLaunching(*this);
}

void HostApplication::terminate() {
  if (m_terminating) return;
  // Set before the callback, so a delegate that calls terminate() again returns at once instead of
  // recursing.
  m_terminating = true;
  if (m_delegate != nullptr) m_delegate->applicationWillTerminate(*this);
  m_runLoop.stop();
}

void HostApplication::setActive(bool active) {
  if (m_terminating || active == m_active) return;
  m_active = active;
  if (m_delegate == nullptr) return;
  if (active) {
    m_delegate->applicationDidBecomeActive(*this);
  } else {
    m_delegate->applicationWillResignActive(*this);
  }
}

bool HostApplication::openURL(const std::string& url) {
  if (url.empty()) return false;
  m_openedURLs.push_back(url);
  if (m_headless && m_output != nullptr) {
    std::fprintf(m_output, "open URL: %s\n", url.c_str());
    std::fflush(m_output);
  }
  return true;
}

HostRect HostApplication::statusBarFrame() const {
  if (m_statusBarHidden) return {};
  const HostRect screen = HostScreen::mainScreen().bounds;
  const float h = kStatusBarHeight;
  // On a 320 by 480 screen at the origin, 2 gives {0, 460, 320, 20} and 3 gives {300, 0, 20, 480}.
  // Values other than 2, 3 and 4 put the bar at the top.
  switch (m_statusBarOrientation) {
    case 2:
      return {screen.x, screen.y + screen.height - h, screen.width, h};
    case 3:
      return {screen.x + screen.width - h, screen.y, h, screen.height};
    case 4:
      return {screen.x, screen.y, h, screen.height};
    default:
      return {screen.x, screen.y, screen.width, h};
  }
}

namespace {

// The screen less the status bar's strip.
void hostUpdateApplicationFrame(const HostApplication& application) {
  // This is a copy, so the new frame takes effect at setMainScreen. Starting from the full bounds
  // keeps repeated updates from shrinking the frame further.
  HostScreen screen = HostScreen::mainScreen();
  HostRect frame = screen.bounds;
  const HostRect bar = application.statusBarFrame();
  if (bar.width > 0 && bar.height > 0) {
    // A bar spanning the width costs height, otherwise width. The origin moves just for a top or
    // left bar: at 320 by 480, a top bar leaves {0, 20, 320, 460}.
    if (bar.width >= screen.bounds.width) {
      frame.height -= bar.height;
      if (bar.y <= screen.bounds.y) frame.y += bar.height;
    } else {
      frame.width -= bar.width;
      if (bar.x <= screen.bounds.x) frame.x += bar.width;
    }
  }
  screen.applicationFrame = frame;
  HostScreen::setMainScreen(screen);
}

}  // namespace

void HostApplication::setStatusBarHidden(bool hidden, bool) {
  m_statusBarHidden = hidden;
  hostUpdateApplicationFrame(*this);
}

void HostApplication::setStatusBarOrientation(std::int32_t orientation, bool) {
  m_statusBarOrientation = orientation;
  hostUpdateApplicationFrame(*this);
}
