// tests/net/rtmp/stream/net_stream_script_support.h: what the tests of the
// older model's NetStream share: a player with the older model, connection
// and stream objects made through native classes 2100 and 2101 with a
// native "onStatus" that records what it hears, calls of the table's
// methods, and the commands a stream queued, read back as text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/net/amf/script_variable_parser.h"
#include "older/older_model.h"
#include "gc/gc_roots.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/message_channel.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/core/core_player.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace stream_script {

inline std::string text(const ScriptAtom& a) {
  const ScriptAtom v = a.unwrapped();
  if (v.kind() == ScriptAtom::kBoolean) return v.booleanValue() ? "true" : "false";
  if (v.isUndefined()) return "undefined";
  if (v.isNull()) return "null";
  if (v.kind() == ScriptAtom::kInt) return std::to_string(v.intValue());
  if (v.kind() == ScriptAtom::kNumber) {
    const double d = v.doubleValue();
    return d == double(std::int64_t(d)) ? std::to_string(std::int64_t(d)) : std::to_string(d);
  }
  if (v.object() != nullptr) return "object";
  return script_core_test::atomText(v);
}

inline std::string member(CorePlayer& player, ScriptObjectBase* o, const char* name) {
  ScriptAtom v;
  if (o == nullptr || !player.getMemberByName(o, name, v, 0, nullptr)) return "-";
  return text(v);
}

class MovieContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return "http://www.example.com/main.swf"; }
  const char* effectiveURL() const override { return url(); }
  int swfVersion() const override { return 8; }
};

// What the handlers heard: "onStatus:code:level[:description]", "echo:argc".
inline std::vector<std::string>* g_heard = nullptr;
// Run once from inside the next status handler.
inline std::function<void()> g_whenHeard;

inline void statusHandler(NativeCallInfo& call) {
  CorePlayer& player = *call.player->corePlayer();
  ScriptObjectBase* info = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
  std::string line = "onStatus:" + member(player, info, "code") + ":" + member(player, info, "level");
  if (member(player, info, "description") != "-") line += ":" + member(player, info, "description");
  if (g_heard != nullptr) g_heard->push_back(line);
  if (g_whenHeard) {
    auto action = std::move(g_whenHeard);
    g_whenHeard = nullptr;
    action();
  }
}

inline void echoHandler(NativeCallInfo& call) {
  if (g_heard != nullptr) g_heard->push_back("echo:" + std::to_string(call.argc));
  if (call.argc > 0) call.result = call.argv[0];
}

struct ScriptFixture {
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  player_test::CallLog log;
  player_test::FakePlayer* player;
  MovieContext context;
  RtmpConnectionSet set;
  std::vector<std::string> heard;
  std::function<void()>& whenHeard = g_whenHeard;
  std::vector<ScriptObjectBase*> kept;
  // The collector's view of kept: a count keeps an object from the reaps
  // only, and a collection would free what nothing else reaches.
  Vxgc::GCRoot keptRoot{fx.gc, nullptr, 0};
  ScriptObjectBase* streamPrototype;

  ScriptFixture() : player(new player_test::FakePlayer(async, fx.gc, log, &model)) {
    player->setCurrentSecurityContext(&context);
    player->m_rtmpConnectionSet = &set;
    g_heard = &heard;
    streamPrototype = keep(player->newScriptObject(nullptr));
  }
  ~ScriptFixture() {
    set.closeAll();
    keptRoot.destroy();
    for (ScriptObjectBase* o : kept) o->decrementRef();
    player->m_rtmpConnectionSet = nullptr;
    player->setCurrentSecurityContext(nullptr);
    delete player;
    g_heard = nullptr;
    g_whenHeard = nullptr;
  }
  ScriptFixture(const ScriptFixture&) = delete;
  ScriptFixture& operator=(const ScriptFixture&) = delete;

