// tests/api/net/groups/net_group_test.cpp: sprax.net.NetGroup on one
// player: the constructor's checks, groups without a join, the specifier
// check, the object ranges, close (direct, from a handler, twice, by the
// connection) and a group whose script object is collected without close.
#include <chrono>
#include <cmath>
#include <string>

#include "api/net/object_encoding.h"
#include "net/rtmfp/player/rtmfp_group_events.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "tests/api/net/groups/net_group_test_support.h"
#include "tests/support/thread_cpu_clock.h"

namespace net_group_test {

namespace {

::NetConnection* coreOf(NetConnectionObject* nc) { return nc->connection(); }

std::size_t managersOn(::NetConnection* connection) {
  RTMFPInterface* rtmfp = connection->rtmfpInterface();
  struct Read {
    RTMFPInterface* rtmfp;
    std::size_t count = 0;
  } read{rtmfp};
  EXPECT_TRUE(rtmfp->callOnLoopThread(
      [](void* argument) {
        auto* r = static_cast<Read*>(argument);
        if (r->rtmfp->groupsController() != nullptr) r->count = r->rtmfp->groupsController()->managerCount();
      },
      &read));
  return read.count;
}

// A group event as the RTMFP side queues it for the group.
void queueEvent(::NetConnection* connection, NetGroupObject* g, std::int32_t kind, const char* code) {
  auto* record = new PostedEvent();
  record->kind = kind;
  record->group = g->coreGroup();
  record->code = code;
  connection->postRecord(record);
}

// Groups nothing holds, without a specifier.
[[gnu::noinline]] void makeUnheldGroups(GroupFixture& f, NetConnectionObject* nc, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) EXPECT_NE(f.construct(nc, atom::kNullString), nullptr);
}

// A group nothing holds, made in a frame of its own so that no pointer to
// it stays behind on the test's stack.
[[gnu::noinline]] void makeUnheldGroup(GroupFixture& f, NetConnectionObject* nc) {
  EXPECT_NE(f.construct(nc, f.s(kPostingGroup)), nullptr);
}

}  // namespace

TEST(NetGroupTest, ConstructionChecksTheConnection) {
  GroupFixture f;
  struct Case {
    NetConnectionObject* connection;
    const char* groupspec;
    std::int32_t id;
    const char* named;
  };
  auto check = [&](const Case& c) {
    EXPECT_EQ(f.thrownId([&] { f.construct(c.connection, f.spec(c.groupspec)); }), c.id) << c.id;
    if (c.named != nullptr) EXPECT_NE(f.lastMessage.find(c.named), std::string::npos) << f.lastMessage;
  };
  check({nullptr, kPostingGroup, 2007, "connection"});
  // Before any connection of the player connects.
  check({f.connection(), kPostingGroup, 2126, nullptr});
  NetConnectionObject* nullConnection = f.connection();
  f.call(nullConnection, "connect", {atom::kNullObject});
  // An "rtmp:" connection that is connected without the network.
  NetConnectionObject* rtmp = f.connection();
  f.attachIdleConnection(rtmp)->setConnectedFlag(true);
  ASSERT_TRUE(rtmp->get_connected());
  for (const Case& c : {Case{nullConnection, kPostingGroup, 2129, kPostingGroup},
                        Case{rtmp, kPostingGroup, 2129, kPostingGroup}, Case{rtmp, nullptr, 2129, "null"}}) {
    check(c);
  }
}

