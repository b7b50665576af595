// The older model's remote SharedObject against the scripted RTMP server of
// the tests over TCP: getRemote, connect through a NetConnection, changes
// anywhere in the data graph carried by updates (AMF0), the server's
// answers and changes reported to "onSync", deletions that wait for the
// server, handler calls through send, and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/files/sharedobjects/shared_object.h"
#include "older/natives/shared_object_natives.h"
#include "older/object/script_object.h"
#include "platform/host/host_settings.h"
#include "tests/api/files/filereference/file_reference_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/server/scripted_rtmp_server.h"
#include "tests/net/rtmp/stream/net_stream_script_support.h"
#include "tests/support/thread_cpu_clock.h"

namespace older_remote_shared_object_test {

using rtmp_test::ScriptedRtmpServer;
using Bytes = std::vector<std::uint8_t>;

// What "onSync" and the handlers heard: "sync:code name oldValue,..." and
// "hello:argc".
std::vector<std::string>* g_heard = nullptr;

void syncHandler(NativeCallInfo& call) {
  CorePlayer& player = *call.player->corePlayer();
  ScriptObjectBase* list = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
  std::string line = "sync:";
  const std::string length = stream_script::member(player, list, "length");
  for (int i = 0; list != nullptr && i < std::atoi(length.c_str()); ++i) {
    ScriptAtom item;
    static_cast<void>(player.getMemberByName(list, std::to_string(i).c_str(), item, 0, nullptr));
    ScriptObjectBase* entry = item.unwrapped().object();
    if (i > 0) line += ",";
    line += stream_script::member(player, entry, "code");
    for (const char* field : {"name", "oldValue"}) {
      const std::string value = stream_script::member(player, entry, field);
      if (value != "-") line += " " + value;
    }
  }
  g_heard->push_back(line);
}

void helloHandler(NativeCallInfo& call) { g_heard->push_back("hello:" + std::to_string(call.argc)); }
void flushHandler(NativeCallInfo&) { g_heard->push_back("flush called"); }

Bytes amf0Number(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  Bytes out{0};
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(std::uint8_t(bits >> shift));
  return out;
}

struct Fixture : stream_script::ScriptFixture {
  filereference_test::ScratchDir dir;
  HostSettings settings;
  std::optional<ScopedHostSettings> installed;
  ScriptedRtmpServer server{script()};
  std::vector<std::string> syncs;

