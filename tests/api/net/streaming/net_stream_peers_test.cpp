// Direct publishing to peers and the connection's posted events, on script
// NetStreams and NetConnections of the older-model bridge: a publisher made
// with "directConnections", peer streams made for a peer id, the peer's
// commands appended to the peer stream's command channel as the receive
// thread does, and what the peer stream sends read back from its channels.
// Peer requests come from an RTMFP side of the test.
#include <algorithm>
#include <cstring>
#include <functional>

#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "media/message/vl_message.h"
#include "net/rtmfp/player/posted_event.h"
#include "net/rtmp/engine/message_channel.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "tests/api/net/streaming/net_stream_test_support.h"
#include "tests/player/core/time_limit_test_support.h"

namespace net_stream_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes amfString(const std::string& s) {
  Bytes out = {2, std::uint8_t(s.size() >> 8), std::uint8_t(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
Bytes amfNumber(double v) {
  Bytes out = {0};
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 7; i >= 0; --i) out.push_back(std::uint8_t(bits >> (8 * i)));
  return out;
}
const Bytes kNull = {5};
const Bytes kFalse = {1, 0};

// "play", 0, null, then the values given.
Bytes playCommand(std::initializer_list<Bytes> values) {
  Bytes out = amfString("play");
  for (const Bytes& part : {amfNumber(0), kNull}) out.insert(out.end(), part.begin(), part.end());
  for (const Bytes& part : values) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Reads the AMF0 string at p (short form only, as the stream writes them).
std::string readString(const std::uint8_t*& p, const std::uint8_t* end) {
  if (end - p < 3 || *p != 2) return "?";
  const std::size_t n = std::size_t(p[1]) << 8 | p[2];
  if (std::size_t(end - p) < 3 + n) return "?";
  std::string out(reinterpret_cast<const char*>(p + 3), n);
  p += 3 + n;
  return out;
}

// A message a peer stream sent, as text: "begin:<stream id>",
// "access:<audio>,<video>", "<level>/<code>/<description or ->", or the
// type and first payload byte of media.
std::string describe(const VLMessage& m) {
  const std::uint8_t* p = m.data();
  const std::uint8_t* end = p + m.length();
  switch (m.type()) {
    case 4:
      return m.length() == 6 && p[0] == 0 && p[1] == 0
                 ? "begin:" + std::to_string(std::uint32_t(p[2]) << 24 | p[3] << 16 | p[4] << 8 | p[5])
                 : "bad begin";
    case 15:
    case 18: {
      if (m.type() == 15) ++p;
      if (readString(p, end) == "|RtmpSampleAccess" && end - p == 4)
        return "access:" + std::to_string(p[1]) + "," + std::to_string(p[3]);
      break;
    }
    case 17:
    case 20: {
      if (m.type() == 17) ++p;
      if (readString(p, end) != "onStatus" || end - p < 11 || p[9] != 5 || p[10] != 3) return "bad status";
      p += 11;
      std::string level, code, description = "-";
      while (end - p >= 3 && !(p[0] == 0 && p[1] == 0 && p[2] == 9)) {
        const std::size_t n = std::size_t(p[0]) << 8 | p[1];
        const std::string key(reinterpret_cast<const char*>(p + 2), n);
        p += 2 + n;
        const std::string value = readString(p, end);
        if (key == "level") level = value;
        else if (key == "code") code = value;
        else if (key == "description") description = value;
      }
      return level + "/" + code + "/" + description;
    }
    default:
      break;
  }
  return "media" + std::to_string(m.type()) + ":" + std::to_string(m.length() > 0 ? m.data()[0] : 0);
}

class PeerSide final : public RtmfpPeerSide {
 public:
  std::int32_t peerConnectionCount() override { return connected; }
  void answerPeer(RtmpStreamLink* stream, void*, const std::string& peerId) override {
    answers.push_back((stream != nullptr ? "accept:" : "reject:") + peerId);
    if (stream != nullptr) ++connected;
    if (onAnswer) onAnswer();
  }
  bool connectionSucceeded() override { return true; }
  void runPending() override { ++pendingRuns; }
  void continueAfterConnect() override { ++continued; }
  std::int32_t connected = 0;
  std::int32_t pendingRuns = 0;
  std::int32_t continued = 0;
  std::vector<std::string> answers;
  std::function<void()> onAnswer;
};

// Runs one collection at the first managed allocation made while the
// armed stream's peer lock is held: the moment a peer list grows under it.
struct CollectUnderPeerLock {
  static inline ::NetStream* armed = nullptr;
  static inline Vxgc::GC* gc = nullptr;
  static void allocated(Vxgc::GC* owner, const void* item, std::size_t, std::size_t) {
    if (armed == nullptr || owner != gc || !armed->m_peerLock.isHeldByCurrentThread()) return;
    armed = nullptr;
    // The new item is referenced by nothing yet.
    const void* fresh = item;
    Vxgc::GCRoot root(owner, &fresh, sizeof fresh);
    owner->collect(false);
  }
};

constexpr const char* kPeerA = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr const char* kPeerB = "a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5";

}  // namespace

class NetStreamPeersTest : public NetStreamTest {
 protected:
  NetStreamPeersTest() {
    useRtmfp();
    c = connection();
    publisher = stream(c, "directConnections");
    // The connection is a local one, whose streams send their commands
    // nowhere: the published name is set as the publish command sets it.
    publisher->coreStream()->m_publishName = "/cam";
    events.seen.clear();
  }
  ::NetConnection* core() { return c->connection(); }
  NetStreamObject* peer(const char* id = kPeerA) {
    NetStreamObject* s = stream(c, id);
    core()->appendUnconnectedPeerStream(s->coreStream());
    return s;
  }
  void receive(NetStreamObject* s, const Bytes& payload) {
    ::NetStream* stream = s->coreStream();
    VLMessage* m = VLMessage::create(std::uint32_t(payload.size()));
    ASSERT_TRUE(m->append(payload.data(), std::uint32_t(payload.size())));
    m->setType(20);
    m->setStreamId(stream->m_streamId);
    stream->m_channels[2].appendIncoming(m);
    while (VLMessage* command = stream->m_channels[2].takeIncoming(20)) {
      stream->onCommandMessage(*command);
      VLMessage::deleteMessage(command);
    }
  }
  // What the stream queued on its channels (data, then video, then audio).
  std::vector<std::string> sent(NetStreamObject* s) {
    std::vector<std::string> out;
    for (std::int32_t kind : {2, 1, 0}) {
      std::uint32_t id = 0, time = 0;
      while (VLMessage* m = MessageChannel::nextOutgoing(&s->coreStream()->m_channels[kind], kind, &id, &time)) {
        out.push_back(describe(*m));
        VLMessage::deleteMessage(m);
      }
    }
    return out;
  }
  // The status events of one object as "code/description".
  std::vector<std::string> statuses(AS3Object* target) {
    std::vector<std::string> out;
    for (const auto& e : events.seen)
      if (e.target == target) out.push_back(e.code + "/" + e.description);
    return out;
  }
  std::uint32_t length(Atom list) { return static_cast<zemplar::ArrayObject*>(atom::pointer<AS3Object>(list))->getLength(); }
  Atom element(Atom list, std::uint32_t i) {
    return static_cast<zemplar::ArrayObject*>(atom::pointer<AS3Object>(list))->getUintProperty(i);
  }
  // A message of the publisher: kind 0 audio, 1 video (first byte given), 2 data.
  void publish(std::int32_t kind, std::uint8_t first) {
    VLMessage* m = VLMessage::create(2);
    static_cast<void>(m->append(&first, 1));
    m->setType(kind == 0 ? 8 : kind == 1 ? 9 : 18);
    publisher->coreStream()->sendStreamMessage(m, kind, true);
  }

  NetConnectionObject* c = nullptr;
  NetStreamObject* publisher = nullptr;
};

// A peer plays the published name: both sides hear of the reset and the
// start, the peer stream moves from the connection's list to the
// publisher's, and a play of false moves it back with a stop for both.
TEST_F(NetStreamPeersTest, PlayAndStopMoveThePeerBetweenLists) {
  NetStreamObject* s = peer();
  const std::uint32_t id = s->coreStream()->m_streamId;
  receive(s, playCommand({amfString("cam")}));
  EXPECT_EQ(sent(s), (std::vector<std::string>{"access:0,0", "begin:" + std::to_string(id),
                                              "status/NetStream.Play.Reset/Playing and resetting cam",
                                              "status/NetStream.Play.Start/Started playing cam"}));
  EXPECT_EQ(statuses(publisher), (std::vector<std::string>{"NetStream.Play.Reset/Playing and resetting cam",
                                                           "NetStream.Play.Start/Started playing cam"}));
  EXPECT_EQ(s->coreStream()->m_playName, "/cam");
  const Atom peers = get(publisher, "peerStreams");
  ASSERT_EQ(length(peers), 1u);
  EXPECT_EQ(element(peers, 0), s->toAtom());
  EXPECT_EQ(length(get(c, "unconnectedPeerStreams")), 0u);

  events.seen.clear();
  receive(s, playCommand({kFalse}));
  EXPECT_EQ(statuses(s), (std::vector<std::string>{"NetStream.Play.Stop/Stopped playing cam"}));
  EXPECT_EQ(statuses(publisher), (std::vector<std::string>{"NetStream.Play.Stop/Stopped playing cam"}));
  EXPECT_EQ(length(get(publisher, "peerStreams")), 0u);
  EXPECT_EQ(length(get(c, "unconnectedPeerStreams")), 1u);
  EXPECT_TRUE(s->coreStream()->m_playName.empty());
  events.seen.clear();
  receive(s, playCommand({kFalse}));
  EXPECT_TRUE(events.seen.empty()) << "a stop of a peer that plays nothing does nothing";
}

// The play request's form: four to seven values, a start of -1 or -2, a
// length of -1; the reset is not looked at. Names that are no text, and
// names nobody publishes, get no answer.
TEST_F(NetStreamPeersTest, MalformedAndUnansweredPlayRequests) {
  struct Case {
    const char* name;
    Bytes command;
    bool started;  // else refused when badValue, else no answer at all
    bool badValue;
  };
  const Case cases[] = {
      {"start 0", playCommand({amfString("cam"), amfNumber(0)}), false, true},
      {"start -1", playCommand({amfString("cam"), amfNumber(-1)}), true, false},
      {"start -2, length -1, reset", playCommand({amfString("cam"), amfNumber(-2), amfNumber(-1), kFalse}), true, false},
      {"start -1.5", playCommand({amfString("cam"), amfNumber(-1.5)}), false, true},
      {"length 10", playCommand({amfString("cam"), amfNumber(-1), amfNumber(10)}), false, true},
      {"eight values", playCommand({amfString("cam"), amfNumber(-1), amfNumber(-1), kFalse, kNull}), false, true},
      {"no name", playCommand({}), false, true},
      {"slash already", playCommand({amfString("/cam")}), true, false},
      {"other case", playCommand({amfString("Cam")}), false, false},
      {"empty name", playCommand({amfString("")}), false, false},
      {"number name", playCommand({amfNumber(3)}), false, false},
  };
  for (const Case& t : cases) {
    NetStreamObject* s = peer();
    receive(s, t.command);
    const std::vector<std::string> out = sent(s);
    if (t.started) {
      ASSERT_EQ(out.size(), 4u) << t.name;
      EXPECT_EQ(out[3], "status/NetStream.Play.Start/Started playing cam") << t.name;
    } else if (t.badValue) {
      EXPECT_EQ(out, (std::vector<std::string>{"error/NetConnection.Call.BadValue/-"})) << t.name;
    } else {
      EXPECT_TRUE(out.empty()) << t.name;
    }
  }
}

// A publisher nothing of the script's holds any more may be collected by
// the status handler of the peer it stops.
TEST_F(NetStreamPeersTest, StopSurvivesThePublisherBeingCollected) {
  auto* unheld = static_cast<NetStreamObject*>(
      top->constructWithFormat<"oS">(top->playerClass(kNetStreamClass), c, str("directConnections")));
  unheld->coreStream()->m_publishName = "/tv";
  NetStreamObject* s = peer();
  receive(s, playCommand({amfString("tv")}));
  ASSERT_EQ(sent(s).size(), 4u);
  unheld = nullptr;
  events.onSeen = [&](const RecordingEvents::Seen& e) {
    if (e.code == "NetStream.Play.Stop") p.gc->collect(false);
  };
  receive(s, playCommand({kFalse}));
  events.onSeen = nullptr;
  EXPECT_EQ(statuses(s), (std::vector<std::string>{"NetStream.Play.Stop/Stopped playing tv"}));
  EXPECT_EQ(length(get(c, "unconnectedPeerStreams")), 1u);
}

// A publisher nothing of the script's holds may be collected when a peer
// list grows under its lock: as a peer plays it, stops, or moves on to
// another publisher. Each move is completed and heard of.
TEST_F(NetStreamPeersTest, ListMovesSurviveThePublisherBeingCollected) {
  enum Move { kPlay, kStop, kPlayOther };
  for (const Move move : {kPlay, kStop, kPlayOther}) {
    SCOPED_TRACE(move);
    // A name of its own: the publishers of earlier rounds may still be about.
    const std::string tv = "tv" + std::to_string(int(move));
    auto* unheld = static_cast<NetStreamObject*>(
        top->constructWithFormat<"oS">(top->playerClass(kNetStreamClass), c, str("directConnections")));
    unheld->coreStream()->m_publishName = "/" + tv;
    ::NetStream* unheldCore = unheld->coreStream();
    // The list being grown stays (a collection that scans the stack finds
    // it there); the publisher itself does not.
    p.kept->keep(unheld->peerStreamArray());
    unheld = nullptr;
    NetStreamObject* s = peer();
    if (move != kPlay) {
      receive(s, playCommand({amfString(tv)}));
      ASSERT_EQ(sent(s).size(), 4u);
      // A full connection list grows as the peer returns to it.
      zemplar::ArrayObject* waiting = c->peerStreamList();
      const Atom filler = atom::kNullObject;
      while (waiting->getLength() < std::max(waiting->dense().capacity(), 1u)) waiting->push(&filler, 1);
    }
    events.seen.clear();
    CollectUnderPeerLock::gc = p.gc;
    CollectUnderPeerLock::armed = unheldCore;
    p.gc->getHeap()->setAllocationHooks({&CollectUnderPeerLock::allocated, nullptr});
    receive(s, move == kStop ? playCommand({kFalse}) : playCommand({amfString(move == kPlay ? tv : "cam")}));
    p.gc->getHeap()->setAllocationHooks({});
    EXPECT_EQ(CollectUnderPeerLock::armed, nullptr) << "the collection ran";
    CollectUnderPeerLock::armed = nullptr;

    const Atom waiting = get(c, "unconnectedPeerStreams");
    if (move == kStop) {
      EXPECT_EQ(statuses(s), (std::vector<std::string>{"NetStream.Play.Stop/Stopped playing " + tv}));
      ASSERT_GT(length(waiting), 0u);
      EXPECT_EQ(element(waiting, length(waiting) - 1), s->toAtom());
    } else {
      const std::string name = move == kPlay ? tv : "cam";
      EXPECT_EQ(sent(s), (std::vector<std::string>{"access:0,0", "begin:" + std::to_string(s->coreStream()->m_streamId),
                                                  "status/NetStream.Play.Reset/Playing and resetting " + name,
                                                  "status/NetStream.Play.Start/Started playing " + name}));
      for (std::uint32_t i = 0; i < length(waiting); ++i) EXPECT_NE(element(waiting, i), s->toAtom());
    }
    if (move == kPlayOther) {
      EXPECT_EQ(element(get(publisher, "peerStreams"), 0), s->toAtom());
    }
  }
}

// The publisher's client decides: false refuses (only the peer hears of
// it), any answer that is no boolean accepts, and a handler that throws
// refuses.
TEST_F(NetStreamPeersTest, OnPeerConnectDecides) {
  std::vector<Atom> asked;
  Atom answer = atom::kFalse;
  bool fail = false;
  AS3Object* client = top->objectClass()->createPlainInstance();
  p.kept->keepPlain(client);
  set(client, "onPeerConnect", function([&](Atom, std::int32_t argc, Atom* args) -> Atom {
        asked.push_back(argc > 0 ? args[0] : atom::kUndefined);
        if (fail) top->throwTypeErrorName(1006, "value");
        return answer;
      })->toAtom());
  set(publisher, "client", client->toAtom());

  NetStreamObject* s = peer();
  receive(s, playCommand({amfString("cam")}));
  EXPECT_EQ(sent(s), (std::vector<std::string>{"error/NetStream.Play.Failed/-"}));
  EXPECT_TRUE(statuses(publisher).empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], s->toAtom()) << "the handler gets the subscriber";

  fail = true;
  receive(s, playCommand({amfString("cam")}));
  EXPECT_EQ(sent(s), (std::vector<std::string>{"error/NetStream.Play.Failed/-"})) << "a handler that throws refuses";

  fail = false;
  answer = p.core->intToAtom(1);
  receive(s, playCommand({amfString("cam")}));
  EXPECT_EQ(sent(s).size(), 4u);
  EXPECT_EQ(length(get(publisher, "peerStreams")), 1u);
}

// Publishing a name hands the publisher's subscribers over: those of the
// old name wait again, told it is unpublished; a stream that waited to play
// the new name starts, its start time moved on by its wait; publish(false)
// sends it back to wait.
TEST_F(NetStreamPeersTest, PublishingHandsSubscribersOver) {
  ::NetStream* core = publisher->coreStream();
  auto publishAs = [&](const char* name) {
    ScriptAtom value(false);
    if (name != nullptr) value.setString(*core->m_player, name, 10);
    events.seen.clear();
    static_cast<void>(core->publishCommand(value));
  };
  core->m_mode = 1;
  NetStreamObject* waiting = peer(kPeerA);
  NetStreamObject* served = peer(kPeerB);
  receive(waiting, playCommand({amfString("other")}));
  receive(served, playCommand({amfString("cam")}));
  EXPECT_TRUE(sent(waiting).empty()) << "nobody publishes that name yet";
  EXPECT_EQ(sent(served).size(), 4u);
  ::NetStream* w = waiting->coreStream();
  w->m_startTime = 10;
  w->m_waitStart = double(core->m_clock.time()) / 1000 - 4;

  publishAs("other");
  EXPECT_EQ(statuses(publisher), (std::vector<std::string>{"NetStream.Unpublish.Success/cam is now unpublished.",
                                                           "NetStream.Publish.Start/other is now published."}));
  EXPECT_EQ(sent(served), (std::vector<std::string>{"status/NetStream.Play.UnpublishNotify/cam is now unpublished."}));
  // The publisher's own notice reaches its subscribers as well.
  EXPECT_EQ(sent(waiting), (std::vector<std::string>{
                               "access:0,0", "begin:" + std::to_string(w->m_streamId),
                               "status/NetStream.Play.PublishNotify/other is now published.",
                               "status/NetStream.Play.PublishNotify/other is now published."}));
  EXPECT_NEAR(w->m_startTime, 14, 0.5);
  const Atom peers = get(publisher, "peerStreams");
  ASSERT_EQ(length(peers), 1u);
  EXPECT_EQ(element(peers, 0), waiting->toAtom());
  const Atom unconnected = get(c, "unconnectedPeerStreams");
  ASSERT_EQ(length(unconnected), 1u);
  EXPECT_EQ(element(unconnected, 0), served->toAtom());

  publishAs(nullptr);
  EXPECT_EQ(statuses(publisher),
            (std::vector<std::string>{"NetStream.Unpublish.Success/other is now unpublished."}));
  EXPECT_EQ(sent(waiting), (std::vector<std::string>{"status/NetStream.Play.UnpublishNotify/other is now unpublished."}));
  EXPECT_EQ(length(get(publisher, "peerStreams")), 0u);
  EXPECT_EQ(length(get(c, "unconnectedPeerStreams")), 2u);
  EXPECT_EQ(core->m_publishName, "");
}

// An onPeerConnect handler that runs past the limit twice, as
// `try { loop } catch (e) { loop }` does, ends the scripts inside a
// publish that a frame script's timed run made: the subscriber is refused,
// and the script that published meets the end at its next stack check, so
// a loop after the call is still stopped (it used to loop on unlimited).
TEST_F(NetStreamPeersTest, AnOnPeerConnectThatEndsTheScriptsStopsThePublishingScript) {
  time_limit_test::TimedScript timed(p.core, top);
  ::NetStream* core = publisher->coreStream();
  core->m_mode = 1;
  NetStreamObject* waiting = peer();
  receive(waiting, playCommand({amfString("other")}));
  ASSERT_TRUE(sent(waiting).empty());
  int asked = 0;
  AS3Object* client = top->objectClass()->createPlainInstance();
  p.kept->keepPlain(client);
  set(client, "onPeerConnect", function([&](Atom, std::int32_t, Atom*) -> Atom {
        ++asked;
        timed.loopPastTheLimitTwice();
        return atom::kTrue;
      })->toAtom());
  set(publisher, "client", client->toAtom());
  const vm_test::ThrownError loop = timed.callThenLoop([&] {
    ScriptAtom name;
    name.setString(*core->m_player, "other", 10);
    static_cast<void>(core->publishCommand(name));
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(sent(waiting), (std::vector<std::string>{"error/NetStream.Play.Failed/-"})) << "refused";
  EXPECT_EQ(loop.message, "Error #1503: A script failed to exit after 30 seconds and was terminated.");
  EXPECT_EQ(p.core->pendingInterrupt(), 0) << "taken back with the run";
}

// Closing a direct publisher that publishes: its peers hear that the name
// is unpublished, it hears the unpublish, and its peers leave its list for
// the connection's, waiting from the publisher's time at the close.
TEST_F(NetStreamPeersTest, ClosingAPublisherLeavesItsPeersWaiting) {
  ::NetStream* core = publisher->coreStream();
  core->m_mode = 1;
  NetStreamObject* s = peer();
  receive(s, playCommand({amfString("cam")}));
  static_cast<void>(sent(s));
  ASSERT_EQ(length(get(publisher, "peerStreams")), 1u);
  ASSERT_EQ(length(get(c, "unconnectedPeerStreams")), 0u);
  s->coreStream()->m_waitStart = -1;
  events.seen.clear();

  call(publisher, "close");
  EXPECT_EQ(sent(s), (std::vector<std::string>{"status/NetStream.Play.UnpublishNotify/cam is now unpublished."}));
  EXPECT_EQ(statuses(publisher), (std::vector<std::string>{"NetStream.Unpublish.Success/cam is now unpublished."}));
  EXPECT_EQ(length(get(publisher, "peerStreams")), 0u);
  const Atom unconnected = get(c, "unconnectedPeerStreams");
  ASSERT_EQ(length(unconnected), 1u);
  EXPECT_EQ(element(unconnected, 0), s->toAtom());
  EXPECT_NEAR(s->coreStream()->m_waitStart, double(core->m_clock.time()) / 1000, 0.5);
  EXPECT_TRUE(s->coreStream()->m_playName == "/cam") << "the peer still asks for the name";
}

// The unpublish heard at a close runs script: a handler that moves the
// publisher to another connection leaves its peers waiting on their own
// connection, and one that closes it again unpublishes only once.
TEST_F(NetStreamPeersTest, ClosingAPublisherSurvivesItsUnpublishHandler) {
  NetConnectionObject* other = connection();
  for (::NetConnection* n : std::initializer_list<::NetConnection*>{core(), other->connection()}) {
    n->m_isNullConnection = false;
    n->m_serverCapabilities |= ::NetConnection::kServerCapability32;
  }
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "moved" : "closed again");
    NetStreamObject* closing = move ? stream(c, "directConnections") : publisher;
    ::NetStream* closingCore = closing->coreStream();
    closingCore->m_mode = 1;
    closingCore->m_publishName = "/cam";
    NetStreamObject* s = peer();
    receive(s, playCommand({amfString("cam")}));
    ASSERT_EQ(length(get(closing, "peerStreams")), 1u);
    static_cast<void>(sent(s));
    events.seen.clear();
    events.onSeen = [&](const RecordingEvents::Seen& e) {
      if (e.code != "NetStream.Unpublish.Success") return;
      if (move) static_cast<void>(closingCore->attachTo(other->connection()));
      else call(closing, "close");
    };
    call(closing, "close");
    events.onSeen = nullptr;
    EXPECT_EQ(statuses(closing), (std::vector<std::string>{"NetStream.Unpublish.Success/cam is now unpublished."}));
    EXPECT_EQ(sent(s), (std::vector<std::string>{"status/NetStream.Play.UnpublishNotify/cam is now unpublished."}));
    EXPECT_EQ(length(get(closing, "peerStreams")), 0u);
    const Atom waiting = get(c, "unconnectedPeerStreams");
    ASSERT_GT(length(waiting), 0u);
    EXPECT_EQ(element(waiting, length(waiting) - 1), s->toAtom());
    EXPECT_EQ(length(get(other, "unconnectedPeerStreams")), 0u);
  }
}

// A group stream on a connection without an RTMFP interface has no group
// to join: its connection hears "NetStream.Connect.Failed" for it.
TEST_F(NetStreamPeersTest, AGroupStreamWithNothingToJoinThroughFailsToConnect) {
  NetStreamObject* s = stream(c, "G:0101");
  core()->deliverPostedEvents();
  ASSERT_EQ(events.seen.size(), 1u);
  EXPECT_EQ(events.seen[0].target, c);
  EXPECT_EQ(events.seen[0].code, "NetStream.Connect.Failed");
  EXPECT_EQ(events.seen[0].level, "error");
  EXPECT_EQ(events.seen[0].stream, s->toAtom());
}

// What a publisher sends reaches each peer that takes it: data always,
// audio and video only when asked for, nothing while paused, and video
// after a flow that was not ready only from the next key frame on.
TEST_F(NetStreamPeersTest, FanOutFollowsEachPeersWishes) {
  NetStreamObject* all = peer(kPeerA);
  NetStreamObject* dataOnly = peer(kPeerB);
  receive(all, playCommand({amfString("cam")}));
  receive(dataOnly, playCommand({amfString("cam")}));
  receive(dataOnly, [] {
    Bytes b = amfString("receiveAudio");
    for (const Bytes& part : {amfNumber(0), kNull, kFalse}) b.insert(b.end(), part.begin(), part.end());
    return b;
  }());
  receive(dataOnly, [] {
    Bytes b = amfString("receiveVideo");
    for (const Bytes& part : {amfNumber(0), kNull, kFalse}) b.insert(b.end(), part.begin(), part.end());
    return b;
  }());
  static_cast<void>(sent(all));
  static_cast<void>(sent(dataOnly));

  publish(2, 0x02);
  publish(1, 0x12);  // a key frame
  publish(0, 0xAF);
  EXPECT_EQ(sent(all), (std::vector<std::string>{"media18:2", "media9:18", "media8:175"}));
  EXPECT_EQ(sent(dataOnly), (std::vector<std::string>{"media18:2"}));

  bool ready = false;
  all->coreStream()->m_videoFlowCanTakeMore = [&] { return ready; };
  publish(1, 0x22);
  ready = true;
  publish(1, 0x22);  // an inter frame still waits
  publish(1, 0x32);  // and so does a disposable one
  publish(1, 0x12);
  publish(1, 0x22);
  EXPECT_EQ(sent(all), (std::vector<std::string>{"media9:18", "media9:34"}));

  all->coreStream()->m_peerPaused = true;
  publish(2, 0x02);
  EXPECT_TRUE(sent(all).empty());
}

// Posted events reach the connection's script with "stream" or "group" as
// the code says, or with no extra property without a value.
TEST_F(NetStreamPeersTest, PostedEventsCarryTheirValue) {
  NetStreamObject* s = stream(c, kPeerA);
  ScriptObjectBase* coreObject = publisher->dudBridge().coreObject();
  ASSERT_NE(coreObject, nullptr);
  core()->postEvent("NetStream.Play.Start", "status", coreObject);
  core()->postEvent("NetGroup.Neighbor.Connect", "status", coreObject);
  core()->postEvent("NetConnection.Connect.Rejected", "error", nullptr);
  core()->deliverPostedEvents();
  ASSERT_EQ(events.seen.size(), 3u);
  EXPECT_EQ(events.seen[0].code, "NetStream.Play.Start");
  EXPECT_EQ(events.seen[0].stream, publisher->toAtom());
  EXPECT_EQ(events.seen[0].group, atom::kUndefined);
  EXPECT_EQ(events.seen[1].group, publisher->toAtom());
  EXPECT_EQ(events.seen[1].stream, atom::kUndefined);
  EXPECT_EQ(events.seen[2].level, "error");
  EXPECT_EQ(events.seen[2].stream, atom::kUndefined);
  EXPECT_EQ(events.seen[2].group, atom::kUndefined);
  static_cast<void>(s);
}

// An event a handler posts is delivered in the same step; a handler that
// posts on every delivery gets the bound's worth per step (past the event
// queued before it) and the rest waits for the next.
TEST_F(NetStreamPeersTest, HandlersPostingEventsCannotHoldTheStep) {
  std::int32_t runs = 0;
  std::int32_t keepPosting = 1;
  events.onSeen = [&](const RecordingEvents::Seen&) {
    ++runs;
    if (keepPosting-- > 0) core()->postEvent("NetConnection.Custom", "status", nullptr);
  };
  core()->postEvent("NetConnection.Custom", "status", nullptr);
  core()->deliverPostedEvents();
  EXPECT_EQ(runs, 2) << "the event a handler posted comes in the same step";

  runs = 0;
  keepPosting = 1000000;
  core()->postEvent("NetConnection.Custom", "status", nullptr);
  core()->deliverPostedEvents();
  EXPECT_EQ(runs, 1 + ::NetConnection::kMaxPostedEventsPerStep);
  core()->deliverPostedEvents();
  EXPECT_EQ(runs, 2 * (1 + ::NetConnection::kMaxPostedEventsPerStep));
  keepPosting = 0;
  core()->deliverPostedEvents();
  core()->deliverPostedEvents();
  EXPECT_EQ(runs, 2 * (1 + ::NetConnection::kMaxPostedEventsPerStep) + 1) << "the queue drains once the handler stops";
  events.onSeen = nullptr;
}

// Peers waiting to connect: each accepted one gets a script stream in the
// connection's list and a "NetStream.Connect.Success" with it; past the
// limit (8 by default, "maxPeerConnections" otherwise) one is refused and
// the others wait for the next step.
TEST_F(NetStreamPeersTest, PeerRequestsAreAdmittedUpToTheLimit) {
  PeerSide side;
  NetConnectionIO* engine = core()->m_io;
  engine->m_peerSide = &side;
  engine->appendPeerRequest(kPeerA, nullptr);
  core()->deliverPostedEvents();
  ASSERT_EQ(side.answers, (std::vector<std::string>{std::string("accept:") + kPeerA}));
  const Atom unconnected = get(c, "unconnectedPeerStreams");
  ASSERT_EQ(length(unconnected), 1u);
  auto* made = dynamic_cast<NetStreamObject*>(atom::pointer<AS3Object>(element(unconnected, 0)));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->coreStream()->m_viaPeer);
  core()->deliverPostedEvents();
  ASSERT_FALSE(events.seen.empty());
  EXPECT_EQ(events.seen.back().code, "NetStream.Connect.Success");
  EXPECT_EQ(events.seen.back().stream, made->toAtom());

