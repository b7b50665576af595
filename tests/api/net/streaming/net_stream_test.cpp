// Tests of sprax.net.NetStream over the older model's stream: what the
// compiled half forwards (recorded on its way to the core's native methods
// of classes 2100 and 2101), the natives' argument, connection and core
// checks, appended bytes, and status reports as netStatus events.
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "tests/api/net/streaming/net_stream_test_support.h"
#include "tests/player/core/time_limit_test_support.h"

namespace net_stream_test {

TEST_F(NetStreamTest, ForwardedOperationsReachTheCore) {
  NetConnectionObject* c = connection();
  ASSERT_EQ(get(c, "connected"), atom::kTrue);
  calls.clear();
  NetStreamObject* s = nullptr;
  ASSERT_EQ(thrownId([&] { s = stream(c); }), 0) << ::testing::PrintToString(calls);
  EXPECT_EQ(callsStarting("2100/2:"), (std::vector<std::string>{"2100/2:createStream,object"}))
      << "the default peer asks the server for a stream";
  EXPECT_EQ(thrownId([&] { stream(c, "directConnections"); }), 2129) << "no peers over a server connection";
  useRtmfp();
  calls.clear();
  stream(c, "directConnections");
  EXPECT_TRUE(callsStarting("2100/2:").empty()) << "direct connections make no call";

  calls.clear();
  call(s, "receiveVideoFPS", {p.core->doubleToAtom(15)});
  call(s, "seek", {p.core->doubleToAtom(1.5)});
  call(s, "publish", {str("name")->toAtom(), str("")->toAtom()});
  call(s, "publish", {str("name")->toAtom(), str("record")->toAtom()});
  call(s, "togglePause");
  call(s, "resume");
  EXPECT_EQ(callsStarting("2101/202:"),
            (std::vector<std::string>{"2101/202:object,receiveVideo,null,15", "2101/202:object,seek,null,1500",
                                      "2101/202:object,publish,null,name",
                                      "2101/202:object,publish,null,name,record",
                                      "2101/202:object,pause,null,undefined,0", "2101/202:object,pause,null,false,0"}));
  calls.clear();
  set(s, "bufferTime", p.core->doubleToAtom(3));
  static_cast<void>(get(s, "bufferTime"));
  call(s, "close");
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "2101/4:3");
  EXPECT_EQ(calls[1], "2101/302:");
  EXPECT_EQ(calls[2], "2101/0:");
}

TEST_F(NetStreamTest, PauseSendsTheTimeInMilliseconds) {
  NetStreamObject* s = stream(connection());
  s->coreStream()->m_playPosition = 2.5;
  calls.clear();
  call(s, "pause");
  EXPECT_EQ(callsStarting("2101/202:"), (std::vector<std::string>{"2101/202:object,pause,null,true,2500"}));
}

TEST_F(NetStreamTest, PlayChecksItsArgumentsAndTheName) {
  NetStreamObject* s = stream(connection());
  const auto thrown = p.thrownBy([&] { call(s, "play"); });
  EXPECT_EQ(thrown.id, 2001);
  EXPECT_NE(thrown.message.find("got 0, 1 expected"), std::string::npos) << thrown.message;
  // On a local connection the name is a URL the content must reach.
  EXPECT_EQ(thrownId([&] { call(s, "play", {str("s")->toAtom()}); }), 2148) << "remote content, a local file";
  for (const char* name : {"app-storage:/s.flv", "app:/s.flv"})
    EXPECT_EQ(thrownId([&] { call(s, "play", {str(name)->toAtom()}); }), 2148) << "remote content, " << name;
  p.context.sandbox = ScriptSecurityContext::kApplication;
  calls.clear();
  call(s, "play", {str("app-storage:/s.flv")->toAtom()});
  EXPECT_EQ(callsStarting("2101/202:"), (std::vector<std::string>{"2101/202:object,play,null,app-storage:/s.flv"}))
      << "the application's own content plays its files";
  p.context.sandbox = ScriptSecurityContext::kLocalTrusted;
  calls.clear();
  call(s, "play", {str("s")->toAtom(), p.core->intToAtom(2), p.core->intToAtom(3), atom::kTrue, atom::kFalse});
  EXPECT_EQ(callsStarting("2101/202:"), (std::vector<std::string>{"2101/202:object,play,null,s,2000,3000,true"}))
      << "start and length in milliseconds; a fifth argument is dropped";
  EXPECT_EQ(thrownId([&] { call(s, "play", {str("ASFunction:f")->toAtom()}); }), 2157);
  // From SWF 10 on, play(null) is not checked and starts data generation.
  calls.clear();
  call(s, "play", {atom::kNullObject});
  EXPECT_EQ(callsStarting("2101/202:"), (std::vector<std::string>{"2101/202:object,play,null,null"}));
  EXPECT_TRUE(s->coreStream()->m_appendBytesMode);
  NetStreamObject* undefinedName = stream(connection());
  call(undefinedName, "play", {atom::kUndefined});
  EXPECT_TRUE(undefinedName->coreStream()->m_appendBytesMode) << "undefined starts it too";
}

