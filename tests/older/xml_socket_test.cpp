// The older model's XML socket (native table 400) over loopback: objects
// with native onConnect, onData and onClose, the socket decision held by the
// test's security services and answered when the test says, the player's
// sockets polled as its services poll them, and the connect deadline on a
// virtual clock. Also the natives called on other native objects, and
// objects that die in the collector while their connect is pending.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "older/older_model.h"
#include "net/transport/socket/xml_script_socket.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/security_decisions.h"
#include "tests/net/transport/socket/loopback_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace xml_socket_test {

using net_test::Descriptor;
using net_test::LoopbackListener;
using player_test::CallLog;
using player_test::FakePlayer;

// Booleans, undefined and strings as text.
std::string atomText(const ScriptAtom& a) {
  if (a.kind() == ScriptAtom::kBoolean) return a.booleanValue() ? "true" : "false";
  if (a.isUndefined()) return "undefined";
  return script_core_test::atomText(a);
}

class SiteContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return "http://127.0.0.1/app/main.swf"; }
  const char* effectiveURL() const override { return "http://127.0.0.1/app/main.swf"; }
  int swfVersion() const override { return version; }
  int version = 8;
};

// Holds every socket decision until the test answers it.
class HeldDecisions final : public PlayerSecurityServices {
 public:
  void askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) override {
    targets.push_back(request->m_targetURL);
    kinds.push_back(request->m_kind);
    if (immediate) return request->complete(true);
    held.push_back(std::move(request));
  }
  bool isAcceptedLocalURL(const char*) override { return false; }
  // Set: every decision is allowed at once, inside the connect call.
  bool immediate = false;
  void answer(bool allowed) {
    auto pending = std::move(held);
    held.clear();
    for (auto& request : pending) request->complete(allowed);
  }
  std::vector<std::unique_ptr<SecurityCallbackData>> held;
  std::vector<std::string> targets;
  std::vector<std::int32_t> kinds;
};

// What the objects' native handlers heard, as "name" or "name:argument".
std::vector<std::string>* g_heard = nullptr;

void hearHandler(NativeCallInfo& call) {
  static constexpr const char* kNames[] = {"onConnect", "onData", "onClose"};
  std::string line = kNames[call.methodIndex];
  if (call.argc > 0) line += ":" + atomText(call.argv[0]);
  g_heard->push_back(line);
}

// A port value whose valueOf connects the object again (to the same port)
// before the outer connect goes on; it keeps the socket that connect made.
struct Reconnect {
  ScriptObjectBase* target = nullptr;
  std::int32_t port = 0;
  XMLScriptSocket* first = nullptr;
};
Reconnect g_reconnect;

void reconnectingValueOf(NativeCallInfo& call) {
  CorePlayer& player = *call.player->corePlayer();
  ScriptObjectBase* o = g_reconnect.target;
  ScriptAtom host, port;
  host.setString(player, "127.0.0.1", 8);
  port.setInt(g_reconnect.port, player);
  player.pushScriptArgument(port);
  player.pushScriptArgument(host);
  static_cast<void>(player.callFunctionByName(o, nullptr, "connect", 2));
  static_cast<void>(player.stack().pop());
  if (o->m_nativeKind == kKindXmlSocket) g_reconnect.first = static_cast<XMLScriptSocket*>(o->nativeData());
  call.result = port;
}

// Counts the entries into the player: a dying object's socket must not
// enter it from inside the collector.
class EntryCountingPlayer final : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  void enterPlayerHook() override { ++entries; }
  int entries = 0;
};

