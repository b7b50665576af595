// The older model's NetStream (native class 2101) on objects with a native
// "onStatus": construction on a connection whose engine never started
// (what the stream sends is read back from its channels and the chunk
// writer as the engine would), the property methods, the commands with the
// play state around them, and the commands a server or a peer sends on the
// stream (appended to its command channel as the receive thread does).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/files/media_file_manager.h"
#include "api/net/amf/script_variable_parser.h"
#include "older/older_model.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/stream/net_stream.h"
#include "media/sound/silent_sound_mix.h"
#include "player/core/core_player.h"
#include "player/swf/player_movies.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/rtmp_amf_test_support.h"
#include "tests/net/rtmp/stream/net_stream_script_support.h"
#include "tests/net/rtmp/stream/stream_test_support.h"

namespace net_stream_script_test {

using rtmp_test::amfNumber;
using rtmp_test::amfString;
using rtmp_test::Bytes;
using stream_script::member;
using stream_script::ScriptFixture;
using stream_script::text;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const Bytes kNull = {0x05};
const Bytes kUndefined = {0x06};
Bytes boolean(bool v) { return {0x01, std::uint8_t(v ? 1 : 0)}; }
Bytes object(std::initializer_list<std::pair<std::string, Bytes>> members) {
  Bytes out = {0x03};
  for (const auto& [key, value] : members) rtmp_test::appendProperty(out, key, value);
  out.insert(out.end(), {0x00, 0x00, 0x09});
  return out;
}

// A connection whose engine never started, known to the set.
struct Fixture : ScriptFixture {
  ScriptObjectBase* nc;
  NetConnection* c;
  Fixture() {
    nc = connectionObject();
    c = new NetConnection(player, &set);
    c->m_scriptObject = nc;
    nc->setNativeData(c, &NetConnection::onScriptObjectDestroyed);
    set.add(c);
    c->m_nextTransactionId = 2;
  }
  std::vector<std::string> controlSent() { return next(c->m_controlStream, 2); }
  struct Whole {
    std::uint8_t type = 0;
    Bytes payload;
  };
  // The next message the chunk writer would send, whole.
  Whole wholeMessage() {
    void* owner = nullptr;
    VLMessage* m = c->m_io->m_writer.nextWholeMessage(&owner);
    if (m == nullptr) return {};
    Whole w{m->type(), Bytes(m->data(), m->data() + m->length())};
    VLMessage::deleteMessage(m);
    return w;
  }
  void receive(ScriptObjectBase* s, std::uint8_t type, const Bytes& payload) {
    core(s)->m_channels[2].appendIncoming(rtmp_test::makeMessage({type, core(s)->m_streamId, 0, payload}));
  }
};

TEST(NetStreamScriptTest, MethodTableWithAndWithoutCore) {
  Fixture f;
  ScriptObjectBase* bare = f.streamObject();  // kind 16, no stream core
  bare->m_nativeKind = 16;
  ScriptObjectBase* s = f.stream(f.nc);
  for (ScriptObjectBase* o : {bare, s}) {
    for (std::int32_t index : {1, 2, 308, 312, 314, 344, 7, 299, 1000})
      EXPECT_EQ(f.invoke(o, index, {f.num(3)}), "undefined") << index;
  }
  EXPECT_EQ(f.invoke(bare, 302, {}), "undefined") << "bufferTime without a core";
  EXPECT_EQ(f.invoke(bare, 400, {}), "0") << "maxPauseBufferTime without a core";
  EXPECT_EQ(f.invoke(bare, 5, {}), "false");
  ScriptAtom info = f.invokeAtom(bare, 343, {});
  ASSERT_NE(info.object(), nullptr);
  for (const char* name : {"currentBytesPerSecond", "byteCount", "droppedFrames", "audioBufferLength", "SRTT",
                           "videoLossRate", "dataBufferByteLength", "playbackBytesPerSecond"})
    EXPECT_EQ(member(*f.player, info.object(), name), "0") << name;

  f.invoke(s, 4, {f.num(0.1)});
  EXPECT_EQ(f.core(s)->m_bufferTimeMs, 100u);
  EXPECT_EQ(member(*f.player, s, "bufferTime"), "0.100000") << "the prototype's getter";
  f.invoke(s, 401, {f.num(-1)});
  EXPECT_EQ(f.core(s)->m_maxPauseBufferTime, 0u);
  f.invoke(s, 401, {f.num(2.5)});
  EXPECT_EQ(f.invoke(s, 400, {}), "2.500000");
  f.invoke(s, 6, {ScriptAtom(true)});
  EXPECT_EQ(f.invoke(s, 5, {}), "true");
  f.invoke(s, 411, {f.num(9)});
  EXPECT_EQ(f.core(s)->m_bufferTimeMax.load(), 9000u) << "a buffered stream outside steady mode";

  ScriptObjectBase* nullConnection = f.connectionObject();
  f.call(nullConnection, "connect", {ScriptAtom::null()});
  ScriptObjectBase* local = f.stream(nullConnection);
  f.invoke(local, 4, {f.num(0.1)});
  EXPECT_EQ(f.core(local)->m_bufferTimeMs, 200u) << "a null connection buffers at least 200 ms";
}

// The info record and currentFps carry the stream's meters: a data message
// the receive thread routed, loss figures the engine stored and a frame rate.
TEST(NetStreamScriptTest, InfoRecordCarriesTheStatistics) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  f.core(s)->countMessageBytes(200, 18);
  f.core(s)->setLossRate(9, 0.25);
  ScriptAtom info = f.invokeAtom(s, 343, {});
  ASSERT_NE(info.object(), nullptr);
  EXPECT_EQ(member(*f.player, info.object(), "dataByteCount"), "200");
  EXPECT_EQ(member(*f.player, info.object(), "byteCount"), "200");
  EXPECT_EQ(member(*f.player, info.object(), "videoByteCount"), "0");
  EXPECT_EQ(member(*f.player, info.object(), "videoLossRate"), "0.250000");
  f.core(s)->m_fpsStats.m_frameCount = 16;
  f.core(s)->m_fpsStats.m_currentFps = 12.5;
  EXPECT_EQ(f.invoke(s, 301, {}), "12.500000");
}