// An FLV file of audio only: header, then three audio tags.
inline std::vector<std::uint8_t> audioFlv() {
  std::vector<std::uint8_t> out = {'F', 'L', 'V', 1, 0x04, 0, 0, 0, 9, 0, 0, 0, 0};
  for (std::uint8_t t = 0; t < 3; ++t) {
    const std::uint8_t tag[] = {8, 0, 0, 2, 0, 0, std::uint8_t(t * 10), 0, 0, 0, 1, 0x2F, t, 0, 0, 0, 13};
    out.insert(out.end(), std::begin(tag), std::end(tag));
  }
  return out;
}

TEST_F(NetStreamTest, AppendedBytesNeedDataGenerationAndPlay) {
  NetStreamObject* s = stream(connection());
  auto newBytes = [&] {
    return p.kept->keep(static_cast<zemplar::ByteArrayObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::ByteArrayObject::kPlayerClassId))));
  };
  zemplar::ByteArrayObject* bytes = newBytes();
  const std::vector<std::uint8_t> file = audioFlv();
  EXPECT_EQ(thrownId([&] { call(s, "appendBytes", {bytes->toAtom()}); }), 2004) << "before play(null)";
  call(s, "play", {atom::kNullObject});
  set(s, "bufferTime", p.core->doubleToAtom(1));
  EXPECT_EQ(thrownId([&] { call(s, "appendBytes", {atom::kNullObject}); }), 2004);
  EXPECT_EQ(thrownId([&] { call(s, "appendBytesAction", {str("ResetBegin")->toAtom()}); }), 2004);
  // The file in two pieces, cut inside the second tag; each piece is the
  // whole array, whatever its position.
  std::vector<double> seekPoints;
  AS3Object* client = p.kept->keep(top->constructWithFormat<"">(top->objectClass()));
  set(client, "onSeekPoint", function([&](Atom, std::int32_t argc, Atom* args) {
        if (argc == 2) seekPoints.push_back(p.core->toNumber(args[0]));
        return atom::kUndefined;
      })->toAtom());
  set(s, "client", client->toAtom());
  for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, 35}, {35, file.size()}}) {
    bytes->set_length(0);
    for (std::size_t i = from; i < to; ++i) bytes->writeByte(file[i]);
    ASSERT_EQ(bytes->get_position(), to - from);
    call(s, "appendBytes", {bytes->toAtom()});
  }
  EXPECT_EQ(s->coreStream()->getKindBufferBytes(0), 6) << "three audio messages of two bytes in the play buffer";
  EXPECT_EQ(seekPoints, (std::vector<double>{0, 0.01, 0.02}));
  const Atom info = get(s, "info");
  auto infoNumber = [&](const char* name) { return p.core->toNumber(top->getPublicProperty(info, str(name))); };
  EXPECT_EQ(infoNumber("audioBufferByteLength"), 6);
  EXPECT_GT(s->coreStream()->getKindBufferLength(0), 0);
  EXPECT_EQ(infoNumber("audioBufferLength"), s->coreStream()->getKindBufferLength(0)) << "seconds, as the core keeps";
  call(s, "appendBytesAction", {str("endSequence")->toAtom()});
  call(s, "appendBytesAction", {str("resetSeek")->toAtom()});
  call(s, "appendBytesAction", {str("resetBegin")->toAtom()});
  EXPECT_TRUE(s->coreStream()->m_byteStream.m_probing) << "a new file header follows";

  // A handler that frees the array's buffer while the stream reads it, and
  // one that drops the stream with its connection.
  zemplar::ByteArrayObject* freed = newBytes();
  for (std::uint8_t b : file) freed->writeByte(b);
  set(client, "onSeekPoint", function([&](Atom, std::int32_t, Atom*) {
        freed->clear();
        return atom::kUndefined;
      })->toAtom());
  call(s, "appendBytes", {freed->toAtom()});
  EXPECT_EQ(s->coreStream()->getKindBufferBytes(0), 12) << "all three tags read, from the stream's own copy";
  NetConnectionObject* c = connection();
  NetStreamObject* dropped = stream(c);
  call(dropped, "play", {atom::kNullObject});
  for (std::uint8_t b : file) freed->writeByte(b);
  set(dropped, "client", client->toAtom());
  set(client, "onSeekPoint", function([&](Atom, std::int32_t, Atom*) {
        delete c->connection();  // as when the connection object goes
        return atom::kUndefined;
      })->toAtom());
  call(dropped, "appendBytes", {freed->toAtom()});
  EXPECT_EQ(dropped->coreStream(), nullptr);
  EXPECT_EQ(thrownId([&] { call(dropped, "appendBytes", {freed->toAtom()}); }), 2154);
}