// A listener whose accept queue is full: a connect to it goes unanswered
// and its connect thread blocks in the kernel until the socket is closed.
struct FullListener {
  Descriptor listening{::socket(AF_INET, SOCK_STREAM, 0)};
  std::vector<std::unique_ptr<Descriptor>> queued;
  std::uint16_t port = 0;
  FullListener() {
    const sockaddr_in any = net_test::loopbackV4(0);
    if (::bind(listening.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return;
    if (::listen(listening.fd, 0) != 0) return;
    port = net_test::boundPort(listening.fd);
    for (int i = 0; i < 2; ++i) {
      auto fd = std::make_unique<Descriptor>(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
      const sockaddr_in target = net_test::loopbackV4(port);
      static_cast<void>(::connect(fd->fd, reinterpret_cast<const sockaddr*>(&target), sizeof target));
      queued.push_back(std::move(fd));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

// Native data of another native class: counts its destructor's runs.
struct ForeignData {
  int* destroyed;
};
void destroyForeignData(ScriptObjectBase*, void* data) {
  auto* foreign = static_cast<ForeignData*>(data);
  ++*foreign->destroyed;
  delete foreign;
}

class XmlSocketTest : public ::testing::Test {
 protected:
  XmlSocketTest() : player(new EntryCountingPlayer(async, fx.gc, log, &model)) {
    g_heard = &heard;
    player->setCurrentSecurityContext(&context);
    player->attachSecurityServices(&decisions);
  }
  ~XmlSocketTest() override {
    async.closeAll();
    for (int i = 0; i < 200 && async.operationCount() > 0; ++i) {
      async.cleanup(nullptr);
      if (async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    deletePlayer();
    g_heard = nullptr;
  }
  void deletePlayer() {
    if (player == nullptr) return;
    player->attachSecurityServices(nullptr);
    player->setCurrentSecurityContext(nullptr);
    delete player;
    player = nullptr;
  }

  void setMember(ScriptObjectBase* o, const char* name, const ScriptAtom& v) {
    o->setMember(player->names().constant(name), v, 0);
  }
  // An XML socket object: the table's natives as connect, send and close,
  // and native event handlers.
  ScriptObjectBase* newSocketObject() {
    ScriptObjectBase* o = player->newScriptObject(nullptr);
    o->incrementRef();
    kept.push_back(o);
    giveSocketMembers(o);
    return o;
  }
  void giveSocketMembers(ScriptObjectBase* o) {
    o->setSecurityContext(&context);
    const char* natives[] = {"connect", "send", "close"};
    for (std::int32_t i = 0; i < 3; ++i) {
      ScriptAtom f;
      f.setObject(model.nativeFunction(*player, kXmlSocketNativeTable, i));
      setMember(o, natives[i], f);
    }
    const char* handlers[] = {"onConnect", "onData", "onClose"};
    for (std::int32_t i = 0; i < 3; ++i) {
      ScriptObjectBase* h = player->newScriptObject(nullptr);
      h->setNativeFunction(&hearHandler, i);
      ScriptAtom f;
      f.setObject(h);
      setMember(o, handlers[i], f);
    }
  }
  ScriptAtom text(const char* s) {
    ScriptAtom a;
    a.setString(*player, s, 8);
    return a;
  }
  ScriptAtom number(std::int32_t n) {
    ScriptAtom a;
    a.setInt(n, *player);
    return a;
  }
  ScriptAtom call(ScriptObjectBase* o, const char* method, std::vector<ScriptAtom> args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) player->pushScriptArgument(*it);
    static_cast<void>(player->callFunctionByName(o, nullptr, method, std::int32_t(args.size())));
    return player->stack().pop();
  }
  bool connect(ScriptObjectBase* o, std::int32_t port) {
    return atomText(call(o, "connect", {text("127.0.0.1"), number(port)})) == "true";
  }
  SocketRecord* recordOf(ScriptObjectBase* o) {
    XmlSocketRecords* records = XmlSocketRecords::find(*player);
    return records != nullptr ? records->recordOf(o) : nullptr;
  }
  void sweep() { XmlSocketRecords::of(*player).sweep(); }
  // Polls the player's sockets until the condition holds or two seconds of
  // real time went by.
  template <typename Condition>
  void pollUntil(Condition&& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done() && net_test::millisecondsSince(start) < 2000) {
      serviceSockets(async, player);
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void pollFor(int ms) {
    const auto start = std::chrono::steady_clock::now();
    while (net_test::millisecondsSince(start) < ms) {
      serviceSockets(async, player);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  static bool sendAll(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  static std::string receive(int fd, std::size_t n) {
    std::string out(n, '\0');
    const ssize_t got = ::recv(fd, out.data(), n, MSG_WAITALL);
    out.resize(got > 0 ? std::size_t(got) : 0);
    return out;
  }
  // Connects to the listener and answers the decision: the peer's end.
  int connectAccepted(ScriptObjectBase* o, LoopbackListener& listener) {
    EXPECT_TRUE(connect(o, listener.port));
    decisions.answer(true);
    const int fd = listener.accept();
    pollUntil([&] { return !heard.empty(); });
    return fd;
  }

  // Connects an object the test holds one reference to, answers the
  // decision and gives the socket, its connect still pending (not polled).
  XMLScriptSocket* pendingSocket(ScriptObjectBase* o, std::uint16_t port) {
    o->incrementRef();
    giveSocketMembers(o);
    EXPECT_TRUE(connect(o, port));
    decisions.answer(true);
    EXPECT_EQ(o->m_nativeKind, kKindXmlSocket);
    auto* socket = static_cast<XMLScriptSocket*>(o->nativeData());
    EXPECT_NE(socket, nullptr);
    if (socket != nullptr) {
      EXPECT_EQ(socket->state(), NetSocket::kConnectingByHost);
    }
    return socket;
  }
  // Waits (real time) until the socket's connect thread is done.
  static bool waitIdle(XMLScriptSocket& socket) {
    const auto start = std::chrono::steady_clock::now();
    while (!socket.isIdle() && net_test::millisecondsSince(start) < 2000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return socket.isIdle();
  }

  VirtualClock clock{5000000};
  ScopedHostClock useClock{clock};
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  EntryCountingPlayer* player;
  SiteContext context;
  HeldDecisions decisions;
  std::vector<std::string> heard;
  std::vector<ScriptObjectBase*> kept;
};

TEST_F(XmlSocketTest, TimeoutMemberSetsTheDeadline) {
  struct Case {
    const char* name;
    bool hasMember;
    std::int32_t timeout;
    std::uint32_t expectedMs;
  };
  const Case cases[] = {
      {"absent", false, 0, 20000},     {"below_floor", true, 100, 250},
      {"inside", true, 3000, 3000},    {"above_ceiling", true, 10000000, 600000},
      {"negative_is_huge", true, -1, 600000},
  };
  for (const Case& c : cases) {
    ScriptObjectBase* o = newSocketObject();
    if (c.hasMember) setMember(o, "timeout", number(c.timeout));
    ASSERT_TRUE(connect(o, 1024)) << c.name;
    SocketRecord* record = recordOf(o);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->m_deadline - std::uint32_t(getMillisecondClock()), c.expectedMs) << c.name;
  }
}

TEST_F(XmlSocketTest, ConnectArgumentsAndDecisionKinds) {
  ScriptObjectBase* o = newSocketObject();
  // A null host is the domain of the content's own URL.
  ASSERT_TRUE(atomText(call(o, "connect", {ScriptAtom::null(), number(1023)})) == "true");
  ASSERT_TRUE(connect(o, 1024));
  EXPECT_EQ(decisions.targets, (std::vector<std::string>{"xmlsocket://127.0.0.1:1023", "xmlsocket://127.0.0.1:1024"}));
  EXPECT_EQ(decisions.kinds, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(o->m_nativeKind, kKindXmlSocketDecision);

  // Refusals that ask nothing: ports out of range, no security context; a
  // call without exactly two arguments does nothing at all.
  ScriptObjectBase* other = newSocketObject();
  for (std::int32_t port : {65536, -1})
    EXPECT_EQ(atomText(call(other, "connect", {text("127.0.0.1"), number(port)})), "false") << port;
  EXPECT_EQ(atomText(call(other, "connect", {text("127.0.0.1")})), "undefined");
  other->setSecurityContext(nullptr);
  EXPECT_EQ(atomText(call(other, "connect", {text("127.0.0.1"), number(1024)})), "false");
  EXPECT_EQ(decisions.targets.size(), 2u);
  EXPECT_EQ(recordOf(other), nullptr);
}

TEST_F(XmlSocketTest, RefusedConnectionIsReportedAtTheDeadline) {
  ScriptObjectBase* o = newSocketObject();
  setMember(o, "timeout", number(3000));
  ASSERT_TRUE(connect(o, net_test::refusedPort()));
  decisions.answer(true);
  EXPECT_EQ(o->m_nativeKind, kKindXmlSocket);
  pollUntil([&] { return recordOf(o) != nullptr && recordOf(o)->m_failureSeen; });
  ASSERT_TRUE(recordOf(o)->m_failureSeen);
  EXPECT_TRUE(heard.empty());
  clock.advanceMilliseconds(3000);
  sweep();
  EXPECT_TRUE(heard.empty()) << "not before the deadline has passed";
  clock.advanceMilliseconds(1);
  sweep();
  EXPECT_EQ(heard, std::vector<std::string>{"onConnect:false"});
  EXPECT_EQ(recordOf(o), nullptr);
  sweep();
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(XmlSocketTest, PolicyRefusalAndUnansweredDecisionFailAtTheDeadline) {
  ScriptObjectBase* refused = newSocketObject();
  ScriptObjectBase* waiting = newSocketObject();
  ASSERT_TRUE(connect(refused, 1024));
  decisions.answer(false);
  ASSERT_TRUE(connect(waiting, 1025));
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(refused->m_nativeKind, 0);
  clock.advanceMilliseconds(20001);
  sweep();
  EXPECT_EQ(heard, (std::vector<std::string>{"onConnect:false", "onConnect:false"}));
  // The late answer of the cancelled decision opens nothing.
  decisions.answer(true);
  EXPECT_EQ(waiting->m_nativeKind, 0);
  EXPECT_EQ(async.operationCount(), 0u);
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(XmlSocketTest, SuccessAtOnceThenMessagesBothWaysAndPeerClose) {
  LoopbackListener listener;
  ScriptObjectBase* o = newSocketObject();
  Descriptor peer(connectAccepted(o, listener));
  ASSERT_NE(peer.fd, -1);
  ASSERT_EQ(heard, std::vector<std::string>{"onConnect:true"});
  EXPECT_EQ(recordOf(o), nullptr);

  call(o, "send", {text("x"), number(5)});
  EXPECT_EQ(receive(peer.fd, 3), std::string("x5\0", 3));

  ASSERT_TRUE(sendAll(peer.fd, std::string("a\0bc", 4)));
  pollUntil([&] { return heard.size() >= 2; });
  ASSERT_TRUE(sendAll(peer.fd, std::string("d\0", 2)));
  pollUntil([&] { return heard.size() >= 3; });
  // An empty message between two zero bytes.
  ASSERT_TRUE(sendAll(peer.fd, std::string("\0", 1)));
  pollUntil([&] { return heard.size() >= 4; });
  peer.reset();
  pollUntil([&] { return heard.size() >= 5; });
  pollFor(50);
  EXPECT_EQ(heard, (std::vector<std::string>{"onConnect:true", "onData:a", "onData:bcd", "onData:", "onClose"}));
}

TEST_F(XmlSocketTest, CloseGivesNoOnCloseAndDetachesTheSocket) {
  LoopbackListener listener;
  ScriptObjectBase* o = newSocketObject();
  Descriptor peer(connectAccepted(o, listener));
  ASSERT_EQ(heard, std::vector<std::string>{"onConnect:true"});
  call(o, "close", {});
  EXPECT_EQ(o->m_nativeKind, 0);
  EXPECT_EQ(o->nativeData(), nullptr);
  EXPECT_EQ(receive(peer.fd, 1), "") << "the peer sees the end";
  pollFor(50);
  EXPECT_EQ(heard, std::vector<std::string>{"onConnect:true"});
  // Sending without a socket does nothing.
  call(o, "send", {text("late")});
  async.cleanup(nullptr);
  EXPECT_EQ(async.operationCount(), 0u);
}

TEST_F(XmlSocketTest, SendBeforeTheConnectionStandsSendsNothing) {
  LoopbackListener listener;
  ScriptObjectBase* o = newSocketObject();
  ASSERT_TRUE(connect(o, listener.port));
  call(o, "send", {text("early")});
  decisions.answer(true);
  Descriptor peer(listener.accept());
  pollUntil([&] { return !heard.empty(); });
  call(o, "send", {text("late")});
  EXPECT_EQ(receive(peer.fd, 5), std::string("late\0", 5));
}

// The natives attach a socket only to an object that carries no other
// native data: an Array, a Date or another class's object is refused as a
// wrong receiver (the call does nothing, undefined), and keeps its kind and
// native data, whose own destructor runs when the object dies.
TEST_F(XmlSocketTest, OtherNativeObjectsAreRefusedAndKeepTheirData) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool hasData;
    bool isArray;
  };
  const Case cases[] = {
      {"array", ScriptObjectBase::kKindArray, false, true},
      {"date", ScriptObjectBase::kKindDate, false, false},
      {"stream_object", 16, true, false},
      {"plain_kind_with_data", 0, true, false},
  };
  for (const Case& c : cases) {
    ScriptObjectBase* o = c.isArray ? player->newArrayObject() : player->newScriptObject(nullptr);
    o->incrementRef();
    giveSocketMembers(o);
    int destroyed = 0;
    ForeignData* data = c.hasData ? new ForeignData{&destroyed} : nullptr;
    o->m_nativeKind = c.kind;
    if (c.kind == ScriptObjectBase::kKindDate) o->setDateValue(86400000.0);
    if (data != nullptr) o->setNativeData(data, &destroyForeignData);

    EXPECT_EQ(atomText(call(o, "connect", {text("127.0.0.1"), number(1024)})), "undefined") << c.name;
    call(o, "send", {text("x")});
    call(o, "close", {});
    EXPECT_EQ(o->m_nativeKind, c.kind) << c.name;
    EXPECT_EQ(o->nativeData(), static_cast<void*>(data)) << c.name;
    EXPECT_EQ(recordOf(o), nullptr) << c.name;
    double time = 0;
    if (c.kind == ScriptObjectBase::kKindDate) {
      EXPECT_TRUE(o->dateValue(time) && time == 86400000.0) << c.name;
    }

    o->decrementRef();
    fx.gc->reap(false);
    EXPECT_EQ(destroyed, c.hasData ? 1 : 0) << c.name << ": its own data goes with it, once";
  }
  EXPECT_TRUE(decisions.targets.empty()) << "no connection was asked for";
  EXPECT_EQ(async.operationCount(), 0u);

  // A plain object, and one that already carries its socket, are sockets.
  LoopbackListener listener;
  ScriptObjectBase* o = newSocketObject();
  Descriptor peer(connectAccepted(o, listener));
  ASSERT_EQ(heard, std::vector<std::string>{"onConnect:true"});
  ASSERT_EQ(o->m_nativeKind, kKindXmlSocket);
  EXPECT_TRUE(connect(o, listener.port));
  EXPECT_EQ(o->m_nativeKind, kKindXmlSocketDecision);
}

// The player closes (its connect records go) while a connect is still
// blocked in the kernel; the object then dies in a full collection. Its
// socket closes without entering the player from inside the collector, the
// blocked connect is released, and the socket ends without a report.
TEST_F(XmlSocketTest, ObjectDyingInACollectionEndsItsPendingConnectQuietly) {
  FullListener full;
  ASSERT_NE(full.port, 0);
  ScriptObjectBase* o = player->newScriptObject(nullptr);
  XMLScriptSocket* socket = pendingSocket(o, full.port);
  ASSERT_NE(socket, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(socket->isIdle()) << "the connect was expected to block";

  player->close();
  o->decrementRef();
  const int entriesBefore = player->entries;
  fx.gc->collect(false);
  EXPECT_EQ(player->entries, entriesBefore) << "the collector entered the player";
  EXPECT_EQ(socket->object(), nullptr) << "the object died";
  EXPECT_EQ(socket->state(), NetSocket::kClosed);
  EXPECT_TRUE(socket->m_closed.load());
  EXPECT_TRUE(waitIdle(*socket)) << "closing released the blocked connect";

  // The attempt's late end reports nothing, and the manager deletes it.
  pollFor(20);
  async.cleanup(nullptr);
  EXPECT_EQ(async.operationCount(), 0u);
  EXPECT_TRUE(heard.empty());
}

// An object that outlives its player, its connect still pending: when it
// dies in a collection, its socket must not reach for the deleted player.
TEST_F(XmlSocketTest, ObjectDyingAfterItsPlayerLeavesThePlayerAlone) {
  LoopbackListener listener;
  ScriptObjectBase* o = player->newScriptObject(nullptr);
  XMLScriptSocket* socket = pendingSocket(o, listener.port);
  ASSERT_NE(socket, nullptr);
  // The connect thread is done; its result waits for a poll that never comes.
  ASSERT_TRUE(waitIdle(*socket));
  deletePlayer();
  o->decrementRef();
  fx.gc->collect(false);
  EXPECT_EQ(socket->object(), nullptr) << "the object died";
  EXPECT_EQ(socket->state(), NetSocket::kClosed);
  async.cleanup(nullptr);
  EXPECT_EQ(async.operationCount(), 0u);
  EXPECT_TRUE(heard.empty());
}

// Converting connect's port may run script that connects the same object
// again. The socket that inner connect opened is replaced by the outer one:
// it must let go of the object, or its data (and, once the object dies, its
// callbacks into freed memory) would still reach it.
TEST_F(XmlSocketTest, ASocketReplacedWhileConnectConvertsItsPortLetsGoOfTheObject) {
  LoopbackListener listener;
  decisions.immediate = true;
  ScriptObjectBase* o = newSocketObject();
  g_reconnect = {o, listener.port, nullptr};
  ScriptObjectBase* port = player->newScriptObject(nullptr);
  port->incrementRef();
  kept.push_back(port);
  ScriptObjectBase* valueOf = player->newScriptObject(nullptr);
  valueOf->setNativeFunction(&reconnectingValueOf, 0);
  ScriptAtom f;
  f.setObject(valueOf);
  setMember(port, "valueOf", f);
  ScriptAtom portValue;
  portValue.setObject(port);

  ASSERT_EQ(atomText(call(o, "connect", {text("127.0.0.1"), portValue})), "true");
  XMLScriptSocket* first = g_reconnect.first;
  g_reconnect = {};
  ASSERT_NE(first, nullptr) << "the inner connect opened a socket";
  ASSERT_EQ(o->m_nativeKind, kKindXmlSocket);
  auto* second = static_cast<XMLScriptSocket*>(o->nativeData());
  ASSERT_NE(second, first);
  EXPECT_EQ(second->object(), o);
  EXPECT_EQ(first->object(), nullptr) << "the replaced socket still names the object";

  // Both peers send a message: only the object's own socket delivers it.
  const int a = listener.accept();
  const int b = listener.accept();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  pollUntil([&] { return !heard.empty(); });
  ASSERT_TRUE(sendAll(a, std::string("x", 2)));
  ASSERT_TRUE(sendAll(b, std::string("x", 2)));
  pollFor(100);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "onData:x"), 1) << ::testing::PrintToString(heard);
  ::close(a);
  ::close(b);
}

}  // namespace xml_socket_test