  side.answers.clear();
  side.connected = 8;
  engine->appendPeerRequest(kPeerB, nullptr);
  engine->appendPeerRequest(kPeerA, nullptr);
  core()->deliverPostedEvents();
  EXPECT_EQ(side.answers, (std::vector<std::string>{std::string("reject:") + kPeerB})) << "the second one waits";
  set(c, "maxPeerConnections", p.core->uintToAtom(20));
  core()->deliverPostedEvents();
  EXPECT_EQ(side.answers.back(), std::string("accept:") + kPeerA);

  side.answers.clear();
  side.connected = 0;
  set(c, "maxPeerConnections", p.core->uintToAtom(0));
  engine->appendPeerRequest(kPeerA, nullptr);
  engine->appendPeerRequest(kPeerB, nullptr);
  core()->deliverPostedEvents();
  core()->deliverPostedEvents();
  EXPECT_EQ(side.answers, (std::vector<std::string>{std::string("reject:") + kPeerA, std::string("reject:") + kPeerB}));
  engine->m_peerSide = nullptr;
}

// A peer whose flow went before its request was answered gets no stream:
// only the requests still waiting are admitted.
TEST_F(NetStreamPeersTest, ARequestWhosePeerLeftIsNotAdmitted) {
  PeerSide side;
  NetConnectionIO* engine = core()->m_io;
  engine->m_peerSide = &side;
  int flows[3];
  engine->appendPeerRequest(kPeerA, &flows[0]);
  engine->appendPeerRequest(kPeerB, &flows[1]);
  engine->appendPeerRequest(kPeerA, &flows[2]);
  engine->dropPeerRequest(&flows[0]);
  engine->dropPeerRequest(&flows[2]);
  engine->dropPeerRequest(&flows[2]);
  core()->deliverPostedEvents();
  EXPECT_EQ(side.answers, (std::vector<std::string>{std::string("accept:") + kPeerB}));
  EXPECT_EQ(length(get(c, "unconnectedPeerStreams")), 1u);
  engine->m_peerSide = nullptr;
}

