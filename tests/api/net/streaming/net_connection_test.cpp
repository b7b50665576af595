// tests/api/net/streaming/net_connection_test.cpp: sprax.net.NetConnection and
// Responder: what the compiled half forwards to the older-model object, the
// checks of connect in their order, the properties with their errors,
// status reports as netStatus events, server calls, results and remoting
// answers reaching their handlers (through a scripted server and gateway
// feeding the core connection), and a connection to the test servers'
// nginx.
#include <algorithm>
#include <map>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "api/files/sharedobjects/shared_object_object.h"
#include "api/net/amf/script_variable_parser.h"
#include "api/net/byte_array_object.h"
#include "api/net/data_io.h"
#include "api/net/streaming/net_stream_object.h"
#include "tests/api/net/amf_test_support.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "media/message/vl_message.h"
#include "net/rtmp/engine/message_channel.h"
#include "platform/host/clock.h"
#include "player/core/script_value_conversion.h"
#include "player/core/url_request.h"
#include "player/core/url_stream.h"
#include "tests/api/net/streaming/net_connection_test_support.h"
#include "tests/player/core/time_limit_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/rtmp_amf_test_support.h"
#include "tests/net/rtmp/wire/rtmp_wire_test_support.h"

namespace net_connection_test {

using rtmp_test::amfNumber;
using rtmp_test::amfString;
using rtmp_test::Bytes;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
const Bytes kNull = {0x05};
Bytes amfObject(std::initializer_list<std::pair<std::string, Bytes>> members) {
  Bytes out = {0x03};
  for (const auto& [key, value] : members) rtmp_test::appendProperty(out, key, value);
  out.insert(out.end(), {0x00, 0x00, 0x09});
  return out;
}

// ---- what reaches the older-model object ----

TEST(NetConnectionClassTest, ForwardsItsOperationsByIndex) {
  Fixture f;
  NetConnectionObject* nc = f.connection();
  ASSERT_NE(nc->coreObject(), nullptr);
  EXPECT_EQ(nc->coreObject()->m_nativeKind, 15) << "made by the older model's NetConnection";
  f.model.recording = true;
  f.call(nc, "call", {f.s("f"), atom::kNullObject, f.i(1), f.i(2)});
  f.call(nc, "addHeader", {f.s("h")});
  f.call(nc, "close");
  EXPECT_EQ(f.model.calls, (std::vector<std::string>{"2:f,null,1,2", "3:h,false,null", "1:"}));
}

TEST(NetConnectionClassTest, ConnectChecksInOrderThenAsksTheCore) {
  struct Case {
    const char* command;  // null: a null command
    ScriptAtom answer;    // the core's
    std::int32_t error;
    const char* reached;  // what the core got; null: nothing
  };
  const Case cases[] = {
      {nullptr, ScriptAtom(false), 2129, "300:holder,null"},
      {nullptr, ScriptAtom(true), 0, "300:holder,null"},
      {"RTMFP:", ScriptAtom(true), 0, "300:holder,RTMFP:"},
      {"rtmfp:abc", ScriptAtom(true), 2004, nullptr},
      {"ASFUNCTION:x", ScriptAtom(true), 2157, nullptr},
      {"asfunction:", ScriptAtom(true), 2157, nullptr},
      {"rtmp://media.example.com/app", ScriptAtom(), 2132, "300:holder,rtmp://media.example.com/app"},
      {"rtmp://media.example.com/app", ScriptAtom(false), 2129, "300:holder,rtmp://media.example.com/app"},
  };
  for (const Case& c : cases) {
    Fixture f;
    NetConnectionObject* nc = f.connection();
    f.model.recording = true;
    f.model.answer = c.answer;
    const Atom command = c.command != nullptr ? f.s(c.command) : atom::kNullString;
    EXPECT_EQ(f.thrownId([&] { f.call(nc, "connect", {command}); }), c.error) << (c.command ? c.command : "null");
    if (c.error == 2129) {
      EXPECT_NE(f.lastMessage.find(c.command != nullptr ? c.command : "null"), std::string::npos) << f.lastMessage;
    }
    EXPECT_EQ(f.model.calls, c.reached != nullptr ? std::vector<std::string>{c.reached} : std::vector<std::string>{});
  }
  // Further arguments follow the command.
  Fixture f;
  NetConnectionObject* nc = f.connection();
  f.model.recording = true;
  f.model.answer = ScriptAtom(true);
  f.call(nc, "connect", {f.s("rtmp://media.example.com/app"), f.i(7), f.s("x")});
  EXPECT_EQ(f.model.calls, std::vector<std::string>{"300:holder,rtmp://media.example.com/app,7,x"});
}

TEST(NetConnectionClassTest, PropertiesAndTheirErrors) {
  Fixture f;
  NetConnectionObject* nc = f.connection();
  const Atom o = nc->toAtom();
  EXPECT_EQ(f.get(o, "client"), o) << "the connection is its own client";
  EXPECT_EQ(f.thrownId([&] { f.set(o, "client", atom::kNullObject); }), 2004);
  EXPECT_EQ(f.get(o, "objectEncoding"), f.i(3));
  EXPECT_EQ(f.thrownId([&] { f.set(o, "objectEncoding", f.i(1)); }), 2008);
  f.set(o, "objectEncoding", f.i(0));
  EXPECT_EQ(f.get(o, "objectEncoding"), f.i(0));
  EXPECT_EQ(f.get(o, "connected"), atom::kFalse);
  EXPECT_TRUE(atom::isNull(f.get(o, "uri")));
  EXPECT_EQ(f.text(f.get(o, "proxyType")), "none");
  f.set(o, "proxyType", f.s("HTTP"));
  EXPECT_EQ(f.text(f.get(o, "proxyType")), "HTTP");
  EXPECT_EQ(f.thrownId([&] { f.set(o, "proxyType", atom::kNullString); }), 2007);
  EXPECT_EQ(f.get(o, "maxPeerConnections"), f.i(8));
  f.set(o, "maxPeerConnections", f.i(20));
  EXPECT_EQ(f.get(o, "maxPeerConnections"), f.i(20));
  f.set(o, "maxPeerConnections", f.p.core->uintToAtom(268435456));
  EXPECT_EQ(f.get(o, "maxPeerConnections"), f.i(8)) << "beyond the older model's integers: a number";
  for (const char* name : {"unconnectedPeerStreams", "connectedProxyType", "usingTLS", "protocol", "nearID"})
    EXPECT_EQ(f.thrownId([&] { static_cast<void>(f.get(o, name)); }), 2126) << name;

  // The class default is each new connection's encoding.
  AS3Object* classObject = f.top->playerClass(NetConnectionObject::kPlayerClassId);
  EXPECT_EQ(f.get(classObject->toAtom(), "defaultObjectEncoding"), f.i(3));
  f.set(classObject->toAtom(), "defaultObjectEncoding", f.i(0));
  EXPECT_EQ(f.get(f.connection()->toAtom(), "objectEncoding"), f.i(0));
}

// ---- a null connection on the real core ----

TEST(NetConnectionClassTest, StatusReportsArriveAsNetStatusEvents) {
  Fixture f;
  NetConnectionObject* nc = f.connection();
  f.listen(nc);
  const Atom o = nc->toAtom();
  f.call(nc, "connect", {atom::kNullString});
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetConnection.Connect.Success"});
  EXPECT_EQ(f.get(o, "connected"), atom::kTrue);
  EXPECT_NE(nc->connection(), nullptr);
  EXPECT_EQ(f.thrownId([&] { f.set(o, "objectEncoding", f.i(0)); }), 1074);
  EXPECT_EQ(f.thrownId([&] { f.set(o, "objectEncoding", f.i(1)); }), 2008) << "the value is checked first";
  EXPECT_EQ(f.thrownId([&] { static_cast<void>(f.get(o, "unconnectedPeerStreams")); }), 0);

  // A connect from inside the delivery of a status the engine posted is
  // refused.
  std::int32_t nested = -1;
  f.whenHeard = [&] { nested = f.thrownId([&] { f.call(nc, "connect", {atom::kNullString}); }); };
  nc->connection()->postStatusCode("NetConnection.Connect.NetworkChange");
  f.pass();
  EXPECT_EQ(nested, 2132);

  f.heard.clear();
  f.call(nc, "close");
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetConnection.Connect.Closed"});
  EXPECT_EQ(f.get(o, "connected"), atom::kFalse);
}

TEST(NetConnectionClassTest, UnloadingTheMovieThatMadeAConnectionClosesIt) {
  Fixture f;
  player_vm_test::TestMovie gone(nullptr, &f.web), staying(nullptr, &f.web);
  // A connection made and connected by script of the movie.
  auto madeBy = [&](ScriptMovie* movie) {
    auto* code = new (f.p.gc) zemplar::PlayerCodeContext(movie, &f.web, f.top->ownCodeContext()->domainEnv());
    f.p.kept->keepPlain(code);
    zemplar::CodeContextFrame frame(f.p.core, code);
    NetConnectionObject* nc = f.connection();
    f.call(nc, "connect", {atom::kNullString});
    f.listen(nc);
    return nc;
  };
  NetConnectionObject* closing = madeBy(&gone);
  NetConnectionObject* kept = madeBy(&staying);
  zemplar::NetConnection* closingCore = closing->connection();
  ASSERT_NE(closingCore, nullptr);
  ASSERT_NE(kept->connection(), nullptr);

  ::NetConnection::closeConnectionsOf(f.connections, static_cast<ScriptMovie*>(&gone));
  EXPECT_EQ(f.get(closing->toAtom(), "connected"), atom::kFalse);
  EXPECT_EQ(f.get(kept->toAtom(), "connected"), atom::kTrue);
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetConnection.Connect.Closed"}) << "as its close() reports";

  // Nothing the core reports later reaches the unloaded movie's object;
  // the other movie's connection still hears its own.
  f.heard.clear();
  closingCore->postStatusCode("NetConnection.Connect.NetworkChange");
  kept->connection()->postStatusCode("NetConnection.Connect.NetworkChange");
  f.pass();
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetConnection.Connect.NetworkChange"});
  ::NetConnection::closeConnectionsOf(f.connections, static_cast<ScriptMovie*>(&gone));
  EXPECT_EQ(f.get(kept->toAtom(), "connected"), atom::kTrue) << "unloading again touches nothing else";
}

// A close handler of the unloading movie that connects a new connection
// of the movie on every close: each is closed too, and the unload ends.
TEST(NetConnectionClassTest, ConnectionsTheClosesMakeAreClosedAndTheUnloadEnds) {
  Fixture f;
  player_vm_test::TestMovie gone(nullptr, &f.web);
  auto* code = new (f.p.gc) zemplar::PlayerCodeContext(&gone, &f.web, f.top->ownCodeContext()->domainEnv());
  f.p.kept->keepPlain(code);
  std::vector<NetConnectionObject*> made;
  std::int32_t closesHeard = 0;
  TestFunction* reconnect = nullptr;
  auto connectOne = [&] {
    zemplar::CodeContextFrame frame(f.p.core, code);
    NetConnectionObject* nc = f.connection();
    f.call(nc, "connect", {atom::kNullString});
    EXPECT_TRUE(nc->addEventListener(f.str("netStatus"), reconnect, false, 0, false));
    made.push_back(nc);
  };
  reconnect = f.function([&](Atom, std::int32_t, Atom* args) {
    if (f.text(f.get(f.get(args[0], "info"), "code")) == "NetConnection.Connect.Closed") {
      ++closesHeard;
      connectOne();
    }
    return atom::kUndefined;
  });
  connectOne();
  ::NetConnection::closeConnectionsOf(f.connections, static_cast<ScriptMovie*>(&gone));
  EXPECT_EQ(std::int32_t(made.size()), ::NetConnection::kUnloadRounds);
  EXPECT_EQ(closesHeard, ::NetConnection::kUnloadRounds - 1) << "the last close is not heard";
  for (NetConnectionObject* nc : made) {
    EXPECT_EQ(f.get(nc->toAtom(), "connected"), atom::kFalse);
    EXPECT_EQ(nc->connection(), nullptr);
  }
}

// A close handler that makes several connections on every close: the
// unload's work grows with what the handlers make, not geometrically with
// the rounds, and every connection still ends closed.
TEST(NetConnectionClassTest, ConnectionsThatMultiplyOnEveryCloseStayBounded) {
  constexpr std::int32_t kFanOut = 4;
  Fixture f;
  player_vm_test::TestMovie gone(nullptr, &f.web);
  auto* code = new (f.p.gc) zemplar::PlayerCodeContext(&gone, &f.web, f.top->ownCodeContext()->domainEnv());
  f.p.kept->keepPlain(code);
  std::vector<NetConnectionObject*> made;
  TestFunction* multiply = nullptr;
  auto connectOne = [&] {
    zemplar::CodeContextFrame frame(f.p.core, code);
    NetConnectionObject* nc = f.connection();
    f.call(nc, "connect", {atom::kNullString});
    EXPECT_TRUE(nc->addEventListener(f.str("netStatus"), multiply, false, 0, false));
    made.push_back(nc);
  };
  multiply = f.function([&](Atom, std::int32_t, Atom* args) {
    if (f.text(f.get(f.get(args[0], "info"), "code")) == "NetConnection.Connect.Closed")
      for (std::int32_t i = 0; i < kFanOut && made.size() < 1000; ++i) connectOne();
    return atom::kUndefined;
  });
  connectOne();
  ::NetConnection::closeConnectionsOf(f.connections, static_cast<ScriptMovie*>(&gone));
  // At most as many closes are heard as the rounds allow for one connection.
  EXPECT_LE(std::int32_t(made.size()), 1 + ::NetConnection::kUnloadRounds * kFanOut);
  for (NetConnectionObject* nc : made) EXPECT_EQ(nc->connection(), nullptr);
}

// ---- the scripted server ----

struct ServerFixture : Fixture {
  NetConnectionObject* nc = connection();
  zemplar::NetConnection* c = attachIdleConnection(nc);
  ServerFixture() { listen(nc); }
  void receive(const Bytes& payload, std::uint8_t type = 20) {
    c->m_controlStream.appendIncoming(rtmp_test::makeMessage({type, 0, 0, payload}));
  }
  // The next command queued for the server as its type and payload; type
  // 0 when none.
  std::pair<std::uint8_t, Bytes> sentBytes() {
    std::uint32_t id = 0, time = 0;
    VLMessage* m = MessageChannel::nextOutgoing(&c->m_controlStream, 2, &id, &time);
    if (m == nullptr) return {};
    std::pair<std::uint8_t, Bytes> out{m->type(), Bytes(m->data(), m->data() + m->length())};
    VLMessage::deleteMessage(m);
    return out;
  }
  // A value as a ByteArray's writeObject writes it in the encoding.
  Bytes encode(Atom value, std::uint32_t encoding) {
    auto* array = static_cast<zemplar::ByteArrayObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::ByteArrayObject::kPlayerClassId)));
    array->file().m_objectEncoding = encoding;
    zemplar::writeObject(array->file(), value);
    const std::uint8_t* data = array->file().data();
    return data == nullptr ? Bytes() : Bytes(data, data + array->get_length());
  }
  // A script NetStream over the connection, created on the server as its
  // stream 1.
  zemplar::NetStreamObject* stream() {
    c->setConnectedFlag(true);
    auto* s = p.kept->keep(static_cast<zemplar::NetStreamObject*>(
        top->constructWithFormat<"o">(top->playerClass(zemplar::NetStreamObject::kPlayerClassId), nc)));
    static_cast<void>(sentBytes());  // createStream
    call(s, "onResult", {i(1)});
    return s;
  }
  // The next command queued for the server as texts; empty when none.
  std::vector<std::string> sent() {
    std::uint32_t id = 0, time = 0;
    VLMessage* m = MessageChannel::nextOutgoing(&c->m_controlStream, 2, &id, &time);
    if (m == nullptr) return {};
    // The object encoding 3 sends AMF0 commands behind a zero byte.
    const std::int32_t skip = m->type() == 17 ? 1 : 0;
    auto* reader = new (player->m_gc)
        VLScriptVariableParser(m->data() + skip, std::int32_t(m->length()) - skip, player.get(), false);
    std::vector<std::string> out;
    while (reader->position() < reader->size()) {
      ScriptAtom v;
      reader->serialize(v, false);
      if (reader->error()) break;
      out.push_back(coreText(v));
    }
    reader->releaseReferences();
    delete reader;
    VLMessage::deleteMessage(m);
    return out;
  }
};