TEST(NetStreamScriptTest, ConstructionPeersAndGetters) {
  Fixture f;
  ScriptObjectBase* direct = f.stream(f.nc, "directConnections");
  EXPECT_TRUE(f.core(direct)->m_isDirectPublisher);
  EXPECT_EQ(f.core(direct)->m_streamId, 1u);
  ScriptObjectBase* p1 = f.stream(f.nc, "peer-one");
  ScriptObjectBase* p2 = f.stream(f.nc, "G:group");
  ScriptObjectBase* plain = f.stream(f.nc, "connectToQMS");
  EXPECT_EQ(f.core(p1)->m_streamId, 2u);
  EXPECT_TRUE(f.core(p1)->m_viaPeer);
  EXPECT_EQ(f.core(p2)->m_streamId, 3u);
  EXPECT_FALSE(f.core(p2)->m_viaPeer) << "a group specifier is no peer id";
  EXPECT_EQ(f.core(plain)->m_streamId, 0u);
  EXPECT_EQ(f.invoke(p1, 340, {}), "peer-one");
  // Every stream is in the connection's list, newest first.
  std::vector<RtmpStreamLink*> listed;
  for (RtmpStreamLink* l = f.c->m_streams; l != nullptr; l = l->m_nextStream) listed.push_back(l);
  EXPECT_EQ(listed, (std::vector<RtmpStreamLink*>{f.core(plain), f.core(p2), f.core(p1), f.core(direct)}));
  // The shared prototype got its ten getters once: they are accessors, so a
  // script cannot store over them.
  ScriptObjectBase* prototype = direct->getPrototypeObject();
  ASSERT_NE(prototype, nullptr);
  EXPECT_NE(prototype->findSlot(f.player->names().constant("decodedFrames"), true), nullptr);
  EXPECT_EQ(member(*f.player, plain, "time"), "0");
  // Constructed again, an object keeps its first stream.
  f.invoke(plain, 200, {f.obj(plain), f.obj(f.nc)});
  std::size_t count = 0;
  for (RtmpStreamLink* l = f.c->m_streams; l != nullptr; l = l->m_nextStream) ++count;
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(f.c->m_streams, f.core(plain));
  // Not a connection: nothing is made.
  ScriptObjectBase* none = f.streamObject();
  f.invoke(none, 200, {f.obj(none), f.obj(f.streamObject())});
  EXPECT_EQ(none->nativeData(), nullptr);
  EXPECT_NE(none->m_nativeKind, 16);
}

// The newer model's factory: a recording subclass for each owner.
struct OwnedStream : NetStream {
  OwnedStream(CorePlayer* player, NetConnection* connection, void* owner)
      : NetStream(player, connection), owner(owner) {}
  void* getNetStreamObject() override { return owner; }
  void* owner;
};
NetStream* makeOwnedStream(CorePlayer* player, NetConnection* connection, void* owner) {
  return new OwnedStream(player, connection, owner);
}

TEST(NetStreamScriptTest, ConstructionForAnOwnerGoesThroughTheFactory) {
  Fixture f;
  NetStream::setFactory(&makeOwnedStream);
  // Index 203: a holder carrying the owner, the stream object, the
  // connection, the peer id.
  ScriptObjectBase* ownerStandIn = f.plainObject();
  ScriptObjectBase* holder = f.plainObject();
  holder->m_nativeKind = ScriptObjectBase::kKindHolder;
  holder->setHeldAtom(zemplar::atom::fromPointer(ownerStandIn, zemplar::AtomKind::Object));
  ScriptObjectBase* owned = f.streamObject();
  f.invoke(owned, 203, {f.obj(holder), f.obj(owned), f.obj(f.nc), f.str("connectToQMS")});
  ASSERT_NE(f.core(owned), nullptr);
  EXPECT_EQ(f.core(owned)->getNetStreamObject(), ownerStandIn);
  // Each stream records the security context of the code constructing it.
  EXPECT_EQ(f.core(owned)->m_securityContext, &f.context);
  {
    stream_script::MovieContext loaded;
    const CurrentSecurityContextScope entered(*f.player, &loaded);
    EXPECT_EQ(f.core(f.stream(f.nc))->m_securityContext, &loaded);
  }
  // Without an owner, and for the older model's own construction, a plain
  // stream.
  ScriptObjectBase* unowned = f.streamObject();
  f.invoke(unowned, 203, {f.obj(f.plainObject()), f.obj(unowned), f.obj(f.nc)});
  ASSERT_NE(f.core(unowned), nullptr);
  EXPECT_EQ(f.core(unowned)->getNetStreamObject(), nullptr);
  EXPECT_EQ(f.core(f.stream(f.nc))->getNetStreamObject(), nullptr);
  NetStream::setFactory(nullptr);
}

// Script run in the middle of a native: a valueOf or a result handler.
std::function<void()> g_inValueOf;
void valueOfHandler(NativeCallInfo& call) {
  if (g_inValueOf) g_inValueOf();
  call.result.setDouble(2, *call.player->corePlayer());
}

TEST(NetStreamScriptTest, ConstructionLeavesAnObjectWithACoreAlone) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  f.invoke(s, 201, {f.obj(s), f.num(5)});
  NetStream* first = f.core(s);
  // The number's valueOf constructs the stream object again while the
  // setter holds its stream: the setter's stream stays the object's.
  ScriptObjectBase* hostile = f.plainObject();
  f.setFunction(hostile, "valueOf", &valueOfHandler, 0);
  g_inValueOf = [&] { f.invoke(s, 200, {f.obj(s), f.obj(f.nc)}); };
  f.invoke(s, 4, {f.obj(hostile)});
  g_inValueOf = nullptr;
  ASSERT_EQ(f.core(s), first);
  EXPECT_EQ(first->m_streamId, 5u);
  EXPECT_EQ(first->m_bufferTimeMs, 2000u);
  EXPECT_EQ(f.c->m_streams, first);
  EXPECT_EQ(first->m_nextStream, nullptr);
  // A connection object keeps its connection.
  f.invoke(f.nc, 200, {f.obj(f.nc), f.obj(f.nc)});
  EXPECT_EQ(f.nc->nativeData(), f.c);
  EXPECT_EQ(f.nc->m_nativeKind, 15);
  EXPECT_EQ(f.c->m_streams, first);
  // A stream object given to the connection's constructor stays a stream,
  // so no stream takes it for a connection.
  NativeCallInfo init{};
  init.player = f.player;
  ScriptAtom self = f.obj(s);
  init.argc = 1;
  init.argv = &self;
  init.methodIndex = 200;
  NetConnection::nativeMethod(init);
  EXPECT_EQ(s->m_nativeKind, 16);
  EXPECT_EQ(f.stream(s)->nativeData(), nullptr);
}

