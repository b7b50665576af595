// The TURN client against a loopback TURN server (coturn, started by the
// test servers script): the relayed address, datagrams through the relay
// both ways, the release; the connection's TURN setup; and the adapter's
// walk through the server's addresses after failures, before and after the
// connection is up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/app/simple_turn_client.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/player/rtmfp_turn_adapter.h"
#include "tests/net/rtmfp/core/virtual_network.h"
#include "tests/net/rtmfp/player/rtmfp_test_host.h"

namespace {

using RTMFP::SimpleTURNClient;
using Bytes = std::vector<std::uint8_t>;

int turnPort() {
  const char* text = std::getenv("SPRAX_TEST_TURN_PORT");
  return text != nullptr ? std::atoi(text) : 0;
}

#define REQUIRE_TURN_SERVER()                                                              \
  do {                                                                                     \
    if (turnPort() == 0) {                                                                 \
      if (std::getenv("CI") != nullptr) FAIL() << "the test TURN server is not running";   \
      GTEST_SKIP() << "no test TURN server (start it with .ci/test_servers.sh)";           \
    }                                                                                      \
  } while (0)

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A datagram socket on 127.0.0.1 with a receive that waits a little.
struct Udp {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  Udp() {
    sockaddr_in any = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    socklen_t n = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &n);
  }
  ~Udp() { close(fd); }
  bool receive(Bytes* out, sockaddr_in* from, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    out->resize(65536);
    socklen_t n = sizeof *from;
    const ssize_t got = recvfrom(fd, out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(from), &n);
    if (got < 0) return false;
    out->resize(std::size_t(got));
    return true;
  }
  void sendTo(const void* bytes, std::size_t n, const sockaddr_in& to) {
    sendto(fd, bytes, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
};

// The client's host: its socket talks to the real server; relayed
// datagrams are recorded.
class SocketAdapter : public RTMFP::ITURNClientAdapter {
 public:
  void onAllocated(SimpleTURNClient*, void*) override { ++allocated; }
  void onRelayedPacket(SimpleTURNClient*, void*, const std::uint8_t* bytes, std::uint32_t length, const void* source,
                       std::uint32_t, std::intptr_t) override {
    relayed.emplace_back(bytes, bytes + length);
    relayedFrom = *static_cast<const sockaddr_in*>(source);
  }
  void sendToServer(SimpleTURNClient*, void*, const std::uint8_t* bytes, std::uint32_t length, const void* server,
                    std::uint32_t) override {
    socket.sendTo(bytes, length, *static_cast<const sockaddr_in*>(server));
  }
  Udp socket;
  int allocated = 0;
  std::vector<Bytes> relayed;
  sockaddr_in relayedFrom{};
};

struct RelayFixture {
  rtmfp_test::VirtualNetwork net{1, {}};
  rtmfp_test::VirtualHost* host = net.addHost();
  RTMFP::IAPIAdapter api;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::DataMetadataAdapter metadata;
  SocketAdapter adapter;
  SimpleTURNClient* client = nullptr;
  sockaddr_in server = loopback(turnPort());

  RelayFixture() {
    host->start(&api, &crypto, &metadata);
    client = new SimpleTURNClient(host->instance(), &adapter, nullptr);
  }
  ~RelayFixture() { client->release(); }
  // Feeds what the server answers to the client until `done` or 3 s.
  template <typename Done>
  bool pump(Done done, Bytes* last = nullptr) {
    for (int i = 0; i < 60 && !done(); ++i) {
      net.runFor(1);
      Bytes bytes;
      sockaddr_in from{};
      if (!adapter.socket.receive(&bytes, &from, 50)) continue;
      if (last != nullptr) *last = bytes;
      client->onDatagram(bytes.data(), std::uint32_t(bytes.size()), &from, sizeof from, 1);
    }
    return done();
  }
};

TEST(TurnRelayTest, AllocatesRelaysBothWaysAndReleases) {
  REQUIRE_TURN_SERVER();
  RelayFixture f;
  ASSERT_TRUE(f.client->start(reinterpret_cast<const sockaddr*>(&f.server), 2));
  ASSERT_TRUE(f.pump([&] { return f.client->isAllocated(); }));
  EXPECT_EQ(f.adapter.allocated, 1);
  sockaddr_in relayed{};
  std::uint32_t length = sizeof relayed;
  ASSERT_TRUE(f.client->getRelayedAddress(reinterpret_cast<sockaddr*>(&relayed), &length));
  EXPECT_EQ(relayed.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_NE(relayed.sin_port, 0);

  Udp peer;
  const std::uint8_t out[] = {'t', 'o', ' ', 'p', 'e', 'e', 'r'};
  ASSERT_TRUE(f.client->sendRelayed(out, sizeof out, &peer.address, sizeof peer.address));
  Bytes got;
  sockaddr_in from{};
  bool arrived = false;
  for (int i = 0; i < 20 && !arrived; ++i) {
    f.pump([] { return true; });
    arrived = peer.receive(&got, &from, 100);
  }
  ASSERT_TRUE(arrived) << "the server relays only with a permission for the peer";
  EXPECT_EQ(got, Bytes(out, out + sizeof out));
  EXPECT_EQ(from.sin_port, relayed.sin_port);

  const std::uint8_t back[] = {'b', 'a', 'c', 'k'};
  peer.sendTo(back, sizeof back, relayed);
  ASSERT_TRUE(f.pump([&] { return !f.adapter.relayed.empty(); }));
  EXPECT_EQ(f.adapter.relayed[0], Bytes(back, back + sizeof back));
  EXPECT_EQ(f.adapter.relayedFrom.sin_port, peer.address.sin_port);

  // The release: one Refresh of lifetime 0, which the server grants.
  f.client->stop();
  EXPECT_FALSE(f.client->isAllocated());
  Bytes answer;
  sockaddr_in serverFrom{};
  ASSERT_TRUE(f.adapter.socket.receive(&answer, &serverFrom, 2000));
  ASSERT_GE(answer.size(), 20u);
  EXPECT_EQ(answer[0] << 8 | answer[1], SimpleTURNClient::kRefreshSuccess);
  // The server drops a released allocation on its next one-second tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  peer.sendTo(back, sizeof back, relayed);
  EXPECT_FALSE(f.adapter.socket.receive(&answer, &serverFrom, 300)) << "a freed relay carries nothing";
}

TEST(TurnRelayTest, AConnectionWithATurnServerReportsItsRelayedAddress) {
  REQUIRE_TURN_SERVER();
  rtmfp_test::RecordingHost host;
  host.turnName = "127.0.0.1";
  host.turnPort = turnPort();
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  rtmfp_test::LoopThread loop(rtmfp, "", 0, "rtmfp:");
  struct Probe {
    RTMFPInterface* rtmfp;
    bool allocated = false;
    sockaddr_in relayed{};
  } probe{&rtmfp};
  for (int i = 0; i < 50 && !probe.allocated; ++i) {
    rtmfp.callOnLoopThread(
        [](void* p) {
          auto* probe = static_cast<Probe*>(p);
          RTMFP::SimpleTURNClient* client = probe->rtmfp->turnClient();
          std::uint32_t n = sizeof probe->relayed;
          probe->allocated = client != nullptr && client->isAllocated() &&
                             client->getRelayedAddress(reinterpret_cast<sockaddr*>(&probe->relayed), &n);
        },
        &probe);
    if (!probe.allocated) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(probe.allocated);
  EXPECT_EQ(probe.relayed.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_TRUE(rtmfp.addressCheckPending()) << "an allocation re-announces the sessions";
}

TEST(TurnRelayTest, FailuresBeforeTheConnectionIsUpWalkTheServerAddresses) {
  rtmfp_test::VirtualNetwork net{1, {}};
  rtmfp_test::VirtualHost* host = net.addHost();
  RTMFP::IAPIAdapter api;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::DataMetadataAdapter metadata;
  host->start(&api, &crypto, &metadata);
  RTMFPInterface rtmfp;
  RTMFPTURNClientAdapter adapter(&rtmfp);
  std::vector<PlatformSocketAddress> servers(3);
  Udp silent[3];
  for (int i = 0; i < 3; ++i)
    servers[std::size_t(i)].setSockaddr(reinterpret_cast<const sockaddr*>(&silent[i].address), sizeof(sockaddr_in));
  adapter.setServers(servers);
  ASSERT_TRUE(adapter.reopenSocket());
  auto* client = new SimpleTURNClient(host->instance(), &adapter, &rtmfp);
  adapter.startClient(client);
  std::vector<int> walked;
  for (int i = 0; i < 3; ++i) {
    net.runFor(SimpleTURNClient::kGiveUpDelay + 100);
    walked.push_back(adapter.currentIndex() + 1);
  }
  EXPECT_EQ(walked, (std::vector<int>{2, 3, 1}));
  Bytes request;
  sockaddr_in from{};
  EXPECT_TRUE(silent[1].receive(&request, &from, 100)) << "the second address was asked";
  client->close();
  client->release();
}

// The player's adapter on the virtual clock with real sockets: what the
// TURN socket receives is handed to the client.
struct AdapterFixture {
  rtmfp_test::VirtualNetwork net{1, {}};
  rtmfp_test::VirtualHost* host = net.addHost();
  RTMFP::IAPIAdapter api;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::DataMetadataAdapter metadata;
  RTMFPInterface rtmfp;
  RTMFPTURNClientAdapter adapter{&rtmfp};
  SimpleTURNClient* client = nullptr;

  explicit AdapterFixture(const std::vector<sockaddr_in>& addresses) {
    host->start(&api, &crypto, &metadata);
    std::vector<PlatformSocketAddress> servers(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
      servers[i].setSockaddr(reinterpret_cast<const sockaddr*>(&addresses[i]), sizeof(sockaddr_in));
    adapter.setServers(servers);
    client = new SimpleTURNClient(host->instance(), &adapter, &rtmfp);
  }
  ~AdapterFixture() {
    client->close();
    client->release();
  }
  void start() {
    ASSERT_TRUE(adapter.reopenSocket());
    adapter.startClient(client);
  }
  // Whatever waits on the TURN socket: handed to the client, or dropped.
  void drain(bool feed) {
    for (;;) {
      pollfd p{adapter.socket().m_fd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      std::uint8_t buffer[2048];
      PlatformSocketAddress from;
      const std::int32_t got = adapter.socket().receiveFrom(buffer, sizeof buffer, from);
      if (got < 0) return;
      if (feed) client->onDatagram(buffer, std::uint32_t(got), from.address(), std::uint32_t(from.m_length), 1);
    }
  }
  // Runs the clock in 20 ms steps, feeding answers, until done or 600 steps
  // (12 s on the clock: a retry 5 s on still has time for its answer under
  // load).
  template <typename Done>
  bool pump(Done done) {
    for (int i = 0; i < 600 && !done(); ++i) {
      net.runFor(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      drain(true);
    }
    return done();
  }
};

// After the connection is up, a server that never allocated is final: the
// adapter stays on it and the client asks no more.
TEST(TurnRelayTest, OnceTheConnectionIsUpAServerThatNeverAllocatedIsFinal) {
  Udp silent[2];
  AdapterFixture f({silent[0].address, silent[1].address});
  f.rtmfp.onConnected();
  f.start();
  f.net.runFor(SimpleTURNClient::kGiveUpDelay + 100);
  EXPECT_EQ(f.adapter.currentIndex(), 0);
  Bytes request;
  sockaddr_in from{};
  EXPECT_TRUE(silent[0].receive(&request, &from, 100)) << "the first address was asked";
  while (silent[0].receive(&request, &from, 0)) {
  }
  f.net.runFor(3 * SimpleTURNClient::kRequestPeriod);
  EXPECT_FALSE(silent[0].receive(&request, &from, 50)) << "the client gave up";
  EXPECT_FALSE(silent[1].receive(&request, &from, 50)) << "the second address is never asked";
}

// After an allocation, a server that stops answering is left even though
// the connection is up: the next address (the same server again, from a new
// socket) gives a new allocation.
TEST(TurnRelayTest, AfterAnAllocationAFailureMovesOnOnceTheConnectionIsUp) {
  REQUIRE_TURN_SERVER();
  const sockaddr_in server = loopback(turnPort());
  AdapterFixture f({server, server});
  f.rtmfp.onConnected();
  f.start();
  ASSERT_TRUE(f.pump([&] { return f.client->isAllocated(); }));
  const int firstPort = f.adapter.socket().getLocalPort();
  // coturn grants its default lifetime of 600 s: the Refresh goes out after
  // 526 s; its answers are dropped from then on, so 39 s later the client
  // gives up.
  for (int second = 0; second < 525; second += 5) {
    f.net.runFor(5000);
    f.drain(true);
  }
  ASSERT_TRUE(f.client->isAllocated());
  ASSERT_EQ(f.adapter.currentIndex(), 0);
  for (int second = 0; second < 45 && f.adapter.currentIndex() == 0; ++second) {
    f.net.runFor(1000);
    f.drain(false);
  }
  EXPECT_EQ(f.adapter.currentIndex(), 1) << "the failure after the allocation moved on";
  EXPECT_NE(f.adapter.socket().getLocalPort(), firstPort) << "a new socket";
  EXPECT_FALSE(f.client->isAllocated());
  ASSERT_TRUE(f.pump([&] { return f.client->isAllocated(); })) << "the next server allocates";
  sockaddr_in relayed{};
  std::uint32_t length = sizeof relayed;
  EXPECT_TRUE(f.client->getRelayedAddress(reinterpret_cast<sockaddr*>(&relayed), &length));
  f.client->stop();
}

// The server's answer to the first Allocate is lost: the next Allocate is
// the same transaction, which the server answers again, so the allocation
// succeeds at once instead of failing with "Allocation Mismatch" until the
// client gives up (and, once the connection is up, for good).
TEST(TurnRelayTest, ALostAllocateAnswerIsRecoveredByTheRetry) {
  REQUIRE_TURN_SERVER();
  AdapterFixture f({loopback(turnPort())});
  f.rtmfp.onConnected();
  f.start();
  f.net.runFor(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  f.drain(false);
  EXPECT_FALSE(f.client->isAllocated());
  ASSERT_TRUE(f.pump([&] { return f.client->isAllocated(); })) << "the retry after 5 s allocates";
  f.client->stop();
}

}  // namespace
