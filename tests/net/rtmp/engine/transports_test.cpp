// The engine's transports against the test script's servers: nginx's RTMP
// module over TCP, its TLS front (good, expired, foreign CA, wrong name),
// tinyproxy as CONNECT proxy, and scripted proxies; then teardown of
// engines whose peer stays silent. Skipped when the servers are not there.
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <chrono>
#include <string>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/transport/discovery/system_proxy_settings.h"
#include "platform/host/network_configuration.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/engine/loopback_peer.h"
#include "tests/support/wake_delay.h"

namespace {

using namespace rtmp_test;
using namespace std::chrono_literals;

// The system's HTTP and HTTPS proxy for the scope.
class ScopedSystemProxy {
 public:
  // Installs one loopback port as both the HTTP and the HTTPS proxy. The values go into the host
  // configuration first and the engine's settings are refreshed last, so the refresh has the
  // test's values to read. An instance must exist before a connect that should use the proxy.
  explicit ScopedSystemProxy(int port) {
    HostProxySettings proxies;
    proxies.httpEnable = 1;
    proxies.httpProxy = "127.0.0.1";
    proxies.httpPort = port;
    proxies.httpsEnable = 1;
    proxies.httpsProxy = "127.0.0.1";
    proxies.httpsPort = port;
    HostNetworkConfiguration::shared().setProxiesForTesting(proxies);
    initSystemProxySettings(nullptr, nullptr);
    refreshSystemProxySettings();
  }
  // A key the store lacks keeps its value: the proxies are switched off.
  ~ScopedSystemProxy() {
    HostProxySettings off;
    off.httpEnable = 0;
    off.httpsEnable = 0;
    HostNetworkConfiguration::shared().setProxiesForTesting(off);
    refreshSystemProxySettings();
  }
};

// The first "_result" on the control channel within the limit.
bool resultArrives(NetConnection& connection, std::chrono::milliseconds limit = 10s) {
  // Polls the connection's control stream until the reply to the connect command turns up.
  // Messages queued ahead of it are taken off and deleted, so a test can't look at them
  // afterwards; those queued behind it stay, since the lambda returns at the match.
  return waitFor(
      [&] {
        // 20 is RTMP's type for an AMF0 command. The loop empties the queue on each poll, so a
        // reply behind other commands is found in the same pass.
        while (VLMessage* message = connection.m_controlStream.takeIncoming(20)) {
          // The payload is copied into Bytes, so the message can be deleted before the command is
          // looked at. The 1 compared below is the transaction id that RTMP fixes for connect.
          const auto command = commandOf(Bytes(message->data(), message->data() + message->length()));
          VLMessage::deleteMessage(message);
          if (command.first == "_result" && command.second == 1) return true;
        }
        return false;
      },
      limit);
}

// Takes the posted codes off the connection in their order. Because it drains them, a second call
// returns only what was posted since the first.
std::vector<std::string> statusCodes(NetConnection& connection) {
  std::vector<std::string> codes;
  std::string code;
  while (connection.takeStatusCode(code)) codes.push_back(code);
  return codes;
}

// The heap is a member of the fixture, so it exists before a test body creates its connections and
// outlives those that the body destroys.
struct Transports : ::testing::Test {
  vxgc_test::ScopedHeap heap;
  int rtmpPort = envPort("SPRAX_TEST_RTMP_PORT");
  int rtmpsPort = envPort("SPRAX_TEST_RTMPS_PORT");
  int expiredPort = envPort("SPRAX_TEST_RTMPS_EXPIRED_PORT");
  int proxyPort = envPort("SPRAX_TEST_PROXY_PORT");
  // The null check comes first because constructing a std::string from a null pointer is
  // undefined; an unset variable becomes an empty path, which SetUp tests for.
  std::string caFile = std::getenv("SPRAX_TEST_CA_FILE") != nullptr ? std::getenv("SPRAX_TEST_CA_FILE") : "";
  std::string foreignCaFile =
      std::getenv("SPRAX_TEST_FOREIGN_CA_FILE") != nullptr ? std::getenv("SPRAX_TEST_FOREIGN_CA_FILE") : "";