TEST(NetStreamScriptTest, AnAnswerAttachingItsStreamElsewhereEndsItsOwnCall) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  f.invoke(s, 201, {f.obj(s), f.num(1)});
  ScriptObjectBase* other = f.connectionObject();
  auto* second = new NetConnection(f.player, &f.set);
  other->setNativeData(second, &NetConnection::onScriptObjectDestroyed);
  second->m_scriptObject = other;
  f.set.add(second);
  f.c->m_serverCapabilities = second->m_serverCapabilities = 32;
  // Both connections wait for an answer with id 9; the stream's result
  // handler moves the stream to the second connection.
  ScriptObjectBase* responder = f.plainObject();
  f.setFunction(responder, "onResult", &valueOfHandler, 0);
  f.c->addResponse(new ResponseObject(f.player->m_gc, responder, 9));
  second->addResponse(new ResponseObject(f.player->m_gc, f.plainObject(), 9));
  g_inValueOf = [&] { f.invoke(s, 345, {f.obj(s), f.obj(other)}); };
  f.receive(s, 20, cat({amfString("_result"), amfNumber(9), kNull, amfNumber(1)}));
  f.pass();
  g_inValueOf = nullptr;
  ASSERT_EQ(f.core(s)->m_connection, second);
  EXPECT_EQ(f.c->findResponder(9), nullptr) << "the answered call ends";
  EXPECT_NE(second->findResponder(9), nullptr) << "the other connection's call waits on";
}

TEST(NetStreamScriptTest, StreamIdSendsSetBufferLength) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  f.invoke(s, 4, {f.num(2)});
  while (f.wholeMessage().type != 0) {}  // what construction queued
  f.invoke(s, 201, {f.obj(s), f.num(5)});
  EXPECT_EQ(f.core(s)->m_streamId, 5u);
  const auto m = f.wholeMessage();
  EXPECT_EQ(m.type, 4);
  EXPECT_EQ(m.payload, (Bytes{0, 3, 0, 0, 0, 5, 0, 0, 0x07, 0xD0}));
  f.invoke(s, 201, {f.obj(s), f.str("7")});
  EXPECT_EQ(f.core(s)->m_streamId, 5u) << "an id that is no number is ignored";
}

TEST(NetStreamScriptTest, CloseAndRelease) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  f.invoke(s, 201, {f.obj(s), f.num(4)});
  NetStream* core = f.core(s);
  f.invoke(s, 0, {});
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"closeStream", "0", "null"}));
  f.invoke(s, 0, {});
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"closeStream", "0", "null"})) << "a second close sends again";

  // Close from the stream's own status handler only marks the stream.
  f.whenHeard = [&] { f.invoke(s, 0, {}); };
  static_cast<void>(core->sendStatus("NetStream.Play.Start", "status", nullptr, nullptr, false));
  EXPECT_TRUE(core->m_closePending);
  EXPECT_TRUE(f.sent(core).empty());
  f.pass();
  EXPECT_FALSE(core->m_closePending);
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"closeStream", "0", "null"})) << "the pass closes it";

  // The object goes: the stream leaves the list and deletes its server stream.
  NetStream::onScriptObjectDestroyed(s, s->nativeData());
  EXPECT_EQ(f.c->m_streams, nullptr);
  EXPECT_EQ(s->nativeData(), nullptr);
  EXPECT_EQ(f.controlSent(), (std::vector<std::string>{"deleteStream", "0", "null", "4"}));
}

TEST(NetStreamScriptTest, ConnectionShutdownReleasesItsStreams) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  ASSERT_NE(s->nativeData(), nullptr);
  f.c->m_io->closeTransport(1, false);
  f.pass();  // reports and deletes the connection
  EXPECT_EQ(s->nativeData(), nullptr);
  EXPECT_EQ(s->m_nativeKind, 16);
  EXPECT_EQ(f.invoke(s, 302, {}), "undefined");
  f.invoke(s, 0, {});  // harmless
}

TEST(NetStreamScriptTest, AttachNeedsCapability32OnBothSides) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  ScriptObjectBase* other = f.connectionObject();
  auto* second = new NetConnection(f.player, &f.set);
  other->setNativeData(second, &NetConnection::onScriptObjectDestroyed);
  second->m_scriptObject = other;
  f.set.add(second);
  f.invoke(s, 201, {f.obj(s), f.num(3)});
  f.c->m_serverCapabilities = 32;
  f.invoke(s, 345, {f.obj(s), f.obj(other)});
  EXPECT_EQ(f.core(s)->m_connection, f.c);
  EXPECT_EQ(f.core(s)->m_streamId, 3u);
  second->m_serverCapabilities = 32;
  f.invoke(s, 345, {f.obj(s), f.obj(other)});
  EXPECT_EQ(f.core(s)->m_connection, second);
  EXPECT_EQ(f.core(s)->m_streamId, 0u);
  EXPECT_EQ(f.c->m_streams, nullptr);
  EXPECT_EQ(second->m_streams, f.core(s));
}