// Values whose setters never return, as a server sends them: objects of
// the AMF tests' block's class Guarded under the alias "g", AMF3 behind
// marker 0x11. While this lives, each setter moves the virtual clock on a
// second at a time and meets the time limit at its stack checks, as a
// script in a loop would (for at most a minute, so that a limit that never
// comes fails the test instead of hanging it): in one entry into script
// the first setter is stopped by the limit's catchable error, the second
// by the end of scripts.
class NeverReturningSetters {
 public:
  NeverReturningSetters(ServerFixture& f, VirtualClock& clock) : m_f(f) {
    // The block's classes, found as the movie's code finds them.
    Bytes stub(4, 0);
    stub.insert(stub.end(), aot::amffix::kDigest, aot::amffix::kDigest + 20);
    std::vector<const zemplar::CompiledAbcInfo*> records{&aot::amffix::compiledAbcInfo};
    zemplar::setLoadableRecords(f.p.core, records.data(), records.size());
    f.p.core->loadContentAbc(stub.data(), stub.size(), f.p.movie.get(), false);
    {
      auto* code = new (f.p.gc) zemplar::PlayerCodeContext(f.p.movie.get(), &f.web, f.p.movie->contentEnv());
      f.p.kept->keepPlain(code);
      const zemplar::CodeContextFrame frame(f.p.core, code);
      zemplar::ClassClosure* guardedClass = f.top->getClassByName(f.str("amffix.Guarded"));
      if (guardedClass == nullptr) {
        ADD_FAILURE() << "no class Guarded";
        return;
      }
      f.top->registerClassAlias(f.str("g"), guardedClass);
      value = cat({{0x11}, f.encode(f.p.kept->keep(f.top->constructWithFormat<"">(guardedClass))->toAtom(), 3)});
      if (zemplar::ClassClosure* extClass = f.top->getClassByName(f.str("amffix.Ext"))) {
        f.top->registerClassAlias(f.str("ext"), extClass);
        externalizable = f.p.kept->keep(f.top->constructWithFormat<"">(extClass));
      }
    }
    zemplar::DudCore::setCurrentCore(f.top);
    amf_test::externalHooks().set = [this, &f, &clock](AS3Object*, std::int32_t) {
      ++setters;
      for (int second = 0; second < 60; ++second) {
        clock.advanceMilliseconds(1000);
        static_cast<void>(f.p.core->checkWatchdog());
        zemplar::DudCore::stackCheck();
      }
    };
  }
  ~NeverReturningSetters() {
    amf_test::externalHooks() = amf_test::ExternalHooks();
    zemplar::DudCore::setCurrentCore(m_previous);
    zemplar::setLoadableRecords(m_f.p.core, nullptr, 0);
  }
  NeverReturningSetters(const NeverReturningSetters&) = delete;
  NeverReturningSetters& operator=(const NeverReturningSetters&) = delete;

