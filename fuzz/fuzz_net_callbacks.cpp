// What a server or gateway sends a NetConnection of ActionScript 3: targets
// and values decoded from the input as the connection reads commands (AMF0,
// with AMF3 behind marker 0x11), each handed to one of the core
// connection's callbacks (a remoting answer's dispatchMessage, a server's
// call of a client method with or without a result, a status report, the
// result or error of a call) of a fresh connection object, whose client
// methods, netStatus listener and Responder functions return, throw, close
// the connection or connect it again as the input's first byte says;
// collections come between. ActionScript errors are expected and must stay
// inside the callbacks; a crash, a sanitizer report, an error escaping, or
// a callback that leaves the player's stack changed is a finding.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "api/events/weak_closures.h"
#include "api/net/amf/script_variable_parser.h"
#include "api/net/responder_object.h"
#include "api/net/script_variable_bridge.h"
#include "api/net/streaming/net_connection_object.h"
#include "api/net/streaming/script_connection.h"
#include "fuzz/leak_check_pause.h"
#include "gc/system_alloc.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "tests/player/core/player_models_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_object.h"

namespace {

using zemplar::Atom;
using AS3Object = zemplar::ScriptObject;
namespace atom = zemplar::atom;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// What a script function does when called.
enum class Behaviour : std::uint8_t { kReturn, kThrow, kClose, kReconnect, kCount };

// A script function whose behaviour the run picks (no fields of its own: a
// function's dynamic properties follow its native part).
class FuzzFunction : public zemplar::FunctionObject {
 public:
  explicit FuzzFunction(zemplar::VTable* vtable) : FunctionObject(vtable, nullptr) {}
  Atom call(std::int32_t argc, Atom* argv) override;
  zemplar::CodeContext* getFunctionCodeContext() override {
    return static_cast<zemplar::PlayerToplevel*>(toplevel())->ownCodeContext();
  }
};

struct Runtime {
  Runtime() {
    p.core->setApiServices(&services);
    p.core->setEventServices(&broadcasts);
    models.player->m_rtmpConnectionSet = &connections;
    running = std::make_unique<zemplar::CodeContextFrame>(p.core, p.toplevel->ownCodeContext());
  }
  Dud1Model model;
  player_models_test::TwoModels models{&model};
  player_vm_test::PlayerCoreInstance& p = models.p;
  zemplar::EventApiServices services;
  zemplar::EventBroadcastServices broadcasts;
  RtmpConnectionSet connections;
  std::unique_ptr<zemplar::CodeContextFrame> running;
  // The run's functions and what each does; the connection they act on.
  std::unordered_map<const void*, Behaviour> behaviours;
  zemplar::NetConnectionObject* connection = nullptr;
  int depth = 0;
};

Runtime& runtime() {
  static Runtime rt;
  return rt;
}

Atom callMethod(Runtime& rt, AS3Object* object, const char* name, std::vector<Atom> args) {
  AS3Object* closure = zemplar::PlayerScriptObject::getMethodClosure(object, name);
  if (closure == nullptr) return atom::kUndefined;
  args.insert(args.begin(), object->toAtom());
  return closure->call(std::int32_t(args.size() - 1), args.data());
}

Atom FuzzFunction::call(std::int32_t argc, Atom* argv) {
  Runtime& rt = runtime();
  auto found = rt.behaviours.find(this);
  const Behaviour behaviour = found != rt.behaviours.end() ? found->second : Behaviour::kReturn;
  // Nested callbacks stop at a small depth: a close inside a close's
  // report would otherwise go on as far as the stack.
  if (rt.connection == nullptr || rt.depth > 3) return atom::kUndefined;
  ++rt.depth;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{rt.depth};
  switch (behaviour) {
    case Behaviour::kThrow: rt.p.core->throwPlayerError(rt.p.toplevel->errorClass(), 2158);
    case Behaviour::kClose: callMethod(rt, rt.connection, "close", {}); break;
    case Behaviour::kReconnect: callMethod(rt, rt.connection, "connect", {atom::kNullString}); break;
    default: break;
  }
  return argc > 0 ? argv[1] : atom::kUndefined;
}

FuzzFunction* newFunction(Runtime& rt, vm_test::KeptObjects& kept, Behaviour behaviour) {
  zemplar::ClassClosure* functionClass = rt.p.toplevel->functionClass();
  zemplar::VTable* vtable = functionClass->ivtable();
  auto* fn = new (zemplar::allocClassObject(vtable, sizeof(FuzzFunction))) FuzzFunction(vtable);
  fn->setDelegate(functionClass->prototypeObject());
  rt.behaviours[fn] = behaviour;
  return kept.keep(fn);
}

// Runs f inside an exception frame; true when it raised.
bool raises(zemplar::DudCore* core, const std::function<void()>& f) {
  zemplar::ExceptionFrame frame;
  frame.beginTry(core);
  try {
    f();
    frame.endTry();
    return false;
  } catch (const zemplar::ThrownException&) {
    frame.beginCatch();
    return true;
  }
}

// The connection's core connection, or a new one whose engine never starts
// attached in its place.
zemplar::NetConnection* coreOf(Runtime& rt, zemplar::NetConnectionObject* nc) {
  if (nc->connection() != nullptr) return nc->connection();
  ScriptObjectBase* object = nc->coreObject();
  if (object == nullptr || object->nativeData() != nullptr) return nullptr;
  auto* c = static_cast<zemplar::NetConnection*>(zemplar::NetConnection::create(rt.models.player.get(), nc->toAtom()));
  c->m_scriptObject = object;
  object->setNativeData(c, &::NetConnection::onScriptObjectDestroyed);
  rt.connections.add(c);
  return c;
}

void runInput(Runtime& rt, const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  CorePlayer& player = *rt.models.player;
  zemplar::PlayerToplevel* top = rt.p.toplevel;
  vm_test::KeptObjects kept(rt.p.gc);
  auto behaviour = [&](int shift) { return Behaviour((data[0] >> shift) % std::uint8_t(Behaviour::kCount)); };
  auto* nc = kept.keep(static_cast<zemplar::NetConnectionObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::NetConnectionObject::kPlayerClassId))));
  rt.connection = nc;
  AS3Object* client = kept.keep(top->constructWithFormat<"">(top->objectClass()));
  const char* names[] = {"a", "close", "onStatus", "onResult"};
  for (int i = 0; i < 4; ++i)
    top->setPublicProperty(client->toAtom(), rt.p.core->internConstantString(names[i]),
                           newFunction(rt, kept, behaviour(i * 2))->toAtom());
  if (data[1] & 1) top->setPublicProperty(nc->toAtom(), rt.p.core->internConstantString("client"), client->toAtom());
  static_cast<void>(nc->addEventListener(rt.p.core->internConstantString("netStatus"),
                                         newFunction(rt, kept, Behaviour((data[1] >> 1) % 4)), false, 0, false));
  auto* responder = kept.keep(static_cast<zemplar::ResponderObject*>(top->constructWithFormat<"oo">(
      top->playerClass(zemplar::ResponderObject::kPlayerClassId), newFunction(rt, kept, behaviour(1)),
      newFunction(rt, kept, behaviour(3)))));
  ScriptObjectBase* holder = player.newScriptObject(nullptr);
  holder->incrementRef();
  holder->m_nativeKind = ScriptObjectBase::kKindHolder;
  holder->setHeldAtom(responder->toAtom());

  // Read as the connection reads a server's commands: AMF0 whose marker
  // 0x11 brings an ActionScript 3 value in AMF3.
  ScriptVariableParserRef readerRef;
  readerRef.createReader(nc, data + 2, std::int32_t(size - 2), &player, false);
  VLScriptVariableParser* reader = readerRef.parser();
  for (int budget = 0; budget < 48 && !reader->error() && reader->position() < reader->size(); ++budget) {
    const std::uint8_t op = reader->readU8();
    ScriptAtom target;
    ScriptAtom value;
    static_cast<void>(reader->serialize(target, false));
    static_cast<void>(reader->serialize(value, false));
    if (reader->error()) break;
    zemplar::NetConnection* c = coreOf(rt, nc);
    if (c == nullptr) break;
    for (std::uint32_t id = 1; id <= 3; ++id)
      if (c->findResponder(id) == nullptr) c->addResponse(new ResponseObject(rt.p.gc, holder, id));
    char* text = player.toStringValue(target);
    const char* name = text != nullptr ? text : "";
    const std::uint32_t depth = player.stack().count();
    check(!raises(rt.p.core, [&] {
      switch (op % 6) {
        case 0: {
          ::QAPPacket* packet = c->createPacket("http://www.example.com/gateway", c->m_scriptObject);
          c->addPacket(packet);
          static_cast<void>(static_cast<zemplar::QAPPacket*>(packet)->dispatchMessage(name, value, (op & 8) != 0));
          break;
        }
        case 1: c->callScriptMethod(c->m_scriptObject, name, &value, 1); break;
        case 2:
          if (c->callMethodByPath(c->m_scriptObject, name, &value, 1)) static_cast<void>(player.stack().pop());
          break;
        case 3: {
          ScriptObjectBase* info = (op & 8) != 0 ? value.unwrapped().object() : nullptr;
          static_cast<void>(c->sendStatus(name, (op & 16) != 0 ? "error" : "status", nullptr, nullptr, info, nullptr,
                                          nullptr, (op & 32) != 0));
          break;
        }
        case 4: static_cast<void>(c->dispatchResult(holder, (op & 8) != 0, value)); break;
        default: rt.p.gc->collect(); break;
      }
    }));
    check(player.stack().count() == depth);
    if (text != nullptr) Vxgc::systemFree(text);
  }
  reader->releaseReferences();
  readerRef.reset();
  rt.connections.closeAll();
  rt.connection = nullptr;
  rt.behaviours.clear();
  holder->decrementRef();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const LeakCheckPause pause;
  Runtime& rt = runtime();
  runInput(rt, data, size);
  return 0;
}