TEST(NetStreamScriptTest, Commands) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  NetStream* core = f.core(s);
  f.invoke(s, 201, {f.obj(s), f.num(1)});
  auto command = [&](std::vector<ScriptAtom> args) {
    args.insert(args.begin(), f.obj(s));
    f.invoke(s, 202, args);
    return f.sent(core);
  };
  auto options = [&](std::initializer_list<std::pair<const char*, ScriptAtom>> members) {
    ScriptObjectBase* o = f.plainObject();
    for (const auto& [name, value] : members) o->setMember(f.player->names().constant(name), value, 0);
    return f.obj(o);
  };
  EXPECT_EQ(command({f.str("play2"), ScriptAtom::null(), options({{"transition", f.str("stop")}})}),
            (std::vector<std::string>{"play", "0", "null", "false"}));
  EXPECT_EQ(command({f.str("play2"), ScriptAtom::null(),
                     options({{"transition", f.str("append")}, {"streamName", f.str("N")}})}),
            (std::vector<std::string>{"play", "0", "null", "N", "-2", "-1", "false"}));
  EXPECT_EQ(command({f.str("play2"), ScriptAtom::null(),
                     options({{"streamName", f.str("N")}, {"start", f.num(1.5)}, {"len", f.num(2)}})}),
            (std::vector<std::string>{"play", "0", "null", "N", "1500", "2000"}));
  EXPECT_EQ(command({f.str("play2"), ScriptAtom::null(),
                     options({{"transition", f.str("swap")}, {"streamName", f.str("N")}})}),
            (std::vector<std::string>{"play2", "0", "null", "object"}));
  {
    CriticalSectionScope time(core->m_lock);
    core->m_playPosition = 7;
  }
  f.heard.clear();
  EXPECT_TRUE(command({f.str("play2"), ScriptAtom::null(),
                       options({{"transition", f.str("switch")}, {"offset", f.num(5)}})})
                  .empty());
  EXPECT_EQ(f.heard, std::vector<std::string>{
                         "onStatus:NetStream.Play.Failed:error:Switch offset is earlier than current stream time"});

  const std::uint32_t next = f.c->m_nextTransactionId;
  EXPECT_EQ(command({f.str("receiveVideo"), f.obj(f.plainObject()), ScriptAtom(false)}),
            (std::vector<std::string>{"receiveVideo", std::to_string(next), "null", "false"}));
  EXPECT_EQ(f.c->m_nextTransactionId, next + 1);
  EXPECT_NE(f.c->findResponder(next), nullptr);
  EXPECT_EQ(command({f.str("receiveVideo"), ScriptAtom::null(), ScriptAtom(true)}),
            (std::vector<std::string>{"receiveVideo", "0", "null", "true"}));

  // Playing with a buffer: a seek to exactly the stream time goes to the
  // server (never within the buffer).
  EXPECT_EQ(command({f.str("play"), ScriptAtom::null(), f.str("clip")}),
            (std::vector<std::string>{"play", "0", "null", "clip"}));
  EXPECT_EQ(core->m_mode, 2);
  f.invoke(s, 4, {f.num(2)});
  {
    CriticalSectionScope time(core->m_lock);
    core->m_playPosition = 3;
  }
  EXPECT_EQ(command({f.str("seek"), ScriptAtom::null(), f.num(3000)}),
            (std::vector<std::string>{"seek", "0", "null", "3000"}));

  // A direct publisher cannot play and sends no commands.
  ScriptObjectBase* direct = f.stream(f.nc, "directConnections");
  f.heard.clear();
  f.invoke(direct, 202, {f.obj(direct), f.str("play"), ScriptAtom::null(), f.str("x")});
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetStream.Play.Failed:error"});
  f.invoke(direct, 202, {f.obj(direct), f.str("anything"), ScriptAtom::null()});
  EXPECT_TRUE(f.sent(f.core(direct)).empty());
  // A group stream plays in its group, never through the server: with no
  // RTMFP interface to play through, its play fails.
  ScriptObjectBase* group = f.stream(f.nc, "G:group");
  f.heard.clear();
  f.invoke(group, 202, {f.obj(group), f.str("play"), ScriptAtom::null(), f.str("x")});
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetStream.Play.Failed:error"});
  EXPECT_TRUE(f.sent(f.core(group)).empty());
}