  ScriptObjectBase* keep(ScriptObjectBase* o) {
    o->incrementRef();
    kept.push_back(o);
    keptRoot.set(kept.data(), kept.size() * sizeof(ScriptObjectBase*));
    return o;
  }
  ScriptAtom str(const char* s) {
    ScriptAtom a;
    a.setString(*player, s, 8);
    return a;
  }
  ScriptAtom num(double v) {
    ScriptAtom a;
    a.setDouble(v, *player);
    return a;
  }
  static ScriptAtom obj(ScriptObjectBase* o) {
    ScriptAtom a;
    a.setObject(o);
    return a;
  }
  void setFunction(ScriptObjectBase* o, const char* name, ScriptNativeHandler handler, std::int32_t data) {
    ScriptObjectBase* f = player->newScriptObject(nullptr);
    f->setNativeFunction(handler, data);
    o->setMember(player->names().constant(name), obj(f), 0);
  }
  ScriptObjectBase* plainObject() { return keep(player->newScriptObject(nullptr)); }
  // Calls a member function with the arguments; its result as an atom.
  ScriptAtom callAtom(ScriptObjectBase* o, const char* method, const std::vector<ScriptAtom>& args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) player->pushScriptArgument(*it);
    static_cast<void>(player->callFunctionByName(o, nullptr, method, std::int32_t(args.size())));
    return player->stack().pop();
  }
  std::string call(ScriptObjectBase* o, const char* method, const std::vector<ScriptAtom>& args) {
    return text(callAtom(o, method, args));
  }
  // Method index of class 2101 called on o through the native class table.
  ScriptAtom invokeAtom(ScriptObjectBase* o, std::int32_t index, const std::vector<ScriptAtom>& args) {
    o->setMember(player->names().constant("nativeUnderTest"), obj(model.nativeFunction(*player, 2101, index)), 0);
    return callAtom(o, "nativeUnderTest", args);
  }
  std::string invoke(ScriptObjectBase* o, std::int32_t index, const std::vector<ScriptAtom>& args) {
    return text(invokeAtom(o, index, args));
  }
  // A connection object (class 2100) with connect, close and call.
  ScriptObjectBase* connectionObject() {
    ScriptObjectBase* o = keep(player->newScriptObject(nullptr));
    o->setSecurityContext(&context);
    NativeCallInfo init{};
    init.player = player;
    ScriptAtom self = obj(o);
    init.argc = 1;
    init.argv = &self;
    init.methodIndex = 200;
    NetConnection::nativeMethod(init);
    const char* methods[] = {"connect", "close", "call"};
    for (std::int32_t i = 0; i < 3; ++i)
      o->setMember(player->names().constant(methods[i]), obj(model.nativeFunction(*player, 2100, i)), 0);
    o->setMember(player->names().constant("isConnected"), ScriptAtom(false), 7);
    setFunction(o, "onStatus", &statusHandler, 0);
    return o;
  }
  // A stream object before construction: the shared prototype and a
  // recording "onStatus".
  ScriptObjectBase* streamObject() {
    ScriptObjectBase* o = keep(player->newScriptObject(streamPrototype));
    o->setSecurityContext(&context);
    setFunction(o, "onStatus", &statusHandler, 0);
    return o;
  }
  // A stream constructed on the connection object (method 200).
  ScriptObjectBase* stream(ScriptObjectBase* connection, const char* peer = nullptr) {
    ScriptObjectBase* o = streamObject();
    std::vector<ScriptAtom> args = {obj(o), obj(connection)};
    if (peer != nullptr) args.push_back(str(peer));
    invoke(o, 200, args);
    return o;
  }
  static NetStream* core(ScriptObjectBase* o) { return NetStream::fromNativeData(o->nativeData()); }
  bool pass() { return NetConnection::serviceAll(*player, set); }
  // The next command queued on a channel as texts (an object gives its
  // "code", or "object" without one); empty when none.
  std::vector<std::string> next(MessageChannel& channel, std::int32_t kind) {
    std::uint32_t id = 0, time = 0;
    VLMessage* m = MessageChannel::nextOutgoing(&channel, kind, &id, &time);
    if (m == nullptr) return {};
    auto* reader = new (player->m_gc) VLScriptVariableParser(m->data(), std::int32_t(m->length()), player, false);
    std::vector<std::string> out;
    while (reader->position() < reader->size()) {
      ScriptAtom v;
      reader->serialize(v, false);
      if (reader->error()) break;
      ScriptObjectBase* object = v.unwrapped().object();
      const std::string code = object != nullptr ? member(*player, object, "code") : "";
      out.push_back(object == nullptr ? text(v) : code == "-" || code == "undefined" ? "object" : code);
    }
    reader->releaseReferences();
    delete reader;
    VLMessage::deleteMessage(m);
    return out;
  }
  std::vector<std::string> sent(NetStream* stream) { return next(stream->m_channels[2], 2); }
};

}  // namespace stream_script
