// tests/api/net/streaming/net_stream_test_support.h: the fixture of the
// NetStream tests: a player core with the older model whose native methods
// of classes 2100 and 2101 are recorded on their way to the real ones, the
// older model's "NetConnection" constructor, status events recorded as
// text, and an RTMFP side whose requests a thread of its own answers.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/rtmp/connection/rtmp_connection_set.h"

#include "api/events/weak_closures.h"
#include "api/net/byte_array_object.h"
#include "api/net/streaming/net_connection_object.h"
#include "api/net/streaming/net_stream_object.h"
#include "api/net/streaming/script_connection.h"
#include "api/net/streaming/stream_rtmfp_side.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/core/dud_bridge.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_models_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"

namespace net_stream_test {

namespace atom = zemplar::atom;
using zemplar::Atom;
using zemplar::NetConnectionObject;
using zemplar::NetStreamObject;
using zemplar::PlayerToplevel;
using AS3Object = zemplar::ScriptObject;

// Builds a player core in which NetStream and NetConnection objects run against real native code
// while everything they do is noted as text. The model's handlers for two classes write each call
// to the list behind g_calls and then pass it on, and the event services turn status events into
// strings. g_calls, g_side and the table of function bodies are global, set up for one fixture and
// cleared by its destructor, so two fixtures must not live at once. The RTMFP side joins in only
// after useRtmfp, and its getter blocks until a worker thread has answered.
constexpr std::uint32_t kNetStreamClass = 343;
constexpr std::uint32_t kNetConnectionClass = 341;

// The tests run from the narrow kinds to the general one, so only what is left at the end is
// converted as a string. Strings get no quotes: the string "null" and a null value read the same
// in a recorded call.
inline std::string valueText(const ScriptAtom& a) {
  const ScriptAtom v = a.unwrapped();
  if (v.kind() == ScriptAtom::kBoolean) return v.booleanValue() ? "true" : "false";
  if (v.isUndefined()) return "undefined";
  if (v.isNull()) return "null";
  if (v.kind() == ScriptAtom::kInt) return std::to_string(v.intValue());
  if (v.kind() == ScriptAtom::kNumber) {
    const double d = v.doubleValue();
    // A whole number prints without decimals: 2.0 gives "2", while 0.5 gives "0.500000".
    return d == double(std::int64_t(d)) ? std::to_string(std::int64_t(d)) : std::to_string(d);
  }
  if (v.object() != nullptr) return "object";
  // The buffer belongs to the caller, so it is copied into the std::string first and then given
  // back with systemFree.
  char* s = v.toNewCString();
  std::string out = s != nullptr ? s : "";
  if (s != nullptr) Vxgc::systemFree(s);
  return out;
}

// A function whose body is C++ (a function's dynamic properties follow its
// native part, so the bodies live beside the objects).
class TestFunction : public zemplar::FunctionObject {
 public:
  using Body = std::function<Atom(Atom self, std::int32_t argc, Atom* args)>;
  explicit TestFunction(zemplar::VTable* vtable) : FunctionObject(vtable, nullptr) {}
  // argv[0] is the receiver and argc does not count it, so the body sees its arguments from argv +
  // 1. A function with no entry in the table returns undefined.
  Atom call(std::int32_t argc, Atom* argv) override {
    auto found = bodies().find(this);
    return found != bodies().end() ? found->second(argv[0], argc, argv + 1) : atom::kUndefined;
  }
  zemplar::CodeContext* getFunctionCodeContext() override {
    return static_cast<PlayerToplevel*>(toplevel())->ownCodeContext();
  }
  // Entries are keyed by the function's address and outlive the function, along with whatever the
  // body captured, until the table is cleared.
  static std::unordered_map<const void*, Body>& bodies() {
    static std::unordered_map<const void*, Body> table;
    return table;
  }
};

// Every call of the native methods of classes 2100 and 2101, as
// "class/index:arg,arg,...", on its way to the real dispatcher.
inline std::vector<std::string>* g_calls = nullptr;
// Method 5 of class 2101 called with 1 and "a" is noted as "2101/5:1,a", and without arguments as
// "2101/5:". With no list set, calls pass through unrecorded.
inline void note(std::int32_t classId, NativeCallInfo& call) {
  if (g_calls == nullptr) return;
  std::string line = std::to_string(classId) + "/" + std::to_string(call.methodIndex) + ":";
  for (std::int32_t i = 0; i < call.argc; ++i) line += (i > 0 ? "," : "") + valueText(call.argv[i]);
  g_calls->push_back(line);
}
// The note comes before the real call, so a call made from inside another one is listed after its
// caller.
inline void connectionNative(NativeCallInfo& call) {
  note(2100, call);
  ::NetConnection::nativeMethod(call);
}
inline void streamNative(NativeCallInfo& call) {
  note(2101, call);
  ::NetStream::nativeMethod(call);
}
// The older model's "NetConnection" constructor: the object gets its
// connection record as the model's own constructor gives it.
inline void connectionConstructor(NativeCallInfo& call) {
  ScriptAtom self;
  self.setObject(call.thisObject);
  // Works on a copy, so the argument list and method index of the caller's call stay as they were
  // while the object itself is passed as the one argument.
  NativeCallInfo init = call;
  init.argc = 1;
  init.argv = &self;
  init.methodIndex = 200;
  ::NetConnection::nativeMethod(init);
  // Written after the connection record exists; the property starts as false because nothing has
  // connected yet.
  call.thisObject->setMember(call.player->names().constant("isConnected"), ScriptAtom(false), 7);
  call.result = self;
}

// Natives can be reached through a function object or through the class's dispatcher, so both
// lookups are overridden. If one were left out, calls taking that way would be missing from the
// record. Other classes fall through to Dud1Model.
class RecordingModel : public Dud1Model {
 public:
  ScriptObjectBase* nativeFunction(PlayerScriptCore& player, std::int32_t classId, std::int32_t index) override {
    if (classId != 2100 && classId != 2101) return Dud1Model::nativeFunction(player, classId, index);
    ScriptObjectBase* f = player.newScriptObject(nullptr);
    // One handler serves a whole class; the index stored here tells it which method is meant.
    f->setNativeFunction(classId == 2100 ? &connectionNative : &streamNative, index);
    return f;
  }
  ScriptNativeHandler nativeDispatcher(std::uint32_t classId) override {
    if (classId == 2100) return &connectionNative;
    if (classId == 2101) return &streamNative;
    return Dud1Model::nativeDispatcher(classId);
  }
};

// The status events the objects dispatch, as "code:level".
class RecordingEvents : public PlayerEventServices {
 public:
  explicit RecordingEvents(zemplar::PlayerDudCore* core) : m_core(core) {}
  // Each event is stored twice, as short text in events and with its details in seen, before
  // onSeen runs, so the hook already finds its own event in both lists. A null info object gives
  // only "no info" and never reaches seen or onSeen.
  bool dispatchNetStatusEvent(AS3Object* target, zemplar::String*, bool, bool, AS3Object* info) override {
    auto* top = static_cast<PlayerToplevel*>(target->toplevel());
    auto text = [&](const char* name) {
      const Atom v = top->getPublicProperty(info->toAtom(), m_core->internStringLatin1(name));
      return vm_test::text(m_core->atomToString(v));
    };
    events.push_back(info != nullptr ? text("code") + ":" + text("level") : "no info");
    if (info != nullptr) {
      auto value = [&](const char* name) { return top->getPublicProperty(info->toAtom(), m_core->internStringLatin1(name)); };
      // Compared as an atom before any conversion, so a missing description becomes "-" and not
      // the text of undefined.
      const Atom description = value("description");
      seen.push_back({target, text("code"), text("level"),
                      description == atom::kUndefined ? std::string("-") : text("description"), value("stream"),
                      value("group")});
      if (onSeen) onSeen(seen.back());
    }
    return true;
  }
  // Goes into the same list as the statuses, which lets a test check their order relative to each
  // other; seen gets nothing.
  void dispatchAsyncError(AS3Object*, zemplar::String*, bool, bool, const char* callback,
                          zemplar::Exception*) override {
    events.push_back(std::string("asyncError:") + callback);
  }
  std::vector<std::string> events;
  // The same events with their target, description ("-" when none) and the
  // "stream" and "group" properties (undefined when absent).
  struct Seen {
    AS3Object* target;
    std::string code;
    std::string level;
    std::string description;
    Atom stream;
    Atom group;
  };
  std::vector<Seen> seen;
  // Runs for each event as a listener would.
  std::function<void(const Seen&)> onSeen;