TEST(NetStreamScriptTest, PublishByStreamKind) {
  Fixture f;
  auto publish = [&](ScriptObjectBase* s, ScriptAtom name) {
    f.heard.clear();
    f.invoke(s, 202, {f.obj(s), f.str("publish"), ScriptAtom::null(), name});
    return f.heard;
  };
  // An ordinary stream: the server hears the name, the stream publishes.
  ScriptObjectBase* s = f.stream(f.nc);
  f.invoke(s, 201, {f.obj(s), f.num(1)});
  f.invoke(s, 202, {f.obj(s), f.str("play"), ScriptAtom::null(), f.str("clip")});
  static_cast<void>(f.sent(f.core(s)));
  f.invoke(s, 4, {f.num(1)});
  EXPECT_TRUE(publish(s, f.str("cam")).empty());
  EXPECT_EQ(f.sent(f.core(s)), (std::vector<std::string>{"closeStream", "0", "null"}))
      << "a playing stream is closed first";
  EXPECT_EQ(f.sent(f.core(s)), (std::vector<std::string>{"publish", "0", "null", "cam"}));
  EXPECT_EQ(f.core(s)->m_mode, 1);
  EXPECT_TRUE(f.core(s)->m_publishQueue.isActive());
  publish(s, ScriptAtom(false));
  EXPECT_EQ(f.sent(f.core(s)), (std::vector<std::string>{"publish", "0", "null", "false"}));
  EXPECT_EQ(f.sent(f.core(s)), (std::vector<std::string>{"closeStream", "0", "null"}));
  EXPECT_EQ(f.core(s)->m_mode, 0);
  publish(s, ScriptAtom(false));
  EXPECT_EQ(f.sent(f.core(s)), (std::vector<std::string>{"publish", "0", "null", "false"}));
  EXPECT_TRUE(f.sent(f.core(s)).empty()) << "an idle stream has nothing to close";

  // Direct publishers: the name is stored with its "/" and nothing is sent.
  ScriptObjectBase* first = f.stream(f.nc, "directConnections");
  ScriptObjectBase* second = f.stream(f.nc, "directConnections");
  EXPECT_EQ(publish(first, f.str("cam")),
            std::vector<std::string>{"onStatus:NetStream.Publish.Start:status:cam is now published."});
  EXPECT_EQ(f.core(first)->m_publishName, "/cam");
  EXPECT_EQ(f.core(first)->m_mode, 1);
  EXPECT_TRUE(f.sent(f.core(first)).empty());
  EXPECT_EQ(publish(first, f.str("/cam2")),
            (std::vector<std::string>{"onStatus:NetStream.Unpublish.Success:status:cam is now unpublished.",
                                      "onStatus:NetStream.Publish.Start:status:cam2 is now published."}));
  // A second publisher of the name takes it: the first is unpublished and closed.
  EXPECT_EQ(publish(second, f.str("cam2")),
            (std::vector<std::string>{"onStatus:NetStream.Unpublish.Success:status:cam2 is now unpublished.",
                                      "onStatus:NetStream.Publish.Start:status:cam2 is now published."}));
  EXPECT_EQ(f.core(first)->m_mode, 0);
  EXPECT_EQ(f.core(second)->m_publishName, "/cam2");
  EXPECT_EQ(publish(second, f.str("")), std::vector<std::string>{"onStatus:NetStream.Publish.BadName:error"});
  EXPECT_EQ(f.core(second)->m_publishName, "/cam2") << "a refused name keeps the previous one";
  EXPECT_EQ(publish(second, ScriptAtom(false)),
            std::vector<std::string>{"onStatus:NetStream.Unpublish.Success:status:cam2 is now unpublished."});
  EXPECT_EQ(f.core(second)->m_publishName, "");

  // A stream that reaches its peer cannot publish.
  ScriptObjectBase* peer = f.stream(f.nc, "peer-one");
  EXPECT_EQ(publish(peer, f.str("cam")), std::vector<std::string>{"onStatus:NetStream.Publish.Failed:error"});
  EXPECT_EQ(f.core(peer)->m_mode, 0);

  // A group stream: a publication this connection cannot carry is refused
  // and keeps the previous name; unpublishing nothing says "NULL".
  ScriptObjectBase* group = f.stream(f.nc, "G:group");
  f.core(group)->m_publishName = "/before";
  EXPECT_EQ(publish(group, f.num(5)), std::vector<std::string>{"onStatus:NetStream.Publish.BadName:error"});
  EXPECT_EQ(f.core(group)->m_publishName, "/before");
  EXPECT_EQ(f.core(group)->m_mode, 1);
  f.core(group)->m_publishName.clear();
  EXPECT_EQ(publish(group, ScriptAtom(false)),
            std::vector<std::string>{"onStatus:NetStream.Unpublish.Success:status:NULL is now unpublished."});
  EXPECT_TRUE(f.sent(f.core(group)).empty());
}

// Media handed to a stream's send path with a buffer time waits in its
// publish queue: a peer stream (whose id comes from the connection, not the
// server) queues it and the writer sends it; closing a publishing stream
// drops what is still queued, so nothing of it follows "closeStream".
TEST(NetStreamScriptTest, PublishQueueOfPeerAndClosedStreams) {
  Fixture f;
  const Bytes sound = {0xAF, 1, 0, 0};
  auto writerTypes = [&] {
    std::vector<int> types;
    for (Fixture::Whole w = f.wholeMessage(); w.type != 0; w = f.wholeMessage()) types.push_back(w.type);
    return types;
  };
  ScriptObjectBase* peer = f.stream(f.nc, "peer-one");
  f.invoke(peer, 4, {f.num(1)});
  static_cast<void>(writerTypes());
  f.core(peer)->sendStreamMessage(rtmp_test::makeMessage({8, f.core(peer)->m_streamId, 0, sound}), 0, true);
  EXPECT_EQ(f.core(peer)->m_publishQueue.kindBytes(0), 4) << "queued under the peer stream's id";
  EXPECT_EQ(writerTypes(), std::vector<int>{8});

  ScriptObjectBase* s = f.stream(f.nc);
  f.invoke(s, 201, {f.obj(s), f.num(1)});
  f.invoke(s, 4, {f.num(1)});
  f.invoke(s, 202, {f.obj(s), f.str("publish"), ScriptAtom::null(), f.str("cam")});
  static_cast<void>(writerTypes());
  f.core(s)->sendStreamMessage(rtmp_test::makeMessage({8, 1, 0, sound}), 0, true);
  EXPECT_EQ(f.core(s)->getKindBufferBytes(0), 4);
  f.invoke(s, 0, {});
  EXPECT_EQ(f.core(s)->m_publishQueue.length(), 0u);
  const std::vector<int> types = writerTypes();
  EXPECT_EQ(std::count(types.begin(), types.end(), 8), 0) << "queued audio left after the stream closed";
}

TEST(NetStreamScriptTest, PauseOfABufferedStreamGoesOutAsGiven) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  NetStream* core = f.core(s);
  f.invoke(s, 201, {f.obj(s), f.num(1)});
  f.invoke(s, 202, {f.obj(s), f.str("play"), ScriptAtom::null(), f.str("clip")});
  f.invoke(s, 4, {f.num(1)});
  f.sent(core);
  f.invoke(s, 202, {f.obj(s), f.str("pause"), ScriptAtom::null(), ScriptAtom(true), f.num(4000)});
  EXPECT_TRUE(core->m_paused.load());
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"pause", "0", "null", "true", "4000"}));
  f.invoke(s, 202, {f.obj(s), f.str("pause"), ScriptAtom::null()});
  EXPECT_FALSE(core->m_paused.load()) << "no argument toggles";
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"pause", "0", "null"}));
}

// Records the code and the "seekPoint" of each status.
void seekPointHandler(NativeCallInfo& call) {
  CorePlayer& player = *call.player->corePlayer();
  ScriptObjectBase* info = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
  if (stream_script::g_heard != nullptr)
    stream_script::g_heard->push_back(member(player, info, "code") + ":" + member(player, info, "seekPoint"));
}

