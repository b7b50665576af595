// api/events/weak_closures.cpp: weak function and method closures, their
// class objects and the services that hand them to the player core.
#include "api/events/weak_closures.h"

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "api/events/uncaught_error_propagation.h"
#include "gc/gc_roots.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/dud_core.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/toplevel.h"

namespace zemplar {

namespace {

// The referent of a weak-reference field, null when unset or collected.
template <typename T>
T* weakClosureReferent(const Vxgc::WriteBarrier<Vxgc::GCWeakRef>& field) {
  return field.get() != nullptr ? field.get()->get<T>() : nullptr;
}

// The bound receiver of a method closure, null when it is not an object.
ScriptObject* methodClosureReceiverObject(const MethodClosure* closure) {
  const Atom receiver = closure->savedReceiver();
  return atom::isNonNull(receiver, AtomKind::Object) ? atom::pointer<ScriptObject>(receiver) : nullptr;
}

}  // namespace

// Mixes both addresses: the environment's moves up 8 bits, the receiver's loses its low 3, and the
// result is cut to 32 bits. With env at 0x1000 and receiver at 0x2040 this gives 0x100000 | 0x408
// = 0x100408. Different pairs may share a value, so a match still needs one of the equality tests
// below. Two nulls give 0.
std::uint32_t boundMethodHash(const MethodEnv* env, const ScriptObject* receiver) {
  const auto e = reinterpret_cast<std::uintptr_t>(env);
  const auto r = reinterpret_cast<std::uintptr_t>(receiver);
  return std::uint32_t((e << 8) | (r >> 3));
}

// Two method closures bound to the same environment and receiver get the same hash even when they
// are distinct objects, which is why the closure's own address is not used for them.
std::uint32_t listenerIdentityHash(ScriptObject* function) {
  if (function == nullptr) return 0;
  if (function->isMethodClosure()) {
    auto* closure = static_cast<MethodClosure*>(function);
    // A closure whose receiver is not an object falls through and is hashed by its own address,
    // like a plain function.
    if (ScriptObject* receiver = methodClosureReceiverObject(closure)) return boundMethodHash(closure->callEnv(), receiver);
  }
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(function) >> 3);
}

Atom WeakClosureBase::construct(std::int32_t, Atom*) {
  PlayerDudCore* core = playerCore();
  // There is no return after this call: the method relies on the throw leaving it.
  core->throwPlayerError(toplevel()->typeErrorClass(), 1007);
}

// ---- WeakFunctionClosure ----

WeakFunctionClosure::~WeakFunctionClosure() { m_function = nullptr; }

ScriptObject* WeakFunctionClosure::function() const { return weakClosureReferent<ScriptObject>(m_function); }

// The field holds the collector's weak reference object, not the function, so the closure adds no
// strong hold on its listener.
void WeakFunctionClosure::setFunction(ScriptObject* function) { m_function = core()->getGC()->getWeakRef(function); }

Atom WeakFunctionClosure::call(std::int32_t argc, Atom* argv) {
  // Read once, so that the null test and the call use the same pointer.
  ScriptObject* f = function();
  return f != nullptr ? f->call(argc, argv) : atom::kUndefined;
}

// The null test matters because a dead closure's function() is null too: without it a null f would
// equal every dead closure.
bool WeakFunctionClosure::equalsFunction(ScriptObject* f) const { return f != nullptr && function() == f; }

// Follows the referent: once the function is collected this becomes 0, so an index that filed the
// closure under its live hash cannot find that slot again by asking here.
std::uint32_t WeakFunctionClosure::hashCode() const { return listenerIdentityHash(function()); }

bool WeakFunctionClosure::equalsWeakClosure(const WeakClosureBase* other) const {
  // The kind is settled first, as the cast below is valid only for a closure that wraps a plain
  // function.
  if (other->wrapsMethodClosure()) return false;
  ScriptObject* f = function();
  // Two dead closures are not equal, and a dead one does not even equal itself.
  return f != nullptr && static_cast<const WeakFunctionClosure*>(other)->function() == f;
}

// ---- WeakMethodClosure ----

WeakMethodClosure::~WeakMethodClosure() {
  m_methodEnv = nullptr;
  m_savedThis = nullptr;
}

MethodEnv* WeakMethodClosure::methodEnv() const { return weakClosureReferent<MethodEnv>(m_methodEnv); }

ScriptObject* WeakMethodClosure::savedThis() const { return weakClosureReferent<ScriptObject>(m_savedThis); }

// The two referents are tracked separately and either may be collected first, so users of the pair
// have to test both.
void WeakMethodClosure::setMethod(MethodEnv* env, ScriptObject* receiver) {
  Vxgc::GC* gc = core()->getGC();
  m_methodEnv = gc->getWeakRef(env);
  m_savedThis = gc->getWeakRef(receiver);
}

// Looks at the receiver alone: it can still answer an object when the method environment is gone
// and isAlive is already false.
Atom WeakMethodClosure::get_savedThis() {
  ScriptObject* receiver = savedThis();
  return receiver != nullptr ? receiver->toAtom() : atom::kUndefined;
}