  Bytes value;  // one such value
  int setters = 0;
  // An object of the block's class Ext (alias "ext"), whose writeExternal
  // runs the AMF tests' write hook (set by the test).
  AS3Object* externalizable = nullptr;

 private:
  ServerFixture& m_f;
  zemplar::Toplevel* m_previous = zemplar::DudCore::currentToplevel();
};

// A value whose writeExternal runs past the limit twice, as
// `try { loop } catch (e) { loop }` does, written into a message a script
// sends (a connection's call, a stream's data message or command, a group
// post, a remoting call or header), inside a frame script's timed run: the
// end of the scripts inside the writer sends no message cut short, and the
// script that called the native meets the end at its next stack check, so
// a loop after the call is still stopped. Nothing was thrown to it before,
// nothing was pending, and the cut message went out.
TEST(NetConnectionServerTest, AValueWhoseWriterRanOutOfTimeSendsNothingAndStopsItsCaller) {
  enum Way { kCall, kStreamSend };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {{"NetConnection.call", kCall}, {"NetStream.send", kStreamSend}};
  for (const Case& c : cases) {
    VirtualClock clock{1000000000};
    const ScopedHostClock installed{clock};
    ServerFixture f;
    NeverReturningSetters classes(f, clock);
    // AMF3, where the value's writeExternal writes it.
    f.set(f.nc->toAtom(), "objectEncoding", f.i(3));
    zemplar::NetStreamObject* s = c.way == kCall ? nullptr : f.stream();
    AS3Object* value = classes.externalizable;
    ASSERT_NE(value, nullptr);
    amf_test::externalHooks().write = [&](AS3Object*, AS3Object*) {
      time_limit_test::loopPastTheLimitTwice(f.p.core, clock);
    };
    const vm_test::ThrownError loop = [&] {
      const zemplar::PlayerDudCore::ScriptEntryScope run(f.p.core);
      const time_limit_test::CallingScript script(f.p.core);
      if (c.way == kCall) {
        f.call(f.nc, "call", {f.s("m"), atom::kNullObject, value->toAtom()});
      } else {
        s->coreStream()->m_mode = 1;
        f.call(s, "send", {f.s("echo"), value->toAtom()});
      }
      return time_limit_test::loopUntilStopped(f.p.core, clock);
    }();
    EXPECT_TRUE(f.p.core->scriptsTerminated()) << c.name;
    EXPECT_EQ(loop.message, "Error #1503: A script failed to exit after 30 seconds and was terminated.") << c.name;
    EXPECT_TRUE(f.sent().empty()) << c.name << ": no command cut short";
    if (s != nullptr) {
      std::uint32_t id = 0, time = 0;
      VLMessage* m = MessageChannel::nextOutgoing(&s->coreStream()->m_channels[2], 2, &id, &time);
      EXPECT_EQ(m, nullptr) << c.name << ": no stream message cut short";
      VLMessage::deleteMessage(m);
    }
    EXPECT_EQ(f.p.core->pendingInterrupt(), 0) << c.name << ": taken back with the run";
  }
}

