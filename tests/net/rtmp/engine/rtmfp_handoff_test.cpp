// "rtmfp:" connections in the engine: the interface opened and run on the
// connect thread, the connect command handed over only with a server, and
// network changes: the status, RTMPT untouched, TCP connections whose
// local address is gone closed, loopback and link-local kept.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"

namespace {

using namespace rtmp_test;
using namespace std::chrono_literals;

// Takes codes off the connection until none is left, so a second call returns just what was posted
// in between.
std::vector<std::string> handoffStatusCodes(NetConnection& connection) {
  std::vector<std::string> codes;
  std::string code;
  while (connection.takeStatusCode(code)) codes.push_back(code);
  return codes;
}

// The engine's state lock covers the read of the pointer but not its later use. The result is null
// until the interface exists, so callers poll for it before they dereference it.
RTMFPInterface* rtmfpOf(NetConnectionIO& engine) {
  CriticalSectionScope hold(engine.m_stateLock);
  return engine.m_rtmfp;
}

struct Handoff : ::testing::Test {
  vxgc_test::ScopedHeap heap;
};

TEST_F(Handoff, TheBareAddressOpensTheInterfaceWithoutAConnectCommand) {
  const struct {
    const char* host;
    const char* uri;
    bool handedOver;
    std::vector<std::string> statuses;
  } rows[] = {
      {"rtmfp:", "rtmfp:", false, {"NetConnection.Connect.Success"}},
      {"RTMFP:", "RTMFP:", false, {"NetConnection.Connect.Success"}},
      {"127.0.0.1", "rtmfp://127.0.0.1:9/app", true, {}},
  };
  for (const auto& row : rows) {
    NetConnection connection(nullptr, nullptr);
    NetConnectionIO& engine = *connection.m_io;
    engine.m_connectDirect = connectMessage(9);
    ConnectOptions options;
    options.uri = row.uri;
    ASSERT_TRUE(engine.startConnectThread(row.host, 9, TransportKind::kRtmfp, options));
    ASSERT_TRUE(waitFor(
        [&] {
          RTMFPInterface* rtmfp = rtmfpOf(engine);
          return rtmfp != nullptr && rtmfp->state() == RTMFPInterface::kOpen;
        },
        5s))
        << row.host;
    EXPECT_EQ(rtmfpOf(engine)->isServerless(), !row.handedOver) << row.host;
    {
      CriticalSectionScope hold(engine.m_stateLock);
      // A null m_connectDirect means the connect command was taken. The bare "rtmfp:" rows must
      // still hold it; the row with a server must not.
      EXPECT_EQ(engine.m_connectDirect == nullptr, row.handedOver) << row.host;
    }
    // Each poll drains the codes, so the expected one has to be the whole result of a single poll.
    // A row that expects no codes passes at once, whatever was posted.
    EXPECT_TRUE(waitFor([&] { return handoffStatusCodes(connection) == row.statuses || row.statuses.empty(); }, 2s));
    engine.closeTransport(1);
    EXPECT_TRUE(waitFor([&] { return engine.isIdle(); }, 5s)) << "the loop ends with the connection";
    EXPECT_EQ(rtmfpOf(engine)->state(), RTMFPInterface::kClosed);
  }
}

// Takes the address in host byte order, so 0x0a000002 stands for 10.0.0.2. The port plays no part
// here, since isPresent compares the family and the address alone.
PlatformSocketAddress handoffAddress(std::uint32_t ip) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(ip);
  in.sin_port = htons(5000);
  PlatformSocketAddress address;
  address.setSockaddr(reinterpret_cast<const sockaddr*>(&in), sizeof in);
  return address;
}

TEST_F(Handoff, ANetworkChangeClosesOnlyConnectionsWhoseAddressIsGone) {
  // The device has 10.0.0.2 only.
  auto isPresent = [](const PlatformSocketAddress& address) {
    return address.family() == AF_INET && ntohl(address.m_addr.v4.sin_addr.s_addr) == 0x0a000002;
  };
  const struct {
    std::uint32_t ip;
    bool closed;
  } rows[] = {{0x0a000002, false}, {0x0a000003, true}, {0x7f000001, false}, {0xa9fe0102, false}};
  for (const auto& row : rows) {
    NetConnection connection(nullptr, nullptr);
    EXPECT_EQ(connection.m_io->closeIfLocalAddressGone(handoffAddress(row.ip), isPresent), row.closed) << std::hex << row.ip;
    // Declared after the connection, so the lock is released before the connection that owns it is
    // destroyed.
    CriticalSectionScope hold(connection.m_io->m_stateLock);
    EXPECT_EQ(connection.m_io->m_closed != 0, row.closed) << std::hex << row.ip;
  }
}

TEST_F(Handoff, ANetworkChangeOnRtmptOnlyPostsTheStatus) {
  NetConnection connection(nullptr, nullptr);
  NetConnectionIO& engine = *connection.m_io;
  // The kind is set by hand and no connect thread is started. The change is handled by a direct
  // call on this thread, so the status can be checked right after it without waiting.
  engine.m_transportKind.store(NetConnectionIO::kTransportRtmpt);
  engine.onNetworkChange();
  EXPECT_EQ(handoffStatusCodes(connection), std::vector<std::string>{"NetConnection.Connect.NetworkChange"});
  CriticalSectionScope hold(engine.m_stateLock);
  EXPECT_EQ(engine.m_closed, 0);
}

}  // namespace
