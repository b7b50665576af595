#include "net/transport/socket/zr_ssl_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "tests/net/transport/socket/interrupted_poll.h"
#include "tests/net/transport/socket/loopback_support.h"
#include "tests/support/time_bounds.h"

namespace {

using net_test::Descriptor;
using net_test::LoopbackListener;

// Reads until want is seen, the stream ends or fails, or two seconds pass.
std::string readUntil(ZRSSLSocket& socket, const std::string& want) {
  std::string got;
  const auto start = std::chrono::steady_clock::now();
  char buffer[512];
  while (got.find(want) == std::string::npos && net_test::millisecondsSince(start) < 2000) {
    const std::int32_t n = socket.read(buffer, sizeof buffer);
    if (n < 0) break;
    if (n == 0) {
      if (socket.status() == ZRSSLSocket::Status::kAtEnd) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    got.append(buffer, std::size_t(n));
  }
  return got;
}

TEST(ZRSSLSocketTest, ReadWaitsForTheConnectionThenNeverBlocks) {
  LoopbackListener listener;
  ZRSSLSocket socket;
  ASSERT_TRUE(socket.open("127.0.0.1", listener.port));
  EXPECT_FALSE(socket.open("127.0.0.1", listener.port));  // one connection at a time
  char buffer[16];
  // Connected but silent: nothing there, at once.
  EXPECT_EQ(socket.read(buffer, sizeof buffer), 0);
  EXPECT_EQ(socket.status(), ZRSSLSocket::Status::kOpen);
  Descriptor peer(listener.accept());
  ASSERT_NE(peer.fd, -1);
  EXPECT_EQ(socket.write("ping", 4), 4);
  char request[4];
  ASSERT_EQ(::recv(peer.fd, request, 4, MSG_WAITALL), 4);
  ASSERT_EQ(::send(peer.fd, "pong", 4, 0), 4);
  peer.reset();
  EXPECT_EQ(readUntil(socket, "pong"), "pong");
  // The peer closed: the end of the stream reads 0, not -1.
  EXPECT_EQ(readUntil(socket, "never"), "");
  EXPECT_EQ(socket.status(), ZRSSLSocket::Status::kAtEnd);
  EXPECT_EQ(socket.read(buffer, sizeof buffer), 0);
  socket.close();
  socket.close();
  EXPECT_EQ(socket.write("x", 1), 0);
  EXPECT_EQ(socket.read(buffer, sizeof buffer), -1);
}

// Whether this process's TCP connection to the port has Nagle's algorithm
// switched off; -1 when no such connection is found.
int noDelayOfConnectionTo(std::uint16_t port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port)
      continue;
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0) return -1;
    return value != 0 ? 1 : 0;
  }
  return -1;
}

TEST(ZRSSLSocketTest, NoDelayChoiceReachesTheConnection) {
  for (const bool noDelay : {true, false}) {
    LoopbackListener listener;
    ZRSSLSocket socket;
    ASSERT_TRUE(socket.open("127.0.0.1", listener.port, noDelay));
    const auto start = std::chrono::steady_clock::now();
    while (socket.status() == ZRSSLSocket::Status::kOpening && net_test::millisecondsSince(start) < 2000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(socket.status(), ZRSSLSocket::Status::kOpen);
    EXPECT_EQ(noDelayOfConnectionTo(listener.port), noDelay ? 1 : 0) << noDelay;
    socket.close();
  }
}

// A write that waits for room in the connection and is interrupted by a
// signal waits on: the signal says nothing about the connection.
TEST(ZRSSLSocketTest, AWriteWaitingForRoomOutlastsAnInterruptedPoll) {
  LoopbackListener listener;
  ZRSSLSocket socket;
  ASSERT_TRUE(socket.open("127.0.0.1", listener.port));
  Descriptor peer(listener.accept());
  ASSERT_NE(peer.fd, -1);
  // More than the two ends' buffers hold: the write must wait for the peer,
  // which starts reading a little later.
  const std::vector<char> data(64 << 20, 'x');
  std::size_t received = 0;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<char> buffer(1 << 20);
    while (received < data.size()) {
      const ssize_t n = ::recv(peer.fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += std::size_t(n);
    }
  });
  net_test::interruptedPolls() = 1;
  EXPECT_EQ(socket.write(data.data(), std::int32_t(data.size())), std::int32_t(data.size()));
  net_test::interruptedPolls() = 0;
  socket.close();
  reader.join();
  EXPECT_EQ(received, data.size());
}