TEST(NetConnectionServerTest, ServerCallsReachTheClient) {
  ServerFixture f;
  AS3Object* client = f.object();
  std::vector<std::string> calls;
  f.set(client->toAtom(), "echo", f.function([&](Atom self, std::int32_t argc, Atom* args) {
    calls.push_back("echo:" + std::to_string(argc) + ":" + (self == client->toAtom() ? "client" : "?"));
    return argc > 0 ? args[0] : atom::kUndefined;
  })->toAtom());
  f.set(f.nc->toAtom(), "client", client->toAtom());
  f.receive(cat({amfString("echo"), amfNumber(5), kNull, amfString("hi")}));
  f.receive(cat({amfString("missing"), amfNumber(6), kNull}));
  f.pass();
  EXPECT_EQ(calls, std::vector<std::string>{"echo:1:client"});
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"_result", "5", "null", "hi"}));
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"_error", "6", "null", "object"}));
  EXPECT_EQ(f.player->stack().count(), 0u) << "a method that did not run leaves no answer behind";

  // "close" on a client without one closes the connection itself.
  f.receive(cat({amfString("close"), amfNumber(0), kNull}));
  f.pass();
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetConnection.Connect.Closed"});
}

// A client method a server's command calls that never returns is stopped
// by the script time limit, which the command arms (a virtual clock takes
// it there): the server gets an error answer, and the limit is disarmed
// when the command is done. Such a handler used to run unarmed.
TEST(NetConnectionServerTest, AClientMethodThatNeverReturnsIsStoppedByTheTimeLimit) {
  VirtualClock clock{1000000000};
  const ScopedHostClock installed{clock};
  ServerFixture f;
  zemplar::Toplevel* previous = zemplar::DudCore::currentToplevel();
  zemplar::DudCore::setCurrentCore(f.top);
  AS3Object* client = f.object();
  int seconds = 0;
  f.set(client->toAtom(), "spin", f.function([&](Atom, std::int32_t, Atom*) {
    // Bounded so that a limit that never comes fails the test instead of
    // hanging it.
    while (seconds < 60) {
      clock.advanceMilliseconds(1000);
      ++seconds;
      static_cast<void>(f.p.core->checkWatchdog());
      zemplar::DudCore::stackCheck();
    }
    return atom::kUndefined;
  })->toAtom());
  f.set(f.nc->toAtom(), "client", client->toAtom());
  f.receive(cat({amfString("spin"), amfNumber(5), kNull}));
  f.pass();
  zemplar::DudCore::setCurrentCore(previous);
  EXPECT_EQ(seconds, 16) << "stopped just past the 15-second limit";
  const std::vector<std::string> answer = f.sent();
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer[0], "_error");
  EXPECT_FALSE(f.p.core->isWatchdogArmed());
}

// A server's call whose arguments have setters that never return: the
// first setter is stopped by the time limit's catchable error, the second
// by the end of scripts. The call then fails: the client's method does not
// run with the values read so far (it used to, after the limit was off),
// and the server gets an error answer.
TEST(NetConnectionServerTest, ACallWhoseArgumentRanOutOfTimeCallsNoClientMethod) {
  VirtualClock clock{1000000000};
  const ScopedHostClock installed{clock};
  ServerFixture f;
  NeverReturningSetters guarded(f, clock);
  AS3Object* client = f.object();
  int calls = 0;
  f.set(client->toAtom(), "take", f.function([&](Atom, std::int32_t, Atom*) {
    ++calls;
    return atom::kUndefined;
  })->toAtom());
  f.set(f.nc->toAtom(), "client", client->toAtom());
  f.receive(cat({amfString("take"), amfNumber(5), kNull, guarded.value, guarded.value}));
  f.pass();
  EXPECT_EQ(guarded.setters, 2);
  EXPECT_EQ(calls, 0) << "no client method after the end of scripts";
  const std::vector<std::string> answer = f.sent();
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer[0], "_error");
  EXPECT_EQ(answer[1], "5");
  EXPECT_FALSE(f.p.core->isWatchdogArmed());

  // The scripts stay ended: a later call runs no method either (it ran
  // with the limit off).
  f.receive(cat({amfString("take"), amfNumber(6), kNull}));
  f.pass();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(f.sent().empty());
}

// A message answering one of the movie's calls, a status, or the answer
// to the connect command (id 1), whose value's setter the time limit
// ended, runs no handler with the values read so far (they used to): no
// responder function, no netStatus event. The call is answered all the
// same, and the connect answer still sets the connection's state, as a
// status handler that ran out of time leaves it.
TEST(NetConnectionServerTest, AnAnswerOrStatusWhoseValueRanOutOfTimeRunsNoHandler) {
  struct Case {
    const char* name;
    double id;             // 2: the answer to a call with a responder
    bool statusFunction;   // the responder has one
    bool connected;        // the connection's state after the message
  };
  const Case cases[] = {
      {"_result", 2, true, false},  {"_error", 2, true, false}, {"_error", 2, false, false},
      {"onStatus", 0, false, false}, {"_result", 1, false, true}, {"_error", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(c.id)) + (c.statusFunction ? " with status" : ""));
    VirtualClock clock{1000000000};
    const ScopedHostClock installed{clock};
    ServerFixture f;
    NeverReturningSetters guarded(f, clock);
    std::vector<std::string> got;
    auto record = [&](const char* what) {
      return f.function([&got, what](Atom, std::int32_t, Atom*) {
        got.push_back(what);
        return atom::kUndefined;
      });
    };
    // The property the connect command's answer sets, as the older
    // model's constructor makes it.
    f.nc->coreObject()->setMember(f.player->names().constant("isConnected"), ScriptAtom(false), 7);
    if (c.id == 2) {
      ResponderObject* r = f.responder(record("result"), c.statusFunction ? record("status") : nullptr);
      f.call(f.nc, "call", {f.s("m"), r->toAtom()});
      EXPECT_EQ(f.sent(), (std::vector<std::string>{"m", "2", "null"}));
    }
    // A whole status object first (of the connection's encoding), then
    // the values that run out of time.
    const Bytes info = amfObject({{"code", amfString("NetConnection.Connect.Success")},
                                  {"level", amfString("status")},
                                  {"objectEncoding", amfNumber(3)}});
    f.receive(cat({amfString(c.name), amfNumber(c.id), kNull, info, guarded.value, guarded.value}));
    // The commands alone: a service pass would then close the connection,
    // which has no transport.
    f.c->processMessages();
    EXPECT_EQ(guarded.setters, 2);
    EXPECT_EQ(got, std::vector<std::string>{});
    EXPECT_EQ(f.heard, std::vector<std::string>{});
    EXPECT_EQ(f.c->m_responses, nullptr) << "the call is answered";
    EXPECT_EQ(f.get(f.nc->toAtom(), "connected"), c.connected ? atom::kTrue : atom::kFalse);
    EXPECT_FALSE(f.p.core->isWatchdogArmed());
  }
}

