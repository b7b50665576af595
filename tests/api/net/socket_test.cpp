// Tests of sprax.net.Socket, XMLSocket and SecureSocket over loopback: the
// security decision held by the test's security services and answered when
// the test says, the player's sockets polled as its services poll them, and
// the time-out timer on a virtual clock.
#include "api/net/socket_object.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/events/event_object.h"
#include "api/events/timer.h"
#include "api/net/byte_array_object.h"
#include "net/transport/socket/platform_socket.h"
#include "platform/host/clock.h"
#include "player/core/interval_manager.h"
#include "player/core/security_decisions.h"
#include "tests/api/events/events_test_support.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

using namespace zemplar;
using net_test::Descriptor;
using net_test::LoopbackListener;

// Both constants are passed to playerClass(), and newXMLSocket() casts what it builds with a
// static_cast, so a number that names another class would go unnoticed by the compiler and give a
// pointer of the wrong type.
constexpr std::uint32_t kXMLSocketClass = 358;
constexpr std::uint32_t kSecureSocketClass = 394;

class TestContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return sandbox; }
  const char* url() const override { return "http://127.0.0.1/app/main.swf"; }
  const char* effectiveURL() const override { return "http://127.0.0.1/app/main.swf"; }
  // Mutable so that one test can connect from several kinds of content in turn; it has to be set
  // before the connect it is meant for.
  int sandbox = kRemote;
};

// Holds every socket decision until the test answers it.
class HeldDecisions final : public PlayerSecurityServices {
 public:
  // Takes over the request and leaves it pending. The target is noted first, because the move on
  // the next line empties the pointer it is read through.
  void askPolicyFiles(std::unique_ptr<SecurityCallbackData> request) override {
    targets.push_back(request->m_targetURL);
    held.push_back(std::move(request));
  }
  bool isAcceptedLocalURL(const char*) override { return false; }
  void answer(bool allowed) {
    // The batch is moved out before any request completes. A completion that leads to another
    // connect then adds to an empty list instead of the one being walked, and that new request
    // waits for the next answer().
    auto pending = std::move(held);
    held.clear();
    for (auto& request : pending) request->complete(allowed);
  }
  std::vector<std::unique_ptr<SecurityCallbackData>> held;
  std::vector<std::string> targets;
};

