// platform/host/network_configuration.cpp: proxies from the environment,
// addresses from getifaddrs, and the rtnetlink watcher thread.
#include "platform/host/network_configuration.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <cstdlib>
#include <cstring>

#include "platform/host/run_loop.h"

namespace {

// "scheme://user@host:port/path" or "host:port": the host and the port (80
// when none is written; 0 when the port is not a number in 1..65535).
void parseProxyVariable(const char* text, std::optional<std::int32_t>& enable, std::optional<std::string>& host,
                        std::optional<std::int32_t>& port) {
  // A null or empty variable leaves all three outputs unset, which readers of the record can tell
  // apart from a proxy that is set.
  if (text == nullptr || text[0] == '\0') return;
  std::string rest = text;
  if (const auto scheme = rest.find("://"); scheme != std::string::npos) rest.erase(0, scheme + 3);
  if (const auto slash = rest.find('/'); slash != std::string::npos) rest.erase(slash);
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
  std::int32_t number = 80;
  // A last colon with a "]" after it lies inside a bracketed IPv6 address and starts no port:
  // "[::1]" keeps its whole text and port 80, while "[::1]:8080" splits into "[::1]" and 8080.
  if (const auto colon = rest.rfind(':'); colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
    const std::string digits = rest.substr(colon + 1);
    rest.erase(colon);
    number = 0;
    // At most five digits reach strtol, so the value cannot overflow. "99999" passes this test but
    // fails the range check and gives 0, as do "" and "80a".
    if (!digits.empty() && digits.size() <= 5 && std::all_of(digits.begin(), digits.end(), ::isdigit)) {
      const long value = std::strtol(digits.c_str(), nullptr, 10);
      number = value >= 1 && value <= 65535 ? std::int32_t(value) : 0;
    }
  }
  if (rest.empty()) return;
  enable = 1;
  host = rest;
  port = number;
}

// Cuts the text at commas, trims spaces and tabs around each item and drops blank items: " a.com ,
// ,b.org" gives "a.com" and "b.org". Null gives an empty list.
std::vector<std::string> splitHosts(const char* text) {
  std::vector<std::string> hosts;
  if (text == nullptr) return hosts;
  std::string item;
  for (const char* c = text;; ++c) {
    // The terminating NUL counts as a separator, so the last item is stored before the loop ends.
    if (*c == ',' || *c == '\0') {
      const auto first = item.find_first_not_of(" \t");
      const auto last = item.find_last_not_of(" \t");
      if (first != std::string::npos) hosts.push_back(item.substr(first, last - first + 1));
      item.clear();
      if (*c == '\0') break;
    } else {
      item += *c;
    }
  }
  return hosts;
}

// Nothing means that the interface list could not be read; an empty vector means that it was read
// and no interface matched.
std::optional<std::vector<std::string>> interfaceAddresses(int family) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<std::string> texts;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the pointer is tested before the
    // family is read through it.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != family) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    // INET6_ADDRSTRLEN is the longer of the two text limits, so the buffer fits either family.
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
    if (inet_ntop(family, bytes, text, sizeof text) != nullptr) texts.emplace_back(text);
  }
  freeifaddrs(list);
  return texts;
}

}  // namespace

HostNetworkConfiguration& HostNetworkConfiguration::shared() {
  // Constructed on the first call, even when several threads make it at once; the destructor runs
  // at normal program exit.
  static HostNetworkConfiguration store;
  return store;
}

HostNetworkConfiguration::HostNetworkConfiguration()
    : m_proxies(proxiesFromEnvironment(std::getenv("http_proxy"), std::getenv("https_proxy"),
                                       std::getenv("no_proxy"))) {}

// The watcher thread must be joined before the members go away: destroying a std::thread that is
// still joinable terminates the program.
HostNetworkConfiguration::~HostNetworkConfiguration() { stopNetlink(); }

HostProxySettings HostNetworkConfiguration::proxiesFromEnvironment(const char* httpProxy, const char* httpsProxy,
                                                                   const char* noProxy) {
  HostProxySettings proxies;
  parseProxyVariable(httpProxy, proxies.httpEnable, proxies.httpProxy, proxies.httpPort);
  parseProxyVariable(httpsProxy, proxies.httpsEnable, proxies.httpsProxy, proxies.httpsPort);
  // Unlike an empty proxy variable, an empty no_proxy counts as set: it gives an empty exception
  // list rather than none.
  if (noProxy != nullptr) proxies.exceptions = splitHosts(noProxy);
  return proxies;
}

std::optional<HostProxySettings> HostNetworkConfiguration::copyProxies() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_available) return std::nullopt;
  return m_proxies;
}

std::optional<std::vector<std::string>> HostNetworkConfiguration::copyAddresses(int family) {
  {
    // The lock covers only the flags and test lists; the system query below runs without it and
    // holds up no other caller.
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_available) return std::nullopt;
    // Both test lists are set and reset together, so testing the IPv4 one answers for both.
    if (m_testIPv4.has_value()) return family == AF_INET ? *m_testIPv4 : *m_testIPv6;
  }
  return interfaceAddresses(family);
}

HostNetworkConfiguration::WatcherId HostNetworkConfiguration::addProxyWatcher(RunLoop& loop, Callback callback) {
  return addWatcher(loop, std::move(callback), false);
}

HostNetworkConfiguration::WatcherId HostNetworkConfiguration::addAddressWatcher(RunLoop& loop, Callback callback) {
  return addWatcher(loop, std::move(callback), true);
}

