/*
 * Runs PlatformSocket against loopback listeners and socket pairs and checks which callbacks it
 * makes, in what order and with what data. RecordingSocket turns the callbacks into entries of a
 * Report, which the tests compare. A connect blocks on a thread of its own, and its outcome
 * reaches the callbacks when the test calls poll(), serviceSockets() or setState(). Time limits
 * follow the player's clock, which the tests advance by hand, while waits for the kernel and for
 * threads use real time.
 */
#include "net/transport/socket/platform_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/transport/socket/loopback_support.h"
#include "tests/player/core/fake_player.h"

namespace {

using net_test::Descriptor;
using net_test::LoopbackListener;

// What a socket reported, in order.
struct Report {
  // Holds "connected", "failed", "close" or "error", with " quiet" added to a quiet connect
  // result. Received data adds no entry, so waiting for a number of events does not wait for data.
  std::vector<std::string> events;
  // One entry for each error-free onData call, which shows how the stream was cut into reads.
  std::vector<std::int32_t> dataSizes;
  std::string data;
};

class RecordingSocket : public PlatformSocket {
 public:
  // Without a descriptor the socket needs a connect; the constructor below takes a descriptor that
  // is already connected. Both keep a reference to the report, which must outlive the socket.
  RecordingSocket(CorePlayer* player, Report& report) : PlatformSocket(player), report(report) {}
  RecordingSocket(CorePlayer* player, int descriptor, Report& report)
      : PlatformSocket(player, descriptor), report(report) {}
  void onConnectResult(bool failed, bool quiet) override {
    report.events.push_back(std::string(failed ? "failed" : "connected") + (quiet ? " quiet" : ""));
  }
  void onClose() override { report.events.emplace_back("close"); }
  void onData(bool error, const std::uint8_t* data, std::int32_t length) override {
    if (error) {
      report.events.emplace_back("error");
      return;
    }
    report.dataSizes.push_back(length);
    report.data.append(reinterpret_cast<const char*>(data), std::size_t(length));
  }
  Report& report;
};

class PlatformSocketTest : public ::testing::Test {
 protected:
  // Real time passes for the connect thread; the player's clock does not.
  static void waitIdle(PlatformSocket& socket) {
    // Gives up after five seconds without failing the test, so the caller's next check has to
    // notice a socket that is still busy.
    const auto start = std::chrono::steady_clock::now();
    while (!socket.isIdle() && net_test::millisecondsSince(start) < 5000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Polls until the report has n events or two seconds went by.
  static void pollForEvents(PlatformSocket& socket, const Report& report, std::size_t n) {
    // n is the total since the report began, not the number of new events: after one "failed",
    // waiting for the next event takes n = 2. A time-out is silent and shows in the caller's
    // comparison.
    const auto start = std::chrono::steady_clock::now();
    while (report.events.size() < n && net_test::millisecondsSince(start) < 2000) {
      socket.poll();
      if (report.events.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  static bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL makes a
      // closed peer an error return instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += std::size_t(n);
    }
    return true;
  }
  static std::string receiveExactly(int fd, std::size_t n) {
    std::string out;
    while (out.size() < n) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 2000) != 1) break;
      char chunk[4096];
      // The size is capped at what is still missing, so bytes past n stay in the socket. A
      // time-out, close or error returns the shorter string, which then fails the caller's
      // comparison.
      const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
      if (got <= 0) break;
      out.append(chunk, std::size_t(got));
    }
    return out;
  }
  RecordingSocket* make() {
    // The vector holds pointers, so a socket handed out earlier stays where it is when the vector
    // grows.
    sockets.push_back(std::make_unique<RecordingSocket>(clocked.player, report));
    return sockets.back().get();
  }