// The same on a stream: a status or answer of the stream's commands, a
// server's call of the client's method, and a data message (onMetaData)
// whose value's setter never returns run no handler with what was read
// (the call is answered as failed); the limit is off once the message is
// done, and the scripts stay ended for the messages after it.
TEST(NetConnectionServerTest, AStreamMessageWhoseValueRanOutOfTimeRunsNoHandler) {
  enum Kind { kStatus, kAnswer, kCall, kData };
  for (const Kind kind : {kStatus, kAnswer, kCall, kData}) {
    SCOPED_TRACE(kind);
    VirtualClock clock{1000000000};
    const ScopedHostClock installed{clock};
    ServerFixture f;
    zemplar::NetStreamObject* s = f.stream();
    ::NetStream* core = s->coreStream();
    ASSERT_NE(core, nullptr);
    NeverReturningSetters guarded(f, clock);
    std::vector<std::string> got;
    auto record = [&](const char* what) {
      return f.function([&got, what](Atom, std::int32_t, Atom*) {
        got.push_back(what);
        return atom::kUndefined;
      });
    };
    AS3Object* client = f.object();
    f.set(client->toAtom(), "take", record("take")->toAtom());
    f.set(client->toAtom(), "onMetaData", record("onMetaData")->toAtom());
    f.set(s->toAtom(), "client", client->toAtom());
    f.heard.clear();
    f.listen(s);
    std::uint32_t callId = 0;
    if (kind == kAnswer) {
      ResponderObject* r = f.responder(record("result"), record("status"));
      f.call(f.nc, "call", {f.s("m"), r->toAtom()});
      const std::vector<std::string> call = f.sent();
      ASSERT_EQ(call.size(), 3u);
      callId = std::uint32_t(std::stoul(call[1]));
    }
    auto deliver = [&](const Bytes& values) {
      if (kind == kData) {
        const Bytes payload = cat({amfString("onMetaData"), values});
        core->deliverDataMessage(payload.data(), std::uint32_t(payload.size()), nullptr);
        return;
      }
      const Bytes head = kind == kStatus   ? cat({amfString("onStatus"), amfNumber(0)})
                         : kind == kAnswer ? cat({amfString("_result"), amfNumber(callId)})
                                           : cat({amfString("take"), amfNumber(5)});
      VLMessage* command = rtmp_test::makeMessage({17, 1, 0, cat({{0x00}, head, kNull, values})});
      core->handleCommand(*command);
      VLMessage::deleteMessage(command);
    };
    auto nextSent = [&] {
      std::uint32_t id = 0, time = 0;
      VLMessage* m = MessageChannel::nextOutgoing(&core->m_channels[2], 2, &id, &time);
      if (m == nullptr) return Bytes();
      Bytes out(m->data(), m->data() + m->length());
      VLMessage::deleteMessage(m);
      return out;
    };
    // A whole status object first, then the values that run out of time.
    const Bytes info = amfObject({{"code", amfString("NetStream.Play.Start")}, {"level", amfString("status")}});
    deliver(cat({info, guarded.value, guarded.value}));
    EXPECT_EQ(guarded.setters, 2);
    EXPECT_EQ(got, std::vector<std::string>{});
    EXPECT_EQ(f.heard, std::vector<std::string>{});
    EXPECT_FALSE(f.p.core->isWatchdogArmed());
    if (kind == kAnswer) {
      EXPECT_EQ(f.c->findResponder(callId), nullptr) << "the call is answered";
    }
    if (kind == kCall) {
      const Bytes answer = nextSent();
      const Bytes failed = cat({{0x00}, amfString("_error"), amfNumber(5), kNull});
      ASSERT_GE(answer.size(), failed.size());
      EXPECT_EQ(Bytes(answer.begin(), answer.begin() + std::ptrdiff_t(failed.size())), failed);
    }
    // The scripts stay ended: the same message without such values runs
    // nothing either.
    deliver(info);
    if (kind == kCall) {
      EXPECT_TRUE(nextSent().empty());
    }
    EXPECT_EQ(guarded.setters, 2);
    EXPECT_EQ(got, std::vector<std::string>{});
    EXPECT_EQ(f.heard, std::vector<std::string>{});
    EXPECT_FALSE(f.p.core->isWatchdogArmed());
  }
}

TEST(NetConnectionServerTest, ARemoteSharedObjectUsesTheConnectionItIsGiven) {
  ServerFixture f;
  // A second connection of the page to the same server: the object must
  // take the one it is given.
  NetConnectionObject* other = f.connection();
  zemplar::NetConnection* otherCore = f.attachIdleConnection(other);
  f.c->m_uri = otherCore->m_uri = "rtmp://media.example.com/app";
  AS3Object* soClass = f.top->playerClass(zemplar::SharedObjectObject::kPlayerClassId);
  const Atom so = f.call(soClass, "getRemote", {f.s("so"), f.s("rtmp://media.example.com/app"), atom::kFalse, atom::kFalse});
  ASSERT_TRUE(atom::isNonNull(so, zemplar::AtomKind::Object));
  EXPECT_EQ(f.thrownId([&] { f.call(atom::pointer<AS3Object>(so), "connect", {f.nc->toAtom()}); }), 0);
  EXPECT_NE(f.sentBytes().first, 0) << "the use request goes through the given connection";
  std::uint32_t id = 0, time = 0;
  VLMessage* stray = MessageChannel::nextOutgoing(&otherCore->m_controlStream, 2, &id, &time);
  EXPECT_EQ(stray, nullptr);
  if (stray != nullptr) VLMessage::deleteMessage(stray);
}

TEST(NetConnectionServerTest, AClientsOwnCloseIsCalledInstead) {
  ServerFixture f;
  AS3Object* client = f.object();
  int closes = 0;
  f.set(client->toAtom(), "close", f.function([&](Atom, std::int32_t, Atom*) {
    ++closes;
    return atom::kUndefined;
  })->toAtom());
  f.set(f.nc->toAtom(), "client", client->toAtom());
  f.receive(cat({amfString("close"), amfNumber(0), kNull}));
  f.pass();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(f.heard.empty());
}

TEST(NetConnectionServerTest, ResultsReachTheirResponders) {
  ServerFixture f;
  std::vector<std::string> got;
  bool throwNext = true;
  auto* result = f.function([&](Atom self, std::int32_t argc, Atom* args) {
    got.push_back("result:" + f.text(args[0]) + (atom::isNull(self) ? ":this null" : ":this set"));
    if (throwNext) {
      throwNext = false;
      f.p.core->throwPlayerError(f.top->errorClass(), 2158);
    }
    return atom::kUndefined;
  });
  ResponderObject* r = f.responder(result);
  ResponderObject* quiet = f.responder(result);  // no status function
  f.call(f.nc, "call", {f.s("first"), r->toAtom(), f.i(1)});
  f.call(f.nc, "call", {f.s("second"), r->toAtom()});
  f.call(f.nc, "call", {f.s("third"), quiet->toAtom()});
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"first", "2", "null", "1"}));
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"second", "3", "null"}));
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"third", "4", "null"}));
  f.receive(cat({amfString("_result"), amfNumber(2), kNull, amfNumber(42)}));
  f.receive(cat({amfString("_result"), amfNumber(3), kNull, amfNumber(43)}));
  f.receive(cat({amfString("_error"), amfNumber(4), kNull,
                 amfObject({{"code", amfString("NetConnection.Call.Failed")}, {"level", amfString("error")}})}));
  EXPECT_EQ(f.thrownId([&] { f.pass(); }), 0) << "a responder's error never reaches the caller";
  EXPECT_EQ(got, (std::vector<std::string>{"result:42:this null", "result:43:this null"}));
  ASSERT_EQ(f.services.uncaught.size(), 1u);
  EXPECT_EQ(f.services.uncaught[0], &f.web) << "reported in the responder's context";
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetConnection.Call.Failed"})
      << "an error without a status function goes to the connection";
  EXPECT_EQ(f.c->m_responses, nullptr);
}

