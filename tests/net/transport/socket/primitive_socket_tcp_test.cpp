// Tests of the stream socket primitive on loopback: connecting by host text
// and by address, the closed-peer results, SIGPIPE, addresses, readability
// and adopted descriptors.
#include "net/transport/socket/primitive_socket_tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/transport/socket/interrupted_poll.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

using net_test::Descriptor;
using net_test::LoopbackListener;

// The lookup stand-in: counts its calls and names 127.0.0.1, or nothing.
int g_lookups = 0;
bool g_lookupFinds = true;
bool countingLookup(const char*, in_addr& out) {
  ++g_lookups;
  out.s_addr = htonl(INADDR_LOOPBACK);
  return g_lookupFinds;
}

// A lookup that holds its connect until the test lets it go: the slow name
// lookup after which the owner has already closed and connected again.
std::promise<void>* g_lookupEntered = nullptr;
std::shared_future<void> g_lookupRelease;
bool heldLookup(const char*, in_addr& out) {
  g_lookupEntered->set_value();
  g_lookupRelease.wait();
  out.s_addr = htonl(INADDR_LOOPBACK);
  return true;
}

struct CountedLookup {
  CountedLookup() {
    g_lookups = 0;
    g_lookupFinds = true;
  }
};

TEST(PrimitiveSocketTCPTest, LocalHostsConnectWithoutALookup) {
  LoopbackListener listener;
  ASSERT_NE(listener.port, 0);
  struct Case {
    const char* host;
    int lookups;
  };
  const Case cases[] = {{"", 0}, {nullptr, 0}, {"localhost", 0}, {"127.0.0.1", 0}, {"LOCALHOST", 1}};
  for (const Case& c : cases) {
    CountedLookup counted;
    PlatformPrimitiveSocketTCP socket;
    socket.m_lookup = countingLookup;
    ASSERT_TRUE(socket.connect(c.host, listener.port, false)) << (c.host ? c.host : "null");
    Descriptor accepted(listener.accept());
    EXPECT_EQ(g_lookups, c.lookups) << (c.host ? c.host : "null");
    EXPECT_TRUE(socket.isOpen());
    EXPECT_TRUE(socket.m_blocking);
    SpraxString text;
    std::int32_t family = 0;
    EXPECT_TRUE(socket.getRemoteAddress(text, &family));
    EXPECT_STREQ(text.c_str(), "127.0.0.1");
    EXPECT_EQ(family, AF_INET);
    EXPECT_EQ(socket.getRemotePort(), listener.port);
    EXPECT_EQ(socket.m_remoteAddress.port(), listener.port);
    EXPECT_TRUE(socket.m_localAddress.isValid());
    EXPECT_EQ(socket.m_localAddress.port(), socket.getLocalPort());
  }
}

TEST(PrimitiveSocketTCPTest, FailedConnects) {
  CountedLookup counted;
  PlatformPrimitiveSocketTCP refused;
  ASSERT_FALSE(refused.connect("127.0.0.1", net_test::refusedPort(), false));
  EXPECT_EQ(refused.m_fd, -1);
  EXPECT_FALSE(refused.isOpen());

  // A name without an address fails before connecting.
  g_lookupFinds = false;
  PlatformPrimitiveSocketTCP unknown;
  unknown.m_lookup = countingLookup;
  EXPECT_FALSE(unknown.connect("no-such-host.invalid", 80, false));
  EXPECT_EQ(g_lookups, 1);
}

