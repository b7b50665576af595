/*
 * Checks that closing a socket during a call on it gives up the descriptor number only once that
 * call is done. DescriptorClaims is first driven by hand: claim hands out the number, close sets
 * the atomic to -1, and the last release does the real close if the owner has closed. The later
 * tests block an accept and a receive on a second thread and close the socket from the test's own.
 */
#include "net/transport/socket/descriptor_claims.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/transport/socket/platform_datagram_socket.h"
#include "net/transport/socket/platform_server_socket.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

// F_GETFD changes nothing and fails for a number that is not open. The system reuses numbers, so
// the answer concerns the same descriptor only if nothing else was opened since the close.
bool isOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A close while a claim is held leaves the number taken until the claim
// ends; the socket forgets it at once.
TEST(DescriptorClaimsTest, LastClaimClosesAfterTheOwnerClosed) {
  DescriptorClaims claims;
  std::atomic<std::int32_t> socketFd{::socket(AF_INET, SOCK_DGRAM, 0)};
  const int fd = socketFd.load();
  ASSERT_NE(fd, -1);
  const int first = claims.claim(socketFd);
  const int second = claims.claim(socketFd);
  ASSERT_EQ(first, fd);
  ASSERT_EQ(second, fd);
  // True means that this call took the number out of the atomic, not that the descriptor is gone.
  // A later close finds -1 and returns false.
  EXPECT_TRUE(claims.close(socketFd));
  EXPECT_EQ(socketFd.load(), -1);
  EXPECT_EQ(claims.claim(socketFd), -1);
  EXPECT_TRUE(isOpenDescriptor(fd));
  claims.release(socketFd, first);
  EXPECT_TRUE(isOpenDescriptor(fd));
  claims.release(socketFd, second);
  EXPECT_FALSE(isOpenDescriptor(fd));
  EXPECT_FALSE(claims.close(socketFd));
}

TEST(DescriptorClaimsTest, UnclaimedDescriptorClosesAtOnce) {
  DescriptorClaims claims;
  std::atomic<std::int32_t> socketFd{::socket(AF_INET, SOCK_DGRAM, 0)};
  const int fd = socketFd.load();
  const int claimed = claims.claim(socketFd);
  // Ending the last claim closes nothing while the owner still has the socket open.
  claims.release(socketFd, claimed);
  EXPECT_TRUE(isOpenDescriptor(fd));
  EXPECT_TRUE(claims.close(socketFd));
  EXPECT_FALSE(isOpenDescriptor(fd));
}

class AbandoningServer final : public PlatformServerSocket {
 public:
  void abandon() override {}
};

class AbandoningDatagram final : public PlatformDatagramSocket {
 public:
  void abandon() override {}
};

// A blocked accept keeps its descriptor number until it returns, so a file
// opened right after the close cannot be the one it reads.
TEST(DescriptorClaimsTest, BlockedAcceptKeepsItsNumberUntilItReturns) {
  AbandoningServer server;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  // Port 0 lets the system choose a free port, so the test depends on no fixed one.
  ASSERT_EQ(getaddrinfo("127.0.0.1", "0", &hints, &list), 0);
  ASSERT_TRUE(server.bind(list));
  freeaddrinfo(list);
  ASSERT_TRUE(server.listen(4));
  const int number = server.m_fd.load();
  // The lambda uses server by reference. accepted is declared later, so its destructor, which
  // waits for the thread, runs before server is destroyed.
  auto accepted = std::async(std::launch::async, [&] { return server.accept(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(server.close());
  ASSERT_EQ(accepted.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(accepted.get(), -1);
  EXPECT_FALSE(isOpenDescriptor(number));
}

TEST(DescriptorClaimsTest, ReceiveWokenByCloseReportsNothing) {
  AbandoningDatagram socket;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  ASSERT_EQ(getaddrinfo("127.0.0.1", "0", &hints, &list), 0);
  ASSERT_TRUE(socket.bind(list));
  freeaddrinfo(list);
  auto received = std::async(std::launch::async, [&] {
    char buffer[16];
    PlatformDatagramSocket::Datagram datagram;
    return socket.receive(buffer, sizeof buffer, datagram, 5000);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Taken after the pause, so the bound covers only the close and the wake-up.
  const auto closedAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(socket.close());
  ASSERT_EQ(received.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_FALSE(received.get());
  EXPECT_LT(net_test::millisecondsSince(closedAt), 1000.0);
}

}  // namespace
