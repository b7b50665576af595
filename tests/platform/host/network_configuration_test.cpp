// The host's network configuration store: proxies parsed from the
// environment's variables, address lists (fixed by the test interface or
// read from the interfaces), watchers that hear each change on their loop
// (dropped once removed, or when their loop ends), and the rtnetlink
// watcher seeing an address added to an interface in a network namespace of
// its own, where the kernel allows one.
#include "platform/host/network_configuration.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>

#include "platform/host/run_loop.h"

namespace {

TEST(HostNetworkConfigurationTest, ProxiesFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* http;
    std::optional<std::string> host;
    std::optional<std::int32_t> port;
  };
  const Case cases[] = {
      {"unset", nullptr, std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
      {"url", "http://proxy.test:3128/", "proxy.test", 3128},
      {"bare", "proxy.test:8080", "proxy.test", 8080},
      {"no_port", "http://proxy.test", "proxy.test", 80},
      {"user_info", "http://user:secret@proxy.test:81", "proxy.test", 81},
      {"bad_port", "proxy.test:99999", "proxy.test", 0},
      {"bracketed_ipv6", "http://[::1]:3128", "[::1]", 3128},
  };
  for (const Case& c : cases) {
    const HostProxySettings proxies = HostNetworkConfiguration::proxiesFromEnvironment(c.http, nullptr, nullptr);
    EXPECT_EQ(proxies.httpProxy, c.host) << c.name;
    EXPECT_EQ(proxies.httpPort, c.port) << c.name;
    EXPECT_EQ(proxies.httpEnable, c.host.has_value() ? std::optional<std::int32_t>(1) : std::nullopt) << c.name;
    EXPECT_FALSE(proxies.httpsEnable.has_value()) << c.name;
  }
  const HostProxySettings both =
      HostNetworkConfiguration::proxiesFromEnvironment(nullptr, "https://secure.test:443", " a.test, B.test ,,");
  EXPECT_EQ(both.httpsProxy, "secure.test");
  EXPECT_EQ(both.httpsPort, 443);
  EXPECT_EQ(both.exceptions, (std::vector<std::string>{"a.test", "B.test"}));
}

TEST(HostNetworkConfigurationTest, AddressesComeFromTheInterfacesWithoutLoopback) {
  HostNetworkConfiguration& store = HostNetworkConfiguration::shared();
  const auto ipv4 = store.copyAddresses(AF_INET);
  ASSERT_TRUE(ipv4.has_value());
  EXPECT_EQ(std::count(ipv4->begin(), ipv4->end(), "127.0.0.1"), 0);
  store.setAddressesForTesting({"10.0.0.2"}, {"fe80::1"});
  EXPECT_EQ(store.copyAddresses(AF_INET), (std::vector<std::string>{"10.0.0.2"}));
  EXPECT_EQ(store.copyAddresses(AF_INET6), (std::vector<std::string>{"fe80::1"}));
  store.setAvailableForTesting(false);
  EXPECT_FALSE(store.copyAddresses(AF_INET).has_value());
  EXPECT_FALSE(store.copyProxies().has_value());
  RunLoop loop;
  EXPECT_EQ(store.addAddressWatcher(loop, [] {}), 0u) << "an unavailable store takes no watcher";
  store.setAvailableForTesting(true);
  store.useSystemAddresses();
}

TEST(HostNetworkConfigurationTest, WatchersHearChangesOnTheirLoopUntilRemoved) {
  HostNetworkConfiguration& store = HostNetworkConfiguration::shared();
  RunLoop loop;
  int addressChanges = 0;
  int proxyChanges = 0;
  const auto addresses = store.addAddressWatcher(loop, [&] { ++addressChanges; });
  const auto proxies = store.addProxyWatcher(loop, [&] { ++proxyChanges; });
  ASSERT_NE(addresses, 0u);
  store.raiseAddressChange();
  store.raiseProxyChange();
  store.raiseProxyChange();
  loop.runOnce(0);
  EXPECT_EQ(addressChanges, 1);
  EXPECT_EQ(proxyChanges, 2);
  store.raiseAddressChange();
  store.removeWatcher(addresses);
  loop.runOnce(0);
  EXPECT_EQ(addressChanges, 1) << "a change posted before the removal is dropped";
  store.removeWatcher(proxies);
  store.removeWatcher(proxies);  // unknown now: nothing
}

// In a child process with a user and network namespace of its own: a watcher
// hears an address added to a new interface, and the address is listed.
// Exit codes: 0 seen, 1 not seen, 77 the kernel allows no such namespace or
// interface here.
bool writeFile(const char* path, const std::string& text) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  const bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

int watchAnAddedAddress() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return 77;
  // Root inside the namespace (as `unshare -rn`), so the `ip` commands keep
  // their rights.
  static_cast<void>(writeFile("/proc/self/setgroups", "deny"));
  if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return 77;
  const bool made = std::system("ip link add sprax0 type dummy 2>/dev/null") == 0 ||
                    std::system("ip link add sprax0 type veth peer name sprax1 2>/dev/null") == 0;
  if (!made || std::system("ip link set sprax0 up 2>/dev/null") != 0) return 77;
  HostNetworkConfiguration& store = HostNetworkConfiguration::shared();
  auto loop = std::make_unique<RunLoop>();
  int changes = 0;
  const auto watcher = store.addAddressWatcher(*loop, [&] { ++changes; });
  if (std::system("ip addr add 10.9.8.7/24 dev sprax0") != 0) return 77;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (changes == 0 && std::chrono::steady_clock::now() < until) loop->runOnce(100);
  const auto ipv4 = store.copyAddresses(AF_INET);
  const bool listed = ipv4.has_value() && std::count(ipv4->begin(), ipv4->end(), "10.9.8.7") == 1;
  store.removeWatcher(watcher);
  return changes >= 1 && listed ? 0 : 1;
}

TEST(HostNetworkConfigurationTest, TheNetlinkWatcherSeesAnAddressAddedInANamespace) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) _exit(watchAnAddedAddress());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace with a new interface allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostNetworkConfigurationTest, ALoopThatEndsTakesItsWatchersWithIt) {
  HostNetworkConfiguration& store = HostNetworkConfiguration::shared();
  int changes = 0;
  HostNetworkConfiguration::WatcherId watcher = 0;
  {
    RunLoop loop;
    watcher = store.addAddressWatcher(loop, [&] { ++changes; });
    loop.addSource([watcher] { HostNetworkConfiguration::shared().removeWatcher(watcher); });
  }
  store.raiseAddressChange();  // would post to the ended loop if the watcher were still there
  RunLoop next;
  const auto other = store.addAddressWatcher(next, [&] { ++changes; });
  store.raiseAddressChange();
  next.runOnce(0);
  EXPECT_EQ(changes, 1);
  store.removeWatcher(other);
}

}  // namespace