TEST(NetConnectionServerTest, TheConnectCommandNamesTheEncoding) {
  for (const std::int32_t encoding : {0, 3}) {
    ServerFixture f;
    f.set(f.nc->toAtom(), "objectEncoding", f.i(encoding));
    VLMessage* m = f.c->buildConnectCommand(nullptr, 0, "rtmp://media.example.com/app", "app", false, 0);
    ASSERT_NE(m, nullptr);
    auto* reader = new (f.player->m_gc)
        VLScriptVariableParser(m->data(), std::int32_t(m->length()), f.player.get(), false);
    ScriptAtom values[3];
    for (ScriptAtom& v : values) reader->serialize(v, false);
    ScriptAtom found;
    ScriptObjectBase* command = values[2].unwrapped().object();
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(f.player->getMemberByName(command, "objectEncoding", found, 0, nullptr)) << encoding;
    EXPECT_EQ(f.player->toNumber(found, false), encoding);
    reader->releaseReferences();
    delete reader;
    VLMessage::deleteMessage(m);
  }
}

// The values of ActionScript 3 content in both encodings of its commands:
// objects (arrays, dates and byte arrays among them) go as AMF3 behind
// marker 0x11 under encoding 3 and as AMF0 under 0; strings, numbers,
// booleans, null and undefined stay AMF0 values of the command. Whatever
// a call sends, a server's call carrying the same bytes hands the client
// the same value, and its answer goes back in the same bytes.
TEST(NetConnectionServerTest, ActionScript3ValuesTravelInTheConnectionsEncoding) {
  struct Case {
    const char* name;
    std::function<Atom(ServerFixture&)> make;
    // Left out under encoding 0: a byte array has no AMF0 form, and an AMF0
    // date reads back through the older model's Date constructor, which
    // the test's older model lacks.
    bool amf3Only;
  };
  const Case cases[] = {
      {"object",
       [](ServerFixture& f) {
         AS3Object* o = f.object();
         f.set(o->toAtom(), "a", f.i(1));
         return o->toAtom();
       },
       false},
      {"array",
       [](ServerFixture& f) {
         zemplar::ArrayObject* a = f.p.kept->keep(f.top->newArray(0));
         const Atom items[] = {f.i(1), f.s("x"), atom::kNullObject};
         a->push(items, 3);
         return a->toAtom();
       },
       false},
      {"nested",
       [](ServerFixture& f) {
         AS3Object* inner = f.object();
         zemplar::ArrayObject* list = f.p.kept->keep(f.top->newArray(0));
         const Atom items[] = {atom::kTrue, f.p.core->doubleToAtom(0.5)};
         list->push(items, 2);
         f.set(inner->toAtom(), "list", list->toAtom());
         f.set(inner->toAtom(), "name", f.s("n"));
         AS3Object* outer = f.object();
         f.set(outer->toAtom(), "inner", inner->toAtom());
         f.set(outer->toAtom(), "gone", atom::kUndefined);
         return outer->toAtom();
       },
       false},
      {"date",
       [](ServerFixture& f) {
         auto* dates = static_cast<zemplar::DateClass*>(f.top->dateClass());
         return f.p.kept->keep(dates->newDate(zemplar::DateValue(86400000.0)))->toAtom();
       },
       true},
      {"bytes",
       [](ServerFixture& f) {
         auto* bytes = static_cast<zemplar::ByteArrayObject*>(
             f.top->constructWithFormat<"">(f.top->playerClass(zemplar::ByteArrayObject::kPlayerClassId)));
         const std::uint8_t content[] = {1, 2, 0, 255};
         bytes->file().write(content, 4);
         return f.p.kept->keep(bytes)->toAtom();
       },
       true},
      {"string", [](ServerFixture& f) { return f.s("text"); }, false},
      {"number", [](ServerFixture& f) { return f.p.core->doubleToAtom(-2.5); }, false},
      {"null", [](ServerFixture&) { return atom::kNullObject; }, false},
      {"undefined", [](ServerFixture&) { return atom::kUndefined; }, false},
      {"boolean", [](ServerFixture&) { return atom::kTrue; }, false},
  };
  for (const std::uint32_t encoding : {3u, 0u}) {
    for (const Case& c : cases) {
      if (c.amf3Only && encoding == 0) continue;
      SCOPED_TRACE(std::string(c.name) + " under " + std::to_string(encoding));
      ServerFixture f;
      f.set(f.nc->toAtom(), "objectEncoding", f.i(std::int32_t(encoding)));
      const Atom value = c.make(f);
      const bool isObject = atom::isNonNull(value, zemplar::AtomKind::Object);
      const Bytes written = isObject && encoding == 3 ? cat({{0x11}, f.encode(value, 3)}) : f.encode(value, 0);
      const Bytes lead = encoding == 3 ? Bytes{0x00} : Bytes{};
      const std::uint8_t type = encoding == 3 ? 17 : 20;

      f.call(f.nc, "call", {f.s("f"), atom::kNullObject, value, f.i(2)});
      EXPECT_EQ(f.sentBytes(), std::make_pair(type, cat({lead, amfString("f"), amfNumber(0), kNull, written,
                                                         amfNumber(2)})));

      AS3Object* client = f.object();
      std::vector<Bytes> got;
      f.set(client->toAtom(), "echo", f.function([&](Atom, std::int32_t argc, Atom* args) {
        for (std::int32_t i = 0; i < argc; ++i) got.push_back(f.encode(args[i], 3));
        return argc > 0 ? args[0] : atom::kUndefined;
      })->toAtom());
      f.set(f.nc->toAtom(), "client", client->toAtom());
      f.receive(cat({lead, amfString("echo"), amfNumber(7), kNull, written, amfString("after")}), type);
      f.pass();
      EXPECT_EQ(got, (std::vector<Bytes>{f.encode(value, 3), f.encode(f.s("after"), 3)}));
      EXPECT_EQ(f.sentBytes(), std::make_pair(type, cat({lead, amfString("_result"), amfNumber(7), kNull, written})));
    }
  }
}

