// api/net/local_connection_compiled.cpp: the compiled half of the
// unsupported sprax.net.LocalConnection, and its class object's instance
// factory. Values given to its properties live in the plain object of its
// stubProperties slot; nothing else happens.
#include "api/net/local_connection_object.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace zemplar {

// Keeps the properties of an unsupported connection in a plain script object held by the
// stubProperties slot. The constructor clears the slot, runs the super constructor, fills the slot
// and stores a null client. After that set_client and get_client go through p_setStubProperty and
// p_getStubProperty, which both find the object with stubObject and the key with propertyName. The
// remaining getters answer constants and touch no state.
ScriptObject* LocalConnectionClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(LocalConnectionObject))) LocalConnectionObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::LocalConnectionObject;
using zemplar::MethodEnv;
using zemplar::String;

// The stub object, or a null-reference error when a subclass's code runs
// before the constructor made it.
zemplar::ScriptObject* stubObject(MethodEnv* env, LocalConnectionObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  const Atom stub = self->m_slots.stubProperties;
  // The slot holds a null object from the start of iinit until p_initStubProperties replaces it.
  // That value fails this test, so the cast below sees only object atoms.
  if (!zemplar::atom::isNonNull(stub, zemplar::AtomKind::Object)) zemplar::aotThrowNullReference(env);
  return zemplar::atom::pointer<zemplar::ScriptObject>(stub);
}

// Property keys are interned strings in atom form. A null name becomes the text "null", so a null
// name and the name "null" reach the same property.
Atom propertyName(MethodEnv* env, String* name) {
  return env->core()->internString(name != nullptr ? name : env->core()->internConstantString("null"))->toAtom();
}

}  // namespace

void sprax_net_LocalConnection::iinit(MethodEnv* env, LocalConnectionObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Null goes in before the super constructor runs, and the real object only after it, so a
  // property access made during super construction ends in stubObject's null-reference error.
  zemplar::aotStoreSlotAtom(env, &self->m_slots.stubProperties, self, zemplar::atom::kNullObject);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // The object must be in the slot before the client is stored, because p_setStubProperty throws
  // while the slot is null.
  p_initStubProperties(env, self);
  static_cast<void>(p_setStubProperty(env, self, env->core()->internConstantString("client"),
                                      zemplar::atom::kNullObject));
}

// Puts a new object in the slot each time it runs, so a second call on the same instance drops the
// properties stored so far.
void sprax_net_LocalConnection::p_initStubProperties(MethodEnv* env, LocalConnectionObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::ScriptObject* stub = static_cast<zemplar::PlayerToplevel*>(env->toplevel())->objectClass()->newInstance();
  zemplar::aotStoreSlotAtom(env, &self->m_slots.stubProperties, self, stub->toAtom());
}

Atom sprax_net_LocalConnection::p_setStubProperty(MethodEnv* env, LocalConnectionObject* self, String* name,
                                                  Atom value) {
  const zemplar::CompiledFrame frame(env);
  // stubObject also does the null check on self, which is why this method and p_getStubProperty
  // have none of their own.
  stubObject(env, self)->setAtomProperty(propertyName(env, name), value);
  return zemplar::atom::kUndefined;
}

Atom sprax_net_LocalConnection::p_getStubProperty(MethodEnv* env, LocalConnectionObject* self, String* name) {
  const zemplar::CompiledFrame frame(env);
  return stubObject(env, self)->getAtomProperty(propertyName(env, name));
}

Atom sprax_net_LocalConnection::get_client(MethodEnv* env, LocalConnectionObject* self) {
  const Atom client = p_getStubProperty(env, self, env->core()->internConstantString("client"));
  // Undefined is reported as null, whether it was stored or came back from the lookup:
  // set_client(undefined) followed by get_client gives null.
  return client == zemplar::atom::kUndefined ? zemplar::atom::kNullObject : client;
}

void sprax_net_LocalConnection::set_client(MethodEnv* env, LocalConnectionObject* self, Atom value) {
  static_cast<void>(p_setStubProperty(env, self, env->core()->internConstantString("client"), value));
}

// Reads neither argument, so a null receiver gets the answer too instead of an error; the two
// getters below behave alike.
String* sprax_net_LocalConnection::get_domain(MethodEnv*, LocalConnectionObject*) { return nullptr; }

bool sprax_net_LocalConnection::get_isPerUser(MethodEnv*, LocalConnectionObject*) { return false; }

bool sprax_net_LocalConnection::s_get_isSupported(MethodEnv*, zemplar::LocalConnectionClass*) { return false; }

}  // namespace aot::player
