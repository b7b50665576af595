// The connect sequence: the attempt plans of each scheme and proxy type
// through a recording opener, proxy auto-discovery's host rule, and a port
// nothing serves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

using namespace rtmp_test;

// Refuses every attempt and writes it down as "kind:port" with "+tls" and
// "+connect" marks.
struct RecordingOpener : TransportOpener {
  std::vector<std::string> attempts;
  bool open(NetConnectionIO&, const char*, std::int32_t port, TransportKind kind, bool nativeTLS,
            bool viaConnectProxy) override {
    // The kind goes in as its enum number, so kRtmps on port 443 with native TLS through a CONNECT
    // proxy reads "4:443+tls+connect".
    attempts.push_back(std::to_string(int(kind)) + ":" + std::to_string(port) + (nativeTLS ? "+tls" : "") +
                       (viaConnectProxy ? "+connect" : ""));
    // Refusing makes the sequence go on to its next attempt, so a single call lays out the whole
    // plan; accepting one would cut the list short there.
    return false;
  }
};

struct Plans : ::testing::Test {
  // Built before the test body and torn down after it, so the heap outlives each NetConnection a
  // test makes on its stack.
  vxgc_test::ScopedHeap heap;
};

TEST_F(Plans, EachSchemeAndProxyTypeTriesItsTransportsInOrder) {
  const struct {
    TransportKind kind;
    // -1 leaves the port to the plan, which may then try several; a given port is the only one
    // tried, so kRtmp with 2000 yields just "1:2000".
    std::int32_t port;
    ProxyType proxy;
    // Compared as a whole vector, so a missing, extra or reordered attempt fails the row.
    std::vector<std::string> attempts;
  } rows[] = {
      {TransportKind::kRtmp, -1, ProxyType::kNone, {"1:1935", "1:443", "1:80", "3:80"}},
      {TransportKind::kRtmp, -1, ProxyType::kHttp, {"1:1935", "1:443", "1:80", "3:80"}},
      {TransportKind::kRtmp, -1, ProxyType::kConnect, {"1:1935", "1:1935+connect", "1:443", "1:80", "3:80"}},
      {TransportKind::kRtmp, -1, ProxyType::kBest, {"1:1935", "1:1935+connect", "1:443", "1:80", "3:80"}},
      {TransportKind::kRtmp, 2000, ProxyType::kNone, {"1:2000"}},
      {TransportKind::kRtmpt, -1, ProxyType::kBest, {"1:80+connect", "3:80"}},
      {TransportKind::kRtmpt, -1, ProxyType::kNone, {"3:80"}},
      {TransportKind::kRtmps, -1, ProxyType::kNone, {"4:443"}},
      {TransportKind::kRtmps, -1, ProxyType::kBest, {"4:443+tls", "4:443+tls+connect", "4:443"}},
      {TransportKind::kRtmps, -1, ProxyType::kConnect, {"4:443+tls", "4:443+tls+connect"}},
      {TransportKind::kRtmfp, -1, ProxyType::kNone, {"7:1935"}},
      {TransportKind::kRtmfp, -1, ProxyType::kBest, {"7:1935", "7:1935+connect"}},
  };
  for (const auto& row : rows) {
    NetConnection connection(nullptr, nullptr);
    RecordingOpener opener;
    connection.m_proxyType = row.proxy;
    connection.m_io->setTransportOpener(&opener);
    // The sequence runs on this thread, not through startConnectThread, so the list is complete
    // once the call returns and needs no lock.
    connection.m_io->connectSequence("example.test", row.port, row.kind, {});
    EXPECT_EQ(opener.attempts, row.attempts) << int(row.kind) << " port " << row.port << " proxy " << int(row.proxy);
    EXPECT_FALSE(connection.m_io->isOpen());
  }
}

TEST_F(Plans, LoopbackHostsNeverUseDiscovery) {
  // "qpadOnly" ends a connect whose discovery found nothing before any
  // attempt; for loopback hosts discovery does not run, so neither does
  // that rule.
  const struct {
    const char* host;
    // With the port given and no proxy type set, a plan that runs makes one attempt; 0 means the
    // connect ended before the opener was asked.
    std::size_t attempts;
  } rows[] = {{"localhost", 1}, {"LocalHost", 1}, {"127.0.0.1", 1}, {"sprax.invalid", 0}};
  // "LocalHost" checks that the host match ignores case; names under "invalid" are reserved and
  // never resolve.
  for (const auto& row : rows) {
    NetConnection connection(nullptr, nullptr);
    RecordingOpener opener;
    connection.m_io->setTransportOpener(&opener);
    ConnectOptions options;
    options.qpadZone = 5;
    options.qpadOnly = true;
    options.qpadWait = 5;
    connection.m_io->connectSequence(row.host, 1935, TransportKind::kRtmp, options);
    EXPECT_EQ(opener.attempts.size(), row.attempts) << row.host;
    EXPECT_FALSE(connection.m_io->isOpen());
  }
}

TEST_F(Plans, APortNothingServesExhaustsThePlanAndCloses) {
  NetConnection connection(nullptr, nullptr);
  NetConnectionIO& engine = *connection.m_io;
  // Set before the thread starts, since the connect runs concurrently from then on. The 1 only
  // fills the command's contents; the port dialled is the one passed below.
  engine.m_connectDirect = connectMessage(1);
  ASSERT_TRUE(engine.startConnectThread("127.0.0.1", net_test::refusedPort(), TransportKind::kRtmp, {}));
  // Closed alone is not enough: the engine must also be idle, so that its threads are done before
  // the kind is read and the connection leaves scope.
  EXPECT_TRUE(waitFor([&] { return !engine.isOpen() && engine.isIdle(); }, std::chrono::seconds(10)));
  EXPECT_EQ(engine.m_transportKind.load(), NetConnectionIO::kTransportSocket);
}

}  // namespace
