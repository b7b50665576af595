// platform/host/host_screen.h: the stand-ins for the phone's screen, device
// and views. The main screen is a phone's portrait screen of 320 by 480
// points unless a test or the start-up code sets another; the device names
// the host's operating system and keeps the orientation the host last
// reported (views and windows are in host_view.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/host/host_view.h"

struct HostScreen {
  HostRect bounds{0, 0, 320, 480};
  // The area left to the application; the whole screen when the status bar
  // is hidden.
  HostRect applicationFrame{0, 0, 320, 480};
  // The current display mode in pixels, when the screen reports one.
  bool hasCurrentMode = true;
  float modeWidth = 320, modeHeight = 480;

  [[nodiscard]] static HostScreen mainScreen();
  static void setMainScreen(const HostScreen& screen);
};

// The device: system name and version (uname's), orientation notifications.
struct HostDevice {
  [[nodiscard]] static std::string systemName();
  [[nodiscard]] static std::string systemVersion();
  static void beginGeneratingDeviceOrientationNotifications();
  [[nodiscard]] static bool isGeneratingDeviceOrientationNotifications();
  // Device orientations: 0 unknown, 1 portrait, 2 upside down, 3 and 4 the
  // two landscape ones, 5 face up, 6 face down.
  [[nodiscard]] static std::int32_t orientation();
  // Stores the orientation and posts kOrientationDidChange (sender null)
  // on the default notification center.
  static void setOrientation(std::int32_t orientation);
  static constexpr const char* kOrientationDidChange = "UIDeviceOrientationDidChangeNotification";
};