HostNetworkConfiguration::WatcherId HostNetworkConfiguration::addWatcher(RunLoop& loop, Callback callback,
                                                                         bool addresses) {
  std::lock_guard<std::mutex> hold(m_lock);
  // 0 can stand for refusal because ids count up from 1.
  if (!m_available) return 0;
  const WatcherId id = m_nextId++;
  m_watchers.push_back({id, addresses, &loop, std::move(callback)});
  // Runs with m_lock already held. If the thread cannot be started, the watcher stays registered
  // and its id is still returned.
  if (addresses) startNetlinkLocked();
  return id;
}

void HostNetworkConfiguration::removeWatcher(WatcherId id) {
  bool anyAddressWatcher = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    std::erase_if(m_watchers, [id](const Watcher& watcher) { return watcher.id == id; });
    anyAddressWatcher = std::any_of(m_watchers.begin(), m_watchers.end(), [](const Watcher& w) { return w.addresses; });
  }
  // Called after the lock is released, because stopNetlink takes the same non-recursive mutex and
  // then waits for a thread that may need it.
  if (!anyAddressWatcher) stopNetlink();
}

void HostNetworkConfiguration::setProxiesForTesting(const HostProxySettings& proxies) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Replaces the record without telling the watchers; raiseProxyChange is the separate step that
  // does so.
  m_proxies = proxies;
}

void HostNetworkConfiguration::setAddressesForTesting(std::vector<std::string> ipv4, std::vector<std::string> ipv6) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_testIPv4 = std::move(ipv4);
  m_testIPv6 = std::move(ipv6);
}

void HostNetworkConfiguration::useSystemAddresses() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_testIPv4.reset();
  m_testIPv6.reset();
}

void HostNetworkConfiguration::setAvailableForTesting(bool available) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_available = available;
}

void HostNetworkConfiguration::raiseProxyChange() {
  std::lock_guard<std::mutex> hold(m_lock);
  postChange(false);
}

void HostNetworkConfiguration::raiseAddressChange() {
  std::lock_guard<std::mutex> hold(m_lock);
  postChange(true);
}

void HostNetworkConfiguration::postChange(bool addresses) {
  for (const Watcher& watcher : m_watchers) {
    if (watcher.addresses != addresses) continue;
    const WatcherId id = watcher.id;
    // Only the id travels to the loop, not the callback or a pointer into m_watchers, whose
    // elements can move or vanish before the posted task runs. deliver looks the id up again.
    watcher.loop->post([this, id] { deliver(id); });
  }
}

void HostNetworkConfiguration::deliver(WatcherId id) {
  Callback callback;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = std::find_if(m_watchers.begin(), m_watchers.end(), [id](const Watcher& w) { return w.id == id; });
    if (found == m_watchers.end()) return;
    // The callback is copied under the lock and run after its release, so it may add or remove
    // watchers, even its own, without deadlock and without destroying the function being run.
    callback = found->callback;
  }
  callback();
}

void HostNetworkConfiguration::startNetlinkLocked() {
  // A joinable thread serves as the sign that watching has begun, so further address watchers
  // share the first one's thread.
  if (m_netlinkThread.joinable()) return;
  const int netlinkFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (netlinkFd == -1) return;  // no watcher thread: changes come only from the test interface
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  const int stopFd = eventfd(0, EFD_CLOEXEC);
  // On failure whichever descriptors were opened are closed here, and the members keep their -1
  // because they are assigned only after bind succeeds.
  if (stopFd == -1 || bind(netlinkFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close(netlinkFd);
    if (stopFd != -1) close(stopFd);
    return;
  }
  m_netlinkFd = netlinkFd;
  m_stopFd = stopFd;
  // The descriptors are passed by value, so the thread never reads the members, which stopNetlink
  // resets.
  m_netlinkThread = std::thread([this, netlinkFd, stopFd] { netlinkLoop(netlinkFd, stopFd); });
}

void HostNetworkConfiguration::stopNetlink() {
  std::thread thread;
  int netlinkFd = -1;
  int stopFd = -1;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_netlinkThread.joinable()) return;
    // Moving the thread and descriptors out under the lock makes a second call find nothing
    // joinable and return, so each is joined or closed once.
    thread = std::move(m_netlinkThread);
    netlinkFd = std::exchange(m_netlinkFd, -1);
    stopFd = std::exchange(m_stopFd, -1);
    // An eventfd takes an eight-byte integer. The loop never reads it back, so it stays readable
    // and the stop is noticed even if the thread was busy when it was written.
    const std::uint64_t one = 1;
    static_cast<void>(write(stopFd, &one, sizeof one));
  }
  // The join waits without m_lock, since the loop may be about to take it to post a change. The
  // descriptors are closed only afterwards, so the thread cannot poll a number that has been
  // reused.
  thread.join();
  close(netlinkFd);
  close(stopFd);
}

void HostNetworkConfiguration::netlinkLoop(int netlinkFd, int stopFd) {
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    pollfd waits[2] = {{netlinkFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is tested first, so changes still queued at that moment are not posted.
    if ((waits[1].revents & POLLIN) != 0) return;
    if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (waits[0].revents & POLLIN) == 0) return;
    // Everything queued by now is one change.
    bool changed = false;
    for (;;) {
      // The messages are not parsed; their arrival alone matters. MSG_DONTWAIT ends the draining
      // once the queue is empty, so three addresses queued together lead to one postChange.
      const auto got = recv(netlinkFd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0 || (got < 0 && errno == ENOBUFS)) {  // an overflow lost changes: still one
        changed = true;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    if (!changed) continue;
    // postChange walks m_watchers and needs the lock, which is released at the end of this pass,
    // before poll blocks again.
    std::lock_guard<std::mutex> hold(m_lock);
    postChange(true);
  }
}