// An onSeekPoint handler that runs past the limit twice, as
// `try { loop } catch (e) { loop }` does, ends the scripts inside
// appendBytes, called from a frame script's timed run: no later handler of
// the bytes runs, and the script that called appendBytes meets the end at
// its next stack check, so a loop after the call is still stopped. The
// end used to be swallowed, and the caller looped on with no limit.
TEST_F(NetStreamTest, AHandlerThatEndsTheScriptsInsideAppendBytesStopsItsCaller) {
  time_limit_test::TimedScript timed(p.core, top);
  NetStreamObject* s = stream(connection());
  call(s, "play", {atom::kNullObject});
  auto* bytes = p.kept->keep(static_cast<zemplar::ByteArrayObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::ByteArrayObject::kPlayerClassId))));
  for (std::uint8_t b : audioFlv()) bytes->writeByte(b);
  int handled = 0;
  AS3Object* client = p.kept->keep(top->constructWithFormat<"">(top->objectClass()));
  set(client, "onSeekPoint", function([&](Atom, std::int32_t, Atom*) {
        ++handled;
        timed.loopPastTheLimitTwice();
        return atom::kUndefined;
      })->toAtom());
  set(s, "client", client->toAtom());
  const vm_test::ThrownError loop = timed.callThenLoop([&] { call(s, "appendBytes", {bytes->toAtom()}); });
  EXPECT_EQ(handled, 1) << "no handler runs after the end";
  EXPECT_TRUE(p.core->scriptsTerminated());
  EXPECT_EQ(loop.message, "Error #1503: A script failed to exit after 30 seconds and was terminated.");
  EXPECT_EQ(p.core->pendingInterrupt(), 0) << "taken back with the run";
}

TEST_F(NetStreamTest, PeerIdsAndADeadCore) {
  NetConnectionObject* c = connection();
  for (const char* refused : {"G:0101", "g:x", "peer"})
    EXPECT_EQ(thrownId([&] { stream(c, refused); }), 2129) << refused;
  EXPECT_EQ(thrownId([&] { top->constructWithFormat<"oa">(top->playerClass(kNetStreamClass), c, atom::kNullObject); }),
            0)
      << "null passes on a server connection";
  useRtmfp();
  const auto thrown = p.thrownBy(
      [&] { top->constructWithFormat<"oa">(top->playerClass(kNetStreamClass), c, atom::kNullObject); });
  EXPECT_EQ(thrown.id, 2129);
  EXPECT_NE(thrown.message.find("null"), std::string::npos) << thrown.message;
  NetStreamObject* s = stream(c, "G:0101");
  // The core connection goes and takes its streams with it.
  ASSERT_NE(c->connection(), nullptr);
  delete c->connection();
  EXPECT_EQ(s->coreStream(), nullptr);
  EXPECT_EQ(thrownId([&] { static_cast<void>(get(s, "checkPolicyFile")); }), 2154);
  EXPECT_EQ(thrownId([&] { call(s, "play", {str("x")->toAtom()}); }), 2154);
}