  void SetUp() override {
    // A port of 0 or an empty CA path counts as no server. A skip in SetUp keeps the test body
    // from running, so the tests that use only loopback peers are skipped as well.
    if (rtmpPort == 0 || rtmpsPort == 0 || proxyPort == 0 || caFile.empty())
      GTEST_SKIP() << "the test servers are not running";
  }
};

TEST_F(Transports, TheConnectCommandReachesNginxOverTcpTlsAndTheConnectProxy) {
  // The first fields say what to ask for, the last three what the engine must report once
  // connected. The third row asks for the tunnelled kind, yet with a proxy that grants CONNECT it
  // must end up speaking plain "rtmp" under transport kind 3.
  const struct {
    const char* name;
    const char* host;
    int port;
    TransportKind kind;
    ProxyType proxy;
    bool viaProxy;
    std::int32_t transportKind;
    std::uint8_t usingTLS;
    const char* protocol;
  } rows[] = {
      {"tcp", "127.0.0.1", rtmpPort, TransportKind::kRtmp, ProxyType::kNone, false, 0, 0, "rtmp"},
      {"native tls", "localhost", rtmpsPort, TransportKind::kRtmps, ProxyType::kBest, false, 0, 1, "rtmp"},
      {"connect proxy", "127.0.0.1", rtmpPort, TransportKind::kRtmpt, ProxyType::kBest, true, 3, 0, "rtmp"},
  };
  for (const auto& row : rows) {
    // Declared before the connection and so destroyed after it: the proxy stays set for the
    // connection's whole life and is switched off before the next row starts.
    std::optional<ScopedSystemProxy> proxy;
    if (row.viaProxy) proxy.emplace(proxyPort);
    NetConnection connection(nullptr, nullptr, SecureStreamSettings{caFile});
    NetConnectionIO& engine = *connection.m_io;
    connection.m_proxyType = row.proxy;
    // The connect message and the proxy type are stored before the thread starts, so the connect
    // thread finds them in place.
    engine.m_connectDirect = connectMessage(rtmpPort);
    ASSERT_TRUE(engine.startConnectThread(row.host, row.port, row.kind, {}));
    // Waiting for the reply first matters: it shows that the transport has been settled, so the
    // kind, the TLS flag and the protocol name read below are final values and not those of an
    // attempt under way.
    EXPECT_TRUE(resultArrives(connection)) << row.name;
    EXPECT_EQ(engine.m_transportKind.load(), row.transportKind) << row.name;
    EXPECT_EQ(engine.m_usingTLS.load(), row.usingTLS) << row.name;
    EXPECT_STREQ(engine.protocolName(), row.protocol) << row.name;
    EXPECT_TRUE(engine.isOpen()) << row.name;
    EXPECT_TRUE(statusCodes(connection).empty()) << row.name;
  }
}

TEST_F(Transports, CertificateFailuresPostTheirStatus) {
  // Each row spoils one thing. The first uses the expired server with the right CA, the second the
  // good server with a CA that did not sign it, and the third the good server under an address
  // instead of the name localhost.
  const struct {
    const char* host;
    int port;
    std::string ca;
    const char* status;
  } rows[] = {
      {"localhost", expiredPort, caFile, "NetConnection.Connect.CertificateExpired"},
      {"localhost", rtmpsPort, foreignCaFile, "NetConnection.Connect.CertificateUntrustedSigner"},
      {"127.0.0.1", rtmpsPort, caFile, "NetConnection.Connect.CertificatePrincipalMismatch"},
  };
  for (const auto& row : rows) {
    NetConnection connection(nullptr, nullptr, SecureStreamSettings{row.ca});
    NetConnectionIO& engine = *connection.m_io;
    connection.m_proxyType = ProxyType::kConnect;  // native TLS, no tunnelled fallback
    ASSERT_TRUE(engine.startConnectThread(row.host, row.port, TransportKind::kRtmps, {}));
    // Closed alone is not enough: the engine must also be idle, so that no thread of it is left to
    // post a status after the codes are collected.
    EXPECT_TRUE(waitFor([&] { return !engine.isOpen() && engine.isIdle(); }, 10s)) << row.status;
    // Comparing the whole vector also fails on a repeated status or on a second, more general one.
    EXPECT_EQ(statusCodes(connection), std::vector<std::string>{row.status});
  }
}

TEST_F(Transports, TlsResultsMapToTheirCodes) {
  // Code 0 needs both a good verify result and a finished handshake. A failed handshake with
  // X509_V_OK gives 7, a failure the certificate did not cause. Related results share a code:
  // expired and not yet valid give 2, a wrong name or address 4, an unknown or self-signed issuer
  // 6.
  const struct {
    long verify;
    bool handshakeFailed;
    std::int32_t code;
  } rows[] = {
      {X509_V_OK, false, 0},  {X509_V_OK, true, 7},
      {X509_V_ERR_CERT_HAS_EXPIRED, true, 2}, {X509_V_ERR_CERT_NOT_YET_VALID, true, 2},
      {X509_V_ERR_HOSTNAME_MISMATCH, true, 4}, {X509_V_ERR_IP_ADDRESS_MISMATCH, true, 4},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, true, 6}, {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, true, 6},
      {X509_V_ERR_CERT_SIGNATURE_FAILURE, true, 3},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(NetConnectionIO::tlsCodeForVerifyResult(row.verify, row.handshakeFailed), row.code) << row.verify;
  }
  // Codes without a status of their own yield a null pointer, so a caller must test the result
  // before using it as a string.
  EXPECT_EQ(NetConnectionIO::tlsStatusCode(8), nullptr);
  EXPECT_EQ(NetConnectionIO::tlsStatusCode(10), nullptr);
}