  static ScriptedRtmpServer::Script script() {
    ScriptedRtmpServer::Script s;
    s.sharedObjects = true;
    return s;
  }
  Fixture() {
    settings.userDataDirectory = dir.path;
    settings.applicationDirectoryName = "app";
    installed.emplace(settings);
    g_heard = &syncs;
  }
  ~Fixture() {
    set.closeAll();
    g_heard = nullptr;
  }
  // Passes of the connections and of the shared objects until done.
  bool until(const std::function<bool()>& done) {
    return rtmp_test::waitFor(
        [&] {
          pass();
          if (player->m_sharedObjects != nullptr) player->m_sharedObjects->service();
          return done();
        },
        std::chrono::seconds(10));
  }
  // The shared-object events the server received, once at least count
  // came (the client's passes run meanwhile).
  std::vector<std::string> events(std::size_t count) {
    std::vector<std::string> got;
    static_cast<void>(until([&] {
      for (std::string& e : server.takeSharedObjectEvents(0, 0)) got.push_back(std::move(e));
      return got.size() >= count;
    }));
    return got;
  }
  bool heardLine(const std::string& line) { return std::find(syncs.begin(), syncs.end(), line) != syncs.end(); }
  ScriptObjectBase* member(ScriptObjectBase* o, const char* name) {
    ScriptAtom v;
    static_cast<void>(player->getMemberByName(o, name, v, 0, nullptr));
    return v.unwrapped().object();
  }
  void put(ScriptObjectBase* o, const char* name, const ScriptAtom& value) {
    o->setMember(player->names().constant(name), value, 0);
  }
  OlderSharedObject* record(ScriptObjectBase* so) { return sharedObjectOf(so); }
};

TEST(OlderRemoteSharedObjectTest, KeepsItsDataGraphInStepWithTheServer) {
  Fixture f;
  ScriptObjectBase* nc = f.connectionObject();
  const std::string url = f.server.url("app");
  ASSERT_EQ(f.call(nc, "connect", {f.str(url.c_str())}), "true");
  ASSERT_TRUE(f.until([&] {
    return std::find(f.heard.begin(), f.heard.end(),
                     "onStatus:NetConnection.Connect.Success:status:Connection succeeded.") != f.heard.end();
  })) << testing::PrintToString(f.heard);

  ScriptObjectBase* soClass = f.member(f.player->getGlobalObject(false), "SharedObject");
  ScriptObjectBase* so = f.callAtom(soClass, "getRemote", {f.str("room"), f.str(url.c_str()), ScriptAtom(false)}).object();
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(f.callAtom(soClass, "getRemote", {f.str("room"), f.str(url.c_str()), ScriptAtom(false)}).object(), so);
  EXPECT_NE(f.callAtom(soClass, "getRemote", {f.str("room"), f.str(url.c_str()), ScriptAtom(true)}).object(), so)
      << "a persistent object is another";
  f.setFunction(so, "onSync", &syncHandler, 0);
  f.setFunction(so, "hello", &helloHandler, 0);
  f.setFunction(so, "flush", &flushHandler, 0);
  // The use is answered with the server's clear: data starts empty.
  ASSERT_EQ(f.call(so, "connect", {f.obj(nc), f.str("p=1")}), "true");
  ASSERT_TRUE(f.until([&] { return f.heardLine("sync:clear"); })) << testing::PrintToString(f.syncs);
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:1"});
  ScriptObjectBase* data = f.member(so, "data");
  ASSERT_NE(data, nullptr);
  f.put(data, "score", f.num(5));
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:3:score"});
  ASSERT_TRUE(f.until([&] { return f.heardLine("sync:success score"); })) << testing::PrintToString(f.syncs);
  EXPECT_EQ(f.server.storedValue("room", "score"), amf0Number(5));

  // A nested object: a change inside it sends the member of data that
  // holds it again; once replaced, the old object is no longer followed.
  ScriptObjectBase* nested = f.plainObject();
  f.put(data, "nested", f.obj(nested));
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:3:nested"});
  ASSERT_TRUE(f.until([&] { return f.heardLine("sync:success nested"); }));
  f.put(nested, "level", f.num(7));
  EXPECT_TRUE(f.record(so)->m_pendingRemoteChanges);
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:3:nested"});
  ASSERT_TRUE(f.until([&] { return !f.record(so)->m_awaitingAck; }));
  f.put(data, "nested", f.num(1));
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:3:nested"});
  ASSERT_TRUE(f.until([&] { return !f.record(so)->m_awaitingAck; }));
  f.put(nested, "level", f.num(8));
  EXPECT_FALSE(f.record(so)->m_pendingRemoteChanges) << "the replaced object left the graph";

  // The server's change of a value: reported with the old value, stored.
  f.syncs.clear();
  f.server.sendFromTest(ScriptedRtmpServer::sharedObjectMessage(
      19, "room", 9, {{4, [] {
                         Bytes b = ScriptedRtmpServer::shortText("score");
                         const Bytes v = amf0Number(9);
                         b.insert(b.end(), v.begin(), v.end());
                         return b;
                       }()}}));
  ASSERT_TRUE(f.until([&] { return f.heardLine("sync:change score 5"); })) << testing::PrintToString(f.syncs);
  EXPECT_EQ(stream_script::member(*f.player, data, "score"), "9");

  // A deletion stays, hidden and undefined, until the server accepts it.
  static_cast<void>(f.server.takeSharedObjectEvents(0, 0));
  auto* older = static_cast<ScriptObject*>(data);
  EXPECT_TRUE(older->deleteElement(f.player->names().constant("score"), true));
  EXPECT_EQ(f.events(1), std::vector<std::string>{"room:10:score"});
  ASSERT_TRUE(f.until([&] { return f.heardLine("sync:success score"); })) << testing::PrintToString(f.syncs);
  EXPECT_EQ(data->findSlot(f.player->names().constant("score"), true), nullptr);

  // send reaches every user, this one too; reserved names are not called.
  f.syncs.clear();
  f.call(so, "send", {f.str("flush")});
  f.call(so, "send", {f.str("hello"), f.num(1), f.str("x")});
  ASSERT_TRUE(f.until([&] { return f.heardLine("hello:2"); })) << testing::PrintToString(f.syncs);
  EXPECT_FALSE(f.heardLine("flush called"));

  f.call(so, "close", {});
  const std::vector<std::string> events = f.events(3);
  EXPECT_EQ(events.back(), "room:2") << testing::PrintToString(events);
  EXPECT_EQ(f.record(so)->m_connection, nullptr);
}

TEST(OlderRemoteSharedObjectTest, CyclesAndLongChainsInTheDataGraph) {
  Fixture f;
  ScriptObjectBase* soClass = f.member(f.player->getGlobalObject(true), "SharedObject");
  const std::string url = f.server.url("app");
  ScriptObjectBase* so = f.callAtom(soClass, "getRemote", {f.str("graph"), f.str(url.c_str()), ScriptAtom(false)}).object();
  ASSERT_NE(so, nullptr);
  OlderSharedObject* record = f.record(so);
  ScriptObjectBase* data = f.member(so, "data");
  ScriptSlot* (*slotOf)(ScriptObjectBase*, Fixture&, const char*) = [](ScriptObjectBase* o, Fixture& fx, const char* n) {
    return o->findSlot(fx.player->names().constant(n), true);
  };
  auto settle = [&] {
    record->m_pendingRemoteChanges = false;
    for (std::int32_t i = 0; i < data->ownSlotCount(); ++i)
      if (ScriptSlot* slot = data->ownSlotAt(i)) slot->m_syncState = 0;
  };

  // A cycle: a change inside it reaches the member that holds it; once
  // the member holds something else, the cycle is out of the graph.
  ScriptObjectBase* a = f.plainObject();
  ScriptObjectBase* b = f.plainObject();
  f.put(a, "b", f.obj(b));
  f.put(b, "a", f.obj(a));
  f.put(a, "self", f.obj(a));
  ScriptObjectBase* hanging = f.plainObject();
  f.put(a, "hanging", f.obj(hanging));
  f.put(data, "a", f.obj(a));
  settle();
  f.put(b, "x", f.num(1));
  EXPECT_TRUE(record->m_pendingRemoteChanges);
  EXPECT_EQ(slotOf(data, f, "a")->m_syncState, SharedObjectRecord::kChanged);
  f.put(data, "a", f.num(0));
  settle();
  f.put(b, "x", f.num(2));
  f.put(a, "y", f.num(2));
  EXPECT_FALSE(record->m_pendingRemoteChanges);
  // Nothing of the cycle stays linked: a link left on an object that
  // outlives the cycle would name an object the collector frees.
  for (ScriptObjectBase* o : {a, b, hanging})
    EXPECT_EQ(o->extension().m_sharedObjectLinks, nullptr);
  // Broken from outside, once out of the graph, a cycle leaves nothing
  // behind either.
  ScriptObjectBase* c = f.plainObject();
  ScriptObjectBase* d = f.plainObject();
  f.put(c, "d", f.obj(d));
  f.put(d, "c", f.obj(c));
  f.put(data, "c", f.obj(c));
  f.put(data, "d", f.obj(d));
  f.put(data, "c", f.num(0));
  f.put(data, "d", f.num(0));
  for (ScriptObjectBase* o : {c, d}) EXPECT_EQ(o->extension().m_sharedObjectLinks, nullptr);

  // An object reached through two members by different holders: a change
  // in it marks both members.
  ScriptObjectBase* shared = f.plainObject();
  ScriptObjectBase* left = f.plainObject();
  ScriptObjectBase* right = f.plainObject();
  f.put(left, "s", f.obj(shared));
  f.put(right, "s", f.obj(shared));
  f.put(data, "left", f.obj(left));
  f.put(data, "right", f.obj(right));
  settle();
  f.put(shared, "v", f.num(1));
  EXPECT_EQ(slotOf(data, f, "left")->m_syncState, SharedObjectRecord::kChanged);
  EXPECT_EQ(slotOf(data, f, "right")->m_syncState, SharedObjectRecord::kChanged);

  // One object held by 100,000 holders in data, let go of in the order
  // they came: each holder's link is found at once, and the check that the
  // object is still in the graph takes a few steps. Letting go takes about
  // as long as holding did (a search through the holders took 7.6 s against
  // a fraction of a second); timed against holding in the same run, in this
  // thread's processor time, so a loaded machine slows neither.
  {
    ScriptObjectBase* many = f.plainObject();
    ScriptObjectBase* holders = f.plainObject();
    f.put(data, "holders", f.obj(holders));
    std::vector<ScriptAtom> names;
    const double building = test_support::threadCpuSeconds();
    for (int i = 0; i < 100000; ++i) {
      // Not kept by the fixture: each is freed once its holder lets go.
      ScriptObjectBase* h = f.player->newScriptObject(nullptr);
      f.put(h, "m", f.obj(many));
      names.push_back(f.player->names().constant(("h" + std::to_string(i)).c_str()));
      holders->setMember(names.back(), f.obj(h), 0);
    }
    const double started = test_support::threadCpuSeconds();
    for (const ScriptAtom& n : names) holders->setMember(n, f.num(0), 0);
    const double built = started - building;
    const double taken = test_support::threadCpuSeconds() - started;
    // Letting go costs about what holding did (5 s each under the address
    // sanitizer); a walk of the links for each holder costs a thousand times
    // as much. A loaded machine may slow one of the two alone.
    EXPECT_LT(taken, 8 * built + 1.0) << built << " s to hold, " << taken << " s to let go";
    EXPECT_EQ(many->extension().m_sharedObjectLinks, nullptr);
    f.put(data, "holders", f.num(0));
  }

  // A chain of 100,000 objects joins and leaves without deep recursion.
  ScriptObjectBase* head = nullptr;
  ScriptObjectBase* tail = nullptr;
  for (int i = 0; i < 100000; ++i) {
    ScriptObjectBase* o = f.plainObject();
    if (head != nullptr) f.put(o, "next", f.obj(head));
    else tail = o;
    head = o;
  }
  f.put(data, "chain", f.obj(head));
  settle();
  f.put(tail, "v", f.num(1));
  EXPECT_TRUE(record->m_pendingRemoteChanges);
  EXPECT_EQ(slotOf(data, f, "chain")->m_syncState, SharedObjectRecord::kChanged);
  f.put(data, "chain", f.num(0));
  settle();
  f.put(tail, "v", f.num(2));
  EXPECT_FALSE(record->m_pendingRemoteChanges);
}

// What a test keeps outlives the collections its work sets off, once no
// data graph holds it: the reference the fixture lets go of at the end is
// the object's, never that of another made in its memory.
TEST(OlderRemoteSharedObjectTest, KeptObjectsOutliveCollections) {
  Fixture f;
  ScriptObjectBase* kept = f.plainObject();
  ScriptObjectBase* member = f.player->newScriptObject(nullptr);
  f.put(kept, "m", f.obj(member));
  for (int i = 0; i < 2; ++i) f.fx.gc->collect(false);
  ASSERT_NE(Vxgc::RCObject::countWordOf(kept), 0u);
  EXPECT_EQ(f.member(kept, "m"), member);
}

}  // namespace older_remote_shared_object_test
