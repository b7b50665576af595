// Tests of sprax.net.ServerSocket over loopback: binding and listening,
// accepted connections delivered as connected Sockets in accept order,
// closing (nothing delivered afterwards, the accept thread ending), and an
// accept thread that runs out of descriptors.
#include "api/net/server_socket_object.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "api/net/socket_object.h"
#include "tests/api/net/async_operation_fixture.h"
#include "tests/support/wake_delay.h"

namespace {

using namespace zemplar;
using net_async_test::AsyncOperationTest;
using net_test::Descriptor;

// A TCP client connected to a loopback port of either family; -1 when the
// connection is refused.
int connectOnce(int family, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM, 0);
  int result = -1;
  if (family == AF_INET) {
    const sockaddr_in address = net_test::loopbackV4(port);
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (result == 0) return fd;
  ::close(fd);
  return -1;
}

// The accept thread listens when it starts: a connection made at once may
// find nobody yet, so it is tried for up to two seconds.
int connectClient(int family, std::uint16_t port) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int fd = connectOnce(family, port);
    if (fd != -1 || net_test::millisecondsSince(start) > 2000) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class ServerSocketTest : public AsyncOperationTest {
 protected:
  ServerSocketObject* newServer() { return make<ServerSocketObject>(ServerSocketObject::kPlayerClassId); }
  // Records "connect" events with the accepted socket's peer port; keeps
  // the sockets.
  void recordConnections(ServerSocketObject* server) {
    record(server, {"connect", "close"}, [this](EventObject* event) -> std::string {
      if (text(get(event, "type")) != "connect") return "";
      auto* socket = f.p.kept->keep(atom::pointer<SocketObject>(get(event, "socket")));
      accepted.push_back(socket);
      return ":" + text(get(socket, "remotePort"));
    });
  }
  std::uint16_t listening(ServerSocketObject* server, const char* address = "127.0.0.1") {
    call(server, "bind", {i(0), s(address)});
    call(server, "listen");
    return std::uint16_t(intOf(get(server, "localPort")));
  }
  // The client's own port: the accepted socket's remote port.
  static std::string peerPort(int fd) { return std::to_string(net_test::boundPort(fd)); }

  std::vector<SocketObject*> accepted;
};

TEST_F(ServerSocketTest, BindAndListenCheckTheirArguments) {
  context.sandbox = ScriptSecurityContext::kRemote;
  EXPECT_EQ(thrownId([&] { newServer(); }), 3205);
  context.sandbox = ScriptSecurityContext::kApplication;
  ServerSocketObject* server = newServer();
  EXPECT_EQ(text(get(server, "localAddress")), "null");
  EXPECT_EQ(thrownId([&] { call(server, "listen"); }), 2002);
  EXPECT_EQ(thrownId([&] { call(server, "bind", {i(70000)}); }), 2003);
  EXPECT_EQ(thrownId([&] { call(server, "bind", {i(-1)}); }), 2003);
  EXPECT_EQ(thrownId([&] { call(server, "bind", {i(0), s("localhost")}); }), 2004);
  call(server, "bind");
  EXPECT_EQ(get(server, "bound"), atom::kTrue);
  EXPECT_EQ(text(get(server, "localAddress")), "0.0.0.0");
  const auto port = std::uint16_t(intOf(get(server, "localPort")));
  EXPECT_GT(port, 0);
  EXPECT_EQ(thrownId([&] { call(server, "bind"); }), 2002);
  EXPECT_EQ(thrownId([&] { call(server, "listen", {i(-1)}); }), 2006);
  EXPECT_EQ(get(server, "listening"), atom::kFalse);
  call(server, "listen", {i(0)});
  EXPECT_EQ(get(server, "listening"), atom::kTrue);
  int backlog = -1;
  ASSERT_TRUE(pumpUntil([&] { return (backlog = net_test::listenBacklog(AF_INET, port)) != -1; }));
  EXPECT_EQ(backlog, 128);
}

TEST_F(ServerSocketTest, EachAcceptedConnectionIsAConnectedSocketInAcceptOrder) {
  ServerSocketObject* server = newServer();
  recordConnections(server);
  const std::uint16_t port = listening(server);
  Descriptor first(connectClient(AF_INET, port));
  Descriptor second(connectClient(AF_INET, port));
  ASSERT_NE(first.fd, -1);
  ASSERT_NE(second.fd, -1);
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{"connect:" + peerPort(first.fd), "connect:" + peerPort(second.fd)}));
  for (SocketObject* socket : accepted) EXPECT_EQ(get(socket, "connected"), atom::kTrue);
  // Readable and writable at once.
  ASSERT_EQ(::send(first.fd, "hi", 2, MSG_NOSIGNAL), 2);
  ASSERT_TRUE(pumpUntil([&] { return intOf(get(accepted[0], "bytesAvailable")) == 2; }));
  EXPECT_EQ(text(call(accepted[0], "readUTFBytes", {i(2)})), "hi");
  call(accepted[1], "writeUTFBytes", {s("ok")});
  call(accepted[1], "flush");
  char reply[2] = {};
  ASSERT_EQ(::recv(second.fd, reply, 2, MSG_WAITALL), 2);
  EXPECT_EQ(std::string(reply, 2), "ok");
}