TEST_F(Transports, ProxyRepliesAreReadToTheirBlankLine) {
  // The first reply is split inside its header, and its second piece carries four bytes beyond the
  // blank line. The reader must join the pieces and stop exactly at that line, since what follows
  // belongs to the RTMP stream.
  const struct {
    std::vector<std::string> reply;
    bool opens;
    std::vector<std::string> statuses;
  } rows[] = {
      {{"HTTP/1.1 200 Connection established\r\n", "Proxy-agent: test\r\n\r\nRTMP"}, true, {}},
      {{"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}, false, {"NetConnection.Connect.ProxyAuthFailed"}},
      {{"HTTP/1.1 401 Unauthorized\r\n\r\n"}, false, {"NetConnection.Connect.ProxyAuthFailed"}},
      {{"HTTP/1.1 403 Forbidden\r\n\r\n"}, false, {}},
      {{"HTTP/1.1 20"}, false, {}},
  };
  for (const auto& row : rows) {
    LoopbackPeer proxy(row.reply, true);
    ScopedSystemProxy system(proxy.port());
    NetConnection connection(nullptr, nullptr);
    NetConnectionIO& engine = *connection.m_io;
    // The short reply is cut by the peer's silence: close it from here.
    std::thread closer;
    // Picks out the row "HTTP/1.1 20", whose 11 characters end inside the status code. The 403 row
    // also posts no status, but its reply is complete and needs no help to finish.
    if (!row.opens && row.statuses.empty() && row.reply.size() == 1 && row.reply[0].size() < 12) {
      closer = std::thread([&] {
        // The pause lets the call below reach its read, so the close comes from another thread
        // while the tunnel is still waiting for the rest of the reply.
        std::this_thread::sleep_for(200ms);
        engine.markClosed();
      });
    }
    EXPECT_EQ(engine.openProxyTunnel("media.test", 1935, false), row.opens) << row.reply[0];
    // The closer uses the engine by reference, so it must end before the connection goes out of
    // scope; destroying a std::thread that is still joinable would also terminate the program.
    if (closer.joinable()) closer.join();
    EXPECT_EQ(proxy.request(), "CONNECT media.test:1935 HTTP/1.1\r\nHost: media.test:1935\r\n\r\n");
    EXPECT_EQ(statusCodes(connection), row.statuses) << row.reply[0];
    if (row.opens) {
      EXPECT_EQ(engine.m_transportKind.load(), NetConnectionIO::kTransportConnectProxy);
      std::uint8_t bytes[8] = {};
      // Asks for 8 bytes and gets 4: the "RTMP" that arrived together with the end of the header
      // was neither swallowed by the header reader nor lost.
      EXPECT_EQ(engine.readTransport(bytes, 8), 4);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "RTMP");
    }
  }
}

TEST_F(Transports, AHostThatWouldBreakTheConnectRequestIsNeverSent) {
  // The host is written into the request line and the Host header, where a space ends a field and
  // a line break ends the line. The first string would turn one CONNECT into several requests.
  for (const char* host : {"media.test:1935 HTTP/1.1\r\nHost: a\r\n\r\nGET http://intranet/ HTTP/1.1\r\nHost: intranet",
                           "media test", "media.test\n"}) {
    // This proxy would grant the tunnel, so a false result can't come from its answer; the empty
    // request below shows that the host was refused before anything was written.
    LoopbackPeer proxy({"HTTP/1.1 200 Connection established\r\n\r\n"}, true);
    ScopedSystemProxy system(proxy.port());
    NetConnection connection(nullptr, nullptr);
    EXPECT_FALSE(connection.m_io->openProxyTunnel(host, 1935, false));
    EXPECT_EQ(proxy.request(), "");
  }
}

TEST_F(Transports, AnEngineIsReapedOnlyAfterBothThreadsEnd) {
  LoopbackPeer silent;
  RtmpConnectionSet set;
  auto* connection = new NetConnection(nullptr, &set);
  set.add(connection);
  // Kept apart because the connection is deleted below while its engine lives on in the set. The
  // pointer is good only until serviceIO reaps the engine.
  NetConnectionIO* engine = connection->m_io;
  ASSERT_TRUE(engine->startConnectThread("127.0.0.1", silent.port(), TransportKind::kRtmp, {}));
  ASSERT_TRUE(waitFor([&] { return engine->m_receiveThread.isRunning(); }, 10s));
  delete connection;  // shuts down while the receive thread waits for bytes
  ASSERT_EQ(set.m_dying, engine);
  ASSERT_EQ(engine->m_nextDying, nullptr);
  EXPECT_TRUE(waitFor(
      [&] {
        // Sampled before serviceIO, which may free the engine; asking it afterwards would touch
        // freed memory. When the dying list is then empty, the sample tells whether the reaping
        // came too early.
        const bool idle = engine->isIdle();
        set.serviceIO();
        if (set.m_dying != nullptr) return false;
        EXPECT_TRUE(idle) << "reaped while a thread ran";
        return true;
      },
      5s));
}

// A main thread waiting on the set reads the socket itself; when the peer
// goes meanwhile, the receive thread takes the socket back and closes.
TEST_F(Transports, TheWaitingMainThreadReadsAndThePeersEndStillCloses) {
  // The server's half of the handshake: one version byte, then two blocks of kRtmpHandshakeSize,
  // left at zero.
  std::string handshake(1 + 2 * kRtmpHandshakeSize, '\0');
  handshake[0] = char(kRtmpVersion);
  // "_result", 1, null on stream 0, one chunk of chunk stream 3.
  const std::string payload = std::string("\x02\x00\x07_result\x00\x3f\xf0", 12) + std::string(6, '\0') + "\x05";
  // A full chunk header: 03 for chunk stream 3, three bytes of time, three of length, type 20
  // (0x14) and four of stream id. Only the lowest length byte is filled in, and the payload must
  // stay within RTMP's default chunk size of 128 bytes to need no second header.
  const std::string chunk = std::string("\x03\0\0\0\0\0", 6) + char(payload.size()) + "\x14" +
                            std::string(4, '\0') + payload;
  auto peer = std::make_unique<LoopbackPeer>(std::vector<std::string>{handshake, chunk});
  RtmpConnectionSet set;
  auto* connection = new NetConnection(nullptr, &set);
  set.add(connection);
  NetConnectionIO* engine = connection->m_io;
  ASSERT_TRUE(engine->startConnectThread("127.0.0.1", peer->port(), TransportKind::kRtmp, {}));
  // The wait runs inside the predicate, so this thread spends its time in the set and not in
  // sleeps between polls. countIncoming leaves the message in the queue.
  ASSERT_TRUE(waitFor(
      [&] {
        set.waitForWork(50);
        return connection->m_controlStream.countIncoming(20) == 1;
      },
      10s));
  peer.reset();
  EXPECT_TRUE(waitFor(
      [&] {
        set.waitForWork(50);
        return !engine->isOpen();
      },
      5s));
  EXPECT_TRUE(waitFor([&] { return !engine->m_receiveThread.isRunning(); }, 5s));
}

// While the send loop sits in a write to a peer that reads nothing, a
// main thread waiting on the set neither waits for the socket the writer
// holds nor spins: each wait returns within its time-out.
TEST_F(Transports, TheWaitingMainThreadNeverWaitsBehindABlockedWrite) {
  std::string handshake(1 + 2 * kRtmpHandshakeSize, '\0');
  handshake[0] = char(kRtmpVersion);
  // A peer bandwidth the pacer never holds back at; after a pause (empty
  // pieces, 30 ms apart) a byte to read while the writer waits.
  const std::string bandwidth = std::string("\x02\0\0\0\0\0\x05\x06\0\0\0\0\x7f\xff\xff\xff\0", 17);
  // Handshake and bandwidth are pieces 0 and 1, so the resize adds 18 empty ones: at 30 ms each,
  // roughly 540 ms pass before the last byte. That byte only begins a chunk, so the socket turns
  // readable without a message becoming complete.
  std::vector<std::string> pieces{handshake, bandwidth};
  pieces.resize(20);
  pieces.push_back(std::string(1, '\x03'));
  auto peer = std::make_unique<LoopbackPeer>(pieces);
  RtmpConnectionSet set;
  auto* connection = new NetConnection(nullptr, &set);
  set.add(connection);
  NetConnectionIO* engine = connection->m_io;
  ASSERT_TRUE(engine->startConnectThread("127.0.0.1", peer->port(), TransportKind::kRtmp, {}));
  ASSERT_TRUE(waitFor([&] { return engine->m_receiveThread.isRunning(); }, 10s));
  // Far more than the kernel's buffers on both ends hold.
  const std::string big(512 * 1024, '\0');
  // 64 messages of 512 KiB make 32 MiB, and the peer reads none of it.
  for (int i = 0; i < 64; ++i)
    connection->m_controlStream.send(18, reinterpret_cast<const std::uint8_t*>(big.data()), std::uint32_t(big.size()), 0);
  auto longest = std::chrono::steady_clock::duration::zero();
  int waits = 0;
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end) {
    const auto start = std::chrono::steady_clock::now();
    set.waitForWork(50);
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
    ++waits;
  }
  // Ten times the 50 ms time-out leaves room for a loaded machine, while a wait stuck behind the
  // writer would last as long as the peer stays silent.
  EXPECT_LT(longest, 500ms);
  // Waits that use their full time-out come to about 40 in two seconds; a loop that returns at
  // once would pass 200 almost immediately.
  EXPECT_LT(waits, 200) << "waits that end at once";
  EXPECT_TRUE(engine->isOpen()) << "a slow peer is no failure";
  // The peer's end frees the writer.
  peer.reset();
  EXPECT_TRUE(waitFor(
      [&] {
        set.waitForWork(50);
        return !engine->isOpen();
      },
      5s));
}