Atom WeakMethodClosure::call(std::int32_t argc, Atom* argv) {
  MethodEnv* env = methodEnv();
  ScriptObject* receiver = savedThis();
  if (env == nullptr || receiver == nullptr) return atom::kUndefined;
  // Written into the caller's own array whatever argc is, so argv needs at least one slot, and the
  // caller sees the replaced receiver afterwards.
  argv[0] = receiver->toAtom();
  return env->invokeAtoms(argc, argv);
}

// Compares what the closures are bound to, not the closure objects, so a strong closure made
// separately for the same method and receiver still matches. A collected receiver matches nothing.
bool WeakMethodClosure::equalsFunction(ScriptObject* f) const {
  if (f == nullptr || !f->isMethodClosure()) return false;
  auto* closure = static_cast<MethodClosure*>(f);
  ScriptObject* receiver = savedThis();
  return receiver != nullptr && closure->callEnv() == methodEnv() && closure->savedReceiver() == receiver->toAtom();
}

bool WeakMethodClosure::equalsWeakClosure(const WeakClosureBase* other) const {
  // Guards the cast below, as in WeakFunctionClosure.
  if (!other->wrapsMethodClosure()) return false;
  const auto* method = static_cast<const WeakMethodClosure*>(other);
  ScriptObject* receiver = savedThis();
  return receiver != nullptr && method->savedThis() == receiver && method->methodEnv() == methodEnv();
}

// ---- the class objects ----

ScriptObject* WeakFunctionClosureClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The instance starts with an empty weak reference and so counts as dead until setFunction is
  // called; create does both steps.
  return new (allocScriptObject(ivtable, sizeof(WeakFunctionClosure))) WeakFunctionClosure(ivtable, prototype);
}

WeakFunctionClosure* WeakFunctionClosureClass::create(ScriptObject* function) {
  auto* closure = static_cast<WeakFunctionClosure*>(createInstance(ivtable(), prototypeForInstances()));
  closure->setFunction(function);
  return closure;
}

ScriptObject* WeakMethodClosureClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(WeakMethodClosure))) WeakMethodClosure(ivtable, prototype);
}

WeakMethodClosure* WeakMethodClosureClass::create(MethodEnv* env, ScriptObject* receiver) {
  auto* closure = static_cast<WeakMethodClosure*>(createInstance(ivtable(), prototypeForInstances()));
  closure->setMethod(env, receiver);
  return closure;
}

// ---- services ----

ScriptObject* EventApiServices::createWeakFunctionClosure(ClassClosure* weakFunctionClass, ScriptObject* function) {
  return static_cast<WeakFunctionClosureClass*>(weakFunctionClass)->create(function);
}

ScriptObject* EventApiServices::createWeakMethodClosure(ClassClosure* weakMethodClass, ScriptObject* methodClosure) {
  auto* closure = static_cast<MethodClosure*>(methodClosure);
  ScriptObject* receiver = methodClosureReceiverObject(closure);
  // Without an object as receiver there is nothing to refer to weakly, so callers must be ready
  // for null.
  if (receiver == nullptr) return nullptr;
  return static_cast<WeakMethodClosureClass*>(weakMethodClass)->create(closure->callEnv(), receiver);
}

bool EventApiServices::deliverUncaughtErrorEvent(ScriptObject* event, ScriptSecurityContext* context) {
  if (m_relays == nullptr || event == nullptr) return false;
  auto* toplevel = static_cast<PlayerToplevel*>(event->toplevel());
  // The class test has to come before the cast to EventObject in the next line. A null context is
  // turned away later, by dispatchUncaughtErrorEvent.
  if (!toplevel->isPlayerClassInstance(event->toAtom(), EventDispatcherObject::kEventClass)) return false;
  return dispatchUncaughtErrorEvent(playerCoreOf(event), *m_relays, context, static_cast<EventObject*>(event));
}

// ---- broadcasts ----

void EventBroadcastServices::dispatchAtTarget(ScriptObject* object, String* type, ScriptObject* target) {
  if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(object)) dispatcher->dispatchToOwnListeners(type, target);
}

bool EventBroadcastServices::dispatchSimpleEvent(ScriptObject* target, String* type, bool bubbles, bool cancelable) {
  auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target);
  // False also stands for a target that is no dispatcher, so it does not tell that an event was
  // sent.
  return dispatcher != nullptr && dispatcher->dispatchSimpleEvent(type, bubbles, cancelable);
}

bool EventBroadcastServices::dispatchNetStatusEvent(ScriptObject* target, String* type, bool bubbles,
                                                    bool cancelable, ScriptObject* info) {
  auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target);
  return dispatcher != nullptr && dispatcher->dispatchNetStatusEvent(type, bubbles, cancelable, info);
}

// The type and both flags are ignored: only the callback name and the exception reach the
// dispatcher, and its result is dropped since this interface returns nothing.
void EventBroadcastServices::dispatchAsyncError(ScriptObject* target, String*, bool, bool, const char* callbackName,
                                                Exception* exception) {
  if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target))
    static_cast<void>(dispatcher->dispatchAsyncErrorEvent(callbackName, exception));
}

ScriptSecurityContext* EventBroadcastServices::creatorSecurityContext(ScriptObject* target) {
  auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target);
  return dispatcher != nullptr ? dispatcher->getSecurityContext() : nullptr;
}

}  // namespace zemplar