// Without a specifier nothing is joined and nothing is reported; the
// queries answer what an unjoined group answers.
TEST(NetGroupTest, NullSpecifierMakesAQuietUnjoinedGroup) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  f.heard.clear();
  NetGroupObject* g = f.group(nc, nullptr);
  f.listenGroup(g);
  for (int i = 0; i < 20; ++i) f.pass();
  EXPECT_TRUE(f.heard.empty()) << testing::PrintToString(f.heard);
  EXPECT_EQ(managersOn(coreOf(nc)), 0u);

  AS3Object* info = f.p.kept->keep(g->get_info());
  ASSERT_NE(info, nullptr);
  for (const char* name : {"postingSendDataBytesPerSecond", "postingSendControlBytesPerSecond",
                           "postingReceiveDataBytesPerSecond", "postingReceiveControlBytesPerSecond",
                           "routingSendBytesPerSecond", "routingReceiveBytesPerSecond",
                           "objectReplicationSendBytesPerSecond", "objectReplicationReceiveBytesPerSecond"}) {
    EXPECT_EQ(f.p.core->toNumber(f.get(info->toAtom(), name)), 0.0) << name;
  }
  EXPECT_TRUE(atom::isNull(f.call(g, "post", {f.s("m")}))) << "nothing to post in";
  EXPECT_EQ(f.text(f.call(g, "sendToNearest", {f.s("m"), f.s("00")})), "");
  EXPECT_EQ(f.text(f.get(g->toAtom(), "receiveMode")), "");
  EXPECT_EQ(f.text(f.get(g->toAtom(), "replicationStrategy")), "error");
  EXPECT_EQ(f.p.core->toNumber(f.get(g->toAtom(), "neighborCount")), 0.0);
}

// A specifier must begin with "G:" or "g:" to be joined; failures are
// reported on the connection (level "error") with the group.
TEST(NetGroupTest, TheSpecifierDecidesTheJoinReport) {
  struct Case {
    const char* groupspec;
    const char* code;
    const char* level;
    bool joined;
  } cases[] = {
      {kPostingGroup, "NetGroup.Connect.Success", "status", true},
      {"X:0100", "NetGroup.Connect.Failed", "error", false},
      {"G", "NetGroup.Connect.Failed", "error", false},
      // Passes the string check; the group layer itself refuses it.
      {"g:0100", "NetGroup.Connect.Failed", "error", false},
  };
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  f.watchConnectionGroups(nc);
  for (const Case& c : cases) {
    f.heard.clear();
    NetGroupObject* g = f.group(nc, c.groupspec);
    ASSERT_TRUE(f.passUntil(std::string("netStatus:") + c.code)) << c.groupspec << testing::PrintToString(f.heard);
    EXPECT_EQ(f.lastGroup, g->toAtom()) << c.groupspec;
    EXPECT_EQ(f.lastLevel, c.level) << c.groupspec;
    EXPECT_EQ(g->coreGroup()->joinedGroup() != nullptr, c.joined) << c.groupspec;
  }
}

TEST(NetGroupTest, ObjectRangesAreCheckedBeforeForwarding) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  NetGroupObject* g = f.group(nc, kPostingGroup);
  const double top = 9007199254740992.0;
  struct Case {
    const char* method;
    double start, end;
    std::int32_t id;
  } cases[] = {
      {"addHaveObjects", -1, 5, 2006},      {"addHaveObjects", 5, 1, 0},
      {"addWantObjects", 0, top, 0},        {"addWantObjects", 0, top + 2, 2006},
      {"removeHaveObjects", top + 2, 0, 2006}, {"removeWantObjects", NAN, NAN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.thrownId([&] {
      f.call(g, c.method, {f.p.core->doubleToAtom(c.start), f.p.core->doubleToAtom(c.end)});
    }),
              c.id)
        << c.method << " " << c.start << " " << c.end;
  }
}

// Close reports on the connection at once, again on a second close; events
// queued before it are dropped; one asked for by a handler of the group
// waits for the rest of the pass.
TEST(NetGroupTest, CloseReportsEachTimeAndDropsWhatWasQueued) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  NetGroupObject* g = f.group(nc, kPostingGroup);
  f.listenGroup(g);
  ASSERT_TRUE(f.passUntil("netStatus:NetGroup.Connect.Success"));
  ASSERT_EQ(managersOn(coreOf(nc)), 1u);

  // From a handler: nothing during it, the close follows the event.
  std::vector<std::string> duringHandler;
  f.onGroupEvent = [&](Atom) {
    f.call(g, "close");
    duringHandler = f.heard;
  };
  f.heard.clear();
  queueEvent(coreOf(nc), g, PostedEvent::kLocalCoverage, "NetGroup.LocalCoverage.Notify");
  f.pass();
  f.onGroupEvent = nullptr;
  EXPECT_EQ(duringHandler, std::vector<std::string>{"group:NetGroup.LocalCoverage.Notify"});
  EXPECT_EQ(f.heard, (std::vector<std::string>{"group:NetGroup.LocalCoverage.Notify",
                                               "netStatus:NetGroup.Connect.Closed"}));
  EXPECT_EQ(managersOn(coreOf(nc)), 0u) << "the group was left";

  // Queued before the close: never delivered. A second close reports again.
  f.heard.clear();
  queueEvent(coreOf(nc), g, PostedEvent::kNeighbor, "NetGroup.Neighbor.Connect");
  f.call(g, "close");
  for (int i = 0; i < 5; ++i) f.pass();
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetGroup.Connect.Closed"});
}