TEST_F(Transports, TeardownWithConnectsHangingOnSilentServersIsBounded) {
  LoopbackPeer silent;
  RtmpConnectionSet set;
  // One connect hangs in the RTMP handshake, the other in the TLS handshake, so closing has to end
  // both kinds of wait.
  const struct {
    TransportKind kind;
    ProxyType proxy;
  } rows[] = {{TransportKind::kRtmp, ProxyType::kNone}, {TransportKind::kRtmps, ProxyType::kConnect}};
  for (const auto& row : rows) {
    auto* connection = new NetConnection(nullptr, &set, SecureStreamSettings{caFile});
    connection->m_proxyType = row.proxy;
    set.add(connection);
    ASSERT_TRUE(connection->m_io->startConnectThread("localhost", silent.port(), row.kind, {}));
  }
  // Both connections must have been accepted before the clock starts; otherwise the teardown might
  // meet connects that had not yet begun to hang.
  ASSERT_TRUE(waitFor([&] { return silent.accepted() == 2; }, 10s));
  time_bounds::WakeDelayProbe probe;
  const auto start = std::chrono::steady_clock::now();
  set.closeAll();
  const auto took = std::chrono::steady_clock::now() - start;
  const auto loaded = probe.stop();
  // Waiting for the hung connects would take until their 15 s time limit;
  // the close ends them, so the teardown takes at most its declared bound,
  // and what a loaded machine adds is measured beside it.
  EXPECT_LT(took, std::chrono::milliseconds(RtmpConnectionSet::kTeardownBoundMs) + loaded)
      << "the machine's wake-up delay: " << loaded.count() << " ms";
  // Besides the time, the outcome counts: no connection is left, and no engine remains on the
  // dying or the abandoned list.
  EXPECT_EQ(set.connections(), nullptr);
  EXPECT_EQ(set.m_dying, nullptr);
  EXPECT_EQ(set.m_abandoned, nullptr);
}

}  // namespace
