// Remote shared objects against a scripted server: the use request, updates
// that wait for their answer and for the send interval, and the server's
// events (changes, rejections, successes, handler calls, statuses, clears,
// removals) reported as SyncEvents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "tests/api/files/sharedobjects/shared_object_fixture.h"

namespace {

using namespace zemplar;
using shared_object_test::SharedObjectClassTest;
using Bytes = std::vector<std::uint8_t>;

// The server's side of one connection: what the objects queue, its clock
// and its encoding.
class ScriptedServer final : public SharedObjectConnection {
 public:
  struct Message {
    std::uint8_t type;
    Bytes body;
  };
  void queueMessage(std::uint8_t type, const std::uint8_t* body, std::uint32_t length) override {
    sent.push_back({type, Bytes(body, body + length)});
  }
  double now() override { return clock; }
  std::uint32_t objectEncoding() override { return encoding; }
  std::string uri() override { return address; }

  std::vector<Message> sent;
  std::string address = "rtmp://media.example.com/app";
  double clock = 0;
  std::uint32_t encoding = 0;
};

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
Bytes u32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes utf(const std::string& s) {
  Bytes out{std::uint8_t(s.size() >> 8), std::uint8_t(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
Bytes number(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  Bytes out{0};
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(std::uint8_t(bits >> shift));
  return out;
}
Bytes event(std::uint8_t kind, const Bytes& body) {
  Bytes out{kind};
  append(out, u32(std::uint32_t(body.size())));
  append(out, body);
  return out;
}
Bytes message(const std::string& name, const std::vector<Bytes>& events, std::uint32_t flags = 0) {
  Bytes out = utf(name);
  append(out, u32(7));
  append(out, u32(flags));
  append(out, u32(0));
  for (const Bytes& e : events) append(out, e);
  return out;
}
Bytes change(const std::string& name, const Bytes& value) {
  Bytes body = utf(name);
  append(body, value);
  return event(SharedObject::kChange, body);
}
Bytes names(std::uint8_t kind, const std::vector<std::string>& list) {
  Bytes body;
  for (const std::string& n : list) append(body, utf(n));
  return event(kind, body);
}
const Bytes kUseSuccess = event(SharedObject::kUseSuccess, {});

// The kinds and names of a queued message's events.
std::vector<std::string> eventsOf(const ScriptedServer::Message& m) {
  std::size_t at = m.type == SharedObject::kAmf3Message ? 1 : 0;
  at += 2 + (std::size_t(m.body[at]) << 8 | m.body[at + 1]) + 12;
  std::vector<std::string> out;
  while (at + 5 <= m.body.size()) {
    const std::uint8_t kind = m.body[at];
    const std::uint32_t size = std::uint32_t(m.body[at + 1]) << 24 | std::uint32_t(m.body[at + 2]) << 16 |
                               std::uint32_t(m.body[at + 3]) << 8 | m.body[at + 4];
    at += 5;
    std::string entry = std::to_string(kind);
    if (size >= 2) {
      const std::size_t length = std::size_t(m.body[at]) << 8 | m.body[at + 1];
      entry += " " + std::string(m.body.begin() + std::ptrdiff_t(at + 2), m.body.begin() + std::ptrdiff_t(at + 2 + length));
    }
    out.push_back(entry);
    at += size;
  }
  return out;
}

class SharedObjectSyncTest : public SharedObjectClassTest {
 protected:
  SharedObjectSyncTest() {
    connectionToken = f.p.kept->keep(f.top->objectClass()->newInstance())->toAtom();
    setSharedObjectConnectionResolver(f.player(), [this](Atom a) -> SharedObjectConnection* {
      return a == connectionToken ? &server : nullptr;
    });
  }

  SharedObjectObject* getRemote(const char* name, Atom persistence = atom::kFalse, bool secure = false) {
    const Atom made =
        call(classObject(), "getRemote", {s(name), s("rtmp://media.example.com/app"), persistence, atom::fromBoolean(secure)});
    return dynamic_cast<SharedObjectObject*>(atom::pointer<ScriptObject>(made));
  }
  // The server's side goes first: its objects let go of it, as those of a
  // closing connection do.
  ~SharedObjectSyncTest() override {
    if (f.player().m_sharedObjects != nullptr) manager().detachConnection(&server);
  }
  SharedObjectManager& manager() { return static_cast<SharedObjectManager&>(*f.player().m_sharedObjects); }
  // A connected object whose use the server has answered; the sync events
  // it gets from then on are recorded in syncs.
  SharedObjectObject* connected(const char* name) {
    SharedObjectObject* so = getRemote(name);
    call(so, "connect", {connectionToken});
    f.add(so, "sync", f.listener(1, [this](EventObject* e) { syncs.push_back(describe(get(e->toAtom(), "changeList"))); }));
    deliver(message(name, {kUseSuccess}));
    syncs.clear();
    server.sent.clear();
    return so;
  }
  void deliver(const Bytes& bytes, std::uint8_t type = SharedObject::kAmf0Message) {
    manager().onRemoteMessage(&server, type, bytes.data(), std::uint32_t(bytes.size()));
  }
  // "code name oldValue" of every entry, joined by ", ".
  std::string describe(Atom list) {
    std::string out;
    const std::uint32_t length = f.p.core->toUint32(get(list, "length"));
    for (std::uint32_t k = 0; k < length; ++k) {
      const Atom item = f.top->getPublicProperty(list, f.p.core->internString(f.p.core->intToString(std::int32_t(k))));
      if (!out.empty()) out += ", ";
      out += text(get(item, "code"));
      if (get(item, "name") != atom::kUndefined) out += " " + text(get(item, "name"));
      if (get(item, "oldValue") != atom::kUndefined) out += " " + text(get(item, "oldValue"));
    }
    return out;
  }
  void setProperty(SharedObjectObject* so, const char* name, Atom value) { call(so, "setProperty", {s(name), value}); }

  ScriptedServer server;
  Atom connectionToken = atom::kNullObject;
  std::vector<std::string> syncs;
};

TEST_F(SharedObjectSyncTest, OneRemoteObjectPerUriPersistenceAndSecureFlag) {
  SharedObjectObject* so = getRemote("room");
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(getRemote("room"), so);
  EXPECT_NE(getRemote("room", atom::kTrue), so);
  // A secure remote object is for content that came over HTTPS only.
  EXPECT_EQ(thrownId([&] { getRemote("room", atom::kFalse, true); }), 2134);
  EXPECT_NE(getLocal("room"), so);
  // Encoding follows the class default until a connection gives its own.
  EXPECT_EQ(get(so->toAtom(), "objectEncoding"), i(3));
  call(so, "connect", {connectionToken});
  EXPECT_EQ(get(so->toAtom(), "objectEncoding"), i(0));

  struct Case {
    const char* what;
    std::function<void()> body;
    std::int32_t id;
  };
  const Case cases[] = {
      {"encoding 3 on a remote object", [&] { set(so->toAtom(), "objectEncoding", i(3)); }, 1074},
      {"encoding 1", [&] { set(so->toAtom(), "objectEncoding", i(1)); }, 2008},
      {"no server URI", [&] { call(classObject(), "getRemote", {s("r"), atom::kNullString}); }, 2134},
      {"a URI of another protocol", [&] { call(classObject(), "getRemote", {s("r"), s("http://media.example.com/app")}); },
       2134},
      {"an unknown connection", [&] { call(so, "connect", {atom::kNullObject}); }, 2139},
  };
  for (const Case& c : cases) EXPECT_EQ(thrownId(c.body), c.id) << c.what;
}

TEST_F(SharedObjectSyncTest, ConnectWantsTheObjectsServer) {
  struct Case {
    const char* address;
    bool connects;
  };
  const Case cases[] = {
      {"rtmp://other.example.com/app", false},       {"rtmp://media.example.com:1936/app", false},
      {"rtmp://media.example.com/other", false},     {"rtmps://media.example.com/app", false},
      {"RTMP://Media.Example.COM:1935/app?x", true},
  };
  int serial = 0;
  for (const Case& c : cases) {
    server.address = c.address;
    server.sent.clear();
    SharedObjectObject* so = getRemote(("uri" + std::to_string(serial)).c_str());
    std::vector<std::string> statuses;
    f.add(so, "netStatus", f.listener(10 + serial++, [&](EventObject* e) {
      statuses.push_back(text(get(get(e->toAtom(), "info"), "code")));
    }));
    EXPECT_EQ(thrownId([&] { call(so, "connect", {connectionToken}); }), c.connects ? 0 : 2139) << c.address;
    EXPECT_EQ(server.sent.size(), c.connects ? 1u : 0u) << c.address;
    EXPECT_EQ(statuses, c.connects ? std::vector<std::string>{} : std::vector<std::string>{"SharedObject.UriMismatch"})
        << c.address;
  }
}

TEST_F(SharedObjectSyncTest, ConnectParametersFollowTheNameAndPersistenceMismatchesAreReported) {
  SharedObjectObject* so = getRemote("room", atom::kTrue);
  ASSERT_NE(so, nullptr);
  std::vector<std::string> statuses;
  f.add(so, "netStatus", f.listener(30, [&](EventObject* e) {
    statuses.push_back(text(get(get(e->toAtom(), "info"), "code")));
  }));
  // The same name and server, now also stored on the device: the same
  // object, and the mismatch reported.
  EXPECT_EQ(getRemote("room", s("/games")), so);
  EXPECT_EQ(statuses, std::vector<std::string>{"SharedObject.BadPersistence"});

  for (const bool withParameters : {true, false}) {
    server.sent.clear();
    call(so, "close");
    server.sent.clear();
    call(so, "connect", {connectionToken, withParameters ? s("pw=1") : atom::kNullString});
    ASSERT_EQ(server.sent.size(), 1u);
    const Bytes& body = server.sent[0].body;
    const std::string name(body.begin() + 2, body.begin() + 2 + (std::size_t(body[0]) << 8 | body[1]));
    EXPECT_EQ(name, withParameters ? "room?pw=1" : "room");
  }
}

TEST_F(SharedObjectSyncTest, UpdatesWaitForTheirAnswerAndTheSendInterval) {
  SharedObjectObject* so = getRemote("room");
  call(so, "connect", {connectionToken});
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(eventsOf(server.sent[0]), std::vector<std::string>{"1"});
  deliver(message("room", {kUseSuccess}));
  server.sent.clear();

  setProperty(so, "a", i(1));
  manager().serviceRemote();
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(server.sent[0].type, SharedObject::kAmf0Message);
  EXPECT_EQ(eventsOf(server.sent[0]), std::vector<std::string>{"3 a"});
  // One update in flight: the next waits for the answer.
  setProperty(so, "b", s("x"));
  set(get(so->toAtom(), "data"), "gone", atom::kNullObject);
  call(so, "setDirty", {s("gone")});
  manager().serviceRemote();
  EXPECT_EQ(server.sent.size(), 1u);
  deliver(message("room", {names(SharedObject::kSuccess, {"a"})}));
  manager().serviceRemote();
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(eventsOf(server.sent[1]), (std::vector<std::string>{"3 b", "10 gone"}));
  deliver(message("room", {names(SharedObject::kSuccess, {"b", "gone"})}));

  // One update a second: not before the interval has passed.
  f.top->setPublicProperty(so->toAtom(), f.str("fps"), f.p.core->doubleToAtom(1));
  server.clock = 5000;
  setProperty(so, "c", i(3));
  manager().serviceRemote();
  ASSERT_EQ(server.sent.size(), 3u);
  deliver(message("room", {names(SharedObject::kSuccess, {"c"})}));
  setProperty(so, "c", i(4));
  server.clock = 5999;
  manager().serviceRemote();
  EXPECT_EQ(server.sent.size(), 3u);
  server.clock = 6000;
  manager().serviceRemote();
  EXPECT_EQ(server.sent.size(), 4u);
  // Updates at 0 per second go only when flushed.
  deliver(message("room", {names(SharedObject::kSuccess, {"c"})}));
  f.top->setPublicProperty(so->toAtom(), f.str("fps"), f.p.core->doubleToAtom(0));
  setProperty(so, "c", i(5));
  server.clock = 100000;
  manager().serviceRemote();
  EXPECT_EQ(server.sent.size(), 4u);
  call(so, "flush");
  EXPECT_EQ(server.sent.size(), 5u);
}

TEST_F(SharedObjectSyncTest, CloseAndFpsSendWhatIsPending) {
  SharedObjectObject* so = connected("room");
  setProperty(so, "a", i(1));
  call(so, "close");
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(eventsOf(server.sent[0]), std::vector<std::string>{"3 a"});
  EXPECT_EQ(eventsOf(server.sent[1]), std::vector<std::string>{"2"});

  SharedObjectObject* other = connected("other");
  setProperty(other, "b", i(2));
  f.top->setPublicProperty(other->toAtom(), f.str("fps"), f.p.core->doubleToAtom(0));
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(eventsOf(server.sent[0]), std::vector<std::string>{"3 b"});

  // clear closes the object before its data goes.
  server.sent.clear();
  setProperty(other, "c", i(3));
  call(other, "clear");
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(eventsOf(server.sent[0]), std::vector<std::string>{"2"});
  EXPECT_EQ(get(get(other->toAtom(), "data"), "b"), atom::kUndefined);
  call(other, "send", {s("hello")});
  EXPECT_EQ(server.sent.size(), 1u);
}

// A close asked for by script a server message runs (a handler the server
// calls, a sync listener) waits for the dispatch to end: the rest of the
// message still reaches the object, and the manager's next pass sends the
// release. A connect to the same connection meanwhile takes it back.
TEST_F(SharedObjectSyncTest, AHandlerThatClosesTheObjectClosesItAfterTheDispatch) {
  SharedObjectObject* so = connected("room");
  ScriptObject* client = f.p.kept->keep(f.top->objectClass()->newInstance());
  bool reconnect = false;
  f.top->setPublicProperty(client->toAtom(), f.str("bye"), f.listener(5, [&](EventObject*) {
    call(so, "close");
    if (reconnect) call(so, "connect", {connectionToken});
    // The handler also lets go of everything it was given.
    set(so->toAtom(), "client", f.top->objectClass()->newInstance()->toAtom());
    set(so->toAtom(), "client", so->toAtom());
    f.p.gc->collect();
  })->toAtom());
  set(so->toAtom(), "client", client->toAtom());
  Bytes bye{2};
  append(bye, utf("bye"));
  deliver(message("room", {event(SharedObject::kSendMessage, bye), change("after", number(1))}));
  EXPECT_EQ(syncs, std::vector<std::string>{"change after"});
  EXPECT_EQ(get(get(so->toAtom(), "data"), "after"), i(1));
  EXPECT_TRUE(server.sent.empty());
  manager().serviceRemote();
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(eventsOf(server.sent[0]), std::vector<std::string>{"2"});
  EXPECT_EQ(so->record()->m_connection, nullptr);

  // Closed and connected again in the handler: nothing is released.
  SharedObjectObject* other = connected("other");
  set(other->toAtom(), "client", client->toAtom());
  so = other;
  reconnect = true;
  deliver(message("other", {event(SharedObject::kSendMessage, bye)}));
  manager().serviceRemote();
  EXPECT_TRUE(server.sent.empty());
  EXPECT_NE(other->record()->m_connection, nullptr);

  // A sync listener's close, with a change pending: the change goes, then
  // the release.
  f.add(other, "sync", f.listener(6, [&](EventObject*) {
    setProperty(other, "mine", i(7));
    call(other, "close");
  }));
  deliver(message("other", {change("theirs", number(2))}));
  EXPECT_TRUE(server.sent.empty());
  manager().serviceRemote();
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(eventsOf(server.sent[0]), std::vector<std::string>{"3 mine"});
  EXPECT_EQ(eventsOf(server.sent[1]), std::vector<std::string>{"2"});
}

// A handler a server's message calls that never returns is stopped by the
// script time limit, which the message arms (a virtual clock takes it
// there); the events after it still apply, and the limit is disarmed when
// the message is done. Such a handler used to run unarmed.
TEST_F(SharedObjectSyncTest, AHandlerThatNeverReturnsIsStoppedByTheTimeLimit) {
  VirtualClock clock{1000000000};
  const ScopedHostClock clockInstalled{clock};
  Toplevel* previous = DudCore::currentToplevel();
  DudCore::setCurrentCore(f.top);
  SharedObjectObject* so = connected("room");
  ScriptObject* client = f.p.kept->keep(f.top->objectClass()->newInstance());
  int seconds = 0;
  f.top->setPublicProperty(client->toAtom(), f.str("spin"), f.listener(5, [&](EventObject*) {
    // Bounded so that a limit that never comes fails the test instead of
    // hanging it.
    while (seconds < 60) {
      clock.advanceMilliseconds(1000);
      ++seconds;
      static_cast<void>(f.p.core->checkWatchdog());
      DudCore::stackCheck();
    }
  })->toAtom());
  set(so->toAtom(), "client", client->toAtom());
  Bytes spin{2};
  append(spin, utf("spin"));
  deliver(message("room", {event(SharedObject::kSendMessage, spin), change("after", number(1))}));
  DudCore::setCurrentCore(previous);
  EXPECT_EQ(seconds, 16) << "stopped just past the 15-second limit";
  EXPECT_EQ(get(get(so->toAtom(), "data"), "after"), i(1));
  EXPECT_FALSE(f.p.core->isWatchdogArmed());
}

// The player closing: each connected object sends what is pending, then its
// release, before the connections go.
TEST_F(SharedObjectSyncTest, ClosingThePlayerReleasesRemoteObjects) {
  SharedObjectObject* so = connected("room");
  setProperty(so, "left", i(1));
  static_cast<void>(getRemote("unused"));
  f.player().close();
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(eventsOf(server.sent[0]), std::vector<std::string>{"3 left"});
  EXPECT_EQ(eventsOf(server.sent[1]), std::vector<std::string>{"2"});
}

TEST_F(SharedObjectSyncTest, ServerEventsAgainstLocalMarks) {
  // A change of a property sent and not answered is a rejection carrying
  // the local value; the server's value wins, and the next update may go.
  {
    SharedObjectObject* so = connected("reject");
    setProperty(so, "a", i(1));
    manager().serviceRemote();
    deliver(message("reject", {change("a", number(5)), change("fresh", number(6))}));
    EXPECT_EQ(syncs, std::vector<std::string>{"reject a 1, change fresh"});
    EXPECT_EQ(get(get(so->toAtom(), "data"), "a"), i(5));
    setProperty(so, "b", i(2));
    manager().serviceRemote();
    EXPECT_EQ(server.sent.size(), 2u);
  }
  // Changes before the use is answered, in an earlier message or earlier
  // in the same one, are skipped.
  {
    SharedObjectObject* so = getRemote("early");
    call(so, "connect", {connectionToken});
    f.add(so, "sync", f.listener(2, [this](EventObject* e) { syncs.push_back(describe(get(e->toAtom(), "changeList"))); }));
    syncs.clear();
    deliver(message("early", {change("x", number(1))}));
    deliver(message("early", {change("y", number(2)), kUseSuccess, change("z", number(3))}));
    EXPECT_EQ(syncs, std::vector<std::string>{"change z"});
    EXPECT_EQ(get(get(so->toAtom(), "data"), "x"), atom::kUndefined);
    EXPECT_EQ(get(get(so->toAtom(), "data"), "y"), atom::kUndefined);
  }
  // A property changed again after it was sent stays marked: the success
  // of the first send leaves it for the next update.
  {
    SharedObjectObject* so = connected("again");
    setProperty(so, "a", i(1));
    manager().serviceRemote();
    setProperty(so, "a", i(2));
    deliver(message("again", {names(SharedObject::kSuccess, {"a"})}));
    EXPECT_EQ(syncs, std::vector<std::string>{});
    manager().serviceRemote();
    ASSERT_EQ(server.sent.size(), 2u);
    EXPECT_EQ(eventsOf(server.sent[1]), std::vector<std::string>{"3 a"});
  }
}

TEST_F(SharedObjectSyncTest, HandlersStatusesClearsAndRemovals) {
  SharedObjectObject* so = connected("room");
  std::vector<std::string> calls;
  ScriptObject* client = f.top->objectClass()->newInstance();
  for (const char* handler : {"hello", "flush"}) {
    f.top->setPublicProperty(client->toAtom(), f.str(handler), f.listener(3, [&, handler](EventObject*) {
      calls.push_back(handler);
    })->toAtom());
  }
  set(so->toAtom(), "client", client->toAtom());
  // The name is an AMF0 string like the arguments after it (the recording
  // handlers take none).
  Bytes hello{2};
  append(hello, utf("hello"));
  Bytes flush{2};
  append(flush, utf("flush"));
  deliver(message("room", {event(SharedObject::kSendMessage, flush), event(SharedObject::kSendMessage, hello)}));
  EXPECT_EQ(calls, std::vector<std::string>{"hello"});
  EXPECT_EQ(syncs, std::vector<std::string>{});
  // What the object sends is in the same form.
  server.sent.clear();
  call(so, "send", {s("hello"), i(1)});
  ASSERT_EQ(server.sent.size(), 1u);
  Bytes sentEvent{SharedObject::kSendMessage};
  append(sentEvent, u32(17));
  append(sentEvent, hello);
  append(sentEvent, number(1));
  EXPECT_EQ(Bytes(server.sent[0].body.end() - std::ptrdiff_t(sentEvent.size()), server.sent[0].body.end()), sentEvent);

  std::vector<std::string> statuses;
  f.add(so, "netStatus", f.listener(4, [&](EventObject* e) {
    const Atom info = get(e->toAtom(), "info");
    statuses.push_back(text(get(info, "code")) + " " + text(get(info, "level")));
  }));
  Bytes status = utf("SharedObject.BadPersistence");
  append(status, utf("error"));
  set(get(so->toAtom(), "data"), "kept", i(1));
  set(get(so->toAtom(), "data"), "other", i(2));
  deliver(message("room", {event(SharedObject::kStatus, status), names(SharedObject::kRemove, {"kept", "absent"})}));
  EXPECT_EQ(statuses, std::vector<std::string>{"SharedObject.BadPersistence error"});
  EXPECT_EQ(syncs, std::vector<std::string>{"delete kept"});
  EXPECT_EQ(get(get(so->toAtom(), "data"), "kept"), atom::kUndefined);
  deliver(message("room", {event(SharedObject::kClear, {})}));
  EXPECT_EQ(syncs.back(), "clear");
  EXPECT_EQ(get(get(so->toAtom(), "data"), "other"), atom::kUndefined);

  // Damaged events drop out; the ones after them still count.
  Bytes damaged = message("room", {event(SharedObject::kChange, {0, 9, 'x'}), change("ok", number(1))});
  deliver(damaged);
  EXPECT_EQ(syncs.back(), "change ok");
  damaged.resize(damaged.size() - 3);
  deliver(damaged);
  deliver(message("elsewhere", {change("ok", number(2))}));
  EXPECT_EQ(get(get(so->toAtom(), "data"), "ok"), i(1));

  // A persistent object of the same name on the same connection gets the
  // messages that carry its flags, and only those.
  SharedObjectObject* kept = getRemote("room", atom::kTrue);
  call(kept, "connect", {connectionToken});
  deliver(message("room", {kUseSuccess, change("ok", number(3))}, SharedObject::kPersistRemote));
  deliver(message("room", {change("ok", number(4))}));
  EXPECT_EQ(get(get(kept->toAtom(), "data"), "ok"), i(3));
  EXPECT_EQ(get(get(so->toAtom(), "data"), "ok"), i(4));
}

TEST_F(SharedObjectSyncTest, Amf3ConnectionsSendAndReadMarkedValues) {
  server.encoding = 3;
  SharedObjectObject* so = connected("room");
  setProperty(so, "a", i(1));
  manager().serviceRemote();
  ASSERT_EQ(server.sent.size(), 1u);
  const ScriptedServer::Message& sent = server.sent[0];
  EXPECT_EQ(sent.type, SharedObject::kAmf3Message);
  EXPECT_EQ(sent.body[0], 0);
  // "a" then the marker and AMF3 integer 1.
  const Bytes tail(sent.body.end() - 6, sent.body.end());
  EXPECT_EQ(tail, (Bytes{0, 1, 'a', 0x11, 0x04, 0x01}));

  Bytes amf3 = utf("b");
  append(amf3, {0x11, 0x04, 0x07});
  Bytes body{0};
  append(body, message("room", {change("b", {}), event(SharedObject::kChange, amf3)}));
  deliver(body, SharedObject::kAmf3Message);
  EXPECT_EQ(get(get(so->toAtom(), "data"), "b"), i(7));

  // An AMF3 message whose first byte is not 0, or one over a connection
  // that does not speak AMF3, is dropped.
  Bytes other = utf("c");
  append(other, {0x11, 0x04, 0x08});
  Bytes bad{1};
  append(bad, message("room", {event(SharedObject::kChange, other)}));
  const std::size_t synced = syncs.size();
  deliver(bad, SharedObject::kAmf3Message);
  server.encoding = 0;
  bad[0] = 0;
  deliver(bad, SharedObject::kAmf3Message);
  EXPECT_EQ(syncs.size(), synced);
}

}  // namespace