TEST(NetStreamScriptTest, CommandsOfANullConnectionPlayLocallyAndSendNothing) {
  Fixture f;
  ScriptObjectBase* nullConnection = f.connectionObject();
  f.call(nullConnection, "connect", {ScriptAtom::null()});
  auto command = [&](ScriptObjectBase* s, std::vector<ScriptAtom> args) {
    args.insert(args.begin(), f.obj(s));
    return f.invoke(s, 202, args);
  };

  // play(null): nothing at SWF 9; data generation from SWF 10 on, with no
  // result and a buffer of at least 200 ms.
  ScriptObjectBase* s = f.stream(nullConnection);
  NetStream* core = f.core(s);
  core->m_swfVersion = 9;
  EXPECT_EQ(command(s, {f.str("play"), ScriptAtom::null(), ScriptAtom::null()}), "undefined");
  EXPECT_EQ(core->m_mode, 0);
  EXPECT_FALSE(core->m_appendBytesMode);
  core->m_swfVersion = 10;
  f.invoke(s, 4, {f.num(0.05)});
  core->m_bufferTimeMs = 50;
  EXPECT_EQ(command(s, {f.str("play"), ScriptAtom::null(), ScriptAtom::null()}), "undefined");
  EXPECT_EQ(core->m_mode, 2);
  EXPECT_TRUE(core->m_appendBytesMode);
  EXPECT_EQ(core->m_bufferTimeMs, 200u);
  EXPECT_EQ(core->m_buffer.bufferTime(), 200u);

  // seek(-5 s) restarts nothing but is reported with its seek point.
  f.setFunction(s, "onStatus", &seekPointHandler, 0);
  core->enqueuePlay(stream_test::video(0, 1));
  command(s, {f.str("seek"), ScriptAtom::null(), f.num(-5000)});
  EXPECT_EQ(core->m_buffer.kindCount(1), 1) << "a negative seek changes no queue";
  f.heard.clear();
  core->m_connection->deliverPostedEvents();
  EXPECT_EQ(f.heard, std::vector<std::string>{"NetStream.Seek.Notify:-5"});
  command(s, {f.str("seek"), ScriptAtom::null(), f.num(2000)});
  EXPECT_EQ(core->m_buffer.kindCount(1), 0);

  // pause(true) twice pauses once and reports twice; pause() toggles.
  f.setFunction(s, "onStatus", &stream_script::statusHandler, 0);
  f.heard.clear();
  command(s, {f.str("pause"), ScriptAtom::null(), ScriptAtom(true)});
  command(s, {f.str("pause"), ScriptAtom::null(), ScriptAtom(true)});
  EXPECT_TRUE(core->m_paused.load());
  command(s, {f.str("pause"), ScriptAtom::null()});
  EXPECT_FALSE(core->m_paused.load());
  EXPECT_EQ(f.heard, (std::vector<std::string>{"onStatus:NetStream.Pause.Notify:status:Pausing",
                                                "onStatus:NetStream.Pause.Notify:status:Pausing",
                                                "onStatus:NetStream.Unpause.Notify:status:Unpausing",
                                                "onStatus:NetStream.Play.Start:status:Started playing"}));
  EXPECT_TRUE(f.sent(core).empty()) << "nothing goes out on a null connection";

  // play of a local FLV goes through the file source to its start and stop.
  const std::string path = testing::TempDir() + "null_connection_play.flv";
  std::size_t fileSize = 0;
  {
    Bytes file = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    for (std::uint32_t t = 0; t <= 300; t += 100) {
      const Bytes body = {std::uint8_t(t == 0 ? 0x12 : 0x22), 0, 1, 2};
      file.insert(file.end(), {9, 0, 0, std::uint8_t(body.size()), 0, std::uint8_t(t >> 8), std::uint8_t(t), 0, 0, 0, 0});
      file.insert(file.end(), body.begin(), body.end());
      file.insert(file.end(), {0, 0, 0, std::uint8_t(11 + body.size())});
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
    fileSize = file.size();
  }
  ScriptObjectBase* local = f.stream(nullConnection);
  NetStream* player = f.core(local);
  player->m_fileManagerFactory = [] { return new ZRMediaFileManager; };
  const auto heard = [&](const char* code) {
    return std::count(f.heard.begin(), f.heard.end(), std::string("onStatus:") + code + ":status");
  };
  const auto pump = [&](std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && heard("NetStream.Play.Stop") == 0) {
      f.pass();
      player->serviceVideo();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // The movie is on the web: the path names a place on its server, not the
  // local file, which is never opened.
  f.heard.clear();
  EXPECT_EQ(command(local, {f.str("play"), ScriptAtom::null(), f.str(path.c_str())}), "true");
  pump(std::chrono::milliseconds(300));
  EXPECT_EQ(heard("NetStream.Play.Start"), 0);

  // A local movie plays the file beside it by its name.
  class LocalMovie final : public ScriptSecurityContext {
   public:
    explicit LocalMovie(std::string url) : m_url(std::move(url)) {}
    bool canAccess(ScriptSecurityContext*, bool) override { return true; }
    const char* url() const override { return m_url.c_str(); }
    const char* effectiveURL() const override { return url(); }
    int sandboxType() const override { return kLocalTrusted; }
    int swfVersion() const override { return 10; }

   private:
    std::string m_url;
  } localMovie("file://" + testing::TempDir() + "main.swf");
  f.player->m_secondSecurityContext = &localMovie;
  f.heard.clear();
  EXPECT_EQ(command(local, {f.str("play"), ScriptAtom::null(), f.str("null_connection_play.flv")}), "true");
  ASSERT_NE(player->fileSource(), nullptr);
  EXPECT_EQ(command(local, {f.str("play"), ScriptAtom::null(), f.str("asfunction:f")}), "false");
  EXPECT_EQ(command(local, {f.str("play"), ScriptAtom::null(), f.str("null_connection_play.flv")}), "true");
  pump(std::chrono::seconds(10));
  f.player->m_secondSecurityContext = nullptr;
  EXPECT_EQ(heard("NetStream.Play.Start"), 1);
  EXPECT_EQ(heard("NetStream.Play.Stop"), 1);
  EXPECT_TRUE(f.sent(player).empty());
  // bytesLoaded and bytesTotal are the file source's.
  EXPECT_EQ(f.invoke(local, 305, {}), std::to_string(fileSize));
  EXPECT_EQ(f.invoke(local, 306, {}), std::to_string(fileSize));
  EXPECT_EQ(f.invoke(s, 306, {}), "0") << "no file source";

  // send of a publisher moves its play position to the time since its
  // start, also on a null connection, where nothing goes out.
  core->m_mode = 1;
  core->m_startTime = 0;
  core->m_playPosition = 0;
  f.invoke(s, 3, {f.str("onCue"), f.num(1)});
  EXPECT_GT(core->playPosition(), 0);
  EXPECT_TRUE(f.sent(core).empty());
}

TEST(NetStreamScriptTest, ReceivedCommands) {
  Fixture f;
  ScriptObjectBase* s = f.stream(f.nc);
  NetStream* core = f.core(s);
  f.invoke(s, 201, {f.obj(s), f.num(1)});
  f.sent(core);
  f.setFunction(s, "echo", &stream_script::echoHandler, 0);
  const Bytes status = object({{"code", amfString("NetStream.Play.Start")}, {"level", amfString("status")}});
  f.receive(s, 20, cat({amfString("ONSTATUS"), amfNumber(0), kNull, status}));
  f.receive(s, 20, cat({amfString("_result"), amfNumber(77), kNull, amfNumber(1)}));  // no pending call
  Bytes many = cat({amfString("echo"), amfNumber(9), kNull});
  for (int i = 0; i < 70; ++i) many = cat({many, amfNumber(i)});
  f.receive(s, 20, many);
  f.receive(s, 20, cat({amfString("onStatus"), amfNumber(0)}));  // two values: dropped
  f.pass();
  EXPECT_EQ(f.heard, (std::vector<std::string>{"onStatus:NetStream.Play.Start:status", "echo:61"}));
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"_result", "9", "null", "0"}));

  // A peer's requests on the stream.
  f.receive(s, 20, cat({amfString("pause"), amfNumber(0), kNull}));
  f.pass();
  EXPECT_TRUE(core->m_peerPaused);
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"onStatus", "0", "null", "NetStream.Pause.Notify"}));
  f.receive(s, 20, cat({amfString("pause"), amfNumber(0), kNull, kUndefined}));
  f.receive(s, 20, cat({amfString("pause"), amfNumber(0), kNull, amfNumber(3)}));
  f.pass();
  EXPECT_FALSE(core->m_peerPaused);
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"onStatus", "0", "null", "NetStream.Unpause.Notify"}));
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"onStatus", "0", "null", "NetStream.Play.Start"}));
  EXPECT_EQ(f.sent(core), (std::vector<std::string>{"onStatus", "0", "null", "NetStream.Unpause.Notify"}))
      << "a number leaves the state and reports it";
  f.sent(core);
  f.receive(s, 20, cat({amfString("receiveAudio"), amfNumber(0), kNull, boolean(false)}));
  f.receive(s, 20, cat({amfString("receiveAudio"), amfNumber(0), kNull, boolean(false)}));
  f.pass();
  std::uint32_t id = 0, time = 0;
  VLMessage* silence = MessageChannel::nextOutgoing(&core->m_channels[0], 0, &id, &time);
  ASSERT_NE(silence, nullptr);
  EXPECT_EQ(silence->type(), 8);
  EXPECT_EQ(silence->length(), 0u);
  VLMessage::deleteMessage(silence);
  EXPECT_EQ(MessageChannel::nextOutgoing(&core->m_channels[0], 0, &id, &time), nullptr) << "only one";
}