// A script NetStream over the connection: what the server calls on its
// client and what send() sends carry ActionScript 3 values in the
// connection's encoding, as the connection's own commands do.
TEST(NetConnectionServerTest, StreamMessagesCarryActionScript3Values) {
  for (const std::uint32_t encoding : {3u, 0u}) {
    SCOPED_TRACE(encoding);
    ServerFixture f;
    f.set(f.nc->toAtom(), "objectEncoding", f.i(std::int32_t(encoding)));
    f.c->setConnectedFlag(true);
    auto* s = f.p.kept->keep(static_cast<zemplar::NetStreamObject*>(
        f.top->constructWithFormat<"o">(f.top->playerClass(zemplar::NetStreamObject::kPlayerClassId), f.nc)));
    static_cast<void>(f.sentBytes());  // createStream
    f.call(s, "onResult", {f.i(1)});
    ::NetStream* core = s->coreStream();
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->m_streamId, 1u);

    AS3Object* value = f.object();
    f.set(value->toAtom(), "a", f.i(1));
    const Bytes written = encoding == 3 ? cat({{0x11}, f.encode(value->toAtom(), 3)}) : f.encode(value->toAtom(), 0);
    const Bytes lead = encoding == 3 ? Bytes{0x00} : Bytes{};
    AS3Object* client = f.object();
    std::vector<std::string> got;
    f.set(client->toAtom(), "echo", f.function([&](Atom, std::int32_t argc, Atom* args) {
      got.push_back(argc > 0 && atom::isNonNull(args[0], zemplar::AtomKind::Object) ? "a=" + f.text(f.get(args[0], "a"))
                                                                                   : "not an object");
      return argc > 0 ? args[0] : atom::kUndefined;
    })->toAtom());
    f.set(s->toAtom(), "client", client->toAtom());
    auto nextSent = [&] {
      std::uint32_t id = 0, time = 0;
      VLMessage* m = MessageChannel::nextOutgoing(&core->m_channels[2], 2, &id, &time);
      if (m == nullptr) return std::make_pair(std::uint8_t(0), Bytes());
      std::pair<std::uint8_t, Bytes> out{m->type(), Bytes(m->data(), m->data() + m->length())};
      VLMessage::deleteMessage(m);
      return out;
    };

    // The server calls the client's method on the stream: the value arrives
    // as an object of the script, and the answer carries it back.
    VLMessage* command = rtmp_test::makeMessage(
        {std::uint8_t(encoding == 3 ? 17 : 20), 1, 0, cat({lead, amfString("echo"), amfNumber(5), kNull, written})});
    core->onCommandMessage(*command);
    VLMessage::deleteMessage(command);
    EXPECT_EQ(got, std::vector<std::string>{"a=1"});
    EXPECT_EQ(nextSent(), std::make_pair(std::uint8_t(encoding == 3 ? 17 : 20),
                                         cat({lead, amfString("_result"), amfNumber(5), kNull, written})));

    // send() of a publisher: a data message in the same form, read back by
    // the client's method the same way.
    core->m_mode = 1;
    got.clear();
    f.call(s, "send", {f.s("echo"), value->toAtom()});
    const auto data = nextSent();
    EXPECT_EQ(data, std::make_pair(std::uint8_t(encoding == 3 ? 15 : 18), cat({lead, amfString("echo"), written})));
    ASSERT_GE(data.second.size(), lead.size());
    core->deliverDataMessage(data.second.data() + lead.size(), std::uint32_t(data.second.size() - lead.size()),
                             nullptr);
    EXPECT_EQ(got, std::vector<std::string>{"a=1"});
  }
}

TEST(NetConnectionServerTest, TheConnectCommandCarriesActionScript3Arguments) {
  ServerFixture f;
  AS3Object* extra = f.object();
  f.set(extra->toAtom(), "user", f.s("u"));
  ScriptAtom args[3];
  zemplar::atomToScriptAtom(args[0], f.top, f.s("rtmp://media.example.com/app"), nullptr);
  zemplar::atomToScriptAtom(args[1], f.top, extra->toAtom(), nullptr);
  zemplar::atomToScriptAtom(args[2], f.top, f.i(5), nullptr);
  ScriptObjectBase* holder = args[1].object();
  ASSERT_NE(holder, nullptr);
  holder->incrementRef();
  VLMessage* m = f.c->buildConnectCommand(args, 3, "rtmp://media.example.com/app", "app", false, 0);
  holder->decrementRef();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type(), 20) << "the connect command is AMF0 whatever the encoding";
  const Bytes payload(m->data(), m->data() + m->length());
  VLMessage::deleteMessage(m);
  const Bytes tail = cat({{0x11}, f.encode(extra->toAtom(), 3), amfNumber(5)});
  ASSERT_GE(payload.size(), tail.size());
  EXPECT_EQ(Bytes(payload.end() - std::ptrdiff_t(tail.size()), payload.end()), tail);
}

// ---- the gateway ----

// The answer's side of the HTTP layer: a stream of the request's response
// object, fed to the player as the transport would.
class GatewayStream final : public URLStream {
 public:
  explicit GatewayStream(ScriptObjectBase* requester) {
    m_flags = kRemotingCall;
    m_requester.setObject(requester);
  }
  bool hasLoader() const override { return true; }
  bool createLoader(CorePlayer&) override { return true; }
  void completeLoader(bool, std::int32_t) override {}
};

