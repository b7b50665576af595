// Two members of a group find each other from IP multicast announcements
// alone: in a network namespace of its own (loopback up with multicast on
// and a route for 224.0.0.0/4), each member runs on a loopback UDP host,
// sends its announcements from its RTMFP socket and reads the group's
// datagrams on a socket joined to the multicast group. Skipped where no
// network namespace can be made.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/app/sprax_groups.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "tests/net/rtmfp/core/udp_host.h"

namespace rtmfp_multicast_namespace_test {

// Forks a child that runs two members in one process and reports through its exit status: 0 or 1
// from the search, or this value when the namespace cannot be set up. Each member has a host, on
// which its controller is created and used, and a reader thread that receives group datagrams and
// posts them to that host. The main thread reaches the controllers by posting a function and
// waiting for its result. Teardown stops the controller first, then the reader, then the host,
// because the reader posts to the host.
constexpr int kSkip = 77;
constexpr std::uint16_t kGroupPort = 30000;

// "G:" with multicast, IP multicast member updates and 239.1.2.3:30000.
const char kSpecifier[] = "G:0101011b070aef0102037530";

// The host is declared after the adapters it is given, so it is destroyed before them. The quit
// flag is atomic because the reader polls it while other threads set it. The reader must be joined
// before a member is destroyed, since destroying a joinable std::thread ends the process.
struct Member : RTMFP::ISpraxGroupsControllerAdapter {
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IAPIAdapter api;
  RTMFP::ISpraxGroupAdapter events;
  std::unique_ptr<rtmfp_test::UdpHost> host;
  RTMFP::SpraxGroupsController* controller = nullptr;
  RTMFP::SpraxGroup* group = nullptr;
  int listener = -1;
  std::atomic<bool> quit{false};
  std::thread reader;

  int openMulticastSocket(RTMFP::SpraxGroupsController*, void*, const RTMFPUtil::Sockaddr& address,
                          const RTMFPUtil::Sockaddr*, std::int32_t interfaceId) override {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Both members bind the same group port within one process, and the second bind would fail
    // without this option.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(address.getPort());
    if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) return -1;
    ip_mreq membership{};
    std::memcpy(&membership.imr_multiaddr, address.getAddressBytes(), 4);
    // Joining on the loopback interface matches the interface that outgoing datagrams are sent
    // through.
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) return -1;
    listener = fd;
    reader = std::thread([this, fd, interfaceId] {
      while (!quit) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms timeout bounds how long the reader can take to notice quit when no datagram
        // arrives.
        if (poll(&p, 1, 50) <= 0) continue;
        // The posted function may run after this loop has moved on, so the buffer and the source
        // address are shared with it instead of living on the reader's stack.
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(9000);
        auto from = std::make_shared<sockaddr_in>();
        socklen_t length = sizeof *from;
        const ssize_t n = recvfrom(fd, buffer->data(), buffer->size(), 0, reinterpret_cast<sockaddr*>(from.get()),
                                   &length);
        if (n < 0) continue;
        buffer->resize(std::size_t(n));
        // The controller is reached through the host's queue, as in runMembers, and never directly
        // from the reader thread.
        host->post([this, buffer, from, interfaceId](RTMFP::Instance*, std::int32_t) {
          controller->onMulticastDatagram(buffer->data(), std::uint32_t(buffer->size()),
                                          reinterpret_cast<const sockaddr*>(from.get()), interfaceId);
        });
      }
    });
    return fd;
  }
  // Only the flag is set here. runMembers closes the descriptor after joining the reader, so the
  // reader cannot poll a number that has been closed and reused.
  void closeMulticastSocket(RTMFP::SpraxGroupsController*, void*, int) override { quit = true; }
  // From the instance's own socket, so that the source is its address.
  void sendMulticastDatagram(RTMFP::SpraxGroupsController*, void*, const std::uint8_t* bytes, std::uint32_t length,
                             const RTMFPUtil::Sockaddr& destination) override {
    const int fd = host->socketHandle();
    in_addr loopback{htonl(INADDR_LOOPBACK)};
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    // Both members share one machine, so looping back must be on for the other to hear an
    // announcement. A member's own listener can then receive its own announcements too, and these
    // must not count as a neighbor.
    const unsigned char loop = 1;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    sendto(fd, bytes, length, 0, destination.sockaddrPointer(), destination.getSockaddrLength());
  }
  // Blocks the caller until the host has run the function, so it must not be called from a
  // function the host is running. T cannot be void, as the result is handed to set_value. The
  // promise is shared because std::promise can only be moved, which would make the lambda
  // impossible to copy.
  template <typename T, typename F>
  T onHost(F function) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    host->post([promise, function](RTMFP::Instance* instance, std::int32_t) { promise->set_value(function(instance)); });
    return result.get();
  }
};

// In the child: 0 when both members found each other, 1 when not.
int runMembers() {
  Member members[2];
  for (Member& m : members) {
    m.host = std::make_unique<rtmfp_test::UdpHost>(&m.api, &m.crypto, &m.metadata);
    if (!m.host->isBound()) return 1;
    m.host->start();
    const bool joined = m.onHost<bool>([&m](RTMFP::Instance* instance) {
      // The controller is stored before the join, so that callbacks set off by joining find it in
      // place.
      m.controller = new RTMFP::SpraxGroupsController(instance, &m, nullptr);
      m.group = m.controller->joinGroup(kSpecifier, nullptr, &m.events);
      return m.group != nullptr;
    });
    if (!joined) return 1;
  }
  bool found = false;
  // Up to 100 rounds of 100 ms give the 10 s limit. Each round starts from true again, and both
  // members must report exactly one neighbor in the same round.
  for (int i = 0; i < 100 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    found = true;
    for (Member& m : members)
      found = found && m.onHost<std::size_t>([&m](RTMFP::Instance*) {
        return m.group->manager()->neighborTexts().size();
      }) == 1;
  }
  for (Member& m : members) {
    m.onHost<bool>([&m](RTMFP::Instance* instance) {
      m.controller->shutdown();
      m.controller->release();
      instance->shutdown();
      return true;
    });
    // Set again here so that the join below ends even if the close callback was not called.
    m.quit = true;
    if (m.reader.joinable()) m.reader.join();
    if (m.listener >= 0) close(m.listener);
    // The host goes last, because until the join above the reader could still post to it.
    m.host.reset();
  }
  return found ? 0 : 1;
}

TEST(RtmfpNativeMulticastNamespaceTest, TwoMembersFindEachOtherFromAnnouncementsAlone) {
  // The namespace is changed in a child so that the test process and its other tests keep their
  // own network.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit on each path, so it does not run the parent's exit handlers
    // or carry on with the remaining tests. The ip commands started next inherit the new
    // namespace.
    if (unshare(CLONE_NEWNET) != 0) _exit(kSkip);
    if (std::system("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo") != 0)
      _exit(kSkip);
    _exit(runMembers());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so a crash fails here and is not mistaken for a
  // skip.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip)
    GTEST_SKIP() << "no network namespace with loopback multicast could be made (needs root and ip)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the members did not find each other within 10 s";
}

}  // namespace rtmfp_multicast_namespace_test