void refusePeer(NativeCallInfo& call) { call.result = ScriptAtom(false); }

// An older-model publisher decides on a peer through its "onPeerConnect":
// only false refuses (the peer alone hears of it); any other answer lets
// the play start on both sides.
TEST(NetStreamScriptTest, OlderModelPublisherDecidesOnPeers) {
  Fixture f;
  ScriptObjectBase* q = f.stream(f.nc, "directConnections");
  f.core(q)->m_publishName = "/cam";
  ScriptObjectBase* s = f.stream(f.nc, "peer-one");
  const Bytes play = cat({amfString("play"), amfNumber(0), kNull, amfString("cam")});
  f.setFunction(q, "onPeerConnect", &refusePeer, 0);
  f.receive(s, 20, play);
  f.pass();
  EXPECT_EQ(f.sent(f.core(s)), (std::vector<std::string>{"onStatus", "0", "null", "NetStream.Play.Failed"}));
  EXPECT_TRUE(f.heard.empty());

  f.setFunction(q, "onPeerConnect", &stream_script::echoHandler, 0);
  f.receive(s, 20, play);
  f.pass();
  EXPECT_EQ(f.heard, (std::vector<std::string>{"echo:1", "onStatus:NetStream.Play.Reset:status:Playing and resetting cam",
                                               "onStatus:NetStream.Play.Start:status:Started playing cam"}));
  EXPECT_EQ(f.sent(f.core(s)), (std::vector<std::string>{"|RtmpSampleAccess", "false", "false"}));
  EXPECT_EQ(f.player->stack().count(), 0u);
}

NetStream* g_closeInHandler = nullptr;
void closeThenAccept(NativeCallInfo& call) {
  if (g_closeInHandler != nullptr) g_closeInHandler->closeFromScript();
  call.result = ScriptAtom(true);
}