// Both ends send 16 MB at once; the peer reads only after its own send
// completed. The socket's reader must go on while its write waits for
// room, or neither send ever completes. The write waits a minute for room:
// on a loaded two-core machine the reader takes many seconds over the 16 MB
// the peer sends first, while the write makes no progress.
TEST(ZRSSLSocketTest, ReadingGoesOnWhileAWriteWaitsForRoom) {
  LoopbackListener listener;
  ZRSSLSocket socket(SecureStreamSettings{"", 60000});
  ASSERT_TRUE(socket.open("127.0.0.1", listener.port));
  Descriptor peer(listener.accept());
  ASSERT_NE(peer.fd, -1);
  constexpr std::size_t kSize = 16 << 20;
  const std::vector<char> data(kSize, 'c');
  std::size_t peerReceived = 0;
  std::thread peerThread([&] {
    const std::vector<char> reply(kSize, 'p');
    std::size_t sent = 0;
    while (sent < kSize) {
      const ssize_t n = ::send(peer.fd, reply.data() + sent, kSize - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += std::size_t(n);
    }
    std::vector<char> buffer(1 << 20);
    while (peerReceived < kSize) {
      const ssize_t n = ::recv(peer.fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      peerReceived += std::size_t(n);
    }
  });
  std::int32_t written = 0;
  std::thread writer([&] { written = socket.write(data.data(), std::int32_t(kSize)); });
  std::size_t received = 0;
  std::vector<char> buffer(1 << 16);
  const auto start = std::chrono::steady_clock::now();
  while (received < kSize && net_test::millisecondsSince(start) < 60000) {
    const std::int32_t n = socket.read(buffer.data(), std::int32_t(buffer.size()));
    if (n < 0) break;
    if (n == 0) {
      if (socket.status() != ZRSSLSocket::Status::kOpen) break;
      socket.waitReadable(20);
      continue;
    }
    received += std::size_t(n);
  }
  writer.join();
  EXPECT_EQ(received, kSize);
  EXPECT_EQ(written, std::int32_t(kSize));
  socket.close();
  peerThread.join();
  EXPECT_EQ(peerReceived, kSize);
}

// shutDown waits for nothing: not for a write that waits for room (it
// fails at once), nor for an open inside a name lookup that never answers.
TEST(ZRSSLSocketTest, ShutDownEndsAWaitingWriteAndLeavesALookupBehind) {
  LoopbackListener listener;
  ZRSSLSocket socket;
  ASSERT_TRUE(socket.open("127.0.0.1", listener.port));
  Descriptor peer(listener.accept());
  ASSERT_NE(peer.fd, -1);
  const std::vector<char> data(64 << 20, 'x');
  std::int32_t written = 0;
  std::thread writer([&] { written = socket.write(data.data(), std::int32_t(data.size())); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  socket.shutDown();
  writer.join();
  EXPECT_EQ(written, -1);
  EXPECT_LT(net_test::millisecondsSince(start), 2000.0);
  socket.close();

  static std::atomic<bool> released{false};
  static std::atomic<int> asked{0};
  ZRSSLSocket looking;
  looking.setHostLookup([](const char*, in_addr&) {
    ++asked;
    while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  });
  ASSERT_TRUE(looking.open("media.test", listener.port));
  while (asked.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto lookupStart = std::chrono::steady_clock::now();
  looking.shutDown();
  EXPECT_LT(net_test::millisecondsSince(lookupStart), 500.0);
  released.store(true);
  looking.close();
  EXPECT_EQ(looking.status(), ZRSSLSocket::Status::kClosed);
}

TEST(ZRSSLSocketTest, RefusedConnectionReadsMinusOne) {
  ZRSSLSocket socket;
  ASSERT_TRUE(socket.open("127.0.0.1", net_test::refusedPort()));
  char buffer[4];
  EXPECT_EQ(socket.read(buffer, sizeof buffer), -1);
  EXPECT_EQ(socket.write("x", 1), -1);
}

// The listener's accept queue is full: the connection never opens, and the
// read gives up at the time limit (on a virtual clock that its 20 ms sleeps
// move on): at the limit on that clock, not long past it, so the limit is
// read from the clock in use. The wall clock bounds the whole wait well short
// of the connect's own retries: the yields of the 750 polls and the stop of
// the open thread take long only on a loaded machine.
TEST(ZRSSLSocketTest, HungOpenReadsMinusOneAtTheTimeLimit) {
  Descriptor listening(::socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in any = net_test::loopbackV4(0);
  ASSERT_EQ(::bind(listening.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listening.fd, 0), 0);
  const std::uint16_t port = net_test::boundPort(listening.fd);
  std::vector<std::unique_ptr<Descriptor>> queued;
  for (int i = 0; i < 2; ++i) {
    auto fd = std::make_unique<Descriptor>(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    const sockaddr_in target = net_test::loopbackV4(port);
    static_cast<void>(::connect(fd->fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
    queued.push_back(std::move(fd));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  VirtualClock clock(1000000);
  ScopedHostClock useClock(clock);
  ZRSSLSocket socket;
  ASSERT_TRUE(socket.open("127.0.0.1", port));
  const std::uint64_t before = clock.monotonicMicroseconds();
  const auto start = std::chrono::steady_clock::now();
  char buffer[4];
  EXPECT_EQ(socket.read(buffer, sizeof buffer), -1);
  const std::uint64_t limitUs = std::uint64_t(SecureStreamSettings{}.openTimeLimitMs) * 1000;
  EXPECT_GE(clock.monotonicMicroseconds() - before, limitUs);
  EXPECT_LE(clock.monotonicMicroseconds() - before, limitUs + 1000000);
  EXPECT_LT(net_test::millisecondsSince(start),
            double(SecureStreamSettings{}.openTimeLimitMs) + 10000.0 * time_bounds::kSanitizerSlowdown);
  EXPECT_EQ(socket.status(), ZRSSLSocket::Status::kError);
}

// The loopback TLS server of the test script (.ci/test_servers.sh).
struct TlsServer {
  std::int32_t port = 0;
  std::string caFile, foreignCaFile;
  bool found() const { return port > 0 && !caFile.empty(); }
  static TlsServer fromEnvironment() {
    TlsServer server;
    if (const char* port = std::getenv("SPRAX_TEST_TLS_PORT")) server.port = std::atoi(port);
    if (const char* ca = std::getenv("SPRAX_TEST_CA_FILE")) server.caFile = ca;
    if (const char* foreign = std::getenv("SPRAX_TEST_FOREIGN_CA_FILE")) server.foreignCaFile = foreign;
    return server;
  }
};

class ZRSSLSocketTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = TlsServer::fromEnvironment();
    if (server.found()) return;
    if (std::getenv("CI") != nullptr) FAIL() << "the test TLS server is not running";
    GTEST_SKIP() << "no test TLS server (start it with .ci/test_servers.sh)";
  }
  TlsServer server;
};

TEST_F(ZRSSLSocketTlsTest, CarriesARequestAndItsStatusLine) {
  ZRSSLSocket socket(SecureStreamSettings{server.caFile, 15000});
  ASSERT_TRUE(socket.openSecure("localhost", server.port));
  const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(socket.write(request.data(), std::int32_t(request.size())), std::int32_t(request.size()));
  const std::string reply = readUntil(socket, "sprax test server");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find("sprax test server"), std::string::npos);
  EXPECT_EQ(socket.verifyResult(), X509_V_OK);
}

TEST_F(ZRSSLSocketTlsTest, UntrustedOrMisnamedCertificatesFail) {
  struct Case {
    const char* name;
    bool foreignCa;
    const char* host;
    long verifyResult;
  };
  const Case cases[] = {
      {"foreign_ca", true, "localhost", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      // The certificate names "localhost" only, not its address.
      {"address_not_named", false, "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
  };
  for (const Case& c : cases) {
    if (c.foreignCa && server.foreignCaFile.empty()) continue;
    ZRSSLSocket socket(SecureStreamSettings{c.foreignCa ? server.foreignCaFile : server.caFile, 15000});
    ASSERT_TRUE(socket.openSecure(c.host, server.port)) << c.name;
    char buffer[16];
    EXPECT_EQ(socket.read(buffer, sizeof buffer), -1) << c.name;
    EXPECT_EQ(socket.write("GET /", 5), -1) << c.name;
    EXPECT_EQ(socket.verifyResult(), c.verifyResult) << c.name;
  }
}

}  // namespace
