// The player's network detector over the host's configuration store (its
// address lists fixed through the test interface): which addresses are
// local, how many IPv4 addresses are usable, the local addresses of a
// socket, and a change reaching the application and then the connections'
// hook on the loop's thread, or being dropped while the heap refuses entry.
#include "net/transport/discovery/platform_network_detector.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include "gc/enter_frame.h"
#include "gc/gc_heap.h"
#include "net/transport/socket/primitive_socket_udp.h"
#include "net/transport/socket/socket_address.h"
#include "platform/host/host_application.h"
#include "platform/host/network_configuration.h"
#include "platform/host/run_loop.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "player/core/frame_clients.h"
#include "tests/gc/gc_test_support.h"

namespace {

// Fixed address lists for one test.
struct Addresses {
  // The lists go into the process-wide store, so they hold for every detector until this object is
  // destroyed.
  Addresses(std::vector<std::string> ipv4, std::vector<std::string> ipv6) {
    HostNetworkConfiguration::shared().setAddressesForTesting(std::move(ipv4), std::move(ipv6));
  }
  // Availability is restored too, since tests switch it off without switching it back on
  // themselves.
  ~Addresses() {
    HostNetworkConfiguration::shared().useSystemAddresses();
    HostNetworkConfiguration::shared().setAvailableForTesting(true);
  }
};

struct Fixture {
  RunLoop loop;
  HostApplication application{loop};
  vxgc_test::CollectorFixture fx;
  ZRGlobals globals{"/nonexistent-bundle"};
  ZRPlayer* player;
  // The core is acquired before the player is built and released only after the player is deleted,
  // so the whole life of the player falls within that hold. The destructor body runs before the
  // members go, so the loop, application and collector still exist while the player is torn down.
  Fixture() {
    globals.core().acquire();
    player = new ZRPlayer(globals, fx.gc);
  }
  ~Fixture() {
    delete player;
    globals.core().release();
  }
  // The cast is unchecked and relies on the player having made a PlatformNetworkDetector.
  PlatformNetworkDetector& detector() { return *static_cast<PlatformNetworkDetector*>(player->getNetworkDetector()); }
};

// The record carries port 1935, while the configured lists hold bare addresses. A match in the
// tests therefore shows that the port plays no part in the lookup.
PlatformSocketAddress ipv4(const char* text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(1935);
  inet_pton(AF_INET, text, &address.sin_addr);
  PlatformSocketAddress record;
  record.setSockaddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return record;
}

PlatformSocketAddress ipv6(const char* text) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &address.sin6_addr);
  PlatformSocketAddress record;
  record.setSockaddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return record;
}

TEST(PlatformNetworkDetectorTest, LocalAddresses) {
  Fixture f;
  Addresses fixed({"192.168.1.5", "10.64.64.64"}, {"fe80::1", "2001:db8::5"});
  PlatformNetworkDetector& detector = f.detector();
  struct Case {
    const char* name;
    PlatformSocketAddress address;
    bool local;
  };
  const Case cases[] = {
      {"listed_ipv4", ipv4("192.168.1.5"), true},
      {"unusable_but_listed", ipv4("10.64.64.64"), true},
      {"other_ipv4", ipv4("192.168.1.6"), false},
      {"loopback_is_not_listed", ipv4("127.0.0.1"), false},
      {"listed_ipv6_is_never_local", ipv6("2001:db8::5"), false},
  };
  EXPECT_TRUE(detector.isLocalAddress(nullptr));
  for (const Case& c : cases) EXPECT_EQ(detector.isLocalAddress(&c.address), c.local) << c.name;
  HostNetworkConfiguration::shared().setAvailableForTesting(false);
  const PlatformSocketAddress listed = ipv4("192.168.1.5");
  EXPECT_FALSE(detector.isLocalAddress(&listed)) << "an unreadable list holds nothing";
}

