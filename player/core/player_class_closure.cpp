// player/core/player_class_closure.cpp: the player classes' ways to their
// core, bound methods by name, construction that only native code may do,
// weak listener closures, UTF-16 strings of the player and the host's
// permission check.
#include "player/core/player_class_closure.h"

#include <cassert>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/string_rep16.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace zemplar {

// Walks from a script object through its vtable to the player's core and toplevel, and gives
// natives the services that rest on them. Names resolve to bindings in the object's traits, and a
// method or getter binding becomes a closure bound to that object. Construction by native code
// passes a one-shot flag on the core: constructInternalV sets it and checkInstantiable consumes
// it. Weak listeners and the permission check go through the API services after the toplevel has
// looked up the class they need.
PlayerDudCore* playerCoreOf(const ScriptObject* object) {
  // Every object of a player's collector belongs to its player core.
  return static_cast<PlayerDudCore*>(object->vtable()->traits()->core());
}

PlayerToplevel* playerToplevelOf(const ScriptObject* object) {
  return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

CorePlayer* PlayerClassClosure::getCorePlayer() const { return playerCore()->corePlayer(); }

CorePlayer* PlayerScriptObject::getCorePlayer() const { return playerCore()->corePlayer(); }

// ---- bound methods by name ----

namespace {

// The binding of a Latin-1 name in the object's traits, in any namespace.
Binding bindingOfPlayerName(ScriptObject* object, const char* name) {
  String* interned = object->core()->internStringLatin1(name);
  return object->traits()->getTraitsBindings()->lookupBindingByName(interned);
}

// The id indexes the object's own vtable, so an override in a subclass is the method that gets
// bound. The result is null when the vtable has no environment for the id or the toplevel has no
// closure class.
ScriptObject* boundMethodOfEnv(ScriptObject* object, std::uint32_t methodId) {
  MethodEnv* env = object->vtable()->methodEnv(methodId);
  MethodClosureClass* closures = object->toplevel()->methodClosureClass();
  return env != nullptr && closures != nullptr ? closures->create(env, object->toAtom()) : nullptr;
}

}  // namespace

ScriptObject* PlayerScriptObject::getMethodClosure(ScriptObject* object, const char* name) {
  const Binding b = bindingOfPlayerName(object, name);
  if (!binding::isMethod(b)) return nullptr;
  return boundMethodOfEnv(object, binding::index(b));
}

ScriptObject* PlayerScriptObject::getBoundMethod(ScriptObject* object, const char* name) {
  const Binding b = bindingOfPlayerName(object, name);
  // The name is checked only where asserts are compiled in, so callers must pass a name the class
  // really declares as a method.
  assert(binding::isMethod(b) && "the class declares the name as a method");
  return boundMethodOfEnv(object, binding::index(b));
}

ScriptObject* PlayerScriptObject::getGetterClosure(ScriptObject* object, const char* name) {
  const Binding b = bindingOfPlayerName(object, name);
  if (!binding::hasGetter(b)) return nullptr;
  // For an accessor the binding's index is the method id of its getter, so calling the closure
  // reads the property.
  return boundMethodOfEnv(object, binding::index(b));
}

// ---- construction by native code ----

void PlayerDudCore::checkInstantiable(Toplevel* toplevel, Traits* classTraits) {
  if (m_internalConstruction) {
    // Consumed at once: constructions the constructor makes are checked again.
    m_internalConstruction = false;
    return;
  }
  // A class object's traits carry the traits of its instances; taking those makes error 2012 name
  // the type that script tried to construct.
  Traits* named = classTraits->itraits() != nullptr ? classTraits->itraits() : classTraits;
  const Multiname name(named->ns(), named->name());
  throwPlayerError(toplevel->argumentErrorClass(), 2012, multinameToString(&name));
}

ScriptObject* PlayerDudCore::constructInternalV(PlayerToplevel* toplevel, Atom classValue, const char* format,
                                                const FormatArgument* args, std::int32_t count) {
  // Both ways out below clear the flag again, because a class that never asks checkInstantiable
  // would leave it set and let a later construction by script through.
  m_internalConstruction = true;
  ExceptionFrame frame;
  frame.beginTry(this);
  try {
    ScriptObject* made = toplevel->constructWithFormatV(classValue, format, args, count);
    m_internalConstruction = false;
    frame.endTry();
    return made;
  } catch (const ThrownException& e) {
    frame.beginCatch();
    m_internalConstruction = false;
    throwException(this, e.exception());
  }
}

// ---- weak listeners ----

ScriptObject* PlayerDudCore::makeWeakListener(ScriptObject* function) {
  if (function == nullptr) return nullptr;
  auto* toplevel = static_cast<PlayerToplevel*>(function->toplevel());
  // A plain function has no saved receiver, so it gets a different weak wrapper from a method
  // closure.
  if (!function->isMethodClosure()) {
    ClassClosure* weakFunctions = toplevel->findPlayerClass(kWeakFunctionClosureClass);
    ScriptObject* made = weakFunctions != nullptr
                             ? m_apiServices->createWeakFunctionClosure(weakFunctions, function)
                             : nullptr;
    // If the class is not found or the service makes nothing, the caller gets the original
    // function and still has a listener to call.
    return made != nullptr ? made : function;
  }
  const Atom receiver = static_cast<MethodClosure*>(function)->savedReceiver();
  // Only a receiver that is a non-null object leads to a weak method closure; with another
  // receiver the closure is returned as it came.
  if (!atom::isNonNull(receiver, AtomKind::Object)) return function;
  ClassClosure* weakMethods = toplevel->findPlayerClass(kWeakMethodClosureClass);
  ScriptObject* made = weakMethods != nullptr ? m_apiServices->createWeakMethodClosure(weakMethods, function)
                                              : nullptr;
  return made != nullptr ? made : function;
}

// ---- strings and permissions ----

String* PlayerDudCore::newStringFromRep(StringRep16* rep) {
  if (rep == nullptr) return nullptr;
  return newStringUTF16(rep->getBuffer(), rep->length());
}

void PlayerDudCore::checkPermission(String* permission) {
  // With no callout installed, every permission is granted.
  if (m_securityCallout == nullptr) return;
  PlayerCodeContext* context = currentCodeContext();
  // The domain stays null when no code is running or its context has no script player; the callout
  // is asked all the same.
  ScriptObject* currentDomain = nullptr;
  if (context != nullptr && context->scriptPlayer() != nullptr) {
    PlayerToplevel* toplevel = createToplevel(context->scriptPlayer());
    // The lookup's result is dropped; the call is made for its effect, before the service is asked
    // for the current domain.
    static_cast<void>(toplevel->findPlayerClass(kSecurityDomainClass));
    currentDomain = m_apiServices->currentSecurityDomain(toplevel);
  }
  // The callout does not throw: it returns the exception for a refusal, or null to allow.
  if (Exception* refusal = m_securityCallout->checkPermission(permission, currentDomain)) throwException(this, refusal);
}

}  // namespace zemplar
