// player/core/network_detector.h: the player's watcher of the device's
// network addresses, as the player core sees it. The transport layer
// implements it over the platform's network configuration (the detector
// registers its change notification with the run loop of the thread that
// makes it); the platform player installs a factory for it. The player makes
// its detector on first demand and destroys it with itself.
// Detectors are unmanaged memory (Vxgc::systemAlloc / Vxgc::systemFree).
#pragma once
#include <cstddef>
#include <cstdint>

class CorePlayer;
class PlatformSocketAddress;

// What the player's net connections hear of a change: the streaming layer
// installs one that tells each connection's engine, in list order.
class NetworkChangeHook {
 public:
  virtual ~NetworkChangeHook() = default;
  virtual void networkChanged() = 0;
};

class NetworkDetector {
 public:
  // The player is referred to, never owned.
  explicit NetworkDetector(CorePlayer& player) : m_player(&player) {}
  virtual ~NetworkDetector();
  NetworkDetector(const NetworkDetector&) = delete;
  NetworkDetector& operator=(const NetworkDetector&) = delete;

  static void* operator new(std::size_t size);
  static void operator delete(void* memory);

  // Starts reporting changes of the device's addresses (registers the
  // detector with the current thread's run loop).
  virtual void installChangeNotification() = 0;
  // Whether the socket address (the transport's record) is one of the
  // device's addresses; null counts as local.
  [[nodiscard]] virtual bool isLocalAddress(const PlatformSocketAddress* address) = 0;
  // How many of the device's IPv4 addresses are usable.
  [[nodiscard]] virtual std::int32_t usableIPv4AddressCount() = 0;

  // The device's addresses changed: one guarded entry into the player (a
  // player whose heap aborts is aborted instead; a heap that refuses entry
  // drops the change) in which its script engine hears of it (the native
  // application object), then the player's connection hook. The platform's
  // change callback calls it on the main thread. Nothing once the player
  // is gone.
  void reportChange();

  // Deletes a detector; null does nothing.
  static void destroy(NetworkDetector* detector) { delete detector; }

  [[nodiscard]] CorePlayer* player() const { return m_player; }

 private:
  CorePlayer* m_player;
};

// Makes the player's detector (with NetworkDetector's operator new); the
// player starts its change notification.
class NetworkDetectorFactory {
 public:
  virtual ~NetworkDetectorFactory() = default;
  [[nodiscard]] virtual NetworkDetector* createDetector(CorePlayer& player) = 0;
};