 private:
  zemplar::PlayerDudCore* m_core;
};

// An RTMFP side whose requests a thread of its own answers, as the
// connection's RTMFP thread does: the getter's request waits for it.
class FakeRtmfpSide final : public zemplar::StreamRtmfpSide {
 public:
  FakeRtmfpSide() : m_thread([this] { serve(); }) {}
  ~FakeRtmfpSide() override {
    {
      // The flag changes under the lock, so the worker cannot test its condition, miss the change
      // and then sleep through the notification.
      const std::lock_guard<std::mutex> hold(m_lock);
      m_stopping = true;
    }
    m_wake.notify_all();
    // The worker uses the lock, the queue and the values, so it must have ended before those
    // members are destroyed.
    m_thread.join();
  }
  bool sessionUp() override { return up; }
  // Blocks the caller until the worker has served this request. Stores and reads share one queue,
  // so a store of 5 followed by a read of the same parameter returns 5. The single answer slot
  // assumes one asking thread at a time.
  double multicastParameter(::NetStream*, std::int32_t which) override {
    std::unique_lock<std::mutex> hold(m_lock);
    // Tickets count reads: the first read gets 1 and waits until m_answered reaches 1, so an
    // earlier answer cannot be taken for this one.
    const std::uint64_t ticket = ++m_asked;
    m_requests.push_back({which, 0, false});
    m_wake.notify_all();
    // The wait releases the lock, without which the worker could never pick up the request.
    m_wake.wait(hold, [&] { return m_answered >= ticket; });
    return m_answer;
  }
  // Returns without waiting; queue order alone makes the value visible to later reads.
  void setMulticastParameter(::NetStream*, std::int32_t which, double value) override {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_requests.push_back({which, value, true});
    m_wake.notify_all();
  }
  bool multicastInfo(::NetStream*, double*) override { return false; }
  bool up = true;