Bytes shortText(const std::string& s) {
  Bytes out = {std::uint8_t(s.size() >> 8), std::uint8_t(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// An answer packet of version 3 whose bodies go to the targets.
Bytes answerPacket(const std::vector<std::pair<std::string, Bytes>>& bodies) {
  Bytes out = {0, 3, 0, 0, 0, std::uint8_t(bodies.size())};
  for (const auto& [target, value] : bodies) {
    out = cat({out, shortText(target), shortText("null"), rtmp_test::u32(std::uint32_t(value.size())), value});
  }
  return out;
}

TEST(NetConnectionGatewayTest, AnswersFindTheirCalls) {
  Fixture f;
  NetConnectionObject* nc = f.connection();
  f.listen(nc);
  f.call(nc, "connect", {f.s("http://www.example.com/gateway")});
  std::vector<std::string> got;
  auto record = [&](const char* what) {
    return f.function([&got, &f, what](Atom, std::int32_t, Atom* args) {
      got.push_back(std::string(what) + ":" + f.text(args[0]));
      return atom::kUndefined;
    });
  };
  ResponderObject* responders[3];
  const char* names[3][2] = {{"r1", "s1"}, {"r2", "s2"}, {"r3", "s3"}};
  for (int i = 0; i < 3; ++i) {
    responders[i] = f.responder(record(names[i][0]), record(names[i][1]));
    f.call(nc, "call", {f.s("svc.m"), responders[i]->toAtom()});
  }
  AS3Object* client = f.object();
  f.set(client->toAtom(), "echo", record("client.echo")->toAtom());
  f.top->setPublicProperty(client->toAtom(), f.p.core->internStringUTF8(reinterpret_cast<const std::uint8_t*>("caf\xc3\xa9"), -1),
                           record("client.cafe")->toAtom());
  f.set(nc->toAtom(), "client", client->toAtom());
  for (RemotingConnection* c = f.player->m_netConnections; c != nullptr; c = c->m_nextInPlayer) c->sendQueuedCalls();
  URLRequest* request = f.player->m_urlRequestTail;
  ASSERT_NE(request, nullptr);
  GatewayStream stream(request->m_targetObject.resolve());
  const Bytes answer = answerPacket({{"/3/onStatus", amfString("s")},
                                     {"/0/onStatus", amfString("zero")},
                                     {"/3a/onStatus", amfString("letters")},
                                     {"/1/onResult", amfString("one")},
                                     {"/2/other", amfString("other")},
                                     {"echo", amfString("e")},
                                     {"missing", amfString("m")},
                                     {"\xff\xfe", amfString("not UTF-8")},
                                     {"caf\xc3\xa9", amfString("c")}});
  f.player->streamData(stream, answer.data(), std::int32_t(answer.size()));
  f.player->streamComplete(stream);
  EXPECT_EQ(got, (std::vector<std::string>{"s3:s", "r1:one", "client.echo:e", "client.cafe:c"}));
  ASSERT_NE(nc->connection(), nullptr);
  for (std::uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(nc->connection()->findResponder(id), nullptr) << id;
}

TEST(NetConnectionGatewayTest, ActionScript3ValuesTravelInTheConnectionsEncoding) {
  struct Case {
    const char* name;
    std::function<Atom(ServerFixture&)> make;
    // What the result function sees of the value that comes back.
    std::function<std::string(ServerFixture&, Atom)> describe;
    bool amf3Only;  // an AMF0 date reads back through the older model's Date, absent here
  };
  const Case cases[] = {
      {"object",
       [](ServerFixture& f) {
         AS3Object* o = f.object();
         f.set(o->toAtom(), "a", f.i(1));
         return o->toAtom();
       },
       [](ServerFixture& f, Atom v) { return "a=" + f.text(f.get(v, "a")); }, false},
      {"array",
       [](ServerFixture& f) {
         zemplar::ArrayObject* a = f.p.kept->keep(f.top->newArray(0));
         const Atom items[] = {f.i(1), f.s("x")};
         a->push(items, 2);
         return a->toAtom();
       },
       [](ServerFixture& f, Atom v) {
         return std::string(dynamic_cast<zemplar::ArrayObject*>(atom::pointer<AS3Object>(v)) != nullptr ? "Array " : "") +
                f.text(v);
       },
       false},
      {"date",
       [](ServerFixture& f) {
         auto* dates = static_cast<zemplar::DateClass*>(f.top->dateClass());
         return f.p.kept->keep(dates->newDate(zemplar::DateValue(86400000.0)))->toAtom();
       },
       [](ServerFixture&, Atom v) {
         auto* date = dynamic_cast<zemplar::DateObject*>(atom::pointer<AS3Object>(v));
         return date != nullptr ? std::to_string(std::int64_t(date->valueOf())) : std::string("?");
       },
       true},
  };
  const std::map<std::string, std::string> expected = {{"object", "a=1"}, {"array", "Array 1,x"}, {"date", "86400000"}};
  for (const std::uint32_t encoding : {0u, 3u}) {
    for (const Case& c : cases) {
      if (c.amf3Only && encoding == 0) continue;
      ServerFixture f;
      NetConnectionObject* nc = f.connection();
      f.set(nc->toAtom(), "objectEncoding", f.i(std::int32_t(encoding)));
      f.call(nc, "connect", {f.s("http://www.example.com/gateway")});
      const Atom value = c.make(f);
      std::string got;
      ResponderObject* responder = f.responder(f.function([&](Atom, std::int32_t argc, Atom* args) {
        got = argc > 0 && atom::isNonNull(args[0], zemplar::AtomKind::Object) ? c.describe(f, args[0]) : "not an object";
        return atom::kUndefined;
      }));
      f.call(nc, "call", {f.s("svc.m"), responder->toAtom(), value});
      for (RemotingConnection* rc = f.player->m_netConnections; rc != nullptr; rc = rc->m_nextInPlayer) rc->sendQueuedCalls();
      URLRequest* request = f.player->m_urlRequestTail;
      ASSERT_NE(request, nullptr);
      // Remoting writes arrays dense: an AMF0 array goes as a strict array.
      const Bytes form = encoding == 3                        ? cat({{0x11}, f.encode(value, 3)})
                         : std::string(c.name) == "array" ? cat({{0x0A, 0, 0, 0, 2}, amfNumber(1), amfString("x")})
                                                          : f.encode(value, 0);
      const Bytes& sent = request->m_postData;
      EXPECT_NE(std::search(sent.begin(), sent.end(), form.begin(), form.end()), sent.end())
          << c.name << " goes in encoding " << encoding;

      GatewayStream stream(request->m_targetObject.resolve());
      const Bytes answer = answerPacket({{"/1/onResult", form}});
      Bytes versioned = answer;
      versioned[1] = std::uint8_t(encoding);
      f.player->streamData(stream, versioned.data(), std::int32_t(versioned.size()));
      f.player->streamComplete(stream);
      EXPECT_EQ(got, expected.at(c.name)) << c.name << " comes back in encoding " << encoding;
    }
  }
}

TEST(NetConnectionGatewayTest, PacketsCarryTheConnectionsEncoding) {
  for (const std::int32_t encoding : {0, 3}) {
    Fixture f;
    NetConnectionObject* nc = f.connection();
    f.listen(nc);
    f.set(nc->toAtom(), "objectEncoding", f.i(encoding));
    f.call(nc, "connect", {f.s("http://www.example.com/gateway")});
    f.call(nc, "call", {f.s("svc.m"), atom::kNullObject});
    for (RemotingConnection* c = f.player->m_netConnections; c != nullptr; c = c->m_nextInPlayer) c->sendQueuedCalls();
    URLRequest* request = f.player->m_urlRequestTail;
    ASSERT_NE(request, nullptr);
    ASSERT_GE(request->m_postData.size(), 2u);
    EXPECT_EQ(request->m_postData[0] << 8 | request->m_postData[1], encoding) << "the request's version";
    // An answer of a later version than the connection speaks is refused.
    f.heard.clear();
    GatewayStream stream(request->m_targetObject.resolve());
    Bytes answer = answerPacket({{"echo", amfString("e")}});
    answer[1] = 3;
    f.player->streamData(stream, answer.data(), std::int32_t(answer.size()));
    f.player->streamComplete(stream);
    EXPECT_EQ(f.heard, encoding == 0 ? std::vector<std::string>{"netStatus:NetConnection.Call.BadVersion"}
                                     : std::vector<std::string>{})
        << encoding;
  }
}

// A closed gateway connection of a script object goes with the next
// service pass once its call is answered; the object lets go of it at the
// close, so nothing points at the deleted connection.
TEST(NetConnectionGatewayTest, AClosedConnectionGoesOnceItsCallIsAnswered) {
  Fixture f;
  NetConnectionObject* nc = f.connection();
  f.listen(nc);
  f.call(nc, "connect", {f.s("http://www.example.com/gateway")});
  f.call(nc, "call", {f.s("svc.m"), atom::kNullObject});
  for (RemotingConnection* c = f.player->m_netConnections; c != nullptr; c = c->m_nextInPlayer) c->sendQueuedCalls();
  URLRequest* request = f.player->m_urlRequestTail;
  ASSERT_NE(request, nullptr);
  f.call(nc, "close");
  EXPECT_EQ(nc->connection(), nullptr);
  f.pass();
  ASSERT_NE(f.connections.connections(), nullptr) << "the call is outstanding";
  GatewayStream stream(request->m_targetObject.resolve());
  const Bytes answer = answerPacket({{"echo", amfString("e")}});
  f.player->streamData(stream, answer.data(), std::int32_t(answer.size()));
  f.player->streamComplete(stream);
  f.pass();
  EXPECT_EQ(f.connections.connections(), nullptr);
  EXPECT_EQ(f.player->m_netConnections, nullptr);
}

// ---- against nginx ----

TEST(NetConnectionNginxTest, ConnectsAndCreatesAStream) {
  const int port = rtmp_test::envPort("SPRAX_TEST_RTMP_PORT");
  if (port == 0) GTEST_SKIP() << "needs the test script's nginx";
  Fixture f;
  NetConnectionObject* nc = f.connection();
  f.listen(nc);
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  f.call(nc, "connect", {f.s(url.c_str())});
  auto passUntil = [&](const std::function<bool()>& done) {
    return rtmp_test::waitFor(
        [&] {
          f.pass();
          return done();
        },
        std::chrono::seconds(10));
  };
  ASSERT_TRUE(passUntil([&] { return !f.heard.empty(); }));
  EXPECT_EQ(f.heard, std::vector<std::string>{"netStatus:NetConnection.Connect.Success"});
  EXPECT_EQ(f.get(nc->toAtom(), "connected"), atom::kTrue);
  EXPECT_EQ(f.text(f.get(nc->toAtom(), "uri")), url);

  std::string streamId;
  ResponderObject* r = f.responder(f.function([&](Atom, std::int32_t, Atom* args) {
    streamId = f.text(args[0]);
    return atom::kUndefined;
  }));
  f.call(nc, "call", {f.s("createStream"), r->toAtom()});
  ASSERT_TRUE(passUntil([&] { return !streamId.empty(); }));
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(streamId[0]))) << streamId;
  f.call(nc, "close");
}

}  // namespace net_connection_test
