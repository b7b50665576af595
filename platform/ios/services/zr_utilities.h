// platform/ios/services/zr_utilities.h: ZRUtilities, the small services the
// platform layer shares: the interface orientation as the shell records it
// (a rotation is announced before and after, the new value taking effect on a
// later turn of the run loop), readable names of device and interface
// orientations and of the core's console-message ids, the battery capacity
// (the host has no power-source service: 0), a fatal-error report, the line
// splitting of texts and bundle files, the hexadecimal dump of a list of
// object references and the time order of touch-like records. One instance
// per process, owned by the shell; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class RunLoop;

class ZRUtilities {
 public:
  // Interface orientations.
  static constexpr std::int32_t kPortrait = 1;
  static constexpr std::int32_t kPortraitUpsideDown = 2;
  static constexpr std::int32_t kLandscapeRight = 3;
  static constexpr std::int32_t kLandscapeLeft = 4;
  static constexpr const char* kWillRotateNotification = "ZRUtilitiesInterfaceWillRotateNotification";
  static constexpr const char* kDidRotateNotification = "ZRUtilitiesInterfaceDidRotateNotification";

  // Receives the name of each notification the utilities post.
  using NotificationSink = std::function<void(const char* name)>;

  ZRUtilities(RunLoop& runLoop, NotificationSink sink) : m_runLoop(runLoop), m_sink(std::move(sink)) {}
  ~ZRUtilities();
  ZRUtilities(const ZRUtilities&) = delete;
  ZRUtilities& operator=(const ZRUtilities&) = delete;

  // The recorded interface orientation (portrait until a rotation is recorded).
  [[nodiscard]] std::int32_t orientation() const { return m_orientation; }
  [[nodiscard]] bool orientationIsLandscape() const {
    return m_orientation == kLandscapeRight || m_orientation == kLandscapeLeft;
  }
  // Posts the will-rotate notification now and records the orientation on
  // a later turn of the run loop (then posts did-rotate); the orientation
  // already recorded posts nothing. A second rotation requested before the
  // first is recorded is recorded after it.
  void interfaceWillRotateToOrientation(std::int32_t orientation);

  // "UIDeviceOrientation<?>" and "UIInterfaceOrientation<?>" for values
  // outside the tables; "IDS_<?>" for ids without a name (0, 79, negative,
  // above 101).
  [[nodiscard]] static const char* stringForDeviceOrientation(std::int32_t orientation);
  [[nodiscard]] static const char* stringForInterfaceOrientation(std::int32_t orientation);
  [[nodiscard]] static const char* stringForLocalizedId(std::int32_t id);

  // The host has no power-source service: both capacities answer 0.
  [[nodiscard]] static bool establishIOKitConnection() { return false; }
  [[nodiscard]] static float maxCapacity() { return 0.0f; }
  [[nodiscard]] static float currentCapacity() { return 0.0f; }

  // Writes "<title>: <message>" to standard error; a fatal error ends the
  // process with status 1 on a later turn of the run loop.
  void errorWithTitle(const char* title, const char* message, bool fatal);

  // The text split at "\n", empty pieces dropped.
  [[nodiscard]] static std::vector<std::string> linesInString(const std::string& text);
  // The lines of the file of that name in the bundle directory; none when
  // the file cannot be read or the name leaves the directory ("..", "/").
  [[nodiscard]] static std::vector<std::string> linesInBundleFile(const std::string& bundleDirectory,
                                                                  const std::string& fileName);
  // Each reference as eight lowercase hexadecimal digits of its low 32 bits
  // and a space, in order; any number of references.
  [[nodiscard]] static std::string hexString(const std::vector<const void*>& references);
  // The time order of two time stamps: 1 when the first is later, -1 when
  // earlier, 0 when equal or unordered (NaN).
  [[nodiscard]] static std::int32_t compareTimestamps(double first, double second);

 private:
  RunLoop& m_runLoop;
  NotificationSink m_sink;
  std::int32_t m_orientation = kPortrait;
  // Timers scheduled and not yet fired (cancelled when the utilities go).
  std::vector<std::uint64_t> m_pendingTimers;
};