// A new peer stream is held by nothing of the script's until it joins the
// connection's list: a collection while the RTMFP side takes the answer
// leaves it alive.
TEST_F(NetStreamPeersTest, AnAdmittedPeerStreamSurvivesACollection) {
  PeerSide side;
  side.onAnswer = [&] { p.gc->collect(false); };
  core()->m_io->m_peerSide = &side;
  core()->m_io->appendPeerRequest(kPeerA, nullptr);
  core()->deliverPostedEvents();
  p.gc->collect(false);
  const Atom unconnected = get(c, "unconnectedPeerStreams");
  ASSERT_EQ(length(unconnected), 1u);
  auto* made = dynamic_cast<NetStreamObject*>(atom::pointer<AS3Object>(element(unconnected, 0)));
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->coreStream(), nullptr);
  EXPECT_TRUE(made->coreStream()->m_viaPeer);
  core()->m_io->m_peerSide = nullptr;
}

// The RTMFP side's flags: each is handled once; a session that ended
// before the connection was up fails it and closes its streams. Its
// report that the connection is up lets it go on, once.
// The server's message for a stream id no stream has yet waits for the
// stream of the server that gets that id; a peer stream made meanwhile,
// whose local id is the same, does not take it (what a peer sends it comes
// on its own flows).
TEST_F(NetStreamPeersTest, APeerStreamTakesNoMessageWaitingForAStreamOfTheServer) {
  NetConnectionIO* engine = core()->m_io;
  const std::uint32_t id = core()->m_nextLocalStreamId;
  VLMessage* early = VLMessage::create(3);
  const std::uint8_t body[3] = {1, 2, 3};
  ASSERT_TRUE(early->append(body, 3));
  early->setType(20);
  early->setStreamId(id);
  {
    CriticalSectionScope hold(engine->m_connectionLock);
    engine->dispatchIncoming(true, early);
  }
  NetStreamObject* s = peer();
  ASSERT_EQ(s->coreStream()->m_streamId, id);
  VLMessage* waiting = engine->takePending(id);
  EXPECT_NE(waiting, nullptr) << "still there for the server's stream";
  VLMessage::deleteMessage(waiting);
}

TEST_F(NetStreamPeersTest, SessionEndAndWakeUpFlags) {
  PeerSide side;
  core()->m_io->m_peerSide = &side;
  core()->m_rtmfpWakeup = true;
  auto* ready = new PostedEvent();
  ready->kind = PostedEvent::kPeerToPeerReady;
  core()->postRecord(ready);
  core()->deliverPostedEvents();
  core()->deliverPostedEvents();
  EXPECT_EQ(side.pendingRuns, 1);
  EXPECT_EQ(side.continued, 1);

  core()->setConnectedFlag(false);
  events.seen.clear();
  core()->m_rtmfpSessionEnded = true;
  core()->deliverPostedEvents();
  core()->deliverPostedEvents();
  ASSERT_EQ(statuses(c), (std::vector<std::string>{"NetConnection.Connect.Failed/-"}));
  EXPECT_FALSE(core()->m_rtmfpSessionEnded.load());
  core()->m_io->m_peerSide = nullptr;
}

}  // namespace net_stream_test