// Each test runs script calls under TestContext and drives three things by hand: the security
// decision through decisions.answer(), socket traffic through pollUntil(), and the time-out
// through fireTimers(). What the listeners hear is collected as lines in events, which is shared
// by all sockets of the test, so tests that loop over cases clear it first.
class SocketTest : public ::testing::Test {
 protected:
  SocketTest() {
    f.player().attachSecurityServices(&decisions);
    auto* code = new (f.p.gc) PlayerCodeContext(nullptr, &context, f.top->ownCodeContext()->domainEnv());
    f.p.kept->keepPlain(code);
    // The frame makes this code context the running one for as long as it lives, so sockets made
    // and connected by the test body act for TestContext.
    running = std::make_unique<CodeContextFrame>(f.p.core, code);
  }
  ~SocketTest() override {
    // The frame is dropped before the sockets are closed and well before the player it was pushed
    // on is destroyed.
    running.reset();
    // The sockets go with the test: closed, and deleted once idle.
    f.async.closeAll();
    // Gives operations up to 200 rounds of 5 ms, about one second, to become idle; a stuck one
    // ends the wait rather than hanging the test.
    for (int i = 0; i < 200 && f.async.operationCount() > 0; ++i) {
      f.async.cleanup(nullptr);
      if (f.async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // decisions is declared after f and therefore destroyed before it, so the player must let go
    // of the pointer here.
    f.player().attachSecurityServices(nullptr);
  }

  SocketObject* newSocket() {
    ScriptObject* made = f.top->constructWithFormat<"">(f.top->playerClass(SocketObject::kPlayerClassId));
    return f.p.kept->keep(static_cast<SocketObject*>(made));
  }
  XMLSocketObject* newXMLSocket() {
    ScriptObject* made = f.top->constructWithFormat<"">(f.top->playerClass(kXMLSocketClass));
    return f.p.kept->keep(static_cast<XMLSocketObject*>(made));
  }
  // The receiver goes in as args[0] and is not counted: writeByte with one argument passes two
  // atoms and an argument count of 1.
  Atom call(ScriptObject* object, const char* method, std::vector<Atom> args = {}) {
    ScriptObject* closure = PlayerScriptObject::getMethodClosure(object, method);
    args.insert(args.begin(), object->toAtom());
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  Atom get(ScriptObject* o, const char* name) { return f.top->getPublicProperty(o->toAtom(), f.str(name)); }
  void set(ScriptObject* o, const char* name, Atom v) { f.top->setPublicProperty(o->toAtom(), f.str(name), v); }
  void connect(ScriptObject* socket, std::int32_t port) {
    static_cast<void>(call(socket, "connect", {f.str("127.0.0.1")->toAtom(), f.p.core->intToAtom(port)}));
  }
  // Records the events of the types on the object as "type" or
  // "type:detail" (the error id, the chunk size or the data).
  void record(EventDispatcherObject* source, std::initializer_list<const char*> types) {
    for (const char* type : types) {
      // The lambda keeps the bare pointer type, not a copy of the text, so callers must pass
      // strings that outlive the socket, as the literals used here do.
      f.add(source, type, f.listener(int(f.scripts.size()), [this, type](EventObject* event) {
        std::string line = type;
        if (std::string(type) == "ioError")
          line += ":" + f.text(f.p.core->atomToString(get(event, "errorID")));
        // The time-out's event carries the text of error 2048 (its id is 0).
        if (std::string(type) == "securityError") {
          const std::string text = f.text(f.p.core->atomToString(get(event, "text")));
          // Any other text is recorded in full, so an unexpected security error shows its message
          // in the failed comparison.
          line += text.find("#2048") != std::string::npos ? ":2048" : ":" + text;
        }
        if (std::string(type) == "socketData")
          line += ":" + f.text(f.p.core->atomToString(get(event, "bytesLoaded"))) + "/" +
                  f.text(f.p.core->atomToString(get(event, "bytesTotal")));
        if (std::string(type) == "data") line += ":" + f.text(f.p.core->atomToString(get(event, "data")));
        events.push_back(line);
      }));
    }
  }
  // Polls the player's sockets until the condition holds or two seconds
  // of real time went by.
  template <typename Condition>
  void pollUntil(Condition&& done) {
    // Real time is measured here because the virtual clock moves only in fireTimers(). Running out
    // of time is not reported, so callers must check the outcome themselves.
    const auto start = std::chrono::steady_clock::now();
    while (!done() && net_test::millisecondsSince(start) < 2000) {
      serviceSockets(f.async, &f.player());
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void fireTimers(std::uint64_t ms) {
    // The clock has to move first: fireIntervals() is then called with the new time in place, and
    // nothing else in the fixture advances it.
    clock.advanceMilliseconds(ms);
    f.player().intervals().fireIntervals();
  }
  static bool sendAll(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program. A partial send counts as failure.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  static std::string receive(int fd, std::size_t n) {
    std::string out(n, '\0');
    // MSG_WAITALL blocks until n bytes are in, the other end closes or an error occurs, so n
    // should not exceed what the socket is expected to send. A close gives a shorter string, an
    // error an empty one.
    const ssize_t got = ::recv(fd, out.data(), n, MSG_WAITALL);
    out.resize(got > 0 ? std::size_t(got) : 0);
    return out;
  }

  // Declaration order matters from here on: the virtual clock is installed before the fixture
  // builds its player and removed only after that player is gone.
  VirtualClock clock{5000000};
  ScopedHostClock useClock{clock};
  events_test::EventsFixture f;
  TestContext context;
  HeldDecisions decisions;
  std::unique_ptr<CodeContextFrame> running;
  std::vector<std::string> events;
};

TEST_F(SocketTest, WithoutAConnectionEveryStreamMemberThrows2002) {
  SocketObject* socket = newSocket();
  EXPECT_EQ(get(socket, "connected"), atom::kFalse);
  EXPECT_EQ(f.text(f.p.core->atomToString(get(socket, "endian"))), "bigEndian");
  EXPECT_EQ(f.p.core->toInt32(get(socket, "objectEncoding")), 3);
  for (const char* member : {"readByte", "flush", "readUTF"}) {
    auto thrown = f.thrownBy([&] { call(socket, member); });
    EXPECT_TRUE(thrown.thrown && thrown.id == 2002) << member;
  }
  auto thrown = f.thrownBy([&] { call(socket, "writeByte", {f.p.core->intToAtom(1)}); });
  EXPECT_EQ(thrown.id, 2002);
  thrown = f.thrownBy([&] { static_cast<void>(get(socket, "bytesAvailable")); });
  EXPECT_EQ(thrown.id, 2002);
  // The time-out has a floor.
  for (std::int32_t value : {100, 0}) {
    set(socket, "timeout", f.p.core->intToAtom(value));
    // Both 100 and 0 read back as 250, so a small value is raised, not refused, and 0 does not
    // switch the time-out off.
    EXPECT_EQ(f.p.core->toInt32(get(socket, "timeout")), 250);
  }
}

TEST_F(SocketTest, PortsOutOfRangeThrow2003BeforeAnyTraffic) {
  SocketObject* socket = newSocket();
  // The two values lie just outside the valid range at either end: 65535 is the highest port and 0
  // the lowest 16-bit value.
  for (std::int32_t port : {65536, -1}) {
    auto thrown = f.thrownBy([&] { connect(socket, port); });
    EXPECT_TRUE(thrown.thrown && thrown.id == 2003) << port;
  }
  // The port check comes before the security question and before any socket operation, so neither
  // list has grown.
  EXPECT_TRUE(decisions.targets.empty());
  EXPECT_EQ(f.async.operationCount(), 0u);
}

TEST_F(SocketTest, BytesBeforeTheDecisionAreDroppedThenEachChunkIsOneEvent) {
  LoopbackListener listener;
  SocketObject* socket = newSocket();
  record(socket, {"connect", "socketData", "close", "ioError"});
  connect(socket, listener.port);
  ASSERT_EQ(decisions.targets, std::vector<std::string>{"xmlsocket://127.0.0.1:" + std::to_string(listener.port)});
  // Once connect() was called a write no longer throws 2002, even with the decision still open.
  // That these bytes are dropped shows below, where the first four bytes the server receives are
  // "late".
  call(socket, "writeUTFBytes", {f.str("early")->toAtom()});
  decisions.answer(true);
  Descriptor peer(listener.accept());
  ASSERT_NE(peer.fd, -1);
  pollUntil([&] { return !events.empty(); });
  ASSERT_EQ(events, std::vector<std::string>{"connect"});
  EXPECT_EQ(get(socket, "connected"), atom::kTrue);
  call(socket, "writeUTFBytes", {f.str("late")->toAtom()});
  call(socket, "flush");
  EXPECT_EQ(receive(peer.fd, 4), "late");
  ASSERT_TRUE(sendAll(peer.fd, "abc"));
  // The first chunk's event is awaited before the second is sent; otherwise TCP could join them
  // and a single event of 8 bytes would arrive.
  pollUntil([&] { return events.size() >= 2; });
  ASSERT_TRUE(sendAll(peer.fd, "defgh"));
  pollUntil([&] { return events.size() >= 3; });
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "socketData:3/0", "socketData:5/0"}));
  // Each event counts only its own chunk, 3 and then 5, while the unread bytes add up to 8.
  EXPECT_EQ(f.p.core->toInt32(get(socket, "bytesAvailable")), 8);
  EXPECT_EQ(f.text(f.p.core->atomToString(call(socket, "readUTFBytes", {f.p.core->intToAtom(8)}))), "abcdefgh");
  peer.reset();
  pollUntil([&] { return events.size() >= 4; });
  EXPECT_EQ(events.back(), "close");
  EXPECT_EQ(get(socket, "connected"), atom::kFalse);
}

TEST_F(SocketTest, RefusalIsReportedWhenTheTimeOutFires) {
  struct Case {
    const char* name;
    int sandbox;
    std::int32_t playerVersion;
    std::string expected;
  };
  // The last two rows differ only in the player version: application content gets the ioError from
  // 668 on, and at 667 the same refusal is still a securityError.
  const Case cases[] = {
      {"remote_content", ScriptSecurityContext::kRemote, 670, "securityError:2048"},
      {"application_content", ScriptSecurityContext::kApplication, 668, "ioError:2031"},
      {"older_application_level", ScriptSecurityContext::kApplication, 667, "securityError:2048"},
  };
  for (const Case& c : cases) {
    events.clear();
    context.sandbox = c.sandbox;
    f.player().m_playerVersion = c.playerVersion;
    SocketObject* socket = newSocket();
    record(socket, {"connect", "ioError", "securityError"});
    connect(socket, net_test::refusedPort());
    decisions.answer(false);
    // The refusal alone reports nothing. At 19999 ms the list is still empty, and one more
    // millisecond completes the default time-out of 20000.
    fireTimers(19999);
    EXPECT_TRUE(events.empty()) << c.name;
    fireTimers(1);
    EXPECT_EQ(events, std::vector<std::string>{c.expected}) << c.name;
    EXPECT_EQ(call(socket, "didFailureOccur"), atom::kTrue) << c.name;
  }
}

TEST_F(SocketTest, ConnectionAfterTheTimeOutClosesSilently) {
  LoopbackListener listener;
  SocketObject* socket = newSocket();
  record(socket, {"connect", "ioError", "securityError"});
  connect(socket, listener.port);
  decisions.answer(true);
  Descriptor peer(listener.accept());
  // The connection stands, but no poll has seen it before the time-out.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // No pollUntil() may come before this point, since a poll would find the connection open and
  // deliver "connect" before the time-out.
  fireTimers(19999);
  fireTimers(1);
  EXPECT_EQ(events, std::vector<std::string>{"securityError:2048"});
  // Polling goes on until the socket has let go of its connection; the event count after it proves
  // that the late connection added no "connect" line.
  pollUntil([&] { return socket->currentCore() == nullptr; });
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(get(socket, "connected"), atom::kFalse);
  EXPECT_EQ(call(socket, "didFailureOccur"), atom::kTrue);
}

TEST_F(SocketTest, CloseWhileConnectingReportsTheFailureFirst) {
  LoopbackListener listener;
  SocketObject* socket = newSocket();
  record(socket, {"connect", "ioError", "close"});
  connect(socket, listener.port);
  decisions.answer(true);
  call(socket, "close");
  // "close" is recorded too, so the single line shows that closing an unfinished connection gives
  // only the failure. The polls below check that nothing follows later.
  EXPECT_EQ(events, std::vector<std::string>{"ioError:2031"});
  EXPECT_EQ(socket->currentCore(), nullptr);
  for (int i = 0; i < 20; ++i) serviceSockets(f.async, &f.player());
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(SocketTest, XMLSocketSplitsMessagesAtZeroBytes) {
  LoopbackListener listener;
  XMLSocketObject* xml = newXMLSocket();
  record(xml, {"connect", "data", "close"});
  EXPECT_EQ(get(xml, "connected"), atom::kFalse);
  connect(xml, listener.port);
  decisions.answer(true);
  Descriptor peer(listener.accept());
  pollUntil([&] { return !events.empty(); });
  ASSERT_EQ(events, std::vector<std::string>{"connect"});
  call(xml, "send", {f.str("a")->toAtom()});
  EXPECT_EQ(receive(peer.fd, 2), std::string("a\0", 2));
  // The lengths are given because the strings hold zero bytes. This send completes "a" and leaves
  // "bc" waiting, the next adds "d" and a zero to make "bcd", and the two lone zeros make two
  // empty messages.
  ASSERT_TRUE(sendAll(peer.fd, std::string("a\0bc", 4)));
  pollUntil([&] { return events.size() >= 2; });
  ASSERT_TRUE(sendAll(peer.fd, std::string("d\0", 2)));
  pollUntil([&] { return events.size() >= 3; });
  ASSERT_TRUE(sendAll(peer.fd, std::string("\0\0", 2)));
  pollUntil([&] { return events.size() >= 5; });
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "data:a", "data:bcd", "data:", "data:"}));
  auto thrown = f.thrownBy([&] { call(xml, "send", {atom::kNullObject}); });
  EXPECT_EQ(thrown.id, 1009);
}

// A listener of "close" or "ioError" that connects again keeps the new
// connection: only the connection the event belonged to closes after it.
TEST_F(SocketTest, AConnectionStartedByACloseOrIOErrorListenerStays) {
  LoopbackListener listener;
  for (const bool xml : {false, true}) {
    for (const char* trigger : {"close", "ioError"}) {
      const std::string name = std::string(xml ? "XMLSocket " : "Socket ") + trigger;
      events.clear();
      EventDispatcherObject* socket = xml ? static_cast<EventDispatcherObject*>(newXMLSocket()) : newSocket();
      // These listeners are added before the reconnecting one, so the trigger is meant to be in
      // events before the new connection's "connect".
      record(socket, {"connect", "close", "ioError"});
      bool reconnected = false;
      f.add(socket, trigger, f.listener(int(f.scripts.size()), [&](EventObject*) {
        // The listener stays registered, so without this flag a later event of the same type, such
        // as one from the close at the end of the round, would connect yet again.
        if (reconnected) return;
        reconnected = true;
        connect(socket, listener.port);
      }));
      Descriptor first;
      if (std::string(trigger) == "close") {
        connect(socket, listener.port);
        decisions.answer(true);
        first.reset(listener.accept());
        // The connection must be reported open before the server drops it, so that the drop is
        // heard as "close" and not as a failed connect.
        pollUntil([&] { return !events.empty(); });
        first.reset();
      } else {
        connect(socket, net_test::refusedPort());
        decisions.answer(true);
      }
      pollUntil([&] { return reconnected; });
      ASSERT_TRUE(reconnected) << name;
      // The listener's connect queued a request of its own, which the earlier answer did not
      // cover; unanswered, it would never reach the server.
      decisions.answer(true);
      pollfd incoming{listener.socket.fd, POLLIN, 0};
      // Waiting at most two seconds for an incoming connection keeps accept() from blocking
      // forever when the new connection was lost; -1 then fails the check below.
      Descriptor second(::poll(&incoming, 1, 2000) == 1 ? listener.accept() : -1);
      EXPECT_NE(second.fd, -1) << name << ": the new connection never reached the server";
      // In the "close" rounds the first connection already left a "connect" line, so the wait asks
      // for it as the last of several: connect, close, connect.
      pollUntil([&] { return !events.empty() && events.back() == "connect" && events.size() > 1; });
      EXPECT_EQ(events.back(), "connect") << name;
      EXPECT_EQ(get(socket, "connected"), atom::kTrue) << name;
      call(socket, "close");
    }
  }
}

TEST_F(SocketTest, SecureSocketIsRefused) {
  ClassClosure* secure = f.top->playerClass(kSecureSocketClass);
  // isSupported is read from the class itself, since no instance can be made: the constructor
  // throws 2014.
  EXPECT_EQ(f.top->getPublicProperty(secure->toAtom(), f.str("isSupported")), atom::kFalse);
  auto thrown = f.thrownBy([&] { static_cast<void>(f.top->constructWithFormat<"">(secure)); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.id, 2014);
}

}  // namespace
