// tests/api/net/streaming/net_connection_test_support.h: sprax.net.NetConnection
// over a player with the older model of older/ and the streaming client's
// connection set, run by a page of a remote web site: script functions
// whose bodies are C++ lambdas, "netStatus" listeners that record the codes
// they hear, an older model whose class 2100 can be made to record what
// reaches it instead of acting, and what the tests of the scripted server
// and gateway feed the core connection. The older model's ScriptObject is a
// global name: the ActionScript 3 names are taken one by one.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/events/event_dispatcher_object.h"
#include "api/events/weak_closures.h"
#include "api/net/responder_object.h"
#include "api/net/streaming/net_connection_object.h"
#include "api/net/streaming/script_connection.h"
#include "older/older_model.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "tests/player/core/player_models_test_support.h"
#include "tests/player/core/script_core_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"

namespace net_connection_test {

namespace atom = zemplar::atom;
using zemplar::Atom;
using zemplar::NetConnectionObject;
using zemplar::PlayerToplevel;
using zemplar::ResponderObject;
using AS3Object = zemplar::ScriptObject;

// A function whose body is C++: it receives the receiver and the
// arguments. The bodies live beside the objects, which may add no fields
// (a function's dynamic properties follow its native part).
class TestFunction : public zemplar::FunctionObject {
 public:
  using Body = std::function<Atom(Atom self, std::int32_t argc, Atom* args)>;
  explicit TestFunction(zemplar::VTable* vtable) : FunctionObject(vtable, nullptr) {}
  Atom call(std::int32_t argc, Atom* argv) override {
    auto found = bodies().find(this);
    return found != bodies().end() ? found->second(argv[0], argc, argv + 1) : atom::kUndefined;
  }
  zemplar::CodeContext* getFunctionCodeContext() override {
    return static_cast<PlayerToplevel*>(toplevel())->ownCodeContext();
  }
  static std::unordered_map<const void*, Body>& bodies() {
    static std::unordered_map<const void*, Body> table;
    return table;
  }
};

class WebContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return kRemote; }
  const char* url() const override { return "http://www.example.com/main.swf"; }
  const char* effectiveURL() const override { return url(); }
  int swfVersion() const override { return 10; }
};

// Text of an older-model value: a holder reads "holder", another object
// "object".
inline std::string coreText(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (ScriptObjectBase* o = v.object(); o != nullptr && o->m_nativeKind == ScriptObjectBase::kKindHolder)
    return "holder";
  if (v.kind() == ScriptAtom::kBoolean) return v.booleanValue() ? "true" : "false";
  if (v.isNull()) return "null";
  if (v.isUndefined()) return "undefined";
  if (v.kind() == ScriptAtom::kInt) return std::to_string(v.intValue());
  if (v.object() != nullptr) return "object";
  return script_core_test::atomText(v);
}

// The older model; while recording, every native of class 2100 records
// "index:arguments" and answers `answer`.
class CoreModel : public Dud1Model {
 public:
  ScriptObjectBase* nativeFunction(PlayerScriptCore& core, std::int32_t classId, std::int32_t index) override {
    if (!recording || classId != NetConnectionObject::kCoreClassId) return Dud1Model::nativeFunction(core, classId, index);
    ScriptObjectBase* f = core.newScriptObject(nullptr);
    f->setNativeFunction(&record, index);
    return f;
  }
  ScriptNativeHandler nativeDispatcher(std::uint32_t classId) override {
    if (recording && classId == std::uint32_t(NetConnectionObject::kCoreClassId)) return &record;
    return Dud1Model::nativeDispatcher(classId);
  }
  static void record(NativeCallInfo& call) {
    std::string line = std::to_string(call.methodIndex) + ":";
    for (std::int32_t i = 0; i < call.argc; ++i) line += (i > 0 ? "," : "") + coreText(call.argv[i]);
    s_current->calls.push_back(line);
    call.result = s_current->answer;
  }

  bool recording = false;
  ScriptAtom answer;
  std::vector<std::string> calls;
  static inline CoreModel* s_current = nullptr;
};

// Uncaught errors with the context they were reported in.
class RecordingServices : public zemplar::EventApiServices {
 public:
  bool deliverUncaughtErrorEvent(AS3Object*, ScriptSecurityContext* context) override {
    uncaught.push_back(context);
    return true;
  }
  std::vector<ScriptSecurityContext*> uncaught;
};