  // Members are destroyed in reverse order: the sockets go first, while the report and the player
  // they refer to still exist.
  player_test::ClockedPlayer clocked{100000};
  Report report;
  std::vector<std::unique_ptr<RecordingSocket>> sockets;
};

TEST_F(PlatformSocketTest, LoopbackEchoConnectsOnTheNextPoll) {
  LoopbackListener listener;
  RecordingSocket* socket = make();
  // True means that the attempt was started; whether it succeeded is known only from the later
  // event.
  ASSERT_TRUE(socket->connect("127.0.0.1", listener.port));
  EXPECT_EQ(socket->state(), NetSocket::kConnectingByHost);
  // Refused while not closed, and nothing changes.
  EXPECT_FALSE(socket->connect("127.0.0.1", listener.port));
  EXPECT_EQ(socket->getPort(), listener.port);
  // Once the attempt has finished, the empty event list below shows that the result waits for
  // poll() and is not reported from the connect thread.
  waitIdle(*socket);
  Descriptor accepted(listener.accept());
  ASSERT_NE(accepted.fd, -1);
  EXPECT_TRUE(report.events.empty());
  socket->poll();
  ASSERT_EQ(report.events, std::vector<std::string>{"connected"});
  EXPECT_EQ(socket->state(), NetSocket::kConnected);
  EXPECT_EQ(socket->getAddress()->port(), listener.port);

  socket->appendString("hello ");
  socket->appendBytes("world", 5);
  socket->appendByte(0);
  // 6 bytes of "hello ", 5 of "world" and 1 zero byte make 12: appendString adds no terminator,
  // and nothing is sent before the flush.
  EXPECT_EQ(socket->sendQueue().available(), 12u);
  socket->flushSendQueue();
  EXPECT_EQ(socket->sendQueue().available(), 0u);
  ASSERT_EQ(receiveExactly(accepted.fd, 12), std::string("hello world\0", 12));
  ASSERT_TRUE(sendAll(accepted.fd, "echo"));
  const auto start = std::chrono::steady_clock::now();
  while (report.data.size() < 4 && net_test::millisecondsSince(start) < 2000) socket->poll();
  EXPECT_EQ(report.data, "echo");
}

TEST_F(PlatformSocketTest, OlderContentReadsSmallBuffersThenOneClose) {
  clocked.player->m_rootSwfVersion = 8;
  LoopbackListener listener;
  RecordingSocket* socket = make();
  ASSERT_TRUE(socket->connect("", listener.port));
  Descriptor accepted(listener.accept());
  ASSERT_NE(accepted.fd, -1);
  pollForEvents(*socket, report, 1);
  ASSERT_EQ(report.events, std::vector<std::string>{"connected"});
  std::string payload(5000, 0);
  // The letters repeat every 26 bytes (0 is 'a', 25 is 'z', 26 is 'a' again), so swapped or
  // damaged reads show up in the comparison.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i % 26);
  ASSERT_TRUE(sendAll(accepted.fd, payload));
  // The end of the stream follows the 5000 bytes, so the close may be reported only after all of
  // them have been delivered.
  accepted.reset();
  pollForEvents(*socket, report, 2);
  EXPECT_EQ(report.data, payload);
  // With four reads or fewer, at least one would have taken 1250 bytes or more of the 5000.
  EXPECT_GE(report.dataSizes.size(), 5u);
  for (std::int32_t size : report.dataSizes) EXPECT_LE(size, PlatformSocket::kOlderReceiveSize);
  EXPECT_EQ(report.events, (std::vector<std::string>{"connected", "close"}));
  EXPECT_EQ(socket->state(), NetSocket::kClosed);
  // Further polls of the closed socket must not report the close again.
  for (int i = 0; i < 5; ++i) socket->poll();
  EXPECT_EQ(report.events.size(), 2u);
}

TEST_F(PlatformSocketTest, RefusedConnectFailsAndCloses) {
  RecordingSocket* socket = make();
  ASSERT_TRUE(socket->connect("127.0.0.1", net_test::refusedPort()));
  pollForEvents(*socket, report, 1);
  EXPECT_EQ(report.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(socket->state(), NetSocket::kClosed);
  EXPECT_TRUE(socket->m_closed.load());
  // Closed again, it may connect again.
  LoopbackListener listener;
  ASSERT_TRUE(socket->connect("127.0.0.1", listener.port));
  Descriptor accepted(listener.accept());
  // The "failed" of the first attempt is still in the report, so the second attempt's result is
  // event number 2.
  pollForEvents(*socket, report, 2);
  EXPECT_EQ(report.events.back(), "connected");
}

TEST_F(PlatformSocketTest, ConnectsToAnIPv6Address) {
  Descriptor listening(::socket(AF_INET6, SOCK_STREAM, 0));
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_loopback;
  // A failed socket call leaves -1 in the descriptor, which makes bind fail too, so this one check
  // also covers a machine without IPv6.
  if (::bind(listening.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
      ::listen(listening.fd, 4) != 0)
    GTEST_SKIP() << "no IPv6 loopback";
  PlatformSocketAddress address;
  // any was bound with port 0; it now gets the port the kernel chose, in network byte order, and
  // becomes the connect target.
  any.sin6_port = htons(net_test::boundPort(listening.fd));
  address.setSockaddr(reinterpret_cast<const sockaddr*>(&any), sizeof any);
  RecordingSocket* socket = make();
  ASSERT_TRUE(socket->connectToAddress(address, "::1", ntohs(any.sin6_port)));
  EXPECT_EQ(socket->state(), NetSocket::kConnectingToAddress);
  pollForEvents(*socket, report, 1);
  EXPECT_EQ(report.events, std::vector<std::string>{"connected"});
  SpraxString text;
  std::int32_t family = 0;
  EXPECT_TRUE(socket->getRemoteAddress(text, &family));
  EXPECT_STREQ(text.c_str(), "::1");
  EXPECT_EQ(family, AF_INET6);
}

TEST_F(PlatformSocketTest, AcceptedDescriptorStartsConnected) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Descriptor peer(pair[1]);
  RecordingSocket socket(clocked.player, pair[0], report);
  EXPECT_EQ(socket.state(), NetSocket::kConnected);
  socket.appendString("ab");
  // No flushSendQueue here: the poll itself sends the queued "ab". It reports no "connected"
  // either, since the socket was connected from the start.
  socket.poll();
  EXPECT_TRUE(report.events.empty());
  EXPECT_EQ(receiveExactly(peer.fd, 2), "ab");
  ASSERT_TRUE(sendAll(peer.fd, "cd"));
  pollForEvents(socket, report, 0);
  const auto start = std::chrono::steady_clock::now();
  while (report.data.size() < 2 && net_test::millisecondsSince(start) < 2000) socket.poll();
  EXPECT_EQ(report.data, "cd");
}

// Quiet and loud closes of the state machine.
TEST_F(PlatformSocketTest, SetStateToClosed) {
  struct Case {
    const char* name;
    bool connected;  // else: an attempt is running
    bool quiet;
    std::vector<std::string> events;
  };
  LoopbackListener listener;
  // A close of a connected socket is reported only when loud. A running attempt reports its
  // failure either way, and the quiet flag is passed along with it.
  const Case cases[] = {
      {"connected_loud", true, false, {"close"}},
      {"connected_quiet", true, true, {}},
      {"connecting_loud", false, false, {"failed"}},
      {"connecting_quiet", false, true, {"failed quiet"}},
  };
  for (const Case& c : cases) {
    // Fresh for each case and declared before the socket, which keeps a reference to it.
    Report seen;
    std::unique_ptr<RecordingSocket> socket;
    Descriptor peer;
    if (c.connected) {
      int pair[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      peer.reset(pair[1]);
      socket = std::make_unique<RecordingSocket>(clocked.player, pair[0], seen);
    } else {
      socket = std::make_unique<RecordingSocket>(clocked.player, seen);
      // No poll follows, so the attempt still counts as running even if the kernel has already
      // connected it. The listener's queue holds both connecting cases without an accept.
      ASSERT_TRUE(socket->connect("127.0.0.1", listener.port));
    }
    // The events are checked right after this call: setState makes the callbacks itself, without a
    // poll.
    socket->setState(NetSocket::kClosed, c.quiet);
    EXPECT_EQ(seen.events, c.events) << c.name;
    EXPECT_TRUE(socket->m_closed.load()) << c.name;
    // Appends to a closed socket store nothing.
    socket->appendString("dropped");
    EXPECT_EQ(socket->sendQueue().available(), 0u) << c.name;
  }
}

// The listener's accept queue is full, so the SYN goes unanswered and the
// connect thread blocks in the kernel.
TEST_F(PlatformSocketTest, HungConnectFailsAtTheTimeLimitAndIsReleased) {
  Descriptor listening(::socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in any = net_test::loopbackV4(0);
  ASSERT_EQ(::bind(listening.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  // Linux treats the accept queue as full only when it holds more than the backlog, so a backlog
  // of 0 still admits one connection. The loop below makes two attempts to fill it.
  ASSERT_EQ(::listen(listening.fd, 0), 0);
  const std::uint16_t port = net_test::boundPort(listening.fd);
  std::vector<std::unique_ptr<Descriptor>> queued;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, so that an attempt the full queue leaves unanswered does not hang the test
    // itself. The descriptors stay open in queued to keep the queue full.
    auto fd = std::make_unique<Descriptor>(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    const sockaddr_in target = net_test::loopbackV4(port);
    static_cast<void>(::connect(fd->fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
    queued.push_back(std::move(fd));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  auto socket = std::make_unique<RecordingSocket>(clocked.player, report);
  ASSERT_TRUE(socket->connect("127.0.0.1", port));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(socket->isIdle()) << "the connect was expected to block";
  // The limit itself is still allowed: exactly kConnectTimeLimitMs reports nothing, and one
  // millisecond more fails the attempt.
  clocked.advance(PlatformSocket::kConnectTimeLimitMs);
  socket->poll();
  EXPECT_TRUE(report.events.empty());
  clocked.advance(1);
  socket->poll();
  EXPECT_EQ(report.events, std::vector<std::string>{"failed"});
  // Closing released the thread: destruction takes far less than its limit.
  const auto start = std::chrono::steady_clock::now();
  socket.reset();
  EXPECT_LT(net_test::millisecondsSince(start), 2000.0);
}

TEST_F(PlatformSocketTest, ServiceSocketsPollsTheRegisteredSockets) {
  LoopbackListener listener;
  RecordingSocket* socket = make();
  ASSERT_TRUE(socket->connect("127.0.0.1", listener.port));
  Descriptor accepted(listener.accept());
  // serviceSockets is called just once below, so the result has to be ready before it. The test
  // registers no socket by hand.
  waitIdle(*socket);
  serviceSockets(clocked.async, clocked.player);
  EXPECT_EQ(report.events, std::vector<std::string>{"connected"});
  // A suspended player's sockets wait.
  ASSERT_TRUE(sendAll(accepted.fd, "x"));
  // Lets the byte reach the socket first, so that empty data afterwards comes from the suspension
  // and not from a late arrival.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clocked.player->m_suspendCount = 1;
  serviceSockets(clocked.async, clocked.player);
  EXPECT_EQ(report.data, "");
  clocked.player->m_suspendCount = 0;
  // The byte stayed in the kernel during the suspension, and a single call after it delivers the
  // byte.
  serviceSockets(clocked.async, clocked.player);
  EXPECT_EQ(report.data, "x");
}

}  // namespace