 private:
  // value matters only when store is true. which indexes m_values, so it must lie between 0 and 5.
  struct Request {
    std::int32_t which;
    double value;
    bool store;
  };
  void serve() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
      m_wake.wait(hold, [&] { return m_stopping || !m_requests.empty(); });
      // Waking with an empty queue can only mean stopping, so requests still queued at that point
      // are served before the thread ends.
      if (m_requests.empty()) return;
      const Request r = m_requests.front();
      m_requests.erase(m_requests.begin());
      if (r.store) {
        m_values[r.which] = r.value;
        // Stores hold no ticket. Counting one as answered would release a waiting read too early.
        continue;
      }
      m_answer = m_values[r.which];
      ++m_answered;
      m_wake.notify_all();
    }
  }
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<Request> m_requests;
  // All values start at 0, which is what a read returns before any store.
  double m_values[6] = {};
  double m_answer = 0;
  std::uint64_t m_asked = 0;
  std::uint64_t m_answered = 0;
  bool m_stopping = false;
  // Declared last so that the lock, the queue and the counters are built before the thread starts
  // using them.
  std::thread m_thread;
};
// The lookup is a plain function that can carry no state, so the side reaches it through this
// global, and every connection gets the same one.
inline FakeRtmfpSide* g_side = nullptr;
inline zemplar::StreamRtmfpSide* fakeSide(::NetConnection*) { return g_side; }

