// The RTMPT tunnel through the tests' gateway: a connect to nginx over it,
// the poll byte's pacing, ident and "/open/1" replies, sequence numbers
// across a close, HTTPS sessions, and the close of a tunnelled connection
// during shutdown.
#include "net/rtmp/engine/rtmpt_tunnel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/engine/rtmpt_gateway.h"

namespace {

using namespace rtmp_test;
using namespace std::chrono_literals;

// HTTPS exchanges trust the test CA: the network thread reads the setting
// once, when it starts, so it is set before any test runs.
const bool kTrustTestCa = [] {
  // The last argument 0 keeps a SPRAX_CA_FILE that the environment already sets.
  if (const char* file = std::getenv("SPRAX_TEST_CA_FILE")) setenv("SPRAX_CA_FILE", file, 0);
  return true;
}();

// Swaps the last part of the CA file's path for the given name: "/certs/ca.pem" with "server.pem"
// gives "/certs/server.pem". A path without a slash gives the bare name, as npos + 1 wraps to 0.
// The result is empty when the variable is unset, which callers take as a reason to skip.
std::string serverFile(const char* name) {
  const char* ca = std::getenv("SPRAX_TEST_CA_FILE");
  if (ca == nullptr) return {};
  std::string path(ca);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// SetUp skips every test of this fixture when no RTMP port is given, including those whose gateway
// has no backend. The header parser test at the end doesn't use the fixture and runs regardless.
struct Rtmpt : ::testing::Test {
  vxgc_test::ScopedHeap heap;
  int rtmpPort = envPort("SPRAX_TEST_RTMP_PORT");

  void SetUp() override {
    if (rtmpPort == 0) GTEST_SKIP() << "the test servers are not running";
  }
  // A connection through the gateway whose connect command is prepared.
  static void startThrough(NetConnection& connection, const RtmptGateway& gateway, int rtmpPort) {
    // Stored before the thread starts, so the command is already there when the connection comes
    // up.
    connection.m_io->m_connectDirect = connectMessage(rtmpPort);
    ASSERT_TRUE(connection.m_io->startConnectThread("127.0.0.1", gateway.port(), TransportKind::kRtmpt, {}));
  }
  // Consumes incoming messages up to and including the first "_result" and drops the others, so a
  // caller can't look for an earlier message afterwards. The message is deleted here once its
  // bytes have been copied for parsing.
  static bool resultArrives(NetConnection& connection) {
    return waitFor(
        [&] {
          while (VLMessage* message = connection.m_controlStream.takeIncoming(20)) {
            const auto command = commandOf(Bytes(message->data(), message->data() + message->length()));
            VLMessage::deleteMessage(message);
            if (command.first == "_result") return true;
          }
          return false;
        },
        10s);
  }
};

TEST_F(Rtmpt, TheConnectReachesNginxThroughTheGateway) {
  RtmptGateway gateway({}, rtmpPort);
  NetConnection connection(nullptr, nullptr);
  startThrough(connection, gateway, rtmpPort);
  EXPECT_TRUE(resultArrives(connection));
  EXPECT_EQ(connection.m_io->m_transportKind.load(), NetConnectionIO::kTransportRtmpt);
  EXPECT_STREQ(connection.m_io->protocolName(), "rtmpt");
  const auto paths = gateway.paths();
  // An assertion rather than an expectation, because the checks below index the first three paths.
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/xqp/ident2");
  EXPECT_EQ(paths[1], "/open/1");
  // The first numbered request carries 0; an idle poll may come before the
  // first send.
  EXPECT_TRUE(paths[2] == "/send/a1b2c3d4/0" || paths[2] == "/idle/a1b2c3d4/0") << paths[2];
  EXPECT_GE(gateway.countPrefix("/send/a1b2c3d4/"), 1);
}

// An odd byte sets the pace. Byte 1 gives interval 0, and since the gateway holds the reply of a
// quiet server for about 30 ms, idles sent one after another come to roughly 20 in 600 ms, well
// within 3 to 1000. Byte 33 gives 512, so no more than 2 may fall into that time.
TEST_F(Rtmpt, ThePollBytePacesIdlePollsAndAnEvenOneCloses) {
  const struct {
    std::uint8_t pollByte;
    std::int32_t interval;
    int minIdles;
    int maxIdles;
  } rows[] = {{1, 0, 3, 1000}, {33, 512, 0, 2}};
  for (const auto& row : rows) {
    GatewayScript script;
    script.pollByte = row.pollByte;
    RtmptGateway gateway(script, rtmpPort);
    NetConnection connection(nullptr, nullptr);
    startThrough(connection, gateway, rtmpPort);
    ASSERT_TRUE(resultArrives(connection)) << int(row.pollByte);
    // The connect itself may already have caused idle polls, so just the increase over the sleep
    // is counted.
    const int before = gateway.countPrefix("/idle/");
    std::this_thread::sleep_for(600ms);
    const int idles = gateway.countPrefix("/idle/") - before;
    EXPECT_EQ(connection.m_io->m_tunnel->pollInterval(), row.interval);
    EXPECT_GE(idles, row.minIdles) << int(row.pollByte);
    EXPECT_LE(idles, row.maxIdles) << int(row.pollByte);
  }
  GatewayScript even;
  even.pollByte = 2;
  RtmptGateway gateway(even, rtmpPort);
  NetConnection connection(nullptr, nullptr);
  startThrough(connection, gateway, rtmpPort);
  // The connect result isn't awaited here, because the first numbered reply already carries the
  // even byte and may close the engine before any result arrives.
  EXPECT_TRUE(waitFor([&] { return !connection.m_io->isOpen(); }, 10s));
}

TEST_F(Rtmpt, IdentRepliesOfEightCharactersOrMoreNameTheSessionHost) {
  const struct {
    std::optional<std::string> ident;
    const char* host;
  } rows[] = {
      {"127.0.01\n", "127.0.01"},
      {"127.0.01", "127.0.01"},  // ended by the end of the body
      {"127.0.1\n", "localhost"},
      {std::nullopt, "localhost"},
      {std::string(40, '1'), "localhost"},  // no line feed within 40 bytes
  };
  for (const auto& row : rows) {
    GatewayScript script;
    script.identReply = row.ident;
    RtmptGateway gateway(script, 0);
    RtmptTunnel tunnel(nullptr);
    EXPECT_TRUE(tunnel.open("localhost", gateway.port(), false));
    EXPECT_EQ(tunnel.host(), row.host) << row.ident.value_or("(none)");
  }
}

// The id is the text before the first line feed and has 1 to 31 characters: 31 open a session, 32
// don't. A leading line feed means an empty id. After a failed open the tunnel must hold no id at
// all.
TEST_F(Rtmpt, OpenRepliesWithoutAUsableSessionIdFail) {
  const struct {
    std::string reply;
    int status;
    bool opens;
  } rows[] = {
      {"\nabc", 200, false},
      {std::string(32, 'x') + "\n", 200, false},
      {std::string(31, 'x') + "\n", 200, true},
      {"abc", 200, false},  // the body ends before the line feed
      {"", 404, false},
  };
  for (const auto& row : rows) {
    GatewayScript script;
    script.openReply = row.reply;
    script.openStatus = row.status;
    RtmptGateway gateway(script, 0);
    RtmptTunnel tunnel(nullptr);
    EXPECT_EQ(tunnel.open("127.0.0.1", gateway.port(), false), row.opens) << row.reply;
    EXPECT_EQ(!tunnel.sessionId().empty(), row.opens);
  }
}

// Sends and the close draw on one counter: two sends take 0 and 1, so the close carries 2. The
// second session starts over, with its send at 0 and its close at 1. The id is the same both times
// because the script is.
TEST_F(Rtmpt, ACloseStartsTheNextSessionAtSequenceZero) {
  GatewayScript script;
  script.extraOpenHeader = "X-RTMPT-Max-Pipelined-Requests: 3";
  RtmptGateway gateway(script, 0);
  RtmptTunnel tunnel(nullptr);
  const std::uint8_t byte[1] = {7};
  ASSERT_TRUE(tunnel.open("127.0.0.1", gateway.port(), false));
  EXPECT_EQ(tunnel.maxPipelined(), 3);
  EXPECT_EQ(tunnel.send(byte, 1), 1);
  EXPECT_EQ(tunnel.send(byte, 1), 1);
  tunnel.close();
  EXPECT_EQ(tunnel.sequence(), 0);
  // The limit of 3 belonged to the closed session. Without one the tunnel is back at 1.
  EXPECT_EQ(tunnel.maxPipelined(), 1);
  // This send must not reach the gateway either: the path list below has nothing between
  // "/close/a1b2c3d4/2" and the second ident.
  EXPECT_EQ(tunnel.send(byte, 1), -1);  // no session
  ASSERT_TRUE(tunnel.open("127.0.0.1", gateway.port(), false));
  EXPECT_EQ(tunnel.send(byte, 1), 1);
  tunnel.close();
  EXPECT_EQ(gateway.paths(), (std::vector<std::string>{"/xqp/ident2", "/open/1", "/send/a1b2c3d4/0",
                                                       "/send/a1b2c3d4/1", "/close/a1b2c3d4/2", "/xqp/ident2",
                                                       "/open/1", "/send/a1b2c3d4/0", "/close/a1b2c3d4/1"}));
}

// 2000000000 still fits a 32-bit integer, so that row tests the bound and not the parsing. A value
// of 0 counts as 1, since otherwise no request could ever be sent.
TEST_F(Rtmpt, ThePipeliningHeaderIsTakenUpToItsBound) {
  const struct {
    const char* header;
    std::int32_t pipelined;
  } rows[] = {
      {"X-RTMPT-Max-Pipelined-Requests: 5", 5},
      {"X-RTMPT-Max-Pipelined-Requests: 2000000000", RtmptTunnel::kMaxPipelined},
      {"X-RTMPT-Max-Pipelined-Requests: 0", 1},
  };
  for (const auto& row : rows) {
    GatewayScript script;
    script.extraOpenHeader = row.header;
    RtmptGateway gateway(script, 0);
    RtmptTunnel tunnel(nullptr);
    ASSERT_TRUE(tunnel.open("127.0.0.1", gateway.port(), false));
    EXPECT_EQ(tunnel.maxPipelined(), row.pipelined) << row.header;
    tunnel.close();
  }
}

TEST_F(Rtmpt, ASendWaitingForUnreadRepliesGivesUpOnceTheEngineCloses) {
  RtmptGateway gateway({}, 0);
  // Leaked if the send never returns: it still uses the tunnel.
  auto* connection = new NetConnection(nullptr, nullptr);
  RtmptTunnel& tunnel = *connection->m_io->m_tunnel;
  const std::uint8_t byte[1] = {7};
  ASSERT_TRUE(tunnel.open("127.0.0.1", gateway.port(), false));
  // Nothing reads the replies: two requests fill the pipeline.
  ASSERT_EQ(tunnel.send(byte, 1), 1);
  ASSERT_EQ(tunnel.send(byte, 1), 1);
  // From here on the engine counts as closed while its tunnel still has a session, so the third
  // send can end through the engine's state alone and not through a missing session.
  connection->m_io->markClosed();
  // Shared with the detached thread, which may outlive this test if the send hangs. 0 means still
  // running, 1 that the send returned -1, and 2 any other result.
  auto result = std::make_shared<std::atomic<int>>(0);
  std::thread([&tunnel, byte, result] { result->store(tunnel.send(byte, 1) == -1 ? 1 : 2); }).detach();
  ASSERT_TRUE(waitFor([&] { return result->load() != 0; }, 3s)) << "the send waits for ever";
  EXPECT_EQ(result->load(), 1);
  // Reached only after the send has returned. The assertion above leaves the test earlier if it
  // hasn't.
  delete connection;
}

// Both rows script the same ident reply, so the difference in the first path comes from the secure
// flag alone. The name "localhost" is used because the test certificate is issued for it.
TEST_F(Rtmpt, SecureTunnelsNeverAskForAnIdent) {
  if (serverFile("server.pem").empty()) GTEST_SKIP() << "no test certificate";
  const struct {
    bool secure;
    const char* first;
  } rows[] = {{true, "/open/1"}, {false, "/xqp/ident2"}};
  for (const auto& row : rows) {
    GatewayScript script;
    script.identReply = "elsewhere.test\n";
    RtmptGateway gateway(script, 0, row.secure ? serverFile("server.pem") : "",
                         row.secure ? serverFile("server.key") : "");
    RtmptTunnel tunnel(nullptr);
    EXPECT_TRUE(tunnel.open("localhost", gateway.port(), row.secure)) << row.secure;
    ASSERT_FALSE(gateway.paths().empty());
    EXPECT_EQ(gateway.paths()[0], row.first);
    EXPECT_EQ(gateway.countPrefix("/xqp/ident2"), row.secure ? 0 : 1);
  }
}

TEST_F(Rtmpt, ShutdownOfATunnelledConnectionDoesNotWaitForItsReader) {
  RtmptGateway gateway({}, rtmpPort);
  RtmpConnectionSet set;
  auto* connection = new NetConnection(nullptr, &set);
  set.add(connection);
  // Saved because the connection is deleted below. After that it serves just for the comparison
  // with m_dying.
  NetConnectionIO* engine = connection->m_io;
  startThrough(*connection, gateway, rtmpPort);
  ASSERT_TRUE(resultArrives(*connection));
  // Makes sure there really is a running reader; without one the quick delete would prove nothing.
  ASSERT_TRUE(engine->m_receiveThread.isRunning());
  const auto start = std::chrono::steady_clock::now();
  delete connection;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  // The engine outlives its connection: the delete hands it to the set, and repeated serviceIO()
  // calls reap it once it has finished.
  EXPECT_EQ(set.m_dying, engine);
  EXPECT_TRUE(waitFor(
      [&] {
        set.serviceIO();
        return set.m_dying == nullptr;
      },
      5s));
  // The quick delete must not skip the goodbye: the gateway still has to receive the session's
  // close request.
  EXPECT_GE(gateway.countPrefix("/close/"), 1);
}

TEST_F(Rtmpt, TeardownWithATunnelWhoseServerWentSilentIsBounded) {
  GatewayScript script;
  script.silentAfterOpen = true;
  // Held by pointer so that the server can be taken away in the middle of the test.
  auto gateway = std::make_unique<RtmptGateway>(script, 0);
  // Leaked if teardown hangs: its stuck close still uses it.
  auto* set = new RtmpConnectionSet;
  auto* connection = new NetConnection(nullptr, set);
  set->add(connection);
  startThrough(*connection, *gateway, rtmpPort);
  // Waits until a numbered request has arrived. The gateway will never answer it, so teardown
  // starts with a reply outstanding.
  ASSERT_TRUE(waitFor([&] { return gateway->countPrefix("/send/") + gateway->countPrefix("/idle/") >= 1; }, 10s));
  auto done = std::make_shared<std::atomic<bool>>(false);
  // closeAll() runs on a detached thread so that a hang shows up as a failed wait instead of
  // blocking the whole test run. The flag is shared for the same reason.
  std::thread([set, done] {
    set->closeAll();
    done->store(true);
  }).detach();
  ASSERT_TRUE(waitFor([&] { return done->load(); }, 5s)) << "teardown waits on the silent server";
  // A later teardown pass does not wait for the same engine again.
  const auto start = std::chrono::steady_clock::now();
  set->closeAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  // Once the server goes away the engine's own threads end and it is reaped.
  gateway.reset();
  // Destroying the gateway shuts its sockets down, which frees whatever waits on them. The engine
  // may sit in either m_dying or m_abandoned, so both have to be empty before the set is deleted.
  EXPECT_TRUE(waitFor(
      [&] {
        set->serviceIO();
        return set->m_dying == nullptr && set->m_abandoned == nullptr;
      },
      10s));
  delete set;
}

// The name matches in any letter case, and a bare line feed is enough to end the line. A line
// without an end isn't found, which keeps a value that was cut off from being read. A value
// without digits is found and reads as 0, so the return value is what tells it from a missing
// header.
TEST(RtmptHeaders, FindHeaderIntReadsANamedDecimalValue) {
  const struct {
    const char* headers;
    bool found;
    std::int32_t value;
  } rows[] = {
      {"Content-Type: x\r\nX-RTMPT-Max-Pipelined-Requests:  4\r\n", true, 4},
      {"x-rtmpt-max-pipelined-requests: -2\n", true, -2},
      {"X-RTMPT-Max-Pipelined-Requests: 7", false, 0},  // no line end
      {"X-RTMPT-Max-Pipelined-Requests: abc\r\n", true, 0},
      {"", false, 0},
      {"Other: 1\r\n", false, 0},
  };
  for (const auto& row : rows) {
    // Starts at 0 so that the rows with no match also check that the output is left at that value.
    std::int32_t value = 0;
    EXPECT_EQ(RtmptTunnel::findHeaderInt(row.headers, "X-RTMPT-Max-Pipelined-Requests", value), row.found)
        << row.headers;
    EXPECT_EQ(value, row.value) << row.headers;
  }
}

}  // namespace
