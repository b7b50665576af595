// net/transport/socket/platform_network_detector.h: the player's network
// detector on this host. Starting its change notification registers it as a
// source of the run loop it was made for (the thread that makes it, the main
// thread); it removes its source when it goes, unless the application that
// ran on that loop has gone first (the loop may be gone too). The factory is what the
// platform player installs: it makes detectors for the given loop.
#pragma once

#include "platform/host/run_loop.h"
#include "player/core/network_detector.h"

class PlatformNetworkDetector final : public NetworkDetector {
 public:
  PlatformNetworkDetector(CorePlayer& player, RunLoop& runLoop) : NetworkDetector(player), m_runLoop(runLoop) {}
  ~PlatformNetworkDetector() override;

  // Registers the detector with its run loop, once.
  void installChangeNotification() override;
  [[nodiscard]] bool isRegistered() const { return m_source != 0; }

 private:
  RunLoop& m_runLoop;
  RunLoop::SourceId m_source = 0;  // 0: not registered
};

class PlatformNetworkDetectorFactory final : public NetworkDetectorFactory {
 public:
  explicit PlatformNetworkDetectorFactory(RunLoop& runLoop) : m_runLoop(runLoop) {}
  // Null once the application running on the loop has gone (the loop may
  // have gone with it).
  [[nodiscard]] NetworkDetector* createDetector(CorePlayer& player) override;

 private:
  RunLoop& m_runLoop;
};