// Closing the connection ends each group it still has, with one report
// each; the groups' natives then raise 2154 and forwarding answers nothing.
TEST(NetGroupTest, ClosingTheConnectionEndsItsGroups) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  NetGroupObject* first = f.group(nc, kPostingGroup);
  NetGroupObject* second = f.group(nc, nullptr);
  ASSERT_TRUE(f.passUntil("netStatus:NetGroup.Connect.Success"));
  f.heard.clear();
  f.call(nc, "close");
  auto closedReports = [&] {
    std::int32_t n = 0;
    for (const std::string& line : f.heard) n += line == "netStatus:NetGroup.Connect.Closed";
    return n;
  };
  EXPECT_EQ(closedReports(), 2) << testing::PrintToString(f.heard);
  for (NetGroupObject* g : {first, second}) {
    EXPECT_EQ(g->coreGroup(), nullptr);
    EXPECT_EQ(f.thrownId([&] { g->get_info(); }), 2154);
    EXPECT_EQ(f.thrownId([&] { g->get_localCoverageFrom(); }), 2154);
    EXPECT_EQ(f.thrownId([&] { g->convertPeerIDToGroupAddress(f.str("00")); }), 2154);
    EXPECT_TRUE(atom::isNull(f.call(g, "post", {f.s("m")})));
  }
  for (int i = 0; i < 5; ++i) f.pass();
  EXPECT_EQ(closedReports(), 2);
}

// A connection listener that rejoins whenever a group closes: closing the
// connection ends the groups it had, and the ones made meanwhile do not
// keep the close going.
TEST(NetGroupTest, RejoiningOnEachCloseEndsTheConnectionClose) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  f.group(nc, kPostingGroup);
  ASSERT_TRUE(f.passUntil("netStatus:NetGroup.Connect.Success"));
  std::int32_t made = 0;
  auto* rejoin = f.function([&](Atom, std::int32_t argc, Atom* args) {
    const Atom info = argc > 0 ? f.get(args[0], "info") : atom::kUndefined;
    // Bounded so that the fault shows as a count, not a hang.
    if (f.text(f.get(info, "code")) == "NetGroup.Connect.Closed" && made < 100) {
      ++made;
      f.thrownId([&] { f.group(nc, kPostingGroup); });
    }
    return atom::kUndefined;
  });
  ASSERT_TRUE(nc->addEventListener(f.str("netStatus"), rejoin, false, 0, false));
  f.call(nc, "close");
  EXPECT_LE(made, 2);
  EXPECT_FALSE(nc->get_connected());
}

// Writing the message runs script (here the dynamic property writer) that
// closes the connection, which ends the group: each send answers as a group
// without a connection does, and nothing is sent.
TEST(NetGroupTest, AMessageWhoseWritingClosesTheConnection) {
  GroupFixture f;
  auto* encoding = static_cast<zemplar::ObjectEncodingClass*>(
      f.top->playerClass(zemplar::ObjectEncodingClass::kPlayerClassId));
  NetConnectionObject* nc = nullptr;
  AS3Object* writer = f.object();
  f.set(writer->toAtom(), "writeDynamicProperties", f.function([&](Atom, std::int32_t, Atom*) {
          if (nc != nullptr) f.call(nc, "close");
          return atom::kUndefined;
        })->toAtom());
  encoding->set_dynamicPropertyWriter(writer);
  struct Case {
    const char* method;
    const char* extra;
  } cases[] = {{"post", nullptr}, {"sendToNearest", "00"}, {"sendToNeighbor", "nextIncreasing"},
               {"writeRequestedObject", nullptr}};
  for (const Case& c : cases) {
    nc = nullptr;
    NetConnectionObject* connection = f.serverless();
    NetGroupObject* g = f.group(connection, kPostingGroup);
    ASSERT_TRUE(f.passUntil("netStatus:NetGroup.Connect.Success"));
    f.heard.clear();
    nc = connection;
    std::vector<Atom> args = {f.object()->toAtom()};
    if (c.extra != nullptr) args.push_back(f.s(c.extra));
    if (std::string(c.method) == "writeRequestedObject") args.insert(args.begin(), f.i(1));
    const Atom answer = f.call(g, c.method, args);
    nc = nullptr;
    EXPECT_FALSE(connection->get_connected()) << c.method;
    if (std::string(c.method) == "post") EXPECT_TRUE(atom::isNull(answer));
    else if (std::string(c.method) != "writeRequestedObject") EXPECT_EQ(f.text(answer), "") << c.method;
    EXPECT_EQ(g->coreGroup(), nullptr) << c.method;
  }
  encoding->set_dynamicPropertyWriter(nullptr);
}