TEST(PlatformNetworkDetectorTest, UsableIPv4AddressCount) {
  Fixture f;
  struct Case {
    const char* name;
    std::vector<std::string> ipv4;
    std::int32_t usable;
  };
  const Case cases[] = {
      {"only_the_carrier_address", {"10.64.64.64"}, 0},
      {"one_besides", {"10.64.64.64", "192.168.1.5"}, 1},
      {"none", {}, 0},
      {"two", {"192.168.1.5", "172.16.0.9"}, 2},
  };
  for (const Case& c : cases) {
    // Built anew for each row and destroyed at its end, so no row sees the addresses of the one
    // before.
    Addresses fixed(c.ipv4, {"fe80::1"});
    EXPECT_EQ(f.detector().usableIPv4AddressCount(), c.usable) << c.name;
  }
  Addresses fixed({"192.168.1.5"}, {});
  HostNetworkConfiguration::shared().setAvailableForTesting(false);
  EXPECT_EQ(f.detector().usableIPv4AddressCount(), 0);
}

// The lookup is static and needs only the store and a socket, so no player is built.
TEST(PlatformNetworkDetectorTest, LocalAddressesOfASocket) {
  Addresses fixed({"192.168.1.5"}, {"2001:db8::5"});
  PlatformPrimitiveSocketUDP socket;
  PlatformSocketAddress untouched;
  // The pointer and the -7 are markers: a closed or null socket must fail without writing to
  // either output.
  PlatformSocketAddress* addresses = &untouched;
  std::int32_t count = -7;
  EXPECT_FALSE(PlatformNetworkDetector::getLocalAddresses(&socket, 0, &addresses, &count)) << "closed socket";
  EXPECT_EQ(addresses, &untouched);
  EXPECT_EQ(count, -7);
  EXPECT_FALSE(PlatformNetworkDetector::getLocalAddresses(nullptr, 0, &addresses, &count));

  ASSERT_TRUE(socket.open(AF_INET));
  PlatformSocketAddress any;
  any.setWildcard(AF_INET);
  ASSERT_TRUE(socket.bind(any));
  // Read back after the bind, because the returned records must carry this port. The ipv4 helper
  // puts 1935 in its record, which is why the address is compared without the port and the port
  // checked apart.
  const std::int32_t port = socket.getLocalPort();
  ASSERT_TRUE(PlatformNetworkDetector::getLocalAddresses(&socket, 0, &addresses, &count));
  // Family 0 asks for both families: one IPv4 and one IPv6 address make 2, with IPv4 first. Asking
  // for AF_INET below leaves 1.
  ASSERT_EQ(count, 2);
  EXPECT_TRUE(PlatformSocketAddress::equalsIgnoringPort(addresses[0], ipv4("192.168.1.5")));
  EXPECT_EQ(addresses[0].port(), port) << "the socket's own port";
  EXPECT_EQ(addresses[1].family(), AF_INET6);
  // The caller owns the array of a successful call and must free it before the pointer is reused
  // for the next one.
  delete[] addresses;
  ASSERT_TRUE(PlatformNetworkDetector::getLocalAddresses(&socket, AF_INET, &addresses, &count));
  EXPECT_EQ(count, 1);
  delete[] addresses;

  // Replaces the lists while the outer object is still alive. An open socket with nothing listed
  // also fails, but unlike the closed one it sets the outputs to null and 0.
  Addresses none({}, {});
  EXPECT_FALSE(PlatformNetworkDetector::getLocalAddresses(&socket, 0, &addresses, &count));
  EXPECT_EQ(addresses, nullptr);
  EXPECT_EQ(count, 0);
}

// Records, in order, what hears of a change and on which thread.
struct ChangeLog {
  std::vector<std::string> order;
  bool offTheLoopThread = false;
  // Taken when the log is constructed, so the log must be made on the thread that later runs the
  // loop.
  pthread_t loopThread = pthread_self();
  void note(const char* what) {
    order.emplace_back(what);
    // The flag is never cleared, so a single call from another thread is enough to fail the check.
    if (pthread_equal(loopThread, pthread_self()) == 0) offTheLoopThread = true;
  }
};

