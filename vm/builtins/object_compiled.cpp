// vm/builtins/object_compiled.cpp: the compiled half of Object: init, which
// gives Object.prototype its functions (closures over init's activation)
// and makes them non-enumerable, _dontEnumPrototype, which every class
// initialiser uses for that, the AS3 instance methods and the prototype
// functions. The work is done by the natives of ObjectClass.
#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/object_class.h"
#include "vm/core/toplevel.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::compiled::Frame;

// Gives access to the natives that the methods below share; the toplevel's objectClass must be set
// before any of them runs.
zemplar::ObjectClass* objects(MethodEnv* env) {
  return static_cast<zemplar::ObjectClass*>(env->toplevel()->objectClass());
}

// The String form of a name argument: null for null and undefined.
zemplar::String* nameOf(MethodEnv* env, Atom name) { return env->core()->toStringOrNull(name); }

}  // namespace

// The class argument is left unnamed because only the prototype passed in matters, which lets
// other classes' initialisers use this for their own prototypes.
void Object::s_i__dontEnumPrototype(zemplar::MethodEnv* env, zemplar::ObjectClass*, zemplar::Atom proto) {
  Frame frame(env);
  zemplar::compiled::dontEnumPrototype(env, proto);
}

zemplar::Atom Object::s_i_init(zemplar::MethodEnv* env, zemplar::ObjectClass* self) {
  Frame frame(env);
  // A single activation is made up front and shared as the scope of all the closures below.
  zemplar::ScriptObject* activation = zemplar::aotNewActivation(env);
  // Object.prototype, read again for every store.
  auto prototype = [&] { return zemplar::compiled::getPublic(env, self->toAtom(), "prototype"); };
  // The function is an argument, so the closure already exists when prototype() is read for the
  // store.
  auto store = [&](const char* name, zemplar::ScriptObject* function) {
    zemplar::compiled::setPublic(env, prototype(), name, function->toAtom());
  };
  store("hasOwnProperty", zemplar::compiled::newClosureIn(env, activation, method::Object_fn_hasOwnProperty));
  store("propertyIsEnumerable",
        zemplar::compiled::newClosureIn(env, activation, method::Object_fn_propertyIsEnumerable));
  store("setPropertyIsEnumerable",
        zemplar::compiled::newClosureIn(env, activation, method::Object_fn_setPropertyIsEnumerable));
  store("isPrototypeOf", zemplar::compiled::newClosureIn(env, activation, method::Object_fn_isPrototypeOf));
  // One closure is kept for two names, so Object.prototype.toLocaleString and toString are the
  // same function object and compare equal.
  zemplar::ScriptObject* toString = zemplar::compiled::newClosureIn(env, activation, method::Object_fn_toString);
  store("toLocaleString", toString);
  store("toString", toString);
  store("valueOf", zemplar::compiled::newClosureIn(env, activation, method::Object_fn_valueOf));
  // Has to follow the last store, so that all seven names are present when they are made
  // non-enumerable.
  zemplar::compiled::dontEnumPrototype(env, prototype());
  return zemplar::atom::kUndefined;
}

// ---- AS3 instance methods ----

bool Object::AS3_isPrototypeOf(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom V) {
  Frame frame(env);
  // The null test comes before the native call, and in the two methods below also before the name
  // is converted, so a null receiver is reported first.
  zemplar::aotCheckAtomNotNull(env, self);
  // V stays an atom here because it is the object to be tested, not a property name.
  return objects(env)->_isPrototypeOf(self, V);
}

bool Object::AS3_hasOwnProperty(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom V) {
  Frame frame(env);
  zemplar::aotCheckAtomNotNull(env, self);
  // For null and undefined nameOf passes a null String on to the native, not the text "null" or
  // "undefined".
  return objects(env)->_hasOwnProperty(self, nameOf(env, V));
}

bool Object::AS3_propertyIsEnumerable(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom V) {
  Frame frame(env);
  zemplar::aotCheckAtomNotNull(env, self);
  return objects(env)->_propertyIsEnumerable(self, nameOf(env, V));
}

// ---- prototype functions ----

bool Object::fn_hasOwnProperty(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom V) {
  Frame frame(env);
  // Calls the AS3 method by name on the receiver and does not go to the native itself. V is passed
  // as it came; AS3_hasOwnProperty does the name conversion.
  const Atom result = zemplar::compiled::callAS3(env, self, "hasOwnProperty", 1, &V);
  // A call by name returns an atom, which the declared bool result needs converted.
  return env->core()->toBoolean(result);
}

zemplar::Atom Object::fn_propertyIsEnumerable(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom V) {
  Frame frame(env);
  // The atom is returned as the AS3 method gave it, without the toBoolean step of
  // fn_hasOwnProperty, since the result type here is Atom.
  return zemplar::compiled::callAS3(env, self, "propertyIsEnumerable", 1, &V);
}

void Object::fn_setPropertyIsEnumerable(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::String* name,
                                        bool enumerable) {
  Frame frame(env);
  // Goes directly to the native, with no AS3 method in between; name and flag already have their
  // types, so nothing is converted here.
  objects(env)->_setPropertyIsEnumerable(self, name, enumerable);
}

bool Object::fn_isPrototypeOf(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom V) {
  Frame frame(env);
  // Same route as fn_hasOwnProperty, by way of the AS3 method, so that method's null test on the
  // receiver applies when it is the one called.
  const Atom result = zemplar::compiled::callAS3(env, self, "isPrototypeOf", 1, &V);
  return env->core()->toBoolean(result);
}

zemplar::String* Object::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  // The receiver is passed on untested, so what a null or undefined receiver gives is decided by
  // the native.
  return objects(env)->_toString(self);
}

zemplar::Atom Object::fn_valueOf(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  // The receiver comes back unchanged, so a primitive stays a primitive and is not wrapped.
  return self;
}

}  // namespace aot::builtin