// A group whose script object is collected without close leaves its group;
// the connection hears of it on its next pass, not while the collector
// runs, and the report carries no object any more.
TEST(NetGroupTest, ACollectedGroupIsReportedByTheNextPass) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  f.watchConnectionGroups(nc);
  makeUnheldGroup(f, nc);
  ASSERT_TRUE(f.passUntil("netStatus:NetGroup.Connect.Success"));
  ASSERT_EQ(managersOn(coreOf(nc)), 1u);
  f.heard.clear();
  for (int i = 0; i < 4; ++i) f.p.gc->collect(false);
  EXPECT_TRUE(f.heard.empty()) << "nothing is reported while the collector runs";
  f.pass();
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetGroup.Connect.Closed"});
  EXPECT_TRUE(atom::isNull(f.lastGroup)) << "the object is gone";
  EXPECT_EQ(managersOn(coreOf(nc)), 0u) << "the group was left";
  f.heard.clear();
  for (int i = 0; i < 5; ++i) f.pass();
  EXPECT_TRUE(f.heard.empty()) << "reported once";
}

// Many collected groups behind as many held ones are reported by one pass in
// time that grows with their number, not with its square: at 16 times the
// groups a square costs 256 times as long; the bound of 64 leaves linear work
// room for the noise of a loaded machine (the pass runs on this thread, whose
// processor time is what is measured).
TEST(NetGroupTest, ManyCollectedGroupsAreReportedInLinearTime) {
  auto passTime = [](std::int32_t n) {
    GroupFixture f;
    NetConnectionObject* nc = f.serverless();
    makeUnheldGroups(f, nc, n);
    AS3Object* held = f.object();
    for (std::int32_t i = 0; i < n; ++i)
      f.set(held->toAtom(), ("g" + std::to_string(i)).c_str(), f.construct(nc, atom::kNullString)->toAtom());
    for (int i = 0; i < 4; ++i) f.p.gc->collect(false);
    f.heard.clear();
    const double start = test_support::threadCpuSeconds();
    f.pass();
    const double seconds = test_support::threadCpuSeconds() - start;
    EXPECT_EQ(f.heard.size(), std::size_t(n));
    return seconds;
  };
  const double small = passTime(1000);
  const double large = passTime(16000);
  EXPECT_LT(large, small * 64) << small << " s for 1000, " << large << " s for 16000";
}

// A connection that is lost (its transport ends) reports each group's close
// before its own, while its script object still hears it.
TEST(NetGroupTest, ALostConnectionReportsItsGroupsFirst) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  NetGroupObject* g = f.group(nc, kPostingGroup);
  ASSERT_TRUE(f.passUntil("netStatus:NetGroup.Connect.Success"));
  f.heard.clear();
  coreOf(nc)->m_io->closeTransport(1, false);
  ASSERT_TRUE(f.passUntil("netStatus:NetConnection.Connect.Closed")) << testing::PrintToString(f.heard);
  EXPECT_EQ(f.heard, (std::vector<std::string>{"netStatus:NetGroup.Connect.Closed",
                                               "netStatus:NetConnection.Connect.Closed"}));
  EXPECT_EQ(f.thrownId([&] { g->get_info(); }), 2154);
}

}  // namespace net_group_test
