// net/transport/discovery/platform_network_detector.h: the player's network
// detector on this host's configuration store (platform/host/
// network_configuration.h): the device's IPv4 and IPv6 address lists, read
// on every question, and a change watcher on the run loop it was made for
// (the thread that makes it, the main thread), where each change enters the
// player. It registers a source with that loop too, so that a loop that
// ends first takes the watcher with it; the detector removes both when it
// goes. The factory is what the platform player installs: it makes
// detectors for the given loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/network_configuration.h"
#include "platform/host/run_loop.h"
#include "player/core/network_detector.h"

class PlatformPrimitiveSocketUDP;
class PlatformSocketAddress;

class PlatformNetworkDetector final : public NetworkDetector {
 public:
  static constexpr std::int32_t kStoreError = 1001;
  // The address a carrier's gateway gives that is never usable.
  static constexpr const char* kUnusableAddress = "10.64.64.64";

  PlatformNetworkDetector(CorePlayer& player, RunLoop& runLoop) : NetworkDetector(player), m_runLoop(runLoop) {}
  ~PlatformNetworkDetector() override;

  // Watches the store's addresses on the loop, once. A store that takes no
  // watcher leaves the detector without change reports.
  void installChangeNotification() override;
  [[nodiscard]] bool isRegistered() const { return m_source != 0; }

  // Null is local. An IPv4 address is local when its dotted quad is one of
  // the IPv4 list's texts exactly; an address of another family never is.
  [[nodiscard]] bool isLocalAddress(const PlatformSocketAddress* address) override {
    return isDeviceAddress(address);
  }
  // The same question, which needs no detector.
  [[nodiscard]] static bool isDeviceAddress(const PlatformSocketAddress* address);
  // The IPv4 texts other than 10.64.64.64; 0 when the list cannot be read.
  [[nodiscard]] std::int32_t usableIPv4AddressCount() override;

  // The address texts of AF_INET or AF_INET6: 0, or kStoreError with the
  // list left empty.
  [[nodiscard]] static std::int32_t copyAddressList(int family, std::vector<std::string>& list);
  // The device's addresses with the socket's local port, for family 0 (both),
  // AF_INET or AF_INET6: a new array (delete[] it) of as many records as
  // texts, IPv4 first, each valid when its text resolved. False, outputs
  // untouched, for null outputs or a socket that is not open; false with a
  // null array and count 0 when there are no addresses.
  [[nodiscard]] static bool getLocalAddresses(PlatformPrimitiveSocketUDP* socket, std::int32_t family,
                                              PlatformSocketAddress** addresses, std::int32_t* count);

 private:
  RunLoop& m_runLoop;
  RunLoop::SourceId m_source = 0;  // 0: not registered
  HostNetworkConfiguration::WatcherId m_watcher = 0;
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