class Fixture {
 public:
  Fixture() : player(std::make_unique<player_models_test::ModelPlayer>(async, p.gc, &model)) {
    CoreModel::s_current = &model;
    p.core->setApiServices(&services);
    p.core->setEventServices(&broadcasts);
    p.core->addUncaughtErrorListener();
    p.host.player = player.get();
    player->m_rtmpConnectionSet = &connections;
    auto* code = new (p.gc) zemplar::PlayerCodeContext(nullptr, &web, top->ownCodeContext()->domainEnv());
    p.kept->keepPlain(code);
    running = std::make_unique<zemplar::CodeContextFrame>(p.core, code);
  }
  ~Fixture() {
    connections.closeAll();
    running.reset();
    player->m_rtmpConnectionSet = nullptr;
    p.host.player = nullptr;
    player.reset();
    p.core->removeUncaughtErrorListener();
    p.core->setEventServices(nullptr);
    p.core->setApiServices(nullptr);
    CoreModel::s_current = nullptr;
    TestFunction::bodies().clear();
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // ---- values ----
  zemplar::String* str(const char* text) { return p.core->internStringLatin1(text); }
  Atom s(const char* text) { return str(text)->toAtom(); }
  Atom i(std::int32_t v) { return p.core->intToAtom(v); }
  std::string text(Atom a) { return p.text(p.core->atomToString(a)); }
  Atom get(Atom o, const char* name) { return top->getPublicProperty(o, str(name)); }
  void set(Atom o, const char* name, Atom v) { top->setPublicProperty(o, str(name), v); }
  Atom call(AS3Object* o, const char* method, std::vector<Atom> args = {}) {
    AS3Object* closure = zemplar::PlayerScriptObject::getMethodClosure(o, method);
    EXPECT_NE(closure, nullptr) << method;
    args.insert(args.begin(), o->toAtom());
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  // The error id a body throws; 0 when it throws nothing.
  std::int32_t thrownId(const std::function<void()>& body) {
    const vm_test::ThrownError e = p.thrownBy(body);
    lastMessage = e.message;
    return e.thrown ? e.id : 0;
  }
  AS3Object* object() { return p.kept->keep(top->constructWithFormat<"">(top->objectClass())); }
  TestFunction* function(TestFunction::Body body) {
    zemplar::ClassClosure* functionClass = top->functionClass();
    zemplar::VTable* vtable = functionClass->ivtable();
    auto* fn = new (zemplar::allocClassObject(vtable, sizeof(TestFunction))) TestFunction(vtable);
    fn->setDelegate(functionClass->prototypeObject());
    TestFunction::bodies()[fn] = std::move(body);
    return p.kept->keep(fn);
  }

  // ---- the classes ----
  NetConnectionObject* connection() {
    return p.kept->keep(
        static_cast<NetConnectionObject*>(top->constructWithFormat<"">(top->playerClass(NetConnectionObject::kPlayerClassId))));
  }
  ResponderObject* responder(zemplar::FunctionObject* result, zemplar::FunctionObject* status = nullptr) {
    return p.kept->keep(static_cast<ResponderObject*>(
        top->constructWithFormat<"oo">(top->playerClass(ResponderObject::kPlayerClassId), result, status)));
  }
  // Records "event:code" for each netStatus event of the connection (or
  // stream), then runs the action once when given.
  void listen(zemplar::EventDispatcherObject* nc) {
    TestFunction* listener = function([this](Atom, std::int32_t argc, Atom* args) {
      const Atom info = argc > 0 ? get(args[0], "info") : atom::kUndefined;
      heard.push_back(text(get(args[0], "type")) + ":" + text(get(info, "code")));
      if (whenHeard) {
        auto action = std::move(whenHeard);
        whenHeard = nullptr;
        action();
      }
      return atom::kUndefined;
    });
    EXPECT_TRUE(nc->addEventListener(str("netStatus"), listener, false, 0, false));
  }
  bool pass() { return ::NetConnection::serviceAll(*player, connections); }

  // A core connection whose engine never started, for the scripted
  // server: commands are appended and answers read back as the engine's
  // threads would.
  zemplar::NetConnection* attachIdleConnection(NetConnectionObject* nc) {
    auto* c = static_cast<zemplar::NetConnection*>(zemplar::NetConnection::create(player.get(), nc->toAtom()));
    c->m_scriptObject = nc->coreObject();
    nc->coreObject()->setNativeData(c, &::NetConnection::onScriptObjectDestroyed);
    connections.add(c);
    c->m_nextTransactionId = 2;  // the connect command took 1
    return c;
  }

  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  RecordingServices services;
  zemplar::EventBroadcastServices broadcasts;
  CoreModel model;
  ASyncManager async;
  WebContext web;
  std::unique_ptr<player_models_test::ModelPlayer> player;
  RtmpConnectionSet connections;
  std::unique_ptr<zemplar::CodeContextFrame> running;
  std::vector<std::string> heard;
  std::function<void()> whenHeard;
  std::string lastMessage;
};

}  // namespace net_connection_test
