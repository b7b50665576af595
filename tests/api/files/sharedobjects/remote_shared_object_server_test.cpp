// sprax.net.SharedObject's remote objects against the scripted RTMP server
// of the tests over TCP (AMF3 messages, type 16): one update in flight at a
// time, a server change to a value not yet accepted rejected with the local
// value, a change before the use is answered skipped, a value changed
// again after sending sent again, and reserved handler names not called.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/files/sharedobjects/shared_object_object.h"
#include "tests/api/net/streaming/net_connection_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/server/scripted_rtmp_server.h"

namespace remote_shared_object_server_test {

using namespace net_connection_test;
using rtmp_test::ScriptedRtmpServer;
using Bytes = std::vector<std::uint8_t>;

// An AMF3 integer value after its marker, as the change events carry it.
Bytes amf3Int(std::uint8_t v) { return {0x11, 0x04, v}; }

Bytes changeEvent(const std::string& name, const Bytes& value) {
  Bytes body = ScriptedRtmpServer::shortText(name);
  body.insert(body.end(), value.begin(), value.end());
  return body;
}

struct ServerFixture : Fixture {
  ScriptedRtmpServer server{script()};
  NetConnectionObject* nc = nullptr;
  std::vector<std::string> syncs;

  static ScriptedRtmpServer::Script script() {
    ScriptedRtmpServer::Script s;
    s.sharedObjects = true;
    return s;
  }
  bool until(const std::function<bool()>& done) {
    return rtmp_test::waitFor(
        [&] {
          pass();
          if (player->m_sharedObjects != nullptr) player->m_sharedObjects->service();
          return done();
        },
        std::chrono::seconds(10));
  }
  std::vector<std::string> events(std::size_t count) {
    std::vector<std::string> got;
    static_cast<void>(until([&] {
      for (std::string& e : server.takeSharedObjectEvents(0, 0)) got.push_back(std::move(e));
      return got.size() >= count;
    }));
    return got;
  }
  // Nothing more reaches the server while the client runs a while.
  std::vector<std::string> quietFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pass();
      player->m_sharedObjects->service();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return server.takeSharedObjectEvents(0, 0);
  }
  bool heardSync(const std::string& line) { return std::find(syncs.begin(), syncs.end(), line) != syncs.end(); }
  bool connect() {
    nc = connection();
    listen(nc);
    call(nc, "connect", {s(server.url("app").c_str())});
    return until([&] { return std::find(heard.begin(), heard.end(), "netStatus:NetConnection.Connect.Success") != heard.end(); });
  }
  AS3Object* remote(const char* name) {
    AS3Object* soClass = top->playerClass(zemplar::SharedObjectObject::kPlayerClassId);
    const Atom so = call(soClass, "getRemote", {s(name), s(server.url("app").c_str()), atom::kFalse, atom::kFalse});
    auto* object = atom::pointer<AS3Object>(so);
    // "sync" events as "code name oldValue,..."
    TestFunction* listener = function([this](Atom, std::int32_t argc, Atom* args) {
      const Atom list = argc > 0 ? get(args[0], "changeList") : atom::kUndefined;
      std::string line;
      const std::int32_t length = p.core->toInt32(get(list, "length"));
      for (std::int32_t i = 0; i < length; ++i) {
        const Atom item = top->getPublicProperty(list, p.core->internString(p.core->intToString(i)));
        if (!line.empty()) line += ",";
        line += text(get(item, "code"));
        for (const char* field : {"name", "oldValue"})
          if (get(item, field) != atom::kUndefined) line += " " + text(get(item, field));
      }
      syncs.push_back(line);
      return atom::kUndefined;
    });
    EXPECT_TRUE(static_cast<zemplar::SharedObjectObject*>(object)->addEventListener(str("sync"), listener, false, 0, false));
    return object;
  }
  void change(AS3Object* so, const char* name, std::int32_t value) { call(so, "setProperty", {s(name), i(value)}); }
  Atom data(AS3Object* so, const char* name) { return get(get(so->toAtom(), "data"), name); }
};

TEST(RemoteSharedObjectServerTest, ChangesRejectionsAndHandlersOverTcp) {
  ServerFixture f;
  ASSERT_TRUE(f.connect()) << testing::PrintToString(f.heard);

  // A change that comes before the use is answered is skipped.
  AS3Object* so = f.remote("room");
  f.server.holdAnswers(true);
  f.call(so, "connect", {f.nc->toAtom()});
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:1"});
  f.server.sendFromTest(ScriptedRtmpServer::sharedObjectMessage(16, "room", 1, {{4, changeEvent("early", amf3Int(1))}}));
  f.server.holdAnswers(false);
  ASSERT_TRUE(f.until([&] { return f.heardSync("clear"); })) << testing::PrintToString(f.syncs);
  EXPECT_EQ(f.syncs, std::vector<std::string>{"clear"}) << "the early change made no event";

  // One update in flight: a second change waits for the first's answer.
  f.server.holdAnswers(true);
  f.change(so, "a", 1);
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:3:a"});
  EXPECT_EQ(f.server.storedValue("room", "a"), amf3Int(1));
  f.change(so, "b", 2);
  // Changed again after sending: it stays marked and goes again.
  f.change(so, "a", 3);
  EXPECT_TRUE(f.quietFor(150).empty());
  f.server.holdAnswers(false);
  const std::vector<std::string> next = f.events(2);
  EXPECT_EQ(next, (std::vector<std::string>{"room:3:a", "room:3:b"}));
  ASSERT_TRUE(f.until([&] { return f.server.storedValue("room", "b") == amf3Int(2); }));
  EXPECT_EQ(f.server.storedValue("room", "a"), amf3Int(3));

  // A server change to a value not yet accepted: "reject" with the local
  // value, and the server's value wins.
  ASSERT_TRUE(f.until([&] { return f.heardSync("success a,success b"); })) << testing::PrintToString(f.syncs);
  f.server.holdAnswers(true);
  f.change(so, "c", 4);
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:3:c"});
  f.syncs.clear();
  f.server.sendFromTest(ScriptedRtmpServer::sharedObjectMessage(16, "room", 9, {{4, changeEvent("c", amf3Int(9))}}));
  ASSERT_TRUE(f.until([&] { return !f.syncs.empty(); }));
  EXPECT_EQ(f.syncs, std::vector<std::string>{"reject c 4"});
  EXPECT_EQ(f.text(f.data(so, "c")), "9");
  f.server.holdAnswers(false);

  // send reaches every user, this one too; a reserved name is not called.
  AS3Object* client = f.object();
  int flushes = 0;
  std::vector<std::string> hellos;
  f.set(client->toAtom(), "flush", f.function([&](Atom, std::int32_t, Atom*) {
    ++flushes;
    return atom::kUndefined;
  })->toAtom());
  f.set(client->toAtom(), "hello", f.function([&](Atom, std::int32_t argc, Atom* args) {
    hellos.push_back(std::to_string(argc) + ":" + f.text(args[0]));
    return atom::kUndefined;
  })->toAtom());
  f.set(so->toAtom(), "client", client->toAtom());
  f.call(so, "send", {f.s("flush")});
  f.call(so, "send", {f.s("hello"), f.s("all")});
  ASSERT_TRUE(f.until([&] { return !hellos.empty(); }));
  EXPECT_EQ(hellos, std::vector<std::string>{"1:all"});
  EXPECT_EQ(flushes, 0);

  f.call(so, "close");
  const std::vector<std::string> last = f.events(3);
  EXPECT_EQ(last.back(), "room:2") << testing::PrintToString(last);
}

}  // namespace remote_shared_object_server_test