TEST_F(ServerSocketTest, TheIPv6AnyAddressAcceptsIPv6Only) {
  ServerSocketObject* server = newServer();
  recordConnections(server);
  const std::uint16_t port = listening(server, "::");
  EXPECT_EQ(text(get(server, "localAddress")), "::");
  Descriptor v6(connectClient(AF_INET6, port));
  ASSERT_NE(v6.fd, -1);
  EXPECT_EQ(connectOnce(AF_INET, port), -1);
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"connect:" + peerPort(v6.fd)});
}

TEST_F(ServerSocketTest, CloseStopsDeliveriesClosesUndeliveredConnectionsAndEndsTheThread) {
  ServerSocketObject* server = newServer();
  recordConnections(server);
  const std::uint16_t port = listening(server);
  Descriptor client(connectClient(AF_INET, port));
  ASSERT_NE(client.fd, -1);
  // Accepted and queued, not delivered.
  const auto start = std::chrono::steady_clock::now();
  while (f.async.queuedMessageCount() == 0 && net_test::millisecondsSince(start) < 2000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(f.async.queuedMessageCount(), 1u);
  ServerSocket* core = server->core();
  time_bounds::WakeDelayProbe probe;
  const auto closing = std::chrono::steady_clock::now();
  call(server, "close");
  while (!core->threadIdle() && net_test::millisecondsSince(closing) < 2000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double took = net_test::millisecondsSince(closing);
  const auto loaded = probe.stop();
  // The close wakes the accept at once; an accept left waiting would hold the
  // thread until the loop gives up. What a loaded machine adds before the
  // woken thread runs is measured beside the close.
  EXPECT_LT(took, 100.0 + double(loaded.count())) << "the machine's wake-up delay: " << loaded.count() << " ms";
  pumpFor(50);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(get(server, "listening"), atom::kFalse);
  EXPECT_EQ(get(server, "bound"), atom::kFalse);
  EXPECT_EQ(text(get(server, "localAddress")), "null");
  EXPECT_EQ(thrownId([&] { call(server, "close"); }), 2002);
  // The undelivered connection was closed: its peer reads the end.
  char byte = 0;
  EXPECT_EQ(::recv(client.fd, &byte, 1, 0), 0);
  EXPECT_EQ(connectOnce(AF_INET, port), -1);
  ASSERT_TRUE(pumpUntil([&] {
    f.async.cleanup(nullptr);
    return f.async.operationCount() == 0;
  }));
}

// The descriptor limit is lowered to the lowest free descriptor, so every
// accept of the waiting connection fails at once.
TEST_F(ServerSocketTest, WithoutDescriptorsTheAcceptThreadWaitsBetweenFailuresAndStillEnds) {
  ServerSocketObject* server = newServer();
  recordConnections(server);
  const std::uint16_t port = listening(server);
  ServerSocket* core = server->core();
  // Listening, as a first connection shows.
  Descriptor probe(connectClient(AF_INET, port));
  ASSERT_NE(probe.fd, -1);
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
  // The client's descriptor is made before the limit; its connect needs none.
  Descriptor client(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_NE(client.fd, -1);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor below the lowest free one is in use: that one becomes
  // the limit.
  const int lowestFree = ::dup(0);
  ASSERT_NE(lowestFree, -1);
  ::close(lowestFree);
  rlimit lowered = saved;
  lowered.rlim_cur = rlim_t(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const sockaddr_in address = net_test::loopbackV4(port);
  const bool connected = ::connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const std::int64_t before = core->acceptFailures();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::int64_t failures = core->acceptFailures() - before;
  const auto closing = std::chrono::steady_clock::now();
  call(server, "close");
  while (!core->threadIdle() && net_test::millisecondsSince(closing) < 2000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double endedAfter = net_test::millisecondsSince(closing);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(connected);
  EXPECT_GE(failures, 1);
  EXPECT_LE(failures, 8);  // about one per 100 ms, not a spin
  EXPECT_LT(endedAfter, 100.0);
  pumpFor(20);
  EXPECT_EQ(events.size(), 1u);
}

}  // namespace