// Stands in for the script side of the player; the overrides other than networkChanged are there
// only to complete the interface.
struct ApplicationEngine final : FrameScriptEngine {
  explicit ApplicationEngine(ChangeLog& log) : log(log) {}
  bool inUncaughtExceptionHandler() const override { return false; }
  void dispatchEnterFrame(CoreDisplayList&) override {}
  void executeQueued() override {}
  void networkChanged() override { log.note("application"); }
  ChangeLog& log;
};

// Writes to the same log as the engine, so one vector shows which of the two heard first.
struct ConnectionsHook final : NetworkChangeHook {
  explicit ConnectionsHook(ChangeLog& log) : log(log) {}
  void networkChanged() override { log.note("connections"); }
  ChangeLog& log;
};

TEST(PlatformNetworkDetectorTest, AChangeReachesTheApplicationThenTheConnectionsOnTheLoop) {
  Fixture f;
  ChangeLog log;
  ApplicationEngine engine(log);
  ConnectionsHook hook(log);
  f.player->attachScriptEngine(&engine);
  f.player->attachConnectionNetworkChangeHook(&hook);
  Addresses fixed({"192.168.1.5"}, {});
  ASSERT_TRUE(f.detector().isRegistered());
  // Changes only what the store answers; the notice is raised separately, from another thread.
  HostNetworkConfiguration::shared().setAddressesForTesting({"192.168.1.5", "192.168.1.6"}, {});
  // The store's watcher posts from its own thread, as the netlink watcher does.
  std::thread([] { HostNetworkConfiguration::shared().raiseAddressChange(); }).join();
  EXPECT_TRUE(log.order.empty()) << "nothing before the loop runs";
  // Delivery happens inside this call, on the thread the log recorded.
  f.loop.runOnce(0);
  EXPECT_EQ(log.order, (std::vector<std::string>{"application", "connections"}));
  EXPECT_FALSE(log.offTheLoopThread);
  // This address was absent from the first list, so a true answer shows the detector using the new
  // one.
  const PlatformSocketAddress added = ipv4("192.168.1.6");
  EXPECT_TRUE(f.detector().isLocalAddress(&added));
  // The hook and the engine are locals declared after the fixture and die before it, so they are
  // detached while the player still exists.
  f.player->attachConnectionNetworkChangeHook(nullptr);
  f.player->attachScriptEngine(nullptr);
}

TEST(PlatformNetworkDetectorTest, AChangeWhileTheHeapRefusesEntryIsDropped) {
  Fixture f;
  ChangeLog log;
  ApplicationEngine engine(log);
  ConnectionsHook hook(log);
  f.player->attachScriptEngine(&engine);
  f.player->attachConnectionNetworkChangeHook(&hook);
  PlatformNetworkDetector& detector = f.detector();
  bool refused = false;
  // A thread outside every frame of the aborted heap is refused; the player
  // is marked aborted already, so the change is not turned into its abort.
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  // Room for just 16 more pages makes the 100000-byte allocation on the next thread fail, which
  // puts the heap into the abort status asserted after the join.
  heap->setPageLimits(heap->getAllocatedPages() + 16, 0);
  std::thread([&] {
    Vxgc::EnterFrame frame;
    static_cast<void>(frame.run([] { Vxgc::GCHeap::getInstance()->alloc(100000); }));
  }).join();
  ASSERT_EQ(Vxgc::GCHeap::getInstance()->getStatus(), Vxgc::MemoryStatus::kAbort);
  f.player->m_aborted = true;
  std::thread([&] {
    // Entry is judged for the calling thread, so the question is asked on the very thread that
    // then reports the change.
    refused = Vxgc::GCHeap::refusesEntry();
    detector.reportChange();
  }).join();
  // The join above orders the other thread's write to this flag before the read here.
  EXPECT_TRUE(refused);
  EXPECT_TRUE(log.order.empty());
  f.player->attachConnectionNetworkChangeHook(nullptr);
  f.player->attachScriptEngine(nullptr);
}

}  // namespace