TEST(PrimitiveSocketTCPTest, NoDelayUnlessAskedOff) {
  LoopbackListener listener;
  for (const bool noDelayOff : {false, true}) {
    PlatformPrimitiveSocketTCP socket;
    ASSERT_TRUE(socket.connect("localhost", listener.port, noDelayOff));
    Descriptor accepted(listener.accept());
    int value = -1;
    socklen_t length = sizeof value;
    ASSERT_EQ(getsockopt(socket.m_fd, IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_EQ(value != 0, !noDelayOff);
  }
}

TEST(PrimitiveSocketTCPTest, ClosedPeerReadsByMode) {
  LoopbackListener listener;
  PlatformPrimitiveSocketTCP socket;
  ASSERT_TRUE(socket.connect("", listener.port, false));
  Descriptor accepted(listener.accept());
  ASSERT_NE(accepted.fd, -1);
  EXPECT_EQ(socket.isReadable(), 0);
  ASSERT_EQ(::send(accepted.fd, "hi", 2, 0), 2);
  char buffer[16];
  EXPECT_EQ(socket.isReadable(), 1);
  EXPECT_EQ(socket.receive(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "hi");

  accepted.reset();
  EXPECT_EQ(socket.receive(buffer, sizeof buffer), -1);  // blocking: the peer is gone
  EXPECT_TRUE(socket.setNonBlocking());
  EXPECT_FALSE(socket.m_blocking);
  EXPECT_EQ(socket.receive(buffer, sizeof buffer), 0);  // non-blocking: end of stream
  EXPECT_EQ(socket.getPendingError(), 0);
}

TEST(PrimitiveSocketTCPTest, WritingToAClosedPeerRaisesNoSigpipe) {
  LoopbackListener listener;
  PlatformPrimitiveSocketTCP socket;
  ASSERT_TRUE(socket.connect("", listener.port, false));
  Descriptor accepted(listener.accept());
  accepted.reset();
  // Block the signal on this thread and look whether one is pending after
  // the writes: a raised SIGPIPE would be.
  sigset_t pipeOnly, saved;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeOnly, &saved), 0);
  std::int32_t result = 0;
  for (int i = 0; i < 100 && result >= 0; ++i) result = socket.send("data", 4);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool raised = sigismember(&pending, SIGPIPE) == 1;
  if (raised) {
    int signal = 0;
    sigwait(&pipeOnly, &signal);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(raised);
}

TEST(PrimitiveSocketTCPTest, ConnectsToAnAddress) {
  LoopbackListener listener;
  PlatformSocketAddress address;
  const sockaddr_in target = net_test::loopbackV4(listener.port);
  address.setSockaddr(reinterpret_cast<const sockaddr*>(&target), sizeof target);
  PlatformPrimitiveSocketTCP socket;
  ASSERT_TRUE(socket.connectToAddress(address));
  Descriptor accepted(listener.accept());
  EXPECT_TRUE(socket.m_localAddress.isValid());
  EXPECT_FALSE(socket.m_remoteAddress.isValid());  // not stored by this form
  EXPECT_EQ(socket.getRemotePort(), listener.port);

  PlatformPrimitiveSocketTCP refused;
  address.setPort(net_test::refusedPort());
  EXPECT_FALSE(refused.connectToAddress(address));
  EXPECT_EQ(refused.m_fd, -1);
  EXPECT_FALSE(refused.connectToAddress(PlatformSocketAddress()));
  EXPECT_EQ(refused.m_fd, -1);
}

TEST(PrimitiveSocketTCPTest, AdoptsAcceptedDescriptors) {
  LoopbackListener listener;
  PlatformPrimitiveSocketTCP client;
  ASSERT_TRUE(client.connect("", listener.port, false));
  PlatformPrimitiveSocketTCP adopted;
  EXPECT_FALSE(adopted.setNonBlocking());  // no descriptor yet: the call fails
  adopted.adoptDescriptor(listener.accept());
  ASSERT_TRUE(adopted.isOpen());
  EXPECT_FALSE(adopted.m_blocking);  // the mode is the owner's to set
  EXPECT_EQ(adopted.m_localAddress.port(), listener.port);
  EXPECT_EQ(adopted.m_remoteAddress.port(), client.getLocalPort());
  ASSERT_EQ(adopted.send("x", 1), 1);
  char byte = 0;
  EXPECT_EQ(client.receive(&byte, 1), 1);
  EXPECT_EQ(byte, 'x');
}

// The owner's thread closes while a connect thread waits for its lookup,
// then connects the same object again. The stale connect must neither use
// nor close the new connection's descriptor, nor report success.
TEST(PrimitiveSocketTCPTest, AConnectOutlivingACloseLeavesTheNextConnectionAlone) {
  LoopbackListener stale;
  LoopbackListener fresh;
  ASSERT_NE(stale.port, 0);
  ASSERT_NE(fresh.port, 0);
  std::promise<void> entered;
  std::promise<void> release;
  g_lookupEntered = &entered;
  g_lookupRelease = release.get_future().share();

  PlatformPrimitiveSocketTCP socket;
  socket.m_lookup = heldLookup;
  bool staleResult = true;
  std::thread connecting([&] { staleResult = socket.connect("held.invalid", stale.port, false); });
  entered.get_future().wait();
  EXPECT_TRUE(socket.close());
  EXPECT_FALSE(socket.isOpen());
  const bool freshConnected = socket.connect("127.0.0.1", fresh.port, false);
  Descriptor accepted(fresh.accept());
  release.set_value();
  connecting.join();
  g_lookupEntered = nullptr;

  ASSERT_TRUE(freshConnected);
  EXPECT_FALSE(staleResult);
  ASSERT_TRUE(socket.isOpen());
  EXPECT_EQ(socket.getPendingError(), 0);
  EXPECT_EQ(socket.getRemotePort(), fresh.port);
  EXPECT_EQ(socket.m_remoteAddress.port(), fresh.port);
  ASSERT_EQ(socket.send("x", 1), 1);
  char byte = 0;
  EXPECT_EQ(::recv(accepted.fd, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'x');
}

// A connect blocked in the kernel (the listener's queue is full, so its SYN
// goes unanswered) returns a failure soon after the owner closes.
TEST(PrimitiveSocketTCPTest, CloseWakesABlockedConnect) {
  Descriptor listening(::socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in any = net_test::loopbackV4(0);
  ASSERT_EQ(::bind(listening.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listening.fd, 0), 0);
  const std::uint16_t port = net_test::boundPort(listening.fd);
  // Fill the accept queue (a backlog of 0 holds one connection).
  std::vector<std::unique_ptr<Descriptor>> queued;
  for (int i = 0; i < 2; ++i) {
    auto fd = std::make_unique<Descriptor>(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    const sockaddr_in target = net_test::loopbackV4(port);
    static_cast<void>(::connect(fd->fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
    queued.push_back(std::move(fd));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  PlatformPrimitiveSocketTCP socket;
  std::promise<bool> result;
  std::thread connecting([&] { result.set_value(socket.connect("127.0.0.1", port, false)); });
  auto outcome = result.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the connect was expected to block";
  const auto closedAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(socket.close());
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(net_test::millisecondsSince(closedAt), 1000.0);
  connecting.join();
  EXPECT_FALSE(outcome.get());
  EXPECT_FALSE(socket.isOpen());
}

// A poll interrupted by a signal asks again: a healthy connection is not
// taken for a failed one.
TEST(PrimitiveSocketTCPTest, AnInterruptedPollIsAskedAgain) {
  LoopbackListener listener;
  ASSERT_NE(listener.port, 0);
  PlatformPrimitiveSocketTCP socket;
  ASSERT_TRUE(socket.connect("127.0.0.1", listener.port, false));
  Descriptor accepted(listener.accept());
  net_test::interruptedPolls() = 2;
  EXPECT_EQ(socket.isReadable(), 0);
  ASSERT_EQ(::send(accepted.fd, "x", 1, 0), 1);
  net_test::interruptedPolls() = 1;
  std::int32_t readable = 0;
  for (int i = 0; i < 1000 && readable == 0; ++i) {
    readable = socket.isReadable();
    if (readable == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(readable, 1);
  net_test::interruptedPolls() = 0;
}

TEST(PrimitiveSocketTCPTest, CloseAndQueriesWithoutADescriptor) {
  PlatformPrimitiveSocketTCP socket;
  EXPECT_TRUE(socket.close());
  EXPECT_TRUE(socket.close());
  SpraxString text("stale");
  std::int32_t family = 0;
  EXPECT_FALSE(socket.getLocalAddress(text, &family));
  EXPECT_STREQ(text.c_str(), "");
  EXPECT_FALSE(socket.getRemoteAddress(text, &family));
  EXPECT_EQ(socket.getLocalPort(), 0);
  EXPECT_EQ(socket.getRemotePort(), 0);
  EXPECT_EQ(socket.getPendingError(), -1);

  LoopbackListener listener;
  ASSERT_TRUE(socket.connect("", listener.port, false));
  EXPECT_TRUE(socket.close());
  EXPECT_FALSE(socket.isOpen());
  // Closed sockets connect again.
  ASSERT_TRUE(socket.connect("", listener.port, false));
  EXPECT_TRUE(socket.isOpen());
}

}  // namespace
