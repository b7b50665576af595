// api/events/weak_closures.h: the closures through which a listener is held
// weakly. A zemplar::WeakFunctionClosure refers to a function, a
// zemplar::WeakMethodClosure to a bound method's receiver and method
// environment, each only through the collector's weak references, so the
// registry can keep the closure without keeping the listener. A closure is
// called like the function it stands for until its referents are collected;
// then it is dead: calls return undefined and the registry drops its entry.
// The script classes sprax.events.WeakFunctionClosure and WeakMethodClosure
// cannot be constructed from script (their class objects answer null).
//
// listenerIdentityHash is the one hash of a listener, held strongly or
// weakly, so the registry's index finds either form.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_script_services.h"
#include "player/core/player_vm_host.h"

namespace Vxgc {
class GCWeakRef;
}

namespace zemplar {

class UncaughtErrorRelays;

class MethodEnv;

// The identity hash of a function object: a method closure bound to an
// object hashes its method environment and receiver, any other function its
// own address. 0 for null.
[[nodiscard]] std::uint32_t listenerIdentityHash(ScriptObject* function);
[[nodiscard]] std::uint32_t boundMethodHash(const MethodEnv* env, const ScriptObject* receiver);

class WeakClosureBase : public PlayerScriptObject {
 public:
  using PlayerScriptObject::PlayerScriptObject;
  // The referents still exist.
  [[nodiscard]] virtual bool isAlive() const = 0;
  // The closure stands for the function f.
  [[nodiscard]] virtual bool equalsFunction(ScriptObject* f) const = 0;
  // The hash the same listener has when it is held strongly.
  [[nodiscard]] virtual std::uint32_t hashCode() const = 0;
  [[nodiscard]] virtual bool wrapsMethodClosure() const = 0;
  // Both closures stand for the same listener.
  [[nodiscard]] virtual bool equalsWeakClosure(const WeakClosureBase* other) const = 0;
  // TypeError 1007: a closure is no constructor.
  Atom construct(std::int32_t argc, Atom* argv) override;
};

class WeakFunctionClosure : public WeakClosureBase {
 public:
  WeakFunctionClosure(VTable* ivtable, ScriptObject* prototype) : WeakClosureBase(ivtable, prototype) {}
  ~WeakFunctionClosure() override;

  // The function while it lives, else null.
  [[nodiscard]] ScriptObject* function() const;
  void setFunction(ScriptObject* function);

  // Calls the function with the same receiver and arguments; undefined once
  // it is gone.
  Atom call(std::int32_t argc, Atom* argv) override;
  [[nodiscard]] bool isAlive() const override { return function() != nullptr; }
  [[nodiscard]] bool equalsFunction(ScriptObject* f) const override;
  [[nodiscard]] std::uint32_t hashCode() const override;
  [[nodiscard]] bool wrapsMethodClosure() const override { return false; }
  [[nodiscard]] bool equalsWeakClosure(const WeakClosureBase* other) const override;

 private:
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> m_function;
};

class WeakMethodClosure : public WeakClosureBase {
 public:
  WeakMethodClosure(VTable* ivtable, ScriptObject* prototype) : WeakClosureBase(ivtable, prototype) {}
  ~WeakMethodClosure() override;

  // Null once collected.
  [[nodiscard]] MethodEnv* methodEnv() const;
  [[nodiscard]] ScriptObject* savedThis() const;
  void setMethod(MethodEnv* env, ScriptObject* receiver);

  // Native getter savedThis: the receiver while it lives, else undefined.
  Atom get_savedThis();

  // Invokes the method on its receiver with the arguments (the receiver
  // passed is replaced); undefined once either referent is gone.
  Atom call(std::int32_t argc, Atom* argv) override;
  [[nodiscard]] bool isAlive() const override { return methodEnv() != nullptr && savedThis() != nullptr; }
  [[nodiscard]] bool equalsFunction(ScriptObject* f) const override;
  [[nodiscard]] std::uint32_t hashCode() const override { return boundMethodHash(methodEnv(), savedThis()); }
  [[nodiscard]] bool wrapsMethodClosure() const override { return true; }
  [[nodiscard]] bool equalsWeakClosure(const WeakClosureBase* other) const override;

 private:
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> m_methodEnv;
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> m_savedThis;
};

// The class objects: calling or constructing them from script yields null;
// the registry makes instances through create.
class WeakClosureClassBase : public PlayerClassClosure {
 public:
  explicit WeakClosureClassBase(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }
  Atom construct(std::int32_t, Atom*) override { return atom::kNullObject; }
};

class WeakFunctionClosureClass : public WeakClosureClassBase {
 public:
  using WeakClosureClassBase::WeakClosureClassBase;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  [[nodiscard]] WeakFunctionClosure* create(ScriptObject* function);
};

class WeakMethodClosureClass : public WeakClosureClassBase {
 public:
  using WeakClosureClassBase::WeakClosureClassBase;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  [[nodiscard]] WeakMethodClosure* create(MethodEnv* env, ScriptObject* receiver);
};

// What the events API gives the player core: the weak closures of weak
// listeners (PlayerDudCore::makeWeakListener). A host installs these services
// on its core (PlayerDudCore::setApiServices), or derives its own from them.
// It also delivers uncaught error events along the loaders' relays, once
// the layer that owns loaders has installed them.
class EventApiServices : public PlayerApiServices {
 public:
  ScriptObject* createWeakFunctionClosure(ClassClosure* weakFunctionClass, ScriptObject* function) override;
  ScriptObject* createWeakMethodClosure(ClassClosure* weakMethodClass, ScriptObject* methodClosure) override;
  // True when a listener prevented the default; false without relays or
  // for anything that is no event.
  bool deliverUncaughtErrorEvent(ScriptObject* event, ScriptSecurityContext* context) override;
  // The loaders' side of the walk (not owned); null: no path.
  void setUncaughtErrorRelays(UncaughtErrorRelays* relays) { m_relays = relays; }
  [[nodiscard]] UncaughtErrorRelays* uncaughtErrorRelays() const { return m_relays; }

 private:
  UncaughtErrorRelays* m_relays = nullptr;
};

// The events API's side of the core's broadcasts ("enterFrame", "render",
// "activate", ...): each listener object hears a plain event at its own
// listeners; a listener that is no EventDispatcher hears nothing. The
// status reports and handler errors of objects backed by the older model
// become NetStatusEvents and AsyncErrorEvents of those objects.
class EventBroadcastServices final : public PlayerEventServices {
 public:
  void dispatchAtTarget(ScriptObject* object, String* type, ScriptObject* target) override;
  bool dispatchSimpleEvent(ScriptObject* target, String* type, bool bubbles, bool cancelable) override;
  bool dispatchNetStatusEvent(ScriptObject* dispatcher, String* type, bool bubbles, bool cancelable,
                              ScriptObject* info) override;
  void dispatchAsyncError(ScriptObject* dispatcher, String* type, bool bubbles, bool cancelable,
                          const char* callbackName, Exception* exception) override;
  [[nodiscard]] ScriptSecurityContext* creatorSecurityContext(ScriptObject* dispatcher) override;
};

}  // namespace zemplar
