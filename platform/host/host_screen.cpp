// platform/host/host_screen.cpp: screen, device and views.
#include "platform/host/host_screen.h"

#include <sys/utsname.h>

#include <atomic>

#include "platform/host/host_notification.h"

namespace {
// The function-local static is built on first use, so a caller running during another file's
// static initialization still finds a complete screen.
HostScreen& hostMainScreenRecord() {
  static HostScreen screen;
  return screen;
}
std::atomic<bool> hostOrientationNotifications{false};
std::atomic<std::int32_t> hostDeviceOrientation{0};
}  // namespace

// Hands out a copy: changing the returned screen has no effect until it is passed to
// setMainScreen.
HostScreen HostScreen::mainScreen() { return hostMainScreenRecord(); }
void HostScreen::setMainScreen(const HostScreen& screen) { hostMainScreenRecord() = screen; }

std::string HostDevice::systemName() {
  struct utsname names {};
  return ::uname(&names) == 0 ? names.sysname : "";
}

std::string HostDevice::systemVersion() {
  struct utsname names {};
  return ::uname(&names) == 0 ? names.release : "";
}

void HostDevice::beginGeneratingDeviceOrientationNotifications() { hostOrientationNotifications = true; }
bool HostDevice::isGeneratingDeviceOrientationNotifications() { return hostOrientationNotifications; }


std::int32_t HostDevice::orientation() { return hostDeviceOrientation; }

// The value is stored before the post, so an observer that calls orientation() reads the new one.
// Observers run before this returns, and an unchanged value is posted again.
void HostDevice::setOrientation(std::int32_t orientation) {
  hostDeviceOrientation = orientation;
  HostNotificationCenter::defaultCenter().postNotification(kOrientationDidChange, nullptr);
}