// What the server sent a stream before the stream had its id waits in the
// engine; once the id is bound its commands are in the channel the
// connection reads a stream's commands from.
TEST_F(NetStreamTest, ACommandThatCameBeforeTheIdReachesTheStreamOnceBound) {
  NetConnectionObject* c = connection();
  NetStreamObject* s = stream(c);
  NetConnectionIO* engine = c->connection()->m_io;
  VLMessage* early = VLMessage::create(3);
  const std::uint8_t body[3] = {1, 2, 3};
  ASSERT_TRUE(early->append(body, 3));
  early->setType(20);
  early->setStreamId(5);
  {
    CriticalSectionScope hold(engine->m_connectionLock);
    engine->dispatchIncoming(true, early);
  }
  s->coreStream()->bindStreamId(5);
  EXPECT_EQ(s->coreStream()->m_channels[2].countIncoming(20), 1);
}

TEST_F(NetStreamTest, MulticastParametersCrossToTheRtmfpThread) {
  useRtmfp();
  NetConnectionObject* c = connection();
  NetStreamObject* s = stream(c, "G:0101");
  set(s, "multicastWindowDuration", p.core->doubleToAtom(8));
  set(s, "multicastAvailabilitySendToAll", atom::kTrue);
  EXPECT_EQ(p.core->toNumber(get(s, "multicastWindowDuration")), 8);
  EXPECT_EQ(get(s, "multicastAvailabilitySendToAll"), atom::kTrue);
  EXPECT_EQ(p.core->toNumber(get(s, "multicastFetchPeriod")), 0);
  call(c, "close");
  EXPECT_EQ(thrownId([&] { static_cast<void>(get(s, "multicastFetchPeriod")); }), 2126) << "not connected";
}

TEST_F(NetStreamTest, StatusReportsAndRecordsReachTheScript) {
  auto* c = p.kept->keep(static_cast<NetConnectionObject*>(
      top->constructWithFormat<"">(top->playerClass(kNetConnectionClass))));
  set(c, "objectEncoding", atom::kZero);
  call(c, "connect", {atom::kNullObject});
  NetStreamObject* s = stream(c);
  events.events.clear();
  static_cast<void>(s->coreStream()->sendStatus("NetStream.Buffer.Empty", "status", nullptr, nullptr, false));
  EXPECT_EQ(events.events, (std::vector<std::string>{"NetStream.Buffer.Empty:status"}));
  EXPECT_FALSE(s->coreStream()->m_inStatusDispatch) << "set only while the event runs";
  s->coreStream()->countMessageBytes(200, 18);
  s->coreStream()->setLossRate(9, 0.25);
  const Atom info = get(s, "info");
  EXPECT_TRUE(top->isPlayerClassInstance(info, 138)) << "a NetStreamInfo";
  for (auto [name, value] : {std::pair<const char*, double>{"byteCount", 200}, {"dataByteCount", 200},
                             {"videoByteCount", 0}, {"videoLossRate", 0.25}})
    EXPECT_EQ(p.core->toNumber(top->getPublicProperty(info, str(name))), value) << name;
  EXPECT_EQ(get(s, "multicastInfo"), atom::kNullObject);
  EXPECT_EQ(get(s, "client"), s->toAtom());
  EXPECT_EQ(thrownId([&] { set(s, "client", atom::kNullObject); }), 2004);
  EXPECT_EQ(p.core->toUint32(get(s, "objectEncoding")), 0u) << "the connection's";
  EXPECT_EQ(call(s, "onPeerConnect", {s->toAtom()}), atom::kTrue);
  // A server's call on the stream goes to its client (here the connection,
  // whose close is heard as the connection's own operation 1).
  set(s, "client", c->toAtom());
  calls.clear();
  c->connection()->callScriptMethod(s->dudBridge().coreObject(), "close", nullptr, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"2100/1:"}));
}

}  // namespace net_stream_test