class NetStreamTest : public ::testing::Test {
 protected:
  NetStreamTest() {
    g_calls = &calls;
    p.core->setApiServices(&apiServices);
    p.core->setEventServices(&events);
    ScriptObjectBase* global = player->newScriptObject(nullptr);
    ScriptObjectBase* constructor = player->newScriptObject(nullptr);
    constructor->setNativeFunction(&connectionConstructor, 0);
    ScriptAtom name;
    player->newStringAtom(name, "NetConnection");
    ScriptAtom function;
    function.setObject(constructor);
    // The same constructor object is registered twice, as a member of the domain's global object
    // and as its builtin.
    global->setMember(name, function, 0);
    player->setDomainGlobal(&p.context, global);
    player->setDomainBuiltin(&p.context, "NetConnection", constructor);
    // The set is only lent to the player; the destructor closes its connections and takes the
    // pointer back.
    player->m_rtmpConnectionSet = &connections;
    running = std::make_unique<zemplar::CodeContextFrame>(p.core, code());
  }
  // The connections close while the player still has its set and the recorders are in place. Then
  // each pointer into this fixture is cleared before the members it refers to are destroyed.
  ~NetStreamTest() override {
    connections.closeAll();
    player->m_rtmpConnectionSet = nullptr;
    zemplar::setStreamRtmfpLookup(nullptr);
    g_side = nullptr;
    running.reset();
    p.core->setEventServices(nullptr);
    p.core->setApiServices(nullptr);
    g_calls = nullptr;
    // The table is static, so bodies left in it would keep references to the locals of a finished
    // test.
    TestFunction::bodies().clear();
  }
  zemplar::CodeContext* code() {
    auto* context = new (p.gc) zemplar::PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    p.kept->keepPlain(context);
    return context;
  }
  zemplar::String* str(const char* s) { return p.core->internStringLatin1(s); }
  Atom get(AS3Object* o, const char* name) { return top->getPublicProperty(o->toAtom(), str(name)); }
  void set(AS3Object* o, const char* name, Atom v) { top->setPublicProperty(o->toAtom(), str(name), v); }
  // The receiver is put in front and left out of the count: one argument means argc 1 and two
  // atoms.
  Atom call(AS3Object* o, const char* method, std::vector<Atom> args = {}) {
    AS3Object* closure = zemplar::PlayerScriptObject::getMethodClosure(o, method);
    args.insert(args.begin(), o->toAtom());
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  // Returns 0 when nothing was thrown, so comparing with 0 checks for success.
  std::int32_t thrownId(const std::function<void()>& body) {
    auto thrown = p.thrownBy(body);
    return thrown.thrown ? thrown.id : 0;
  }
  // A connection object connected with a null command (a local one).
  NetConnectionObject* connection() {
    auto* c = p.kept->keep(static_cast<NetConnectionObject*>(
        top->constructWithFormat<"">(top->playerClass(kNetConnectionClass))));
    // The object is already kept when connect runs, so a collection during the call cannot take
    // it.
    EXPECT_EQ(thrownId([&] { call(c, "connect", {atom::kNullObject}); }), 0);
    return c;
  }
  // Without a peer the constructor gets one argument, not a null second one.
  NetStreamObject* stream(NetConnectionObject* c, const char* peer = nullptr) {
    AS3Object* made = peer != nullptr
                          ? top->constructWithFormat<"oS">(top->playerClass(kNetStreamClass), c, str(peer))
                          : top->constructWithFormat<"o">(top->playerClass(kNetStreamClass), c);
    return p.kept->keep(static_cast<NetStreamObject*>(made));
  }
  TestFunction* function(TestFunction::Body body) {
    zemplar::ClassClosure* functionClass = top->functionClass();
    zemplar::VTable* vtable = functionClass->ivtable();
    auto* fn = new (zemplar::allocClassObject(vtable, sizeof(TestFunction))) TestFunction(vtable);
    // The object is allocated directly and not through the class's constructor, so its prototype
    // is linked by hand.
    fn->setDelegate(functionClass->prototypeObject());
    TestFunction::bodies()[fn] = std::move(body);
    return p.kept->keep(fn);
  }
  // The recorded calls that match the prefix.
  std::vector<std::string> callsStarting(const std::string& prefix) {
    // A prefix should end with the colon: "2101/5" also matches "2101/50:", while "2101/5:" does
    // not.
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  // Members are built in this order and depend on it: models takes the address of model, the next
  // three refer into models, and events needs the core. Moving one up would read something not yet
  // built.
  RecordingModel model;
  RtmpConnectionSet connections;
  player_models_test::TwoModels models{&model};
  player_vm_test::PlayerCoreInstance& p = models.p;
  PlayerToplevel* top = p.toplevel;
  player_models_test::ModelPlayer* player = models.player.get();
  zemplar::EventApiServices apiServices;
  RecordingEvents events{p.core};
  std::vector<std::string> calls;
  std::unique_ptr<zemplar::CodeContextFrame> running;
  // Streams of the connections ask this side once useRtmfp ran.
  void useRtmfp() {
    // The side is set before the lookup is installed, so the lookup never returns null between the
    // two steps.
    g_side = &side;
    zemplar::setStreamRtmfpLookup(&fakeSide);
  }
  // Its thread runs in every fixture, also where useRtmfp is never called.
  FakeRtmfpSide side;
};

}  // namespace net_stream_test
