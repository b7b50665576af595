// platform/host/network_configuration.h: the host's stand-in for the phone's
// dynamic network configuration store: the system's HTTP and HTTPS proxy
// settings and the device's IPv4 and IPv6 addresses, each with change
// notification on a run loop.
//
// Proxies are read once, from the environment at first use (http_proxy,
// https_proxy and no_proxy, whose comma-separated hosts become the
// exceptions). Addresses come from getifaddrs on every read: interfaces
// that are up, loopback excluded. An rtnetlink watcher thread, running while
// any address watcher is registered, posts one change per wake-up to the run
// loop of each address watcher. The test interface replaces either source
// and raises changes by hand.
//
// Threads: any thread reads; watchers are added and removed on their loop's
// thread, and their callbacks run there. Lock order: the store's mutex, then
// a run loop's post lock; callbacks run with no lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class RunLoop;

// The store's proxies record: a key that is absent stays unset.
struct HostProxySettings {
  std::optional<std::int32_t> httpEnable;
  std::optional<std::string> httpProxy;
  std::optional<std::int32_t> httpPort;
  std::optional<std::int32_t> httpsEnable;
  std::optional<std::string> httpsProxy;
  std::optional<std::int32_t> httpsPort;
  std::optional<std::vector<std::string>> exceptions;
};

class HostNetworkConfiguration {
 public:
  using WatcherId = std::uint64_t;
  using Callback = std::function<void()>;

  [[nodiscard]] static HostNetworkConfiguration& shared();
  ~HostNetworkConfiguration();
  HostNetworkConfiguration(const HostNetworkConfiguration&) = delete;
  HostNetworkConfiguration& operator=(const HostNetworkConfiguration&) = delete;

  // The proxies record; none while the store is unavailable.
  [[nodiscard]] std::optional<HostProxySettings> copyProxies();
  // The address texts of AF_INET or AF_INET6 (dotted quads, RFC 5952 texts);
  // none while the store is unavailable or the interfaces cannot be read.
  [[nodiscard]] std::optional<std::vector<std::string>> copyAddresses(int family);

  // Registers a callback run on the loop at each change; 0 when the store
  // is unavailable. Removing an unknown id does nothing; a change already
  // posted for a removed watcher is dropped.
  WatcherId addProxyWatcher(RunLoop& loop, Callback callback);
  WatcherId addAddressWatcher(RunLoop& loop, Callback callback);
  void removeWatcher(WatcherId id);

  // ---- test interface ----
  void setProxiesForTesting(const HostProxySettings& proxies);
  // Fixed address lists in place of the interfaces'; useSystemAddresses
  // returns to getifaddrs.
  void setAddressesForTesting(std::vector<std::string> ipv4, std::vector<std::string> ipv6);
  void useSystemAddresses();
  // An unavailable store answers nothing and takes no watchers.
  void setAvailableForTesting(bool available);
  // One change posted to every proxy (address) watcher.
  void raiseProxyChange();
  void raiseAddressChange();
  // Parses the environment's proxy variables as start-up does (null texts
  // are unset variables).
  [[nodiscard]] static HostProxySettings proxiesFromEnvironment(const char* httpProxy, const char* httpsProxy,
                                                                const char* noProxy);

 private:
  HostNetworkConfiguration();
  struct Watcher {
    WatcherId id;
    bool addresses;
    RunLoop* loop;
    Callback callback;
  };
  WatcherId addWatcher(RunLoop& loop, Callback callback, bool addresses);
  // Under m_lock.
  void postChange(bool addresses);
  void deliver(WatcherId id);
  void startNetlinkLocked();
  void stopNetlink();
  void netlinkLoop(int netlinkFd, int stopFd);

  std::mutex m_lock;
  HostProxySettings m_proxies;                 // guarded by m_lock
  // Set together by the test interface; guarded by m_lock.
  std::optional<std::vector<std::string>> m_testIPv4, m_testIPv6;
  bool m_available = true;                     // guarded by m_lock
  std::vector<Watcher> m_watchers;             // guarded by m_lock
  WatcherId m_nextId = 1;                      // guarded by m_lock
  std::thread m_netlinkThread;                 // started and joined by the loop's thread
  int m_stopFd = -1;                           // eventfd waking the watcher thread to end
  int m_netlinkFd = -1;
};