// A script that closes a direct publisher while its publish is under way
// (from "onPeerConnect", or from another publisher's unpublish status)
// ends that publication: it is not reported as started afterwards and
// takes no subscriber.
TEST(NetStreamScriptTest, PublisherClosedDuringItsPublish) {
  Fixture f;
  ScriptObjectBase* q = f.stream(f.nc, "directConnections");
  ScriptObjectBase* s = f.stream(f.nc, "peer-one");
  f.core(s)->m_playName = "/cam";
  g_closeInHandler = f.core(q);
  f.setFunction(q, "onPeerConnect", &closeThenAccept, 0);
  f.invoke(q, 202, {f.obj(q), f.str("publish"), ScriptAtom::null(), f.str("cam")});
  g_closeInHandler = nullptr;
  EXPECT_EQ(f.core(q)->m_mode, 0);
  ASSERT_FALSE(f.heard.empty());
  EXPECT_EQ(f.heard.back(), "onStatus:NetStream.Unpublish.Success:status:cam is now unpublished.");
  for (std::vector<std::string> m = f.sent(f.core(s)); !m.empty(); m = f.sent(f.core(s)))
    EXPECT_NE(m.front(), "|RtmpSampleAccess") << "a closed publisher began a subscriber";

  // The first publisher's handler closes the second one that takes its name.
  ScriptObjectBase* first = f.stream(f.nc, "directConnections");
  ScriptObjectBase* second = f.stream(f.nc, "directConnections");
  f.invoke(first, 202, {f.obj(first), f.str("publish"), ScriptAtom::null(), f.str("dog")});
  g_closeInHandler = f.core(second);
  f.setFunction(first, "onStatus", &closeThenAccept, 0);
  f.heard.clear();
  f.invoke(second, 202, {f.obj(second), f.str("publish"), ScriptAtom::null(), f.str("dog")});
  g_closeInHandler = nullptr;
  EXPECT_EQ(f.core(second)->m_mode, 0);
  EXPECT_EQ(f.core(second)->m_publishName, "");
  EXPECT_TRUE(f.heard.empty()) << testing::PrintToString(f.heard);
}

TEST(NetStreamTransmitTest, HeldMessagesReachTheConsumerWithoutAPlayBuffer) {
  stream_test::RecordingStream s;
  stream_test::CountingConsumer consumer;
  std::intptr_t link = 0;
  s.addVideoConsumer(&consumer, &link, false);
  s.holdReceivedMessage(stream_test::video(40, 1));
  {
    CriticalSectionScope hold(s.m_holdQueues.m_lock);
    EXPECT_TRUE(s.m_holdQueues.m_holdActive);
  }
  EXPECT_TRUE(s.serviceVideo());
  EXPECT_EQ(consumer.count, 1);
  s.removeVideoConsumer(&consumer);
}

TEST(NetStreamTransmitTest, BufferTimesThresholdsAndEncoding) {
  struct Case {
    std::uint32_t ms, publish;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 500}, Case{499, 500}, Case{500, 500}, Case{2000, 2000}}) {
    stream_test::RecordingStream s;
    s.setBufferTime(c.ms, false);
    EXPECT_EQ(s.m_publishQueue.bufferTime(), c.publish) << c.ms;
  }
  EXPECT_FALSE(NetStream::stopTransmitDue(false, 90000, 20000));
  EXPECT_TRUE(NetStream::stopTransmitDue(false, 90001, 20000));
  EXPECT_FALSE(NetStream::stopTransmitDue(false, 120000, 40000));
  EXPECT_TRUE(NetStream::stopTransmitDue(false, 120001, 40000));
  EXPECT_FALSE(NetStream::stopTransmitDue(true, 200000, 20000)) << "a paused stream keeps receiving";
  EXPECT_TRUE(NetStream::startTransmitDue(59999, 20000));
  EXPECT_FALSE(NetStream::startTransmitDue(60000, 20000));

  ScriptFixture f;
  NetConnection connection(f.player, nullptr);
  stream_test::RecordingStream s(&connection);
  s.asObject = true;
  s.encoding = 3;
  s.sendTransmit(false);
  EXPECT_TRUE(s.m_transmitStopped);
  std::uint32_t id = 0, time = 0;
  VLMessage* m = MessageChannel::nextOutgoing(&s.m_channels[2], 2, &id, &time);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type(), 17);
  ASSERT_GT(m->length(), 1u);
  EXPECT_EQ(m->data()[0], 0);
  EXPECT_EQ(rtmp_test::commandOf(Bytes(m->data() + 1, m->data() + m->length())).first, "stopTransmit");
  VLMessage::deleteMessage(m);
  s.sendTransmit(true);
  EXPECT_FALSE(s.m_transmitStopped);
  s.shutdown();
}

// The host's teardown (the iOS shell's) frees the player's movies, then the
// mixer and its lock, and only then does the collector's last sweep
// finalise the streams. A stream made before the player had a mixer takes
// it once it is set.
TEST(NetStreamMixerTest, StreamsTakeTheMixerWhenItIsSetAndLetGoBeforeItIsFreed) {
  ScriptFixture f;
  auto* lock = new PlatformCriticalSection;
  auto* mix = new SilentSoundMix(*lock);
  auto* movies = new CorePlayerMovies(*f.player);
  auto* early = new NetStream(f.player, nullptr);
  EXPECT_EQ(early->m_buffer.m_mixer, nullptr);
  movies->setSoundMixer(mix);
  auto* late = new NetStream(f.player, nullptr);
  for (NetStream* s : {early, late}) {
    EXPECT_EQ(s->m_buffer.m_mixer, mix);
    s->setBufferTimeCommand(100);
    Bytes pcm(201, 0);  // 5.5 kHz mono 16-bit PCM
    pcm[0] = 0x32;
    for (std::uint32_t t : {0u, 200u}) s->enqueuePlay(stream_test::message(8, t, pcm));
    s->m_buffer.serviceSound();
    EXPECT_TRUE(s->m_buffer.hasSoundChannel());
  }
  EXPECT_EQ(mix->channelCount(), 2);
  movies->setSoundMixer(nullptr);
  EXPECT_EQ(mix->channelCount(), 0) << "the streams' sound stops in the mixer they leave";
  EXPECT_EQ(late->m_buffer.m_mixer, nullptr);
  movies->setSoundMixer(mix);
  late->m_buffer.serviceSound();
  EXPECT_EQ(mix->channelCount(), 1) << "queued audio plays in the mixer set again";
  delete movies;
  EXPECT_EQ(mix->channelCount(), 0);
  delete mix;
  delete lock;
  // Their flushes reach no freed mixer and no freed lock.
  delete early;
  delete late;
}

}  // namespace net_stream_script_test
